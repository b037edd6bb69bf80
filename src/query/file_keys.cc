// The keys from the file's key list, or read once into memory; the search
// of the order by reversed bytes; words within keys.
#include "query/file_keys.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "dictfile/header_info.h"

namespace {

constexpr std::size_t CHECK_PIECE = 1u << 16;

bool in_word(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Whether `dict`'s header describes a key list that matches its checksum
// and whose head and arrays a reader can trust; *head is then its head.
// Otherwise *why says what is wrong ("" when there is no key list).
bool sound_key_list(const lexitab* dict, FileRegion* region, KeyListHead* head, std::string* why) {
  why->clear();
  unsigned char header[DICT_HEADER_SIZE];
  HeaderInfo info;
  lexitab_fault fault;
  if (lexitab_read_bytes(dict, 0, header, sizeof header, &fault) != LEXITAB_OK ||
      decode_header_info(header, &info) != HeaderInfoProblem::none || described_regions(info) <= REGION_KEY_LIST) {
    return false;
  }
  lexitab_info file;
  lexitab_get_info(dict, &file);
  *region = info.regions[REGION_KEY_LIST];
  const std::string extent =
      "the key list (offset " + std::to_string(region->offset) + ", " + std::to_string(region->length) + " bytes)";
  if (!region_in_file(file.file_size, *region)) {
    *why = extent + " is not inside the file";
    return false;
  }
  std::vector<unsigned char> piece(std::min<std::size_t>(CHECK_PIECE, static_cast<std::size_t>(region->length)));
  RegionChecksum sum;
  checksum_start(&sum);
  for (std::int64_t done = 0; done < region->length;) {
    auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), region->length - done));
    if (lexitab_read_bytes(dict, region->offset + done, piece.data(), n, &fault) != LEXITAB_OK) {
      *why = extent + " cannot be read";
      return false;
    }
    checksum_add(&sum, piece.data(), n);
    done += static_cast<std::int64_t>(n);
  }
  if (checksum_end(&sum) != info.checksums[REGION_KEY_LIST]) {
    *why = extent + " does not match its checksum";
    return false;
  }
  if (region->length < KEY_LIST_HEAD_SIZE) {
    *why = extent + " is shorter than its head";
    return false;
  }
  unsigned char head_bytes[KEY_LIST_HEAD_SIZE];
  if (lexitab_read_bytes(dict, region->offset, head_bytes, sizeof head_bytes, &fault) != LEXITAB_OK) {
    *why = extent + " cannot be read";
    return false;
  }
  *head = decode_key_list_head(head_bytes);
  if (check_key_list_head(*head, region->length) != KeyListProblem::none) {
    *why = extent + ": an array lies outside it";
    return false;
  }
  if (head->key_count != info.key_count) {
    *why = extent + " lists " + std::to_string(head->key_count) + " keys, the header says " +
           std::to_string(info.key_count);
    return false;
  }
  const std::int64_t base = region->offset;
  KeyListReader reader(*head, [dict, base](std::int64_t at, unsigned char* out, std::size_t n) {
    lexitab_fault f;
    return lexitab_read_bytes(dict, base + at, out, n, &f) == LEXITAB_OK;
  });
  bool read = validate_key_list(reader, [&](std::int64_t at, std::string what) {
    *why = extent + ", at " + std::to_string(base + at) + ": " + what;
    return false;
  });
  if (!read && why->empty()) *why = extent + " cannot be read";
  return why->empty();
}

}  // namespace

lexitab_status FileKeys::open(const lexitab* dict, std::size_t max_bytes, std::unique_ptr<const FileKeys>* list,
                              lexitab_fault* fault, std::string* why_not_in_file) {
  list->reset();
  try {
    auto made = std::make_unique<FileKeys>();
    made->dict_ = dict;
    FileRegion region{};
    std::string why;
    if (sound_key_list(dict, &region, &made->head_, &why)) {
      made->in_file_ = true;
      made->offset_ = region.offset;
      *list = std::move(made);
      return LEXITAB_OK;
    }
    if (why_not_in_file != nullptr) *why_not_in_file = why;
    // Two walks along the tree: the first measures the list, the second
    // puts each key straight into its place in it, so that the keys are
    // never held twice (a list made from a copy of them took a third more
    // memory at its peak).
    auto walk = [&](const std::function<void(const lexitab_key&)>& take) {
      lexitab_cursor* cursor = nullptr;
      lexitab_status s = lexitab_cursor_open(dict, "", 0, nullptr, 0, 0, 0, &cursor, fault);
      if (s != LEXITAB_OK) return s;
      lexitab_key k{};
      while ((s = lexitab_cursor_next(cursor, &k, fault)) == LEXITAB_OK) take(k);
      lexitab_cursor_close(cursor);
      return s == LEXITAB_END ? LEXITAB_OK : s;
    };
    std::uint32_t count = 0;
    std::uint64_t key_bytes = 0;
    lexitab_status s = walk([&](const lexitab_key& k) {
      ++count;
      key_bytes += k.key_length;
    });
    if (s != LEXITAB_OK) return s;
    const std::uint64_t size = KEY_LIST_HEAD_SIZE + 4 + 16 * std::uint64_t{count} + key_bytes;
    if (size > max_bytes || size > UINT32_MAX) {
      if (fault != nullptr) *fault = {LEXITAB_E_SPACE, -1, static_cast<std::int64_t>(max_bytes), 0};
      return LEXITAB_E_SPACE;
    }
    made->head_ = key_list_layout(count, static_cast<std::uint32_t>(key_bytes));
    made->bytes_.assign(static_cast<std::size_t>(key_list_size(count, static_cast<std::uint32_t>(key_bytes))), '\0');
    char* const keys = made->bytes_.data() + made->head_.bytes_at;
    std::vector<std::uint32_t> start;
    std::vector<std::int32_t> record;
    start.reserve(std::size_t{count} + 1);
    record.reserve(count);
    start.push_back(0);
    bool same = true;  // the second walk met what the first measured
    s = walk([&](const lexitab_key& k) {
      if (!same || record.size() == count || key_bytes - start.back() < k.key_length) {
        same = false;
        return;
      }
      std::memcpy(keys + start.back(), k.key, k.key_length);
      start.push_back(start.back() + static_cast<std::uint32_t>(k.key_length));
      record.push_back(k.entry.article_offset);
    });
    if (s != LEXITAB_OK) return s;
    if (!same || record.size() != count || start.back() != key_bytes) {
      // The file changed under the two walks.
      if (fault != nullptr) *fault = {LEXITAB_E_CHECKSUM, -1, 0, 0};
      return LEXITAB_E_CHECKSUM;
    }
    // The encoder writes the head and arrays in front of the keys, then the
    // keys again, each over itself.
    std::size_t at = 0;
    encode_key_list(
        count, [&](std::uint32_t i) { return std::string_view(keys + start[i], start[i + 1] - start[i]); },
        [&](std::uint32_t i) { return record[i]; },
        [&made, &at](const unsigned char* p, std::size_t n) {
          std::memmove(made->bytes_.data() + at, p, n);
          at += n;
        });
    *list = std::move(made);
    return LEXITAB_OK;
  } catch (const std::bad_alloc&) {
    if (fault != nullptr) *fault = {LEXITAB_E_NOMEM, -1, 0, 0};
    return LEXITAB_E_NOMEM;
  }
}

KeyListReader FileKeys::reader(lexitab_fault* fault) const {
  if (!in_file_) return KeyListReader(head_, reinterpret_cast<const unsigned char*>(bytes_.data()));
  const lexitab* dict = dict_;
  const std::int64_t base = offset_;
  return KeyListReader(head_, [dict, base, fault](std::int64_t at, unsigned char* out, std::size_t n) {
    return lexitab_read_bytes(dict, base + at, out, n, fault) == LEXITAB_OK;
  });
}

lexitab_status FileKeys::reader_fault(const KeyListReader& reader, lexitab_fault* fault) const {
  if (reader.failed() && fault->status != LEXITAB_OK) return fault->status;
  *fault = {LEXITAB_E_CHECKSUM, offset_, 0, REGION_KEY_LIST + 1};
  return LEXITAB_E_CHECKSUM;
}

lexitab_status FileKeys::scan(const std::function<bool(const KeyListRow&)>& take, lexitab_fault* fault) const {
  lexitab_fault read_fault{};
  KeyListReader keys = reader(&read_fault);
  KeyListRow row;
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    if (!keys.get(i, &row)) {
      lexitab_status s = reader_fault(keys, &read_fault);
      if (fault != nullptr) *fault = read_fault;
      return s;
    }
    if (!take(row)) break;
  }
  return LEXITAB_OK;
}

lexitab_status FileKeys::ending_with(std::string_view suffix, std::vector<std::uint32_t>* found,
                                     lexitab_fault* fault) const {
  found->clear();
  lexitab_fault read_fault{};
  KeyListReader keys = reader(&read_fault);
  // Keys ending with the suffix are a run of the reversed order: from the
  // first not before the suffix itself, while they end with it. A probe
  // reads one key.
  KeyListRow row;
  std::uint32_t number = 0;
  auto key_at_place = [&](std::uint32_t j) { return keys.by_suffix(j, &number) && keys.get(number, &row, 1, false); };
  std::uint32_t low = 0, high = keys.size();
  bool sound = true;
  while (sound && low < high) {
    std::uint32_t middle = low + (high - low) / 2;
    sound = key_at_place(middle);
    if (sound && reversed_less(row.key, suffix)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  for (std::uint32_t j = low; sound && j < keys.size(); ++j) {
    sound = key_at_place(j);
    if (!sound || !ends_with(row.key, suffix)) break;
    found->push_back(number);
  }
  if (!sound) {
    lexitab_status s = reader_fault(keys, &read_fault);
    if (fault != nullptr) *fault = read_fault;
    return s;
  }
  std::sort(found->begin(), found->end());
  return LEXITAB_OK;
}

bool at_word_edges(std::string_view key, std::size_t at, std::size_t n) {
  if (n == 0 || at > key.size() || key.size() - at < n) return false;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!in_word(static_cast<unsigned char>(key[i]))) return false;
  }
  return (at == 0 || !in_word(static_cast<unsigned char>(key[at - 1]))) &&
         (at + n == key.size() || !in_word(static_cast<unsigned char>(key[at + n])));
}

std::vector<std::string_view> key_words(std::string_view key) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && !in_word(static_cast<unsigned char>(key[i]))) ++i;
    std::size_t start = i;
    while (i < key.size() && in_word(static_cast<unsigned char>(key[i]))) ++i;
    if (i > start) words.push_back(key.substr(start, i - start));
  }
  return words;
}
