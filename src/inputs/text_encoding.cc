// UTF-8 and UTF-16 text, and the choice of a decoder by an encoding's name.
#include "inputs/text_encoding.h"

#include "keys/utf8.h"

#include <cctype>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

class Utf8Decoder : public TextDecoder {
 public:
  void append_utf8(const char* bytes, std::size_t n, std::string* out) override { out->append(bytes, n); }
};

class Utf16Decoder : public TextDecoder {
 public:
  void append_utf8(const char* bytes, std::size_t n, std::string* out) override {
    units_.resize(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
      units_[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    append_utf16_as_utf8(units_.data(), units_.size(), out);
    if (n % 2 != 0) ::append_utf8(REPLACEMENT, out);  // half a unit
  }
  int unit_size() const override { return 2; }

 private:
  std::u16string units_;
};

}  // namespace

std::string encoding_key(const std::string& name) {
  std::string plain;
  for (char c : name) {
    if (c != '-' && c != '_' && c != ' ') plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return plain;
}


void append_utf16_as_utf8(const char16_t* units, std::size_t n, std::string* out) {
  out->reserve(out->size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = REPLACEMENT;
    }
    append_utf8(c, out);
  }
}

std::unique_ptr<TextDecoder> text_decoder_for(const std::string& name, std::string* why) {
  std::string plain = encoding_key(name);
  if (plain.empty() || plain == "UTF8") return std::make_unique<Utf8Decoder>();
  if (plain == "UTF16" || plain == "UTF16LE") return std::make_unique<Utf16Decoder>();
  if (plain == "GBK" || plain == "GB2312") return legacy_text_decoder("GB18030", name, why);
  return legacy_text_decoder(name, name, why);
}
