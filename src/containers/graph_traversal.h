// Building blocks of the graph traversals: hash tables keyed by node id and a dense snapshot of
// a graph in which nodes are numbered 0..n-1 in ascending id order, so that the whole-graph
// walks index arrays instead of looking ids up in the node table at every step.
#ifndef KORVELAN_CONTAINERS_GRAPH_TRAVERSAL_H_
#define KORVELAN_CONTAINERS_GRAPH_TRAVERSAL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/pgraph.h"

namespace korvelan::detail {

inline constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// An open-addressing hash table from ids to 32-bit values (kNoIndex is reserved), growing as
// entries are added. Serves as the visit marks of the descendant walks and as the id-to-index
// table of sparse ids.
class IdTable {
 public:
  explicit IdTable(size_t expected = 0);

  // Adds `id` -> `value`; false, and nothing changed, when `id` is present.
  // REQUIRES: value != kNoIndex.
  bool Insert(int64_t id, uint32_t value);
  // The value of `id`, or kNoIndex when it is absent.
  uint32_t Find(int64_t id) const noexcept;
  size_t Size() const noexcept { return size_; }

 private:
  size_t Home(int64_t id) const noexcept;
  void Rehash(size_t capacity);

  std::vector<int64_t> keys_;
  std::vector<uint32_t> values_;  // kNoIndex marks a free slot
  size_t size_ = 0;
  int shift_ = 64;
};

// Maps the ids of a graph to their positions in ascending order: a direct table when the ids
// fill a range densely enough, a hash table otherwise.
class IdIndex {
 public:
  // REQUIRES: `ascending` is sorted ascending without repeats and has fewer than kNoIndex ids.
  explicit IdIndex(const std::vector<int64_t>& ascending);
  // The position of `id`, or kNoIndex when it is not one of the ids.
  uint32_t Find(int64_t id) const noexcept {
    if (direct_mode_) {
      uint64_t offset = static_cast<uint64_t>(id) - static_cast<uint64_t>(low_);
      return offset < direct_.size() ? direct_[offset] : kNoIndex;
    }
    return sparse_.Find(id);
  }

 private:
  bool direct_mode_ = true;
  int64_t low_ = 0;
  std::vector<uint32_t> direct_;
  IdTable sparse_;
};

// A read-only snapshot of a graph: node i is the i-th node in ascending id order; the children
// of node i are children[first[i]] .. children[first[i + 1] - 1], in ascending id. Links to ids
// that are not nodes are left out.
struct DenseGraph {
  explicit DenseGraph(const NodeTable& table);

  uint32_t Size() const noexcept { return static_cast<uint32_t>(ids.size()); }

  std::vector<int64_t> ids;
  std::vector<Node*> nodes;
  std::vector<uint8_t> primary;
  std::vector<uint64_t> first;
  std::vector<uint32_t> children;

 private:
  // Removes the kNoIndex entries that stand for links to ids that are not nodes.
  void DropMissingChildren();
};

// The primary nodes in dependency order, appended as ids to `out` when it is not null; returns
// whether the graph has a loop.
bool DependencyOrder(const DenseGraph& graph, NumVec* out);

// The root flag of every node (1 or 0), by position.
std::vector<uint8_t> RootFlags(const DenseGraph& graph);

// Whether a walk from one of the `roots` (states reset per root) reaches a node along two
// different links, or meets a link that closes a loop. Time: the sum of the parts reached from
// each root.
bool DifferentPathsOrLoops(const DenseGraph& graph, const std::vector<uint8_t>& roots);

}  // namespace korvelan::detail

#endif  // KORVELAN_CONTAINERS_GRAPH_TRAVERSAL_H_
