/* The least a DICT server can do: one thread, epoll, and for every line a
 * client sends one fixed answer in one send (a definition for DEFINE, "250
 * ok" for anything else), reading no dictionary. Timed with dict_bench
 * beside real servers, its queries a second are the ceiling the clients and
 * the machine leave any server.
 *
 *   dict_floor PORT        (listens on 127.0.0.1; SIGTERM or SIGINT ends it)
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

static const char banner[] = "220 floor <mime> <floor@localhost>\r\n";
static const char definition[] =
    "150 1 definitions retrieved\r\n151 \"word\" floor \"floor\"\r\nword\r\n  a definition\r\n.\r\n250 ok\r\n";
static const char ok[] = "250 ok\r\n";

struct client {
  int fd;
  size_t held;
  char line[4096];
};

static void answer(struct client *c) {
  char *start = c->line, *end;
  while ((end = memchr(start, '\n', c->held - (size_t)(start - c->line))) != NULL) {
    const char *text = strncasecmp(start, "DEFINE", 6) == 0 ? definition : ok;
    if (send(c->fd, text, strlen(text), MSG_NOSIGNAL) < 0) break;
    start = end + 1;
  }
  c->held -= (size_t)(start - c->line);
  memmove(c->line, start, c->held);
  if (c->held == sizeof c->line) c->held = 0; /* a line too long: dropped */
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dict_floor PORT\n");
    return 2;
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(argv[1]))};
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (bind(listener, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(listener, 256) != 0) {
    perror("dict_floor");
    return 2;
  }
  int ep = epoll_create1(EPOLL_CLOEXEC);
  struct epoll_event ev = {.events = EPOLLIN, .data.ptr = NULL};
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  struct epoll_event events[256];
  for (;;) {
    int n = epoll_wait(ep, events, 256, -1);
    for (int i = 0; i < n; ++i) {
      struct client *c = events[i].data.ptr;
      if (c == NULL) {
        int fd;
        while ((fd = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          struct client *nc = calloc(1, sizeof *nc);
          nc->fd = fd;
          struct epoll_event cev = {.events = EPOLLIN, .data.ptr = nc};
          epoll_ctl(ep, EPOLL_CTL_ADD, fd, &cev);
          send(fd, banner, sizeof banner - 1, MSG_NOSIGNAL);
        }
        continue;
      }
      ssize_t got = recv(c->fd, c->line + c->held, sizeof c->line - c->held, 0);
      if (got <= 0) {
        close(c->fd);
        free(c);
        continue;
      }
      c->held += (size_t)got;
      answer(c);
    }
  }
}
