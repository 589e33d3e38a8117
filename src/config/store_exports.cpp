// The flat kvlConf exports over one process-wide configuration store, and the INI path exports
// over one process-wide INI engine.
#include <cstdint>
#include <memory>
#include <string>

#include "common/c_boundary.h"
#include "korvelan/config/config_engine_ini.h"
#include "korvelan/config/config_store.h"
#include "kvlredis.h"

using korvelan::config::ConfigEngineIni;
using korvelan::config::ConfigStore;
using korvelan::detail::CopyToBufferPadded;
using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;
using korvelan::detail::Low32;  // an integer setting is 32 bits wide
using korvelan::detail::Succeeds;
using korvelan::detail::TextArg;

namespace {

// Made on first use by the exports that need them, once also under simultaneous first calls;
// kvlConfClear drops the store.
korvelan::detail::LazyGlobal<ConfigStore> gStore;
korvelan::detail::LazyGlobal<ConfigEngineIni> gIniEngine;

ConfigStore& Store() { return gStore.Get(); }

ConfigEngineIni& IniEngine() { return gIniEngine.Get(); }

// The default of a string read whose store call failed. Allocates nothing.
void CopyDefault(const char16_t* def, char16_t* buffer, uint64_t room) noexcept {
  // A view is built straight from the C text because this runs after a failure, possibly one of
  // memory, where a string copy could throw again.
  CopyToBufferPadded(def ? std::u16string_view(def) : std::u16string_view(), buffer, room);
}

// A string read: the store's result, or on failure the default in the buffer and 0.
template <class F>
uint64_t ReadString(const char16_t* def, char16_t* buffer, uint64_t room, F&& read) noexcept {
  uint64_t result = 0;
  if (Succeeds([&] { result = read(TextArg(def), buffer, buffer ? room : 0); })) return result;
  CopyDefault(def, buffer, room);
  return 0;
}

// The key of a table item, as the C caller names it.
ConfigItemKey Item(int32_t key) { return static_cast<ConfigItemKey>(key); }

// Leaves the result of `resolve` in `out`, or the name unchanged when resolving fails.
template <class F>
const char16_t* PathResult(std::u16string& out, const char16_t* name, F&& resolve) noexcept {
  if (!Succeeds([&] { out = resolve(TextArg(name)); }) &&
      !Succeeds([&] { out.assign(name ? name : u""); })) {
    out.clear();
  }
  return out.c_str();
}

}  // namespace

extern "C" {

KORVELAN_EXPORT void kvlConfClear(void) { gStore.Reset(); }

KORVELAN_EXPORT void kvlConfSetCurrentUser(int64_t user) {
  GuardVoid([&] { Store().setCurrentUser(user); });
}

KORVELAN_EXPORT int64_t kvlConfGetCurrentUser(void) {
  return Guard<int64_t>(0, [] {
    ConfigStore* store = gStore.Peek();
    return store != nullptr ? store->getCurrentUser() : 0;
  });
}

KORVELAN_EXPORT int64_t kvlConfGetIntPfx(int32_t key, const char16_t* suffix, int64_t def,
                                         const char16_t* ini) {
  return Guard<int64_t>(Low32<int32_t>(def), [&] {
    return Store().getInt(Item(key), TextArg(suffix), Low32<int32_t>(def), TextArg(ini));
  });
}

KORVELAN_EXPORT int64_t kvlConfGetInt(int32_t key, int64_t def, const char16_t* ini) {
  // A null suffix becomes the empty text, which leaves the row's key unchanged.
  return kvlConfGetIntPfx(key, nullptr, def, ini);
}

KORVELAN_EXPORT int64_t kvlConfSetIntPfx(int32_t key, const char16_t* suffix, int64_t value,
                                         const char16_t* ini) {
  return Guard<int64_t>(0, [&] {
    return Store().setInt(Item(key), TextArg(suffix), Low32<int32_t>(value), TextArg(ini));
  });
}

KORVELAN_EXPORT int64_t kvlConfSetInt(int32_t key, int64_t value, const char16_t* ini) {
  return kvlConfSetIntPfx(key, nullptr, value, ini);
}

KORVELAN_EXPORT uint64_t kvlConfGetStringPfx(int32_t key, const char16_t* suffix,
                                             const char16_t* def, char16_t* buffer, uint64_t room,
                                             const char16_t* ini) {
  return ReadString(def, buffer, room, [&](const std::u16string& text, char16_t* out, uint64_t n) {
    return Store().getString(Item(key), TextArg(suffix), text, out, n, TextArg(ini));
  });
}

KORVELAN_EXPORT uint64_t kvlConfGetString(int32_t key, const char16_t* def, char16_t* buffer,
                                          uint64_t room, const char16_t* ini) {
  return kvlConfGetStringPfx(key, nullptr, def, buffer, room, ini);
}

KORVELAN_EXPORT uint64_t kvlConfGetStringSecPfx(const char16_t* section, const char16_t* name,
                                                const char16_t* suffix, const char16_t* def,
                                                char16_t* buffer, uint64_t room,
                                                const char16_t* ini) {
  return ReadString(def, buffer, room, [&](const std::u16string& text, char16_t* out, uint64_t n) {
    return Store().getString(TextArg(section), TextArg(name), TextArg(suffix), text, out, n,
                             TextArg(ini));
  });
}

KORVELAN_EXPORT uint64_t kvlConfGetStringSec(const char16_t* section, const char16_t* name,
                                             const char16_t* def, char16_t* buffer, uint64_t room,
                                             const char16_t* ini) {
  return kvlConfGetStringSecPfx(section, name, nullptr, def, buffer, room, ini);
}

KORVELAN_EXPORT uint64_t kvlConfSetStringPfx(int32_t key, const char16_t* suffix,
                                             const char16_t* value, const char16_t* ini) {
  return Guard<uint64_t>(0, [&] {
    return Store().setString(Item(key), TextArg(suffix), TextArg(value), TextArg(ini));
  });
}

KORVELAN_EXPORT uint64_t kvlConfSetString(int32_t key, const char16_t* value, const char16_t* ini) {
  return kvlConfSetStringPfx(key, nullptr, value, ini);
}

KORVELAN_EXPORT uint64_t kvlConfSetStringSecPfx(const char16_t* section, const char16_t* name,
                                                const char16_t* suffix, const char16_t* value,
                                                const char16_t* ini) {
  return Guard<uint64_t>(0, [&] {
    return Store().setString(TextArg(section), TextArg(name), TextArg(suffix), TextArg(value),
                             TextArg(ini));
  });
}

KORVELAN_EXPORT uint64_t kvlConfSetStringSec(const char16_t* section, const char16_t* name,
                                             const char16_t* value, const char16_t* ini) {
  return kvlConfSetStringSecPfx(section, name, nullptr, value, ini);
}

KORVELAN_EXPORT const char16_t* kvlIniGetFullPath(const char16_t* ini) {
  thread_local std::u16string path;  // one per thread, overwritten by its every call
  return PathResult(path, ini,
                    [](const std::u16string& name) { return IniEngine().velmorIniPath(name); });
}

KORVELAN_EXPORT const char16_t* kvlInitGetUserFullPath(const char16_t* ini, int64_t user) {
  thread_local std::u16string path;  // one per thread, overwritten by its every call
  int64_t previous = 0;
  bool switched = false;
  const char16_t* result = PathResult(path, ini, [&](const std::u16string& name) {
    ConfigEngineIni& engine = IniEngine();
    previous = engine.getCurrentUser();
    switched = true;
    engine.setCurrentUser(user);
    return engine.userIni(name);
  });
  // The previous user comes back also when naming the file failed.
  if (switched) GuardVoid([&] { IniEngine().setCurrentUser(previous); });
  return result;
}

}  // extern "C"
