// A language's forms and roots, through libhunspell and the word lists
// Debian installs.
#include "keys/inflections.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <hunspell/hunspell.hxx>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "dictfile/header_info.h"
#include "keys/case_fold.h"
#include "keys/language_tag.h"
#include "keys/utf8.h"
#include "platform/folders.h"

namespace {

// Where Debian installs each kind of file, under a root.
constexpr const char* HUNSPELL_DIR = "/usr/share/hunspell";
constexpr const char* WORD_LIST_DIR = "/usr/share/dict";
constexpr const char* WORDNET_DIR = "/usr/share/wordnet";

// A language's usual region, where its Hunspell dictionary is named so
// (de_DE) and no dictionary has the language's bare name.
struct UsualRegion {
  const char* language;
  const char* region;
};
constexpr UsualRegion USUAL_REGIONS[] = {
    {"en", "US"}, {"de", "DE"}, {"es", "ES"}, {"ru", "RU"}, {"pt", "PT"}, {"it", "IT"}, {"nl", "NL"},
    {"sv", "SE"}, {"da", "DK"}, {"pl", "PL"}, {"uk", "UA"}, {"cs", "CZ"}, {"el", "GR"}, {"nb", "NO"},
};

// Debian's word lists (/usr/share/dict, the w* packages), by language and,
// where a region has its own, by region.
struct WordList {
  const char* language;
  const char* region;  // "": any region
  const char* file;
};
constexpr WordList WORD_LISTS[] = {
    {"en", "GB", "british-english"}, {"en", "CA", "canadian-english"}, {"en", "", "american-english"},
    {"de", "CH", "swiss"},           {"de", "", "ngerman"},            {"fr", "", "french"},
    {"es", "", "spanish"},           {"it", "", "italian"},            {"pt", "BR", "brazilian"},
    {"pt", "", "portuguese"},        {"nl", "", "dutch"},              {"sv", "", "swedish"},
    {"da", "", "danish"},            {"nb", "", "bokmaal"},            {"nn", "", "nynorsk"},
    {"pl", "", "polish"},            {"bg", "", "bulgarian"},          {"uk", "", "ukrainian"},
    {"ca", "", "catalan"},           {"gl", "", "galician-minimos"},
};

constexpr const char* WORDNET_EXCEPTIONS[] = {"noun.exc", "verb.exc", "adj.exc", "adv.exc"};

// What Hunspell is given at most: longer words are nobody's forms.
constexpr std::size_t LONGEST_WORD = 100;

// The version of the cache files' content; a change of what is stemmed
// or how makes earlier files stale.
constexpr int CACHE_VERSION = 1;

bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Debian package whose Hunspell dictionary a tag wants.
std::string hunspell_package(std::string_view tag) {
  std::string language = primary_language(tag), region = language_region(tag);
  if (region.empty()) {
    for (const UsualRegion& u : USUAL_REGIONS) {
      if (language == u.language && (language == "en" || language == "de")) region = u.region;
    }
  }
  std::string package = "hunspell-" + language + (region.empty() ? "" : "-" + region);
  for (char& c : package) c = fold_ascii(static_cast<unsigned char>(c));
  return package;
}

// The dictionary found for `tag` in `dir` (path without suffix), or "".
std::string hunspell_in(const std::string& dir, std::string_view tag) {
  std::string language = primary_language(tag), region = language_region(tag);
  std::vector<std::string> names;
  if (!region.empty()) names.push_back(language + "_" + region);
  names.push_back(language);
  for (const UsualRegion& u : USUAL_REGIONS) {
    if (language == u.language) names.push_back(language + "_" + u.region);
  }
  for (const std::string& n : names) {
    std::string base = dir + "/" + n;
    if (is_file(base + ".aff") && is_file(base + ".dic")) return base;
  }
  // Any other dictionary of the language: the first by name.
  std::vector<std::string> found;
  if (DIR* folder = opendir(dir.c_str())) {
    std::string prefix = language + "_";
    while (dirent* e = readdir(folder)) {
      std::string n = e->d_name;
      if (n.size() > prefix.size() + 4 && n.compare(0, prefix.size(), prefix) == 0 &&
          n.compare(n.size() - 4, 4, ".dic") == 0 && is_file(dir + "/" + n.substr(0, n.size() - 4) + ".aff")) {
        found.push_back(dir + "/" + n.substr(0, n.size() - 4));
      }
    }
    closedir(folder);
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

std::vector<std::string> search_dirs(const std::string& root) {
  std::vector<std::string> dirs;
  if (root.empty()) {
    if (const char* path = std::getenv("DICPATH"); path != nullptr && *path != '\0') {
      std::string p(path);
      std::size_t start = 0;
      for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == ':') {
          if (i > start) dirs.push_back(p.substr(start, i - start));
          start = i + 1;
        }
      }
    }
  }
  dirs.push_back(root + HUNSPELL_DIR);
  return dirs;
}

std::string file_identity(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return path + ":missing";
  return path + ":" + std::to_string(static_cast<long long>(st.st_size)) + ":" +
         std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
         std::to_string(static_cast<long long>(st.st_mtim.tv_nsec));
}

// Lines of a text file; throws when it cannot be read.
template <class OnLine>
void each_line(const std::string& path, OnLine on_line) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    on_line(line);
  }
  if (in.bad()) throw std::runtime_error(path + ": read failed");
}

// An exception list's line: "form root [root...]", '_' for a space.
void read_exceptions(const std::string& path, std::vector<Inflection>* pairs) {
  each_line(path, [&](const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ' ') {
        if (i > start) {
          std::string w = line.substr(start, i - start);
          std::replace(w.begin(), w.end(), '_', ' ');
          words.push_back(std::move(w));
        }
        start = i + 1;
      }
    }
    for (std::size_t r = 1; r < words.size(); ++r) {
      if (words[r] != words[0]) pairs->push_back({words[0], words[r]});
    }
  });
}

bool usable_word(std::string_view word) {
  return !word.empty() && word.size() <= LONGEST_WORD && valid_utf8(word);
}

}  // namespace

bool inflections_available() { return true; }

bool find_language_data(std::string_view tag, LanguageData* data, std::string* error, const std::string& root) {
  if (!valid_language_tag(tag)) {
    *error = "'" + std::string(tag) + "' is not a language tag (BCP 47: en, de, fr, pt-BR, ...)";
    return false;
  }
  LanguageData d;
  d.tag = std::string(tag);
  std::vector<std::string> dirs = search_dirs(root);
  for (const std::string& dir : dirs) {
    d.hunspell = hunspell_in(dir, tag);
    if (!d.hunspell.empty()) break;
  }
  if (d.hunspell.empty()) {
    *error = "no Hunspell dictionary for '" + std::string(tag) + "' in " + dirs.back() +
             ": install Debian's " + hunspell_package(tag) + " package";
    return false;
  }
  std::string language = primary_language(tag), region = language_region(tag);
  bool region_list = false;
  for (const WordList& w : WORD_LISTS) {
    if (language != w.language) continue;
    bool regional = *w.region != '\0';
    if (regional && region != w.region) continue;
    if (!regional && region_list) continue;  // the region's own list stands for the language's
    std::string path = root + WORD_LIST_DIR + "/" + w.file;
    if (is_file(path)) {
      d.word_lists.push_back(path);
      region_list = region_list || regional;
    }
  }
  if (language == "en") {
    for (const char* name : WORDNET_EXCEPTIONS) {
      std::string path = root + WORDNET_DIR + "/" + name;
      if (is_file(path)) d.exceptions.push_back(path);
    }
  }
  *data = std::move(d);
  return true;
}

struct Stemmer::Impl {
  explicit Impl(const LanguageData& data) : hunspell((data.hunspell + ".aff").c_str(), (data.hunspell + ".dic").c_str()) {
    std::string encoding = hunspell.get_dict_encoding();
    if (encoding != "UTF-8" && encoding != "utf-8" && encoding != "UTF8") {
      throw std::runtime_error(data.hunspell + ".aff: the dictionary is in " + encoding +
                               "; only UTF-8 Hunspell dictionaries are read");
    }
    std::vector<Inflection> pairs;
    for (const std::string& path : data.exceptions) read_exceptions(path, &pairs);
    for (Inflection& p : pairs) exceptions.emplace(std::move(p.form), std::move(p.root));
  }
  Hunspell hunspell;
  std::unordered_multimap<std::string, std::string> exceptions;  // form, root
};

Stemmer::Stemmer(const LanguageData& data) : impl_(std::make_unique<Impl>(data)) {}
Stemmer::~Stemmer() = default;

std::vector<std::string> Stemmer::roots(std::string_view word) {
  std::vector<std::string> roots;
  if (!usable_word(word)) return roots;
  std::string w(word);
  auto add = [&](const std::string& r) {
    if (r != w && std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
  };
  for (const std::string& r : impl_->hunspell.stem(w)) add(r);
  auto [first, last] = impl_->exceptions.equal_range(w);
  std::vector<std::string> listed;
  for (auto it = first; it != last; ++it) listed.push_back(it->second);
  std::sort(listed.begin(), listed.end());
  for (const std::string& r : listed) add(r);
  return roots;
}

std::vector<std::string> Stemmer::suffix_forms(std::string_view root) {
  if (!usable_word(root)) return {};
  return impl_->hunspell.suffix_suggest(std::string(root));
}

std::string default_forms_cache() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return std::string(cache) + "/lexitab/forms";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.cache/lexitab/forms";
  }
  return "";
}

namespace {

// The cache file's first line, and the start of its last.
constexpr const char CACHE_HEAD[] = "lexitab forms";
constexpr const char CACHE_END[] = "end ";

// The cache file for `data`: named for the language and for a checksum of
// what the pairs came from.
std::string cache_file(const LanguageData& data, const std::string& cache_dir) {
  std::string identity = std::to_string(CACHE_VERSION) + "\n" + data.tag + "\n" +
                         file_identity(data.hunspell + ".aff") + "\n" + file_identity(data.hunspell + ".dic") + "\n";
  for (const std::string& path : data.word_lists) identity += file_identity(path) + "\n";
  for (const std::string& path : data.exceptions) identity += file_identity(path) + "\n";
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(checksum_of(identity.data(), identity.size())));
  std::string name = primary_language(data.tag);
  return cache_dir + "/" + name + "-" + hex + ".tsv";
}

// The pairs a cache file holds; false when it is missing or not whole.
bool read_cache(const std::string& path, std::vector<Inflection>* pairs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line) || line != CACHE_HEAD) return false;
  std::vector<Inflection> read;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      if (line.compare(0, sizeof CACHE_END - 1, CACHE_END) != 0) return false;
      if (line.substr(sizeof CACHE_END - 1) != std::to_string(read.size())) return false;
      *pairs = std::move(read);
      return true;
    }
    read.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return false;
}

// Writes the pairs beside `path` and renames them into place; a cache that
// cannot be written is no cache.
void write_cache(const std::string& path, const std::vector<Inflection>& pairs) {
  make_folders(path.substr(0, path.rfind('/')), 0755);  // else the write below fails
  std::string temporary = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << CACHE_HEAD << '\n';
    for (const Inflection& p : pairs) out << p.form << '\t' << p.root << '\n';
    out << CACHE_END << pairs.size() << '\n';
    out.flush();
    if (!out) {
      unlink(temporary.c_str());
      return;
    }
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

// Runs work(stemmer, thread, i) for i below n on up to `threads` threads, each
// with a stemmer of its own, reporting progress from this thread.
template <class Work>
void share_out(const LanguageData& data, std::size_t n, unsigned threads, Work work,
               const std::function<void(std::uint64_t, std::uint64_t)>& progress, std::uint64_t done_before,
               std::uint64_t total) {
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(1, n / 1000))));
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::mutex failure_lock;
  std::string failure;
  auto run = [&](unsigned t) {
    try {
      Stemmer stemmer(data);
      for (;;) {
        std::size_t start = next.fetch_add(256);
        if (start >= n) break;
        std::size_t end = std::min(n, start + 256);
        for (std::size_t i = start; i < end; ++i) work(stemmer, t, i);
        done += end - start;
      }
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> hold(failure_lock);
      if (failure.empty()) failure = e.what();
      next = n;
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(run, t);
  std::thread reporter;
  std::atomic<bool> finished{false};
  if (progress) {
    reporter = std::thread([&] {
      while (!finished) {
        progress(done_before + done, total);
        for (int i = 0; i < 10 && !finished; ++i) usleep(20000);
      }
    });
  }
  run(0);
  for (std::thread& h : helpers) h.join();
  finished = true;
  if (reporter.joinable()) reporter.join();
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace

std::vector<Inflection> language_inflections(const LanguageData& data, unsigned threads, const std::string& cache_dir,
                                             const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  std::string cached = cache_dir.empty() ? std::string() : cache_file(data, cache_dir);
  std::vector<Inflection> pairs;
  if (!cached.empty() && read_cache(cached, &pairs)) return pairs;

  // The words the dictionary lists: each line's word before its flags.
  std::vector<std::string> roots;
  bool first = true;
  each_line(data.hunspell + ".dic", [&](const std::string& line) {
    if (first) {  // the count of words
      first = false;
      return;
    }
    std::size_t end = 0;
    while (end < line.size() && line[end] != '/' && line[end] != '\t' && !(line[end] == ' ' && end > 0)) ++end;
    if (end > 0 && usable_word(std::string_view(line).substr(0, end))) roots.push_back(line.substr(0, end));
  });
  std::vector<std::string> candidates = roots;
  for (const std::string& path : data.word_lists) {
    each_line(path, [&](const std::string& line) {
      if (usable_word(line)) candidates.push_back(line);
    });
  }
  if (threads == 0) threads = 1;
  std::vector<std::vector<std::string>> made(threads);
  std::uint64_t total = roots.size() + candidates.size();
  share_out(
      data, roots.size(),
      threads, [&](Stemmer& stemmer, unsigned t, std::size_t i) {
        for (std::string& f : stemmer.suffix_forms(roots[i])) made[t].push_back(std::move(f));
      },
      progress, 0, total);
  for (auto& m : made) {
    for (std::string& f : m) {
      if (usable_word(f)) candidates.push_back(std::move(f));
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  total = roots.size() + candidates.size();

  std::vector<std::vector<Inflection>> found(threads);
  share_out(
      data, candidates.size(), threads,
      [&](Stemmer& stemmer, unsigned t, std::size_t i) {
        for (std::string& r : stemmer.roots(candidates[i])) found[t].push_back({candidates[i], std::move(r)});
      },
      progress, roots.size(), total);
  for (auto& f : found) {
    for (Inflection& p : f) pairs.push_back(std::move(p));
  }
  for (const std::string& path : data.exceptions) read_exceptions(path, &pairs);
  std::sort(pairs.begin(), pairs.end(), [](const Inflection& a, const Inflection& b) {
    return a.form != b.form ? a.form < b.form : a.root < b.root;
  });
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const Inflection& a, const Inflection& b) { return a.form == b.form && a.root == b.root; }),
              pairs.end());
  if (!cached.empty()) write_cache(cached, pairs);
  return pairs;
}
