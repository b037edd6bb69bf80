// Matching a word: exact gets, merged prefix cursors, merged fuzzy searches,
// and searches of the key list.
#include "query/match.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <new>

#include "keys/utf8.h"
#include "query/key_entries.h"
#include "query/patterns.h"

const MatchStrategy MATCH_STRATEGIES[] = {
    {"exact", MatchKind::exact, "Match headwords exactly"},
    {"prefix", MatchKind::prefix, "Match prefixes"},
    {"nprefix", MatchKind::nprefix, "Match prefixes (skip, count)"},
    {"substring", MatchKind::substring, "Match substring occurring anywhere in a headword"},
    {"suffix", MatchKind::suffix, "Match suffixes"},
    {"re", MatchKind::re, "POSIX 1003.2 (modern) regular expressions"},
    {"regexp", MatchKind::regexp, "Old (basic) regular expressions"},
    {"soundex", MatchKind::soundex, "Match using SOUNDEX algorithm"},
    {"lev", MatchKind::lev, "Match headwords within Levenshtein distance one"},
    {"word", MatchKind::word, "Match separate words within headwords"},
    {"first", MatchKind::first, "Match the first word within headwords"},
    {"last", MatchKind::last, "Match the last word within headwords"},
    {"fuzzy", MatchKind::fuzzy, "Match headwords within an edit distance"},
};
const std::size_t MATCH_STRATEGY_COUNT = sizeof MATCH_STRATEGIES / sizeof MATCH_STRATEGIES[0];

const MatchStrategy* find_match_strategy(std::string_view name) {
  for (const MatchStrategy& s : MATCH_STRATEGIES) {
    std::string_view n = s.name;
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
      return s.kind == MatchKind::re && !re_available() ? nullptr : &s;
    }
  }
  return nullptr;
}

bool match_needs_key_list(MatchKind kind) {
  switch (kind) {
    case MatchKind::substring:
    case MatchKind::suffix:
    case MatchKind::re:
    case MatchKind::regexp:
    case MatchKind::soundex:
    case MatchKind::word:
    case MatchKind::first:
    case MatchKind::last:
      return true;
    default:
      return false;
  }
}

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

// The names stored under a key: its entries' headwords and aliases that
// have the key among their forms, or the key itself when the entry table
// names none (or has none, or cannot be used, or names too many entries in
// the key's record).
lexitab_status key_names(KeyEntries* entries, const std::string& key, std::int32_t article_offset,
                         std::vector<std::string>* names, lexitab_fault* fault) {
  names->clear();
  lexitab_status status = LEXITAB_NOT_FOUND;
  if (entries != nullptr) {
    status = entries->find(
        key, article_offset,
        [names](const KeyEntry& e) {
          for (std::string_view name : e.names) names->emplace_back(name);
          return true;
        },
        fault);
  }
  if (status == LEXITAB_E_NO_DESCRIPTION || status == LEXITAB_E_DESCRIPTION || status == LEXITAB_NOT_FOUND) {
    names->push_back(key);
    return LEXITAB_OK;
  }
  return status;
}

// Hands matches to the sink, counting them against the limit and finding
// their headwords or names when asked; skips the first `skip`.
class Giver {
 public:
  Giver(const lexitab* dict, std::uint32_t key_forms, KeyDeriver& deriver, const MatchOptions& options,
        const MatchSink& sink)
      : entries_(dict, key_forms, deriver, options.max_record_entries), options_(options), sink_(sink) {}

  std::size_t skip = 0;

  // False when no more are wanted: the limit is reached, the sink stopped,
  // or headwords could not be read (*status says which).
  bool give(Match m, std::int32_t article_offset) {
    if (skip > 0) {
      --skip;
      return true;
    }
    if (options_.headwords) {
      lexitab_status s = key_headwords(entries_, m.key, article_offset, &m.headwords, &fault_);
      if (s != LEXITAB_OK) {
        status_ = s;
        return false;
      }
    }
    if (options_.names) {
      lexitab_status s = key_names(options_.entry_table ? &entries_ : nullptr, m.key, article_offset, &m.names, &fault_);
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
    if (!giver.give({form.key, form.form, MatchKind::exact, 0, {}, {}}, entry.article_offset)) return;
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
    Match m{least->key, least->form, MatchKind::prefix, -1, {}, {}};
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
    if (!giver.give({*a->key, forms[a->found->form].form, MatchKind::fuzzy, a->distance, {}, {}}, a->found->article_offset)) {
      return;
    }
  }
}

// "SKIP#COUNT#PREFIX" read into its parts; false for a word of another shape.
bool parse_nprefix(std::string_view word, std::size_t* skip, std::size_t* count, std::string_view* prefix) {
  std::size_t first = word.find('#');
  std::size_t second = first == std::string_view::npos ? first : word.find('#', first + 1);
  if (second == std::string_view::npos) return false;
  auto number = [](std::string_view text, std::size_t* n) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *n);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  };
  *prefix = word.substr(second + 1);
  return number(word.substr(0, first), skip) && number(word.substr(first + 1, second - first - 1), count);
}

// The distinct forms' keys, for the strategies that compare them with keys.
std::vector<std::string> distinct_forms(const std::vector<QueryForm>& forms) {
  std::vector<std::string> keys;
  for (const QueryForm& f : forms) {
    if (!f.key.empty() && std::find(keys.begin(), keys.end(), f.key) == keys.end()) keys.push_back(f.key);
  }
  return keys;
}

// Gives a key read from the list, as a match of the first form; false when
// the giver wants no more.
bool give_row(Giver& giver, const KeyListRow& row, const std::vector<QueryForm>& forms, MatchKind kind) {
  return giver.give({std::string(row.key), forms[0].form, kind, -1, {}, {}}, row.record);
}

// Gives each key of the list that `hit` takes, in byte order.
template <class Hit>
void give_listed(const FileKeys& list, const std::vector<QueryForm>& forms, MatchKind kind, Hit hit, Giver& giver) {
  lexitab_fault fault{};
  lexitab_status s = list.scan(
      [&](const KeyListRow& row) {
        return !hit(row) || give_row(giver, row, forms, kind);
      },
      &fault);
  if (s != LEXITAB_OK) giver.met(s, fault);
}

// Gives the keys of these numbers, in order, until the giver wants no more.
void give_numbers(const FileKeys& list, const std::vector<std::uint32_t>& numbers, const std::vector<QueryForm>& forms,
                  MatchKind kind, Giver& giver) {
  lexitab_fault fault{};
  KeyListReader keys = list.reader(&fault);
  KeyListRow row;
  for (std::uint32_t i : numbers) {
    if (!keys.get(i, &row)) {
      lexitab_status s = list.reader_fault(keys, &fault);
      giver.met(s, fault);
      return;
    }
    if (!give_row(giver, row, forms, kind)) return;
  }
}

// The strategies that search the key list. False for a pattern that does
// not compile.
bool match_listed(const FileKeys& list, const std::vector<QueryForm>& forms, std::string_view typed,
                  const MatchOptions& options, Giver& giver) {
  const std::vector<std::string> keys = distinct_forms(forms);
  const MatchKind kind = options.kind;
  switch (kind) {
    case MatchKind::substring:
      give_listed(list, forms, kind, [&](const KeyListRow& row) {
        std::string_view key = row.key;
        return std::any_of(keys.begin(), keys.end(), [key](const std::string& k) { return key.find(k) != key.npos; });
      }, giver);
      return true;
    case MatchKind::suffix: {
      std::vector<std::uint32_t> found, more;
      for (const std::string& k : keys) {
        lexitab_fault fault{};
        lexitab_status s = list.ending_with(k, &more, &fault);
        if (s != LEXITAB_OK) {
          giver.met(s, fault);
          return true;
        }
        found.insert(found.end(), more.begin(), more.end());
      }
      std::sort(found.begin(), found.end());
      found.erase(std::unique(found.begin(), found.end()), found.end());
      give_numbers(list, found, forms, kind, giver);
      return true;
    }
    case MatchKind::soundex: {
      const std::uint32_t code = soundex(typed);
      if (code != 0) give_listed(list, forms, kind, [code](const KeyListRow& row) { return row.soundex == code; }, giver);
      return true;
    }
    case MatchKind::word:
    case MatchKind::first:
    case MatchKind::last:
      give_listed(list, forms, kind, [&](const KeyListRow& row) {
        // A form is a word of the key where it stands between its ends
        // or bytes that are no word's.
        std::string_view key = row.key;
        for (const std::string& k : keys) {
          for (std::size_t at = key.find(k); at != key.npos; at = key.find(k, at + 1)) {
            if (!at_word_edges(key, at, k.size())) continue;
            bool first_word = key_words(key.substr(0, at)).empty();
            bool last_word = key_words(key.substr(at + k.size())).empty();
            if (kind == MatchKind::word || (kind == MatchKind::first && first_word) ||
                (kind == MatchKind::last && last_word)) {
              return true;
            }
          }
        }
        return false;
      }, giver);
      return true;
    case MatchKind::re:
    case MatchKind::regexp: {
      bool cut_short = false;
      lexitab_fault fault{};
      KeyListReader reader = list.reader(&fault);
      auto take = [&](const KeyListRow& row) { return give_row(giver, row, forms, kind); };
      const std::size_t most = options.limit == 0 ? list.size() : options.limit;
      bool compiled = kind == MatchKind::re ? scan_re(reader, typed, REGEXP_TIME_MS, take, &cut_short)
                                            : scan_regexp(reader, typed, most, REGEXP_TIME_MS, take, &cut_short);
      if (reader.failed() || reader.unsound()) giver.met(list.reader_fault(reader, &fault), fault);
      return compiled;
    }
    default:
      return true;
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
  MatchOptions asked = options;
  std::size_t skip = 0;
  if (options.kind == MatchKind::nprefix) {
    // SKIP#COUNT#PREFIX pages through a prefix's keys.
    std::size_t count = 0;
    std::string_view prefix;
    if (parse_nprefix(word, &skip, &count, &prefix)) {
      if (count == 0) return LEXITAB_NOT_FOUND;
      forms = query_forms(prefix, key_forms, deriver);
      asked.limit = options.limit == 0 ? count : std::min(count, options.limit);
    }
  }
  Giver giver(dict, key_forms, deriver, asked, sink);
  giver.skip = skip;
  std::unique_ptr<const FileKeys> own_list;
  const FileKeys* list = options.key_list;
  if (match_needs_key_list(options.kind) && list == nullptr) {
    status = FileKeys::open(dict, KEY_LIST_BYTES_MAX, &own_list, fault);
    if (status != LEXITAB_OK) return status;
    list = own_list.get();
  }
  switch (options.kind) {
    case MatchKind::exact:
      match_exact(dict, forms, giver);
      break;
    case MatchKind::prefix:
      match_prefix(dict, forms, options.limit, giver);
      break;
    case MatchKind::nprefix:
      // The keys skipped are read too: the cursor is bounded by both.
      match_prefix(dict, forms, asked.limit > SIZE_MAX - skip ? 0 : asked.limit + skip, giver);
      break;
    case MatchKind::lev:
    case MatchKind::fuzzy:
      if (word.size() > LEXITAB_FUZZY_MAX_KEY) break;  // no key of the tree is that long
      match_fuzzy(dict, forms, options.kind == MatchKind::lev ? 1 : options.distance, options.limit, deriver, giver);
      break;
    default:
      if (!match_listed(*list, forms, word, asked, giver)) {
        if (fault != nullptr) *fault = {LEXITAB_E_ARGUMENT, -1, 0, 0};
        return LEXITAB_E_ARGUMENT;
      }
      break;
  }
  return giver.finish(fault);
}

const char* match_kind_name(MatchKind kind) {
  for (const MatchStrategy& s : MATCH_STRATEGIES) {
    if (s.kind == kind) return s.name;
  }
  return "exact";
}
