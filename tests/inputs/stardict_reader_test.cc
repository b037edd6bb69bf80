// StarDict dictionaries made byte by byte: good ones in both versions and
// both ways of typing fields are read whole; broken ones are refused with
// the file, position and reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "inputs/dict_text.h"
#include "inputs/entry.h"
#include "inputs/stardict_reader.h"
#include "run_program.h"
#include "stardict_files.h"

namespace {

using namespace std::string_literals;

using namespace stardict_test;

struct Read {
  std::vector<StardictEntry> entries;        // their views end with the read: see words and articles
  std::vector<std::string> words, articles;  // what the views held when handed on
  std::vector<StardictSynonym> synonyms;
  std::vector<std::string> synonym_words;
  StardictBook book;
  std::string error;  // the BuildError's message; empty when read
};

class StardictReader : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_scratch_dir(); }
  void TearDown() override { remove_tree(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void fresh_dir() {
    remove_tree(dir_);
    dir_ = make_scratch_dir();
  }

  // Writes the files of `plan` as book.*; false when compression is asked
  // for and this build cannot write it.
  bool write(const Plan& plan, const Files& f) { return write_stardict(dir_, plan, f); }

  Read read(MarkupMode mode = MarkupMode::render) {
    Read r;
    try {
      r.book = read_stardict(
          path("book.ifo"), mode,
          [&](const StardictEntry& e) {
            r.entries.push_back(e);
            r.words.emplace_back(e.headword);
            r.articles.emplace_back(e.article);
          },
          [&](const StardictSynonym& s) {
            r.synonyms.push_back(s);
            r.synonym_words.emplace_back(s.word);
          });
    } catch (const BuildError& e) {
      r.error = e.what();
    }
    return r;
  }

  std::string dir_;
};

struct GoodCase {
  const char* name;
  Plan plan;
  MarkupMode mode;
  std::vector<std::pair<std::string, std::string>> articles;  // headword, article
  std::uint64_t text_fields, binary_fields, without_text;
};

TEST_F(StardictReader, GoodDictionariesAreReadWhole) {
  const std::string picture = "\x89PNG\0\x01\x02"s;
  const std::string long_article(300, 'a');  // long enough to be remembered by its place
  const std::vector<std::pair<std::string, std::string>> fruit = {
      {"apple", "A round fruit."}, {"banana", "A long fruit."}, {"cherry", "A small fruit."}};
  const GoodCase cases[] = {
      {"2.4.2, 32-bit offsets, sametypesequence=m", Plan{}, MarkupMode::render, fruit, 3, 0, 0},
      {"3.0.0, 64-bit offsets", with([](Plan& s) { s.version = "3.0.0", s.bits = 64; }), MarkupMode::render, fruit,
       3, 0, 0},
      {"3.0.0 without idxoffsetbits reads 32-bit offsets", with([](Plan& s) { s.version = "3.0.0"; }),
       MarkupMode::render, fruit, 3, 0, 0},
      {"every file compressed", with([](Plan& s) { s.idx_gz = s.dict_dz = s.syn_dz = true; }), MarkupMode::render,
       fruit, 3, 0, 0},
      {"types per field, binary fields left out",
       with([&](Plan& s) {
         s.version = "3.0.0", s.bits = 64, s.types = "";
         s.entries = {{"apple", text_field('m', "A round fruit.")},
                      {"banana", text_field('t', "b\xC9\x99'na:n\xC9\x99") + text_field('m', "A long fruit.")},
                      {"cherry", binary_field('P', picture) + text_field('g', "<b>red</b> &amp; small")},
                      {"date", binary_field('W', "RIFF") + binary_field('X', "")}};
         s.synonyms = {{"pomme", 0}, {"dattel", 3}};
       }),
       MarkupMode::render,
       {{"apple", "A round fruit."},
        {"banana", "b\xC9\x99'na:n\xC9\x99\nA long fruit."},
        {"cherry", "red & small"},
        {"date", ""}},
       4, 3, 1},
      {"sametypesequence=tm: the last field has no NUL",
       with([](Plan& s) {
         s.types = "tm";
         s.entries = {{"apple", "'ap\xC9\x99l\0A round fruit."s}, {"banana", "b\0A long fruit.\0\0"s}};
         s.synonyms = {};
       }),
       MarkupMode::render, {{"apple", "'ap\xC9\x99l\nA round fruit."}, {"banana", "b\nA long fruit."}}, 4, 0, 0},
      {"sametypesequence=Pm: a binary field with its size, then text",
       with([&](Plan& s) {
         s.types = "Pm";
         s.entries = {{"apple", be32(static_cast<std::uint32_t>(picture.size())) + picture + "A round fruit."}};
         s.synonyms = {};
       }),
       MarkupMode::render, {{"apple", "A round fruit."}}, 1, 1, 0},
      {"sametypesequence=mW: the last binary field has no size",
       with([&](Plan& s) {
         s.types = "mW";
         s.entries = {{"apple", "A round fruit.\0"s + picture}};
         s.synonyms = {};
       }),
       MarkupMode::render, {{"apple", "A round fruit."}}, 1, 1, 0},
      {"markup rendered, fields trimmed, empty ones left out",
       with([](Plan& s) {
         s.types = "";
         s.entries = {{"apple", text_field('h', "<p>A <i>round</i>&nbsp;fruit.</p>") + text_field('t', "  ") +
                                    text_field('x', "<k>apple</k>\n<def>fruit</def>\n")}};
         s.synonyms = {};
       }),
       MarkupMode::render, {{"apple", "A round\xC2\xA0" "fruit.\napple\nfruit"}}, 3, 0, 0},
      {"markup kept as it is",
       with([](Plan& s) {
         s.types = "";
         s.entries = {{"apple", text_field('h', "<p>A <i>round</i>&nbsp;fruit.</p>") + text_field('t', "  ") +
                                    text_field('g', " <b>x</b> ")}};
         s.synonyms = {};
       }),
       MarkupMode::keep, {{"apple", "<p>A <i>round</i>&nbsp;fruit.</p>\n  \n <b>x</b> "}}, 3, 0, 0},
      {"entries sharing their data, decoded once and counted each",
       with([&](Plan& s) {
         s.entries[0].second = long_article;
         s.change_idx = [&](std::vector<IdxItem>& items) { items[2] = {"cherry", 0, 300}; };
       }),
       MarkupMode::render, {{"apple", long_article}, {"banana", "A long fruit."}, {"cherry", long_article}}, 3, 0, 0},
      {"an empty dictionary",
       with([](Plan& s) {
         s.entries = {};
         s.synonyms = {};
       }),
       MarkupMode::render, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    Files files = lay_out(c.plan);
    if (!write(c.plan, files)) {
      EXPECT_FALSE(compressed_dict_available()) << "the case could not be written";
      continue;  // a build without zlib: see CompressedFilesWithoutZlibAreRefusedByName
    }
    Read r = read(c.mode);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.entries.size(), c.articles.size());
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
      EXPECT_EQ(r.words[i], c.articles[i].first);
      // An entry whose data an earlier one has too is handed on without
      // its article, which is that one's.
      std::uint32_t first = r.entries[i].same_data_as;
      ASSERT_LE(first, i);
      if (first != i) {
        EXPECT_EQ(r.articles[i], "") << "an article decoded again";
      }
      EXPECT_EQ(r.articles[first], c.articles[i].second) << r.words[i];
      EXPECT_EQ(r.entries[i].number, i);
      EXPECT_EQ(r.entries[i].idx_position, idx_position(c.plan, i));
      std::string again;
      stardict_article(r.book, r.entries[i].data_offset, r.entries[i].data_size, &again);
      EXPECT_EQ(again, c.articles[i].second) << "decoded again from its place in the .dict";
    }
    ASSERT_EQ(r.synonyms.size(), c.plan.synonyms.size());
    for (std::size_t i = 0; i < r.synonyms.size(); ++i) {
      EXPECT_EQ(r.synonym_words[i], c.plan.synonyms[i].first);
      EXPECT_EQ(r.synonyms[i].entry, c.plan.synonyms[i].second);
    }
    EXPECT_EQ(r.book.counts.entries, c.articles.size());
    EXPECT_EQ(r.book.counts.synonyms, c.plan.synonyms.size());
    EXPECT_EQ(r.book.counts.text_fields, c.text_fields);
    EXPECT_EQ(r.book.counts.binary_fields, c.binary_fields);
    EXPECT_EQ(r.book.counts.entries_without_text, c.without_text);
  }
}

TEST_F(StardictReader, DescriptionFromTheIfo) {
  Plan plan;
  Files files = lay_out(plan);
  replace(files.ifo, "author=Pomologist\n", "author=Pomologist\nwebsite=https://example.org/\ndate=2024.01.02\n");
  write(plan, files);
  Read r = read();
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(stardict_name(r.book.info), "Fruit");
  EXPECT_EQ(stardict_description(r.book.info),
            "Author: Pomologist\nWebsite: https://example.org/\nDate: 2024.01.02\n\nFruit & nuts.\nSecond line.");
}

struct BrokenCase {
  const char* name;
  Plan plan;
  std::vector<std::string> expected;  // parts of the message, in order
  int dz_cut = 0;                     // bytes cut off the end of the .dict.dz; -1: half of it
};

// Where a broken case expects a message naming a file of the book.
std::string file(const std::string& name) { return "/" + name; }

TEST_F(StardictReader, BrokenDictionariesAreRefusedWithTheirReason) {
  const Plan base;
  const Files laid = lay_out(base);
  const std::size_t idx_size = laid.idx.size(), dict_size = laid.dict.size();
  const int wordcount_line = line_of(laid.ifo, "wordcount="), idxfilesize_line = line_of(laid.ifo, "idxfilesize=");
  const int synwordcount_line = line_of(laid.ifo, "synwordcount=");
  const std::string apple_at = std::to_string(idx_position(base, 0));
  const std::string banana_at = std::to_string(idx_position(base, 1));
  const std::string cherry_at = std::to_string(idx_position(base, 2));
  auto set_idxfilesize = [](Files& f) {
    std::size_t at = f.ifo.find("idxfilesize=");
    std::size_t end = f.ifo.find('\n', at);
    f.ifo.replace(at, end - at, "idxfilesize=" + std::to_string(f.idx.size()));
  };
  auto damaged = [&](std::function<void(Files&)> damage) {
    Plan s = base;
    s.damage = damage;
    return s;
  };
  auto ifo_line = [&](const std::string& from, const std::string& to) {
    return damaged([=](Files& f) { replace(f.ifo, from, to); });
  };
  auto per_field = [&](std::string data) {
    Plan s = base;
    s.types = "";
    s.entries = {{"apple", data}};
    s.synonyms = {};
    return s;
  };
  const std::string big = std::to_string((std::uint64_t{1} << 32) + 14);

  const BrokenCase cases[] = {
      // The .idx against the .ifo and the .dict.
      {"idx shorter than idxfilesize", damaged([](Files& f) { f.idx.resize(f.idx.size() - 3); }),
       {file("book.ifo:") + std::to_string(idxfilesize_line) + ": idxfilesize=" + std::to_string(idx_size) + " but ",
        "book.idx holds " + std::to_string(idx_size - 3) + " bytes"}},
      {"idx longer than idxfilesize", damaged([](Files& f) { f.idx += "x"; }),
       {"idxfilesize=" + std::to_string(idx_size) + " but ", " holds " + std::to_string(idx_size + 1) + " bytes"}},
      {"compressed idx longer than idxfilesize, read no further",
       with([](Plan& s) {
         s.idx_gz = true;
         s.damage = [](Files& f) { f.idx += std::string(1 << 20, 'x'); };
       }),
       {"idxfilesize=" + std::to_string(idx_size) + " but ",
        "book.idx.gz holds more than " + std::to_string(idx_size) + " bytes"}},
      {"idx ends inside an entry's numbers",
       damaged([&](Files& f) {
         f.idx.resize(f.idx.size() - 3);
         set_idxfilesize(f);
       }),
       {file("book.idx:") + cherry_at + ": entry #2 runs past the end of the file"}},
      {"idx ends inside a word",
       damaged([&](Files& f) {
         f.idx.resize(idx_position(base, 2) + 3);
         set_idxfilesize(f);
       }),
       {file("book.idx:") + cherry_at + ": entry #2 runs past the end of the file"}},
      {"fewer entries than wordcount", ifo_line("wordcount=3", "wordcount=4"),
       {file("book.ifo:") + std::to_string(wordcount_line) + ": wordcount=4 but ", "book.idx holds 3 entries"}},
      {"more entries than wordcount", ifo_line("wordcount=3", "wordcount=2"),
       {file("book.ifo:") + std::to_string(wordcount_line) + ": wordcount=2 but ", "book.idx holds 3 entries"}},
      {"offset past the dict",
       with([&](Plan& s) { s.change_idx = [&](std::vector<IdxItem>& items) { items[1].offset = dict_size + 1; }; }),
       {file("book.idx:") + banana_at + ": entry #1 'banana': data at " + std::to_string(dict_size + 1) + "+13 ",
        "runs past the end of ", "book.dict (" + std::to_string(dict_size) + " bytes)"}},
      {"size past the dict",
       with([](Plan& s) { s.change_idx = [](std::vector<IdxItem>& items) { items[2].size += 1; }; }),
       {file("book.idx:") + cherry_at + ": entry #2 'cherry': data at 27+15 runs past the end of "}},
      {"64-bit offset over 4 GiB",
       with([](Plan& s) {
         s.version = "3.0.0", s.bits = 64;
         s.change_idx = [](std::vector<IdxItem>& items) { items[1].offset += std::uint64_t{1} << 32; };
       }),
       {file("book.idx:") + "18: entry #1 'banana': data at " + big + "+13 runs past the end of "}},
      {"a word with control bytes is shown escaped",
       with([](Plan& s) {
         s.entries[0].first = "ap\x1b[2Jple";
         s.change_idx = [](std::vector<IdxItem>& items) { items[0].size = 1000; };
       }),
       {file("book.idx:") + apple_at + ": entry #0 'ap\\x1B[2Jple': data at 0+1000"}},

      // The .syn against the .ifo and the .idx.
      {"synonym names an entry past the idx",
       with([](Plan& s) { s.synonyms.push_back({"nope", 3}); }),
       {file("book.syn:") + std::to_string(syn_position(base, 2)) + ": synonym #2 'nope' names entry #3, but ",
        "book.idx holds 3 entries"}},
      {"synonym names entry 2^32 - 1",
       with([](Plan& s) { s.synonyms.insert(s.synonyms.begin(), {"far", 0xFFFFFFFFu}); }),
       {file("book.syn:") + "0: synonym #0 'far' names entry #4294967295, but "}},
      {"syn ends inside an entry", damaged([](Files& f) { f.syn.resize(f.syn.size() - 2); }),
       {file("book.syn:") + std::to_string(syn_position(base, 1)) + ": synonym #1 runs past the end of the file"}},
      {"more synonyms than synwordcount, read no further", ifo_line("synwordcount=2", "synwordcount=1"),
       {file("book.ifo:") + std::to_string(synwordcount_line) + ": synwordcount=1 but ",
        "book.syn holds more than 1 words"}},
      {"a synonym without its NUL in 64 KiB", damaged([](Files& f) { f.syn += std::string(70000, 'a'); }),
       {file("book.syn:") + std::to_string(syn_position(base, 2)) + ": synonym #2 has no NUL in its first 65536 bytes"}},
      {"fewer synonyms than synwordcount", ifo_line("synwordcount=2", "synwordcount=3"),
       {file("book.ifo:") + std::to_string(synwordcount_line) + ": synwordcount=3 but ", "book.syn holds 2 words"}},
      {"a .syn but no synwordcount", ifo_line("synwordcount=2\n", ""),
       {"book.syn is there but the .ifo has no synwordcount= line"}},
      {"synwordcount but no .syn", damaged([](Files& f) { f.has_syn = false; }),
       {file("book.ifo:") + std::to_string(synwordcount_line) + ": synwordcount=2 but there is no .syn"}},

      // The .ifo itself.
      {"not an ifo", ifo_line("StarDict's dict ifo file", "StarDict's dict idx file"),
       {file("book.ifo:1: not a StarDict .ifo")}},
      {"an empty ifo", damaged([](Files& f) { f.ifo = ""; }), {file("book.ifo: empty file")}},
      {"unknown version", ifo_line("version=2.4.2", "version=2.5.0"),
       {file("book.ifo:2: version=2.5.0: only 2.4.2 and 3.0.0 are read")}},
      {"64-bit offsets before 3.0.0", ifo_line("bookname", "idxoffsetbits=64\nbookname"),
       {file("book.ifo: idxoffsetbits=64 needs version=3.0.0, not 2.4.2")}},
      {"idxoffsetbits=48", ifo_line("bookname", "idxoffsetbits=48\nbookname"),
       {file("book.ifo:3: idxoffsetbits=48: only 32 and 64 are defined")}},
      {"no wordcount", ifo_line("wordcount=3\n", ""), {file("book.ifo: no wordcount= line")}},
      {"no idxfilesize", ifo_line("idxfilesize", "size"), {file("book.ifo: no idxfilesize= line")}},
      {"a line without '='", ifo_line("bookname=Fruit", "bookname Fruit"),
       {file("book.ifo:3: expected key=value")}},
      {"wordcount not a number", ifo_line("wordcount=3", "wordcount=3 "),
       {file("book.ifo:") + std::to_string(wordcount_line) + ": wordcount=3  is not a decimal count"}},
      {"wordcount given twice", ifo_line("bookname", "wordcount=3\nbookname"),
       {file("book.ifo:") + std::to_string(wordcount_line + 1) + ": wordcount is given twice"}},
      {"sametypesequence with a digit", ifo_line("sametypesequence=m", "sametypesequence=m1"),
       {": sametypesequence=m1: field types are letters"}},

      // An entry's fields.
      {"type byte that is not a letter", per_field("\x01" "abc\0"s),
       {file("book.dict:0: entry #0 'apple': field type 0x01 is not a letter")}},
      {"text field without its NUL", per_field(text_field('m', "ok") + "gno end"),
       {file("book.dict:4: entry #0 'apple': text field 'g' runs to the end of the data without its NUL")}},
      {"binary size past the data", per_field(text_field('m', "ok") + "P" + be32(10) + "short"),
       {file("book.dict:4: entry #0 'apple': binary field 'P' of 10 bytes runs past the end of the data (5 bytes left)")}},
      {"binary field without room for its size", per_field("W\0\0"s),
       {file("book.dict:0: entry #0 'apple': binary field 'W' has no room for its 4-byte size")}},
      {"sametypesequence field without its NUL",
       with([](Plan& s) {
         s.types = "tm";
         s.entries = {{"apple", "ok\0fine"s}, {"banana", "no NUL"}};
         s.synonyms = {};
       }),
       {file("book.dict:7: entry #1 'banana': text field 't' runs to the end of the data without its NUL")}},

      // Compressed files cut short.
      {"truncated .dict.dz losing data",
       with([](Plan& s) {
         s.dict_dz = true;
         std::mt19937 random(3);
         s.entries[2].second.resize(5000);
         for (char& c : s.entries[2].second) c = static_cast<char>('a' + random() % 26);
       }),
       {"book.dict.dz"}, -1},
      // Only the gzip trailer (CRC and size) is cut: every byte of data is
      // there, and only a reader that checks the trailer can tell.
      {"truncated .dict.dz, trailer only", with([](Plan& s) { s.dict_dz = true; }), {"book.dict.dz: truncated"}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    Files files = lay_out(c.plan);
    if (!write(c.plan, files)) {
      EXPECT_FALSE(compressed_dict_available()) << "the case could not be written";
      continue;
    }
    if (c.dz_cut != 0) {
      std::string dz = read_file(path("book.dict.dz"));
      dz.resize(c.dz_cut < 0 ? dz.size() / 2 : dz.size() - static_cast<std::size_t>(c.dz_cut));
      write_file(path("book.dict.dz"), dz);
    }
    Read r = read();
    ASSERT_NE(r.error, "") << "accepted";
    std::size_t at = 0;
    for (const auto& part : c.expected) {
      std::size_t found = r.error.find(part, at);
      EXPECT_NE(found, std::string::npos) << "'" << part << "' not in: " << r.error;
      if (found != std::string::npos) at = found + part.size();
    }
    EXPECT_TRUE(r.entries.empty() || r.error.find("book.dict:") != std::string::npos)
        << "entries handed on before a fault of the files was found";
  }
}

TEST_F(StardictReader, MissingFilesAreNamed) {
  Plan plan;
  Files files = lay_out(plan);
  write(plan, files);
  std::remove(path("book.dict").c_str());
  EXPECT_NE(read().error.find("book.ifo: no " + path("book") + ".dict or " + path("book") + ".dict.dz beside it"),
            std::string::npos);
  std::remove(path("book.idx").c_str());
  EXPECT_NE(read().error.find("book.ifo: no " + path("book") + ".idx or "), std::string::npos);
  std::remove(path("book.ifo").c_str());
  EXPECT_NE(read().error.find("book.ifo: "), std::string::npos);
}

// The plain file is taken when both are there, so that a build without
// zlib reads the same dictionary as one with it.
TEST_F(StardictReader, PlainFilesBeforeCompressedOnes) {
  Plan plan;
  Files files = lay_out(plan);
  write(plan, files);
  write_file(path("book.dict.dz"), "not gzip at all");
  write_file(path("book.idx.gz"), "not gzip at all");
  Read r = read();
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.book.files.dict, path("book.dict"));
  EXPECT_EQ(r.book.files.idx, path("book.idx"));
  EXPECT_EQ(r.book.files.syn, path("book.syn"));
}

TEST_F(StardictReader, CompressedFilesWithoutZlibAreRefusedByName) {
  if (compressed_dict_available()) GTEST_SKIP() << "this build reads compressed files";
  Plan plan;
  Files files = lay_out(plan);
  write(plan, files);
  std::rename(path("book.idx").c_str(), path("book.idx.gz").c_str());
  EXPECT_NE(read().error.find("book.idx.gz: compressed StarDict files need zlib"), std::string::npos);
}

}  // namespace
