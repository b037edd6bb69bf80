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

bool scan_re(const FileKeys& list, std::string_view pattern, int time_ms,
             const std::function<bool(std::uint32_t)>& take, bool* cut_short) {
  *cut_short = false;
  const long long deadline = now_ms() + time_ms;
  RE2::Options options;
  options.set_posix_syntax(true);
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  options.set_max_mem(RE_MEMORY_MAX);
  RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re.ok()) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i % 1024 == 1023 && now_ms() > deadline) {
      *cut_short = true;
      break;
    }
    std::string_view key = list.key(i);
    if (RE2::PartialMatch(re2::StringPiece(key.data(), key.size()), re) && !take(static_cast<std::uint32_t>(i))) break;
  }
  return true;
}
