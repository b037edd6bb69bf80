// Rendering markup to plain text in one pass: tags are looked up by name
// in a small table of the few that change the layout, all others vanish.
#include "markup/markup.h"

#include <algorithm>
#include <cstddef>

#include "markup/character_references.h"

namespace {

constexpr std::size_t NOT_FOUND = std::string_view::npos;

enum class Role : unsigned char {
  other,         // removed, its text kept
  line_break,    // <br>
  block,         // a line break before and after, unless already at a line start
  cell,          // a space before and after (table cells)
  preformatted,  // a block whose white space is kept (HTML <pre>)
  hidden,        // removed with its content (HTML <script>, <style>)
};

struct TagRole {
  std::string_view name;  // lower case
  Role role;
};

constexpr TagRole HTML_TAGS[] = {
    {"br", Role::line_break},    {"p", Role::block},          {"div", Role::block},
    {"li", Role::block},         {"ul", Role::block},         {"ol", Role::block},
    {"dl", Role::block},         {"dt", Role::block},         {"dd", Role::block},
    {"tr", Role::block},         {"table", Role::block},      {"thead", Role::block},
    {"tbody", Role::block},      {"tfoot", Role::block},      {"caption", Role::block},
    {"h1", Role::block},         {"h2", Role::block},         {"h3", Role::block},
    {"h4", Role::block},         {"h5", Role::block},         {"h6", Role::block},
    {"hr", Role::block},         {"blockquote", Role::block}, {"center", Role::block},
    {"address", Role::block},    {"article", Role::block},    {"aside", Role::block},
    {"section", Role::block},    {"header", Role::block},     {"footer", Role::block},
    {"nav", Role::block},        {"main", Role::block},       {"figure", Role::block},
    {"figcaption", Role::block}, {"details", Role::block},    {"summary", Role::block},
    {"form", Role::block},       {"fieldset", Role::block},   {"legend", Role::block},
    {"menu", Role::block},       {"dir", Role::block},        {"td", Role::cell},
    {"th", Role::cell},          {"pre", Role::preformatted}, {"script", Role::hidden},
    {"style", Role::hidden},
};

constexpr TagRole XDXF_TAGS[] = {
    {"br", Role::line_break}, {"def", Role::block}, {"k", Role::block},
    {"ar", Role::block},      {"blockquote", Role::block},
};

constexpr TagRole PANGO_TAGS[] = {{"br", Role::line_break}};

// Names longer than this are no tag of the tables.
constexpr std::size_t MAX_TAG_NAME = 16;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Role role_of(std::string_view lower_name, MarkupKind kind) {
  auto look = [&](const auto& table) {
    for (const TagRole& t : table) {
      if (t.name == lower_name) return t.role;
    }
    return Role::other;
  };
  switch (kind) {
    case MarkupKind::html:
      return look(HTML_TAGS);
    case MarkupKind::xdxf:
      return look(XDXF_TAGS);
    case MarkupKind::pango:
      return look(PANGO_TAGS);
  }
  return Role::other;
}

// Where text goes: line breaks asked for by blocks wait until more text
// comes, so that neither leading breaks nor runs of them pile up, and in
// HTML a run of white space becomes one space, none at a line's ends.
class TextSink {
 public:
  explicit TextSink(std::string* out) : out_(out), start_(out->size()) {}

  bool collapse = false;  // HTML outside <pre>

  void text(char c) {
    if (collapse && is_space(c)) {
      if (!pending_break_ && !at_line_start()) pending_space_ = true;
      return;
    }
    if (c == '\n' && pending_break_) {  // the text's own line break is the one asked for
      pending_break_ = false;
      pending_space_ = false;
      out_->push_back('\n');
      return;
    }
    flush();
    out_->push_back(c);
  }

  // The same as text() for each byte of `run`, which holds no markup: the
  // bytes between white space (or, where white space is kept, between line
  // breaks) are appended at once.
  void text_run(std::string_view run) {
    std::size_t i = 0;
    while (i < run.size()) {
      std::size_t j = i;
      while (j < run.size() && !(collapse ? is_space(run[j]) : run[j] == '\n')) ++j;
      if (j > i) {
        flush();
        out_->append(run.data() + i, j - i);
      }
      if (j == run.size()) break;
      text(run[j]);
      i = j + 1;
    }
  }

  void line_break() {
    pending_space_ = false;
    if (pending_break_) flush();
    out_->push_back('\n');
  }

  void block_edge() {
    pending_break_ = true;
    pending_space_ = false;
  }

  void cell_edge() {
    if (!pending_break_ && !at_line_start()) pending_space_ = true;
  }

 private:
  bool at_line_start() const { return out_->size() == start_ || out_->back() == '\n'; }

  void flush() {
    if (pending_break_) {
      if (!at_line_start()) out_->push_back('\n');
    } else if (pending_space_) {
      out_->push_back(' ');
    }
    pending_break_ = false;
    pending_space_ = false;
  }

  std::string* out_;
  std::size_t start_;
  bool pending_space_ = false;
  bool pending_break_ = false;
};

class Renderer {
 public:
  Renderer(std::string_view in, MarkupKind kind, std::string* out)
      : in_(in), kind_(kind), sink_(out) {
    sink_.collapse = kind == MarkupKind::html;
  }

  void run() {
    std::size_t i = 0;
    const std::size_t n = in_.size();
    while (i < n) {
      // Plain text up to the next byte that may start markup, at once.
      std::size_t special = in_.find_first_of("<&", i);
      if (special == std::string_view::npos) special = n;
      if (special > i) {
        sink_.text_run(in_.substr(i, special - i));
        work += special - i;
        i = special;
        continue;
      }
      char c = in_[i];
      std::size_t next = c == '<' ? markup_at(i) : reference_at(i);
      if (next != 0) {
        i = next;
        continue;
      }
      sink_.text(c);
      ++work;
      ++i;
    }
  }

  std::uint64_t work = 0;

 private:
  // The first `pattern` at or after `from`. Each search that fails records
  // where the pattern is known to be absent from, so that no later search
  // scans that stretch again: the bytes scanned stay linear in the input.
  std::size_t find(std::string_view pattern, std::size_t from, std::size_t* absent_from) {
    if (from >= *absent_from) return NOT_FOUND;
    std::size_t stop = *absent_from == NOT_FOUND ? in_.size()
                                                 : std::min(in_.size(), *absent_from + pattern.size() - 1);
    std::size_t at = in_.substr(0, stop).find(pattern, from);
    work += (at == NOT_FOUND ? stop : at + pattern.size()) - std::min(from, stop);
    if (at == NOT_FOUND) *absent_from = from;
    return at;
  }

  // The end tag </name> of a hidden element at or after `from`, any case.
  std::size_t find_end_tag(std::string_view name, std::size_t from, std::size_t* absent_from) {
    std::size_t p = from;
    while ((p = find("</", p, &no_end_tag_open_)) != NOT_FOUND) {
      if (p >= *absent_from) break;
      std::size_t k = 0;
      while (k < name.size() && p + 2 + k < in_.size() && lower(in_[p + 2 + k]) == name[k]) ++k;
      work += k;
      bool whole = k == name.size() && (p + 2 + k == in_.size() || !is_name_char(in_[p + 2 + k]));
      if (whole) return p;
      p += 2;
    }
    *absent_from = std::min(*absent_from, from);
    return NOT_FOUND;
  }

  // The end of a tag whose name ends at `from`: the next '>' that is not
  // inside an attribute's quoted value; a quote that never closes is a plain
  // character. When a quoted value leads to no '>' after it, the tag ends at
  // the first '>' after its name: a tag is never given up while a '>'
  // follows, so the bytes scanned for it are consumed with it.
  std::size_t tag_end(std::size_t from) {
    const std::size_t first_gt = find(">", from, &no_gt_);
    std::size_t gt = first_gt;
    std::size_t k = from;
    while (gt != NOT_FOUND) {
      std::size_t scanned_from = k;
      while (k < gt && !((in_[k] == '"' || in_[k] == '\'') && after_equals(from, k))) ++k;
      work += k - scanned_from;
      if (k == gt) return gt;
      std::size_t* absent = in_[k] == '"' ? &no_double_quote_ : &no_single_quote_;
      std::size_t close = find(in_.substr(k, 1), k + 1, absent);
      if (close == NOT_FOUND) return gt;  // a quote that never closes is a plain character
      k = close + 1;
      if (k > gt) gt = find(">", k, &no_gt_);
    }
    return first_gt;
  }

  // Whether the quote at `k` opens an attribute value: '=' before it,
  // white space between.
  bool after_equals(std::size_t from, std::size_t k) const {
    while (k > from && is_space(in_[k - 1])) --k;
    return k > from && in_[k - 1] == '=';
  }

  // Handles the markup starting with '<' at i; returns where the text goes
  // on, or 0 when this '<' is text.
  std::size_t markup_at(std::size_t i) {
    std::string_view rest = in_.substr(i);
    if (rest.substr(0, 4) == "<!--") {
      std::size_t end = find("-->", i + 4, &no_comment_end_);
      return end == NOT_FOUND ? 0 : end + 3;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      std::size_t end = find("]]>", i + 9, &no_cdata_end_);
      if (end == NOT_FOUND) return 0;
      for (std::size_t k = i + 9; k < end; ++k) sink_.text(in_[k]);
      return end + 3;
    }
    if (rest.size() < 2) return 0;
    if (rest[1] == '!' || rest[1] == '?') {  // a declaration or processing instruction
      std::size_t end = find(">", i + 2, &no_gt_);
      return end == NOT_FOUND ? 0 : end + 1;
    }
    bool closing = rest[1] == '/';
    std::size_t name_at = i + (closing ? 2 : 1);
    if (name_at >= in_.size() || !is_alpha(in_[name_at])) return 0;
    std::size_t name_end = name_at;
    char name[MAX_TAG_NAME];
    while (name_end < in_.size() && is_name_char(in_[name_end])) {
      if (name_end - name_at < MAX_TAG_NAME) name[name_end - name_at] = lower(in_[name_end]);
      ++name_end;
    }
    work += name_end - i;
    std::size_t end = tag_end(name_end);
    if (end == NOT_FOUND) return 0;
    std::size_t length = name_end - name_at;
    Role role = length <= MAX_TAG_NAME ? role_of(std::string_view(name, length), kind_) : Role::other;
    return apply(role, closing, std::string_view(name, std::min(length, MAX_TAG_NAME)), end + 1);
  }

  // Acts on a complete tag that ends just before `after`.
  std::size_t apply(Role role, bool closing, std::string_view name, std::size_t after) {
    switch (role) {
      case Role::other:
        break;
      case Role::line_break:
        sink_.line_break();
        break;
      case Role::block:
        sink_.block_edge();
        break;
      case Role::cell:
        sink_.cell_edge();
        break;
      case Role::preformatted:
        sink_.block_edge();
        if (closing && pre_depth_ > 0) --pre_depth_;
        if (!closing) ++pre_depth_;
        sink_.collapse = pre_depth_ == 0;
        break;
      case Role::hidden: {
        if (closing) break;
        std::size_t* absent = name == "script" ? &no_script_end_ : &no_style_end_;
        std::size_t end_tag = find_end_tag(name, after, absent);
        if (end_tag == NOT_FOUND) break;  // no end: the content stays as text
        std::size_t end = find(">", end_tag, &no_gt_);
        return end == NOT_FOUND ? in_.size() : end + 1;
      }
    }
    return after;
  }

  std::size_t reference_at(std::size_t i) {
    decoded_.clear();
    ReferenceRules rules = kind_ == MarkupKind::html ? ReferenceRules::html : ReferenceRules::xml;
    std::size_t used = decode_reference(in_.substr(i), rules, &decoded_);
    work += std::min(in_.size() - i, MAX_REFERENCE_LENGTH);
    if (used == 0) return 0;
    for (char c : decoded_) sink_.text(c);
    return i + used;
  }

  std::string_view in_;
  MarkupKind kind_;
  TextSink sink_;
  std::string decoded_;
  int pre_depth_ = 0;
  // Where each pattern is known to be absent from (NOT_FOUND: not known).
  std::size_t no_gt_ = NOT_FOUND;
  std::size_t no_double_quote_ = NOT_FOUND;
  std::size_t no_single_quote_ = NOT_FOUND;
  std::size_t no_comment_end_ = NOT_FOUND;
  std::size_t no_cdata_end_ = NOT_FOUND;
  std::size_t no_end_tag_open_ = NOT_FOUND;
  std::size_t no_script_end_ = NOT_FOUND;
  std::size_t no_style_end_ = NOT_FOUND;
};

}  // namespace

void render_markup(std::string_view markup, MarkupKind kind, std::string* out, std::uint64_t* work) {
  Renderer renderer(markup, kind, out);
  renderer.run();
  if (work != nullptr) *work += renderer.work;
}
