#include "platform/tcp_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvelan::platform {
namespace {

std::string ErrnoText(int error) {
  char buf[128];
  return ::strerror_r(error, buf, sizeof buf);
}

// The wait in milliseconds, as hiredis derives it from a time value.
bool TimeoutMs(const timeval& timeout, long& ms) {
  if (timeout.tv_usec > 1000000 || timeout.tv_sec > (LONG_MAX - 999) / 1000) return false;
  ms = timeout.tv_sec * 1000 + (timeout.tv_usec + 999) / 1000;
  if (ms < 0 || ms > INT_MAX) ms = INT_MAX;
  return true;
}

struct AddressesFree {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

// Waits for a connection in progress; true when it stands.
bool AwaitConnection(int fd, long ms, std::string& error) {
  pollfd ready{fd, POLLOUT, 0};
  const int n = ::poll(&ready, 1, static_cast<int>(ms));
  if (n < 0) {
    error = "poll(2): " + ErrnoText(errno);
    return false;
  }
  if (n == 0) {
    error = ErrnoText(ETIMEDOUT);
    return false;
  }
  int failure = 0;
  socklen_t size = sizeof failure;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) < 0) {
    error = "getsockopt(SO_ERROR): " + ErrnoText(errno);
    return false;
  }
  if (failure != 0) {
    error = ErrnoText(failure);
    return false;
  }
  return true;
}

bool MakeReady(int fd, std::string& error) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    error = "fcntl(F_GETFL): " + ErrnoText(errno);
    return false;
  }
  if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    error = "fcntl(F_SETFL): " + ErrnoText(errno);
    return false;
  }
  const int yes = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) < 0) {
    error = "setsockopt(TCP_NODELAY): " + ErrnoText(errno);
    return false;
  }
  return true;
}

}  // namespace

int ConnectTcp(const std::string& host, int port, const timeval& timeout, std::string& error) {
  error.clear();
  long ms = 0;
  if (!TimeoutMs(timeout, ms)) {
    error = "Invalid timeout specified";
    return -1;
  }
  // hiredis writes the port into five characters, so a longer number is cut.
  char service[6];
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service, &hints, &found) != 0) {
    hints.ai_family = AF_INET6;
    const int rv = ::getaddrinfo(host.c_str(), service, &hints, &found);
    if (rv != 0) {
      error = ::gai_strerror(rv);
      return -1;
    }
  }
  const std::unique_ptr<addrinfo, AddressesFree> addresses(found);
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Close-on-exec from the start: no fork elsewhere can catch the socket without it.
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) < 0) {
      const int failure = errno;
      if (failure == EHOSTUNREACH) {
        ::close(fd);
        continue;
      }
      if (failure != EINPROGRESS) {
        error = ErrnoText(failure);
        ::close(fd);
        return -1;
      }
      if (!AwaitConnection(fd, ms, error)) {
        ::close(fd);
        return -1;
      }
    }
    if (!MakeReady(fd, error)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  error = "Can't create socket: " + ErrnoText(errno);
  return -1;
}

bool SendAll(int fd, const char* data, size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace korvelan::platform
