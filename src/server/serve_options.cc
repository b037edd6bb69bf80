// Options of lexitab serve, checked before anything is opened or bound.
#include "server/serve_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "lexitab/options.h"

namespace {

const char kServeHead[] =
    "Usage: lexitab serve [OPTIONS] FILE...\n"
    "Serve dictionaries over the DICT protocol (RFC 2229).\n";
const char kServeTail[] = "\nSIGHUP reopens the files; SIGTERM and SIGINT stop the server.\n";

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

namespace {

// The options' rows, taking their values into *o; `numbers` holds the
// numbers read until they are checked into *o.
std::vector<OptionRow> serve_rows(ServeOptions* o, unsigned long long* numbers) {
  return {
      {"--listen", nullptr, "ADDR[:PORT]", "listen here (repeatable; IPv6 as [ADDR]:PORT);\ndefault 127.0.0.1:2628",
       [o](const std::string& value) {
         ListenAddress address;
         std::string why;
         if (!parse_listen_address(value, &address, &why)) return "--listen " + why;
         o->listen.push_back(address);
         return std::string();
       }},
      {"--max-clients", nullptr, "N",
       "connections served at once (default 1000); past\nthem a new client gets 420 and is closed",
       take_number("--max-clients", 1, kMaxClientsCeiling, &numbers[0])},
      {"--idle-timeout", nullptr, "S", "close a connection after S seconds without\ntraffic (default 300; 0: never)",
       take_number("--idle-timeout", 0, kIdleTimeoutCeiling, &numbers[1])},
      {"--workers", nullptr, "N", "threads serving clients (default: one per CPU)",
       take_number("--workers", 1, WORKERS_MAX, &numbers[2])},
      {"--user", nullptr, "NAME",
       "switch to this user once listening; needed when\nstarted as root ('--user root' to stay root)",
       [o](const std::string& value) {
         if (value.empty()) return std::string("--user needs a user name");
         o->user = value;
         return std::string();
       }},
  };
}

}  // namespace

std::string serve_usage() {
  ServeOptions unused;
  unsigned long long numbers[3];
  return usage_text(kServeHead, serve_rows(&unused, numbers), kServeTail);
}

ParsedServeOptions parse_serve_options(const std::vector<std::string>& args) {
  ParsedServeOptions parsed;
  ServeOptions& o = parsed.options;
  unsigned long long numbers[3] = {o.max_clients, o.idle_timeout, o.workers};
  ParsedOptions read = read_options(args, serve_rows(&o, numbers));
  parsed.help = read.help;
  parsed.error = read.error;
  if (parsed.help || !parsed.error.empty()) return parsed;
  o.max_clients = static_cast<unsigned>(numbers[0]);
  o.idle_timeout = static_cast<unsigned>(numbers[1]);
  o.workers = static_cast<unsigned>(numbers[2]);
  o.files = std::move(read.positionals);
  if (o.files.empty()) {
    parsed.error = "no dictionary to serve: give at least one FILE";
    return parsed;
  }
  if (o.listen.empty()) o.listen.push_back(ListenAddress{"127.0.0.1", DICT_PORT, false});
  return parsed;
}
