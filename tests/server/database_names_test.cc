// Database names: atoms made from what a file says of itself, unique.
#include "server/database_names.h"

#include <gtest/gtest.h>

namespace {

struct Wanted {
  std::string header_name;
  std::string path;
  std::string name;
};

TEST(WantedDatabaseName, Table) {
  const Wanted cases[] = {
      {"jargon", "/srv/x.lexitab", "jargon"},
      {"", "/srv/dict/fd-eng-fra.lexitab", "fd-eng-fra"},
      {"", "words", "words"},
      {"", "words.tsv", "words.tsv"},
      {"say\"it's\"\\now", "x", "sayitsnow"},
      {" jargon\t", "/srv/x.lexitab", "jargon"},
      // A title of several words describes the database; the file names it.
      {"English French", "/srv/en-fr.lexitab", "en-fr"},
      {"The Jargon File (version 4.4.7, 29 Dec 2003)", "/usr/share/lexitab/jargon.lexitab", "jargon"},
      {"say \"it's\" \\ now", "/srv/say it's.lexitab", "say-its"},
      {"ctl\x01\x7F", "x", "ctl"},
      {"\"\"", "/srv/gcide.lexitab", "gcide"},
      {"*", "/srv/all.lexitab", "all"},
      {"!", "/srv/first.lexitab", "first"},
      {".hidden", "/srv/shown.lexitab", "shown"},
      {"", "/srv/.lexitab", "db"},
      {"", "/srv/'*'.lexitab", "db"},
      {"caf\xC3\xA9", "x", "caf\xC3\xA9"},
      {std::string(63, 'a') + "\xC3\xA9", "x", std::string(63, 'a')},
      {std::string(100, 'b'), "x", std::string(64, 'b')},
  };
  for (const Wanted& c : cases) {
    EXPECT_EQ(wanted_database_name(c.header_name, c.path), c.name) << c.header_name << " / " << c.path;
  }
}

TEST(UniqueDatabaseNames, LaterRepeatsGetANumber) {
  EXPECT_EQ(unique_database_names({"a", "b", "a", "a", "a-2"}),
            (std::vector<std::string>{"a", "b", "a-2", "a-3", "a-2-2"}));
  const std::string long_name(64, 'x');
  std::vector<std::string> names = unique_database_names({long_name, long_name});
  EXPECT_EQ(names[1], std::string(62, 'x') + "-2") << "the number fits within the longest name";
}

}  // namespace
