// The protocol: line framing, the command table and each command's answer.
#include "server/session.h"

#include <algorithm>
#include <string>

#include "query/screen_text.h"
#include "server/command_line.h"
#include "server/protocol_text.h"

std::vector<const MatchStrategy*> dict_strategies() {
  std::vector<const MatchStrategy*> offered;
  for (std::size_t i = 0; i < MATCH_STRATEGY_COUNT; ++i) {
    const MatchStrategy& s = MATCH_STRATEGIES[i];
    if (s.kind != MatchKind::fuzzy && find_match_strategy(s.name) == &s) offered.push_back(&s);
  }
  return offered;
}

namespace {

bool same_keyword(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// `s` double-quoted in at most `room` bytes, cut at a UTF-8 boundary when
// it does not fit whole; a string with a line break in it gives "".
std::string quoted_within(std::string_view s, std::size_t room) {
  std::size_t cut = utf8_prefix(s, room >= 2 ? room - 2 : 0);
  while (true) {
    std::string q;
    if (!append_quoted(q, s.substr(0, cut))) return "\"\"";
    if (q.size() <= room || cut == 0) return q;
    cut = utf8_prefix(s, cut - 1);
  }
}

// What is left of `limit` bytes once `used` are taken, and never less
// than the two bytes of an empty quoted string.
std::size_t room_after(std::size_t used, std::size_t limit) { return limit > used + 2 ? limit - used : 2; }

// The databases a DEFINE or MATCH names: "*" all of them, "!" all of them
// until one has an answer, otherwise the one of that name.
struct Selection {
  std::vector<std::size_t> databases;
  bool first_only = false;
  bool known = true;
};

Selection select_databases(const std::vector<DatabaseInfo>& dbs, const std::string& name) {
  Selection s;
  if (name == "*" || name == "!") {
    for (std::size_t i = 0; i < dbs.size(); ++i) s.databases.push_back(i);
    s.first_only = name == "!";
    return s;
  }
  for (std::size_t i = 0; i < dbs.size(); ++i) {
    if (dbs[i].name == name) {
      s.databases.push_back(i);
      return s;
    }
  }
  s.known = false;
  return s;
}

const char kHelp[] =
    "Commands (names in any case; words may be quoted with ' or \", and \\ takes the next byte):\n"
    "DEFINE database word          the definitions of a word\n"
    "MATCH database strategy word  the headwords that match a word\n"
    "SHOW DB, SHOW DATABASES       the databases served\n"
    "SHOW STRAT, SHOW STRATEGIES   the matching strategies\n"
    "SHOW INFO database            what a database holds\n"
    "SHOW SERVER                   about this server\n"
    "OPTION MIME                   start every text with a MIME header\n"
    "CLIENT text                   say who the client is\n"
    "STATUS                        the server's counters\n"
    "HELP                          this text\n"
    "QUIT                          close the connection\n"
    "\n"
    "database: a name from SHOW DB, * for all of them, ! for the first that has the word\n"
    "strategy: a name from SHOW STRAT, . for the default (lev)\n"
    "nprefix takes SKIP#COUNT#PREFIX: the COUNT matches of PREFIX after the first SKIP\n";

constexpr std::size_t kClientTextMax = 256;

// The most bytes of an article read at once while its answer is sent.
constexpr std::size_t kTextPiece = 16384;

}  // namespace

const Session::CommandEntry Session::kCommands[] = {
    {"DEFINE", &Session::define},          {"MATCH", &Session::match},
    {"SHOW", &Session::show},              {"CLIENT", &Session::client},
    {"STATUS", &Session::status},          {"HELP", &Session::help},
    {"QUIT", &Session::quit},              {"OPTION", &Session::option},
    {"AUTH", &Session::not_implemented},   {"SASLAUTH", &Session::not_implemented},
    {"SASLRESP", &Session::not_implemented},
};

Session::Session(Backend& backend, const ServerFacts& facts, std::string msg_id, SessionLimits limits)
    : backend_(backend), facts_(facts), msg_id_(std::move(msg_id)), limits_(limits) {}

void Session::greet(std::string& out) const {
  append_status(out, 220, facts_.host + ' ' + facts_.software + " <mime> " + msg_id_);
}

std::size_t Session::consume(std::string_view input, std::string& out, std::size_t out_limit,
                             std::size_t* line_budget) {
  go_on(out, out_limit);
  std::size_t taken = 0;
  while (taken < input.size() && !finished_ && !answer_ && out.size() < out_limit &&
         (line_budget == nullptr || *line_budget > 0)) {
    std::string_view rest = input.substr(taken);
    std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      taken = input.size();
      if (discarding_) break;
      if (line_.size() + rest.size() >= DICT_LINE_LIMIT) {
        // With its LF still to come, this line is already past the limit.
        append_status(out, 500, "Syntax error, line too long");
        line_.clear();
        discarding_ = true;
      } else {
        line_.append(rest);
      }
      break;
    }
    taken += lf + 1;
    if (line_budget != nullptr) --*line_budget;
    if (discarding_) {
      discarding_ = false;
      continue;
    }
    if (line_.size() + lf + 1 > DICT_LINE_LIMIT) {
      append_status(out, 500, "Syntax error, line too long");
      line_.clear();
      continue;
    }
    line_.append(rest.substr(0, lf));
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    answer(line_, out);
    line_.clear();
    go_on(out, out_limit);
  }
  return taken;
}

void Session::answer(std::string_view line, std::string& out) {
  CommandLine command = split_command_line(line);
  if (command.words.empty()) {
    // A blank line asks nothing and gets nothing; garbage is not a command.
    if (command.malformed) append_status(out, 500, "Syntax error, command not recognized");
    return;
  }
  const CommandEntry* entry = nullptr;
  for (const CommandEntry& e : kCommands) {
    if (same_keyword(command.words[0], e.name)) entry = &e;
  }
  if (!entry) {
    append_status(out, 500, "Syntax error, command not recognized");
    return;
  }
  ++commands_;
  if (command.malformed) {
    append_status(out, 501, "Syntax error, illegal parameters");
    return;
  }
  (this->*entry->run)(command.words, out);
}

// A DEFINE's answer once its 150 line is out: each definition's 151 line,
// then its text, read a piece at a time as the output drains; then 250.
struct Session::DefineAnswer {
  struct Found {
    std::size_t db;
    Definition definition;
  };
  std::string word;  // as asked: names a definition whose headword no line can carry
  std::vector<Found> found;
  std::size_t next = 0;          // the definition being written
  bool in_text = false;          // its 151 line is out
  std::uint64_t text_read = 0;   // bytes of its text read so far
  TextBody body;
};

Session::~Session() = default;

void Session::define(const std::vector<std::string>& words, std::string& out) {
  if (words.size() != 3) return append_status(out, 501, "Syntax error, illegal parameters");
  const std::vector<DatabaseInfo>& dbs = backend_.databases();
  Selection selection = select_databases(dbs, words[1]);
  if (!selection.known) return append_status(out, 550, "Invalid database, use \"SHOW DB\" for list of databases");
  auto answer = std::make_unique<DefineAnswer>();
  bool failed = false;
  for (std::size_t db : selection.databases) {
    DefineResult result = backend_.define(db, words[2]);
    if (!result.error.empty()) {
      failed = true;
      if (on_backend_error) on_backend_error(dbs[db].name + ": " + result.error);
      continue;
    }
    for (Definition& d : result.definitions) answer->found.push_back({db, std::move(d)});
    if (selection.first_only && !result.definitions.empty()) break;
  }
  if (answer->found.empty()) {
    if (failed) return append_status(out, 420, "Server temporarily unavailable");
    return append_status(out, 552, "No match");
  }
  append_status(out, 150, std::to_string(answer->found.size()) + " definitions retrieved - definitions follow");
  answer->word = words[2];
  answer_ = std::move(answer);
}

void Session::go_on(std::string& out, std::size_t out_limit) {
  char piece[kTextPiece];
  while (answer_ && out.size() < out_limit) {
    DefineAnswer& a = *answer_;
    if (a.next == a.found.size()) {
      answer_.reset();
      return append_status(out, 250, "ok");
    }
    const DefineAnswer::Found& f = a.found[a.next];
    const DatabaseInfo& info = backend_.databases()[f.db];
    if (!a.in_text) {
      // 151 "headword" name "description": the headword keeps what room the
      // name leaves, the description takes the rest.
      // A headword with a line break in it is named by the word asked for.
      std::string headword = screen_text(f.definition.headword, false);
      if (headword.find('\n') != std::string::npos) headword = a.word;
      std::string line = "151 ";
      std::size_t room = room_after(line.size() + info.name.size() + 2, DICT_LINE_LIMIT - 2);
      std::string quoted_head = quoted_within(headword, room_after(2, room));
      line += quoted_head + ' ' + info.name + ' ' +
              quoted_within(screen_text(info.description, false), room_after(quoted_head.size(), room));
      out += line + "\r\n";
      a.body.begin(out, mime_);
      a.in_text = true;
      a.text_read = 0;
    } else if (a.text_read < f.definition.text_length) {
      const std::uint64_t left = f.definition.text_length - a.text_read;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kTextPiece, left));
      std::string error;
      if (!f.definition.read_text(a.text_read, piece, n, &error)) {
        // Its first lines are out: no status can follow them, and a text
        // cut short must not pass for the whole. The connection ends.
        broken_off_ = info.name + ": " + error;
        if (on_backend_error) on_backend_error(broken_off_);
        finished_ = true;
        answer_.reset();
        return;
      }
      a.body.append(out, std::string_view(piece, n));
      a.text_read += n;
    } else {
      a.body.finish(out);
      a.in_text = false;
      ++a.next;
    }
  }
}

void Session::match(const std::vector<std::string>& words, std::string& out) {
  if (words.size() != 4) return append_status(out, 501, "Syntax error, illegal parameters");
  const std::vector<DatabaseInfo>& dbs = backend_.databases();
  Selection selection = select_databases(dbs, words[1]);
  if (!selection.known) return append_status(out, 550, "Invalid database, use \"SHOW DB\" for list of databases");
  const MatchStrategy* strategy = nullptr;
  for (const MatchStrategy* s : dict_strategies()) {
    if (words[2] == "." ? s->kind == DICT_DEFAULT_STRATEGY : same_keyword(words[2], s->name)) strategy = s;
  }
  if (!strategy) return append_status(out, 551, "Invalid strategy, use \"SHOW STRAT\" for a list of strategies");
  std::string body;
  std::size_t count = 0;
  bool failed = false;
  for (std::size_t db : selection.databases) {
    MatchResult result = backend_.match(db, strategy->kind, words[3], limits_.match_limit);
    if (!result.error.empty()) {
      failed = true;
      if (on_backend_error) on_backend_error(dbs[db].name + ": " + result.error);
      continue;
    }
    std::size_t before = count;
    for (const std::string& key : result.keys) {
      // A key with a line break, or too long for a line, cannot be named.
      std::string line = dbs[db].name + ' ';
      if (!append_quoted(line, screen_text(key, false)) || line.size() > DICT_TEXT_LINE_MAX) continue;
      body += line + '\n';
      ++count;
    }
    if (selection.first_only && count > before) break;
  }
  if (count == 0) {
    if (failed) return append_status(out, 420, "Server temporarily unavailable");
    return append_status(out, 552, "No match");
  }
  append_status(out, 152, std::to_string(count) + " matches found - text follows");
  append_text_body(out, body, mime_);
  append_status(out, 250, "ok");
}

void Session::show(const std::vector<std::string>& words, std::string& out) {
  if (words.size() == 2) {
    const std::string& what = words[1];
    if (same_keyword(what, "DB") || same_keyword(what, "DATABASES")) return show_databases(out);
    if (same_keyword(what, "STRAT") || same_keyword(what, "STRATEGIES")) return show_strategies(out);
    if (same_keyword(what, "SERVER")) return show_server(out);
  } else if (words.size() == 3 && same_keyword(words[1], "INFO")) {
    return show_info(words[2], out);
  }
  append_status(out, 501, "Syntax error, illegal parameters");
}

void Session::show_databases(std::string& out) {
  const std::vector<DatabaseInfo>& dbs = backend_.databases();
  if (dbs.empty()) return append_status(out, 554, "No databases present");
  std::string body;
  for (const DatabaseInfo& db : dbs) {
    body += db.name + ' ' +
            quoted_within(screen_text(db.description, false), room_after(db.name.size() + 1, DICT_TEXT_LINE_MAX)) + '\n';
  }
  append_status(out, 110, std::to_string(dbs.size()) + " databases present - text follows");
  append_text_body(out, body, mime_);
  append_status(out, 250, "ok");
}

void Session::show_strategies(std::string& out) {
  std::string body;
  const std::vector<const MatchStrategy*> offered = dict_strategies();
  for (const MatchStrategy* s : offered) body += std::string(s->name) + " \"" + s->description + "\"\n";
  append_status(out, 111, std::to_string(offered.size()) + " strategies available - text follows");
  append_text_body(out, body, mime_);
  append_status(out, 250, "ok");
}

void Session::show_info(const std::string& name, std::string& out) {
  for (const DatabaseInfo& db : backend_.databases()) {
    if (db.name != name) continue;
    append_status(out, 112, "database information follows");
    append_text_body(out, db.info, mime_);
    return append_status(out, 250, "ok");
  }
  append_status(out, 550, "Invalid database, use \"SHOW DB\" for list of databases");
}

void Session::show_server(std::string& out) {
  const std::vector<DatabaseInfo>& dbs = backend_.databases();
  std::string body = facts_.software + " on " + facts_.host + '\n';
  body += "up " + std::to_string(facts_.uptime ? facts_.uptime() : 0) + " seconds, " +
          std::to_string(facts_.connections_open) + " connections open, " +
          std::to_string(facts_.connections_served) + " served\n";
  body += std::to_string(dbs.size()) + " databases:";
  for (const DatabaseInfo& db : dbs) body += ' ' + db.name;
  body += "\nstrategies:";
  for (const MatchStrategy* s : dict_strategies()) body += std::string(" ") + s->name;
  body += std::string(" (. is ") + match_kind_name(DICT_DEFAULT_STRATEGY) + ")\n";
  append_status(out, 114, "server information follows");
  append_text_body(out, body, mime_);
  append_status(out, 250, "ok");
}

void Session::client(const std::vector<std::string>& words, std::string& out) {
  if (words.size() < 2) return append_status(out, 501, "Syntax error, illegal parameters");
  client_text_.clear();
  for (std::size_t i = 1; i < words.size(); ++i) client_text_ += (i > 1 ? " " : "") + words[i];
  if (client_text_.size() > kClientTextMax) client_text_.resize(utf8_prefix(client_text_, kClientTextMax));
  append_status(out, 250, "ok");
}

void Session::status(const std::vector<std::string>& words, std::string& out) {
  if (words.size() != 1) return append_status(out, 501, "Syntax error, illegal parameters");
  append_status(out, 210,
                "status [up " + std::to_string(facts_.uptime ? facts_.uptime() : 0) + " s, " +
                    std::to_string(facts_.connections_open) + " open, " + std::to_string(facts_.connections_served) +
                    " served, " + std::to_string(commands_) + " commands here]");
}

void Session::help(const std::vector<std::string>& words, std::string& out) {
  if (words.size() != 1) return append_status(out, 501, "Syntax error, illegal parameters");
  append_status(out, 113, "help text follows");
  append_text_body(out, kHelp, mime_);
  append_status(out, 250, "ok");
}

void Session::quit(const std::vector<std::string>& words, std::string& out) {
  if (words.size() != 1) return append_status(out, 501, "Syntax error, illegal parameters");
  append_status(out, 221, "Closing connection");
  finished_ = true;
}

void Session::option(const std::vector<std::string>& words, std::string& out) {
  if (words.size() != 2 || !same_keyword(words[1], "MIME")) {
    return append_status(out, 501, "Syntax error, illegal parameters");
  }
  mime_ = true;
  append_status(out, 250, "ok - MIME headers will be sent");
}

void Session::not_implemented(const std::vector<std::string>&, std::string& out) {
  append_status(out, 502, "Command not implemented");
}
