// Options of lexitab serve, checked before anything is opened or bound.
#include "server/serve_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

const char SERVE_USAGE[] =
    "Usage: lexitab serve [OPTIONS] FILE...\n"
    "Serve dictionaries over the DICT protocol (RFC 2229).\n"
    "\n"
    "Options:\n"
    "  --listen ADDR[:PORT]  listen here (repeatable; IPv6 as [ADDR]:PORT);\n"
    "                        default 127.0.0.1:2628\n"
    "  --max-clients N       connections served at once (default 1000); past\n"
    "                        them a new client gets 420 and is closed\n"
    "  --idle-timeout S      close a connection after S seconds without\n"
    "                        traffic (default 300; 0: never)\n"
    "  --user NAME           switch to this user once listening; needed when\n"
    "                        started as root ('--user root' to stay root)\n"
    "  --workers N           threads serving clients (default: one per CPU)\n"
    "  -h, --help            show this help\n"
    "\n"
    "SIGHUP reopens the files; SIGTERM and SIGINT stop the server.\n";

namespace {

constexpr unsigned kMaxClientsCeiling = 1000000;
constexpr unsigned kIdleTimeoutCeiling = 86400 * 7;

bool parse_number(std::string_view text, unsigned long long low, unsigned long long high, unsigned long long* value) {
  if (text.empty() || text.size() > 12) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace

bool parse_listen_address(std::string_view text, ListenAddress* address, std::string* error) {
  ListenAddress a;
  std::string_view host = text, port;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      *error = "'" + std::string(text) + "': no ']' after the IPv6 address";
      return false;
    }
    host = text.substr(1, close - 1);
    std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        *error = "'" + std::string(text) + "': expected ':PORT' after ']'";
        return false;
      }
      port = after.substr(1);
      if (port.empty()) {
        *error = "'" + std::string(text) + "': the port is missing";
        return false;
      }
    }
    a.ipv6 = true;
  } else {
    std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) {
        *error = "'" + std::string(text) + "': the port is missing";
        return false;
      }
    } else {
      a.ipv6 = colon != std::string_view::npos;
    }
  }
  a.host = std::string(host);
  unsigned char bytes[sizeof(in6_addr)];
  if (a.host.empty() || inet_pton(a.ipv6 ? AF_INET6 : AF_INET, a.host.c_str(), bytes) != 1) {
    *error = "'" + std::string(text) + "': not a numeric " + (a.ipv6 ? "IPv6" : "IPv4") + " address";
    return false;
  }
  if (!port.empty()) {
    unsigned long long p;
    if (!parse_number(port, 0, 65535, &p)) {
      *error = "'" + std::string(text) + "': the port is not a number from 0 to 65535";
      return false;
    }
    a.port = static_cast<std::uint16_t>(p);
  }
  *address = a;
  return true;
}

std::string format_listen_address(const ListenAddress& address) {
  std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(address.port);
}

ParsedServeOptions parse_serve_options(const std::vector<std::string>& args) {
  ParsedServeOptions parsed;
  ServeOptions& o = parsed.options;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      o.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      return parsed;
    }
    std::string name = arg, value;
    bool has_value = false;
    std::size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (name != "--listen" && name != "--max-clients" && name != "--idle-timeout" && name != "--user" &&
        name != "--workers") {
      parsed.error = "unknown option '" + arg + "'";
      return parsed;
    }
    if (!has_value) {
      if (i + 1 == args.size()) {
        parsed.error = name + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    unsigned long long number = 0;
    if (name == "--listen") {
      ListenAddress address;
      std::string why;
      if (!parse_listen_address(value, &address, &why)) {
        parsed.error = "--listen " + why;
        return parsed;
      }
      o.listen.push_back(address);
    } else if (name == "--max-clients") {
      if (!parse_number(value, 1, kMaxClientsCeiling, &number)) {
        parsed.error = "--max-clients '" + value + "': not a number from 1 to " + std::to_string(kMaxClientsCeiling);
        return parsed;
      }
      o.max_clients = static_cast<unsigned>(number);
    } else if (name == "--idle-timeout") {
      if (!parse_number(value, 0, kIdleTimeoutCeiling, &number)) {
        parsed.error = "--idle-timeout '" + value + "': not a number of seconds from 0 to " +
                       std::to_string(kIdleTimeoutCeiling);
        return parsed;
      }
      o.idle_timeout = static_cast<unsigned>(number);
    } else if (name == "--workers") {
      if (!parse_number(value, 1, WORKERS_MAX, &number)) {
        parsed.error = "--workers '" + value + "': not a number from 1 to " + std::to_string(WORKERS_MAX);
        return parsed;
      }
      o.workers = static_cast<unsigned>(number);
    } else {
      if (value.empty()) {
        parsed.error = "--user needs a user name";
        return parsed;
      }
      o.user = value;
    }
  }
  if (o.files.empty()) {
    parsed.error = "no dictionary to serve: give at least one FILE";
    return parsed;
  }
  if (o.listen.empty()) o.listen.push_back(ListenAddress{"127.0.0.1", DICT_PORT, false});
  return parsed;
}
