// What both hardware back ends' filter bodies work out alike from the graphs
// they filter: how much of its texture a graph uses, and the YUV to RGB
// programs' place constants built from it. How the constants reach the
// device stays with each back end.
//
// Main thread only, as the filter passes are.
#pragma once

#include "MdGraphics.h"

namespace MdLib {

// How much of its first tile's texture a graph uses: its width over the
// texture's width (*fx) and its height over the texture's height (*fy). A
// side that cannot be measured (no graph, no tile, a texture side of 0)
// counts as fully used, 1.
void GraphTextureUsedFractionHw(const GraphRecord* graph, float* fx, float* fy);

// The place constants (c0) of the YUV to RGB programs that read them, with
// f the used fraction of the source graph and u that of the UV graph: with
// a UV graph (uvGraph other than -1) (ux / fx, uy / fy, fx / 2, ux / 2), the
// UV graph's scale against the source and the two pictures' right halves;
// without one (0, 0, fx / 2, 0), where the alpha half starts. A handle that
// is not a graph counts as fully used.
void YuvToRgbPlaceConstantsHw(int sourceHandle, int uvGraph, float (&c0)[4]);

}  // namespace MdLib
