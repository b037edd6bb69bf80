// Builds without ICU's converters (without ICU, or static): UTF-8 and
// UTF-16 alone.
#include "inputs/text_encoding.h"

std::unique_ptr<TextDecoder> legacy_text_decoder(const std::string&, const std::string& declared, std::string* why) {
  *why = "encoding '" + declared + "' needs ICU's converters, which this lexitab was built without (UTF-8 and "
         "UTF-16 are read without them): convert the dictionary with pyglossary, or build it with a lexitab "
         "linked dynamically with ICU (cmake --workflow --preset ci)";
  return nullptr;
}

bool legacy_encodings_available() { return false; }
