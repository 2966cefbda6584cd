// What the model buffer code of both back ends shares: the walk that frees a
// base's vertex-buffer chains (also after a failed set-up), and the release
// that then lets every model of that base drop its own per-list buffers. Only how one node's buffers and one model's buffers
// go differs between the APIs, so each back end hands those two steps in and
// the bookkeeping exists once.
#pragma once

#include "MdHandle.h"
#include "MdMemory.h"
#include "MdModel.h"

namespace MdLib {

// Forgets where a list lay in the base's buffers: no list may keep pointing
// into a node that goes, nor at places inside one.
inline void ForgetListPlace(ModelBaseTriangleList& list) {
  list.node = nullptr;
  list.firstVertexInNode = 0;
  list.firstIndexInNode = 0;
  list.firstOutlineIndexInNode = 0;
}

// Frees every node of the base's chains, each once releaseNode(node) has let
// go of its device buffers, and forgets every list's place: the nodes of a
// base never set up. Whether the base counts as set up is the caller's.
template <class ReleaseNode>
void FreeModelBaseNodesWith(ModelBase& base, ReleaseNode releaseNode) {
  for (int kind = 0; kind < MODEL_VB_KIND_NUM; ++kind) {
    for (int tangents = 0; tangents < MODEL_VB_TANGENT_NUM; ++tangents) {
      for (int texSets = 0; texSets < MODEL_VB_TEXSET_NUM; ++texSets) {
        ModelVertexBufferNode* node = base.nodeHeads[kind][tangents][texSets];
        while (node != nullptr) {
          ModelVertexBufferNode* next = node->next;
          releaseNode(node);
          FreeMemoryBlock(node);
          node = next;
        }
        base.nodeHeads[kind][tangents][texSets] = nullptr;
        base.nodeTails[kind][tangents][texSets] = nullptr;
        base.nodeCounts[kind][tangents][texSets] = 0;
      }
    }
  }
  base.vertexBufferNodeCount = 0;
  if (base.triangleLists != nullptr) {
    for (int i = 0; i < base.triangleListCount; ++i) ForgetListPlace(base.triangleLists[i]);
  }
}

// releaseNode(ModelVertexBufferNode*) lets go of the node's device buffers;
// releaseModel(int modelHandle) of one model's per-list buffers. -1 for a
// bad base handle or a pending load that cannot finish; 0 otherwise, also
// for a base whose buffers were never set up (its models are not visited).
// The next set-up places every list afresh.
template <class ReleaseNode, class ReleaseModel>
int ReleaseModelBaseVertexBuffersWith(int baseHandle, ReleaseNode releaseNode, ReleaseModel releaseModel) {
  ModelBase* base = MV1GetModelBase(baseHandle);
  if (base == nullptr) return -1;
  if (!base->vertexBuffersSetUp) return 0;
  FreeModelBaseNodesWith(*base, releaseNode);
  base->vertexBuffersSetUp = 0;

  // The models' own buffers were made for the freed layout. A model still
  // loading is left alone: its load has not made any yet.
  ForEachHandleRecord(HANDLETYPE_MODEL, [base, &releaseModel](HandleHeader* header) {
    if (header->AsyncLoadCount == 0 && reinterpret_cast<Model*>(header)->base == base) releaseModel(header->Handle);
  });
  return 0;
}

}  // namespace MdLib
