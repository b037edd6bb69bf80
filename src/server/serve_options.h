// The command line of `lexitab serve`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint16_t DICT_PORT = 2628;
constexpr unsigned WORKERS_MAX = 64;

// A numeric address to listen on.
struct ListenAddress {
  std::string host;  // an IPv4 or IPv6 address, without brackets
  std::uint16_t port = DICT_PORT;
  bool ipv6 = false;
};

struct ServeOptions {
  std::vector<ListenAddress> listen;  // 127.0.0.1:2628 unless told otherwise
  unsigned max_clients = 1000;        // connections served at once
  unsigned idle_timeout = 300;        // seconds without traffic; 0: never
  std::string user;                   // switched to after binding; empty: stay
  unsigned workers = 0;               // threads serving clients; 0: one per CPU (at most WORKERS_MAX)
  std::vector<std::string> files;     // the dictionaries, in order
  std::size_t output_limit = 64 * 1024;  // unsent bytes past which a client's commands wait
  std::size_t commands_per_turn = 4;     // lines a client's turn answers before the other clients' turns
  std::size_t match_limit = 1000;        // keys per database per MATCH
};

struct ParsedServeOptions {
  ServeOptions options;
  bool help = false;  // --help: print serve_usage(), nothing else
  std::string error;  // not empty: what is wrong with the command line
};

// The usage of lexitab serve (and lexitab-serve), made from the rows its
// options are read by.
std::string serve_usage();

// Reads the arguments after "serve" as every command's are read
// (lexitab/options.h): "--name value" or "--name=value", "--" ends them.
ParsedServeOptions parse_serve_options(const std::vector<std::string>& args);

// Reads "ADDR", "ADDR:PORT", "[ADDR6]" or "[ADDR6]:PORT" (an IPv6 address
// without a port may also stand bare). Gives false and sets *error when it
// is none of these or the address is not numeric.
bool parse_listen_address(std::string_view text, ListenAddress* address, std::string* error);

// "127.0.0.1:2628" or "[::1]:2628".
std::string format_listen_address(const ListenAddress& address);
