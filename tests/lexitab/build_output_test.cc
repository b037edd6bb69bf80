// Where the dictionary goes: only a regular file is ever replaced, a link
// is written through, long names fit, and a build that is interrupted or
// stopped by a file-size limit leaves the target as it was and nothing
// beside it.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "build_fixture.h"
#include "run_program.h"
#include "stardict_files.h"

namespace {

using BuildOutput = BuildCli;

bool is_kind(const std::string& path, mode_t kind) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

std::string link_text(const std::string& path) {
  char buffer[4096];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? "" : std::string(buffer, static_cast<std::size_t>(n));
}

bool finds_apple(const std::string& dictionary) {
  return run_program({LOOKUP_BINARY, dictionary, "apple"}).out.find("Article is:\nA fruit.") != std::string::npos;
}

// A target that exists and is not a regular file is refused before any
// input is read, and stays what it was.
TEST_F(BuildOutput, NonRegularTargetIsRefusedAndKept) {
  write_file(dir_ + "/in.tsv", "apple\tA fruit.\n");
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir_ + "/directory").c_str(), 0700), 0);
  ASSERT_EQ(symlink("fifo", (dir_ + "/link-to-fifo").c_str()), 0);
  struct Case {
    const char* name;
    mode_t kind;
    const char* reason;
  } cases[] = {
      {"fifo", S_IFIFO, "is a FIFO"},
      {"directory", S_IFDIR, "is a directory"},
      {"link-to-fifo", S_IFLNK, "is a FIFO"},
  };
  for (const auto& c : cases) {
    std::string target = dir_ + "/" + c.name;
    ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "-o", target, dir_ + "/in.tsv"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("not replaced"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(is_kind(target, c.kind)) << c.name << " was replaced";
    EXPECT_EQ(hidden_files(dir_), 0) << c.name;
  }
  EXPECT_EQ(link_text(dir_ + "/link-to-fifo"), "fifo");
}

// An output that is a file some input reads, by any name or link, is
// refused before anything is read or written: the dictionary would replace
// the input it was made from.
TEST_F(BuildOutput, OutputThatIsAnInputIsRefused) {
  const std::string tsv = "apple\tA fruit.\n";
  write_file(dir_ + "/in.tsv", tsv);
  write_file(dir_ + "/other.tsv", "banana\tA long fruit.\n");
  ASSERT_EQ(link((dir_ + "/in.tsv").c_str(), (dir_ + "/hard.tsv").c_str()), 0);
  ASSERT_EQ(symlink("in.tsv", (dir_ + "/link.lexitab").c_str()), 0);
  ASSERT_EQ(symlink("out.lexitab", (dir_ + "/to-target.tsv").c_str()), 0);
  write_file(dir_ + "/d.dict", "apple\nA fruit.\n");
  write_file(dir_ + "/d.index", "apple\tA\tP\n");
  write_file(dir_ + "/text", "apple\nA fruit.\n");
  ASSERT_TRUE(stardict_test::write_stardict(dir_, stardict_test::Plan{}, stardict_test::lay_out(stardict_test::Plan{})));
  write_file(dir_ + "/w.dsl", "apple\n\tA fruit.\n");
  write_file(dir_ + "/w.xdxf", "<xdxf><ar><k>apple</k>A fruit.</ar></xdxf>\n");
  write_file(dir_ + "/w.csv", "apple,A fruit.\n");  // through pyglossary
  write_file(dir_ + "/w.bgl", "not read");             // the same, by --format
  auto in = [&](const std::string& name) { return dir_ + "/" + name; };
  struct Case {
    const char* output;  // in the scratch directory; "-": standard output, sent to `redirected`
    std::vector<std::string> inputs;
    std::string reason;
    const char* redirected = "";  // standard input or output, a file in the scratch directory
  } cases[] = {
      {"in.tsv", {in("in.tsv")}, "in.tsv: is the same file as the input " + in("in.tsv") + ", and is not replaced"},
      {"hard.tsv", {in("in.tsv")}, "hard.tsv: is the same file as the input " + in("in.tsv")},
      {"link.lexitab", {in("in.tsv")}, "link.lexitab: is the same file as the input " + in("in.tsv")},
      {"out.lexitab", {in("to-target.tsv")}, "out.lexitab: is the same file as the input " + in("to-target.tsv")},
      {"in.tsv", {in("other.tsv"), in("in.tsv")}, "in.tsv: is the same file as the input " + in("in.tsv")},
      {"out.lexitab", {"-"}, "is the same file as /dev/stdin, which the input - reads", "out.lexitab"},
      {"d.dict", {in("d.index")}, "d.dict: is the same file as " + in("d.dict") + ", which the input " +
                                      in("d.index") + " reads"},
      {"d.index", {in("d.index")}, "d.index: is the same file as the input " + in("d.index")},
      {"text", {"--dict", in("text"), in("d.index")}, "text: is the same file as " + in("text") + ", which the input "},
      {"book.ifo", {in("book.ifo")}, "book.ifo: is the same file as the input " + in("book.ifo")},
      {"book.idx", {in("book.ifo")}, "book.idx: is the same file as " + in("book.idx") + ", which the input "},
      {"book.dict", {in("book.ifo")}, "book.dict: is the same file as " + in("book.dict") + ", which the input "},
      {"book.syn", {in("book.ifo")}, "book.syn: is the same file as " + in("book.syn") + ", which the input "},
      {"-", {in("in.tsv")}, "-: standard output is the same file as the input " + in("in.tsv") + ", and is not written",
       "in.tsv"},
      {"w.dsl", {in("w.dsl")}, "w.dsl: is the same file as the input " + in("w.dsl")},
      {"w.xdxf", {in("w.xdxf")}, "w.xdxf: is the same file as the input " + in("w.xdxf")},
      {"w.csv", {in("w.csv")}, "w.csv: is the same file as the input " + in("w.csv")},
      {"w.bgl", {"--format", "BabylonBgl", in("w.bgl")}, "w.bgl: is the same file as the input " + in("w.bgl")},
  };
  const char* kept[] = {"in.tsv", "out.lexitab", "d.dict", "d.index", "text", "book.ifo", "book.idx",
                        "book.dict", "book.syn", "w.dsl", "w.xdxf", "w.csv", "w.bgl"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + (" from " + c.inputs.back()));
    const bool to_standard_output = c.output == std::string("-");
    std::vector<std::string> before;
    for (const char* name : kept) before.push_back(read_file(in(name)));
    RunOptions redirect;
    if (*c.redirected != '\0') (to_standard_output ? redirect.stdout_path : redirect.stdin_path) = in(c.redirected);
    std::vector<std::string> argv{LEXITAB_BINARY, "build", "-q", "-o", to_standard_output ? "-" : in(c.output)};
    argv.insert(argv.end(), c.inputs.begin(), c.inputs.end());
    ProgramResult r = run_program(argv, redirect);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    for (std::size_t i = 0; i < std::size(kept); ++i) {
      // Standard output sent to a file empties it before the build starts.
      if (to_standard_output && kept[i] == std::string(c.redirected)) continue;
      EXPECT_TRUE(read_file(in(kept[i])) == before[i]) << kept[i] << " was changed";
    }
    EXPECT_EQ(hidden_files(dir_), 0);
    write_file(in("in.tsv"), tsv);
  }
  EXPECT_TRUE(is_kind(dir_ + "/link.lexitab", S_IFLNK));
}

// -o - writes the dictionary to standard output, the very bytes a file gets;
// a terminal is refused before any input is read, and a write that fails
// is a failure.
TEST_F(BuildOutput, DashWritesToStandardOutput) {
  write_file(dir_ + "/in.tsv", "apple\tA fruit.\nbanana\tA long fruit.\n");
  ASSERT_EQ(build({dir_ + "/in.tsv"}).status, 0);
  const std::string bytes = read_file(target_);
  int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  struct Case {
    const char* name;
    std::string standard_output;
    int status;
    const char* err;  // must appear on standard error
  } cases[] = {
      {"a file", dir_ + "/stdout", 0, ""},
      {"a terminal", ptsname(terminal), 1, "-: standard output is a terminal, and the dictionary is not written to one"},
      {"a full disk", "/dev/full", 1, "-: cannot write standard output: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions to;
    to.stdout_path = c.standard_output;
    ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "-o", "-", dir_ + "/in.tsv"}, to);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_TRUE(read_file(c.standard_output) == bytes) << "not the bytes -o FILE writes";
    }
  }
  char shown[16];
  EXPECT_LT(read(terminal, shown, sizeof shown), 1) << "bytes were written to the terminal";
  close(terminal);
  // A pipe gets the same bytes.
  int from_build = -1;
  pid_t pid = start_background_program({LEXITAB_BINARY, "build", "-q", "-o", "-", dir_ + "/in.tsv"}, &from_build);
  ASSERT_GT(pid, 0);
  std::string piped;
  char chunk[4096];
  for (ssize_t n; (n = read(from_build, chunk, sizeof chunk)) > 0;) piped.append(chunk, static_cast<std::size_t>(n));
  close(from_build);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(piped == bytes) << "not the bytes -o FILE writes";
}

// A symbolic link as target stays a link: the file it names is replaced,
// beside that file, or made when it does not exist yet.
TEST_F(BuildOutput, LinkTargetIsWrittenThrough) {
  write_file(dir_ + "/in.tsv", "apple\tA fruit.\n");
  ASSERT_EQ(mkdir((dir_ + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/b").c_str(), 0700), 0);
  write_file(dir_ + "/b/real.lexitab", "an earlier dictionary");
  struct Case {
    const char* link;
    const char* points_to;  // as the link holds it, relative to the link's folder
    const char* writes;     // the file that gets the dictionary
  } cases[] = {
      {"a/relative", "../b/real.lexitab", "b/real.lexitab"},
      {"a/dangling", "../b/new.lexitab", "b/new.lexitab"},
      {"a/chain", "relative", "b/real.lexitab"},
  };
  for (const auto& c : cases) {
    std::string link = dir_ + "/" + c.link;
    ASSERT_EQ(symlink(c.points_to, link.c_str()), 0);
    write_file(dir_ + "/b/real.lexitab", "an earlier dictionary");
    ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "-o", link, dir_ + "/in.tsv"});
    ASSERT_EQ(r.status, 0) << c.link << ": " << r.err;
    EXPECT_TRUE(is_kind(link, S_IFLNK)) << c.link << " was replaced";
    EXPECT_EQ(link_text(link), c.points_to);
    EXPECT_TRUE(is_kind(dir_ + "/" + c.writes, S_IFREG)) << c.writes;
    EXPECT_TRUE(finds_apple(dir_ + "/" + c.writes)) << c.writes;
    EXPECT_EQ(hidden_files(dir_ + "/a") + hidden_files(dir_ + "/b"), 0) << c.link;
  }
  ASSERT_EQ(symlink("loop", (dir_ + "/loop").c_str()), 0);
  ProgramResult loop = run_program({LEXITAB_BINARY, "build", "-q", "-o", dir_ + "/loop", dir_ + "/in.tsv"});
  EXPECT_EQ(loop.status, 1);
  EXPECT_NE(loop.err.find("loop"), std::string::npos) << loop.err;
}

// The temporary name stays within the 255 bytes a file name may have.
TEST_F(BuildOutput, TargetNamesUpTo255BytesAreBuilt) {
  write_file(dir_ + "/in.tsv", "apple\tA fruit.\n");
  for (std::size_t length : {247u, 248u, 250u, 255u}) {
    std::string target = dir_ + "/" + std::string(length - 8, 'n') + ".lexitab";
    ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "-o", target, dir_ + "/in.tsv"});
    EXPECT_EQ(r.status, 0) << length << ": " << r.err;
    EXPECT_TRUE(finds_apple(target)) << length;
    unlink(target.c_str());
  }
  ProgramResult too_long = run_program(
      {LEXITAB_BINARY, "build", "-q", "-o", dir_ + "/" + std::string(256, 'n'), dir_ + "/in.tsv"});
  EXPECT_EQ(too_long.status, 1);
  EXPECT_NE(too_long.err.find("File name too long"), std::string::npos) << too_long.err;
  EXPECT_EQ(hidden_files(dir_), 0);
}

// A file-size limit (ulimit -f) is a failed write like a full disk: status
// 1 with the reason, not death by SIGXFSZ.
TEST_F(BuildOutput, FileSizeLimitIsAWriteError) {
  std::string tsv;
  for (int i = 0; i < 2000; ++i) tsv += "word" + std::to_string(i) + "\tan article long enough to pass the limit\n";
  write_file(dir_ + "/in.tsv", tsv);
  RunOptions limited;
  limited.file_size = 16 * 1024;
  limited.file_size_signal_ignored = false;
  ProgramResult r = build({dir_ + "/in.tsv"}, limited);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  expect_untouched();
}

// Enough article records (past 65536) that a build with a second core
// writes them and its entry table at once; with shared articles, headwords
// whose folded forms meet, and aliases.
std::string many_entries() {
  std::string tsv;
  for (int i = 0; i < 100000; ++i) {
    std::string word = (i % 5 == 0 ? "Wört" : "wört") + std::to_string(i / 2);
    if (i % 7 == 3) {
      tsv += word + "\tthe same text for many\n";
    } else {
      tsv += word + "\tarticle " + std::to_string(i) + "\\nsecond line" + std::string(150, '.') + "\n";
    }
    if (i % 11 == 0) tsv += "alias" + std::to_string(i) + "\t\\=" + word + "\n";
    if (i % 13 == 0) tsv += i % 2 ? "\n" : "\r\n";  // blank lines
    // A line longer than the stretches a large file is taken apart in.
    if (i == 50001) tsv += "long\t" + std::string(3 << 20, 'x') + "\\n\r\n";
  }
  return tsv;
}

// The bytes do not depend on how many threads made them.
TEST_F(BuildOutput, OneThreadAndTwoWriteTheSameBytes) {
  if (!programs_can_fork_and_thread()) GTEST_SKIP() << "a second thread cannot run under this emulator";
  write_file(dir_ + "/in.tsv", many_entries());
  RunOptions one, two;
  one.environment = {"LEXITAB_THREADS=1"};
  two.environment = {"LEXITAB_THREADS=2"};
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", dir_ + "/one.lexitab", dir_ + "/in.tsv"}, one).status, 0);
  ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "-o", dir_ + "/two.lexitab", dir_ + "/in.tsv"}, two);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(dir_ + "/one.lexitab") == read_file(dir_ + "/two.lexitab")) << "the bytes differ";
  ProgramResult check = run_program({LEXITAB_BINARY, "check", dir_ + "/two.lexitab"}, two);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult found = run_program({LOOKUP_BINARY, dir_ + "/two.lexitab", "wört49999"}, two);
  EXPECT_NE(found.out.find("article 99999\nsecond line"), std::string::npos) << found.out;
  found = run_program({LOOKUP_BINARY, dir_ + "/two.lexitab", "long"}, two);
  EXPECT_NE(found.out.find(std::string(3 << 20, 'x') + "\n"), std::string::npos) << found.out.size();
  // A fault far into the file, where a second thread takes the lines
  // apart ahead, is met at its line as on one thread.
  std::string faulty = many_entries() + "no tab here\n";
  std::string line = std::to_string(std::count(faulty.begin(), faulty.end(), '\n'));
  write_file(dir_ + "/in.tsv", faulty);
  for (const RunOptions& threads : {one, two}) {
    ProgramResult refused = run_program({LEXITAB_BINARY, "build", "-q", "-o", dir_ + "/faulty.lexitab", dir_ + "/in.tsv"}, threads);
    EXPECT_EQ(refused.status, 1) << threads.environment[0];
    EXPECT_NE(refused.err.find("in.tsv:" + line + ": no tab between headword and article"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/faulty.lexitab"));
  }
}

// A write that fails while the article records and the entry table are
// written at once is reported as any failed write, and leaves nothing.
TEST_F(BuildOutput, FileSizeLimitWhileWritingOnTwoThreads) {
  if (!programs_can_fork_and_thread()) GTEST_SKIP() << "a second thread cannot run under this emulator";
  write_file(dir_ + "/in.tsv", many_entries());
  RunOptions two;
  two.environment = {"LEXITAB_THREADS=2"};
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", dir_ + "/whole.lexitab", dir_ + "/in.tsv"}, two).status, 0);
  auto size = static_cast<unsigned long long>(read_file(dir_ + "/whole.lexitab").size());
  std::string info = run_program({LEXITAB_BINARY, "info", dir_ + "/whole.lexitab"}).out;
  std::filesystem::remove(dir_ + "/whole.lexitab");
  unsigned long long articles_at = 0, articles_length = 0;
  std::size_t region = info.find("article region: offset ");
  ASSERT_NE(region, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + region, "article region: offset %llu, %llu bytes", &articles_at, &articles_length), 2);
  // Short of the end (in the entry table), and half-way through the
  // articles (past what the build sets aside in a file of its own, which
  // the limit stops too).
  for (unsigned long long limit : {size - 1, articles_at + articles_length / 2}) {
    SCOPED_TRACE(limit);
    RunOptions limited = two;
    limited.file_size = limit;
    ProgramResult r = build({dir_ + "/in.tsv"}, limited);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(target_ + ": write failed: File too large"), std::string::npos) << r.err;
    expect_untouched();
  }
}

// A build held reading a FIFO, with its temporary file made: gives the
// FIFO's write end (the caller closes it), or -1, the build stopped, when
// it does not get there.
class HeldBuild : public BuildCli {
 protected:
  int start_held(RunningProgram* program, const RunOptions& options = {}) {
    fifo_ = dir_ + "/in.fifo";
    if (mkfifo(fifo_.c_str(), 0600) != 0) return -1;
    RunOptions o = options;
    o.timeout_ms = 120000;
    *program = start_program({LEXITAB_BINARY, "build", "-q", "-o", target_, fifo_}, o);
    int fd = open_fifo_writer(fifo_);
    std::string lines = "apple\tA fruit.\n";
    for (int i = 0; i < 100; ++i) lines += "word" + std::to_string(i) + "\tan article\n";
    // The temporary file is made before any input is opened.
    bool held = fd >= 0 && write_all(fd, lines) && hidden_files(dir_) == 1;
    if (held) return fd;
    kill(program->pid, SIGKILL);
    finish_program(*program);
    if (fd >= 0) close(fd);
    return -1;
  }
  std::string fifo_;
};

// Interrupted, the build removes its temporary file and ends by the signal,
// so that the shell sees the usual status.
TEST_F(HeldBuild, InterruptionLeavesNothingBehind) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    RunningProgram p;
    int fd = start_held(&p);
    ASSERT_GE(fd, 0) << strsignal(sig);
    kill(p.pid, sig);
    ProgramResult r = finish_program(p);
    close(fd);
    EXPECT_EQ(r.signal, sig) << strsignal(sig) << ", status " << r.status << ": " << r.err;
    expect_untouched();
    unlink(fifo_.c_str());
  }
}

// A signal the build was started with ignored (nohup) stays ignored.
TEST_F(HeldBuild, IgnoredHangupDoesNotStopIt) {
  RunOptions nohup;
  nohup.ignored_signals = {SIGHUP};
  RunningProgram p;
  int fd = start_held(&p, nohup);
  ASSERT_GE(fd, 0);
  kill(p.pid, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  close(fd);
  ProgramResult r = finish_program(p);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(finds_apple(target_));
  EXPECT_EQ(hidden_files(dir_), 0);
}

}  // namespace
