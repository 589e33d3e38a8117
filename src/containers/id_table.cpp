// The id table of the graph.
#include "containers/id_table.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

#include "platform/uuid.h"

namespace korvelan::graph {

namespace {

// The process's hashing seed: random bytes from the system, or where it has none to give yet
// (early in boot), the clocks and an address, which still differ from run to run.
uint64_t ProcessSeed() noexcept {
  uint64_t seed = 0;
  if (!platform::FillRandom(&seed, sizeof seed, false)) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    seed ^= static_cast<uint64_t>(now.tv_nsec) << 32 ^ static_cast<uint64_t>(now.tv_sec);
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    seed ^= static_cast<uint64_t>(now.tv_nsec) ^ reinterpret_cast<uintptr_t>(&seed);
  }
  return seed;
}

// The finaliser of splitmix64: spreads consecutive inputs over all 64 bits.
uint64_t Mix(uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Slots of the hashed form for `n` entries: a power of two with the table at most half full.
size_t CapacityFor(size_t n) {
  size_t capacity = 16;
  while (capacity / 2 < n) capacity *= 2;
  return capacity;
}

// The number of ids from `low` to `high`, both included; 0 stands for all 2^64 of them.
uint64_t Span(int64_t low, int64_t high) {
  return static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
}

// Whether `n` ids spread over `span` are dense enough for the direct form. A table in the
// hashed form turns direct only when they are twice as dense, so that it does not go back and
// forth.
bool DenseEnough(uint64_t span, size_t n, bool direct) {
  if (span == 0) return false;
  return direct ? span <= std::max<uint64_t>(64, uint64_t{n} * 4) : span <= uint64_t{n} * 2;
}

}  // namespace

uint64_t NewHashMultiplier() noexcept {
  static const uint64_t seed = ProcessSeed();
  static std::atomic<uint64_t> drawn{0};
  const uint64_t n = drawn.fetch_add(1, std::memory_order_relaxed);
  return Mix(seed + n * 0x9E3779B97F4A7C15ull) | 1;
}

IdTable::IdTable(size_t expected) {
  if (expected != 0) MakeHashed(CapacityFor(expected));
}

bool IdTable::Insert(int64_t id, uint32_t value) {
  if (Find(id) != kNoIndex) return false;
  const bool inPlace = direct_ ? Offset(id) < capacity_ : (size_ + 1) * 2 <= capacity_;
  if (!inPlace) Grow(id);
  if (size_ == 0) {
    min_ = max_ = id;
  } else {
    min_ = std::min(min_, id);
    max_ = std::max(max_, id);
  }
  if (direct_) {
    values_[Offset(id)] = value;
  } else {
    InsertHashed(id, value);
  }
  ++size_;
  return true;
}

uint32_t IdTable::FindHashed(int64_t id) const noexcept {
  if (size_ == 0) return kNoIndex;
  const size_t mask = capacity_ - 1;
  for (size_t i = Home(id);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.value == kNoIndex) return kNoIndex;
    if (slot.id == id) return slot.value;
  }
}

// REQUIRES: hashed form, `id` absent, a free slot.
void IdTable::InsertHashed(int64_t id, uint32_t value) noexcept {
  const size_t mask = capacity_ - 1;
  size_t i = Home(id);
  while (slots_[i].value != kNoIndex) i = (i + 1) & mask;
  slots_[i] = Slot{id, value};
}

bool IdTable::Erase(int64_t id) noexcept {
  if (size_ == 0) return false;
  if (direct_) {
    const uint64_t offset = Offset(id);
    if (offset >= capacity_ || values_[offset] == kNoIndex) return false;
    values_[offset] = kNoIndex;
    --size_;
    return true;
  }
  const size_t mask = capacity_ - 1;
  size_t hole = Home(id);
  while (slots_[hole].id != id || slots_[hole].value == kNoIndex) {
    if (slots_[hole].value == kNoIndex) return false;
    hole = (hole + 1) & mask;
  }
  // Every entry after the hole, up to the next free slot, moves back into it unless its home
  // lies after the hole (cyclically), where a lookup would then never reach it.
  for (size_t next = (hole + 1) & mask; slots_[next].value != kNoIndex; next = (next + 1) & mask) {
    const size_t home = Home(slots_[next].id);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole].value = kNoIndex;
  --size_;
  return true;
}

size_t IdTable::LongestProbe() const noexcept {
  if (direct_) return 0;
  const size_t mask = capacity_ - 1;
  size_t longest = 0;
  for (size_t i = 0; i < capacity_; ++i) {
    if (slots_[i].value != kNoIndex)
      longest = std::max(longest, ((i - Home(slots_[i].id)) & mask) + 1);
  }
  return longest;
}

void IdTable::Clear() noexcept {
  values_.reset();
  slots_.reset();
  direct_ = true;
  capacity_ = 0;
  low_ = 0;
  shift_ = 63;
  size_ = 0;
}

void IdTable::Grow(int64_t id) {
  const int64_t low = size_ == 0 ? id : std::min(min_, id);
  const int64_t high = size_ == 0 ? id : std::max(max_, id);
  const uint64_t span = Span(low, high);
  if (!DenseEnough(span, size_ + 1, direct_)) {
    MakeHashed(CapacityFor(size_ + 1));
    return;
  }
  // Room for at least a quarter more ids than are now spanned, on the side where they grow:
  // below the range when the new id is below it, else above.
  const uint64_t capacity = std::bit_ceil(std::max<uint64_t>(16, span + span / 4));
  const bool downwards = size_ != 0 && id < min_;
  const uint64_t room = capacity - span;
  const uint64_t headroomBelow = static_cast<uint64_t>(low) - static_cast<uint64_t>(INT64_MIN);
  const uint64_t headroomAbove = static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(high);
  uint64_t below = downwards ? std::min(room, headroomBelow) : 0;
  if (room - below > headroomAbove) below = room - headroomAbove;
  MakeDirect(static_cast<int64_t>(static_cast<uint64_t>(low) - below), capacity);
}

void IdTable::MakeDirect(int64_t low, uint64_t capacity) {
  auto values = std::make_unique_for_overwrite<uint32_t[]>(capacity);
  std::fill_n(values.get(), capacity, kNoIndex);
  ForEachEntry([&](int64_t id, uint32_t value) {
    values[static_cast<uint64_t>(id) - static_cast<uint64_t>(low)] = value;
  });
  values_ = std::move(values);
  slots_.reset();
  direct_ = true;
  capacity_ = capacity;
  low_ = low;
}

void IdTable::MakeHashed(size_t capacity) {
  auto slots = std::make_unique_for_overwrite<Slot[]>(capacity);
  for (size_t i = 0; i < capacity; ++i) slots[i].value = kNoIndex;
  const IdTable old(std::move(*this));  // takes the arrays; the counts stay here too
  slots_ = std::move(slots);
  direct_ = false;
  capacity_ = capacity;
  shift_ = 64 - std::countr_zero(capacity);
  old.ForEachEntry([this](int64_t id, uint32_t value) { InsertHashed(id, value); });
}

}  // namespace korvelan::graph
