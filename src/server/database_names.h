// Database names for the protocol, made from what each file says of
// itself. A name is an atom: clients send it unquoted, so it holds no
// space, quote, backslash or control byte, and no two are alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The longest name given, in bytes.
constexpr std::size_t DATABASE_NAME_MAX = 64;

// The name a file would like: the dictionary's own name when its header
// has one that is a single word, else the file's name without its
// directory and a ".lexitab" ending. (A header name of several words, such
// as a dictd dictionary's "The Jargon File (version 4.4.7)", is a title:
// it describes the database rather than names it.) Spaces and tabs in a
// file name become '-', quotes, backslashes and control bytes are dropped,
// the result is cut to DATABASE_NAME_MAX bytes at a UTF-8 boundary; a name
// left empty, or "*" or "!" (which select databases), or one beginning
// with '.', is taken from the file name, and failing that is "db".
std::string wanted_database_name(std::string_view header_name, std::string_view path);

// A file's name without its directory and a ".lexitab" ending (kept when
// it is the whole name): what names a dictionary whose header does not.
std::string file_stem(std::string_view path);

// The names for files in the order given: each wanted name, with "-2",
// "-3", ... after the second and later ones that would repeat a name
// already given.
std::vector<std::string> unique_database_names(const std::vector<std::string>& wanted);
