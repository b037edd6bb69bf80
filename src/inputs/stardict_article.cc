// Decoding the fields of a StarDict entry's data into article text.
#include "inputs/stardict_article.h"

#include <cstdio>
#include <cstring>

#include "inputs/big_endian.h"
#include "markup/markup.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Appends one text field to *out, after a line break when fields precede it.
void append_field(char type, std::string_view text, MarkupMode mode, std::string* out, bool* first) {
  std::size_t before = out->size();
  if (!*first) out->push_back('\n');
  std::size_t field_at = out->size();
  if (mode == MarkupMode::keep) {
    out->append(text);
    *first = false;
    return;
  }
  switch (type) {
    case 'g':
      render_markup(text, MarkupKind::pango, out);
      break;
    case 'h':
      render_markup(text, MarkupKind::html, out);
      break;
    case 'x':
      render_markup(text, MarkupKind::xdxf, out);
      break;
    default:
      out->append(text);
  }
  std::size_t end = out->size();
  while (end > field_at && is_space((*out)[end - 1])) --end;
  std::size_t start = field_at;
  while (start < end && is_space((*out)[start])) ++start;
  if (start == end) {
    out->resize(before);  // nothing to show: no field, no line break
    return;
  }
  out->resize(end);
  out->erase(field_at, start - field_at);
  *first = false;
}

}  // namespace

bool is_text_field(char type) { return type >= 'a' && type <= 'z'; }

bool decode_stardict_data(std::string_view data, const ArticleFormat& format, std::string* out,
                          FieldCounts* counts, std::string* reason, std::size_t* fault_at) {
  const std::string& types = format.sametypesequence;
  const bool typed_by_ifo = !types.empty();
  bool first = true;
  std::size_t at = 0;
  auto fault = [&](std::size_t where, std::string why) {
    *fault_at = where;
    *reason = std::move(why);
    return false;
  };
  for (std::size_t field = 0; typed_by_ifo ? field < types.size() : at < data.size(); ++field) {
    std::size_t field_at = at;
    char type;
    if (typed_by_ifo) {
      type = types[field];
    } else {
      type = data[at++];
      bool letter = (type >= 'a' && type <= 'z') || (type >= 'A' && type <= 'Z');
      if (!letter) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(type));
        return fault(field_at, std::string("field type ") + hex + " is not a letter");
      }
    }
    const bool last = typed_by_ifo && field + 1 == types.size();
    std::string_view rest = data.substr(at);
    if (is_text_field(type)) {
      std::string_view text;
      if (last) {
        text = rest;
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        at = data.size();
      } else {
        const void* nul = std::memchr(rest.data(), '\0', rest.size());
        if (nul == nullptr) {
          return fault(field_at, std::string("text field '") + type + "' runs to the end of the data without its NUL");
        }
        text = rest.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - rest.data()));
        at += text.size() + 1;
      }
      if (format.markup != MarkupMode::raw) append_field(type, text, format.markup, out, &first);
      ++counts->text;
    } else {
      if (last) {
        at = data.size();
      } else {
        if (rest.size() < 4) {
          return fault(field_at, std::string("binary field '") + type + "' has no room for its 4-byte size");
        }
        std::uint32_t size = decode_u32be(reinterpret_cast<const unsigned char*>(rest.data()));
        if (size > rest.size() - 4) {
          return fault(field_at, std::string("binary field '") + type + "' of " + std::to_string(size) +
                                     " bytes runs past the end of the data (" + std::to_string(rest.size() - 4) +
                                     " bytes left)");
        }
        at += 4 + size;
      }
      if (format.markup != MarkupMode::raw) ++counts->binary;  // kept in raw mode
    }
  }
  if (format.markup == MarkupMode::raw) out->append(data);
  return true;
}
