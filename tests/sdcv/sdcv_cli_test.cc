// lexitab-sdcv on dictionaries made to be slow: its work follows the size
// of what it reads, never its square or worse. Each case runs under a
// timeout far above what the work takes (a guard, not a timing).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "stardict_files.h"

namespace {

TEST(SdcvCli, MarkupAndPatternsTakeLinearTime) {
  std::string dir = make_scratch_dir();
  ASSERT_EQ(mkdir((dir + "/dic").c_str(), 0755), 0);
  stardict_test::Plan plan;
  plan.types = "g";
  plan.synonyms = {};
  const std::string a_run(3000, 'a');
  plan.entries = {
      {a_run, "many a"},
      {"angles", std::string(4 << 20, '<')},        // no ">" after any "<"
      {"kays", "x" + std::string(1 << 20, 'k') + [] {  // "<k>" without "</k>"
         std::string s;
         for (int i = 0; i < (1 << 17); ++i) s += "<k>";
         return s;
       }()},
  };
  ASSERT_TRUE(stardict_test::write_stardict(dir + "/dic", plan, stardict_test::lay_out(plan)));
  RunOptions o;
  o.environment = {"XDG_CACHE_HOME=" + dir + "/cache", "HOME=" + dir, "LC_ALL=C.UTF-8"};
  o.timeout_ms = programs_run_slowly() ? 120000 : 30000;
  // A pattern of many stars that fails late, against a long headword.
  std::string pattern;
  for (int i = 0; i < 12; ++i) pattern += "*a";
  pattern += "*b";
  ProgramResult r = run_program({LEXITAB_SDCV_BINARY, "-n", "-j", "-e", "-x", "-2", dir + "/dic", "--", pattern,
                                 "angles", "kays"},
                                o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 3), "[]\n") << r.out.substr(0, 200);
  EXPECT_NE(r.out.find("\"word\":\"angles\",\"definition\":\"\\n\"}]\n"), std::string::npos) << r.out.substr(0, 200);
  EXPECT_NE(r.out.find("\"word\":\"kays\",\"definition\":\"\\nx" + std::string(1 << 20, 'k') + "\"}]\n"),
            std::string::npos);
  remove_tree(dir);
}

}  // namespace
