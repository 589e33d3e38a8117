// PGraph: a directed graph of nodes numbered by signed 64-bit ids, carrying caller data on
// nodes and links, with depth-first traversals, a dependency order of the primary nodes and
// loop tests. The object behind a QKGraph handle.
//
// How an id reaches its node. There are three ways, and they agree:
//  - the ordered node table (`nodes_`, id -> shared Node), which gives the id order of every
//    result and of Clear;
//  - the id index (`index_`, id -> node number), which looks a node up without searching;
//  - the node number that each link caches for its child once the graph has looked it up
//    (graph::Link::childNumber), which follows a link without looking anything up.
// The node number is the node's place in the pool (`pool_`), where nodes never move.
//
// Invariants, outside Clear:
//  1. The table and the index hold the same ids; for each, the index gives the number of the
//     table's node, that node is the pool's node of that number, and it carries the id.
//  2. Every node of the pool is in the table: the pool has as many nodes as the table.
//  3. A link's cached child number, once set, is the number of the node with the link's child id;
//     since nodes leave only all together, it stays right until the pool is reset.
//  4. No link leads from a node to itself; a node has at most one link per child id.
//  5. The visit marks cover every node number, the walk path has room for every node, and the
//     path is empty between walks (so the whole-graph walks cannot run out of memory: see
//     HaveLoops).
// While Clear runs, `takenOut_` counts the pool's nodes that it has taken out of the table and
// the index (2 reads: table nodes + takenOut_ = pool nodes). Their numbers are not reused until
// the pool is reset, but a cached child number may lead to one of them, so while takenOut_ is not
// 0 the walks look every child up in the index instead (3 is then not relied on).
// CheckInvariants tests all of this for the tests.
#ifndef KORVELAN_CONTAINERS_PGRAPH_H_
#define KORVELAN_CONTAINERS_PGRAPH_H_

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/id_table.h"
#include "containers/link_list.h"
#include "containers/num_vec.h"
#include "containers/pmap.h"
#include "containers/void_vec.h"

namespace korvelan {

// Release callback for node or link data; called once per node or link when the graph is
// cleared or deleted.
using GraphRelease = void (*)(void* data);

// A node of a PGraph, owned by the graph's node table.
struct Node {
  graph::LinkList links;  // child id -> link data, ascending child id
  bool primary = false;   // the caller's primary flag
  bool root = false;      // rewritten by PGraph::MarkRoots
  uint32_t number = 0;    // the node's place in the graph's pool
  void* data = nullptr;   // the caller's node data
  int64_t id = 0;         // the node's id
};

// The graph's ordered node table.
using NodeTable = PMap<int64_t, std::shared_ptr<Node>>;

namespace graph {

// The nodes of a graph, numbered 0, 1, 2, ... as they are added, in blocks that double in size,
// so that a number leads to its node in constant time and a node never moves. A node's handle
// shares the ownership of its block, so a node taken out of the graph stays alive while someone
// holds it. Nodes leave only all together (Reset).
class NodePool {
 public:
  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  uint32_t Size() const noexcept { return size_; }
  // REQUIRES: number < Size().
  Node& At(uint32_t number) const noexcept {
    const int block = std::bit_width(number >> kFirstBits);
    const uint32_t first = block == 0 ? 0 : uint32_t{1} << (kFirstBits - 1 + block);
    return bases_[block][number - first];
  }
  // A new value-initialised node numbered Size(), with its number set.
  std::shared_ptr<Node> Add();
  // Forgets the last node added (after a failed insertion), emptied.
  void DropLast() noexcept;
  // Forgets every node; the blocks go when the last handle into them goes.
  void Reset() noexcept;

 private:
  static constexpr int kFirstBits = 4;  // the first two blocks hold 16 nodes each
  static constexpr int kBlocks = 33 - kFirstBits;

  std::shared_ptr<Node[]> blocks_[kBlocks];
  Node* bases_[kBlocks] = {};
  uint32_t size_ = 0;
};

}  // namespace graph

// A directed graph: nodes carry an untyped pointer (node data) and a primary flag; a link goes
// from a node to a child id and carries an untyped pointer of its own (link data). The graph
// never reads through the data; it hands each pointer once to its release callback when it is
// cleared or destroyed. There are no self-links and at most one link per ordered pair. A link
// may lead to an id that is not (yet) a node; the walks skip such children, except that the
// link lists still report the link's data.
//
// Beside the ordered node table, an id table (an array over dense ids, else a hash table) leads
// from an id to its node's number in the pool, and each link remembers the number of its child
// once known (the invariants are at the top of this file). Not locked: one thread at a time per
// graph, its reads included (they sort links and keep visit marks).
class PGraph {
 public:
  // Either callback may be null.
  PGraph(GraphRelease nodeRelease, GraphRelease linkRelease) noexcept;
  // Clears the graph (with its callbacks, as Clear does).
  virtual ~PGraph();
  PGraph(const PGraph&) = delete;
  PGraph& operator=(const PGraph&) = delete;

  // Adds a node with `root` set; false, and the existing node unchanged, when `id` is a node.
  bool AddNode(const int64_t& id, bool primary, void* data);
  bool NodeExists(const int64_t& id) const;
  // The node's primary flag; false when `id` is not a node.
  bool IsPrimary(const int64_t& id) const;
  // Sets the node's primary flag; nothing when `id` is not a node.
  void SetPrimary(const int64_t& id, bool primary);
  // Whether `from` is a node with a link to `to`.
  bool LinkExists(const int64_t& from, const int64_t& to) const;
  // Adds the link `from` -> `to`; false for a self-link, an existing link (whose data stays) or
  // a `from` that is not a node. `to` need not be a node.
  bool AddLink(const int64_t& from, const int64_t& to, void* data);
  // The link's data; null when there is no such link.
  void* LinkData(const int64_t& from, const int64_t& to) const;
  // The node, or null; the graph keeps ownership.
  Node* GetNode(const int64_t& id) const;
  // The node's data; null when `id` is not a node.
  void* NodeData(const int64_t& id) const;
  // Takes the nodes out in ascending id order; for each one calls the link callback with the
  // data of each of its links (ascending child id), then the node callback with its data.
  // A node is no longer in the graph when its callbacks run. Nodes and links that a callback
  // adds meanwhile are taken out and released the same way in a further round (ascending id
  // again), until the graph is empty; a callback that adds a node every time it runs keeps
  // Clear from ending. The graph stays usable.
  void Clear();

  // Traversals. Each list operation first empties `out`. Walks are depth-first on an explicit
  // stack, children pushed in ascending id so that the highest id is taken first.

  // The data of the nodes reached from `id` in walk order (or, with `directOnly`, of its direct
  // children in ascending id), the data of `id` first when `includeSelf`. False, `out` empty,
  // when `id` is not a node.
  bool AllChildNodes(const int64_t& id, VoidVec& out, bool includeSelf, bool directOnly) const;
  // The ids reached from `id` in walk order, `id` first when `includeSelf`. False, `out` empty,
  // when `id` is not a node.
  bool AllChildren(const int64_t& id, NumVec& out, bool includeSelf) const;
  // The data of every link of every node reached from `id` (only of `id`'s own links with
  // `directOnly`), each node's links in ascending child id. False, `out` empty, when `id` is
  // not a node.
  bool AllChildLinks(const int64_t& id, VoidVec& out, bool directOnly) const;
  // Every node id, ascending.
  void AllNodes(NumVec& out) const;
  // The data of every link: nodes ascending, each node's links in ascending child id.
  void AllLinksData(VoidVec& out) const;
  // The primary ids, each after every primary id it reaches; `hasLoop` tells whether the graph
  // has a loop (the ids of a loop then come in their finishing order).
  void AllNodesPrimaryDepSorted(NumVec& out, bool& hasLoop) const;
  // The whole-graph walks below answer with a boolean, where a failure would pass for an answer,
  // so they cannot run out of memory: AddNode takes beforehand the marks and the path they need,
  // and sorting a node's links does without a buffer when none can be had.

  // Whether some link path leads from a node back to itself.
  bool HaveLoops() const noexcept;
  // Sets `root` exactly on the nodes that no link enters other than a link closing a loop back
  // to them in the walk.
  void MarkRoots() noexcept;
  // Marks the roots, then tells whether one root reaches some node along two different paths,
  // or the graph has a loop.
  bool HasDifferentPathsOrLoops() noexcept;

  const NodeTable& Nodes() const noexcept { return nodes_; }
  // Checks the invariants at the top of this file (also from a release callback during Clear);
  // the first one broken, described, or empty when they hold. For tests: time linear in the
  // graph's size.
  std::string CheckInvariants() const;

 private:
  // A node on the path of a whole-graph walk, with the number of its links (in ascending child
  // id) that the walk has still to take, from the last one down.
  struct PathStep {
    uint32_t node;
    uint32_t linksLeft;
  };
  // What a whole-graph walk does with a link to a node, told by the node's state.
  enum class Step { kPass, kEnter, kStop };

  // The number of the node that `link` leads to, or kNoIndex when its child is not a node.
  // Inline: the walks call it once per link.
  uint32_t ChildNumber(const graph::Link& link) const noexcept {
    if (takenOut_ != 0) return index_.Find(link.childId);
    if (link.childNumber == graph::kNoIndex) link.childNumber = index_.Find(link.childId);
    return link.childNumber;
  }
  // Makes the visit marks and the walk path ready for `nodes` node numbers, before a node is
  // added, so that no walk has to allocate them.
  void ReserveWalks(size_t nodes);
  // Takes `count` fresh visit marks, one after the other; returns the first.
  uint32_t NewVisits(uint32_t count) const noexcept;
  // The depth-first walk of the descendants of node `start`; graph_traversal.cpp.
  template <class Visit>
  void WalkDescendants(uint32_t start, Visit&& visit) const;
  // The three-state walk from the white node `start`; graph_traversal.cpp. False when `onLink`
  // stopped it.
  template <class OnLink, class OnFinish>
  bool WalkPaths(uint32_t start, uint32_t gray, OnLink&& onLink, OnFinish&& onFinish) const;
  // The dependency order, appended to `out` when not null; whether the graph has a loop.
  bool DependencyOrder(NumVec* out) const noexcept;

  NodeTable nodes_;
  GraphRelease nodeRelease_;
  GraphRelease linkRelease_;
  graph::IdTable index_;  // id -> node number, for the nodes in nodes_
  graph::NodePool pool_;
  // Nodes of the pool taken out by a Clear still running (see the top of this file).
  uint32_t takenOut_ = 0;
  // By node number: the last visit that reached it. At least as many as the pool has nodes.
  mutable std::vector<uint32_t> visitMarks_;
  mutable uint32_t visit_ = 0;
  // The path of a whole-graph walk, empty between walks; room for every node of the pool.
  mutable std::vector<PathStep> path_;
};

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_PGRAPH_H_
