// The protocol as a client sees it: command lines in, exact responses out,
// over a backend of a few words.
#include "server/session.h"

#include <gtest/gtest.h>

#include <random>

#include "fake_backend.h"
#include "query/patterns.h"
#include "server/protocol_text.h"

namespace {

using namespace std::string_literals;

FakeBackend make_backend() {
  FakeDatabase fruit{{"fruit", "Fruit words", "Fruit words\nfor tests\n"},
                     {{"Apple", "A round fruit.\nGrows on trees.\n"},
                      {"apricot", "An orange fruit."},
                      {"banana", ".dotted first line\n..two dots\r\nlast"},
                      {"say \"hi\"\\", "A headword with a quote and a backslash."},
                      {"plum", "Title \x1b]0;pwned\x07 set.\r\nA lone CR\rhere \xC2\x9B" "2J"},
                      {"zap\x1b[2J", "Clears the screen."}}};
  FakeDatabase tools{{"tools", "Tools", "Tools\n"}, {{"apple", "A computer company."}, {"axe", "A chopping tool."}}};
  return FakeBackend({fruit, tools});
}

ServerFacts make_facts() {
  ServerFacts facts;
  facts.host = "testhost";
  facts.software = "lexitab serve 9.9";
  facts.uptime = [] { return 42LL; };
  facts.connections_served = 7;
  facts.connections_open = 3;
  return facts;
}

// Everything the session answers to `input`, fed in one piece.
std::string answer(Session& session, std::string_view input) {
  std::string out;
  EXPECT_EQ(session.consume(input, out, SIZE_MAX), input.size());
  return out;
}

struct Exchange {
  const char* name;
  std::string line;  // sent with CRLF after it
  std::string response;
};

void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

class SessionTable : public testing::TestWithParam<Exchange> {};

TEST_P(SessionTable, AnswersExactly) {
  FakeBackend backend = make_backend();
  ServerFacts facts = make_facts();
  Session session(backend, facts, "<1.2.3@testhost>");
  EXPECT_EQ(answer(session, GetParam().line + "\r\n"), GetParam().response);
}

const std::string k501 = "501 Syntax error, illegal parameters\r\n";
const std::string k500 = "500 Syntax error, command not recognized\r\n";
const std::string k550 = "550 Invalid database, use \"SHOW DB\" for list of databases\r\n";
const std::string k551 = "551 Invalid strategy, use \"SHOW STRAT\" for a list of strategies\r\n";
const std::string k552 = "552 No match\r\n";
// dictd's strategies and its words for them; re where RE2 is built in.
const std::string kStrategies =
    std::string(re_available() ? "111 12" : "111 11") + " strategies available - text follows\r\n"
    "exact \"Match headwords exactly\"\r\nprefix \"Match prefixes\"\r\n"
    "nprefix \"Match prefixes (skip, count)\"\r\n"
    "substring \"Match substring occurring anywhere in a headword\"\r\nsuffix \"Match suffixes\"\r\n" +
    (re_available() ? "re \"POSIX 1003.2 (modern) regular expressions\"\r\n" : "") +
    "regexp \"Old (basic) regular expressions\"\r\nsoundex \"Match using SOUNDEX algorithm\"\r\n"
    "lev \"Match headwords within Levenshtein distance one\"\r\n"
    "word \"Match separate words within headwords\"\r\nfirst \"Match the first word within headwords\"\r\n"
    "last \"Match the last word within headwords\"\r\n.\r\n250 ok\r\n";
const std::string kApple =
    "151 \"Apple\" fruit \"Fruit words\"\r\nA round fruit.\r\nGrows on trees.\r\n.\r\n";
const std::string kCompany = "151 \"apple\" tools \"Tools\"\r\nA computer company.\r\n.\r\n";

INSTANTIATE_TEST_SUITE_P(
    Commands, SessionTable,
    testing::Values(
        Exchange{"DefineOne", "DEFINE fruit apple",
                 "150 1 definitions retrieved - definitions follow\r\n" + kApple + "250 ok\r\n"},
        Exchange{"DefineAll", "DEFINE * apple",
                 "150 2 definitions retrieved - definitions follow\r\n" + kApple + kCompany + "250 ok\r\n"},
        Exchange{"DefineFirstThatHasIt", "DEFINE ! apple",
                 "150 1 definitions retrieved - definitions follow\r\n" + kApple + "250 ok\r\n"},
        Exchange{"DefineFirstSkipsDatabasesWithout", "DEFINE ! axe",
                 "150 1 definitions retrieved - definitions follow\r\n151 \"axe\" tools \"Tools\"\r\n"
                 "A chopping tool.\r\n.\r\n250 ok\r\n"},
        Exchange{"DefineDotStuffsAndDropsCr", "DEFINE fruit banana",
                 "150 1 definitions retrieved - definitions follow\r\n151 \"banana\" fruit \"Fruit words\"\r\n"
                 "..dotted first line\r\n...two dots\r\nlast\r\n.\r\n250 ok\r\n"},
        Exchange{"DefineShowsControlCharactersAsReplacement", "DEFINE fruit plum",
                 "150 1 definitions retrieved - definitions follow\r\n151 \"plum\" fruit \"Fruit words\"\r\n"
                 "Title \xEF\xBF\xBD]0;pwned\xEF\xBF\xBD set.\r\nA lone CR\xEF\xBF\xBDhere \xEF\xBF\xBD" "2J\r\n"
                 ".\r\n250 ok\r\n"},
        Exchange{"DefineQuotesHeadword", "DEFINE fruit 'say \"hi\"\\\\'",
                 "150 1 definitions retrieved - definitions follow\r\n"
                 "151 \"say \\\"hi\\\"\\\\\" fruit \"Fruit words\"\r\n"
                 "A headword with a quote and a backslash.\r\n.\r\n250 ok\r\n"},
        Exchange{"DefineCommandInAnyCaseWordQuoted", "define fruit \"APPLE\"",
                 "150 1 definitions retrieved - definitions follow\r\n" + kApple + "250 ok\r\n"},
        Exchange{"DefineNoMatch", "DEFINE fruit cherry", k552},
        Exchange{"DefineUnknownDatabase", "DEFINE nosuch apple", k550},
        Exchange{"DefineDatabaseNamesAreExact", "DEFINE FRUIT apple", k550},
        Exchange{"DefineWithoutWord", "DEFINE fruit", k501},
        Exchange{"DefineTooManyWords", "DEFINE fruit apple pie", k501},
        Exchange{"DefineUnclosedQuote", "DEFINE fruit \"apple", k501},
        Exchange{"DefineBackslashAtEnd", "DEFINE fruit apple\\", k501},
        Exchange{"DefineControlByte", "DEFINE fruit ap\x01ple", k501},
        Exchange{"MatchPrefix", "MATCH fruit prefix ap",
                 "152 2 matches found - text follows\r\nfruit \"Apple\"\r\nfruit \"apricot\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchStrategyInAnyCase", "MATCH fruit PREFIX ap",
                 "152 2 matches found - text follows\r\nfruit \"Apple\"\r\nfruit \"apricot\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchExactAll", "MATCH * exact apple",
                 "152 2 matches found - text follows\r\nfruit \"Apple\"\r\ntools \"apple\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchExactFirst", "MATCH ! exact apple",
                 "152 1 matches found - text follows\r\nfruit \"Apple\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchLev", "MATCH * lev aple",
                 "152 2 matches found - text follows\r\nfruit \"Apple\"\r\ntools \"apple\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchDefaultIsLev", "MATCH fruit . applx",
                 "152 1 matches found - text follows\r\nfruit \"Apple\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchQuotesKey", "MATCH fruit prefix say",
                 "152 1 matches found - text follows\r\nfruit \"say \\\"hi\\\"\\\\\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchShowsControlCharactersAsReplacement", "MATCH fruit prefix z",
                 "152 1 matches found - text follows\r\nfruit \"zap\xEF\xBF\xBD[2J\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchNoMatch", "MATCH fruit prefix zz", k552},
        Exchange{"MatchSuffix", "MATCH * suffix le",
                 "152 2 matches found - text follows\r\nfruit \"Apple\"\r\ntools \"apple\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchSubstring", "MATCH fruit SUBSTRING pric",
                 "152 1 matches found - text follows\r\nfruit \"apricot\"\r\n.\r\n250 ok\r\n"},
        Exchange{"MatchUnknownStrategy", "MATCH fruit fuzzy aple", k551},
        Exchange{"MatchUnknownDatabaseBeforeStrategy", "MATCH nosuch bogus a", k550},
        Exchange{"MatchMissingWord", "MATCH fruit prefix", k501},
        Exchange{"ShowDb", "SHOW DB",
                 "110 2 databases present - text follows\r\nfruit \"Fruit words\"\r\ntools \"Tools\"\r\n.\r\n250 ok\r\n"},
        Exchange{"ShowDatabases", "show databases",
                 "110 2 databases present - text follows\r\nfruit \"Fruit words\"\r\ntools \"Tools\"\r\n.\r\n250 ok\r\n"},
        Exchange{"ShowStrat", "SHOW STRAT", kStrategies},
        Exchange{"ShowStrategies", "SHOW STRATEGIES", kStrategies},
        Exchange{"ShowInfo", "SHOW INFO fruit",
                 "112 database information follows\r\nFruit words\r\nfor tests\r\n.\r\n250 ok\r\n"},
        Exchange{"ShowInfoUnknown", "SHOW INFO nosuch", k550},
        Exchange{"ShowInfoOfAllIsNotADatabase", "SHOW INFO *", k550},
        Exchange{"ShowInfoWithoutDatabase", "SHOW INFO", k501},
        Exchange{"ShowServer", "SHOW SERVER",
                 "114 server information follows\r\nlexitab serve 9.9 on testhost\r\n"
                 "up 42 seconds, 3 connections open, 7 served\r\n2 databases: fruit tools\r\n"
                 "strategies: exact prefix nprefix substring suffix " + std::string(re_available() ? "re " : "") +
                     "regexp soundex lev word first last (. is lev)\r\n.\r\n250 ok\r\n"},
        Exchange{"ShowUnknown", "SHOW FOO", k501},
        Exchange{"Status", "STATUS", "210 status [up 42 s, 3 open, 7 served, 1 commands here]\r\n"},
        Exchange{"StatusWithWords", "STATUS now", k501},
        Exchange{"Client", "CLIENT \"dict 1.13\" on Linux", "250 ok\r\n"},
        Exchange{"ClientWithoutText", "CLIENT", k501},
        Exchange{"Quit", "QUIT", "221 Closing connection\r\n"},
        Exchange{"OptionMime", "OPTION MIME", "250 ok - MIME headers will be sent\r\n"},
        Exchange{"OptionUnknown", "OPTION COLOUR", k501},
        Exchange{"AuthNotImplemented", "AUTH user secret", "502 Command not implemented\r\n"},
        Exchange{"UnknownCommand", "FROBNICATE now", k500},
        Exchange{"GarbageCommand", "\x01\x02\x03", k500},
        Exchange{"BlankLineAsksNothing", "", ""},
        Exchange{"SpacesAskNothing", " \t ", ""}),
    [](const testing::TestParamInfo<Exchange>& info) { return std::string(info.param.name); });

class SessionTest : public testing::Test {
 protected:
  FakeBackend backend_ = make_backend();
  ServerFacts facts_ = make_facts();
  Session session_{backend_, facts_, "<1.2.3@testhost>"};
};

TEST_F(SessionTest, BannerNamesHostSoftwareCapabilitiesAndMsgId) {
  std::string out;
  session_.greet(out);
  EXPECT_EQ(out, "220 testhost lexitab serve 9.9 <mime> <1.2.3@testhost>\r\n");
}

TEST_F(SessionTest, HelpIsATextBodyThenOk) {
  std::string out = answer(session_, "HELP\r\n");
  EXPECT_EQ(out.rfind("113 help text follows\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("\r\nDEFINE database word"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 11), ".\r\n250 ok\r\n") << out;
}

TEST_F(SessionTest, MimeHeaderStartsEveryTextBodyOnceAsked) {
  EXPECT_EQ(answer(session_, "DEFINE fruit apple\r\n"),
            "150 1 definitions retrieved - definitions follow\r\n" + kApple + "250 ok\r\n");
  answer(session_, "OPTION MIME\r\n");
  const std::string mime(DICT_MIME_HEADER);
  EXPECT_EQ(answer(session_, "DEFINE * apple\r\n"),
            "150 2 definitions retrieved - definitions follow\r\n"
            "151 \"Apple\" fruit \"Fruit words\"\r\n" + mime + "A round fruit.\r\nGrows on trees.\r\n.\r\n"
            "151 \"apple\" tools \"Tools\"\r\n" + mime + "A computer company.\r\n.\r\n250 ok\r\n");
  EXPECT_EQ(answer(session_, "MATCH fruit exact apple\r\n"),
            "152 1 matches found - text follows\r\n" + mime + "fruit \"Apple\"\r\n.\r\n250 ok\r\n");
  EXPECT_EQ(answer(session_, "SHOW INFO tools\r\n"),
            "112 database information follows\r\n" + mime + "Tools\r\n.\r\n250 ok\r\n");
}

TEST_F(SessionTest, LineArrivingInPiecesIsAnsweredOnceWhole) {
  std::string out;
  for (std::string_view piece : {"DEF", "INE fruit ", "app", "le\r", "\n"}) {
    EXPECT_EQ(session_.consume(piece, out, SIZE_MAX), piece.size());
    if (piece != "\n") {
      EXPECT_EQ(out, "") << "answered before the line ended";
    }
  }
  EXPECT_EQ(out, "150 1 definitions retrieved - definitions follow\r\n" + kApple + "250 ok\r\n");
}

TEST_F(SessionTest, BareLineFeedEndsALine) {
  EXPECT_EQ(answer(session_, "STATUS\nQUIT\n"),
            "210 status [up 42 s, 3 open, 7 served, 1 commands here]\r\n221 Closing connection\r\n");
}

TEST_F(SessionTest, PipelinedCommandsAreAnsweredInOrder) {
  EXPECT_EQ(answer(session_, "DEFINE fruit cherry\r\nFOO\r\nDEFINE nosuch x\r\nCLIENT me\r\n"),
            k552 + k500 + k550 + "250 ok\r\n");
  EXPECT_EQ(session_.client_text(), "me");
}

// A line may hold 1024 bytes with its CRLF (or LF); one more is refused,
// and the session takes up again at the next line.
TEST_F(SessionTest, LineLimitCountsTheLineEnd) {
  const std::string head = "DEFINE fruit ";
  auto line_of = [&](std::size_t content) { return head + std::string(content - head.size(), 'a'); };
  EXPECT_EQ(answer(session_, line_of(1022) + "\r\n"), k552);
  EXPECT_EQ(answer(session_, line_of(1023) + "\n"), k552);
  EXPECT_EQ(answer(session_, line_of(1023) + "\r\n"), "500 Syntax error, line too long\r\n");
  EXPECT_EQ(answer(session_, line_of(1024) + "\n"), "500 Syntax error, line too long\r\n");
  EXPECT_EQ(answer(session_, "DEFINE tools axe\r\n"),
            "150 1 definitions retrieved - definitions follow\r\n151 \"axe\" tools \"Tools\"\r\n"
            "A chopping tool.\r\n.\r\n250 ok\r\n");
}

TEST_F(SessionTest, MegabyteLineIsRefusedOnceWithBoundedMemory) {
  std::string out;
  std::string chunk(4096, 'x');
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(session_.consume(chunk, out, SIZE_MAX), chunk.size());
    ASSERT_LT(session_.held_bytes(), DICT_LINE_LIMIT);
  }
  EXPECT_EQ(out, "500 Syntax error, line too long\r\n") << "the refusal comes once, as soon as it is known";
  out.clear();
  session_.consume("still the same line\r\nSTATUS\r\n", out, SIZE_MAX);
  EXPECT_EQ(out, "210 status [up 42 s, 3 open, 7 served, 1 commands here]\r\n");
}

TEST_F(SessionTest, RandomBytesGetErrorCodesOnlyAndTheSessionGoesOn) {
  std::mt19937 random(2628);
  std::string garbage(1 << 16, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  std::string out;
  for (std::size_t at = 0; at < garbage.size(); at += 1000) {
    std::string_view piece = std::string_view(garbage).substr(at, 1000);
    ASSERT_EQ(session_.consume(piece, out, SIZE_MAX), piece.size());
  }
  // The last line of noise ends here.
  session_.consume("\r\n", out, SIZE_MAX);
  ASSERT_FALSE(out.empty());
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string code = out.substr(at, 4);
    EXPECT_TRUE(code == "500 " || code == "501 ") << out.substr(at, end - at);
    at = end + 2;
  }
  out.clear();
  session_.consume("DEFINE tools axe\r\n", out, SIZE_MAX);
  EXPECT_EQ(out.rfind("150 1 definitions retrieved", 0), 0u) << out;
}

TEST_F(SessionTest, StopsTakingLinesOnceOutputReachesItsBound) {
  const std::string commands = "DEFINE fruit apple\r\nDEFINE fruit apple\r\nSTATUS\r\n";
  std::string out = "unsent bytes";
  std::size_t taken = session_.consume(commands, out, out.size() + 1);
  EXPECT_EQ(taken, std::string("DEFINE fruit apple\r\n").size()) << "one line, then the bound is reached";
  EXPECT_EQ(session_.consume(commands.substr(taken), out, out.size()), 0u) << "at the bound, nothing is taken";
}

TEST_F(SessionTest, NothingIsReadAfterQuit) {
  std::string out;
  std::string input = "QUIT\r\nHELP\r\n";
  EXPECT_EQ(session_.consume(input, out, SIZE_MAX), 6u);
  EXPECT_TRUE(session_.finished());
  EXPECT_EQ(out, "221 Closing connection\r\n");
}

TEST_F(SessionTest, MatchAsksEachDatabaseForAtMostTheLimit) {
  Session limited(backend_, facts_, "<id>", SessionLimits{1});
  EXPECT_EQ(answer(limited, "MATCH fruit prefix a\r\n"),
            "152 1 matches found - text follows\r\nfruit \"Apple\"\r\n.\r\n250 ok\r\n");
  EXPECT_EQ(backend_.last_match_limit, 1u);
}

TEST(SessionFailures, UnreadableDatabaseIs420UnlessAnotherAnswers) {
  FakeDatabase broken({"broken", "Broken", ""}, {{"apple", "never seen"}}, true);
  FakeDatabase tools{{"tools", "Tools", ""}, {{"apple", "A computer company."}}};
  FakeBackend backend({broken, tools});
  ServerFacts facts = make_facts();
  Session session(backend, facts, "<id>");
  std::vector<std::string> logged;
  session.on_backend_error = [&](const std::string& line) { logged.push_back(line); };
  EXPECT_EQ(answer(session, "DEFINE broken apple\r\n"), "420 Server temporarily unavailable\r\n");
  EXPECT_EQ(answer(session, "MATCH broken exact apple\r\n"), "420 Server temporarily unavailable\r\n");
  EXPECT_EQ(answer(session, "DEFINE * apple\r\n"),
            "150 1 definitions retrieved - definitions follow\r\n151 \"apple\" tools \"Tools\"\r\n"
            "A computer company.\r\n.\r\n250 ok\r\n");
  EXPECT_EQ(answer(session, "MATCH ! exact apple\r\n"),
            "152 1 matches found - text follows\r\ntools \"apple\"\r\n.\r\n250 ok\r\n");
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], "broken: cannot read the file");
}

// An article that can no longer be read once its answer has begun (a file
// cut short under the server) ends the connection: no status may follow
// its first lines, and a text cut short must not pass for the whole.
TEST(SessionFailures, TextThatCannotBeReadBreaksTheAnswerOff) {
  FakeDatabase cut({"cut", "Cut", ""}, {{"tome", std::string(40000, 'x')}});
  cut.readable_bytes = 20000;
  FakeBackend backend({cut});
  ServerFacts facts = make_facts();
  Session session(backend, facts, "<id>");
  std::vector<std::string> logged;
  session.on_backend_error = [&](const std::string& line) { logged.push_back(line); };
  std::string out;
  const std::string define = "DEFINE cut tome\r\n";
  EXPECT_EQ(session.consume(define + "STATUS\r\n", out, SIZE_MAX), define.size());
  EXPECT_TRUE(session.finished());
  EXPECT_FALSE(session.answering());
  EXPECT_EQ(session.broken_off(), "cut: the file ends at byte 20000 of the text");
  EXPECT_EQ(logged, std::vector<std::string>{session.broken_off()});
  const std::string head = "150 1 definitions retrieved - definitions follow\r\n151 \"tome\" cut \"Cut\"\r\n";
  ASSERT_EQ(out.rfind(head, 0), 0u) << out.substr(0, 200);
  EXPECT_EQ(out.find_first_not_of("x\r\n", head.size()), std::string::npos) << "article lines, no status, no end";
}

TEST(SessionFailures, NoDatabasesIs554) {
  FakeBackend backend({});
  ServerFacts facts = make_facts();
  Session session(backend, facts, "<id>");
  EXPECT_EQ(answer(session, "SHOW DB\r\n"), "554 No databases present\r\n");
  EXPECT_EQ(answer(session, "DEFINE * apple\r\n"), k552);
}

// A DEFINE's answer is written as the output drains, its articles read a
// piece at a time: drained at any bound, the client gets the bytes of the
// answer written at once, while the output waiting never holds more than
// the bound and what one piece of an article gives.
TEST(SessionAnswers, DrainedAtAnyBoundADefineGivesTheSameBytes) {
  std::string article;
  for (int i = 0; article.size() < 200000; ++i) {
    article += ".line " + std::to_string(i) + " \x1b[1m" + std::string(static_cast<std::size_t>(i % 1500), 'w') +
               (i % 3 ? "\r\n" : "\n");
  }
  FakeDatabase tomes{{"tomes", "Tomes", ""}, {{"tome", article}, {"tome", "A short one."}, {"leaf", "A leaf."}}};
  FakeBackend backend({tomes});
  ServerFacts facts = make_facts();
  const std::string commands = "DEFINE tomes tome\r\nDEFINE tomes leaf\r\n";
  Session at_once(backend, facts, "<id>");
  const std::string whole = answer(at_once, commands);
  ASSERT_GT(whole.size(), article.size());
  for (std::size_t bound : {1u, 100u, 4096u, 65536u}) {
    Session session(backend, facts, "<id>");
    std::string_view input = commands;
    std::string got, out;
    while (!input.empty() || session.answering()) {
      input.remove_prefix(session.consume(input, out, bound));
      EXPECT_LT(out.size(), bound + 3 * 16384 + DICT_LINE_LIMIT) << "waiting with a bound of " << bound;
      got += out;
      out.clear();
    }
    EXPECT_EQ(got, whole) << "drained at " << bound;
  }
}

// Keys a line cannot carry are left out of a MATCH; a description is cut
// to fit the 151 line; article lines too long for the protocol are broken
// at spaces, and joining the pieces gives them back.
TEST(SessionLimitsOfLines, UnsayableKeysLeftOutLongTextFitted) {
  std::string long_key(1100, 'k');
  std::string long_line;
  for (int i = 0; i < 400; ++i) long_line += "word" + std::to_string(i) + ' ';
  FakeDatabase odd{{"odd", std::string(2000, 'd'), ""},
                   {{"k\nk", "broken headword"}, {long_key, "long key"}, {"kite", long_line}}};
  FakeBackend backend({odd});
  ServerFacts facts = make_facts();
  Session session(backend, facts, "<id>");
  EXPECT_EQ(answer(session, "MATCH odd prefix k\r\n"),
            "152 1 matches found - text follows\r\nodd \"kite\"\r\n.\r\n250 ok\r\n");
  std::string out = answer(session, "DEFINE odd kite\r\nSHOW DB\r\n");
  std::size_t head = out.find("151 ");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(out.substr(head, out.find("\r\n", head) - head), "151 \"kite\" odd \"" + std::string(1005, 'd') + "\"");
  std::string rejoined;
  int pieces = 0;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - at, DICT_LINE_LIMIT) << "line at byte " << at;
    if (out.compare(at, 4, "word") == 0) {
      rejoined += out.substr(at, end - at);
      ++pieces;
    }
    at = end + 2;
  }
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(rejoined, long_line);
}

}  // namespace
