// Binding the listening sockets.
#include "server/listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/server_log.h"

namespace {

constexpr int kListenBacklog = 1024;

}  // namespace

std::string address_text(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
  }
  if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a.sin6_port));
  }
  return "unknown";
}

bool listen_on(const std::vector<ListenAddress>& addresses, std::vector<int>* sockets, std::vector<std::string>* bound) {
  auto fail = [sockets](const std::string& why) {
    log_line(LogLevel::error, why);
    for (int fd : *sockets) close(fd);
    sockets->clear();
    return false;
  };
  for (const ListenAddress& a : addresses) {
    sockaddr_storage addr{};
    socklen_t len;
    if (a.ipv6) {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
      in6.sin6_family = AF_INET6;
      in6.sin6_port = htons(a.port);
      inet_pton(AF_INET6, a.host.c_str(), &in6.sin6_addr);
      len = sizeof in6;
    } else {
      auto& in4 = reinterpret_cast<sockaddr_in&>(addr);
      in4.sin_family = AF_INET;
      in4.sin_port = htons(a.port);
      inet_pton(AF_INET, a.host.c_str(), &in4.sin_addr);
      len = sizeof in4;
    }
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("cannot listen on " + format_listen_address(a) + ": socket: " + std::strerror(errno));
    sockets->push_back(fd);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // [::] means IPv6 only, so that 0.0.0.0 can be bound beside it.
    if (a.ipv6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, kListenBacklog) != 0) {
      return fail("cannot listen on " + format_listen_address(a) + ": " + std::strerror(errno));
    }
    sockaddr_storage actual{};
    socklen_t actual_len = sizeof actual;
    getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actual_len);
    bound->push_back(address_text(actual));
  }
  return true;
}

void raise_descriptor_limit(unsigned max_clients) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(max_clients) + SPARE_DESCRIPTORS;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    log_line(LogLevel::warning, "only " + std::to_string(limit.rlim_cur) + " file descriptors allowed; clients past " +
                                    std::to_string(limit.rlim_cur - SPARE_DESCRIPTORS) + " may be refused");
  }
}
