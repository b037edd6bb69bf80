// Encodings other than UTF-8 and UTF-16 through ICU's converters.
#include <unicode/ucnv.h>

#include "inputs/text_encoding.h"

namespace {

class IcuDecoder : public TextDecoder {
 public:
  explicit IcuDecoder(UConverter* converter) : converter_(converter) {}
  ~IcuDecoder() override { ucnv_close(converter_); }
  void append_utf8(const char* bytes, std::size_t n, std::string* out) override {
    // Converted in pieces into a buffer of units, as many as there are
    // bytes (more only for a converter that makes several of one byte).
    units_.resize(n < 4096 ? n + 16 : 4096);
    ucnv_resetToUnicode(converter_);
    const char* source = bytes;
    UErrorCode status = U_BUFFER_OVERFLOW_ERROR;
    while (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      UChar* start = reinterpret_cast<UChar*>(units_.data());
      UChar* target = start;
      ucnv_toUnicode(converter_, &target, start + units_.size(), &source, bytes + n, nullptr, true, &status);
      append_utf16_as_utf8(units_.data(), static_cast<std::size_t>(target - start), out);
    }
  }

 private:
  UConverter* converter_;
  std::u16string units_;
};

}  // namespace

std::unique_ptr<TextDecoder> legacy_text_decoder(const std::string& converter, const std::string& declared,
                                                 std::string* why) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open(converter.c_str(), &status);
  if (U_FAILURE(status) || c == nullptr) {
    *why = "encoding '" + declared + "' is not one ICU converts (" + u_errorName(status) + ")";
    return nullptr;
  }
  return std::make_unique<IcuDecoder>(c);
}

bool legacy_encodings_available() { return true; }
