// Reading XDXF through expat's events: the byte offsets of each <ar>'s
// content, the character data of its <k> keys and of the header elements.
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "inputs/entry.h"
#include "inputs/xdxf.h"

namespace {

class XdxfParser {
 public:
  XdxfParser(std::string_view text, const std::string& path, XdxfInfo* info,
             const std::function<void(const XdxfArticle&)>& on_article)
      : text_(text), path_(path), info_(info), on_article_(on_article), parser_(XML_ParserCreate("UTF-8")) {
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XdxfParser::start, &XdxfParser::end);
    XML_SetCharacterDataHandler(parser_, &XdxfParser::characters);
  }
  ~XdxfParser() { XML_ParserFree(parser_); }

  void run() {
    if (text_.size() > static_cast<std::uint64_t>(std::numeric_limits<XML_Index>::max())) {
      throw BuildError(path_ + ": too large for this build's XML parser");
    }
    constexpr std::size_t CHUNK = std::size_t{1} << 22;
    std::size_t at = 0;
    do {
      std::size_t n = std::min(CHUNK, text_.size() - at);
      bool last = at + n == text_.size();
      if (XML_Parse(parser_, text_.data() + at, static_cast<int>(n), last) == XML_STATUS_ERROR) {
        if (!error_.empty()) throw BuildError(error_);
        throw BuildError(where(path_, XML_GetCurrentLineNumber(parser_)) + "not well-formed XML: " +
                         XML_ErrorString(XML_GetErrorCode(parser_)));
      }
      at += n;
    } while (at < text_.size());
  }

 private:
  enum class Collect { none, key, name, title, description };

  static void start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XdxfParser*>(self)->on_start(name, attributes);
  }
  static void end(void* self, const XML_Char* name) { static_cast<XdxfParser*>(self)->on_end(name); }
  static void characters(void* self, const XML_Char* s, int n) {
    static_cast<XdxfParser*>(self)->on_characters(std::string_view(s, static_cast<std::size_t>(n)));
  }

  void stop(const std::string& why) {
    error_ = where(path_, XML_GetCurrentLineNumber(parser_)) + why;
    XML_StopParser(parser_, XML_FALSE);
  }

  void on_start(std::string_view name, const XML_Char** attributes) {
    ++depth_;
    if (depth_ == 1 && name == "xdxf") {
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], "lang_from") == 0) info_->lang_from = a[1];
        if (std::strcmp(a[0], "lang_to") == 0) info_->lang_to = a[1];
      }
    }
    if (name == "ar") {
      if (in_article_) return stop("<ar> inside an <ar>");
      in_article_ = true;
      article_ = {};
      article_.at = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_) + XML_GetCurrentByteCount(parser_));
      article_.line = XML_GetCurrentLineNumber(parser_);
      return;
    }
    if (in_article_) {
      if (name == "k" && collect_ == Collect::none) {
        collect_ = Collect::key, collect_depth_ = depth_;
        key_.clear(), short_key_.clear();
      } else if (collect_ == Collect::key && name == "opt") {
        opt_depth_ = depth_;
      } else if (collect_ == Collect::key && name == "nu") {
        nu_depth_ = depth_;
      }
      return;
    }
    if (collect_ != Collect::none) return;
    Collect what = name == "full_name" || name == "full_title" ? Collect::name
                   : name == "title"                         ? Collect::title
                   : name == "description"                   ? Collect::description
                                                             : Collect::none;
    if (what != Collect::none) {
      collect_ = what, collect_depth_ = depth_;
      header_text_.clear();
    }
  }

  void on_end(std::string_view name) {
    if (collect_ != Collect::none && depth_ == collect_depth_) finish_collecting();
    if (depth_ == opt_depth_) opt_depth_ = 0;
    if (depth_ == nu_depth_) nu_depth_ = 0;
    --depth_;
    if (name == "ar" && in_article_) {
      in_article_ = false;
      auto end = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_));
      article_.length = end > article_.at ? end - article_.at : 0;
      if (article_.keys.empty()) return stop("<ar> without a key (<k>)");
      on_article_(article_);
    }
  }

  void finish_collecting() {
    Collect was = collect_;
    collect_ = Collect::none;
    if (was == Collect::key) {
      for (const std::string* k : {&key_, &short_key_}) {
        std::string key = squeeze(*k);
        if (!key.empty() && (article_.keys.empty() || article_.keys.back() != key)) article_.keys.push_back(key);
      }
      return;
    }
    std::string text = was == Collect::description ? trim_lines(header_text_) : squeeze(header_text_);
    if (was == Collect::name && info_->name.empty()) info_->name = text;
    if (was == Collect::title && title_.empty()) title_ = text;
    if (was == Collect::description && info_->description.empty()) info_->description = text;
    if (info_->name.empty() && !title_.empty()) info_->name = title_;
  }

  void on_characters(std::string_view s) {
    if (collect_ == Collect::key) {
      if (nu_depth_ != 0) return;
      key_.append(s);
      if (opt_depth_ == 0) short_key_.append(s);
    } else if (collect_ != Collect::none) {
      header_text_.append(s);
    }
  }

  // White space runs made one space, ends trimmed.
  static std::string squeeze(std::string_view s) {
    std::string out;
    for (char c : s) {
      bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      if (space) {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // Each line trimmed, blank lines at the ends left out.
  static std::string trim_lines(std::string_view s) {
    std::string out;
    std::size_t at = 0;
    while (at <= s.size()) {
      std::size_t eol = s.find('\n', at);
      if (eol == std::string_view::npos) eol = s.size();
      std::string line = squeeze(s.substr(at, eol - at));
      if (!line.empty() || !out.empty()) out += line + "\n";
      at = eol + 1;
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string_view text_;
  const std::string& path_;
  XdxfInfo* info_;
  const std::function<void(const XdxfArticle&)>& on_article_;
  XML_Parser parser_;
  std::string error_;
  int depth_ = 0, collect_depth_ = 0, opt_depth_ = 0, nu_depth_ = 0;
  Collect collect_ = Collect::none;
  bool in_article_ = false;
  XdxfArticle article_;
  std::string key_, short_key_, header_text_, title_;
};

}  // namespace

bool xdxf_available() { return true; }

void read_xdxf(std::string_view text, const std::string& path, XdxfInfo* info,
               const std::function<void(const XdxfArticle&)>& on_article) {
  XdxfParser(text, path, info, on_article).run();
}
