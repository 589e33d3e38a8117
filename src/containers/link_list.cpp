// The links of a graph node.
#include "containers/link_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace korvelan::graph {

// The array of links is raw memory moved with memcpy (link_list.h).
static_assert(std::is_trivially_copyable_v<Link>);

namespace {

// Up to this many links a list stays sorted as links come: shifting them is cheaper than
// sorting later.
constexpr uint32_t kSortedInsertLimit = 32;
// Up to this many links in the unsorted part are searched one by one.
constexpr uint32_t kTailScanLimit = 16;

bool ByChild(const Link& a, const Link& b) noexcept { return a.childId < b.childId; }
bool BeforeChild(const Link& link, int64_t child) noexcept { return link.childId < child; }

}  // namespace

// Open addressing over the positions of the unsorted part, keyed by the child ids found there;
// at most half full. Positions stay put while the part only grows, and the table goes when
// the part is sorted in.
class LinkList::TailIndex {
 public:
  // The position of `child` in `items`, or kNoIndex.
  uint32_t Find(const Link* items, int64_t child) const noexcept {
    for (uint32_t i = Home(child);; i = (i + 1) & mask_) {
      const uint32_t at = slots_[i];
      if (at == kNoIndex || items[at].childId == child) return at;
    }
  }
  bool Full(uint32_t count) const noexcept { return (count + 1) * 2 > mask_ + 1; }
  // A table with room for twice `count` positions, filled from items[first, first + count).
  static std::unique_ptr<TailIndex> Build(const Link* items, uint32_t first, uint32_t count) {
    const uint64_t wanted = std::bit_ceil(std::max<uint64_t>(uint64_t{count} * 4, 64));
    if (wanted > uint64_t{1} << 31) throw std::length_error("too many links from one node");
    const auto capacity = static_cast<uint32_t>(wanted);
    auto table = std::make_unique<TailIndex>();
    table->slots_ = std::make_unique_for_overwrite<uint32_t[]>(capacity);
    std::fill_n(table->slots_.get(), capacity, kNoIndex);
    table->mask_ = capacity - 1;
    table->multiplier_ = NewHashMultiplier();
    table->shift_ = 64 - std::countr_zero(capacity);
    for (uint32_t at = first; at < first + count; ++at) table->Add(items, at);
    return table;
  }
  // REQUIRES: !Full(count of positions held).
  void Add(const Link* items, uint32_t at) noexcept {
    uint32_t i = Home(items[at].childId);
    while (slots_[i] != kNoIndex) i = (i + 1) & mask_;
    slots_[i] = at;
  }
  uint32_t LongestProbe(const Link* items) const noexcept {
    uint32_t longest = 0;
    for (uint32_t i = 0; i <= mask_; ++i) {
      if (slots_[i] != kNoIndex)
        longest = std::max(longest, ((i - Home(items[slots_[i]].childId)) & mask_) + 1);
    }
    return longest;
  }

 private:
  uint32_t Home(int64_t child) const noexcept {
    return static_cast<uint32_t>((static_cast<uint64_t>(child) * multiplier_) >> shift_);
  }

  std::unique_ptr<uint32_t[]> slots_;
  uint32_t mask_ = 0;
  int shift_ = 64;
  uint64_t multiplier_ = 1;  // drawn per table (NewHashMultiplier)
};

LinkList::LinkList() noexcept = default;
LinkList::~LinkList() { ::operator delete(items_); }

const Link* LinkList::Find(int64_t child) const noexcept {
  const Link* const items = items_;
  const Link* const sortedEnd = items + sorted_;
  const Link* it = std::lower_bound(items, sortedEnd, child, BeforeChild);
  if (it != sortedEnd && it->childId == child) return it;
  if (tail_ != nullptr) {
    const uint32_t at = tail_->Find(items_, child);
    return at == kNoIndex ? nullptr : items_ + at;
  }
  for (const Link* l = sortedEnd; l != items_ + size_; ++l)
    if (l->childId == child) return l;
  return nullptr;
}

bool LinkList::Add(int64_t child, void* data, uint32_t childNumber) {
  if (sorted_ == size_) {
    // All sorted: a link that goes last, or into a short list, keeps it so.
    if (size_ == 0 || items_[size_ - 1].childId < child) {
      Reserve();
      items_[size_++] = Link{child, data, childNumber};
      ++sorted_;
      return true;
    }
    if (size_ < kSortedInsertLimit) {
      Link* at = std::lower_bound(items_, items_ + size_, child, BeforeChild);
      if (at->childId == child) return false;
      const size_t offset = static_cast<size_t>(at - items_);
      Reserve();
      std::memmove(items_ + offset + 1, items_ + offset, (size_ - offset) * sizeof(Link));
      items_[offset] = Link{child, data, childNumber};
      ++size_;
      ++sorted_;
      return true;
    }
  }
  if (Find(child) != nullptr) return false;
  Reserve();
  const uint32_t tail = size_ - sorted_;  // unsorted links before this one
  // The index comes once the part outgrows a scan, and grows when it is half full.
  if (tail_ != nullptr ? tail_->Full(tail) : tail + 1 > kTailScanLimit) {
    tail_ = TailIndex::Build(items_, sorted_, tail);
  }
  items_[size_] = Link{child, data, childNumber};
  if (tail_ != nullptr) tail_->Add(items_, size_);
  ++size_;
  return true;
}

void LinkList::Clear() noexcept {
  ::operator delete(items_);
  items_ = nullptr;
  size_ = capacity_ = sorted_ = 0;
  tail_.reset();
}

uint32_t LinkList::LongestTailProbe() const noexcept {
  return tail_ != nullptr ? tail_->LongestProbe(items_) : 0;
}

void LinkList::Order() const noexcept {
  Link* const sortedEnd = items_ + sorted_;
  std::sort(sortedEnd, items_ + size_, ByChild);
  // Without memory for a buffer the merge works in place, more slowly; it does not fail.
  std::inplace_merge(items_, sortedEnd, items_ + size_, ByChild);
  sorted_ = size_;
  tail_.reset();
}

void LinkList::Reserve() {
  if (size_ < capacity_) return;
  if (capacity_ > UINT32_MAX / 2) throw std::length_error("too many links from one node");
  const uint32_t capacity = capacity_ == 0 ? 2 : capacity_ * 2;
  auto* grown = static_cast<Link*>(::operator new (size_t{capacity} * sizeof(Link)));
  if (size_ != 0) std::memcpy(static_cast<void*>(grown), items_, size_t{size_} * sizeof(Link));
  ::operator delete(items_);
  items_ = grown;
  capacity_ = capacity;
}

}  // namespace korvelan::graph
