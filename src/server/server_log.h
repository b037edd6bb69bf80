// The server's log: one line per event on standard error, with the
// priority prefix journald reads when standard error is the journal.
#pragma once

#include <string>
#include <string_view>

enum class LogLevel { error, warning, info };

// Writes `text` (made printable) as one line with one write, so that lines
// from concurrent writers do not mix.
void log_line(LogLevel level, std::string_view text);

// `s` with control bytes, DEL, backslashes and double quotes escaped as
// \xNN, \\ and \", cut after `max` bytes with "..." marking the cut: safe to
// put in a log line however it was made.
std::string printable(std::string_view s, std::size_t max = 200);
