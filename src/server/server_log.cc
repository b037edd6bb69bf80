// Log lines on standard error.
#include "server/server_log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

std::string printable(std::string_view s, std::size_t max) {
  std::string out;
  const bool cut = s.size() > max;
  if (cut) s = s.substr(0, max);
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  if (cut) out += "...";
  return out;
}

void log_line(LogLevel level, std::string_view text) {
  // systemd sets JOURNAL_STREAM when standard error goes to the journal,
  // which then takes "<N>" at the start of a line as its priority.
  static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  std::string line;
  if (journal) line = level == LogLevel::error ? "<3>" : level == LogLevel::warning ? "<4>" : "<6>";
  line += "lexitab serve: ";
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;  // nowhere to report a lost log line
    done += static_cast<std::size_t>(n);
  }
}
