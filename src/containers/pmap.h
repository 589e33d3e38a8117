// PMap: the ordered map of the container library, with a mutation-safe iteration, a dirty flag
// and (for number keys with text values) a cached serialised form.
#ifndef KORVELAN_CONTAINERS_PMAP_H_
#define KORVELAN_CONTAINERS_PMAP_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/decimal.h"

namespace korvelan {

namespace detail {

// How a key is passed to the lookups: wide-string keys as a view, so that looking up a C text
// needs no copy; other keys by value.
template <class K>
struct MapKeyView {
  using type = K;
};
template <>
struct MapKeyView<std::u16string> {
  using type = std::u16string_view;
};

// Most bytes a decimal signed 64-bit key takes in a pair: 20 units and the NUL unit.
inline constexpr uint64_t kMaxNumKeyBytes = 42;

// Writes `units` as little-endian UTF-16 at `out`, then a NUL unit; returns the bytes written.
inline uint64_t WriteTextUnits(uint8_t* out, std::u16string_view units) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    if (!units.empty()) std::memcpy(out, units.data(), units.size() * 2);
  } else {
    for (size_t i = 0; i < units.size(); ++i) {
      out[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
      out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
  }
  out[units.size() * 2] = 0;
  out[units.size() * 2 + 1] = 0;
  return (units.size() + 1) * 2;
}

// Writes `key` in signed decimal and then `value`, each with its NUL unit, as little-endian
// UTF-16 at `out`; returns the bytes written (at most kMaxNumKeyBytes + 2 * (value size + 1)).
inline uint64_t WriteNumPair(uint8_t* out, int64_t key, std::u16string_view value) noexcept {
  char16_t digits[platform::kMaxDecimalUnits];
  const size_t count = platform::WriteDecimal(digits, key);
  const uint64_t written = WriteTextUnits(out, std::u16string_view(digits, count));
  return written + WriteTextUnits(out + written, value);
}

}  // namespace detail

// An ordered map from K to V (ascending keys; wide-string keys in code-unit order, shorter
// prefix first) that adds to std::map:
//  - an iteration over the keys present at StartLoop (GetNext until it returns false) that
//    stays valid while the caller inserts and erases entries, and can erase each entry it returns;
//  - a dirty flag: set by every change, cleared only when SerializeRef rebuilds its cached form;
//  - for int64_t keys with wide-string values, a cached serialised form (SerializeRef).
// Values are held as copies; pointer values are stored unchanged and never touched.
// A map has no lock: one thread at a time may use it. Different maps may be used on different
// threads at once; the only state they share is ValueRef's empty value.
//
// The iteration's key list is kept implicitly while no key is inserted ahead of it: the remaining
// keys are then the entries from the loop cursor on, together with the entries that an Erase or
// a Clear took out ahead of the cursor, which are moved aside whole (their values dropped), so
// that neither allocates and neither can fail. GetNext walks both in step and takes a set-aside
// key only when it has been inserted again by its turn. The first insert at or after the cursor
// copies the remaining keys into an explicit list, which GetNext then follows with one lookup per
// key. Either way a key present at StartLoop and still present at its turn is returned once, in
// order; keys inserted after StartLoop are not returned.
template <class K, class V>
class PMap {
 public:
  using KeyType = K;
  using ValueType = V;
  using KeyView = typename detail::MapKeyView<K>::type;
  using EntryMap = std::map<K, V, std::less<>>;

  PMap() = default;
  virtual ~PMap() = default;
  PMap(const PMap&) = delete;
  PMap& operator=(const PMap&) = delete;

  // Removes every entry and sets dirty. A running iteration goes on: the keys it had left are
  // skipped unless they are inserted again before their turn. Allocates nothing.
  void Clear() noexcept {
    if (InLazyLoop()) {
      while (cursor_ != entries_.end()) SetAside(cursor_++);
    }
    entries_.clear();
    cursor_ = entries_.end();
    dirty_ = true;
  }

  bool Contains(KeyView key) const { return entries_.find(key) != entries_.end(); }

  // Adds a copy of `value` under `key` unless the key is present (then false, nothing changes).
  template <class VA>
  bool Insert(KeyView key, VA&& value) {
    auto it = entries_.lower_bound(key);
    if (it != entries_.end() && !entries_.key_comp()(key, it->first)) return false;
    if (InLazyLoop() && entries_.key_comp()(cursor_->first, key)) Materialize();
    entries_.emplace_hint(it, K(key), std::forward<VA>(value));
    dirty_ = true;
    return true;
  }
  bool Insert(KeyView key, const V& value) { return Insert<const V&>(key, value); }

  // Removes the entry of `key`; false when there is none. Allocates nothing, so the result is
  // always the answer.
  bool Erase(KeyView key) noexcept {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    if (InLazyLoop() && !entries_.key_comp()(key, cursor_->first)) {
      // A key the iteration has still to reach: it keeps its place there.
      if (it == cursor_) ++cursor_;
      SetAside(it);
    } else {
      entries_.erase(it);
    }
    dirty_ = true;
    return true;
  }

  // Replaces the value of a present key (as an Erase and an Insert would); false, and nothing
  // added, when the key is absent. The new value is built before the old one goes, so a failed
  // copy leaves the entry as it was.
  template <class VA>
  bool Update(KeyView key, VA&& value) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    V fresh(std::forward<VA>(value));
    it->second = std::move(fresh);
    dirty_ = true;
    return true;
  }
  bool Update(KeyView key, const V& value) { return Update<const V&>(key, value); }

  // Copies the value of `key` into `dest`; false, `dest` untouched, when the key is absent.
  bool Value(KeyView key, V& dest) const {
    const V* found = Find(key);
    if (found == nullptr) return false;
    dest = *found;
    return true;
  }

  // The stored value, or null when the key is absent. Valid until the entry is erased or
  // updated, the map is cleared or destroyed.
  const V* Find(KeyView key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }

  // The stored value (valid as Find's), or for an absent key the one empty value that all maps
  // of this instance share, made on first use and never changed.
  const V& ValueRef(KeyView key) const {
    const V* found = Find(key);
    return found != nullptr ? *found : EmptyValue();
  }

  static const V& EmptyValue() {
    static const V empty{};
    return empty;
  }

  uint64_t Size() const noexcept { return entries_.size(); }

  // Starts a new iteration over the keys present now, discarding any running one. Always true.
  bool StartLoop() noexcept {
    EndLoop();
    source_ = LoopSource::kEntries;
    cursor_ = entries_.begin();
    looping_ = true;
    return true;
  }

  // Takes the next key of the iteration that still has an entry, hands the entry to
  // `sink(const K&, const V&)` and, when `erase` is set, erases it. False when the iteration is
  // over (or none runs); that call ends it. Allocates nothing: with a sink that cannot fail,
  // neither can this, so a false result always means the end.
  template <class Sink>
  bool GetNextEntry(Sink&& sink, bool erase) noexcept(noexcept(sink(std::declval<const K&>(),
                                                                    std::declval<const V&>()))) {
    return Next([](const K&) noexcept {}, sink, erase);
  }

  // As GetNextEntry, handing the value alone to `sink(const V&)`; every key taken from the list
  // is stored in `key`, also one that is then skipped because its entry has gone. If storing the
  // key or `sink` throws, the entry stays and is offered again by the next call.
  template <class Sink>
  bool GetNextWith(K& key, Sink&& sink, bool erase) {
    return Next([&key](const K& k) { key = k; }, [&sink](const K&, const V& v) { sink(v); }, erase);
  }

  bool GetNext(K& key, V& value, bool erase) {
    return GetNextWith(
        key, [&value](const V& v) { value = v; }, erase);
  }

  // As GetNext, the key only; never erases.
  bool GetNextKey(K& key) {
    return GetNextWith(
        key, [](const V&) {}, false);
  }

  // The smallest key and a copy of its value; false, destinations untouched, when empty.
  bool FirstKey(K& key, V& value) const {
    if (entries_.empty()) return false;
    auto it = entries_.begin();
    value = it->second;
    key = it->first;
    return true;
  }

  // The largest key and a copy of its value; false, destinations untouched, when empty.
  bool LastKey(K& key, V& value) const {
    if (entries_.empty()) return false;
    auto it = std::prev(entries_.end());
    value = it->second;
    key = it->first;
    return true;
  }

  // The smallest or largest key alone; false, `key` untouched, when empty.
  bool FirstKey(K& key) const {
    if (entries_.empty()) return false;
    key = entries_.begin()->first;
    return true;
  }
  bool LastKey(K& key) const {
    if (entries_.empty()) return false;
    key = std::prev(entries_.end())->first;
    return true;
  }

  // Adds a copy of every entry of `other` whose key is absent here; present keys keep their
  // values. Sets dirty, also when nothing is added. On failure the entries added so far stay.
  void Copy(const PMap& other) {
    dirty_ = true;
    if (&other == this) return;
    for (const auto& [k, v] : other.entries_) Insert(KeyView(k), v);
  }

  // The cached serialised form: every pair as key in decimal, NUL unit, value, NUL unit, in
  // little-endian UTF-16 and ascending key order, no stream end; a single zero byte (size 1) for
  // an empty map. Rebuilt only when the map changed since the last build; the buffer only grows.
  // The pointer stays valid, with its content, until the next SerializeRef after a change or the
  // map's destruction. Does not disturb a running iteration.
  const uint8_t* SerializeRef(uint64_t& size) requires(
      std::is_same_v<K, int64_t>&& std::is_same_v<V, std::u16string>) {
    if (serialCapacity_ != 0 && !dirty_) {
      size = serialSize_;
      return serialBuffer_.get();
    }
    uint64_t estimate = 0;
    for (const auto& entry : entries_)
      estimate += detail::kMaxNumKeyBytes + (entry.second.size() + 1) * 2;
    if (estimate == 0) estimate = 1;
    if (serialCapacity_ < estimate) {
      auto fresh = std::make_unique_for_overwrite<uint8_t[]>(estimate);
      serialBuffer_ = std::move(fresh);
      serialCapacity_ = estimate;
    }
    uint8_t* out = serialBuffer_.get();
    uint64_t written = 0;
    for (const auto& [k, v] : entries_) written += detail::WriteNumPair(out + written, k, v);
    dirty_ = false;
    if (written == 0) {
      out[0] = 0;
      written = 1;
    }
    serialSize_ = written;
    size = written;
    return out;
  }

  // Read-only access for the serialisers, tests and benchmarks.
  const EntryMap& Entries() const noexcept { return entries_; }
  bool Looping() const noexcept { return looping_; }
  bool Dirty() const noexcept { return dirty_; }
  uint64_t SerialCapacity() const noexcept { return serialCapacity_; }

 private:
  // Where the keys that the running iteration has not yet taken are.
  enum class LoopSource {
    kEntries,  // the entries from cursor_ on, and the keys of aside_
    kKeyList,  // loopKeys_ from loopHead_ on
  };

  bool InLazyLoop() const noexcept {
    return looping_ && source_ == LoopSource::kEntries && cursor_ != entries_.end();
  }

  // Moves the entry at `it` (not the cursor's) into aside_, its value dropped; allocates
  // nothing.
  void SetAside(typename EntryMap::iterator it) noexcept {
    auto node = entries_.extract(it);
    node.mapped() = V();
    aside_.insert(std::move(node));
  }

  // Turns the implicit rest of the iteration (the entries from the cursor on and the keys set
  // aside) into an explicit key list, before an insertion that would alter that rest. Leaves the
  // map as it was on failure.
  void Materialize() {
    std::vector<K> keys;
    keys.reserve(static_cast<size_t>(std::distance(cursor_, entries_.end())) + aside_.size());
    auto aside = aside_.begin();
    for (auto it = cursor_; it != entries_.end(); ++it) {
      for (; aside != aside_.end() && entries_.key_comp()(aside->first, it->first); ++aside)
        keys.push_back(aside->first);
      keys.push_back(it->first);
    }
    for (; aside != aside_.end(); ++aside) keys.push_back(aside->first);
    loopKeys_ = std::move(keys);
    loopHead_ = 0;
    aside_.clear();
    source_ = LoopSource::kKeyList;
  }

  // One key of an explicit rest of the iteration: handed to `taken`, and when it is still in
  // the map the entry goes to `sink` (and is erased on request). False when it is gone.
  template <class Taken, class Sink>
  bool TakeIfPresent(const K& next, Taken& taken, Sink& sink, bool erase) {
    taken(next);
    auto it = entries_.find(next);
    if (it == entries_.end()) return false;
    sink(it->first, std::as_const(it->second));
    if (erase) {
      entries_.erase(it);
      dirty_ = true;
    }
    return true;
  }

  // The iteration's step: `taken(const K&)` for every key taken from the rest, then
  // `sink(const K&, const V&)` for the entry returned. Allocates nothing itself; throws only
  // what `taken` or `sink` throws, and then the entry is offered again by the next call.
  template <class Taken, class Sink>
  bool Next(Taken&& taken, Sink&& sink, bool erase) {
    if (!looping_) return false;
    if (source_ == LoopSource::kEntries) {
      for (;;) {
        // A set-aside key comes before the cursor's: it was taken out ahead of the cursor.
        if (!aside_.empty() && (cursor_ == entries_.end() ||
                                entries_.key_comp()(aside_.begin()->first, cursor_->first))) {
          const bool found = TakeIfPresent(aside_.begin()->first, taken, sink, erase);
          aside_.erase(aside_.begin());
          if (found) return true;
          continue;
        }
        if (cursor_ == entries_.end()) break;
        taken(cursor_->first);
        sink(cursor_->first, std::as_const(cursor_->second));
        if (erase) {
          cursor_ = entries_.erase(cursor_);
          dirty_ = true;
        } else {
          ++cursor_;
        }
        return true;
      }
    } else {
      while (loopHead_ < loopKeys_.size()) {
        const bool found = TakeIfPresent(loopKeys_[loopHead_], taken, sink, erase);
        ++loopHead_;
        if (found) return true;
      }
    }
    EndLoop();
    return false;
  }

  void EndLoop() noexcept {
    loopKeys_.clear();
    loopHead_ = 0;
    aside_.clear();
    source_ = LoopSource::kEntries;
    cursor_ = entries_.end();
    looping_ = false;
  }

  EntryMap entries_;
  bool looping_ = false;
  LoopSource source_ = LoopSource::kEntries;
  typename EntryMap::iterator cursor_ = entries_.end();
  std::vector<K> loopKeys_;
  size_t loopHead_ = 0;
  EntryMap aside_;  // entries taken out ahead of the cursor during the loop, values dropped
  bool dirty_ = true;
  std::unique_ptr<uint8_t[]> serialBuffer_;
  uint64_t serialCapacity_ = 0;
  uint64_t serialSize_ = 0;
};

// The instances behind the map exports; the graph's node table is in pgraph.h.
using NumMap = PMap<int64_t, std::u16string>;         // behind QKNumMap handles
using StrMap = PMap<std::u16string, std::u16string>;  // behind QKStrMap handles
using VoidMap = PMap<int64_t, void*>;                 // behind QKVoidMap handles
using StrVoidMap = PMap<std::u16string, void*>;       // behind QKStrVoidMap handles

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_PMAP_H_
