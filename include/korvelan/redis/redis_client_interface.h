// The interface of every Redis client object: string, number and binary values with an optional
// expiry and an only-if-absent flag, appends, deletion, counters, key locks, command timings, the
// last error and the settings as an argument list.
//
// Keys and values are UTF-16 here; they travel to the server as UTF-8. The order of the virtual
// operations is part of the exported interface and never changes.
//
// An object serves one thread at a time.
#ifndef KORVELAN_REDIS_REDIS_CLIENT_INTERFACE_H_
#define KORVELAN_REDIS_REDIS_CLIENT_INTERFACE_H_

#include <cstdint>
#include <string>

#include "korvelan/export.h"

namespace korvelan::redis {

// Its type information is that of the library, so that a dynamic_cast from it works across the
// library's boundary.
class KORVELAN_EXPORT RedisClientInterface {
 public:
  RedisClientInterface() = default;
  // Defined in the library, so that the virtual table is the library's in every build.
  virtual ~RedisClientInterface();
  RedisClientInterface(const RedisClientInterface&) = delete;
  RedisClientInterface& operator=(const RedisClientInterface&) = delete;

  // True when the key holds a text (value = the text), a number (value = its decimal text) or is
  // absent (isNil = true, value empty).
  virtual bool getString(const std::u16string& key, std::u16string& value, bool& isNil) = 0;
  // The key's text in a buffer the object owns, valid until the next getStringRef on this object
  // (and, for a client through Sentinel, until its master changes). Empty for an absent key,
  // null on failure.
  virtual const char16_t* getStringRef(const std::u16string& key) = 0;
  // Stores a text; expire in seconds, 0 for none. With onlyIfAbsent an existing key makes the
  // call fail ("the key is already exists").
  virtual bool setString(const std::u16string& key, const std::u16string& value, int32_t expire,
                         bool onlyIfAbsent) = 0;
  // The key's value read as a decimal 64-bit number, or isNil = true for an absent key.
  virtual bool getNum(const std::u16string& key, int64_t& value, bool& isNil) = 0;
  // Stores the number as its decimal text.
  virtual bool setNum(const std::u16string& key, int64_t value, int32_t expire,
                      bool onlyIfAbsent) = 0;
  // Points data at the value's bytes and sets size to their count; for an absent key isNil = true,
  // data null and size 0. Borrowed: valid until the next key operation on this object.
  virtual bool getBinary(const std::u16string& key, void** data, uint64_t& size, bool& isNil) = 0;
  // Stores the bytes unchanged.
  virtual bool setBinary(const std::u16string& key, const void* data, uint64_t size, int32_t expire,
                         bool onlyIfAbsent) = 0;
  // Appends to an existing key and returns the value's new length; a missing key is not created
  // and gives the all-ones value, as does a failure.
  virtual uint64_t appendBinary(const std::u16string& key, const void* data, uint64_t size) = 0;
  // True when the server carried out the deletion, whether or not the key existed.
  virtual bool delKey(const std::u16string& key) = 0;
  // Sets the lock key (the key followed by ":lock") to "1", expiring after timeout seconds
  // unless timeout is 0.
  virtual bool lockKey(const std::u16string& key, int32_t timeout) = 0;
  // True when the lock key reads as the number 1.
  virtual bool lockedKey(const std::u16string& key) = 0;
  // Deletes the lock key.
  virtual bool unlockKey(const std::u16string& key) = 0;
  // Adds one to the key's number on the server and hands back the new value.
  virtual bool incrKey(const std::u16string& key, int64_t& value) = 0;
  // Milliseconds of the last command, on a monotonic clock.
  virtual double lastCommandDuration() = 0;
  // Sets the accumulated duration to 0.
  virtual void accDurationReset() = 0;
  // Milliseconds summed since construction or the last reset.
  virtual double accDurationGet() = 0;
  // Empty, or the reason of the last failure. Never holds the password.
  virtual std::u16string lastError() const = 0;
  // Whether the object holds a working connection now; never connects.
  virtual bool connected() const = 0;
  // The settings as an argument list ("-rh host:port ..."), for a child process. The reference
  // stays valid as long as the object; every call rebuilds the content.
  virtual const std::u16string& cmdParams() = 0;
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_CLIENT_INTERFACE_H_
