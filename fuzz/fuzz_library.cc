// The library's entry points on arbitrary file bytes and keys. Input: a key
// length byte, the key, then the dictionary file. Held to the lookup's own
// run sequence in this process (its exact output follows from the
// library's answers, for a handle on the file and one on memory), and to
// what its searches promise: cursors give
// keys in rising byte order that a get finds at the node given, fuzzy
// search gives keys at their true edit distance, closest first, and a
// traversal enters each readable node once and leaves what it entered.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "lexitab.h"
#include "edit_distance.h"
#include "library_outcome.h"
#include "lookup_runner.h"

namespace {

[[noreturn]] void broken(const std::string& why) {
  std::fprintf(stderr, "library fuzz: %s\n", why.c_str());
  std::abort();
}

std::string text(const lexitab_key* k) { return std::string(reinterpret_cast<const char*>(k->key), k->key_length); }

// A key the library gives must be one a get finds at the same node.
void expect_gettable(const lexitab* dict, const std::string& key, std::int32_t node) {
  lexitab_entry e;
  if (lexitab_get(dict, key.data(), key.size(), &e, nullptr) != LEXITAB_OK || e.node_offset != node) {
    broken("a key given by a search is not found at its node by a get");
  }
}

void expect_cursor_order(const lexitab* dict, const std::string& prefix) {
  lexitab_cursor* c = nullptr;
  if (lexitab_cursor_open(dict, prefix.data(), prefix.size(), nullptr, 0, 20, 0, &c, nullptr) != LEXITAB_OK) return;
  std::string last;
  bool any = false;
  lexitab_key k;
  for (int calls = 0; calls < 200; ++calls) {
    lexitab_status s = lexitab_cursor_next(c, &k, nullptr);
    if (s == LEXITAB_END || s == LEXITAB_E_ORDER || s == LEXITAB_E_WALK_BUDGET) break;
    if (s != LEXITAB_OK) continue;
    std::string key = text(&k);
    if (key.compare(0, prefix.size(), prefix) != 0) broken("a cursor gave a key without its prefix");
    if (any && !(last < key)) broken("a cursor's keys are not in rising byte order");
    expect_gettable(dict, key, k.entry.node_offset);
    last = key;
    any = true;
  }
  lexitab_cursor_close(c);
}

struct FuzzyCheck {
  const lexitab* dict = nullptr;
  std::string query;
  int last_distance = 0;
  std::string last_key;
  bool any = false;
};

int check_fuzzy_key(void* context, const lexitab_key* k) {
  auto* f = static_cast<FuzzyCheck*>(context);
  std::string key = text(k);
  if (edit_distance(f->query, key) != k->distance) broken("a fuzzy key's distance is not its edit distance");
  if (f->any && (k->distance < f->last_distance || (k->distance == f->last_distance && !(f->last_key < key)))) {
    broken("fuzzy keys are not closest first, in byte order among equals");
  }
  expect_gettable(f->dict, key, k->entry.node_offset);
  f->last_distance = k->distance;
  f->last_key = key;
  f->any = true;
  return 0;
}

// The entries behind a key's article lie inside the file, and inside it
// where they say their article lies.
void expect_headwords_inside(const lexitab* dict, const std::string& key, std::size_t size) {
  lexitab_entry e;
  if (lexitab_get(dict, key.data(), key.size(), &e, nullptr) != LEXITAB_OK) return;
  lexitab_headwords(
      dict, e.article_offset,
      [](void* context, const lexitab_headword* h) {
        auto file_size = static_cast<std::int64_t>(*static_cast<std::size_t*>(context));
        if (h->text_offset < 0 || h->text_offset > file_size || file_size - h->text_offset < h->text_length) {
          broken("a headword's article lies outside the file");
        }
        if (h->headword_length > h->names_length || (h->names_length > 0 && h->names == nullptr)) {
          broken("a headword is not among its entry's names");
        }
        return 0;
      },
      &size, nullptr);
}

struct TraversalCheck {
  std::set<std::int32_t> entered;
  std::vector<std::int32_t> open;
};

int enter_node(void* context, const lexitab_node* node) {
  auto* t = static_cast<TraversalCheck*>(context);
  if (node->status != LEXITAB_OK) return LEXITAB_VISIT_CONTINUE;
  if (!t->entered.insert(node->offset).second) broken("a traversal entered a node twice");
  for (int i = 0; i < node->child_count; ++i) {
    lexitab_child child;
    if (lexitab_node_child(node, i, &child) != LEXITAB_OK) broken("a readable node's child cannot be described");
  }
  t->open.push_back(node->offset);
  return LEXITAB_VISIT_CONTINUE;
}

void leave_node(void* context, const lexitab_node* node) {
  auto* t = static_cast<TraversalCheck*>(context);
  if (t->open.empty() || t->open.back() != node->offset) broken("a traversal left a node it was not in");
  t->open.pop_back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto [key, file] = split_lookup_input(data, size);

  LookupRun run = run_lookup_in_process(file, key);
  lexitab* on_file = nullptr;
  lexitab_status opened = lexitab_open(run.path.c_str(), LEXITAB_OPEN_KEEP_NODES, &on_file, nullptr);
  std::string problem = library_lookup_disagreement(opened, on_file, key, run.path, run.status, run.out);
  lexitab_close(on_file);
  if (!problem.empty()) broken("the lookup and the library on the file disagree: " + problem + "\n" + run.out);

  lexitab* dict = nullptr;
  opened = lexitab_open_memory(file.data(), file.size(), 0, &dict, nullptr);
  problem = library_lookup_disagreement(opened, dict, key, run.path, run.status, run.out);
  if (!problem.empty()) broken("the lookup and the library on memory disagree: " + problem + "\n" + run.out);
  if (opened != LEXITAB_OK) return 0;
  expect_headwords_inside(dict, key, file.size());
  // The same through an index of the entry table's pieces.
  lexitab* indexed = nullptr;
  if (lexitab_open_memory(file.data(), file.size(), LEXITAB_OPEN_INDEX_ENTRIES, &indexed, nullptr) != LEXITAB_OK) {
    broken("a file that opens does not open with its entry table indexed");
  }
  expect_headwords_inside(indexed, key, file.size());
  lexitab_close(indexed);

  expect_cursor_order(dict, key.substr(0, key.size() / 2));
  FuzzyCheck fuzzy;
  fuzzy.dict = dict;
  fuzzy.query = key.substr(0, 8);
  lexitab_fuzzy(dict, fuzzy.query.data(), fuzzy.query.size(), data[0] % 3, 20, 0, check_fuzzy_key, &fuzzy, nullptr);
  TraversalCheck traversal;
  lexitab_visitor visitor = {enter_node, leave_node, nullptr};
  if (lexitab_traverse(dict, &visitor, &traversal, nullptr) == LEXITAB_OK && !traversal.open.empty()) {
    broken("a finished traversal left nodes open");
  }
  lexitab_verify(dict, nullptr);
  lexitab_close(dict);
  return 0;
}
