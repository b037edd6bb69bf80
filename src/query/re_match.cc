// re through RE2.
#include <re2/re2.h>

#include "query/patterns.h"

bool re_available() { return true; }

bool scan_re(const KeyList& list, std::string_view pattern, const std::function<bool(std::uint32_t)>& take) {
  RE2::Options options;
  options.set_posix_syntax(true);
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  options.set_max_mem(RE_MEMORY_MAX);
  RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re.ok()) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string_view key = list.key(i);
    if (RE2::PartialMatch(re2::StringPiece(key.data(), key.size()), re) && !take(static_cast<std::uint32_t>(i))) break;
  }
  return true;
}
