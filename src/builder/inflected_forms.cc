// Matching a language's (form, root) pairs against the headwords read.
#include "builder/inflected_forms.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "keys/case_fold.h"
#include "platform/cores.h"

namespace {

// The form of a name that roots are compared in: case-folded where it can
// be, else as it stands.
const std::string& comparable(KeyDeriver& deriver, std::string_view name, std::string* folded) {
  std::string unaccented;
  if (!deriver.derive(name, folded, &unaccented)) folded->assign(name);
  return *folded;
}

}  // namespace

std::uint64_t add_inflected_forms(InputTable& table, const LanguageData& language, Progress& progress) {
  if (table.lines.empty()) return 0;
  std::vector<Inflection> pairs;
  std::string stage = "stemming the words of " + language.tag;
  try {
    unsigned threads = std::min(4u, usable_threads());
    pairs = language_inflections(language, threads, default_forms_cache(), [&](std::uint64_t done, std::uint64_t) {
      progress.update(stage.c_str(), done & ~std::uint64_t{0xFFF});  // it draws multiples of 4096
    });
  } catch (const std::runtime_error& e) {
    throw BuildError(e.what());
  }

  // Headwords by the hash of their folded form: 16 bytes a line, however
  // many lines there are.
  KeyDeriver deriver;
  std::string folded;
  std::vector<std::pair<std::uint64_t, StringStore::Ref>> headwords;
  headwords.reserve(table.lines.size());
  for (const InputLine& line : table.lines) {
    const std::string& f = comparable(deriver, table.strings.get(line.headword), &folded);
    headwords.push_back({article_hash(f.data(), f.size()), line.headword});
  }
  std::sort(headwords.begin(), headwords.end());

  // Pairs come sorted by form: the entries of one form's roots are
  // gathered, then it is added once to each.
  std::uint64_t added = 0;
  std::string root_folded, form_folded, candidate;
  std::vector<StringStore::Ref> targets;
  for (std::size_t i = 0; i < pairs.size();) {
    const std::string& form = pairs[i].form;
    comparable(deriver, form, &form_folded);
    targets.clear();
    for (; i < pairs.size() && pairs[i].form == form; ++i) {
      comparable(deriver, pairs[i].root, &root_folded);
      if (form_folded == root_folded) continue;  // the headword itself, in another case
      std::uint64_t hash = article_hash(root_folded.data(), root_folded.size());
      auto at = std::lower_bound(headwords.begin(), headwords.end(), std::make_pair(hash, StringStore::Ref{0}));
      for (; at != headwords.end() && at->first == hash; ++at) {
        std::string_view headword = table.strings.get(at->second);
        if (comparable(deriver, headword, &candidate) != root_folded) continue;
        bool seen = false;
        for (StringStore::Ref t : targets) seen = seen || table.strings.get(t) == headword;
        if (!seen) targets.push_back(at->second);
      }
    }
    if (targets.empty()) continue;
    StringStore::Ref ref = table.strings.add(form);
    for (StringStore::Ref t : targets) table.aliases.push_back({ref, t, 0, 0});
    added += targets.size();
    progress.update("adding inflected forms", added);
  }
  return added;
}
