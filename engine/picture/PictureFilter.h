#pragma once

// Picture filters. A picture's image is shared through the image cache, so before a filter
// may change pixels the picture gets a private copy of its image (and parts re-derived
// from the copy); filters then change the copy in place and stack on it. Releasing the
// copy gives the picture its shared image and parts back and forgets the filter records.
//
// A filter record is [kind, p1, p2, p3, p4]: kind 0 relative hue/saturation/brightness,
// 1 absolute hue, 2 Gaussian blur, 3 inversion, 4 nothing, 5 levels (see
// Pic_FilterCall). Other kinds do nothing.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "picture/Picture.h"

// The library's in-place graph filter, which start-up puts here (tests put recorders in its
// place). Null: the filter leaves the pixels as they are (the copy is still made).
struct PictureFilterHookTable {
    // Filter types: 1 Gaussian blur (pixel width, strength in hundredths), 5 hue,
    // saturation and brightness (hue mode, hue, saturation, brightness), 6 inversion (no
    // parameters), 7 levels (input min, input max, gamma in hundredths, output min,
    // output max). Unused parameters are 0.
    void (*ApplyGraphFilter)(int graph, int type, const std::array<int, 5>& params) = nullptr;
};
extern PictureFilterHookTable PictureFilterHooks;

// The library call a filter record stands for: the filter type (0 when the record does
// nothing) and its parameters.
struct PictureFilterCall {
    int type = 0;
    std::array<int, 5> params{};
};
PictureFilterCall Pic_FilterCall(const std::vector<std::int32_t>& record);

// Gives the picture a private copy of its image unless it has one (privateScreen not -1).
// Image pictures (not a snapshot, not a shape) on the software path load the file again
// uncached; everything else is drawn into a drawable screen of the image's size. The
// shared image and parts move to savedImage and savedParts.
void Pic_MakePrivateScreen(Picture& picture);

// Applies one filter record to the picture's private copy (made first). Shapes and string
// pictures are not filtered.
void Pic_ApplyFilter(Picture& picture, const std::vector<std::int32_t>& record);

// Deletes the private copy and its parts, gives the picture its shared image and parts
// back and empties `filters`. Nothing when privateScreen is -1.
void Pic_ReleasePrivateScreen(Picture& picture);

// Deletes the graphs of the private copy (its parts, then the copy) unless the library has
// deleted them already; the picture's fields stay as they are. Nothing when privateScreen
// is -1.
void Pic_DisposePrivateGraphs(const Picture& picture);
