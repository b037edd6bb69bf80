// Encoding, checking and reading the key list.
#include "dictfile/key_list.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "dictfile/entry_rows.h"

namespace {

constexpr std::size_t WRITE_PIECE = 1u << 16;

// Whether `n` bytes at `at` lie inside a region of `length` bytes.
bool inside(std::int64_t length, std::int64_t at, std::int64_t n) { return at <= length && length - at >= n; }

}  // namespace

KeyListHead key_list_layout(std::uint32_t key_count, std::uint32_t key_bytes) {
  KeyListHead head{key_count, key_bytes, KEY_LIST_HEAD_SIZE, 0, 0, 0, 0};
  const std::uint64_t words = 4ull * key_count;
  head.records_at = static_cast<std::uint32_t>(head.starts_at + words + 4);
  head.soundex_at = static_cast<std::uint32_t>(head.records_at + words);
  head.by_suffix_at = static_cast<std::uint32_t>(head.soundex_at + words);
  head.bytes_at = static_cast<std::uint32_t>(head.by_suffix_at + words);
  return head;
}

std::int64_t key_list_size(std::uint32_t key_count, std::uint32_t key_bytes) {
  return KEY_LIST_HEAD_SIZE + 4 + 16 * std::int64_t{key_count} + key_bytes;
}

KeyListHead decode_key_list_head(const unsigned char* in) {
  return {decode_u32le(in),      decode_u32le(in + 4),  decode_u32le(in + 8), decode_u32le(in + 12),
          decode_u32le(in + 16), decode_u32le(in + 20), decode_u32le(in + 24)};
}

void encode_key_list_head(unsigned char* out, const KeyListHead& head) {
  const std::uint32_t fields[] = {head.key_count,  head.key_bytes,    head.starts_at, head.records_at,
                                  head.soundex_at, head.by_suffix_at, head.bytes_at};
  for (std::uint32_t v : fields) {
    encode_u32le(out, v);
    out += 4;
  }
}

KeyListProblem check_key_list_head(const KeyListHead& head, std::int64_t length) {
  if (length < KEY_LIST_HEAD_SIZE) return KeyListProblem::too_short;
  const std::int64_t words = 4 * std::int64_t{head.key_count};
  if (!inside(length, head.starts_at, words + 4) || !inside(length, head.records_at, words) ||
      !inside(length, head.soundex_at, words) || !inside(length, head.by_suffix_at, words) ||
      !inside(length, head.bytes_at, head.key_bytes)) {
    return KeyListProblem::array_outside;
  }
  return KeyListProblem::none;
}

std::uint32_t soundex(std::string_view word) {
  // A B C D E F G H I J K L M N O P Q R S T U V W X Y Z
  static const char kDigits[] = "01230120022455012623010202";
  std::uint32_t code = 0;
  int digits = 0;
  char last = 0;
  for (char ch : word) {
    char c = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (c < 'A' || c > 'Z') continue;
    char d = kDigits[c - 'A'];
    if (code == 0) {
      code = static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 24;
      last = d;
      continue;
    }
    if (d != '0' && d != last) {
      code |= static_cast<std::uint32_t>(d - '0') << (8 * (2 - digits));
      if (++digits == 3) break;
    }
    last = d;
  }
  return code;
}

bool reversed_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

void encode_key_list(std::uint32_t count, const std::function<std::string_view(std::uint32_t)>& key,
                     const std::function<std::int32_t(std::uint32_t)>& record,
                     const std::function<void(const unsigned char*, std::size_t)>& write) {
  std::uint64_t bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) bytes += key(i).size();
  std::vector<std::uint32_t> by_suffix(count);
  std::iota(by_suffix.begin(), by_suffix.end(), 0u);
  std::sort(by_suffix.begin(), by_suffix.end(), [&key](std::uint32_t a, std::uint32_t b) {
    return reversed_less(key(a), key(b));
  });
  std::vector<unsigned char> piece;
  piece.reserve(WRITE_PIECE);
  auto flush = [&] {
    write(piece.data(), piece.size());
    piece.clear();
  };
  auto word = [&](std::uint32_t v) {
    if (piece.size() + 4 > WRITE_PIECE) flush();
    piece.resize(piece.size() + 4);
    encode_u32le(piece.data() + piece.size() - 4, v);
  };
  piece.resize(KEY_LIST_HEAD_SIZE);
  encode_key_list_head(piece.data(), key_list_layout(count, static_cast<std::uint32_t>(bytes)));
  std::uint32_t start = 0;
  word(start);
  for (std::uint32_t i = 0; i < count; ++i) word(start += static_cast<std::uint32_t>(key(i).size()));
  for (std::uint32_t i = 0; i < count; ++i) word(static_cast<std::uint32_t>(record(i)));
  for (std::uint32_t i = 0; i < count; ++i) word(soundex(key(i)));
  for (std::uint32_t k : by_suffix) word(k);
  std::vector<std::uint32_t>().swap(by_suffix);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view k = key(i);
    if (piece.size() + k.size() > WRITE_PIECE) flush();
    if (k.size() > WRITE_PIECE) {
      write(reinterpret_cast<const unsigned char*>(k.data()), k.size());
      continue;
    }
    piece.insert(piece.end(), k.begin(), k.end());
  }
  flush();
}

KeyListReader::KeyListReader(const KeyListHead& head, const unsigned char* region) : head_(head), region_(region) {}

KeyListReader::KeyListReader(const KeyListHead& head, KeyListRead read)
    : head_(head), read_(std::move(read)), raw_(4 * (WINDOW_KEYS + 1)), key_buffer_(KEY_LIST_KEY_MAX) {}

const unsigned char* KeyListReader::fetch(std::int64_t at, std::size_t n, std::vector<unsigned char>& buffer) {
  if (region_ != nullptr) return region_ + at;
  if (buffer.size() < n) buffer.resize(n);
  if (!read_(at, buffer.data(), n)) {
    failed_ = true;
    return nullptr;
  }
  return buffer.data();
}

bool KeyListReader::words(std::uint32_t array_at, std::uint32_t first, std::uint32_t n, std::uint32_t* out) {
  const unsigned char* p = fetch(std::int64_t{array_at} + 4 * std::int64_t{first}, 4 * std::size_t{n}, raw_);
  if (p == nullptr) return false;
  for (std::uint32_t i = 0; i < n; ++i) out[i] = decode_u32le(p + 4 * i);
  return true;
}

bool KeyListReader::load(std::uint32_t i, std::uint32_t window, bool fields) {
  count_ = 0;
  std::uint32_t k = std::min({std::max(window, 1u), WINDOW_KEYS, head_.key_count - i});
  if (!words(head_.starts_at, i, k + 1, starts_)) return false;
  // The keys up to the first whose starts are unsound, and (read into a
  // buffer) whose bytes fit it.
  std::uint32_t sound = 0;
  while (sound < k && starts_[sound] <= starts_[sound + 1] && starts_[sound + 1] <= head_.key_bytes &&
         (region_ != nullptr || starts_[sound + 1] - starts_[0] <= KEY_LIST_KEY_MAX)) {
    ++sound;
  }
  if (sound == 0) {
    unsound_ = true;
    return false;
  }
  k = sound;
  if (fields) {
    if (!words(head_.records_at, i, k, reinterpret_cast<std::uint32_t*>(records_)) ||
        !words(head_.soundex_at, i, k, codes_)) {
      return false;
    }
  }
  bytes_ = fetch(std::int64_t{head_.bytes_at} + starts_[0], starts_[k] - starts_[0], key_buffer_);
  if (bytes_ == nullptr) return false;
  first_ = i;
  count_ = k;
  fields_ = fields;
  return true;
}

bool KeyListReader::get(std::uint32_t i, KeyListRow* row, std::uint32_t window, bool fields) {
  if (i >= head_.key_count) {
    unsound_ = true;
    return false;
  }
  if (count_ == 0 || i < first_ || i - first_ >= count_ || (fields && !fields_)) {
    if (!load(i, window, fields)) return false;
  }
  const std::uint32_t at = i - first_;
  row->number = i;
  row->key = std::string_view(reinterpret_cast<const char*>(bytes_) + (starts_[at] - starts_[0]),
                              starts_[at + 1] - starts_[at]);
  row->record = fields ? records_[at] : 0;
  row->soundex = fields ? codes_[at] : 0;
  return true;
}

bool KeyListReader::by_suffix(std::uint32_t j, std::uint32_t* number) {
  if (suffix_count_ == 0 || j < suffix_first_ || j - suffix_first_ >= suffix_count_) {
    suffix_count_ = 0;
    std::uint32_t n = std::min(WINDOW_KEYS, head_.key_count - j);
    if (!words(head_.by_suffix_at, j, n, suffix_)) return false;
    suffix_first_ = j;
    suffix_count_ = n;
  }
  *number = suffix_[j - suffix_first_];
  if (*number >= head_.key_count) {
    unsound_ = true;
    return false;
  }
  return true;
}

bool validate_key_list(KeyListReader& reader, const std::function<bool(std::int64_t at, std::string what)>& fault) {
  const KeyListHead& head = reader.head();
  constexpr std::uint32_t step = KeyListReader::WINDOW_KEYS;
  std::uint32_t words[step];
  std::uint32_t sound = 0;  // the last start that was in order
  for (std::uint64_t first = 0; first <= head.key_count; first += step) {
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(step, head.key_count + 1ull - first));
    if (!reader.words(head.starts_at, static_cast<std::uint32_t>(first), n, words)) return false;
    for (std::uint32_t w = 0; w < n; ++w) {
      const std::uint64_t i = first + w;
      const std::uint32_t v = words[w];
      const std::int64_t at = head.starts_at + 4 * static_cast<std::int64_t>(i);
      std::string what;
      if (i == 0 && v != 0) {
        what = "start 0 is " + std::to_string(v) + ", not 0";
      } else if (v < sound) {
        what = "start " + std::to_string(i) + " (" + std::to_string(v) + ") is before the one before it (" +
               std::to_string(sound) + ")";
      } else if (v > head.key_bytes) {
        what = "start " + std::to_string(i) + " (" + std::to_string(v) + ") is past the " +
               std::to_string(head.key_bytes) + " key bytes";
      } else if (v - sound > KEY_LIST_KEY_MAX) {
        what = "key " + std::to_string(i - 1) + " of " + std::to_string(v - sound) + " bytes is longer than " +
               std::to_string(KEY_LIST_KEY_MAX);
      } else if (i == head.key_count && v != head.key_bytes) {
        what = "the last start (" + std::to_string(v) + ") is not the end of the " + std::to_string(head.key_bytes) +
               " key bytes";
      }
      if (what.empty()) {
        sound = v;
      } else if (!fault(at, what)) {
        return true;
      }
    }
  }
  for (std::uint64_t first = 0; first < head.key_count; first += step) {
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(step, head.key_count - first));
    if (!reader.words(head.by_suffix_at, static_cast<std::uint32_t>(first), n, words)) return false;
    for (std::uint32_t w = 0; w < n; ++w) {
      if (words[w] < head.key_count) continue;
      const std::uint64_t j = first + w;
      if (!fault(head.by_suffix_at + 4 * static_cast<std::int64_t>(j),
                 "suffix place " + std::to_string(j) + " names key " + std::to_string(words[w]) + ", past the " +
                     std::to_string(head.key_count) + " keys")) {
        return true;
      }
    }
  }
  return true;
}
