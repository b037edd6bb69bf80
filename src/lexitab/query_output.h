// How define and match print what they found: text for people, or JSON
// Lines (one object a line) for programs. Names and articles are bytes.
// Text shows control characters as U+FFFD (screen_text), so that none
// acts on the terminal; JSON escapes them (\u001b), and its strings are
// UTF-8, so bytes that are not UTF-8 appear there as U+FFFD.
#pragma once

#include <string>

#include "lexitab.h"
#include "query/define.h"
#include "query/match.h"

// The dictionary's name: its header's, or else its file's name without the
// directory and the .lexitab ending.
std::string dictionary_name(const lexitab* dict, const std::string& path);

// A definition as text: the headword and the dictionary's name on a line
// (and, for an entry found as a root of the word, that the word is a form
// of it), then the article; a blank line before every definition but the
// first.
void print_definition(const std::string& dictionary, std::string_view word, const EntryDefinition& d, bool first);

// A key offered for a word that found nothing, as one JSON object on a
// line: suggestion, distance, dictionary, file.
void print_suggestion_json(const std::string& dictionary, const std::string& path, const std::string& key,
                           int distance);

// A key as text, on a line of its own.
void print_key(const std::string& key);

// A definition as one JSON object on a line: dictionary, file, key, form,
// headword, aliases, article and root.
void print_definition_json(const std::string& dictionary, const std::string& path, const EntryDefinition& d);

// A match as one JSON object on a line: dictionary, file, key, match (its
// kind), form, distance (null for a prefix match) and headwords.
void print_match_json(const std::string& dictionary, const std::string& path, const Match& m);
