// re in a build without RE2: not offered.
#include "query/patterns.h"

bool re_available() { return false; }

bool scan_re(KeyListReader&, std::string_view, int, const std::function<bool(const KeyListRow&)>&, bool* cut_short) {
  *cut_short = false;
  return false;
}
