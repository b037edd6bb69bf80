// Reading a StarDict dictionary: the .ifo, then the .idx, .dict and .syn,
// each held as far as the others say it is needed and checked against the
// .ifo and each other, then the entries.
#include "inputs/stardict_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "inputs/big_endian.h"
#include "inputs/dict_text.h"
#include "inputs/entry.h"

namespace {

// A .ifo is a few lines; anything larger is not one.
constexpr std::uint64_t MAX_IFO_SIZE = 1 << 20;

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "X.plain" when it exists, else "X.compressed" when that exists, else "".
std::string plain_or_compressed(const std::string& base, const char* plain, const char* compressed) {
  if (exists(base + plain)) return base + plain;
  if (exists(base + compressed)) return base + compressed;
  return "";
}

std::string read_ifo_text(const std::string& path) {
  InputText in(path);
  bool longer = false;
  std::string text = read_text_prefix(in, MAX_IFO_SIZE, &longer);
  if (longer) throw BuildError(path + ": larger than 1 MiB, not a StarDict .ifo");
  return text;
}

// Refuses a compressed .idx, .syn or .dict in a build that cannot read it.
void require_readable(const std::string& path) {
  if ((ends_with(path, ".gz") || ends_with(path, ".dz")) && !compressed_dict_available()) {
    throw BuildError(path + ": compressed StarDict files need zlib, and this lexitab was built without it");
  }
}

// A word for a message: quoted, control bytes as \xHH, cut after 60 bytes.
std::string shown(std::string_view word) {
  std::string s = "'";
  for (std::size_t i = 0; i < word.size() && i < 60; ++i) {
    auto c = static_cast<unsigned char>(word[i]);
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    } else {
      s += static_cast<char>(c);
    }
  }
  if (word.size() > 60) s += "...";
  return s + "'";
}

// One .idx entry: the word, then the data's offset (4 or 8 bytes) and size
// (4 bytes), big-endian.
struct IdxRecord {
  std::size_t position;
  std::string_view word;
  std::uint64_t offset;
  std::uint32_t size;
};

// Reads the entry at *at and moves past it; false when the .idx ends inside it.
bool next_idx_record(std::string_view idx, int offset_bytes, std::size_t* at, IdxRecord* r) {
  r->position = *at;
  const void* nul = std::memchr(idx.data() + *at, '\0', idx.size() - *at);
  if (nul == nullptr) return false;
  std::size_t word_end = static_cast<std::size_t>(static_cast<const char*>(nul) - idx.data());
  std::size_t numbers = static_cast<std::size_t>(offset_bytes) + 4;
  if (idx.size() - word_end - 1 < numbers) return false;
  auto p = reinterpret_cast<const unsigned char*>(idx.data() + word_end + 1);
  r->word = idx.substr(*at, word_end - *at);
  r->offset = offset_bytes == 8 ? decode_u64be(p) : decode_u32be(p);
  r->size = decode_u32be(p + offset_bytes);
  *at = word_end + 1 + numbers;
  return true;
}

// One .syn entry: the word, then the number of the entry it names (4 bytes).
struct SynRecord {
  std::size_t position;
  std::string_view word;
  std::uint32_t entry;
};

bool next_syn_record(std::string_view syn, std::size_t* at, SynRecord* r) {
  r->position = *at;
  const void* nul = std::memchr(syn.data() + *at, '\0', syn.size() - *at);
  if (nul == nullptr) return false;
  std::size_t word_end = static_cast<std::size_t>(static_cast<const char*>(nul) - syn.data());
  if (syn.size() - word_end - 1 < 4) return false;
  r->word = syn.substr(*at, word_end - *at);
  r->entry = decode_u32be(reinterpret_cast<const unsigned char*>(syn.data() + word_end + 1));
  *at = word_end + 5;
  return true;
}

// The .idx, read no further than idxfilesize says it ends: one that is
// longer is refused as soon as that is known.
std::string read_idx(const StardictBook& book) {
  const StardictFiles& f = book.files;
  const StardictInfo& info = book.info;
  auto refuse = [&](const std::string& holds) {
    throw BuildError(where(f.ifo, info.idxfilesize_line) + "idxfilesize=" + std::to_string(info.idxfilesize) +
                     " but " + f.idx + " holds " + holds + " bytes");
  };
  require_readable(f.idx);
  InputText in(f.idx);
  if (in.known_size() >= 0 && static_cast<std::uint64_t>(in.known_size()) != info.idxfilesize) {
    refuse(std::to_string(in.known_size()));
  }
  bool longer = false;
  std::string idx = read_text_prefix(in, info.idxfilesize, &longer);
  if (longer) refuse("more than " + std::to_string(info.idxfilesize));
  if (idx.size() != info.idxfilesize) refuse(std::to_string(idx.size()));
  return idx;
}

// Checks that the .idx is whole entries, as many as wordcount says; gives
// how far into the .dict their data reaches.
std::uint64_t check_idx(const StardictBook& book, std::string_view idx) {
  const StardictFiles& f = book.files;
  const StardictInfo& info = book.info;
  int offset_bytes = info.idxoffsetbits / 8;
  std::size_t at = 0;
  std::uint64_t number = 0, reach = 0;
  IdxRecord r{};
  while (at < idx.size()) {
    if (!next_idx_record(idx, offset_bytes, &at, &r)) {
      throw BuildError(where(f.idx, r.position) + "entry #" + std::to_string(number) +
                       " runs past the end of the file (a word, its NUL and " + std::to_string(offset_bytes + 4) +
                       " bytes of offset and size are needed)");
    }
    reach = std::max(reach, r.offset > UINT64_MAX - r.size ? UINT64_MAX : r.offset + r.size);
    ++number;
  }
  if (number != info.wordcount) {
    throw BuildError(where(f.ifo, info.wordcount_line) + "wordcount=" + std::to_string(info.wordcount) + " but " +
                     f.idx + " holds " + std::to_string(number) + " entries");
  }
  return reach;
}

// Checks every .idx entry's data against the size of the whole .dict.
void check_idx_data(const StardictBook& book, std::string_view idx, std::uint64_t dict_size) {
  const StardictFiles& f = book.files;
  int offset_bytes = book.info.idxoffsetbits / 8;
  std::size_t at = 0;
  IdxRecord r{};
  for (std::uint64_t number = 0; next_idx_record(idx, offset_bytes, &at, &r); ++number) {
    if (r.offset > dict_size || r.size > dict_size - r.offset) {
      throw BuildError(where(f.idx, r.position) + "entry #" + std::to_string(number) + " " + shown(r.word) +
                       ": data at " + std::to_string(r.offset) + "+" + std::to_string(r.size) +
                       " runs past the end of " + f.dict + " (" + std::to_string(dict_size) + " bytes)");
    }
  }
}

// Words are short: a .syn word with no NUL in this many bytes is taken for
// damage, rather than held for as long as the file goes on.
constexpr std::size_t MAX_SYNONYM_LENGTH = 65535;

// The .syn, read a chunk at a time and checked as it comes: every word
// names an entry of the .idx, there are no more words than synwordcount
// says (reading stops at the first one too many), and each ends within
// MAX_SYNONYM_LENGTH bytes; then there are as many as it says.
std::string read_syn(const StardictBook& book) {
  const StardictFiles& f = book.files;
  const StardictInfo& info = book.info;
  require_readable(f.syn);
  InputText in(f.syn);
  std::string syn;
  std::size_t at = 0;  // where the first word not yet checked starts
  std::uint64_t number = 0;
  SynRecord r{};
  char chunk[1 << 16];
  while (std::size_t n = in.read(chunk, sizeof chunk)) {
    syn.append(chunk, n);
    while (next_syn_record(syn, &at, &r)) {
      if (number == info.synwordcount) {
        throw BuildError(where(f.ifo, info.synwordcount_line) + "synwordcount=" + std::to_string(info.synwordcount) +
                         " but " + f.syn + " holds more than " + std::to_string(info.synwordcount) + " words");
      }
      if (r.entry >= info.wordcount) {
        throw BuildError(where(f.syn, r.position) + "synonym #" + std::to_string(number) + " " + shown(r.word) +
                         " names entry #" + std::to_string(r.entry) + ", but " + f.idx + " holds " +
                         std::to_string(info.wordcount) + " entries");
      }
      ++number;
    }
    if (syn.size() - at > MAX_SYNONYM_LENGTH + 5) {
      throw BuildError(where(f.syn, at) + "synonym #" + std::to_string(number) + " has no NUL in its first " +
                       std::to_string(MAX_SYNONYM_LENGTH + 1) + " bytes (a word is at most " +
                       std::to_string(MAX_SYNONYM_LENGTH) + ")");
    }
  }
  if (at < syn.size()) {
    throw BuildError(where(f.syn, at) + "synonym #" + std::to_string(number) +
                     " runs past the end of the file (a word, its NUL and a 4-byte entry number are needed)");
  }
  if (number != info.synwordcount) {
    throw BuildError(where(f.ifo, info.synwordcount_line) + "synwordcount=" + std::to_string(info.synwordcount) +
                     " but " + f.syn + " holds " + std::to_string(number) + " words");
  }
  return syn;
}

// "X.ifo" gives "X".
std::string base_name(const std::string& ifo_path) {
  return ends_with(ifo_path, ".ifo") ? ifo_path.substr(0, ifo_path.size() - 4) : ifo_path;
}

}  // namespace

StardictFiles stardict_files_beside(const std::string& ifo_path) {
  StardictFiles f;
  f.ifo = ifo_path;
  std::string base = base_name(ifo_path);
  f.idx = plain_or_compressed(base, ".idx", ".idx.gz");
  f.dict = plain_or_compressed(base, ".dict", ".dict.dz");
  f.syn = plain_or_compressed(base, ".syn", ".syn.dz");
  return f;
}

StardictFiles find_stardict_files(const std::string& ifo_path) {
  StardictFiles f = stardict_files_beside(ifo_path);
  std::string base = base_name(ifo_path);
  if (f.idx.empty()) throw BuildError(ifo_path + ": no " + base + ".idx or " + base + ".idx.gz beside it");
  if (f.dict.empty()) throw BuildError(ifo_path + ": no " + base + ".dict or " + base + ".dict.dz beside it");
  return f;
}

StardictBook read_stardict(const std::string& ifo_path, MarkupMode markup, const StardictEntrySink& on_entry,
                           const StardictSynonymSink& on_synonym) {
  StardictBook book;
  book.info = parse_stardict_ifo(read_ifo_text(ifo_path), ifo_path);
  const StardictInfo& info = book.info;
  if (info.wordcount > 0xFFFFFFFFu) {
    throw BuildError(where(ifo_path, info.wordcount_line) + "wordcount=" + std::to_string(info.wordcount) +
                     ": more entries than a .syn can name (2^32 - 1)");
  }
  book.files = find_stardict_files(ifo_path);
  const StardictFiles& f = book.files;
  if (f.syn.empty() && info.synwordcount > 0) {
    throw BuildError(where(ifo_path, info.synwordcount_line) + "synwordcount=" + std::to_string(info.synwordcount) +
                     " but there is no .syn or .syn.dz beside it");
  }
  if (!f.syn.empty() && !info.has_synwordcount) {
    throw BuildError(ifo_path + ": " + f.syn + " is there but the .ifo has no synwordcount= line");
  }
  book.format.sametypesequence = info.sametypesequence;
  book.format.markup = markup;

  // Each file is read as far as the one before says it needs: the .idx to
  // idxfilesize, the .dict as far as the .idx entries reach.
  std::string idx = read_idx(book);
  std::uint64_t reach = check_idx(book, idx);
  require_readable(f.dict);
  std::uint64_t dict_size = 0;
  book.dict = read_dict_text(f.dict, reach, &dict_size);
  check_idx_data(book, idx, dict_size);
  std::string syn;
  if (!f.syn.empty()) syn = read_syn(book);

  // Data decoded once, by place: what a later entry with the same data
  // takes from it.
  struct Decoded {
    std::uint32_t entry;  // the first with this data
    FieldCounts fields;
    bool without_text;
  };
  std::vector<Decoded> decoded;
  SpanMemo places;  // of decoded
  int offset_bytes = info.idxoffsetbits / 8;
  std::string article, reason;
  std::size_t at = 0;
  IdxRecord r{};
  for (std::uint32_t number = 0; at < idx.size(); ++number) {
    next_idx_record(idx, offset_bytes, &at, &r);  // checked above
    std::uint32_t seen = places.find(r.offset, r.size);
    if (seen == SpanMemo::NONE) {
      article.clear();
      Decoded d{number, {}, false};
      std::size_t fault_at = 0;
      std::string_view data(book.dict.data() + r.offset, r.size);
      if (!decode_stardict_data(data, book.format, &article, &d.fields, &reason, &fault_at)) {
        throw BuildError(where(f.dict, r.offset + fault_at) + "entry #" + std::to_string(number) + " " +
                         shown(r.word) + ": " + reason);
      }
      d.without_text = article.empty();
      seen = static_cast<std::uint32_t>(decoded.size());
      places.add(r.offset, r.size, seen);
      decoded.push_back(d);
    }
    const Decoded& d = decoded[seen];
    book.counts.entries++;
    book.counts.text_fields += d.fields.text;
    book.counts.binary_fields += d.fields.binary;
    if (d.without_text) book.counts.entries_without_text++;
    std::string_view text = d.entry == number ? std::string_view(article) : std::string_view();
    if (on_entry) on_entry({r.word, text, number, r.position, r.offset, r.size, d.entry});
  }

  at = 0;
  SynRecord s{};
  while (at < syn.size()) {
    next_syn_record(syn, &at, &s);  // checked above
    book.counts.synonyms++;
    if (on_synonym) on_synonym({s.word, s.entry, s.position});
  }
  return book;
}

void stardict_article(const StardictBook& book, std::uint64_t data_offset, std::uint32_t data_size,
                      std::string* out) {
  FieldCounts ignored;
  std::string reason;
  std::size_t fault_at = 0;
  decode_stardict_data(std::string_view(book.dict.data() + data_offset, data_size), book.format, out, &ignored,
                       &reason, &fault_at);
}
