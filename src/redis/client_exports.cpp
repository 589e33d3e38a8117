// The flat kvlRedis exports: each converts its arguments, calls one operation of the RedisClient
// behind the handle and converts the result back.
#include <memory>

#include "common/c_boundary.h"
#include "korvelan/redis/redis_client.h"
#include "kvlredis.h"

using korvelan::detail::CopyToBufferPadded;
using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;
using korvelan::detail::kAllOnes;
using korvelan::detail::TextArg;
using korvelan::redis::RedisClient;

namespace {

// Made on the first kvlRedisGetGlobal; destroyed when the library is unloaded.
std::unique_ptr<RedisClient> g_global;

// The text of the last kvlRedisLastEror call, for all handles and threads. Made once, even
// when several threads make the first call together; made after the global client's holder, so
// it is freed before that client at unload.
std::u16string& LastErrorBuffer() {
  static std::u16string buffer;
  return buffer;
}

RedisClient* Client(void* h) { return static_cast<RedisClient*>(h); }

int32_t Flag(bool value) { return value ? 1 : 0; }

}  // namespace

extern "C" {

KORVELAN_EXPORT void* kvlRedisGetGlobal(void) {
  return Guard<void*>(nullptr, [] {
    if (!g_global) g_global = std::make_unique<RedisClient>();
    return g_global.get();
  });
}

KORVELAN_EXPORT void* kvlRedisCreate(void) {
  return Guard<void*>(nullptr, [] { return new RedisClient(); });
}

KORVELAN_EXPORT void* kvlRedisCreateByArgs(int64_t argc, const char16_t* const* argv) {
  return Guard<void*>(nullptr, [&] { return new RedisClient(argc, argv, true); });
}

KORVELAN_EXPORT void* kvlRedisCreateByArgsLocal(int64_t argc, const char16_t* const* argv) {
  return Guard<void*>(nullptr, [&] { return new RedisClient(argc, argv, false); });
}

KORVELAN_EXPORT void kvlRedisDelete(void* h) {
  GuardVoid([&] {
    if (h == nullptr || h == g_global.get()) return;
    delete Client(h);
  });
}

KORVELAN_EXPORT int32_t kvlRedisConnected(void* h) {
  return Guard<int32_t>(0, [&] { return h != nullptr && Client(h)->connected() ? 1 : 0; });
}

KORVELAN_EXPORT const char16_t* kvlRedisLastEror(void* h) {
  static const char16_t kEmpty[] = u"";
  return Guard<const char16_t*>(kEmpty, [&] {
    std::u16string& buffer = LastErrorBuffer();
    buffer = h != nullptr ? Client(h)->lastError() : std::u16string();
    return buffer.c_str();
  });
}

KORVELAN_EXPORT int32_t kvlRedisGetString(void* h, const char16_t* key, char16_t* buf, uint64_t n,
                                          int32_t* isNil) {
  return Guard<int32_t>(0, [&] {
    if (h == nullptr) return 0;
    std::u16string value;
    bool nil = false;
    if (!Client(h)->getString(TextArg(key), value, nil)) return 0;
    if (isNil != nullptr) *isNil = Flag(nil);
    CopyToBufferPadded(value, buf, n);
    return 1;
  });
}

KORVELAN_EXPORT const char16_t* kvlRedisGetStringRef(void* h, const char16_t* key) {
  return Guard<const char16_t*>(nullptr, [&]() -> const char16_t* {
    if (h == nullptr) return nullptr;
    // Reached through the interface: this operation is not exported from the class.
    korvelan::redis::RedisClientInterface& client = *Client(h);
    return client.getStringRef(TextArg(key));
  });
}

KORVELAN_EXPORT int32_t kvlRedisSetString(void* h, const char16_t* key, const char16_t* value,
                                          int32_t expire, int32_t onlyIfAbsent) {
  return Guard<int32_t>(0, [&] {
    if (h == nullptr) return 0;
    return Flag(Client(h)->setString(TextArg(key), TextArg(value), expire, onlyIfAbsent != 0));
  });
}

KORVELAN_EXPORT int32_t kvlRedisGetNum(void* h, const char16_t* key, int64_t* value,
                                       int32_t* isNil) {
  return Guard<int32_t>(0, [&] {
    if (h == nullptr) return 0;
    int64_t local = 0;
    bool nil = false;
    if (!Client(h)->getNum(TextArg(key), value != nullptr ? *value : local, nil)) return 0;
    if (isNil != nullptr) *isNil = Flag(nil);
    return 1;
  });
}

KORVELAN_EXPORT int32_t kvlRedisSetNum(void* h, const char16_t* key, int64_t value, int32_t expire,
                                       int32_t onlyIfAbsent) {
  return Guard<int32_t>(0, [&] {
    if (h == nullptr) return 0;
    return Flag(Client(h)->setNum(TextArg(key), value, expire, onlyIfAbsent != 0));
  });
}

KORVELAN_EXPORT int32_t kvlRedisGetBinary(void* h, const char16_t* key, void** data, uint64_t* size,
                                          int32_t* isNil) {
  return Guard<int32_t>(0, [&] {
    if (h == nullptr) return 0;
    void* localData = nullptr;
    uint64_t localSize = 0;
    bool nil = false;
    if (!Client(h)->getBinary(TextArg(key), data != nullptr ? data : &localData,
                              size != nullptr ? *size : localSize, nil)) {
      return 0;
    }
    if (isNil != nullptr) *isNil = Flag(nil);
    return 1;
  });
}

KORVELAN_EXPORT int32_t kvlRedisSetBinary(void* h, const char16_t* key, const void* data,
                                          uint64_t size, int32_t expire, int32_t onlyIfAbsent) {
  return Guard<int32_t>(0, [&] {
    if (h == nullptr) return 0;
    return Flag(Client(h)->setBinary(TextArg(key), data, size, expire, onlyIfAbsent != 0));
  });
}

KORVELAN_EXPORT uint64_t kvlRedisAppendBinary(void* h, const char16_t* key, const void* data,
                                              uint64_t size) {
  return Guard<uint64_t>(kAllOnes, [&] {
    if (h == nullptr) return kAllOnes;
    return Client(h)->appendBinary(TextArg(key), data, size);
  });
}

KORVELAN_EXPORT int32_t kvlRedisDelKey(void* h, const char16_t* key) {
  return Guard<int32_t>(0, [&] { return h != nullptr && Client(h)->delKey(TextArg(key)) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t kvlRedisLockKey(void* h, const char16_t* key) {
  return Guard<int32_t>(
      0, [&] { return h != nullptr && Client(h)->lockKey(TextArg(key), 0) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t kvlRedisLockedKey(void* h, const char16_t* key) {
  return Guard<int32_t>(0,
                        [&] { return h != nullptr && Client(h)->lockedKey(TextArg(key)) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t kvlRedisUnlockKey(void* h, const char16_t* key) {
  return Guard<int32_t>(0,
                        [&] { return h != nullptr && Client(h)->unlockKey(TextArg(key)) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t kvlRedisIncrementKey(void* h, const char16_t* key, int64_t* value) {
  return Guard<int32_t>(0, [&] {
    if (h == nullptr) return 0;
    int64_t local = 0;
    return Flag(Client(h)->incrKey(TextArg(key), value != nullptr ? *value : local));
  });
}

KORVELAN_EXPORT double kvlRedisLastCommandDuration(void* h) {
  return Guard<double>(0.0, [&] { return h != nullptr ? Client(h)->lastCommandDuration() : 0.0; });
}

KORVELAN_EXPORT void kvlRedisAccDurationReset(void* h) {
  GuardVoid([&] {
    if (h != nullptr) Client(h)->accDurationReset();
  });
}

KORVELAN_EXPORT double kvlRedisAccDurationGet(void* h) {
  return Guard<double>(0.0, [&] { return h != nullptr ? Client(h)->accDurationGet() : 0.0; });
}

KORVELAN_EXPORT const char16_t* kvlRedisCmdParams(void* h) {
  static const char16_t kEmpty[] = u"";
  return Guard<const char16_t*>(
      kEmpty, [&] { return h != nullptr ? Client(h)->cmdParams().c_str() : kEmpty; });
}

}  // extern "C"
