// Reading every key once, and the orders searched by suffix and soundex.
#include "query/file_keys.h"

#include <algorithm>
#include <new>

namespace {

bool in_word(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `a` read backwards comes before `b` read backwards.
bool reversed_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend(),
                                      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

lexitab_status FileKeys::read(const lexitab* dict, std::size_t max_bytes, std::unique_ptr<const FileKeys>* list,
                             lexitab_fault* fault) {
  list->reset();
  try {
    auto made = std::make_unique<FileKeys>();
    lexitab_cursor* cursor = nullptr;
    lexitab_status s = lexitab_cursor_open(dict, "", 0, nullptr, 0, 0, 0, &cursor, fault);
    if (s != LEXITAB_OK) return s;
    made->start_.push_back(0);
    lexitab_key k{};
    std::size_t bytes = 0;
    while ((s = lexitab_cursor_next(cursor, &k, fault)) == LEXITAB_OK) {
      bytes += k.key_length + 17;  // the key, its start, record, suffix place and soundex code
      if (bytes > max_bytes || made->bytes_.size() + k.key_length > UINT32_MAX) {
        lexitab_cursor_close(cursor);
        if (fault != nullptr) *fault = {LEXITAB_E_SPACE, -1, static_cast<std::int64_t>(max_bytes), 0};
        return LEXITAB_E_SPACE;
      }
      std::string_view key(reinterpret_cast<const char*>(k.key), k.key_length);
      made->bytes_.append(key);
      made->start_.push_back(static_cast<std::uint32_t>(made->bytes_.size()));
      made->record_.push_back(k.entry.article_offset);
      made->soundex_.push_back(::soundex(key));
    }
    lexitab_cursor_close(cursor);
    if (s != LEXITAB_END) return s;
    made->bytes_.shrink_to_fit();
    made->by_suffix_.resize(made->size());
    for (std::uint32_t i = 0; i < made->by_suffix_.size(); ++i) made->by_suffix_[i] = i;
    const FileKeys& m = *made;
    std::sort(made->by_suffix_.begin(), made->by_suffix_.end(),
              [&m](std::uint32_t a, std::uint32_t b) { return reversed_less(m.key(a), m.key(b)); });
    *list = std::move(made);
    return LEXITAB_OK;
  } catch (const std::bad_alloc&) {
    if (fault != nullptr) *fault = {LEXITAB_E_NOMEM, -1, 0, 0};
    return LEXITAB_E_NOMEM;
  }
}

std::vector<std::uint32_t> FileKeys::ending_with(std::string_view suffix) const {
  // Keys ending with the suffix are a run of the reversed order: from the
  // first not before the suffix itself, while they end with it.
  auto first = std::lower_bound(by_suffix_.begin(), by_suffix_.end(), suffix,
                                [this](std::uint32_t k, std::string_view s) { return reversed_less(key(k), s); });
  std::vector<std::uint32_t> found;
  for (auto at = first; at != by_suffix_.end() && ends_with(key(*at), suffix); ++at) found.push_back(*at);
  std::sort(found.begin(), found.end());
  return found;
}

std::size_t FileKeys::memory() const {
  return bytes_.capacity() + 4 * (start_.capacity() + record_.capacity() + by_suffix_.capacity() + soundex_.capacity());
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
