// Building blocks of the whole-graph traversals: a dense snapshot of a graph in which nodes are
// numbered 0..n-1 in ascending id order, so that the walks index arrays instead of looking ids up
// at every step.
#ifndef KORVELAN_CONTAINERS_GRAPH_TRAVERSAL_H_
#define KORVELAN_CONTAINERS_GRAPH_TRAVERSAL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/pgraph.h"

namespace korvelan::detail {

// A read-only snapshot of a graph: node i is the i-th node in ascending id order; the children
// of node i are children[first[i]] .. children[first[i + 1] - 1], in ascending id. Links to ids
// that are not nodes are left out.
struct DenseGraph {
  explicit DenseGraph(const PGraph& graph);

  uint32_t Size() const noexcept { return static_cast<uint32_t>(ids.size()); }

  std::vector<int64_t> ids;
  std::vector<Node*> nodes;
  std::vector<uint8_t> primary;
  std::vector<uint64_t> first;
  std::vector<uint32_t> children;

 private:
  // Fills ids, nodes, primary and first, in ascending id; returns the position of each node by
  // its number in the graph's pool (kNoIndex for numbers no longer in the graph).
  std::vector<uint32_t> IndexNodes(const PGraph& graph);
  // Fills children: each link as the position of its child, links to ids that are not nodes
  // left out.
  void MapChildren(const PGraph& graph, const std::vector<uint32_t>& position);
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
