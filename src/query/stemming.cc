// Stemmers by language, loaded on first use.
#include "query/stemming.h"

#include <stdexcept>

#include "dictfile/format.h"
#include "dictfile/header_info.h"

std::string file_language(const lexitab* dict) {
  unsigned char header[DICT_HEADER_SIZE];
  lexitab_fault fault;
  if (lexitab_read_bytes(dict, 0, header, sizeof header, &fault) != LEXITAB_OK) return "";
  HeaderInfo info;
  if (decode_header_info(header, &info) != HeaderInfoProblem::none) return "";
  return info.language;
}

std::vector<std::string> Stemmers::roots(const std::string& language, std::string_view word) {
  why_not_.clear();
  if (language.empty()) return {};
  auto at = loaded_.find(language);
  if (at == loaded_.end()) {
    std::unique_ptr<Stemmer> stemmer;
    LanguageData data;
    std::string error;
    if (find_language_data(language, &data, &error)) {
      try {
        stemmer = std::make_unique<Stemmer>(data);
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
    }
    at = loaded_.emplace(language, std::move(stemmer)).first;
    why_not_ = error;
  }
  if (!at->second) return {};
  return at->second->roots(word);
}
