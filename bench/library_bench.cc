// The library in one process: exact gets per second over every key of a
// dictionary, beside marisa-trie's lookup and tinycdb's cdb_find on the same
// keys in the same run, then prefix and fuzzy searches per query. A get
// locates the key's article record, as cdb_find locates its record and
// marisa-trie gives the key's number; rows marked "and the article's length"
// also read that record's length field.
//
//   library_bench WORDS.tsv WORDS.lexitab WORDS.cdb [RUNS]
//   library_bench --traverse|--traverse-kept WORDS.lexitab
//       visits every node through a default handle, or one that keeps
//       node pages (as checking and dumping will), and prints the nodes,
//       entries and seconds
//
// Every key is first looked up by every reader and its article length
// compared with the TSV's; any disagreement ends the program with status 1
// before anything is timed (RUNS 0 does only that). Keys are taken in a
// seeded random order, so that each get starts from a cold path as a
// program's lookups do. Rates are the median of RUNS passes.
#include <cdb.h>
#include <fcntl.h>
#include <marisa.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lexitab.h"

namespace {

struct Word {
  std::string key;
  std::int64_t article_length;
};

// Keys and article lengths (escapes counted as the one byte they stand for).
std::vector<Word> read_words(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Word> words;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::int64_t length = 0;
    for (std::size_t i = tab + 1; i < line.size(); ++i, ++length) {
      if (line[i] == '\\') ++i;
    }
    words.push_back({line.substr(0, tab), length});
  }
  return words;
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "library_bench: %s\n", why.c_str());
  std::exit(1);
}

std::string describe(const lexitab_fault& fault) {
  char text[256];
  lexitab_fault_message(&fault, text, sizeof text);
  return text;
}

// Seconds one pass of `body` takes, median of `runs`.
double median_seconds(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int count_key(void* context, const lexitab_key*) {
  ++*static_cast<std::size_t*>(context);
  return 0;
}

struct NodeCount {
  std::size_t nodes = 0;
  std::size_t entries = 0;
};

int count_node(void* context, const lexitab_node* node) {
  auto* count = static_cast<NodeCount*>(context);
  ++count->nodes;
  if (node->status == LEXITAB_OK && node->article_offset != 0) ++count->entries;
  return LEXITAB_VISIT_CONTINUE;
}

int traverse(const char* path, unsigned flags) {
  lexitab_fault fault;
  lexitab* dict = nullptr;
  if (lexitab_open(path, flags, &dict, &fault) != LEXITAB_OK) die(describe(fault));
  NodeCount count;
  lexitab_visitor visitor = {count_node, nullptr, nullptr};
  auto start = std::chrono::steady_clock::now();
  if (lexitab_traverse(dict, &visitor, &count, &fault) != LEXITAB_OK) die(describe(fault));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu nodes, %zu entries, %.3f s\n", count.nodes, count.entries, seconds);
  lexitab_close(dict);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--traverse") return traverse(argv[2], 0);
  if (argc == 3 && std::string(argv[1]) == "--traverse-kept") return traverse(argv[2], LEXITAB_OPEN_KEEP_NODES);
  if (argc < 4) die("usage: library_bench WORDS.tsv WORDS.lexitab WORDS.cdb [RUNS]");
  int runs = argc > 4 ? std::atoi(argv[4]) : 3;
  std::vector<Word> words = read_words(argv[1]);
  if (words.empty()) die("no words in " + std::string(argv[1]));
  std::shuffle(words.begin(), words.end(), std::mt19937(20261208));

  lexitab_fault fault;
  lexitab* cached = nullptr;
  lexitab* kept = nullptr;
  lexitab* mapped = nullptr;
  if (lexitab_open(argv[2], 0, &cached, &fault) != LEXITAB_OK) die(describe(fault));
  if (lexitab_open(argv[2], LEXITAB_OPEN_KEEP_NODES, &kept, &fault) != LEXITAB_OK) die(describe(fault));
  int fd = open(argv[2], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) die("cannot open " + std::string(argv[2]));
  void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) die("cannot map " + std::string(argv[2]));
  if (lexitab_open_memory(map, static_cast<std::size_t>(st.st_size), 0, &mapped, &fault) != LEXITAB_OK) {
    die(describe(fault));
  }

  marisa::Keyset keyset;
  for (const Word& w : words) keyset.push_back(w.key.data(), w.key.size());
  marisa::Trie trie;
  trie.build(keyset);
  marisa::Agent agent;

  int cdb_fd = open(argv[3], O_RDONLY);
  struct cdb db;
  if (cdb_fd < 0 || cdb_init(&db, cdb_fd) != 0) die("cannot open " + std::string(argv[3]));

  // Every reader finds every key, with the article the TSV holds. This
  // pass also fills the pages the kept-pages handle keeps.
  struct Reader {
    const char* name;
    lexitab* dict;
  } readers[] = {{"liblexitab, positioned reads (default)", cached},
                 {"liblexitab, node pages kept (after one pass)", kept},
                 {"liblexitab over the caller's mapping", mapped}};
  for (const Word& w : words) {
    for (const Reader& r : readers) {
      lexitab_entry entry;
      lexitab_status status = lexitab_get(r.dict, w.key.data(), w.key.size(), &entry, &fault);
      if (status != LEXITAB_OK) die(std::string(r.name) + ": '" + w.key + "': " + lexitab_strerror(status));
      std::int32_t length = 0;
      if (lexitab_article_length(r.dict, entry.article_offset, &length, &fault) != LEXITAB_OK || length != w.article_length) {
        die(std::string(r.name) + ": '" + w.key + "': wrong article length");
      }
    }
    agent.set_query(w.key.data(), w.key.size());
    if (!trie.lookup(agent)) die("marisa-trie: '" + w.key + "' not found");
    if (cdb_find(&db, w.key.data(), static_cast<unsigned>(w.key.size())) <= 0 ||
        static_cast<std::int64_t>(cdb_datalen(&db)) != w.article_length) {
      die("cdb: '" + w.key + "' not found or wrong length");
    }
  }
  lexitab_entry none;
  if (lexitab_get(cached, "\xff\xfe not a key", 12, &none, &fault) != LEXITAB_NOT_FOUND) die("a missing key was found");
  std::printf("all %zu keys found by every reader, with their articles' lengths\n", words.size());
  if (runs <= 0) return 0;

  std::printf("\nExact gets, %zu keys in random order, one thread; each round times every reader once, in turn,\n"
              "so that all see the machine alike; the median of %d rounds:\n\n",
              words.size(), runs);
  std::printf("| reader | gets per second | ns per get | x marisa-trie's rate |\n|---|---|---|---|\n");
  std::size_t sink = 0;
  struct Timed {
    std::string name;
    std::function<void()> pass;
    std::vector<double> seconds;
  };
  std::vector<Timed> timed;
  for (const Reader& r : readers) {
    timed.push_back({r.name, [&, dict = r.dict] {
                       lexitab_entry entry;
                       for (const Word& w : words) sink += lexitab_get(dict, w.key.data(), w.key.size(), &entry, nullptr) == LEXITAB_OK;
                     }, {}});
  }
  for (const Reader& r : readers) {
    timed.push_back({std::string(r.name) + ", and the article's length", [&, dict = r.dict] {
                       lexitab_entry entry;
                       std::int32_t length;
                       for (const Word& w : words) {
                         sink += lexitab_get(dict, w.key.data(), w.key.size(), &entry, nullptr) == LEXITAB_OK &&
                                 lexitab_article_length(dict, entry.article_offset, &length, nullptr) == LEXITAB_OK;
                       }
                     }, {}});
  }
  timed.push_back({"marisa-trie lookup", [&] {
                     for (const Word& w : words) {
                       agent.set_query(w.key.data(), w.key.size());
                       sink += trie.lookup(agent);
                     }
                   }, {}});
  timed.push_back({"tinycdb cdb_find (finds the record, reads its lengths)", [&] {
                     for (const Word& w : words) sink += cdb_find(&db, w.key.data(), static_cast<unsigned>(w.key.size())) > 0;
                   }, {}});
  for (int round = 0; round < runs; ++round) {
    for (Timed& t : timed) t.seconds.push_back(median_seconds(1, t.pass));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double marisa = median(timed[timed.size() - 2].seconds);
  for (const Timed& t : timed) {
    double seconds = median(t.seconds);
    std::printf("| %s | %.0f | %.0f | %.2f |\n", t.name.c_str(), static_cast<double>(words.size()) / seconds,
                seconds * 1e9 / static_cast<double>(words.size()), marisa / seconds);
  }

  // Searches: prefixes of 3 bytes with a limit of 50, and fuzzy searches
  // for keys of exactly 10 bytes.
  std::vector<std::string> prefixes;
  std::vector<std::string> tens;
  for (const Word& w : words) {
    if (prefixes.size() < 1000 && w.key.size() >= 3) prefixes.push_back(w.key.substr(0, 3));
    if (tens.size() < 200 && w.key.size() == 10) tens.push_back(w.key);
  }
  std::printf("\nSearches through the default handle, mean per query (median of %d passes):\n\n", runs);
  std::printf("| search | queries | keys found per query | µs per query |\n|---|---|---|---|\n");
  std::size_t keys = 0;
  double seconds = median_seconds(runs, [&] {
    keys = 0;
    for (const std::string& p : prefixes) {
      lexitab_cursor* cursor = nullptr;
      if (lexitab_cursor_open(cached, p.data(), p.size(), nullptr, 0, 50, 0, &cursor, &fault) != LEXITAB_OK) die(describe(fault));
      lexitab_key key;
      while (lexitab_cursor_next(cursor, &key, nullptr) == LEXITAB_OK) ++keys;
      lexitab_cursor_close(cursor);
    }
  });
  std::printf("| prefix of 3 bytes, limit 50 | %zu | %.1f | %.1f |\n", prefixes.size(),
              static_cast<double>(keys) / static_cast<double>(prefixes.size()), seconds * 1e6 / static_cast<double>(prefixes.size()));
  for (int distance = 1; distance <= 2; ++distance) {
    seconds = median_seconds(runs, [&] {
      keys = 0;
      for (const std::string& t : tens) {
        if (lexitab_fuzzy(cached, t.data(), t.size(), distance, 0, 0, count_key, &keys, &fault) != LEXITAB_OK) die(describe(fault));
      }
    });
    std::printf("| fuzzy, 10-byte key, distance %d | %zu | %.1f | %.1f |\n", distance, tens.size(),
                static_cast<double>(keys) / static_cast<double>(tens.size()), seconds * 1e6 / static_cast<double>(tens.size()));
  }
  std::fprintf(stderr, "(%zu)\n", sink);
  lexitab_close(cached);
  lexitab_close(kept);
  lexitab_close(mapped);
  munmap(map, static_cast<std::size_t>(st.st_size));
  return 0;
}
