// What a client can put into the log arrives there escaped, on one line.
#include "server/server_log.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, EscapesWhatCouldForgeOrBreakALogLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"dict 1.13.0/rf on Linux", "dict 1.13.0/rf on Linux"},
      {"two\nlines", "two\\x0alines"},
      {"cr\rhere", "cr\\x0dhere"},
      {"esc\x1b[31m", "esc\\x1b[31m"},
      {"del\x7f", "del\\x7f"},
      {"quote\" and \\", "quote\\\" and \\\\"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(printable(in), out);
  EXPECT_EQ(printable(std::string(300, 'a'), 10), "aaaaaaaaaa...");
}

}  // namespace
