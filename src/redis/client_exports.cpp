// The flat kvlRedis exports: each converts its arguments, calls one operation of the RedisClient
// behind the handle and converts the result back. Every export accepts a null handle: it gives
// the export's failure result and has no other effect.
#include <memory>

#include "common/c_boundary.h"
#include "korvelan/redis/redis_client.h"
#include "kvlredis.h"

using korvelan::detail::CopyToBufferPadded;
using korvelan::detail::Guard;
using korvelan::detail::kAllOnes;
using korvelan::detail::TextArg;
using korvelan::redis::RedisClient;
using korvelan::redis::RedisClientInterface;

namespace {

using Client = korvelan::detail::Handle<RedisClient>;

// Made on the first kvlRedisGetGlobal; destroyed when the library is unloaded.
std::unique_ptr<RedisClient> gGlobal;

// The text of the last kvlRedisLastEror call, for all handles and threads. Made once, even
// when several threads make the first call together; made after the global client's holder, so
// it is freed before that client at unload.
std::u16string& LastErrorBuffer() {
  // A function-local static is built on first use, and the language lets one thread build it while
  // others wait.
  static std::u16string buffer;
  return buffer;
}

// Failure result of kvlRedisLastEror and kvlRedisCmdParams. It has static storage, so the pointer
// stays readable after the export returns.
constexpr char16_t kEmpty[] = u"";

int32_t Flag(bool value) { return value ? 1 : 0; }

}  // namespace

extern "C" {

// Every call returns the same client. gGlobal stays its owner, so the caller holds a borrowed
// pointer and kvlRedisDelete ignores it.
KORVELAN_EXPORT void* kvlRedisGetGlobal(void) {
  return Guard<void*>(nullptr, [] {
    // If construction throws, gGlobal is still null and the next call tries again.
    if (!gGlobal) gGlobal = std::make_unique<RedisClient>();
    return gGlobal.get();
  });
}

KORVELAN_EXPORT void* kvlRedisCreate(void) { return Client::New(); }

// Differs from kvlRedisCreateByArgsLocal only in the last constructor argument: true here, false
// there.
KORVELAN_EXPORT void* kvlRedisCreateByArgs(int64_t argc, const char16_t* const* argv) {
  return Client::New(argc, argv, true);
}

KORVELAN_EXPORT void* kvlRedisCreateByArgsLocal(int64_t argc, const char16_t* const* argv) {
  return Client::New(argc, argv, false);
}

KORVELAN_EXPORT void kvlRedisDelete(void* h) {
  // The global client belongs to gGlobal, which would free it a second time at unload, so its
  // handle is skipped here. Before the global client exists, gGlobal.get() is null and a null
  // handle is skipped by the same test; afterwards a null handle goes on to Client::Delete.
  if (h != gGlobal.get()) Client::Delete(h);
}

KORVELAN_EXPORT int32_t kvlRedisConnected(void* h) {
  return Client::Guard(h, 0, [](RedisClient& client) { return Flag(client.connected()); });
}

KORVELAN_EXPORT const char16_t* kvlRedisLastEror(void* h) {
  return Client::Guard<const char16_t*>(h, kEmpty, [](RedisClient& client) {
    std::u16string& buffer = LastErrorBuffer();
    // The text is put into the shared buffer, so the returned pointer doesn't depend on the client
    // living on. It holds until the next call of this export, with whichever handle, changes the
    // buffer.
    buffer = client.lastError();
    return buffer.c_str();
  });
}

KORVELAN_EXPORT int32_t kvlRedisGetString(void* h, const char16_t* key, char16_t* buf, uint64_t n,
                                          int32_t* isNil) {
  // Nil is reported apart from failure: the result is 0 only when the call itself fails, and then
  // neither buf nor *isNil has been written. After success buf is filled from value even when nil
  // is set, so a caller has to look at *isNil to tell nil from a stored text.
  return Client::Guard(h, 0, [&](RedisClient& client) {
    std::u16string value;
    bool nil = false;
    if (!client.getString(TextArg(key), value, nil)) return 0;
    if (isNil != nullptr) *isNil = Flag(nil);
    CopyToBufferPadded(value, buf, n);
    return 1;
  });
}

// Fails with null where the other text exports give kEmpty, and has no nil flag. The client's
// pointer is handed on without a copy, so the client decides how long it lives.
KORVELAN_EXPORT const char16_t* kvlRedisGetStringRef(void* h, const char16_t* key) {
  // Not exported from the class, but called from inside the library as any other member.
  return Client::Guard<const char16_t*>(
      h, nullptr, [&](RedisClient& client) { return client.getStringRef(TextArg(key)); });
}

KORVELAN_EXPORT int32_t kvlRedisSetString(void* h, const char16_t* key, const char16_t* value,
                                          int32_t expire, int32_t onlyIfAbsent) {
  return Client::Guard(h, 0, [&](RedisClient& client) {
    // Any nonzero onlyIfAbsent counts as true, so 2 and -1 act like 1; expire is passed on
    // unchanged.
    return Flag(client.setString(TextArg(key), TextArg(value), expire, onlyIfAbsent != 0));
  });
}

KORVELAN_EXPORT int32_t kvlRedisGetNum(void* h, const char16_t* key, int64_t* value,
                                       int32_t* isNil) {
  return Client::Guard(h, 0, [&](RedisClient& client) {
    int64_t local = 0;
    bool nil = false;
    // getNum writes straight into the caller's variable. With a null value the number lands in
    // local and is dropped, which lets a caller ask for isNil alone.
    if (!client.getNum(TextArg(key), value != nullptr ? *value : local, nil)) return 0;
    if (isNil != nullptr) *isNil = Flag(nil);
    return 1;
  });
}

KORVELAN_EXPORT int32_t kvlRedisSetNum(void* h, const char16_t* key, int64_t value, int32_t expire,
                                       int32_t onlyIfAbsent) {
  return Client::Guard(h, 0, [&](RedisClient& client) {
    return Flag(client.setNum(TextArg(key), value, expire, onlyIfAbsent != 0));
  });
}

KORVELAN_EXPORT int32_t kvlRedisGetBinary(void* h, const char16_t* key, void** data, uint64_t* size,
                                          int32_t* isNil) {
  return Client::Guard(h, 0, [&](RedisClient& client) {
    void* localData = nullptr;
    uint64_t localSize = 0;
    bool nil = false;
    // data and size are replaced by locals independently, so either may be null without the other.
    if (!client.getBinary(TextArg(key), data != nullptr ? data : &localData,
                          size != nullptr ? *size : localSize, nil)) {
      return 0;
    }
    if (isNil != nullptr) *isNil = Flag(nil);
    return 1;
  });
}

KORVELAN_EXPORT int32_t kvlRedisSetBinary(void* h, const char16_t* key, const void* data,
                                          uint64_t size, int32_t expire, int32_t onlyIfAbsent) {
  return Client::Guard(h, 0, [&](RedisClient& client) {
    return Flag(client.setBinary(TextArg(key), data, size, expire, onlyIfAbsent != 0));
  });
}

KORVELAN_EXPORT uint64_t kvlRedisAppendBinary(void* h, const char16_t* key, const void* data,
                                              uint64_t size) {
  // Failure is kAllOnes here, not the 0 of the int32_t exports, so callers must not test this
  // result as a flag.
  return Client::Guard(h, kAllOnes, [&](RedisClient& client) {
    return client.appendBinary(TextArg(key), data, size);
  });
}

KORVELAN_EXPORT int32_t kvlRedisDelKey(void* h, const char16_t* key) {
  return Client::Guard(h, 0,
                       [&](RedisClient& client) { return Flag(client.delKey(TextArg(key))); });
}

KORVELAN_EXPORT int32_t kvlRedisLockKey(void* h, const char16_t* key) {
  // The second argument of lockKey is fixed at 0; callers of the flat interface can't choose it.
  return Client::Guard(h, 0,
                       [&](RedisClient& client) { return Flag(client.lockKey(TextArg(key), 0)); });
}

KORVELAN_EXPORT int32_t kvlRedisLockedKey(void* h, const char16_t* key) {
  return Client::Guard(h, 0,
                       [&](RedisClient& client) { return Flag(client.lockedKey(TextArg(key))); });
}

KORVELAN_EXPORT int32_t kvlRedisUnlockKey(void* h, const char16_t* key) {
  return Client::Guard(h, 0,
                       [&](RedisClient& client) { return Flag(client.unlockKey(TextArg(key))); });
}

KORVELAN_EXPORT int32_t kvlRedisIncrementKey(void* h, const char16_t* key, int64_t* value) {
  return Client::Guard(h, 0, [&](RedisClient& client) {
    int64_t local = 0;
    // The key is incremented even when value is null; only the new number is then dropped.
    return Flag(client.incrKey(TextArg(key), value != nullptr ? *value : local));
  });
}

KORVELAN_EXPORT double kvlRedisLastCommandDuration(void* h) {
  // A null handle gives 0.0, so the result alone doesn't show whether a command was timed.
  return Client::Guard(h, 0.0, [](RedisClient& client) { return client.lastCommandDuration(); });
}

KORVELAN_EXPORT void kvlRedisAccDurationReset(void* h) {
  Client::GuardVoid(h, [](RedisClient& client) { client.accDurationReset(); });
}

KORVELAN_EXPORT double kvlRedisAccDurationGet(void* h) {
  return Client::Guard(h, 0.0, [](RedisClient& client) { return client.accDurationGet(); });
}

KORVELAN_EXPORT const char16_t* kvlRedisCmdParams(void* h) {
  // No copy is made, unlike in kvlRedisLastEror: cmdParams has to return a reference to a string
  // that outlives this call, since a temporary would be gone before the caller reads it.
  return Client::Guard<const char16_t*>(
      h, kEmpty, [](RedisClient& client) { return client.cmdParams().c_str(); });
}

}  // extern "C"
