// Reading dictd dictionaries: the index, then each article from the text.
#include "builder/dictd_reader.h"

#include "builder/case_fold.h"
#include "builder/dict_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string dict_path_for_index(const std::string& index_path) {
  std::string base = index_path;
  const std::string suffix = ".index";
  if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
    base.resize(base.size() - suffix.size());
  }
  if (exists(base + ".dict.dz")) return base + ".dict.dz";
  return base + ".dict";
}

bool decode_dictd_number(const std::string& field, std::uint64_t* value) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (field.empty()) return false;
  std::uint64_t v = 0;
  for (char c : field) {
    const char* at = c == '\0' ? nullptr : std::strchr(alphabet, c);
    if (at == nullptr) return false;
    v = v * 64 + static_cast<std::uint64_t>(at - alphabet);
    if (v > (std::uint64_t{1} << 53)) return false;
  }
  *value = v;
  return true;
}

void read_dictd(const std::string& index_path, const std::string& dict_path, EntryTable& table, bool fold_case,
                Progress& progress) {
  std::ifstream index(index_path, std::ios::binary);
  if (!index) throw BuildError(index_path + ": " + std::strerror(errno ? errno : ENOENT));
  table.sources.push_back({dict_path, false, nullptr, read_dict_text(dict_path)});
  auto source = static_cast<std::uint16_t>(table.sources.size() - 1);
  const std::string& text = table.sources.back().text;
  std::string folded;

  std::string line;
  std::uint64_t line_number = 0;
  while (std::getline(index, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto fail = [&](const std::string& why) { throw BuildError(where(index_path, line_number) + why); };
    std::size_t tab1 = line.find('\t');
    std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) fail("expected headword, offset and length separated by tabs");
    std::size_t tab3 = line.find('\t', tab2 + 1);  // dictd allows a fourth field; it is ignored
    std::string headword = line.substr(0, tab1);
    if (headword.find('\0') != std::string::npos) fail("NUL byte in the headword");
    std::uint64_t offset = 0, length = 0;
    if (!decode_dictd_number(line.substr(tab1 + 1, tab2 - tab1 - 1), &offset)) fail("offset is not a dictd base64 number");
    std::string length_field = line.substr(tab2 + 1, tab3 == std::string::npos ? std::string::npos : tab3 - tab2 - 1);
    if (!decode_dictd_number(length_field, &length)) fail("length is not a dictd base64 number");
    if (offset > text.size() || length > text.size() - offset) {
      fail("article at " + std::to_string(offset) + "+" + std::to_string(length) + " runs past the end of " +
           dict_path + " (" + std::to_string(text.size()) + " bytes)");
    }
    if (length > 0xFFFFFFFFu) fail("article longer than 4 GiB");
    if (fold_case) {
      if (!fold_case_utf8(headword, &folded)) fail("headword is not valid UTF-8");
      headword.swap(folded);
    }
    auto size = static_cast<std::uint32_t>(length);
    table.entries.push_back({table.words.add(headword), offset, static_cast<std::uint32_t>(headword.size()), size, size,
                             source});
    progress.update("reading entries", table.entries.size());
  }
  if (index.bad()) throw BuildError(index_path + ": read failed");
}
