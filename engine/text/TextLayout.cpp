// The text layout record outside its drawing pass: construction, the restart that starts a
// text over, measuring, the colour table, the per-line bookkeeping of measuring passes and
// the rule that keeps font sizes within what the screen scale and the game's data version
// allow. The pass itself is TextLayoutDraw.cpp.

#include "text/TextLayout.h"

#include <algorithm>
#include <cstddef>

#include "MdBaseImage.h"
#include "MdFont.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "map/Game_Character.h"
#include "map/RuntimeState.h"
#include "text/TextLayoutPass.h"

namespace {

// The three bytes that open a speed code.
constexpr char SpeedCodeBytes[] = {'\x01', '\x06', '\x0C'};

// An old system is one whose platform id is below 2 (the Windows 9x family); it had no
// glyphs at some sizes and took the next smaller one.
bool OldSystem()
{
    return Runtime.osVersion.dwPlatformId < 2;
}

}  // namespace

void TextLayout_Construct(TextLayout& layout)
{
    layout = TextLayout{};
    MdLib::SetDefaultFontType(MdLib::MD_FONTTYPE_ANTIALIASING_8X8);
    MdLib::SetDefaultFontThickness(5);
}

void TextLayout_Destroy(TextLayout& layout)
{
    layout.workText.clear();
    layout.workText.shrink_to_fit();
    layout.sourceText.clear();
    layout.sourceText.shrink_to_fit();
    layout.restartedSource.clear();
    layout.restartedSource.shrink_to_fit();
    layout.lineWidths = {};
    layout.lineTops = {};
    layout.lineHeights = {};
    layout.linePixelWidths = {};
    layout.colorTable = {};
}

void TextLayout_Restart(TextLayout& layout)
{
    layout.restartedSource = layout.sourceText;
    layout.lineWidths.clear();
    layout.lineTops.clear();
    layout.lineHeights.clear();
    layout.widestLine = 0;
    layout.widestLinePixels = 0;
    if (layout.instantFlag == 0) {
        layout.previousShown = 0.0;
        layout.shown = 0.0;
    } else {
        layout.shown = 1000000.0;
    }
    layout.workText = layout.sourceText;
    layout.waitPosition = 0;
    layout.waitFrames = 0;
    layout.keyStopPosition = 0;
    layout.hiddenBytes = 0;
    layout.keyStopFlag = 0;
    layout.autoCloseFlag = 0;
    TextLayout_ForgetFailedImages();

    // Owners reveal speed × F / 30 units per frame: cap the speed so that the first frame
    // stops at the first speed code rather than running past it at the old speed.
    const std::size_t at = layout.workText.find(std::string(SpeedCodeBytes, sizeof SpeedCodeBytes));
    if (at != std::string::npos) {
        const double frameFactor = static_cast<double>(EngineSettings_FrameStep());
        const double limit = (static_cast<double>(at) + 1.0) * 30.0 / frameFactor;
        layout.speed = std::max(1.0, std::min(layout.speed, limit));
    }
}

void TextLayout_Measure(TextLayout& layout, std::int32_t& width, std::int32_t& height)
{
    TextLayout_Draw(layout, false, 0.0, 1.0, 1.0);
    width = 0;
    height = 0;
    for (const std::int32_t w : layout.lineWidths)
        width = std::max(width, w);
    const std::size_t lines = std::min(layout.lineTops.size(), layout.lineHeights.size());
    for (std::size_t i = 0; i < lines; ++i)
        height = std::max(height, layout.lineTops[i] + layout.lineHeights[i]);
}

std::uint32_t TextLayout_ColorAt(const TextLayout& layout, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= layout.colorTable.size())
        return MdLib::MakeScreenColorCode(0, 0, 0);
    return layout.colorTable[static_cast<std::size_t>(index)];
}

void TextLayout_RecordLineMetrics(TextLayout& layout, std::int32_t h)
{
    if (layout.line < 0)
        return;
    const std::size_t line = static_cast<std::size_t>(layout.line);
    for (std::vector<std::int32_t>* list :
         {&layout.lineWidths, &layout.lineTops, &layout.lineHeights, &layout.linePixelWidths})
        if (list->size() <= line)
            list->resize(line + 1, 0);
    const int factor = std::max(1, layout.pixelFactor);
    const std::int32_t w = layout.penX * 2 / factor;
    if (w > layout.lineWidths[line]) {
        layout.lineWidths[line] = w;
        layout.linePixelWidths[line] = layout.penX;
        layout.widestLine = std::max(layout.widestLine, w);
        layout.widestLinePixels = std::max(layout.widestLinePixels, layout.penX);
    }
    layout.lineTops[line] = layout.penY * 2 / factor;
    layout.lineHeights[line] = h;
}

std::int32_t Txt_AdjustFontSize(std::int32_t size)
{
    const int version = Chr_DataVersion();
    const int scale = std::max(1, EngineSettings.pixelScale);
    const bool old = OldSystem();
    if (scale < 2) {
        std::int32_t s = version < 220 ? std::min(size, 128) : size;
        s = std::max(s, version < 220 ? 7 : 4);
        if (old) {
            switch (s) {
            case 8: s = 7; break;
            case 10:
            case 11: s = 9; break;
            case 13: s = 12; break;
            case 18: s = 17; break;
            case 22: s = 21; break;
            case 26: s = 25; break;
            default: break;
            }
        }
        return std::min(s, 128);
    }
    std::int32_t s = version < 220 ? std::min(size, 80) : size;
    s = std::max(s, 2);
    if (old) {
        switch (s) {
        case 4: s = 3; break;
        case 5: s = 6; break;
        case 9: s = 8; break;
        case 11: s = 10; break;
        case 13: s = 12; break;
        default: break;
        }
    }
    return std::min(s, 128 / scale);
}
