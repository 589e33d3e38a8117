// TCP for the Redis client, in the places where hiredis 0.14 would touch process-wide state or
// wait without limit.
//
// hiredis makes its sockets without close-on-exec, so every program that the caller starts
// would inherit them, and setting the flag afterwards leaves a window in which another thread's
// fork and exec still passes the socket on. ConnectTcp makes the socket itself with the flag and
// otherwise does what hiredis's own TCP connect does, with the same error texts.
//
// hiredis writes with plain write(), which raises SIGPIPE when the peer has gone; the default
// action ends the process, and a library may neither change the disposition nor leave a signal
// behind. SendAll writes with MSG_NOSIGNAL, so no signal is raised at all.
//
// A peer that stops answering (a stopped process, a full window) must not hold the caller for
// ever: sends and receives give up when no progress was made for the time-out, and a signal
// that interrupts a wait never ends it early: the wait goes on, for up to one more time-out.
#ifndef KORVELAN_PLATFORM_TCP_SOCKET_H_
#define KORVELAN_PLATFORM_TCP_SOCKET_H_

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace korvelan::platform {

// The C library's text for an errno value.
std::string ErrnoText(int error);

// Connects to host:port (IPv4 addresses of the name first, IPv6 ones only when it has none),
// waiting at most `timeout` for the connection (a negative time-out waits without limit). Returns
// a blocking socket with TCP_NODELAY and FD_CLOEXEC set, or -1 with the reason in `error`. A
// signal during the wait does not end it early.
int ConnectTcp(const std::string& host, int port, const timeval& timeout, std::string& error);

// Sets the time-out after which SendAll and ReceiveSome give up on a socket that makes no
// progress (0 or less: no limit); false when the socket refuses it.
bool SetIoTimeout(int fd, int timeoutMs);

// How an exchange on a socket ended.
enum class IoResult { kDone, kTimedOut, kFailed };

// Writes all pieces (at most 8) to a blocking socket, retrying after signals and short writes,
// and gives up when no byte could be written for the socket's time-out (SetIoTimeout);
// `timeoutMs` is the same time-out, for the rest of a wait that a signal broke. A peer that has
// gone fails the write (EPIPE) without raising SIGPIPE. On kFailed, errno's value is in `error`.
IoResult SendAll(int fd, const iovec* pieces, size_t count, int timeoutMs, int& error);
// The same for one piece, without a time limit; false with errno's value in `error`.
bool SendAll(int fd, const char* data, size_t size, int& error);

// Receives what has arrived on a blocking socket, up to `size` bytes, waiting up to the
// socket's time-out (SetIoTimeout, and `timeoutMs` as in SendAll) for the first. `received` is 0
// when the peer closed its side; on kFailed, errno's value is in `error`.
IoResult ReceiveSome(int fd, char* data, size_t size, int timeoutMs, size_t& received, int& error);

// True when the peer has closed its side, by what has arrived so far; never waits.
bool PeerClosed(int fd);

// A resolved address to connect to later without a name lookup.
struct TcpAddress {
  sockaddr_storage address{};
  socklen_t size = 0;
};
// The addresses of host:port in ConnectTcp's order; empty with the reason in `error`.
std::vector<TcpAddress> ResolveTcp(const std::string& host, int port, std::string& error);

// The pieces of a connection made without ever waiting: StartConnect begins it on a
// non-blocking close-on-exec socket; ConnectOutcome tells, without waiting, whether it stands.
UniqueFd StartConnect(const TcpAddress& address);
enum class ConnectState { kPending, kConnected, kFailed };
ConnectState ConnectOutcome(int fd);
// What has arrived on a non-blocking socket, without waiting: false when the peer closed its
// side or the socket failed; `received` is 0 when nothing is there.
bool ReceiveNow(int fd, char* data, size_t size, size_t& received);
// A whole small write to a non-blocking socket that has room for it; false otherwise.
bool SendNow(int fd, const std::string& data);

// poll(2) that goes on after a signal for the rest of `timeoutMs` (negative: no limit); the
// number of ready descriptors, 0 when the time ran out, -1 on failure.
int PollFor(pollfd* fds, size_t count, int timeoutMs);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_TCP_SOCKET_H_
