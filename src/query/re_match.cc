// re through RE2.
#include <re2/re2.h>
#include <time.h>

#include "query/patterns.h"

bool re_available() { return true; }

namespace {

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool scan_re(KeyListReader& keys, std::string_view pattern, int time_ms,
             const std::function<bool(const KeyListRow&)>& take, bool* cut_short) {
  *cut_short = false;
  const long long deadline = now_ms() + time_ms;
  RE2::Options options;
  options.set_posix_syntax(true);
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  options.set_max_mem(RE_MEMORY_MAX);
  RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re.ok()) return false;
  KeyListRow row;
  for (std::uint32_t i = 0; i < keys.size() && keys.get(i, &row); ++i) {
    if (i % 1024 == 1023 && now_ms() > deadline) {
      *cut_short = true;
      break;
    }
    if (RE2::PartialMatch(re2::StringPiece(row.key.data(), row.key.size()), re) && !take(row)) break;
  }
  return true;
}
