// XDXF dictionaries read with expat: the older "visual" layout (<ar>
// articles straight under <xdxf>, <full_name>, <description>) and XDXF 2's
// (<meta_info> with <full_title> and <description>, <ar> under <lexicon>).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct XdxfInfo {
  std::string name;         // <full_name>, or <full_title>, or <title>
  std::string description;  // <description>'s text
  std::string lang_from, lang_to;
};

// One <ar>: its keys (each <k>'s text, entities decoded; a key with <opt>
// parts gives its form with and without them) and where its content (the
// markup between <ar> and </ar>, keys included) lies in the text.
struct XdxfArticle {
  std::vector<std::string> keys;
  std::uint64_t at = 0, length = 0;
  std::uint64_t line = 0;
};

// Whether this build reads XDXF (it needs expat).
bool xdxf_available();

// Parses `text` (UTF-8, whatever its declaration says), handing every
// <ar> to `on_article` and filling *info. Throws BuildError
// ("path:line: why") for XML that is not well-formed, an <ar> inside an
// <ar>, an <ar> without a key, and a build without expat.
void read_xdxf(std::string_view text, const std::string& path, XdxfInfo* info,
               const std::function<void(const XdxfArticle&)>& on_article);
