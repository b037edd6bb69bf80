// The listening sockets of lexitab serve: bound before the user is
// switched, shared by every event loop.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "server/serve_options.h"

// Binds and listens on every address, non-blocking. Gives the sockets and
// their addresses as "127.0.0.1:PORT" or "[::1]:PORT" (the port the system
// chose for 0); false, with the reason logged and every socket closed,
// when one cannot be bound.
bool listen_on(const std::vector<ListenAddress>& addresses, std::vector<int>* sockets, std::vector<std::string>* bound);

// "127.0.0.1:PORT", "[::1]:PORT", or "unknown".
std::string address_text(const sockaddr_storage& addr);

// Raises the limit on open files to fit `max_clients` connections and the
// descriptors beside them, as far as the hard limit allows (logged when
// that is not far enough).
void raise_descriptor_limit(unsigned max_clients);

// Descriptors kept beside the clients': listeners, epoll instances, the
// signal pipe, the spares, the dictionaries.
constexpr unsigned SPARE_DESCRIPTORS = 64;
