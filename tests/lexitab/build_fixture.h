// What the tests of lexitab build share: a scratch directory holding a
// target with earlier contents, the build run as a user runs it, and gzip
// files written by hand.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

// A gzip file with one stored (uncompressed) block, as any gzip reader
// takes it; written by hand so the tests need no compression library.
inline void write_gzip(const std::string& path, const std::string& bytes) {
  using namespace std::string_literals;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto n = static_cast<std::uint16_t>(bytes.size());
  std::string gz = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"s;
  gz += "\x01"s + le32(n | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(~n)) << 16));
  gz += bytes + le32(crc) + le32(static_cast<std::uint32_t>(bytes.size()));
  write_file(path, gz);
}

// Opens a FIFO for writing once a program has opened it for reading; -1
// if none has within a minute.
inline int open_fifo_writer(const std::string& fifo) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

inline bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What `lookup DICT KEY` printed, taken apart: whether the whole key
// matched, the article record's offset and the article.
struct LookedUp {
  bool found = false;
  std::string offset;  // of the article record, from the "Found" line
  std::string article;
  std::string output;  // all it printed
};

inline LookedUp look_up(const std::string& dict, const std::string& key) {
  ProgramResult r = run_program({LOOKUP_BINARY, dict, key});
  EXPECT_EQ(r.status, 0) << r.out;
  LookedUp l;
  l.output = r.out;
  std::size_t found = r.out.find("Found " + std::to_string(key.size()) + " chars match");
  std::size_t offset = r.out.find("offset is ");
  std::size_t article = r.out.find("Article is:\n");
  if (found == std::string::npos || offset == std::string::npos || article == std::string::npos) return l;
  l.found = true;
  l.offset = r.out.substr(offset + 10, r.out.find('\n', offset) - offset - 10);
  l.article = r.out.substr(article + 12);
  return l;
}

class BuildCli : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_scratch_dir();
    target_ = dir_ + "/out.lexitab";
    write_file(target_, "an earlier dictionary");
  }
  void TearDown() override { remove_tree(dir_); }

  ProgramResult build(std::vector<std::string> args, const RunOptions& options = {}) {
    std::vector<std::string> argv{LEXITAB_BINARY, "build", "-q", "-o", target_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, options);
  }

  // The target still holds what it held, and nothing else is left beside it.
  void expect_untouched() {
    EXPECT_EQ(read_file(target_), "an earlier dictionary");
    EXPECT_EQ(hidden_files(dir_), 0) << "a temporary file was left behind";
  }

  // Files in `dir` whose names start with a dot: the builder's temporary files.
  static int hidden_files(const std::string& dir) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename().string()[0] == '.';
    return files;
  }

  std::string dir_, target_;
};

