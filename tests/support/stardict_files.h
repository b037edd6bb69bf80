// StarDict dictionaries made byte by byte for tests: a plan of entries
// and synonyms, laid out as .ifo, .idx, .dict and .syn bytes (which a test
// may damage before they are written), and written plain or compressed.
// Compression needs zlib: a target that links it defines TEST_WITH_ZLIB.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

#ifdef TEST_WITH_ZLIB
#include <zlib.h>
#endif

namespace stardict_test {

inline std::string be32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

inline std::string be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v)); }

// Fields of data typed by their own type byte.
inline std::string text_field(char type, const std::string& text) { return std::string(1, type) + text + '\0'; }
inline std::string binary_field(char type, const std::string& bytes) {
  return std::string(1, type) + be32(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

struct IdxItem {
  std::string word;
  std::uint64_t offset;
  std::uint32_t size;
};

// The bytes of a dictionary's files, before they are written.
struct Files {
  std::string ifo, idx, dict, syn;
  bool has_syn = false;
};

struct Plan {
  std::string version = "2.4.2";
  int bits = 32;
  std::string types = "m";  // sametypesequence; empty: none
  std::vector<std::pair<std::string, std::string>> entries = {
      {"apple", "A round fruit."}, {"banana", "A long fruit."}, {"cherry", "A small fruit."}};
  std::vector<std::pair<std::string, std::uint32_t>> synonyms = {{"pomme", 0}, {"Banane", 1}};
  bool idx_gz = false, dict_dz = false, syn_dz = false;
  std::function<void(std::vector<IdxItem>&)> change_idx;  // before the .idx is encoded
  std::function<void(Files&)> damage;                     // after every file is encoded
};

inline std::string encode_idx(const std::vector<IdxItem>& items, int bits) {
  std::string idx;
  for (const auto& it : items) {
    idx += it.word + '\0';
    idx += bits == 64 ? be64(it.offset) : be32(static_cast<std::uint32_t>(it.offset));
    idx += be32(it.size);
  }
  return idx;
}

inline Files lay_out(const Plan& plan) {
  Files f;
  std::vector<IdxItem> items;
  for (const auto& [word, data] : plan.entries) {
    items.push_back({word, f.dict.size(), static_cast<std::uint32_t>(data.size())});
    f.dict += data;
  }
  if (plan.change_idx) plan.change_idx(items);
  f.idx = encode_idx(items, plan.bits);
  for (const auto& [word, entry] : plan.synonyms) f.syn += word + '\0' + be32(entry);
  f.has_syn = !plan.synonyms.empty();
  f.ifo = "StarDict's dict ifo file\nversion=" + plan.version + "\nbookname=Fruit\nwordcount=" +
          std::to_string(plan.entries.size()) + "\n";
  if (f.has_syn) f.ifo += "synwordcount=" + std::to_string(plan.synonyms.size()) + "\n";
  f.ifo += "idxfilesize=" + std::to_string(f.idx.size()) + "\n";
  if (plan.bits == 64) f.ifo += "idxoffsetbits=64\n";
  if (!plan.types.empty()) f.ifo += "sametypesequence=" + plan.types + "\n";
  f.ifo += "author=Pomologist\ndescription=Fruit &amp; nuts.<br>Second line.\n";
  if (plan.damage) plan.damage(f);
  return f;
}

// Replaces the first `from` in `s`.
inline void replace(std::string& s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

// The line of the .ifo that starts with `key`, counted from 1.
inline int line_of(const std::string& ifo, const std::string& key) {
  std::size_t at = ifo.find("\n" + key);
  int line = 1;
  for (std::size_t i = 0; i <= at && at != std::string::npos; ++i) line += ifo[i] == '\n';
  return line;
}

// Where synonym `k` starts in the .syn of `plan` as laid out.
inline std::size_t syn_position(const Plan& plan, std::size_t k) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < k; ++i) at += plan.synonyms[i].first.size() + 1 + 4;
  return at;
}

// Where entry `k` starts in the .idx of `plan` as laid out.
inline std::size_t idx_position(const Plan& plan, std::size_t k) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < k; ++i) at += plan.entries[i].first.size() + 1 + plan.bits / 8 + 4;
  return at;
}

inline bool write_compressed(const std::string& path, const std::string& bytes) {
#ifdef TEST_WITH_ZLIB
  gzFile out = gzopen(path.c_str(), "wb9");
  if (out == nullptr) return false;
  bool ok = bytes.empty() || gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) > 0;
  return gzclose(out) == Z_OK && ok;
#else
  (void)path;
  (void)bytes;
  return false;
#endif
}

// Writes the files of `plan` as DIR/book.*; false when compression is
// asked for and this build cannot write it.
inline bool write_stardict(const std::string& dir, const Plan& plan, const Files& f) {
  auto path = [&](const std::string& name) { return dir + "/" + name; };
  write_file(path("book.ifo"), f.ifo);
  auto put = [&](const std::string& name, const std::string& bytes, bool compressed, const char* suffix) {
    return compressed ? write_compressed(path(name + suffix), bytes) : (write_file(path(name), bytes), true);
  };
  bool ok = put("book.idx", f.idx, plan.idx_gz, ".gz") && put("book.dict", f.dict, plan.dict_dz, ".dz");
  if (f.has_syn) ok = ok && put("book.syn", f.syn, plan.syn_dz, ".dz");
  return ok;
}

// The default plan, changed.
inline Plan with(const std::function<void(Plan&)>& change) {
  Plan s;
  change(s);
  return s;
}

}  // namespace stardict_test
