// The forms sdcv tries for a word it did not find as typed.
#include "sdcv/word_variants.h"

#include "keys/case_map.h"

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
bool is_vowel(char c) {
  c = lower(c);
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// The ending's case at the end of `word`: 1 small, 2 capital, 0 neither
// (or too short).
int ending_case(std::string_view word, std::string_view small) {
  if (word.size() < small.size()) return 0;
  std::string_view end = word.substr(word.size() - small.size());
  if (end == small) return 1;
  for (std::size_t i = 0; i < small.size(); ++i) {
    if (end[i] != small[i] - ('a' - 'A')) return 0;
  }
  return 2;
}

// The endings' forms of a word of ASCII.
class Endings {
 public:
  Endings(std::string_view word, std::vector<std::string>* out) : w_(word), out_(out) {}

  void make() {
    const std::size_t n = w_.size();
    int s = ending_case(w_, "s"), ed = ending_case(w_, "ed");
    if (n > 1 && (s != 0 || ed != 0)) add(n - 1, "", s == 2 || ed == 2);
    if (int c = ending_case(w_, "ly"); n > 2 && c != 0) {
      if (n > 5 && doubled(n - 2)) add(n - 3, "", c == 2);
      add(n - 2, "", c == 2);
    }
    if (int c = ending_case(w_, "ing"); n > 3 && c != 0) {
      if (n > 6 && doubled(n - 3)) add(n - 4, "", c == 2);
      add(n - 3, "", c == 2);
      add(n - 3, c == 2 ? "E" : "e", c == 2);
    }
    if (int c = ending_case(w_, "es"); n > 3 && c != 0) {
      // The letters before it in the ending's case: "boxes", "BOXES", not "BOXes".
      auto is = [&](std::size_t at, char small) { return w_[at] == (c == 2 ? small - ('a' - 'A') : small); };
      bool ch_sh = n > 4 && is(n - 3, 'h') && (is(n - 4, 'c') || is(n - 4, 's'));
      if (is(n - 3, 's') || is(n - 3, 'x') || is(n - 3, 'o') || ch_sh) add(n - 2, "", c == 2);
    }
    if (n > 3 && ed != 0) {
      if (n > 5 && doubled(n - 2)) add(n - 3, "", ed == 2);
      add(n - 2, "", ed == 2);
    }
    if (int c = ending_case(w_, "ied"); n > 3 && c != 0) add(n - 3, c == 2 ? "Y" : "y", c == 2);
    if (int c = ending_case(w_, "ies"); n > 3 && c != 0) add(n - 3, c == 2 ? "Y" : "y", c == 2);
    if (int c = ending_case(w_, "er"); n > 2 && c != 0) add(n - 2, "", c == 2);
    if (int c = ending_case(w_, "est"); n > 3 && c != 0) add(n - 3, "", c == 2);
  }

 private:
  // Whether the ending at `end` follows a doubled consonant after a vowel
  // (w_[end - 3], w_[end - 2] == w_[end - 1]).
  bool doubled(std::size_t end) const {
    char c = w_[end - 1];
    return c == w_[end - 2] && !is_vowel(c) && is_vowel(w_[end - 3]);
  }

  // The word's first `keep` bytes and `added`; then in lower case, when
  // the ending was in capitals or the word begins with one.
  void add(std::size_t keep, const char* added, bool capital_ending) {
    std::string form(w_.substr(0, keep));
    form += added;
    out_->push_back(form);
    if (capital_ending || is_upper(w_[0])) {
      std::string small = form;
      for (char& c : small) c = lower(c);
      if (small != form) out_->push_back(small);
    }
  }

  std::string_view w_;
  std::vector<std::string>* out_;
};

}  // namespace

std::vector<std::string> word_variants(std::string_view word) {
  std::vector<std::string> forms;
  std::string mapped;
  for (CaseMapping m : {CaseMapping::lower, CaseMapping::upper}) {
    if (map_case(word, m, &mapped) && mapped != word) forms.push_back(mapped);
  }
  // The first character in upper case, the rest in lower.
  std::size_t first = 1;
  while (first < word.size() && (static_cast<unsigned char>(word[first]) & 0xC0) == 0x80) ++first;
  std::string head, rest;
  if (!word.empty() && map_case(word.substr(0, first), CaseMapping::upper, &head) &&
      map_case(word.substr(first), CaseMapping::lower, &rest) && head + rest != word) {
    forms.push_back(head + rest);
  }
  bool ascii = true;
  for (unsigned char c : word) ascii = ascii && c < 0x80;
  if (ascii && !word.empty()) Endings(word, &forms).make();
  return forms;
}
