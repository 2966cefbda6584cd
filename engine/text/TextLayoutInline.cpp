// Pictures and reading aids inside running text: numbered icons, image files (whole, a cut
// rectangle or the current cell of an animated sheet) and ruby over a base text. They use
// the pass state like characters do: they raise the line height, move the pen and count as
// characters.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "MdBase.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "graphics/GraphicCache.h"
#include "interpreter/TextCode.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "text/MessageIcons.h"
#include "text/TextFont.h"
#include "text/TextLayoutPass.h"

namespace {

// Colour-table entry of ruby text.
constexpr std::int32_t RubyColourIndex = 13;

// Image names whose loading failed since the last restart of a text: the graphic cache
// reports a failure at every call, and a pass runs every frame.
std::set<std::string>& FailedImageNames()
{
    static std::set<std::string> names;
    return names;
}

// C-style decimal conversion of the text from offset (up to count characters).
int DecimalAt(const std::string& text, std::size_t offset, std::size_t count = std::string::npos)
{
    if (offset >= text.size())
        return 0;
    const std::string part = text.substr(offset, count);
    return static_cast<int>(std::strtol(part.c_str(), nullptr, 10));
}

// A prefix "<CUT/X x1-x2/Y y1-y2>" or "<ANIME/X c/Y r/i>" in front of an image name.
struct ImagePrefix {
    bool cut = false;
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool anime = false;
    int columns = 1, rows = 1, interval = 1;
};

// A size scaled by the icon percentage (the expander passes percentages up to 991,231),
// worked out in 64 bits and held within the pen's range, so the sums of the placement stay
// within int.
std::int32_t ScaledByPercent(std::int64_t size, std::int32_t percent)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(size * percent / 100, -1000000000, 1000000000));
}

// Splits the prefix off the name; a prefix without its closing ">" leaves the name whole.
ImagePrefix ReadPrefix(std::string& name)
{
    ImagePrefix prefix;
    if (name.size() < 14 || name[0] != '<')
        return prefix;
    const std::size_t close = name.find('>');
    if (close == std::string::npos)
        return prefix;
    if (name.compare(0, 6, "<CUT/X") == 0) {
        const std::size_t dash1 = name.find('-', 6);
        const std::size_t slashY = name.find("/Y", 6);
        const std::size_t dash2 = slashY == std::string::npos ? std::string::npos : name.find('-', slashY + 2);
        if (dash1 == std::string::npos || slashY == std::string::npos || dash2 == std::string::npos)
            return prefix;
        prefix.cut = true;
        prefix.x1 = DecimalAt(name, 6);
        prefix.x2 = DecimalAt(name, dash1 + 1);
        prefix.y1 = DecimalAt(name, slashY + 2);
        prefix.y2 = DecimalAt(name, dash2 + 1);
    } else if (name.compare(0, 8, "<ANIME/X") == 0) {
        const std::size_t slashY = name.find("/Y", 8);
        const std::size_t slash = slashY == std::string::npos ? std::string::npos : name.find('/', slashY + 2);
        prefix.anime = true;
        prefix.columns = std::max(1, DecimalAt(name, 8, 4));
        prefix.rows = slashY == std::string::npos ? 1 : std::max(1, DecimalAt(name, slashY + 2, 4));
        prefix.interval = slash == std::string::npos ? 1 : std::max(1, DecimalAt(name, slash + 1, 4));
    } else {
        return prefix;
    }
    name = name.substr(close + 1);
    return prefix;
}

// Lays out one graphic of logical size w × h and, in a drawing pass, draws it: the part of
// `graph` at (sx, sy) of sw × sh pixels (derived only for drawing, and deleted again).
void PlaceGraphic(TextPass& pass, int graph, bool derive, int sx, int sy, int sw, int sh, std::int32_t w,
                  std::int32_t h, bool sharp)
{
    TextLayout& layout = pass.layout;
    const std::int32_t pf = layout.pixelFactor;
    pass.lineHeight = std::max(pass.lineHeight, h);
    if (pass.advance) {
        const std::int32_t alignOffset = TextPass_AlignOffset(pass);
        if (!TextPass_Culled(pass, alignOffset, w, h)) {
            const int drawn = derive ? MdLib::DeriveSubGraph(sx, sy, sw, sh, graph) : graph;
            if (drawn > 0) {
                if (sharp)
                    MdLib::ChangeDrawMode(0);
                double top = layout.penY + pass.lineHeight - h;
                double height = static_cast<double>(pf) * h / 2.0;
                double width = static_cast<double>(w) * pf / 2.0;
                if (pass.textScale == 200) {
                    width = static_cast<double>(w * pass.verticalFactor / pass.pixelScale);
                    height = 2.0 * h;
                    top = layout.penY + (pass.lineHeight - 2 * h / pass.verticalFactor) * pass.verticalFactor / 2;
                }
                if (pass.angle == 0.0) {
                    const int left = TextPass_Trunc(layout.originX) + alignOffset +
                                     TextPass_Trunc(layout.penX * pass.zoomX);
                    const int right = left + TextPass_Trunc(width * pass.zoomX);
                    const int y1 = TextPass_Trunc(layout.originY + TextPass_Trunc(top * pass.zoomY));
                    const int y2 = TextPass_Trunc(layout.originY + (top + height) * pass.zoomY);
                    MdLib::RenderGraphStretched(left, y1, right, y2, drawn, 1);
                } else {
                    int gw = 0;
                    int gh = 0;
                    MdLib::QueryGraphSize(drawn, &gw, &gh);
                    const double dx = alignOffset + layout.penX * pass.zoomX;
                    const double dy = top * pass.zoomY;
                    const double c = std::cos(pass.angle);
                    const double s = std::sin(pass.angle);
                    MdLib::RenderGraphRotatedXY(TextPass_Trunc(layout.originX + dx * c - dy * s),
                                                TextPass_Trunc(layout.originY + dx * s + dy * c), 0, 0,
                                                gw > 0 ? width * pass.zoomX / gw : 0.0,
                                                gh > 0 ? height * pass.zoomY / gh : 0.0, pass.angle, drawn, 1, 0,
                                                0);
                }
                if (sharp)
                    MdLib::ChangeDrawMode(layout.nearestFlag == 1 ? 0 : Chr_Option(18));
                if (pass.textScale == 200)
                    pass.lineHeight = std::max(pass.lineHeight, h);
                if (derive)
                    MdLib::DisposeGraph(drawn);
            }
        }
    }
    if (pass.textScale == 200)
        w = w * (2 / pass.pixelScale);
    layout.penX += pf * w / 2 - pf * pass.letterSpacing / 2;
    pass.charsSoFar += 1;
    if (!pass.advance)
        TextLayout_RecordLineMetrics(layout, pass.lineHeight);
}

// The bytes of the next character at the position (at least 1, within the text).
int NextCharBytes(const TextLayout& layout)
{
    const std::size_t at = static_cast<std::size_t>(layout.position);
    const int left = static_cast<int>(layout.workText.size() - at);
    return std::clamp(MdLib::MeasureCharBytesByCode(Txt_CodePage, layout.workText.c_str() + at), 1, left);
}

}  // namespace

void TextPass_Icon(TextPass& pass, bool sharp)
{
    TextLayout& layout = pass.layout;
    const int number = TextPass_ThreeDigits(layout);
    // The digits count as display units: the icon shows once they are shown.
    TextPass_SkipArguments(layout, 3, false);
    if (!TextPass_WithinShown(pass))
        return;
    int handle = 0;
    int width = 0;
    int height = 0;
    if (!Txt_FindIcon(number, handle, width, height))
        return;
    const std::int32_t w = ScaledByPercent(width, pass.iconPercent);
    const std::int32_t h = ScaledByPercent(height, pass.iconPercent);
    PlaceGraphic(pass, handle, false, 0, 0, width, height, w, h, sharp);
}

void TextPass_Image(TextPass& pass, bool sharp)
{
    TextLayout& layout = pass.layout;
    const std::string& text = layout.workText;
    const std::size_t start = static_cast<std::size_t>(layout.position);
    std::size_t close = text.find(']', start);
    const std::size_t end = close == std::string::npos ? text.size() : close;
    std::string name = text.substr(start, end - start);
    layout.position = static_cast<std::int32_t>(close == std::string::npos ? text.size() : close + 1);
    if (!TextPass_WithinShown(pass))
        return;
    if (name.empty())
        return;
    name = TextCode_SequencesToText(name);
    const ImagePrefix prefix = ReadPrefix(name);
    if (name.empty() || FailedImageNames().count(name) != 0)
        return;
    if (!LoadGraphic(1, 1, 0, name)) {
        FailedImageNames().insert(name);
        return;
    }
    const std::vector<int>* entry = Gfx_CachedEntry(name);
    if (entry == nullptr || entry->empty() || (*entry)[0] <= 0)
        return;
    const int graph = (*entry)[0];
    int imageW = 0;
    int imageH = 0;
    if (MdLib::QueryGraphSize(graph, &imageW, &imageH) == -1)
        return;

    const int percent = pass.iconPercent;
    if (prefix.cut) {
        // The corners are any two decimals: their difference is taken in 64 bits.
        const int cw = static_cast<int>(std::min<std::int64_t>(std::int64_t{prefix.x2} - prefix.x1, imageW));
        const int ch = static_cast<int>(std::min<std::int64_t>(std::int64_t{prefix.y2} - prefix.y1, imageH));
        // A rectangle of no pixels cannot be cut out: nothing is drawn or moved.
        if (cw <= 0 || ch <= 0)
            return;
        PlaceGraphic(pass, graph, true, prefix.x1, prefix.y1, cw, ch, ScaledByPercent(cw, percent),
                     ScaledByPercent(ch, percent), sharp);
    } else if (prefix.anime) {
        const int cellW = std::max(1, imageW / prefix.columns);
        const int cellH = std::max(1, imageH / prefix.rows);
        const int columns = imageW / cellW;
        const int cells = columns * (imageH / cellH);
        if (cells <= 0)
            return;
        int frame = (SystemState.frameCounter / prefix.interval) % cells;
        if (frame < 0)
            frame += cells;
        PlaceGraphic(pass, graph, true, frame % columns * cellW, frame / columns * cellH, cellW, cellH,
                     ScaledByPercent(cellW, percent), ScaledByPercent(cellH, percent), sharp);
    } else {
        PlaceGraphic(pass, graph, false, 0, 0, imageW, imageH, ScaledByPercent(imageW, percent),
                     ScaledByPercent(imageH, percent), sharp);
    }
}

void TextPass_Ruby(TextPass& pass)
{
    TextLayout& layout = pass.layout;
    const std::string& text = layout.workText;
    const bool modern = pass.version >= 230;
    if (modern)
        layout.hiddenBytes += 3;

    // The base: ordinary characters up to the ",".
    const std::int32_t baseStart = layout.penX;
    const std::int32_t baseSize = layout.fontSize;
    const std::int32_t savedColour = layout.colorIndex;
    while (static_cast<std::size_t>(layout.position) < text.size() &&
           text[static_cast<std::size_t>(layout.position)] != ',') {
        const int bytes = NextCharBytes(layout);
        const std::string character = text.substr(static_cast<std::size_t>(layout.position),
                                                  static_cast<std::size_t>(bytes));
        layout.position += bytes;
        layout.hiddenBytes += std::max(0, bytes - 2);
        // From version 230 the ruby waits until its whole base is shown.
        if (modern && !TextPass_WithinShown(pass))
            return;
        TextPass_Character(pass, character);
    }
    if (static_cast<std::size_t>(layout.position) < text.size())
        layout.position += 1;

    // The ruby text up to the "]".
    const std::size_t rubyStart = static_cast<std::size_t>(layout.position);
    const std::size_t close = text.find(']', rubyStart);
    const std::size_t rubyEnd = close == std::string::npos ? text.size() : close;
    const std::string ruby = text.substr(rubyStart, rubyEnd - rubyStart);
    layout.position = static_cast<std::int32_t>(close == std::string::npos ? text.size() : close + 1);
    if (modern)
        layout.hiddenBytes += static_cast<std::int32_t>(ruby.size());

    const std::int32_t rubySize = SystemState.rubySize;
    layout.fontSize = rubySize;
    const std::int32_t handle = TextPass_FontHandle(pass, rubySize);
    layout.colorIndex = RubyColourIndex;
    if (pass.advance && !ruby.empty()) {
        const std::int32_t pf = layout.pixelFactor;
        const std::int32_t alignOffset = TextPass_AlignOffset(pass);
        const std::int32_t baseTop = layout.penY + (pass.lineHeight - baseSize) * pass.verticalFactor / 2;
        const std::int32_t top = baseTop - rubySize * pf / 2;
        const std::uint32_t colour = TextLayout_ColorAt(layout, RubyColourIndex);
        const std::int32_t baseWidth = layout.penX - baseStart;
        const int rubyWidth = std::max(
            0, MdLib::MeasureTextWidthWithFont(ruby.c_str(), static_cast<int>(ruby.size()), handle, 0));
        if (baseWidth < rubyWidth) {
            TextPass_DrawString(pass, ruby, handle, alignOffset, (layout.penX + baseStart) / 2 - rubyWidth / 2, top,
                                colour);
        } else {
            std::vector<std::string> characters;
            for (std::size_t at = 0; at < ruby.size();) {
                const int left = static_cast<int>(ruby.size() - at);
                const int bytes = std::clamp(MdLib::MeasureCharBytesByCode(Txt_CodePage, ruby.c_str() + at), 1, left);
                characters.push_back(ruby.substr(at, static_cast<std::size_t>(bytes)));
                at += static_cast<std::size_t>(bytes);
            }
            const double count = static_cast<double>(characters.size());
            for (std::size_t i = 0; i < characters.size(); ++i) {
                const std::int32_t x = baseStart + TextPass_Trunc(static_cast<double>(i) / count * baseWidth);
                TextPass_DrawString(pass, characters[i], handle, alignOffset, x, top, colour);
            }
        }
    }
    layout.fontSize = baseSize;
    layout.colorIndex = savedColour;
    pass.charsSoFar += 1;
    if (!modern && pass.advance)
        layout.shown = std::max(layout.shown, static_cast<double>(layout.position - layout.hiddenBytes));
}

void TextLayout_ForgetFailedImages()
{
    FailedImageNames().clear();
}
