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

void split_query_arguments(const std::vector<QueryPick>& picks, const std::vector<std::string>& positionals,
                           std::vector<std::string>* files, std::vector<std::string>* words) {
  std::size_t first_word = 0;
  if (picks.empty()) {
    while (first_word < positionals.size() &&
           (ends_in_lexitab(positionals[first_word]) ||
            (first_word + 1 < positionals.size() && names_a_file(positionals[first_word])))) {
      ++first_word;
    }
  }
  files->assign(positionals.begin(), positionals.begin() + static_cast<std::ptrdiff_t>(first_word));
  words->assign(positionals.begin() + static_cast<std::ptrdiff_t>(first_word), positionals.end());
}

int plan_query(const char* command, const std::string& usage, const std::vector<QueryPick>& picks,
               const std::vector<std::string>& positionals, QueryPlan* plan) {
  std::vector<std::string> files;
  split_query_arguments(picks, positionals, &files, &plan->words);
  if (plan->words.empty()) {
    complain(command, "a word is needed\n" + usage);
    return STATUS_CANNOT_RUN;
  }
  return plan_targets(command, picks, files, &plan->targets);
}

int plan_targets(const char* command, const std::vector<QueryPick>& picks, const std::vector<std::string>& files,
                 std::vector<QueryTarget>* targets) {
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
      targets->push_back({pick.value, "", true});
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
    targets->push_back({e->file, e->name, true});
  }
  for (const std::string& file : files) targets->push_back({file, "", true});
  if (targets->empty() || all) {
    if (!collection_read) collection = find_collection();
    for (CollectionEntry& e : collection) {
      std::string failure;
      if (!make_ready(&e, true, &failure)) {
        complain(command, e.source + ": left out: " + failure);
        continue;
      }
      if (std::none_of(targets->begin(), targets->end(),
                       [&](const QueryTarget& t) { return t.path == e.file; })) {
        targets->push_back({e.file, e.name, false});
      }
    }
    if (targets->empty()) {
      complain(command, "the collection is empty: name a file, or add dictionaries (lexitab add)");
      return STATUS_CANNOT_RUN;
    }
  }
  return -1;
}
