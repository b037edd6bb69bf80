// Text in the encoding an input declares, turned into UTF-8: UTF-8 as it
// stands, UTF-16 (little-endian) by our own code, anything else (GBK,
// Big5, ...) through ICU's converters, which builds without ICU lack.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class TextDecoder {
 public:
  virtual ~TextDecoder() = default;
  // Appends the UTF-8 of `n` bytes at `bytes` to *out. Sequences the
  // encoding does not define become U+FFFD (UTF-8 is passed on as it is).
  virtual void append_utf8(const char* bytes, std::size_t n, std::string* out) = 0;
  // Bytes of one code unit, and so of a NUL: 2 for UTF-16, else 1.
  virtual int unit_size() const { return 1; }
};

// The decoder for an encoding as a file names it, in any case, with or
// without '-' or '_': UTF-8 (also the empty name), UTF-16 (little-endian),
// GBK and GB2312 (both read as GB18030, which holds them), Big5, or any
// other name ICU's converters know. Null, with the reason in *why, for a
// name there is no converter for.
std::unique_ptr<TextDecoder> text_decoder_for(const std::string& name, std::string* why);

// An encoding's name as names are compared: "utf-8" and "UTF_8" alike give
// "UTF8" (upper case, without '-', '_' and spaces).
std::string encoding_key(const std::string& name);

// Appends the UTF-8 of `n` UTF-16 code units at `units` to *out; a
// surrogate without its pair becomes U+FFFD.
void append_utf16_as_utf8(const char16_t* units, std::size_t n, std::string* out);

// Whether this build converts encodings other than UTF-8 and UTF-16.
bool legacy_encodings_available();

// The converter behind text_decoder_for for names that are not UTF-8 or
// UTF-16; defined apart for builds with and without ICU.
std::unique_ptr<TextDecoder> legacy_text_decoder(const std::string& converter, const std::string& declared,
                                                 std::string* why);
