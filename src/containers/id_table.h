// IdTable: a table from signed 64-bit ids to 32-bit numbers, used by the graph as its index from
// node ids to node numbers.
#ifndef KORVELAN_CONTAINERS_ID_TABLE_H_
#define KORVELAN_CONTAINERS_ID_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvelan::graph {

// The number that stands for none: no node, no position, a free slot.
inline constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// A multiplier for the multiply-shift hashing of ids: odd, and drawn afresh for every table from
// a seed that the process takes from the system's random source, so that no sequence of ids
// chosen in advance lands in one slot (with a fixed multiplier G, the ids x / G all do). Any two
// ids then share a slot with a chance of about two in the table's size. May run on any thread.
uint64_t NewHashMultiplier() noexcept;

// While the ids fill their range densely (at least one in four), the table is a plain array
// over the range, four bytes an id, small enough to stay in the cache for a million ids. Else it
// is a hash table with linear probing over a power-of-two array of slots kept at most half
// full, so that a lookup reads one slot, seldom two; erasing shifts the following slots back
// instead of leaving marks, so a table that has seen many erasures probes as one that has not.
// The table changes form as it grows; erasing never allocates. Not locked: one thread at a time.
class IdTable {
 public:
  explicit IdTable(size_t expected = 0);

  // Adds `id` -> `value`; false, and nothing changed, when `id` is present.
  // REQUIRES: value != kNoIndex.
  bool Insert(int64_t id, uint32_t value);
  // The value of `id`, or kNoIndex when it is absent.
  uint32_t Find(int64_t id) const noexcept {
    if (direct_) {
      const uint64_t offset = Offset(id);
      return offset < capacity_ ? values_[offset] : kNoIndex;
    }
    return FindHashed(id);
  }
  // Removes `id`; false when it is absent.
  bool Erase(int64_t id) noexcept;
  // Removes every entry and frees the memory.
  void Clear() noexcept;
  // Starts loading the place where a lookup of `id` begins, so that a lookup that follows other
  // work finds it in the cache.
  void Prefetch(int64_t id) const noexcept {
    if (direct_) {
      const uint64_t offset = Offset(id);
      if (offset < capacity_) __builtin_prefetch(&values_[offset]);
    } else if (capacity_ != 0) {
      __builtin_prefetch(&slots_[Home(id)]);
    }
  }
  size_t Size() const noexcept { return size_; }
  // The most slots that a lookup of a present id reads in the hashed form (0 in the direct form);
  // for tests and benchmarks.
  size_t LongestProbe() const noexcept;

 private:
  struct Slot {
    int64_t id;
    uint32_t value;  // kNoIndex marks a free slot
  };

  uint64_t Offset(int64_t id) const noexcept {
    return static_cast<uint64_t>(id) - static_cast<uint64_t>(low_);
  }
  size_t Home(int64_t id) const noexcept {
    return static_cast<size_t>((static_cast<uint64_t>(id) * multiplier_) >> shift_);
  }
  uint32_t FindHashed(int64_t id) const noexcept;
  void InsertHashed(int64_t id, uint32_t value) noexcept;
  // Makes room for `id` and one more entry, changing the form where the ids call for it.
  void Grow(int64_t id);
  // Calls f(id, value) for every entry, in either form.
  template <class F>
  void ForEachEntry(F&& f) const {
    for (uint64_t i = 0; i < capacity_; ++i) {
      if (direct_) {
        if (values_[i] != kNoIndex)
          f(static_cast<int64_t>(static_cast<uint64_t>(low_) + i), values_[i]);
      } else if (slots_[i].value != kNoIndex) {
        f(slots_[i].id, slots_[i].value);
      }
    }
  }
  void MakeDirect(int64_t low, uint64_t capacity);
  void MakeHashed(size_t capacity);

  // Direct form: values_[i] is the value of id low_ + i. Hashed form: slots_.
  bool direct_ = true;
  std::unique_ptr<uint32_t[]> values_;
  std::unique_ptr<Slot[]> slots_;
  uint64_t capacity_ = 0;  // of the form in use
  int64_t low_ = 0;
  int shift_ = 63;
  uint64_t multiplier_ = NewHashMultiplier();
  size_t size_ = 0;
  // The smallest and largest id added since the table was last empty.
  int64_t min_ = 0;
  int64_t max_ = 0;
};

}  // namespace korvelan::graph

#endif  // KORVELAN_CONTAINERS_ID_TABLE_H_
