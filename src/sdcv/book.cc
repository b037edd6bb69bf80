// Looking words up in a StarDict dictionary through its raw lexitab file.
#include "sdcv/book.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "builder/build_dictionary.h"
#include "inputs/input_formats.h"
#include "collection/cache.h"
#include "dictfile/entry_rows.h"
#include "keys/case_map.h"

namespace {

// Calls `take` for each entry of the record at article_offset.
struct Search {
  std::string_view key;
  bool as_alias = false;  // the key is one of the names after the headword, else the headword
  bool found = false;
  std::uint32_t entry = 0;
  std::int64_t text_offset = 0;
  std::uint32_t text_length = 0;
  std::string headword;
};

int take_entry(void* context, const lexitab_headword* h) {
  auto* s = static_cast<Search*>(context);
  std::string_view names(reinterpret_cast<const char*>(h->names), h->names_length);
  std::string_view headword(reinterpret_cast<const char*>(h->headword), h->headword_length);
  bool match = false;
  if (s->as_alias) {
    std::size_t at = headword.size();
    while (!match && at < names.size()) {
      std::size_t next = names.find('\0', at + 1);
      if (next == std::string_view::npos) next = names.size();
      match = names.substr(at + 1, next - at - 1) == s->key;
      at = next;
    }
  } else {
    match = headword == s->key;
  }
  if (!match) return 0;
  s->found = true;
  s->entry = h->entry;
  s->text_offset = h->text_offset;
  s->text_length = h->text_length;
  s->headword.assign(headword);
  return 1;
}

// Whether every file the dictionary is read from is no newer than `than`.
bool no_source_newer(const std::string& ifo, const struct stat& than) {
  ReadSettings settings;
  settings.markup = MarkupMode::raw;
  for (const std::string& file : input_format_for_name(ifo).files(ifo, settings)) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return false;
    if (st.st_mtim.tv_sec > than.st_mtim.tv_sec ||
        (st.st_mtim.tv_sec == than.st_mtim.tv_sec && st.st_mtim.tv_nsec > than.st_mtim.tv_nsec)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool read_book_info(const std::string& path, BookInfo* info) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string text;
  char block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0 && text.size() < (1 << 20)) text.append(block, n);
  std::fclose(f);
  std::size_t at = 0;
  bool first = true, named = false;
  *info = BookInfo{};
  info->ifo = path;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != "StarDict's dict ifo file") return false;
      first = false;
      continue;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "bookname") {
      info->bookname = value;
      named = true;
    } else if (key == "wordcount") {
      info->wordcount = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "sametypesequence") {
      info->sametypesequence = value;
    }
  }
  return !first && named;
}

std::string beside_file(const std::string& ifo) {
  return (ifo.size() > 4 && ifo.compare(ifo.size() - 4, 4, ".ifo") == 0 ? ifo.substr(0, ifo.size() - 4) : ifo) +
         ".lexitab";
}

Book::Book(Book&& other) noexcept
    : info_(std::move(other.info_)), dict_(other.dict_), cached_(other.cached_), key_(std::move(other.key_)) {
  other.dict_ = nullptr;
}

Book::~Book() { lexitab_close(dict_); }

bool Book::open(bool progress, std::string* why) {
  std::string beside = beside_file(info_.ifo);
  struct stat st;
  if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && no_source_newer(info_.ifo, st)) {
    lexitab_fault fault;
    lexitab_info header;
    if (lexitab_open(beside.c_str(), 0, &dict_, &fault) == LEXITAB_OK && lexitab_get_info(dict_, &header) == LEXITAB_OK &&
        header.description_status == LEXITAB_OK && holds_raw_stardict(header.tool)) {
      return true;
    }
    lexitab_close(dict_);
    dict_ = nullptr;
  }
  CachedDictionary cached = cached_dictionary({info_.ifo, CacheKind::sdcv, progress});
  if (cached.path.empty()) {
    *why = cached.failure;
    return false;
  }
  lexitab_fault fault;
  if (lexitab_open(cached.path.c_str(), 0, &dict_, &fault) != LEXITAB_OK) {
    *why = cached.path + ": " + lexitab_strerror(fault.status);
    return false;
  }
  cached_ = true;
  return true;
}

bool Book::rebuild(bool progress, std::string* why) {
  if (!cached_) return false;
  lexitab_close(dict_);
  dict_ = nullptr;
  CachedDictionary cached = cached_dictionary({info_.ifo, CacheKind::sdcv, progress}, true);
  lexitab_fault fault;
  if (cached.path.empty()) {
    *why = cached.failure;
    return false;
  }
  if (lexitab_open(cached.path.c_str(), 0, &dict_, &fault) != LEXITAB_OK) {
    *why = cached.path + ": " + lexitab_strerror(fault.status);
    return false;
  }
  return true;
}

lexitab_status Book::find(std::string_view word, Entry* entry, lexitab_fault* fault) {
  if (!map_case(word, CaseMapping::fold, &key_)) key_.assign(word);
  key_.insert(key_.begin(), RAW_SYNONYM_PREFIX);
  Search search;
  for (bool synonym : {true, false}) {
    std::string_view key = synonym ? std::string_view(key_) : word;
    lexitab_entry got;
    lexitab_status s = lexitab_get(dict_, key.data(), key.size(), &got, fault);
    if (s == LEXITAB_NOT_FOUND) continue;
    if (s != LEXITAB_OK) return s;
    search = Search();
    search.key = key;
    search.as_alias = synonym;
    s = lexitab_headwords(dict_, got.article_offset, take_entry, &search, fault);
    if (search.found) break;
    if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND) return s;
  }
  if (!search.found) return LEXITAB_NOT_FOUND;
  entry->headword = std::move(search.headword);
  entry->data.resize(search.text_length);
  return lexitab_read_bytes(dict_, search.text_offset, entry->data.data(), search.text_length, fault);
}

lexitab_status Book::each_headword(const std::function<void(std::string_view)>& take, lexitab_fault* fault) {
  lexitab_info info;
  lexitab_status s = lexitab_get_info(dict_, &info);
  if (s != LEXITAB_OK) return s;
  auto damaged = [&](std::int64_t at) {
    *fault = lexitab_fault{LEXITAB_E_ENTRY_TABLE, at, 0, 0};
    return LEXITAB_E_ENTRY_TABLE;
  };
  const std::int64_t table = info.entry_table_offset, length = info.entry_table_length;
  unsigned char head_bytes[ENTRY_TABLE_HEAD_SIZE];
  if (info.description_status != LEXITAB_OK || length < ENTRY_TABLE_HEAD_SIZE) return damaged(table);
  if ((s = lexitab_read_bytes(dict_, table, head_bytes, sizeof head_bytes, fault)) != LEXITAB_OK) return s;
  EntryTableHead head = decode_entry_table_head(head_bytes);
  if (entry_table_size(head) != length) return damaged(table);
  const std::int64_t text_at = table + entry_text_at(head);
  constexpr std::uint32_t ROWS = 4096;
  constexpr std::int64_t WINDOW = 64 * 1024;
  std::vector<unsigned char> rows(std::size_t{ROWS} * ENTRY_ROW_SIZE), text;
  std::int64_t text_start = 0;  // the window of the text area held in `text`
  for (std::uint32_t first = 0; first < head.entry_count; first += ROWS) {
    std::uint32_t count = std::min(ROWS, head.entry_count - first);
    s = lexitab_read_bytes(dict_, table + entry_rows_at() + std::int64_t{first} * ENTRY_ROW_SIZE, rows.data(),
                           std::size_t{count} * ENTRY_ROW_SIZE, fault);
    if (s != LEXITAB_OK) return s;
    for (std::uint32_t i = 0; i < count; ++i) {
      EntryRow row = decode_entry_row(rows.data() + std::size_t{i} * ENTRY_ROW_SIZE);
      if (!entry_names_inside(row, head.text_length)) return damaged(table + entry_rows_at() + (first + i) * 16LL);
      if (row.text_at < text_start || row.text_at + std::int64_t{row.text_length} > text_start + std::int64_t(text.size())) {
        text_start = row.text_at;
        text.resize(static_cast<std::size_t>(
            std::min<std::int64_t>(std::max<std::int64_t>(WINDOW, row.text_length), head.text_length - text_start)));
        s = lexitab_read_bytes(dict_, text_at + text_start, text.data(), text.size(), fault);
        if (s != LEXITAB_OK) return s;
      }
      std::string_view names(reinterpret_cast<const char*>(text.data()) + (row.text_at - text_start), row.text_length);
      take(names.substr(0, names.find('\0')));
    }
  }
  return LEXITAB_OK;
}
