// sdcv's command line, its lookups and its output.
#include "sdcv/run_sdcv.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "sdcv/book.h"
#include "sdcv/data_folders.h"
#include "sdcv/definition.h"
#include "sdcv/fuzzy_words.h"
#include "sdcv/word_variants.h"

namespace {

struct Options {
  bool non_interactive = false, json = false, exact = false, only_data_dir = false, color = false;
  bool list = false, version = false, help = false;
  std::vector<std::string> use_dicts;
  std::string data_dir;
  std::vector<std::string> words;
};

const char kHelp[] =
    "Usage: %s [OPTION...] WORD...\n"
    "Look words up in StarDict dictionaries as sdcv does, and print what it prints,\n"
    "from lexitab files made of them: X.lexitab beside X.ifo when it is current\n"
    "(lexitab add --beside makes it), else one built once into ~/.cache/lexitab.\n"
    "\n"
    "Help Options:\n"
    "  -h, --help                     Show help options\n"
    "\n"
    "Application Options:\n"
    "  -v, --version                  display version information and exit\n"
    "  -l, --list-dicts               display list of available dictionaries and exit\n"
    "  -u, --use-dict=bookname        for search use only dictionary with this bookname\n"
    "                                 (repeatable, in this order; unknown names are ignored)\n"
    "  -n, --non-interactive          for use in scripts\n"
    "  -j, --json-output, --json      print the result formatted as JSON\n"
    "  -e, --exact-search             do not fuzzy-search for similar words, only return exact matches\n"
    "  -0, --utf8-output              output must be in utf8 (it always is)\n"
    "  -1, --utf8-input               input of sdcv in utf8 (it always is)\n"
    "  -2, --data-dir=path/to/dir     use this directory as path to stardict data directory\n"
    "  -x, --only-data-dir            only use the dictionaries in data-dir, do not search in user and system directories\n"
    "  -c, --color                    colorize the output\n";

// Reads the command line as sdcv's option parser (GLib's) does: short
// options may be grouped ("-nj"), a value is the next argument or follows
// "=" after a long name, options may come after words, "--" ends them and
// is itself a word when an argument after it begins with "-".
bool parse(const std::vector<std::string>& args, Options* o, std::string* error) {
  struct Flag {
    char short_name;
    const char* long_name;
    bool* flag;
    std::string* value;
    std::vector<std::string>* values;
  };
  const Flag flags[] = {
      {'h', "help", &o->help, nullptr, nullptr},
      {'v', "version", &o->version, nullptr, nullptr},
      {'l', "list-dicts", &o->list, nullptr, nullptr},
      {'u', "use-dict", nullptr, nullptr, &o->use_dicts},
      {'n', "non-interactive", &o->non_interactive, nullptr, nullptr},
      {'j', "json-output", &o->json, nullptr, nullptr},
      {'\0', "json", &o->json, nullptr, nullptr},
      {'e', "exact-search", &o->exact, nullptr, nullptr},
      {'0', "utf8-output", nullptr, nullptr, nullptr},
      {'1', "utf8-input", nullptr, nullptr, nullptr},
      {'2', "data-dir", nullptr, &o->data_dir, nullptr},
      {'x', "only-data-dir", &o->only_data_dir, nullptr, nullptr},
      {'c', "color", &o->color, nullptr, nullptr},
  };
  bool words_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (words_only || a.size() < 2 || a[0] != '-') {
      o->words.push_back(a);
      continue;
    }
    if (a == "--") {
      words_only = true;
      if (std::any_of(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end(),
                      [](const std::string& w) { return !w.empty() && w[0] == '-'; })) {
        o->words.push_back(a);
      }
      continue;
    }
    auto take = [&](const Flag& f, const std::string& as_typed, const std::string* attached) {
      bool wants = f.value != nullptr || f.values != nullptr;
      if (!wants) {
        if (attached != nullptr) {
          *error = "Unknown option " + a;
          return false;
        }
        if (f.flag != nullptr) *f.flag = true;
        return true;
      }
      std::string value;
      if (attached != nullptr) {
        value = *attached;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        *error = "Missing argument for " + as_typed;
        return false;
      }
      if (f.value != nullptr) *f.value = value;
      if (f.values != nullptr) f.values->push_back(value);
      return true;
    };
    if (a[1] == '-') {
      std::size_t equals = a.find('=');
      std::string name = a.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      std::string attached = equals == std::string::npos ? "" : a.substr(equals + 1);
      const Flag* found = nullptr;
      for (const Flag& f : flags) {
        if (name == f.long_name) found = &f;
      }
      if (found == nullptr) {
        *error = "Unknown option " + a;
        return false;
      }
      if (!take(*found, "--" + name, equals == std::string::npos ? nullptr : &attached)) return false;
      continue;
    }
    for (std::size_t k = 1; k < a.size(); ++k) {
      const Flag* found = nullptr;
      for (const Flag& f : flags) {
        if (f.short_name != '\0' && a[k] == f.short_name) found = &f;
      }
      bool wants = found != nullptr && (found->value != nullptr || found->values != nullptr);
      // A short option that takes a value takes the next argument, and
      // must end its group.
      if (found == nullptr || (wants && k + 1 < a.size())) {
        *error = "Unknown option " + a;
        return false;
      }
      if (!take(*found, std::string("-") + a[k], nullptr)) return false;
    }
  }
  return true;
}

// A dictionary sdcv would read, and how it answered.
struct Shelf {
  std::vector<Book> books;
  bool progress = false;
  std::string program;
};

struct Result {
  const Book* book;
  std::string headword;
  std::string definition;
};

// The word's entry in one dictionary, as sdcv's lookup finds it, tried
// again once on a cached file that turns out damaged.
bool find_in(Shelf& shelf, Book& book, std::string_view word, Book::Entry* entry) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    lexitab_fault fault;
    lexitab_status s = book.find(word, entry, &fault);
    if (s == LEXITAB_OK) return true;
    if (s == LEXITAB_NOT_FOUND) return false;
    std::string why;
    if (attempt == 0 && book.rebuild(shelf.progress, &why)) continue;
    char text[256];
    lexitab_fault_message(&fault, text, sizeof text);
    std::fprintf(stderr, "%s: %s: %s\n", shelf.program.c_str(), book.info().ifo.c_str(), text);
    return false;
  }
  return false;
}

// sdcv's lookup of a word in every dictionary: as typed, then (unless
// exact) its variants, the first that answers.
void simple_lookup(Shelf& shelf, std::string_view word, const Options& o, std::vector<Result>* results) {
  std::vector<std::string> variants;
  bool made = false;
  Book::Entry entry;
  for (Book& book : shelf.books) {
    bool found = find_in(shelf, book, word, &entry);
    if (!found && !o.exact) {
      if (!made) variants = word_variants(word);
      made = true;
      for (const std::string& v : variants) {
        if ((found = find_in(shelf, book, v, &entry))) break;
      }
    }
    if (!found) continue;
    Result r{&book, std::move(entry.headword), ""};
    append_definition(entry.data, book.info().sametypesequence, o.color && !o.json, &r.definition);
    results->push_back(std::move(r));
  }
}

void each_headword(Shelf& shelf, const std::function<void(std::string_view)>& take) {
  for (Book& book : shelf.books) {
    lexitab_fault fault;
    if (book.each_headword(take, &fault) != LEXITAB_OK) {
      char text[256];
      lexitab_fault_message(&fault, text, sizeof text);
      std::fprintf(stderr, "%s: %s: %s\n", shelf.program.c_str(), book.info().ifo.c_str(), text);
    }
  }
}

void fuzzy_lookup(Shelf& shelf, std::string_view word, const Options& o, std::vector<Result>* results) {
  FuzzyWords fuzzy(word);
  each_headword(shelf, [&](std::string_view h) { fuzzy.offer(h); });
  for (const std::string& w : fuzzy.words()) simple_lookup(shelf, w, o, results);
}

// Whether `text` matches the pattern, '*' standing for any characters and
// '?' for one: in time that is the product of their lengths at most, going
// back only to the last '*' on a mismatch.
bool pattern_matches(const std::vector<std::uint32_t>& p, const std::vector<std::uint32_t>& t) {
  std::size_t pi = 0, ti = 0, star = std::string::npos, resume = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = ti;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ti = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// The headwords matching a pattern (at most 100 from each dictionary, in
// its order), each once, in StarDict's order, each looked up as a word.
void pattern_lookup(Shelf& shelf, std::string_view pattern, const Options& o, std::vector<Result>* results) {
  constexpr int PER_DICTIONARY = 100;
  std::vector<std::uint32_t> p, t;
  code_points(pattern, &p);
  std::set<std::string> words;
  for (Book& book : shelf.books) {
    int taken = 0;
    lexitab_fault fault;
    book.each_headword(
        [&](std::string_view h) {
          if (taken >= PER_DICTIONARY) return;
          code_points(h, &t);
          if (pattern_matches(p, t)) {
            words.emplace(h);
            ++taken;
          }
        },
        &fault);
  }
  std::vector<std::string> sorted(words.begin(), words.end());
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return stardict_less(a, b); });
  for (const std::string& w : sorted) simple_lookup(shelf, w, o, results);
}

// The characters of a query without its backslashes; whether an
// unescaped '*' or '?' made it a pattern.
std::string unescape(std::string_view query, bool* pattern) {
  std::string out;
  *pattern = false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (query[i] == '\\' && i + 1 < query.size()) {
      out.push_back(query[++i]);
      continue;
    }
    if (query[i] == '*' || query[i] == '?') *pattern = true;
    out.push_back(query[i]);
  }
  return out;
}

void json_string(std::string_view text, std::string* out) {
  for (unsigned char c : text) {
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (c < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out->append(hex);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
}

void write_out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void append_result(const Result& r, const Options& o, std::string* out) {
  if (o.color) {
    *out += "-->\033[0;34m" + r.book->info().bookname + "\033[0m\n-->\033[1m" + r.headword + "\033[0m\n";
  } else {
    *out += "-->" + r.book->info().bookname + "\n-->" + r.headword + "\n";
  }
  *out += r.definition + "\n\n";
}

void append_json_result(const Result& r, std::string* out) {
  *out += "{\"dict\": \"";
  json_string(r.book->info().bookname, out);
  *out += "\",\"word\":\"";
  json_string(r.headword, out);
  *out += "\",\"definition\":\"";
  json_string(r.definition, out);
  *out += "\"}";
}

// Reads a line from standard input without its line break; false at the
// end. Echoed when standard input is not a terminal, as sdcv's prompt does.
bool read_line(std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!any) return false;
  if (!isatty(STDIN_FILENO)) {
    write_out(*line + "\n");
  }
  return true;
}

void look_up(Shelf& shelf, const std::string& query, const Options& o, bool force) {
  if (query.empty()) return;
  std::vector<Result> results;
  bool pattern = false;
  if (query[0] == '/') {
    fuzzy_lookup(shelf, std::string_view(query).substr(1), o, &results);
  } else {
    std::string plain = unescape(query, &pattern);
    if (pattern) {
      pattern_lookup(shelf, plain, o, &results);
    } else {
      simple_lookup(shelf, query, o, &results);
      if (results.empty() && !o.exact) fuzzy_lookup(shelf, query, o, &results);
    }
  }
  std::string out;
  if (results.empty()) {
    write_out(o.json ? std::string("[]\n") : "Nothing similar to " + query + ", sorry :(\n");
    return;
  }
  // Without -n, several answers from one dictionary are offered to choose from.
  bool choose = false;
  if (!force) {
    std::map<std::string, int> per_dictionary;
    for (const Result& r : results) choose = choose || ++per_dictionary[r.book->info().bookname] > 1;
  }
  if (choose) {
    out = o.json ? "[" : "";
    out += "Found " + std::to_string(results.size()) + " items, similar to " + query + ".\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
      out += std::to_string(i) + ")" + results[i].book->info().bookname + "-->" + results[i].headword + "\n";
    }
    for (;;) {
      out += "Your choice[-1 to abort]: ";
      write_out(out);
      out.clear();
      std::fflush(stdout);
      std::string line;
      if (!read_line(&line)) return;
      char* end = nullptr;
      long choice = std::strtol(line.c_str(), &end, 10);
      if (end == line.c_str()) continue;
      if (choice < 0) return;
      if (choice >= static_cast<long>(results.size())) continue;
      if (o.json) {
        append_json_result(results[static_cast<std::size_t>(choice)], &out);
        out += "]\n";
      } else {
        append_result(results[static_cast<std::size_t>(choice)], o, &out);
      }
      write_out(out);
      return;
    }
  }
  if (o.json) {
    out = "[";
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (i > 0) out += ",";
      append_json_result(results[i], &out);
    }
    out += "]\n";
  } else {
    out = "Found " + std::to_string(results.size()) + " items, similar to " + query + ".\n";
    for (const Result& r : results) append_result(r, o, &out);
  }
  write_out(out);
}

void list_dictionaries(const std::vector<BookInfo>& infos, const Options& o) {
  std::string out;
  if (o.json) {
    out = "[";
    for (std::size_t i = 0; i < infos.size(); ++i) {
      if (i > 0) out += ",";
      out += "{\"name\": \"";
      json_string(infos[i].bookname, &out);
      out += "\", \"wordcount\": \"" + std::to_string(infos[i].wordcount) + "\"}";
    }
    out += "]\n";
  } else {
    out = "Dictionary's name   Word count\n";
    for (const BookInfo& info : infos) out += info.bookname + "    " + std::to_string(info.wordcount) + "\n";
  }
  write_out(out);
}

// The dictionaries -u names, in sdcv's order: for each name given, the
// last dictionary found with that book name; then the others with a name
// given, in the order found. Names no dictionary has are left out.
std::vector<BookInfo> chosen(const std::vector<BookInfo>& infos, const std::vector<std::string>& names) {
  std::map<std::string, std::size_t> last;
  for (std::size_t i = 0; i < infos.size(); ++i) last[infos[i].bookname] = i;
  std::vector<BookInfo> books;
  std::set<std::size_t> placed;
  for (const std::string& name : names) {
    auto it = last.find(name);
    if (it == last.end()) continue;
    books.push_back(infos[it->second]);
    placed.insert(it->second);
  }
  std::set<std::string> given(names.begin(), names.end());
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (given.count(infos[i].bookname) != 0 && placed.count(i) == 0) books.push_back(infos[i]);
  }
  return books;
}

}  // namespace

int run_sdcv(const std::vector<std::string>& args, const char* program) {
  Options o;
  std::string error;
  if (!parse(args, &o, &error)) {
    std::fprintf(stderr, "Invalid command line arguments: %s\n", error.c_str());
    return 1;
  }
  if (o.help) {
    std::printf(kHelp, program);
    return 0;
  }
  if (o.version) {
    std::printf("Console version of Stardict, version 0.5.2\n%s %s: sdcv's command line over lexitab files\n", program,
                LEXITAB_VERSION);
    return 0;
  }
  std::vector<BookInfo> infos;
  for (const std::string& ifo : find_ifo_files(stardict_folders(o.data_dir, o.only_data_dir))) {
    BookInfo info;
    if (read_book_info(ifo, &info)) infos.push_back(std::move(info));
  }
  if (o.list) {
    list_dictionaries(infos, o);
    return 0;
  }
  Shelf shelf;
  shelf.program = program;
  shelf.progress = true;
  for (BookInfo& info : o.use_dicts.empty() ? infos : chosen(infos, o.use_dicts)) {
    Book book(std::move(info));
    std::string why;
    if (!book.open(shelf.progress, &why)) {
      std::fprintf(stderr, "%s: %s: %s\n", program, book.info().ifo.c_str(), why.c_str());
      continue;
    }
    shelf.books.push_back(std::move(book));
  }
  if (!o.words.empty()) {
    for (const std::string& w : o.words) look_up(shelf, w, o, o.non_interactive);
    return 0;
  }
  if (o.non_interactive) {
    std::fputs("There are no words/phrases to translate.\n", stderr);
    return 0;
  }
  std::string line;
  for (;;) {
    write_out("Enter word or phrase: ");
    std::fflush(stdout);
    if (!read_line(&line)) break;
    look_up(shelf, line, o, false);
  }
  write_out("\n");
  return 0;
}
