// LinkList: the links of one graph node, held in one array, read in ascending child id.
#ifndef KORVELAN_CONTAINERS_LINK_LIST_H_
#define KORVELAN_CONTAINERS_LINK_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "containers/id_table.h"

namespace korvelan::graph {

// One link of a node.
struct Link {
  int64_t childId;
  void* data;  // the caller's link data
  // The child's number in the graph's node pool once the graph has looked it up (pgraph.h).
  mutable uint32_t childNumber = kNoIndex;
};

// The links of a node: at most one per child id, handed out in ascending child id. Links are
// kept in one array: a sorted part and, behind it, the links added since the last ordered read,
// in the order they came. A short list stays sorted as links come; a long one takes them at its
// end and sorts them in when it is next read in order, so that building a node with many
// children costs a sort rather than a shift per link. The unsorted part is searched from a small
// hash table of its positions once it is longer than a few links, so the duplicate check stays
// fast for a node with a million children. Not locked: one thread at a time.
class LinkList {
 public:
  LinkList() noexcept;
  ~LinkList();
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;

  size_t Size() const noexcept { return size_; }
  bool Empty() const noexcept { return size_ == 0; }
  // The links in ascending child id; sorts the links added since the last ordered read first.
  // The range stays valid until the next Add or clear.
  const Link* begin() const noexcept {
    if (sorted_ != size_) Order();
    return items_;
  }
  const Link* end() const noexcept { return items_ + size_; }

  // The link to `child`, or null. Does not sort.
  const Link* Find(int64_t child) const noexcept;
  bool Contains(int64_t child) const noexcept { return Find(child) != nullptr; }
  // Adds a link to `child` with `data`, remembering `childNumber` (kNoIndex when unknown);
  // false, and nothing changed, when there is one already. On failure nothing changes.
  bool Add(int64_t child, void* data, uint32_t childNumber);
  // Removes every link and frees the array.
  void Clear() noexcept;
  // The most slots that looking up a link of the unsorted part reads in its hash table (0 when
  // it has none); for tests and benchmarks.
  uint32_t LongestTailProbe() const noexcept;

 private:
  class TailIndex;

  // Sorts the unsorted part and merges it into the sorted part.
  void Order() const noexcept;
  // Makes room for one more link.
  void Reserve();

  // Raw memory from ::operator new, owned by this list alone (freed by Clear and the
  // destructor): room for capacity_ links, of which the first size_ are made. Link is trivially
  // copyable, so growing moves the links with one memcpy and the spare room is never written;
  // `new Link[]` would construct every spare slot, and a vector would make each node 8 bytes
  // larger (three pointers against one pointer and the 32-bit counts), for a million nodes.
  mutable Link* items_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  mutable uint32_t sorted_ = 0;              // items_[0, sorted_) is sorted; the rest came since
  mutable std::unique_ptr<TailIndex> tail_;  // positions of the unsorted part, when it is long
};

}  // namespace korvelan::graph

#endif  // KORVELAN_CONTAINERS_LINK_LIST_H_
