// Picture filters on a private copy of the picture's image.
//
// The copy is the one thing that keeps a filter from reaching other pictures: the shared
// image belongs to the cache and is shown by every picture of the same name. So whenever
// the copy cannot be made (the file is gone, no drawable screen), the picture is left on
// its shared image and the filter is skipped rather than applied to shared pixels.

#include "picture/PictureFilter.h"

#include <algorithm>
#include <cstddef>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "data/EngineSettings.h"
#include "picture/PictureSources.h"

PictureFilterHookTable PictureFilterHooks;

namespace {

std::int32_t Value(const std::vector<std::int32_t>& record, std::size_t at)
{
    return at < record.size() ? record[at] : 0;
}

// Draws the picture's image 1:1 into a new drawable screen of the image's size (blending
// off, neutral bright, transparency on) and returns the screen; -1 when none can be made.
int CopyIntoScreen(const Picture& picture, bool alpha)
{
    if (picture.imageWidth < 1 || picture.imageHeight < 1)
        return -1;
    const int screen = MdLib::MakeRenderTargetGraph(picture.imageWidth, picture.imageHeight, alpha ? 1 : 0);
    if (screen == -1)
        return -1;
    const int target = MdLib::QueryDrawTarget();
    int mode = 0;
    int param = 0;
    MdLib::QueryBlendMode(&mode, &param);
    MdLib::ChangeDrawTarget(screen);
    MdLib::ChangeBlendMode(0, 255);
    MdLib::ChangeDrawBright(255, 255, 255);
    MdLib::RenderGraph(0, 0, picture.image, 1);
    MdLib::ChangeDrawTarget(target);
    MdLib::ChangeBlendMode(mode, param);
    return screen;
}

// Parts of the private copy: one covering the whole image for a cut picture, else the
// grid of the picture's part size.
void DerivePrivateParts(Picture& picture, std::int32_t across, std::int32_t down)
{
    picture.parts.clear();
    if (picture.cut != 0) {
        picture.parts.push_back(MdLib::DeriveSubGraph(0, 0, picture.imageWidth, picture.imageHeight, picture.image));
        return;
    }
    for (std::int32_t row = 0; row < down; ++row) {
        for (std::int32_t column = 0; column < across; ++column)
            picture.parts.push_back(MdLib::DeriveSubGraph(column * picture.partWidth, row * picture.partHeight,
                                                         picture.partWidth, picture.partHeight, picture.image));
    }
}

}  // namespace

PictureFilterCall Pic_FilterCall(const std::vector<std::int32_t>& record)
{
    PictureFilterCall call;
    if (record.empty())
        return call;
    const std::int32_t p1 = Value(record, 1);
    const std::int32_t p2 = Value(record, 2);
    const std::int32_t p3 = Value(record, 3);
    const std::int32_t p4 = Value(record, 4);
    switch (record[0]) {
    case 0:
        // Relative hue: remainders truncate toward zero, so -300 stays -300.
        call.type = 5;
        call.params = {0, ((p1 % 360) + 180) % 360 - 180, p2, p3, 0};
        break;
    case 1:
        call.type = 5;
        call.params = {1, p1, p2, p3, 0};
        break;
    case 2: {
        call.type = 1;
        const int width = p1 < 8 ? 8 : (p1 <= 11 ? 16 : 32);
        const std::int64_t strength = static_cast<std::int64_t>(std::clamp(p1, 0, 16)) * (static_cast<std::int64_t>(p1) + 1) * 10;
        call.params = {width, static_cast<int>(std::min<std::int64_t>(strength, 0x7FFFFFFF)), 0, 0, 0};
        break;
    }
    case 3:
        call.type = 6;
        break;
    case 5: {
        call.type = 7;
        const auto level = [](std::int32_t v) { return std::clamp(v, 0, 255); };
        call.params = {level(p1), level(p2), 100, level(p3), level(p4)};
        break;
    }
    default:
        break;
    }
    return call;
}

// Drawing is software when the player is set to it or when the library runs no hardware
// back end (then a drawable screen with alpha is refused).
static bool SoftwareDrawing()
{
    return EngineSettings.softMode != 0 || MdLib::IsHardwareRenderingActive() == 0;
}

void Pic_MakePrivateScreen(Picture& picture)
{
    const bool figure = picture.isFigure != 0;
    const std::int32_t across = figure ? 3 : picture.splitX;
    const std::int32_t down = figure ? 3 : picture.splitY;
    if (picture.privateScreen != -1)
        return;

    const GraphGeneration generation = Gfx_GraphGeneration();
    const bool software = SoftwareDrawing();
    if (software && picture.snapshotSource < 1 && picture.shape < 0) {
        // The same file loaded again, uncached. The copy has the file's own sizes, so the
        // picture keeps its counts (a figure's hold its size) and part sizes (a cut
        // picture's are the cut's).
        const Picture before = picture;
        if (!Pic_LoadPrivateImage(picture, across, down, picture.source))
            return;
        picture.splitX = before.splitX;
        picture.splitY = before.splitY;
        picture.partWidth = before.partWidth;
        picture.partHeight = before.partHeight;
        picture.startPartWidth = before.startPartWidth;
        picture.startPartHeight = before.startPartHeight;
        picture.savedImage = before.image;
        picture.savedParts = before.parts;
        picture.privateScreen = picture.image;
        picture.privateGeneration = generation;
        return;
    }

    // A snapshot (or, on the hardware path, any image): drawn into a screen of its own.
    // The shared parts are kept aside, never deleted: the cache and other pictures showing
    // the same snapshot still use them.
    const int screen = CopyIntoScreen(picture, !software);
    if (screen == -1)
        return;
    picture.savedImage = picture.image;
    picture.savedParts = picture.parts;
    picture.image = screen;
    picture.privateScreen = screen;
    picture.privateGeneration = generation;
    DerivePrivateParts(picture, across, down);
}

void Pic_ApplyFilter(Picture& picture, const std::vector<std::int32_t>& record)
{
    if (picture.shape >= 0 || picture.isStringPicture != 0)
        return;
    Pic_MakePrivateScreen(picture);
    if (picture.privateScreen == -1)
        return;
    const PictureFilterCall call = Pic_FilterCall(record);
    if (call.type != 0 && PictureFilterHooks.ApplyGraphFilter != nullptr)
        PictureFilterHooks.ApplyGraphFilter(picture.image, call.type, call.params);
}

void Pic_DisposePrivateGraphs(const Picture& picture)
{
    if (picture.privateScreen == -1 || !Gfx_GraphsLive(picture.privateGeneration))
        return;
    for (const std::int32_t part : picture.parts)
        MdLib::DisposeGraph(part);
    MdLib::DisposeGraph(picture.privateScreen);
}

void Pic_ReleasePrivateScreen(Picture& picture)
{
    if (picture.privateScreen == -1)
        return;
    Pic_DisposePrivateGraphs(picture);
    picture.image = picture.savedImage;
    picture.parts = picture.savedParts;
    picture.privateScreen = -1;
    picture.savedImage = -1;
    picture.filters.clear();
}
