// Matching a word: exact gets, merged prefix cursors, merged fuzzy searches.
#include "query/match.h"

#include <algorithm>
#include <map>

#include "keys/utf8.h"
#include "query/key_entries.h"

namespace {

// Keys the library is asked for per fuzzy answer wanted: the spellings of
// one word in other cases and accents come as keys of their own.
constexpr std::size_t FUZZY_KEYS_PER_ANSWER = 8;

// Whether every character of `word` is of a script written without
// spaces between words or with thousands of characters (Han, kana,
// Hangul), where one or two edits away is another word altogether and a
// fuzzy search floods its answers. False for a word that is not UTF-8.
bool written_in_cjk_only(std::string_view word) {
  if (word.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  const unsigned char* end = p + word.size();
  while (p < end) {
    int n = utf8_character_length(p, end);
    if (n < 3) return false;  // ASCII, and two-byte characters, are of other scripts
    std::uint32_t c = n == 3 ? ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)
                             : ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    bool cjk = (c >= 0x2E80 && c <= 0x2FDF) ||  // radicals
               (c >= 0x3040 && c <= 0x30FF) ||  // hiragana, katakana
               (c >= 0x3100 && c <= 0x31FF) ||  // bopomofo, compatibility jamo, kanbun, katakana extensions
               (c >= 0x3400 && c <= 0x4DBF) ||  // CJK extension A
               (c >= 0x4E00 && c <= 0x9FFF) ||  // CJK unified ideographs
               (c >= 0xA960 && c <= 0xA97F) ||  // Hangul jamo extended A
               (c >= 0xAC00 && c <= 0xD7FF) ||  // Hangul syllables, jamo extended B
               (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
               (c >= 0xFF66 && c <= 0xFFDC) ||  // halfwidth katakana and Hangul
               (c >= 0x20000 && c <= 0x3FFFF);  // CJK extensions B onwards
    if (!cjk) return false;
    p += n;
  }
  return true;
}

// The headwords of a key: its entries', or the key itself in a file
// without an entry table.
lexitab_status key_headwords(KeyEntries& entries, const std::string& key, std::int32_t article_offset,
                             std::vector<std::string>* headwords, lexitab_fault* fault) {
  headwords->clear();
  lexitab_status status = entries.find(
      key, article_offset,
      [headwords](const KeyEntry& e) {
        headwords->emplace_back(e.headword);
        return true;
      },
      fault);
  if (status == LEXITAB_E_NO_DESCRIPTION || status == LEXITAB_E_DESCRIPTION || status == LEXITAB_NOT_FOUND) {
    headwords->push_back(key);
    return LEXITAB_OK;
  }
  return status;
}

// Hands matches to the sink, counting them against the limit and finding
// their headwords when asked.
class Giver {
 public:
  Giver(const lexitab* dict, std::uint32_t key_forms, KeyDeriver& deriver, const MatchOptions& options,
        const MatchSink& sink)
      : entries_(dict, key_forms, deriver), options_(options), sink_(sink) {}

  // False when no more are wanted: the limit is reached, the sink stopped,
  // or headwords could not be read (*status says which).
  bool give(Match m, std::int32_t article_offset) {
    if (options_.headwords) {
      lexitab_status s = key_headwords(entries_, m.key, article_offset, &m.headwords, &fault_);
      if (s != LEXITAB_OK) {
        status_ = s;
        return false;
      }
    }
    ++given_;
    if (!sink_(m)) {
      status_ = LEXITAB_STOPPED;
      return false;
    }
    return options_.limit == 0 || given_ < options_.limit;
  }

  // Keeps the first fault met while searching; the search goes on.
  void met(lexitab_status status, const lexitab_fault& fault) {
    if (first_fault_ == LEXITAB_OK) {
      first_fault_ = status;
      fault_ = fault;
    }
  }

  lexitab_status finish(lexitab_fault* fault) const {
    lexitab_status s = status_ != LEXITAB_OK ? status_ : first_fault_;
    if (s != LEXITAB_OK && s != LEXITAB_STOPPED) {
      if (fault != nullptr) *fault = fault_;
      return s;
    }
    if (s == LEXITAB_STOPPED) return s;
    return given_ > 0 ? LEXITAB_OK : LEXITAB_NOT_FOUND;
  }

 private:
  KeyEntries entries_;  // the headwords' entries, each read once however many keys lead to it
  const MatchOptions& options_;
  const MatchSink& sink_;
  std::size_t given_ = 0;
  lexitab_status status_ = LEXITAB_OK;       // why giving stopped
  lexitab_status first_fault_ = LEXITAB_OK;  // the first fault a search met
  lexitab_fault fault_{};
};

void match_exact(const lexitab* dict, const std::vector<QueryForm>& forms, Giver& giver) {
  for (const QueryForm& form : forms) {
    lexitab_entry entry;
    lexitab_fault fault;
    lexitab_status s = lexitab_get(dict, form.key.data(), form.key.size(), &entry, &fault);
    if (s == LEXITAB_NOT_FOUND) continue;
    if (s != LEXITAB_OK) {
      giver.met(s, fault);
      return;
    }
    if (!giver.give({form.key, form.form, MatchKind::exact, 0, {}}, entry.article_offset)) return;
  }
}

// One cursor per form, merged in byte order.
void match_prefix(const lexitab* dict, const std::vector<QueryForm>& forms, std::size_t limit, Giver& giver) {
  struct Stream {
    lexitab_cursor* cursor = nullptr;
    KeyForm form;
    bool has = false;
    std::string key;
    std::int32_t article_offset = 0;
  };
  std::vector<Stream> streams(forms.size());
  auto advance = [&](Stream& s) {
    s.has = false;
    for (;;) {
      lexitab_key k;
      lexitab_fault fault;
      lexitab_status status = lexitab_cursor_next(s.cursor, &k, &fault);
      if (status == LEXITAB_END) return;
      if (status == LEXITAB_OK) {
        s.key.assign(reinterpret_cast<const char*>(k.key), k.key_length);
        s.article_offset = k.entry.article_offset;
        s.has = true;
        return;
      }
      giver.met(status, fault);
      // After these the cursor gives the same fault for ever.
      if (status == LEXITAB_E_NOMEM || status == LEXITAB_E_WALK_BUDGET || status == LEXITAB_E_ORDER) return;
    }
  };
  for (std::size_t i = 0; i < forms.size(); ++i) {
    streams[i].form = forms[i].form;
    lexitab_fault fault;
    lexitab_status status = lexitab_cursor_open(dict, forms[i].key.data(), forms[i].key.size(), nullptr, 0, limit, 0,
                                                &streams[i].cursor, &fault);
    if (status != LEXITAB_OK) {
      giver.met(status, fault);
      continue;
    }
    advance(streams[i]);
  }
  for (;;) {
    Stream* least = nullptr;
    for (Stream& s : streams) {
      if (s.has && (least == nullptr || s.key < least->key)) least = &s;
    }
    if (least == nullptr) break;
    Match m{least->key, least->form, MatchKind::prefix, -1, {}};
    std::int32_t article_offset = least->article_offset;
    for (Stream& s : streams) {
      if (s.has && s.key == m.key) advance(s);
    }
    if (!giver.give(std::move(m), article_offset)) break;
  }
  for (Stream& s : streams) lexitab_cursor_close(s.cursor);
}

// Edits between two strings of bytes, a swap of adjacent bytes counting
// as one (the distance the library's fuzzy search counts).
int edit_distance(std::string_view a, std::string_view b) {
  std::vector<int> before(b.size() + 1), above(b.size() + 1), here(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) above[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    here[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      int best = std::min({above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1), above[j] + 1, here[j - 1] + 1});
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, before[j - 2] + 1);
      here[j] = best;
    }
    std::swap(before, above);
    std::swap(above, here);
  }
  return above[b.size()];
}

// A fuzzy search per form, a swap of adjacent bytes counting as one edit;
// a key found by several keeps its least distance. Keys that differ only in
// case or accents are one answer, shown in the spelling closest to the word
// as typed: by distance, then that spelling's closeness, then byte order.
void match_fuzzy(const lexitab* dict, const std::vector<QueryForm>& forms, int distance, std::size_t limit,
                 KeyDeriver& deriver, Giver& giver) {
  if (forms.empty() || written_in_cjk_only(forms[0].key)) return;
  struct Found {
    int distance;
    std::size_t form;  // the first form at that distance
    std::int32_t article_offset;
  };
  std::map<std::string, Found> found;
  // Each answer may gather several keys: the library is asked for more.
  std::size_t keys_wanted = limit == 0 ? 0 : limit * FUZZY_KEYS_PER_ANSWER;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    struct Context {
      std::map<std::string, Found>* found;
      std::size_t form;
    } context{&found, i};
    lexitab_fault fault;
    lexitab_status status = lexitab_fuzzy(
        dict, forms[i].key.data(), forms[i].key.size(), distance, keys_wanted, LEXITAB_FUZZY_TRANSPOSITIONS,
        [](void* c, const lexitab_key* k) {
          auto* ctx = static_cast<Context*>(c);
          std::string key(reinterpret_cast<const char*>(k->key), k->key_length);
          auto at = ctx->found->find(key);
          if (at == ctx->found->end()) {
            ctx->found->emplace(std::move(key), Found{k->distance, ctx->form, k->entry.article_offset});
          } else if (k->distance < at->second.distance) {
            at->second.distance = k->distance;
            at->second.form = ctx->form;
          }
          return 0;
        },
        &context, &fault);
    if (status != LEXITAB_OK) giver.met(status, fault);
  }
  // Answers by the keys' unaccented, case-folded spelling.
  struct Answer {
    int distance;
    int closeness;  // of the shown key to the word as typed
    const std::string* key;
    const Found* found;
  };
  std::map<std::string, Answer> answers;
  std::string folded, unaccented;
  const std::string& typed = forms[0].key;
  for (const auto& [key, f] : found) {
    if (!deriver.derive(key, &folded, &unaccented)) unaccented = key;
    Answer candidate{f.distance, edit_distance(typed, key), &key, &f};
    auto [at, fresh] = answers.emplace(unaccented, candidate);
    if (fresh) continue;
    Answer& a = at->second;
    int least = std::min(a.distance, candidate.distance);
    if (candidate.closeness < a.closeness) a = candidate;
    a.distance = least;
  }
  std::vector<const Answer*> ordered;
  for (const auto& [spelling, a] : answers) ordered.push_back(&a);
  std::sort(ordered.begin(), ordered.end(), [](const Answer* a, const Answer* b) {
    if (a->distance != b->distance) return a->distance < b->distance;
    if (a->closeness != b->closeness) return a->closeness < b->closeness;
    return *a->key < *b->key;
  });
  for (const Answer* a : ordered) {
    if (!giver.give({*a->key, forms[a->found->form].form, MatchKind::fuzzy, a->distance, {}}, a->found->article_offset)) {
      return;
    }
  }
}

}  // namespace

lexitab_status match_word(const lexitab* dict, std::string_view word, const MatchOptions& options, KeyDeriver& deriver,
                          const MatchSink& sink, lexitab_fault* fault) {
  lexitab_info info;
  lexitab_status status = lexitab_get_info(dict, &info);
  if (status != LEXITAB_OK) return status;
  const std::uint32_t key_forms = info.description_status == LEXITAB_OK ? info.key_forms : 0;
  std::vector<QueryForm> forms = query_forms(word, key_forms, deriver);
  Giver giver(dict, key_forms, deriver, options, sink);
  switch (options.kind) {
    case MatchKind::exact:
      match_exact(dict, forms, giver);
      break;
    case MatchKind::prefix:
      match_prefix(dict, forms, options.limit, giver);
      break;
    case MatchKind::fuzzy:
      match_fuzzy(dict, forms, options.distance, options.limit, deriver, giver);
      break;
  }
  return giver.finish(fault);
}

const char* match_kind_name(MatchKind kind) {
  switch (kind) {
    case MatchKind::exact: return "exact";
    case MatchKind::prefix: return "prefix";
    case MatchKind::fuzzy: return "fuzzy";
  }
  return "exact";
}
