// MDict files read by lexitab build against pyglossary's reader of the same
// files (Debian's python3-pyglossary, run as a program; python3-lzo for
// its LZO blocks): a seeded word list of HTML articles and @@@LINK=
// redirects, written in each layout the reader takes (versions 2.0 and
// 1.2; stored, zlib and LZO blocks; the key index encrypted or not;
// UTF-8, UTF-16 and GBK), converted by pyglossary to its tab format and
// built by lexitab build. Headwords must be equal, each redirect a key of
// the entry pyglossary makes it an alternate of, and articles equal once
// white space is squeezed (kept markup) or once pyglossary's text is
// rendered as lexitab renders HTML. Then every headword and redirect is
// looked up through lookup and lexitab define in the built file. Skipped
// when pyglossary is not installed.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "markup/markup.h"
#include "inputs/text_encoding.h"
#include "mdict_files.h"
#include "oracle.h"
#include "run_program.h"

namespace {

using namespace mdict_test;

bool pyglossary_runs() { return host_tool_runs({"pyglossary", "--version"}); }

std::string rendered(const std::string& html) {
  std::string text;
  render_markup(html, MarkupKind::html, &text);
  return squeezed(text);
}

// A field with \n, \t, \r and \\ escapes, as lexitab dump and pyglossary's
// tab format write them.
std::string unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// What a reader made of a file: each headword's article and each
// redirect's entry.
struct Glossary {
  std::map<std::string, std::string> articles;
  std::map<std::string, std::string> links;
};

// pyglossary's tab format: `word|alternate|...<TAB>definition`; lines that
// start with ## describe the glossary.
Glossary read_tab(const std::string& text) {
  Glossary g;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.rfind("##", 0) == 0) continue;
    std::size_t tab = line.find('\t');
    std::istringstream words(line.substr(0, tab));
    std::string headword, word;
    std::getline(words, headword, '|');
    g.articles[headword] = unescaped(line.substr(tab + 1));
    while (std::getline(words, word, '|')) g.links[word] = headword;
  }
  return g;
}

// lexitab dump: `headword<TAB>article` and `alias<TAB>\=headword`.
Glossary read_dump(const std::string& text) {
  Glossary g;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t tab = line.find('\t');
    std::string field = line.substr(tab + 1);
    if (field.rfind("\\=", 0) == 0) {
      g.links[line.substr(0, tab)] = field.substr(2);
    } else {
      g.articles[line.substr(0, tab)] = unescaped(field);
    }
  }
  return g;
}

struct Word {
  std::string text;   // UTF-8
  std::string bytes;  // in the file's encoding
};

// Words of letters, none twice, none another's case or accent variant (so
// that each key shows one entry); GBK lists take CJK characters GBK has.
std::vector<Word> make_words(unsigned seed, std::size_t count, const std::string& encoding) {
  std::mt19937 random(seed);
  std::vector<std::pair<std::string, std::string>> letters = {{"a", "a"}, {"b", "b"}, {"d", "d"}, {"e", "e"},
                                                              {"k", "k"}, {"m", "m"}, {"o", "o"}, {"r", "r"},
                                                              {"s", "s"}, {"u", "u"}, {"z", "z"}};
  if (encoding == "GBK") {
    letters.insert(letters.end(), {{"\xE4\xB8\xAD", "\xD6\xD0"}, {"\xE6\x96\x87", "\xCE\xC4"},
                                   {"\xE6\xB1\x89", "\xBA\xBA"}, {"\xE5\xAD\x97", "\xD7\xD6"}});
  } else {
    letters.insert(letters.end(),
                   {{"\xC3\xA6", "\xC3\xA6"}, {"\xC5\x99", "\xC5\x99"}, {"\xE4\xB8\xAD", "\xE4\xB8\xAD"}});
  }
  std::set<std::string> used;
  std::vector<Word> words;
  while (words.size() < count) {
    Word w;
    for (std::size_t i = 0, n = 2 + random() % 8; i < n; ++i) {
      const auto& [text, bytes] = letters[random() % letters.size()];
      w.text += text, w.bytes += bytes;
    }
    if (used.insert(w.text).second) words.push_back(w);
  }
  if (encoding == "UTF-16") {
    for (Word& w : words) w.bytes = utf16le(w.text);
  }
  return words;
}

struct Variant {
  const char* name;
  std::string version, encoding, encrypted;
  Packing packing;
  bool look_up_all;  // every headword through lookup and define, not only a sample
};

// A plan of `words`: most of them entries with HTML articles, one in six a
// redirect to an earlier entry, one in forty a redirect to no entry.
Plan make_plan(const Variant& v, const std::vector<Word>& words, unsigned seed) {
  std::mt19937 random(seed);
  Plan p;
  p.version = v.version, p.encoding = v.encoding, p.encrypted = v.encrypted;
  p.key_packing = p.record_packing = v.packing;
  p.keys_per_block = 1 + random() % 40, p.records_per_block = 1 + random() % 25;
  p.entries.clear();
  std::vector<std::size_t> entries;
  auto in_file = [&](const std::string& utf8, const std::string& bytes) {
    return v.encoding == "UTF-16" ? utf16le(utf8) : bytes;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    unsigned kind = random() % 40;
    std::string record;
    if (!entries.empty() && kind < 7) {
      const Word& target = words[entries[random() % entries.size()]];
      record = in_file("@@@LINK=" + target.text, "@@@LINK=" + target.bytes);
    } else if (kind == 7) {
      record = in_file("@@@LINK=nowhere", "@@@LINK=nowhere");
    } else {
      std::string utf8 = "<div class=\"e\"><b>" + w.text + "</b> <i>n.</i> &amp; more<br>";
      std::string bytes = "<div class=\"e\"><b>" + w.bytes + "</b> <i>n.</i> &amp; more<br>";
      std::string tail = kind % 3 == 0 ? "<ol><li>one</li><li>two &lt;2&gt;</li></ol></div>\r\n" : "plain   text</div>";
      record = in_file(utf8 + tail, bytes + tail);
      entries.push_back(i);
    }
    p.entries.push_back({in_file(w.text, w.bytes), record});
  }
  return p;
}

std::string looked_up(const std::string& dict, const std::string& word, bool* found) {
  ProgramResult r = run_program({LOOKUP_BINARY, dict, word});
  std::size_t article = r.out.find("Article is:\n");
  *found = r.status == 0 && article != std::string::npos &&
           r.out.find("Found " + std::to_string(word.size()) + " chars match") != std::string::npos;
  return *found ? r.out.substr(article + 12) : std::string();
}

TEST(MdictOracle, PyglossaryReadsWhatLexitabReads) {
  if (!pyglossary_runs()) GTEST_SKIP() << "pyglossary is not installed";
  std::vector<Variant> variants = {
      {"2.0, zlib, key index encrypted", "2.0", "UTF-8", "2", Packing::zlib, true},
      {"2.0, LZO", "2.0", "UTF-8", "0", Packing::lzo, false},
      {"2.0, stored, UTF-16, key index encrypted", "2.0", "UTF-16", "2", Packing::stored, true},
      {"1.2, zlib", "1.2", "UTF-8", "0", Packing::zlib, false},
      {"1.2, LZO, UTF-16", "1.2", "UTF-16", "0", Packing::lzo, false},
      {"1.2, stored", "1.2", "UTF-8", "0", Packing::stored, false},
      {"2.0, zlib, GBK", "2.0", "GBK", "2", Packing::zlib, true},
  };
  unsigned seed = 20261210;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    if (!can_pack(v.packing)) continue;  // this build writes no such blocks
    // pyglossary takes a version 2.0 key index only zlib-compressed, as
    // MDict writes it; without zlib the tests write it stored.
    if (v.version == "2.0" && !can_pack(Packing::zlib)) continue;
    if (v.encoding == "GBK" && !legacy_encodings_available()) continue;
    std::string dir = make_scratch_dir();
    std::vector<Word> words = make_words(++seed, 300, v.encoding);
    Plan plan = make_plan(v, words, ++seed);
    // pyglossary keeps a cache named after its input: each file is named
    // after its scratch directory, so that tests running at once differ.
    std::string mdx = dir + "/" + dir.substr(dir.rfind('/') + 1) + ".mdx";
    write_file(mdx, mdict_bytes(plan));

    ProgramResult converted = run_host_tool({"pyglossary", mdx, dir + "/out.txt", "--write-format=Tabfile",
                                        "--no-progress-bar", "--no-color", "-v1"});
    if (v.packing == Packing::lzo && (converted.out + converted.err).find("LZO compression support is not available") !=
                                          std::string::npos) {
      std::printf("%s: skipped, pyglossary reads LZO blocks only with python3-lzo\n", v.name);
      remove_tree(dir);
      continue;
    }
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    Glossary theirs = read_tab(read_file(dir + "/out.txt"));
    ProgramResult kept =
        run_program({LEXITAB_BINARY, "build", "-q", "--markup", "keep", "-o", dir + "/kept.lexitab", mdx});
    ASSERT_EQ(kept.status, 0) << kept.err;
    Glossary ours = read_dump(run_program({LEXITAB_BINARY, "dump", dir + "/kept.lexitab"}).out);

    ASSERT_GT(theirs.articles.size(), 200u);
    EXPECT_GT(theirs.links.size(), 20u);
    EXPECT_EQ(ours.links, theirs.links);
    std::size_t compared = 0;
    for (const auto& [word, definition] : theirs.articles) {
      auto at = ours.articles.find(word);
      if (at == ours.articles.end()) {
        ADD_FAILURE() << "'" << word << "' is pyglossary's headword, not lexitab's";
        continue;
      }
      EXPECT_EQ(squeezed(at->second), squeezed(definition)) << word;
      ++compared;
    }
    EXPECT_EQ(ours.articles.size(), theirs.articles.size());

    // Rendered, through lookup and define: each headword, and each redirect,
    // with its entry's text; under an emulator or a sanitizer a sample.
    std::string dict = dir + "/rendered.lexitab";
    ProgramResult built = run_program({LEXITAB_BINARY, "build", "-q", "-o", dict, mdx});
    ASSERT_EQ(built.status, 0) << built.err;
    std::mt19937 random(seed);
    std::vector<std::pair<std::string, std::string>> queries;  // key, its entry's headword
    for (const auto& [word, definition] : theirs.articles) queries.push_back({word, word});
    for (const auto& [word, headword] : theirs.links) queries.push_back({word, headword});
    std::size_t found = 0, asked = 0;
    for (const auto& [key, headword] : queries) {
      if ((!v.look_up_all || programs_run_slowly()) && random() % 10 != 0) continue;
      ++asked;
      const std::string text = rendered(theirs.articles[headword]);
      bool whole;
      std::string article = squeezed(looked_up(dict, key, &whole));
      // The key's own entry comes first; another's that shares a form follows.
      EXPECT_TRUE(whole && article.substr(0, text.size()) == text)
          << "lookup '" << key << "' (entry '" << headword << "'):\n  " << article << "\n  " << text;
      ProgramResult define = run_program({LEXITAB_BINARY, "define", dict, key});
      const std::string head = headword + " (Fruit)\n";
      EXPECT_TRUE(define.status == 0 && define.out.substr(0, head.size()) == head &&
                  squeezed(define.out.substr(head.size())).substr(0, text.size()) == text)
          << "define '" << key << "':\n" << define.out;
      found += whole;
    }
    std::printf("%s: %zu headwords and %zu redirects as pyglossary reads them; %zu of %zu keys found by lookup\n",
                v.name, compared, theirs.links.size(), found, asked);
    remove_tree(dir);
  }
}

}  // namespace
