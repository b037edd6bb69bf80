// Builds without ICU: UTF-8 and UTF-16 alone.
#include "inputs/text_encoding.h"

std::unique_ptr<TextDecoder> legacy_text_decoder(const std::string&, const std::string& declared, std::string* why) {
  *why = "encoding '" + declared + "' needs ICU's converters, and this lexitab was built without ICU (UTF-8 and "
         "UTF-16 are read without them)";
  return nullptr;
}

bool legacy_encodings_available() { return false; }
