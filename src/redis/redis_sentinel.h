// One Redis Sentinel server, asked for the address of the current master of a named group.
// Every lookup opens its own connection and closes it before returning; nothing is cached.
// Held by shared ownership; used by one thread at a time.
#ifndef KORVELAN_REDIS_REDIS_SENTINEL_H_
#define KORVELAN_REDIS_REDIS_SENTINEL_H_

#include <sys/time.h>

#include <cstdint>
#include <memory>
#include <string>

namespace korvelan::redis {

class RedisSentinel {
 public:
  // address: "host:port". Without a colon, or with the colon first, the Sentinel is
  // unconfigured and every lookup fails without contacting anything. Throws
  // std::invalid_argument (no digits) or std::out_of_range (outside 1 to 65535) when the port
  // text is no port number.
  RedisSentinel(const std::u16string& address, const std::u16string& masterName, int32_t timeout);

  // "host:port" of the Sentinel itself.
  std::u16string address() const;
  // True with "ip:port" of the master in result; false with result untouched and the reason in
  // lastError().
  bool masterAddress(std::string& result);
  // "sentinel: <host>: <text of the last failed lookup>".
  std::u16string lastError() const;
  // Where it is, for a subscription of its own to its announcements; host empty when
  // unconfigured.
  const std::string& host() const { return host_; }
  int32_t port() const { return port_; }

 private:
  std::string host_;
  std::string masterName_;
  std::string error_;
  int32_t port_ = 0;
  timeval connectTimeout_{};
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_SENTINEL_H_
