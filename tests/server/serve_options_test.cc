// The command line of lexitab serve: what it accepts, its defaults, and a
// clear error for everything else.
#include "server/serve_options.h"

#include <gtest/gtest.h>

namespace {

struct Address {
  std::string text;
  bool ok;
  std::string host;
  std::uint16_t port;
  bool ipv6;
};

TEST(ParseListenAddress, Table) {
  const Address cases[] = {
      {"127.0.0.1:2628", true, "127.0.0.1", 2628, false},
      {"0.0.0.0:26280", true, "0.0.0.0", 26280, false},
      {"10.1.2.3", true, "10.1.2.3", 2628, false},
      {"127.0.0.1:0", true, "127.0.0.1", 0, false},
      {"[::1]:2700", true, "::1", 2700, true},
      {"[::]", true, "::", 2628, true},
      {"::1", true, "::1", 2628, true},
      {"fe80::1:2", true, "fe80::1:2", 2628, true},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:", false, "", 0, false},
      {"127.0.0.1:x", false, "", 0, false},
      {"127.0.0.1:-1", false, "", 0, false},
      {"localhost:2628", false, "", 0, false},
      {"256.0.0.1:2628", false, "", 0, false},
      {"[::1", false, "", 0, false},
      {"[::1]2628", false, "", 0, false},
      {"[::1]:", false, "", 0, false},
      {"[127.0.0.1]:2628", false, "", 0, false},
      {"", false, "", 0, false},
      {":2628", false, "", 0, false},
  };
  for (const Address& c : cases) {
    ListenAddress a;
    std::string error;
    bool ok = parse_listen_address(c.text, &a, &error);
    EXPECT_EQ(ok, c.ok) << c.text << ": " << error;
    if (ok && c.ok) {
      EXPECT_EQ(a.host, c.host) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
      EXPECT_EQ(a.ipv6, c.ipv6) << c.text;
    } else if (!ok) {
      EXPECT_NE(error.find(c.text.empty() ? "''" : c.text), std::string::npos) << "the error names the text: " << error;
    }
  }
}

TEST(FormatListenAddress, BracketsIpv6) {
  EXPECT_EQ(format_listen_address({"127.0.0.1", 2628, false}), "127.0.0.1:2628");
  EXPECT_EQ(format_listen_address({"::1", 2700, true}), "[::1]:2700");
}

TEST(ParseServeOptions, DefaultsListenOnLoopbackOnly) {
  ParsedServeOptions p = parse_serve_options({"a.lexitab", "b.lexitab"});
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.options.listen.size(), 1u);
  EXPECT_EQ(format_listen_address(p.options.listen[0]), "127.0.0.1:2628");
  EXPECT_GE(p.options.max_clients, 1000u);
  EXPECT_GT(p.options.idle_timeout, 0u);
  EXPECT_EQ(p.options.user, "");
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"a.lexitab", "b.lexitab"}));
}

TEST(ParseServeOptions, EveryOptionInBothForms) {
  ParsedServeOptions p = parse_serve_options({"--listen", "[::1]:2700", "--listen=127.0.0.1:2701", "--max-clients",
                                              "5000", "--idle-timeout=0", "--user", "dict", "--workers=3", "x.lexitab", "--",
                                              "--odd-name.lexitab"});
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.options.listen.size(), 2u);
  EXPECT_EQ(format_listen_address(p.options.listen[0]), "[::1]:2700");
  EXPECT_EQ(format_listen_address(p.options.listen[1]), "127.0.0.1:2701");
  EXPECT_EQ(p.options.max_clients, 5000u);
  EXPECT_EQ(p.options.idle_timeout, 0u);
  EXPECT_EQ(p.options.user, "dict");
  EXPECT_EQ(p.options.workers, 3u);
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"x.lexitab", "--odd-name.lexitab"}));
}

TEST(ParseServeOptions, HelpWinsOverEverythingAfterIt) {
  EXPECT_TRUE(parse_serve_options({"--help", "--bogus"}).help);
  EXPECT_TRUE(parse_serve_options({"-h"}).help);
}

TEST(ParseServeOptions, RefusalsSayWhatIsWrong) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no dictionary to serve"},
      {{"--listen", "127.0.0.1:2628"}, "no dictionary to serve"},
      {{"--bogus", "x"}, "unknown option '--bogus'"},
      {{"-x", "f"}, "unknown option '-x'"},
      {{"f", "--listen"}, "--listen needs a value"},
      {{"--listen", "nowhere", "f"}, "--listen 'nowhere'"},
      {{"--max-clients", "0", "f"}, "--max-clients takes a whole number from 1 to 1000000, not '0'"},
      {{"--max-clients", "many", "f"}, "--max-clients takes a whole number from 1 to 1000000, not 'many'"},
      {{"--max-clients", "99999999999999", "f"}, "not '99999999999999'"},
      {{"--idle-timeout", "-5", "f"}, "--idle-timeout takes a whole number from 0 to 604800, not '-5'"},
      {{"--idle-timeout", "1.5", "f"}, "not '1.5'"},
      {{"--user=", "f"}, "--user needs a user name"},
      {{"--workers", "0", "f"}, "--workers takes a whole number from 1 to 64, not '0'"},
      {{"--workers", "65", "f"}, "not '65'"},
  };
  for (const auto& [args, message] : cases) {
    ParsedServeOptions p = parse_serve_options(args);
    EXPECT_NE(p.error.find(message), std::string::npos) << "got '" << p.error << "', wanted '" << message << "'";
  }
}

}  // namespace
