// TCP for the Redis client, in the two places where hiredis 0.14 would touch process-wide state.
//
// hiredis makes its sockets without close-on-exec, so every program that the caller starts
// would inherit them, and setting the flag afterwards leaves a window in which another thread's
// fork and exec still passes the socket on. ConnectTcp makes the socket itself with the flag and
// otherwise does what hiredis's own TCP connect does, with the same error texts, so that the
// connection can be handed to hiredis (redisConnectFd).
//
// hiredis writes with plain write(), which raises SIGPIPE when the peer has gone; the default
// action ends the process, and a library may neither change the disposition nor leave a signal
// behind. SendAll writes with MSG_NOSIGNAL, so no signal is raised at all.
#ifndef KORVELAN_PLATFORM_TCP_SOCKET_H_
#define KORVELAN_PLATFORM_TCP_SOCKET_H_

#include <sys/time.h>

#include <cstddef>
#include <string>

namespace korvelan::platform {

// Connects to host:port (IPv4 addresses of the name first, IPv6 ones only when it has none),
// waiting at most `timeout` for the connection (a negative time-out waits without limit). Returns
// a blocking socket with TCP_NODELAY and FD_CLOEXEC set, or -1 with the reason in `error`.
int ConnectTcp(const std::string& host, int port, const timeval& timeout, std::string& error);

// Writes all `size` bytes to a blocking socket, retrying after signals and short writes. A peer
// that has gone fails the write (EPIPE) without raising SIGPIPE. False with errno's value in
// `error` on failure.
bool SendAll(int fd, const char* data, size_t size, int& error);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_TCP_SOCKET_H_
