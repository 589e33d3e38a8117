// The QKGraph exports: thin C wrappers over PGraph.
#include <cstdint>
#include <memory>

#include "common/c_boundary.h"
#include "containers/num_vec.h"
#include "containers/pgraph.h"
#include "containers/void_vec.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::NumVec;
using korvelan::PGraph;
using korvelan::VoidVec;
using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;

namespace {

using Graph = korvelan::detail::Handle<PGraph>;

// Makes a new vector, lets `fill` write into it and hands it to the caller; null when memory
// runs out (the partly filled vector is freed).
template <class Vec, class Fill>
void* NewList(Fill&& fill) {
  return Guard<void*>(nullptr, [&] {
    auto list = std::make_unique<Vec>();
    fill(*list);
    // Release comes last: until `fill` has returned, the unique_ptr still owns the vector and
    // frees it if `fill` throws.
    return static_cast<void*>(list.release());
  });
}

}  // namespace

extern "C" {

KORVELAN_EXPORT void* QKGraphCreate(QKGraphRelease nodeRelease, QKGraphRelease linkRelease) {
  return Graph::New(nodeRelease, linkRelease);
}

KORVELAN_EXPORT void QKGraphDelete(void* h) { Graph::Delete(h); }

KORVELAN_EXPORT int32_t QKGraphAddNode(void* h, int64_t id, int32_t primary, void* data) {
  // A 0 has two causes that the caller cannot tell apart: AddNode returned false, or memory ran
  // out.
  return Guard<int32_t>(0, [&] { return Graph(h)->AddNode(id, primary != 0, data) ? 1 : 0; });
}

KORVELAN_EXPORT void* QKGraphNodeData(void* h, int64_t id) { return Graph(h)->NodeData(id); }

KORVELAN_EXPORT int32_t QKGraphIsPrimary(void* h, int64_t id) {
  return Graph(h)->IsPrimary(id) ? 1 : 0;
}

KORVELAN_EXPORT void QKGraphSetPrimary(void* h, int64_t id, int32_t primary) {
  Graph(h)->SetPrimary(id, primary != 0);
}

KORVELAN_EXPORT int32_t QKGraphNodeExists(void* h, int64_t id) {
  return Graph(h)->NodeExists(id) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKGraphLinkExists(void* h, int64_t from, int64_t to) {
  return Graph(h)->LinkExists(from, to) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKGraphAddLink(void* h, int64_t from, int64_t to, void* data) {
  return Guard<int32_t>(0, [&] { return Graph(h)->AddLink(from, to, data) ? 1 : 0; });
}

KORVELAN_EXPORT void* QKGraphLinkData(void* h, int64_t from, int64_t to) {
  return Graph(h)->LinkData(from, to);
}

// An unknown id gives an empty list, not null. With links 1 -> 2 and 1 -> 3, directOnly lists the
// data of 2 then 3, while the full walk pops the highest child first and lists 3 then 2.
KORVELAN_EXPORT void* QKGraphAllChildNodes(void* h, int64_t id, int32_t includeSelf,
                                           int32_t directOnly) {
  return NewList<VoidVec>(
      [&](VoidVec& out) { Graph(h)->AllChildNodes(id, out, includeSelf != 0, directOnly != 0); });
}

// Without includeSelf the start is left out even when a loop leads back to it: 1 -> 2 -> 1 asked
// from 1 gives just 2.
KORVELAN_EXPORT void* QKGraphAllChildren(void* h, int64_t id, int32_t includeSelf) {
  return NewList<NumVec>([&](NumVec& out) { Graph(h)->AllChildren(id, out, includeSelf != 0); });
}

// Links whose child is not a node are listed here too, though AllChildNodes passes them over, so
// the two lists can differ in length.
KORVELAN_EXPORT void* QKGraphAllChildLinks(void* h, int64_t id, int32_t directOnly) {
  return NewList<VoidVec>([&](VoidVec& out) { Graph(h)->AllChildLinks(id, out, directOnly != 0); });
}

KORVELAN_EXPORT void* QKGraphAllNodes(void* h) {
  return NewList<NumVec>([&](NumVec& out) { Graph(h)->AllNodes(out); });
}

KORVELAN_EXPORT void* QKGraphAllLinksData(void* h) {
  return NewList<VoidVec>([&](VoidVec& out) { Graph(h)->AllLinksData(out); });
}

// A node is listed once its descendants are finished, and non-primary nodes are walked but not
// listed: 1 -> 2 -> 3 with 2 non-primary gives 3, 1.
KORVELAN_EXPORT void* QKGraphAllNodesPrimaryDepSorted(void* h, int32_t* hasLoop) {
  bool loop = false;
  // If memory runs out, `loop` is still false, so *hasLoop means something only when the returned
  // list is not null.
  void* list = NewList<NumVec>([&](NumVec& out) { Graph(h)->AllNodesPrimaryDepSorted(out, loop); });
  *hasLoop = loop ? 1 : 0;
  return list;
}

KORVELAN_EXPORT int32_t QKGraphHaveLoops(void* h) {
  return Graph(h)->HaveLoops() ? 1 : 0;  // cannot run out of memory
}

KORVELAN_EXPORT void QKGraphClear(void* h) {
  GuardVoid([&] { Graph(h)->Clear(); });
}

// Root flags are recomputed first, then each root is walked with fresh marks. Links 1 -> 3 and 2
// -> 3 give 0, since each root reaches 3 once; 1 -> 2 -> 4 with 1 -> 3 -> 4 gives 1.
KORVELAN_EXPORT int32_t QKGraphHasDifferentPathsOrLoops(void* h) {
  return Graph(h)->HasDifferentPathsOrLoops() ? 1 : 0;  // cannot run out of memory
}

}  // extern "C"
