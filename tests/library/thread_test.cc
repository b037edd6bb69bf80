// One handle read by several threads at once: every thread's gets, walks,
// cursors and fuzzy searches give exactly what one thread alone gets. The
// sanitizer preset `tsan` runs this under ThreadSanitizer, which also sees
// the threads race to keep the same node pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lexitab.h"
#include "trie_image.h"

namespace {

std::map<std::string, std::string> seeded_entries(unsigned seed, int count) {
  std::mt19937 random(seed);
  const char* syllables[] = {"ka", "ri", "to", "\xC3\xA9", "mu", "sa", "n", "lo", "ber", "x"};
  std::map<std::string, std::string> entries;
  while (static_cast<int>(entries.size()) < count) {
    std::string word;
    for (int p = 1 + static_cast<int>(random() % 5); p > 0; --p) word += syllables[random() % 10];
    entries[word] = "article of " + word + std::string(random() % 300, '.');
  }
  return entries;
}

// Everything one thread asks, as text, so that answers compare whole.
std::string answers(const lexitab* dict, const std::vector<std::string>& keys, unsigned order_seed) {
  std::vector<std::string> shuffled = keys;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(order_seed));
  std::map<std::string, std::string> by_key;
  for (const std::string& key : shuffled) {
    std::string& out = by_key[key];
    lexitab_entry e;
    lexitab_status s = lexitab_get(dict, key.data(), key.size(), &e, nullptr);
    out += "get " + std::to_string(s) + " " + std::to_string(e.article_offset);
    char* text = nullptr;
    std::size_t length = 0;
    if (s == LEXITAB_OK && lexitab_read_article_alloc(dict, e.article_offset, &text, &length, nullptr) == LEXITAB_OK) {
      out += " " + std::string(text, length);
      lexitab_free(text);
    }
    std::string half = key.substr(0, key.size() / 2);
    lexitab_walk_result w;
    s = lexitab_walk(dict, half.data(), half.size(), &w, nullptr);
    out += "; walk " + std::to_string(s) + " " + std::to_string(w.node_offset) + " " + std::to_string(w.node_reads);
    lexitab_cursor* c = nullptr;
    if (lexitab_cursor_open(dict, half.data(), half.size(), key.data(), key.size(), 5, 0, &c, nullptr) == LEXITAB_OK) {
      lexitab_key k;
      while (lexitab_cursor_next(c, &k, nullptr) == LEXITAB_OK) out += " " + std::string(reinterpret_cast<const char*>(k.key), k.key_length);
      lexitab_cursor_close(c);
    }
    auto collect = [](void* context, const lexitab_key* k) {
      *static_cast<std::string*>(context) += " " + std::to_string(k->distance) + ":" +
                                             std::string(reinterpret_cast<const char*>(k->key), k->key_length);
      return 0;
    };
    out += "; fuzzy";
    lexitab_fuzzy(dict, key.data(), key.size(), 1, 10, 0, collect, &out, nullptr);
  }
  std::string all;
  for (const auto& [key, out] : by_key) all += key + " -> " + out + "\n";
  return all;
}

TEST(Threads, ManyReadersOfOneHandleGetWhatOneReaderGets) {
  std::map<std::string, std::string> entries = seeded_entries(3, 1200);
  DictImage image = trie_image(entries);
  char name[] = "/tmp/lexitab-threads-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string path = name;
  image.write(path);
  std::vector<std::string> keys;
  for (const auto& [key, text] : entries) keys.push_back(key);
  keys.push_back("nothing like it");

  for (unsigned flags : {0u, unsigned{LEXITAB_OPEN_KEEP_NODES}}) {
    lexitab* alone = nullptr;
    ASSERT_EQ(lexitab_open(path.c_str(), flags, &alone, nullptr), LEXITAB_OK);
    std::string want = answers(alone, keys, 0);
    lexitab_close(alone);

    lexitab* shared = nullptr;
    ASSERT_EQ(lexitab_open(path.c_str(), flags, &shared, nullptr), LEXITAB_OK);
    constexpr int kThreads = 4;
    std::vector<std::string> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { got[static_cast<std::size_t>(t)] = answers(shared, keys, static_cast<unsigned>(t + 1)); });
    }
    for (std::thread& t : threads) t.join();
    lexitab_close(shared);
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(got[static_cast<std::size_t>(t)] == want) << "thread " << t << ", flags " << flags;
  }
  unlink(name);
}

}  // namespace
