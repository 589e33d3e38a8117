// The two ways in which the client meets the network through hiredis: making a connection and
// sending commands on it. Both keep the library off process-wide state: the socket is
// close-on-exec from its creation, so programs that the caller starts inherit no Redis
// connection, and commands are written with MSG_NOSIGNAL instead of hiredis's plain write(), so
// that a server that has gone fails the command (EPIPE, "Broken pipe") instead of raising
// SIGPIPE, whose default action would end the caller's process.
#ifndef KORVELAN_REDIS_REDIS_CONNECTION_H_
#define KORVELAN_REDIS_REDIS_CONNECTION_H_

#include <sys/time.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#include "redis/hiredis_ptr.h"

namespace korvelan::redis {

// A blocking connection to host:port, bounded by the connect time-out as with
// redisConnectWithTimeout. Null with the connection's error text in `error` when it failed; null
// with `error` empty when hiredis could not make a context for it.
ContextPtr Connect(const std::string& host, int32_t port, const timeval& timeout,
                   std::string& error);

// Formats a command as redisCommand does and writes it whole; false with the error in the
// context's err and errstr, as hiredis reports its own.
bool Send(redisContext* context, const char* format, ...);
// redisCommand / redisvCommand on a blocking connection: the command, then its reply.
redisReply* Command(redisContext* context, const char* format, ...);
redisReply* CommandV(redisContext* context, const char* format, va_list args);

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_CONNECTION_H_
