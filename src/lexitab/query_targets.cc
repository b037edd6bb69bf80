// Which dictionaries a query searches.
#include "lexitab/query_targets.h"

#include <sys/stat.h>

#include <algorithm>

#include "collection/collection.h"

namespace {

bool ends_in_lexitab(const std::string& argument) {
  return argument.size() > 8 && argument.compare(argument.size() - 8, 8, ".lexitab") == 0;
}

bool names_a_file(const std::string& argument) {
  struct stat st;
  return stat(argument.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

int plan_query(const char* command, const std::string& usage, const std::vector<QueryPick>& picks,
               const std::vector<std::string>& positionals, QueryPlan* plan) {
  std::size_t first_word = 0;
  if (picks.empty()) {
    while (first_word < positionals.size() &&
           (ends_in_lexitab(positionals[first_word]) ||
            (first_word + 1 < positionals.size() && names_a_file(positionals[first_word])))) {
      ++first_word;
    }
  }
  plan->words.assign(positionals.begin() + static_cast<std::ptrdiff_t>(first_word), positionals.end());
  if (plan->words.empty()) {
    complain(command, "a word is needed\n" + usage);
    return STATUS_CANNOT_RUN;
  }
  std::vector<CollectionEntry> collection;
  bool collection_read = false;
  auto collection_entry = [&](const std::string& name) -> CollectionEntry* {
    if (!collection_read) collection = find_collection();
    collection_read = true;
    for (CollectionEntry& e : collection) {
      if (e.name == name) return &e;
    }
    return nullptr;
  };
  bool all = false;
  for (const QueryPick& pick : picks) {
    if (pick.kind == QueryPick::all) {
      all = true;
      continue;
    }
    if (pick.kind == QueryPick::file) {
      plan->targets.push_back({pick.value, "", true});
      continue;
    }
    CollectionEntry* e = collection_entry(pick.value);
    if (e == nullptr) {
      complain(command, "no dictionary named '" + pick.value + "' in the collection (lexitab list shows them)");
      return STATUS_CANNOT_RUN;
    }
    std::string failure;
    if (!make_ready(e, true, &failure)) {
      complain(command, e->source + ": " + failure);
      return STATUS_CANNOT_RUN;
    }
    plan->targets.push_back({e->file, e->name, true});
  }
  for (std::size_t i = 0; i < first_word; ++i) plan->targets.push_back({positionals[i], "", true});
  if (plan->targets.empty() || all) {
    if (!collection_read) collection = find_collection();
    for (CollectionEntry& e : collection) {
      std::string failure;
      if (!make_ready(&e, true, &failure)) {
        complain(command, e.source + ": left out: " + failure);
        continue;
      }
      if (std::none_of(plan->targets.begin(), plan->targets.end(),
                       [&](const QueryTarget& t) { return t.path == e.file; })) {
        plan->targets.push_back({e.file, e.name, false});
      }
    }
    if (plan->targets.empty()) {
      complain(command, "the collection is empty: name a file, or add dictionaries (lexitab add)");
      return STATUS_CANNOT_RUN;
    }
  }
  return -1;
}
