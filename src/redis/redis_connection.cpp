#include "redis/redis_connection.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/tcp_socket.h"

namespace korvelan::redis {
namespace {

// Marks the connection failed as hiredis marks it on its own failures.
void Fail(redisContext* context, int code, const char* text) {
  context->err = code;
  std::snprintf(context->errstr, sizeof context->errstr, "%s", text);
}

bool SendV(redisContext* context, const char* format, va_list args) {
  char* command = nullptr;
  const int length = redisvFormatCommand(&command, format, args);
  if (length < 0) {
    Fail(context, length == -1 ? REDIS_ERR_OOM : REDIS_ERR_OTHER,
         length == -1 ? "Out of memory" : "Invalid format string");
    return false;
  }
  int error = 0;
  const bool sent = platform::SendAll(context->fd, command, static_cast<size_t>(length), error);
  redisFreeCommand(command);
  if (!sent) {
    char text[sizeof context->errstr];
    Fail(context, REDIS_ERR_IO, ::strerror_r(error, text, sizeof text));
  }
  return sent;
}

}  // namespace

ContextPtr Connect(const std::string& host, int32_t port, const timeval& timeout,
                   std::string& error) {
  const int fd = platform::ConnectTcp(host, port, timeout, error);
  if (fd < 0) return nullptr;
  ContextPtr context(redisConnectFd(fd));
  if (!context) ::close(fd);
  return context;
}

bool Send(redisContext* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool sent = SendV(context, format, args);
  va_end(args);
  return sent;
}

redisReply* Command(redisContext* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  redisReply* reply = CommandV(context, format, args);
  va_end(args);
  return reply;
}

redisReply* CommandV(redisContext* context, const char* format, va_list args) {
  if (!SendV(context, format, args)) return nullptr;
  // Nothing is left for hiredis to write: it only reads the reply.
  void* reply = nullptr;
  if (redisGetReply(context, &reply) != REDIS_OK) return nullptr;
  return static_cast<redisReply*>(reply);
}

}  // namespace korvelan::redis
