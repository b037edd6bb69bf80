// How define and match print what they found: text for people, or JSON
// Lines (one object a line) for programs. Names and articles are bytes.
// Text shows control characters as U+FFFD (screen_text), so that none
// acts on the terminal; JSON escapes them (\u001b), and its strings are
// UTF-8, so bytes that are not UTF-8 appear there as U+FFFD. Each takes
// the stream the answer goes to (an AnswerOutput's).
#pragma once

#include <cstdio>
#include <string>

#include "lexitab.h"
#include "lexitab/options.h"
#include "query/define.h"
#include "query/match.h"
#include "terminal/color.h"

// How text answers look: headwords and dictionary names in colour
// (--color), and, on a terminal, a rule line with the dictionary's name
// between one dictionary's answers and the next. The default is the plain
// text scripts read.
struct TextStyle {
  bool color = false;
  bool rules = false;
  std::size_t columns = 80;  // the terminal's width, for the rule line
};

// --color=WHEN for define and match, into *when.
OptionRow color_option(ColorWhen* when);

// The style of text answers on standard output: colour as `color` and
// NO_COLOR say, rules when it is a terminal; plain for --json.
TextStyle standard_output_style(ColorWhen color, bool json);

// The dictionary's name: its header's, or else `fallback` when given, or
// else its file's name without the directory and the .lexitab ending.
std::string dictionary_name(const lexitab* dict, const std::string& path, const std::string& fallback = "");

// A definition as text: the headword and the dictionary's name on a line
// (and, for an entry found as a root of the word, that the word is a form
// of it), then the article; a blank line before every definition but the
// first, and after it the rule line (print_rule) when `new_dictionary`
// and the style has rules.
void print_definition(std::FILE* out, const std::string& dictionary, std::string_view word, const EntryDefinition& d,
                      bool first, const TextStyle& style = {}, bool new_dictionary = false);

// The rule line before a dictionary's answers: "── NAME ───…" across the
// terminal (at most 80 columns).
std::string rule_line(const std::string& dictionary, const TextStyle& style);

// A key offered for a word that found nothing, as one JSON object on a
// line: suggestion, distance, dictionary, file; `word` first when given
// (define asked for several words).
void print_suggestion_json(std::FILE* out, const std::string& dictionary, const std::string& path,
                           const std::string& key, int distance, const std::string* word = nullptr);

// A key as text, on a line of its own (in the headwords' colour).
void print_key(std::FILE* out, const std::string& key, const TextStyle& style = {});

// A definition as one JSON object on a line: dictionary, file, key, form,
// headword, aliases, article and root; `word` first when given.
void print_definition_json(std::FILE* out, const std::string& dictionary, const std::string& path,
                           const EntryDefinition& d, const std::string* word = nullptr);

// A match as one JSON object on a line: dictionary, file, key, match (its
// kind), form, distance (null for a prefix match) and headwords.
void print_match_json(std::FILE* out, const std::string& dictionary, const std::string& path, const Match& m);
