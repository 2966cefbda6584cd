// The used fraction of a graph's texture and the YUV to RGB place constants
// of both hardware back ends' filter bodies (see the header).
#include "MdGraphicsHwFilter.h"

namespace MdLib {

void GraphTextureUsedFractionHw(const GraphRecord* graph, float* fx, float* fy) {
  *fx = *fy = 1.0f;
  const GraphSourceBlock* block = graph != nullptr ? graph->source : nullptr;
  if (block == nullptr || block->tileCount < 1 || block->tiles == nullptr) return;
  const GraphTextureTile& tile = block->tiles[0];
  if (tile.textureWidth > 0) *fx = static_cast<float>(graph->width) / static_cast<float>(tile.textureWidth);
  if (tile.textureHeight > 0) *fy = static_cast<float>(graph->height) / static_cast<float>(tile.textureHeight);
}

void YuvToRgbPlaceConstantsHw(int sourceHandle, int uvGraph, float (&c0)[4]) {
  float fx = 1.0f, fy = 1.0f;
  GraphTextureUsedFractionHw(LookupGraphRecord(sourceHandle, 0), &fx, &fy);
  if (uvGraph != -1) {
    float ux = 1.0f, uy = 1.0f;
    GraphTextureUsedFractionHw(LookupGraphRecord(uvGraph, 0), &ux, &uy);
    c0[0] = ux / fx;
    c0[1] = uy / fy;
    c0[2] = fx * 0.5f;
    c0[3] = ux * 0.5f;
  } else {
    c0[0] = 0.0f;
    c0[1] = 0.0f;
    c0[2] = fx * 0.5f;
    c0[3] = 0.0f;
  }
}

}  // namespace MdLib
