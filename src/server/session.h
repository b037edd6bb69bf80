// One client's conversation, as bytes in and responses out, with no
// socket in sight: the network layer feeds it what arrives and sends what
// it appends.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/backend.h"

// What the whole server knows about itself, for the banner, STATUS and
// SHOW SERVER. The network layer keeps the counters up to date.
struct ServerFacts {
  std::string host = "localhost";     // named in the banner and its msg-id
  std::string software;               // "lexitab serve VERSION"
  std::function<long long()> uptime;  // seconds since start; none: 0
  unsigned long connections_served = 0;
  unsigned long connections_open = 0;
};

struct SessionLimits {
  std::size_t match_limit = 1000;  // keys asked of each database per MATCH
};

// The strategies MATCH offers, in the order SHOW STRAT lists them: dictd's,
// those of the query module's that this build has.
std::vector<const MatchStrategy*> dict_strategies();
// The strategy "." stands for: lev, as dictd's, the best for spelling as
// RFC 2229 suggests (dict asks it for "perhaps you mean").
constexpr MatchKind DICT_DEFAULT_STRATEGY = MatchKind::lev;

class Session {
 public:
  // `msg_id` is the banner's unique id, angle brackets included.
  Session(Backend& backend, const ServerFacts& facts, std::string msg_id, SessionLimits limits = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Appends the 220 banner.
  void greet(std::string& out) const;

  // Takes bytes sent by the client. First goes on with the answer in
  // progress, if any; then each complete line (ended by LF, with or
  // without a CR before it) is answered into `out`; the bytes of an
  // unfinished line are kept for the next call, at most a line's limit of
  // them. A line longer than DICT_LINE_LIMIT is answered with 500 as soon
  // as that is known, and the bytes up to its end are dropped. Stops once
  // out.size() reaches `out_limit` (a DEFINE's answer then stays in
  // progress, its articles read as later calls go on with it), after QUIT,
  // and, when `line_budget` is given, once that many lines are taken (each
  // line taken counts one off it). Returns how many bytes of `input` it took.
  std::size_t consume(std::string_view input, std::string& out, std::size_t out_limit,
                      std::size_t* line_budget = nullptr);

  // An answer is in progress: consume() goes on with it before it takes
  // another line.
  bool answering() const { return answer_ != nullptr; }

  // QUIT has been answered, or an answer broke off: the connection is to
  // be closed once the output is sent, and nothing more is read.
  bool finished() const { return finished_; }

  // Why an answer broke off (an article that could no longer be read,
  // after its first lines had gone out); empty after QUIT.
  const std::string& broken_off() const { return broken_off_; }

  // The text of the client's CLIENT command, empty before one.
  const std::string& client_text() const { return client_text_; }
  unsigned long commands() const { return commands_; }
  // Bytes of an unfinished line held for the next call.
  std::size_t held_bytes() const { return line_.size(); }

  // Called with a line for the log when a database could not answer.
  std::function<void(const std::string&)> on_backend_error;

 private:
  void answer(std::string_view line, std::string& out);

  void define(const std::vector<std::string>& words, std::string& out);
  void match(const std::vector<std::string>& words, std::string& out);
  void show(const std::vector<std::string>& words, std::string& out);
  void client(const std::vector<std::string>& words, std::string& out);
  void status(const std::vector<std::string>& words, std::string& out);
  void help(const std::vector<std::string>& words, std::string& out);
  void quit(const std::vector<std::string>& words, std::string& out);
  void option(const std::vector<std::string>& words, std::string& out);
  void not_implemented(const std::vector<std::string>& words, std::string& out);

  struct DefineAnswer;
  // Goes on with the answer in progress until it ends or out.size()
  // reaches `out_limit`.
  void go_on(std::string& out, std::size_t out_limit);

  void show_databases(std::string& out);
  void show_strategies(std::string& out);
  void show_info(const std::string& name, std::string& out);
  void show_server(std::string& out);

  struct CommandEntry {
    const char* name;
    void (Session::*run)(const std::vector<std::string>&, std::string&);
  };
  static const CommandEntry kCommands[];

  Backend& backend_;
  const ServerFacts& facts_;
  std::string msg_id_;
  SessionLimits limits_;
  std::string line_;         // the unfinished line
  bool discarding_ = false;  // inside a line already answered as too long
  bool finished_ = false;
  std::string broken_off_;
  bool mime_ = false;
  std::unique_ptr<DefineAnswer> answer_;  // a DEFINE's answer being sent
  std::string client_text_;
  unsigned long commands_ = 0;
};
