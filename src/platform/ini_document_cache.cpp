/*
 * Keeps parsed documents in one mutex-guarded map; the shared pointers that Lookup hands out stay
 * valid after their entry is replaced or erased.
 */
#include "platform/ini_document_cache.h"

#include <utility>

namespace korvelan::platform {

int64_t NowNanoseconds() { return ClockNanoseconds(CLOCK_REALTIME); }

DocumentCache& DocumentCache::Instance() {
  static DocumentCache* cache = new DocumentCache;
  return *cache;
}

std::shared_ptr<const IniDocument> DocumentCache::Lookup(const std::string& path, const FileId& id,
                                                         bool& settled) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(path);
  // On a miss `settled` keeps the caller's value, so it must be initialized beforehand.
  if (it == entries_.end() || !(it->second.id == id)) return nullptr;
  settled = it->second.settled;
  return it->second.document;
}

void DocumentCache::Store(const std::string& path, CacheEntry entry) {
  std::lock_guard lock(mutex_);
  // A 257th path empties the map and ends up alone in it; replacing a cached path evicts nothing.
  if (entries_.size() >= kMaxCachedFiles && entries_.find(path) == entries_.end()) {
    entries_.clear();
  }
  entries_.insert_or_assign(path, std::move(entry));
}

void DocumentCache::Forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  entries_.erase(path);
}

}  // namespace korvelan::platform
