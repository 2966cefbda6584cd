// One character's draw for the frame: the chip cell from facing, pattern and walking
// state, the feet position with shake and zoom, culling before any drawing, opacity and
// blend, then shadow, body and overlays, split at half a tile above the feet when the
// character stands in a bush, and an additive second pass for its colour flashes. The
// 1:1 path draws cells straight from the cache's parts; only zoom or pixel scale take the
// stretched path, whose bush parts are sub-graphs that live for one draw.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "map/CharSprite.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/MapState.h"

namespace {

int ClampInt(std::int64_t v)
{
    // Saturates a 64-bit intermediate into the int range, so zoom, shake and offsets cannot wrap.
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// s × Z / 100 and x + (x − focus) × (Z − 100) / 100, truncating toward zero.
int Scale(std::int64_t s, std::int64_t zoom)
{
    // For example, 24 at zoom 150 gives 36, and 25 at zoom 150 gives 37 (37.5 truncated).
    return ClampInt(s * zoom / 100);
}
int ZoomAbout(std::int64_t x, std::int64_t focus, std::int64_t zoom)
{
    // For example, x 200 with focus 160 at zoom 200 gives 240. x 100 with the same focus at zoom
    // 150 gives 100 + (-60 x 50) / 100 = 70.
    return ClampInt(x + (x - focus) * (zoom - 100) / 100);
}

int Element(int index, int element)
{
    return CharSpriteCache.Element != nullptr ? CharSpriteCache.Element(index, element) : -1;
}

int ElementCount(int index)
{
    // A negative index or a missing cache entry counts as no elements, so every draw of it is
    // skipped.
    return index >= 0 && CharSpriteCache.ElementCount != nullptr ? CharSpriteCache.ElementCount(index) : 0;
}

// Red, green, blue offsets of a packed colour (each channel stored plus 100).
int Channel(std::int32_t packed, int k)
{
    // Channel 0 reads bits 16 to 23, channel 1 bits 8 to 15 and channel 2 bits 0 to 7. A stored
    // 150 means +50, and a stored 0 means -100.
    return static_cast<int>((static_cast<std::uint32_t>(packed) >> (16 - 8 * k)) & 0xFFu) - 100;
}

// One layer as drawn: the cache entry, its zoomed sizes and its unzoomed cell size.
struct Layer {
    int graphic = -1;
    int hw = 0;   // zoomed half width
    int ah = 0;   // zoomed anchor height
    int cw = 0;   // zoomed cell width and height
    int ch = 0;
    int cellW = 0;   // source cell size in the image
    int cellH = 0;
};

struct Frame {
    int x = 0;          // X, Y after zoom and y offset
    int y = 0;
    // t is the chip size used for the bush line; cell and cellsPerRow locate the cell inside the
    // whole image for the part draws.
    int p = 1;          // pixel scale
    bool stretched = false;
    int t = 32;
    int zoom = 100;
    int cell = 0;
    int cellsPerRow = 1;
};

void DrawWhole(const Frame& f, const Layer& l)
{
    // The unstretched path draws at native size. This holds because stretched is false only when
    // zoom is 100 and the pixel scale is 1, so hw and ah are then unzoomed.
    if (ElementCount(l.graphic) <= f.cell)
        return;
    const int graph = Element(l.graphic, f.cell);
    if (f.stretched)
        CharSpriteGraphics.RenderGraphStretched((f.x - l.hw) * f.p, (f.y - l.ah) * f.p, (f.x + l.hw) * f.p, f.y * f.p,
                                                graph, 1);
    else
        CharSpriteGraphics.RenderGraph(f.x - l.hw, f.y - l.ah, graph, 1);
}

// The lower (below the bush line) or upper part of a layer's cell.
void DrawPart(const Frame& f, const Layer& l, bool lower)
{
    // Parts are cut from element 0, the whole image, because only a slice of the cell is drawn.
    if (ElementCount(l.graphic) <= f.cell || f.cellsPerRow < 1)
        return;
    const int whole = Element(l.graphic, 0);
    // For example, cell 8 with 6 per row gives k 7, column 1, row 1. With 48 x 64 cells and t 32,
    // the lower slice starts at y 112 and is 16 high; the upper slice starts at y 64 and is 48
    // high.
    const int k = f.cell - 1;
    const int column = k % f.cellsPerRow;
    const int row = k / f.cellsPerRow;
    const int half = f.t / 2;
    const int srcX = column * l.cellW;
    const int srcY = lower ? (row + 1) * l.cellH - half : row * l.cellH;
    const int height = lower ? half : l.cellH - half;
    if (height <= 0 || l.cellW <= 0)
        return;
    // b is the zoomed cell's bottom on screen. The line sits half a zoomed tile above it, for
    // example 16 pixels for t 32 at zoom 100.
    const int b = f.y - l.ah + l.ch;
    const int line = ClampInt(b - std::int64_t{f.t} * f.zoom / 200);
    const int x1 = f.x - l.hw;
    const int x2 = f.x - l.hw + l.cw;
    const int y1 = lower ? line : f.y - l.ah;
    const int y2 = lower ? b : line;
    if (f.stretched) {
        // The sub-graph lives for one draw and is disposed at once, so it is derived again every
        // frame. A failed derive skips only this layer.
        const int sub = CharSpriteGraphics.DeriveSubGraph(srcX, srcY, l.cellW, height, whole);
        if (sub == -1)
            return;
        CharSpriteGraphics.RenderGraphStretched(x1 * f.p, y1 * f.p, x2 * f.p, y2 * f.p, sub, 1);
        CharSpriteGraphics.DisposeGraph(sub);
    } else {
        CharSpriteGraphics.RenderGraphPart(x1, y1, srcX, srcY, l.cellW, height, whole, 1, 0, 0);
    }
}

}  // namespace

CharSpriteCells CharSprite_ChooseCells(const Game_Character& c, int layout, int n, int m, int patterns)
{
    const int d = c.direction;
    const int p = c.pattern;
    const bool walking = c.moving != 0 || c.movingBefore != 0 || c.movingBefore2 != 0 || c.drawSwitch == 1;
    // Directions 2, 4, 6 and 8 give rows 0 to 3. With eight directions, diagonals 1 and 3 give
    // rows 0 and 1, and 7 and 9 give rows 2 and 3, with h moving to the right half of the row.
    int r = (d - 2) / 2;
    int h = 0;
    int hs = 0;
    const bool diagonal = d % 2 != 0;
    if (c.eightDirGraphic != 0 && diagonal) {
        r = d == 1 || d == 3 ? (d - 1) / 2 : (d - 3) / 2;
        h = n / 2;
        hs = m / 2;
    }
    CharSpriteCells cells;
    // Cells count from 1 because element 0 is the whole image. Layout 0 facing 4 with pattern 1 on
    // 6 per row gives 1 x 6 + 1 + 1 = 8.
    cells.shadowCell = r * m + hs + p + 1;
    // Layout 1 shows element 1 of its row when standing; walking adds pattern + 2, moving past the
    // standing cell. Layout 2 walking skips the standing block: patterns cells, or a quarter row
    // on a diagonal.
    if (layout == 1)
        cells.cell = r * n + h + (walking ? p + 2 : 1);
    else if (layout == 2)
        cells.cell = r * n + h + (walking ? (diagonal ? n / 4 : patterns) : 0) + p + 1;
    else
        cells.cell = r * n + h + p + 1;
    return cells;
}

bool CharSprite_LibraryBlend(int blendMode, int opacity, bool inBush, int& mode, int& param)
{
    // In a bush, the parameter is a third of the opacity, so 255 becomes 85. It is used for the
    // lower part.
    const int q = inBush ? 3 : 1;
    param = opacity / q;
    switch (blendMode) {
    case 0:
        // Only a fully opaque character outside a bush gets mode 0. Opacity capped at 254 by the
        // software path gets mode 1.
        if (opacity == 255 && !inBush) {
            mode = 0;
            param = opacity;
        } else {
            mode = 1;
        }
        return true;
    case 1:
        mode = 2;
        return true;
    case 2:
        mode = 3;
        return true;
    case 3:
        mode = 11;
        return true;
    default:
        return false;
    }
}

bool CharSprite_InBush(const Game_Character& c)
{
    const MapState& map = Map_Current();
    if (map.mapNumber < 0 || map.tileFlags.empty())
        return false;
    // Tile ids are clamped into the flag table, so an id past its end reads the last entry and a
    // negative id reads the first.
    auto flags = [&](int id) {
        const std::size_t last = map.tileFlags.size() - 1;
        const std::size_t k = id < 0 ? 0 : std::min(static_cast<std::size_t>(id), last);
        return map.tileFlags[k];
    };
    // The row below and the column to the right saturate at the int maximum instead of
    // overflowing.
    const std::int32_t below = c.posY == std::numeric_limits<std::int32_t>::max() ? c.posY : c.posY + 1;
    const std::int32_t right = c.posX == std::numeric_limits<std::int32_t>::max() ? c.posX : c.posX + 1;
    // Layers are checked from 2 down. The first layer where both tiles carry flag 0x40 decides,
    // and lower layers are not consulted.
    for (int layer = 2; layer >= 0; --layer) {
        const bool a = (flags(Map_GetTileId(c.posX, below, layer)) & 0x40) != 0;
        const bool b = (flags(Map_GetTileId(right, below, layer)) & 0x40) != 0;
        if (a && b)
            return c.jumpLeft == 0 && c.heightOffset < 1;
    }
    return false;
}

void CharSprite_Update(CharSprite& s)
{
    if (s.character == nullptr)
        return;
    Game_Character& c = *s.character;

    // 1. Images.
    CharSprite_LoadChipImage(s);
    // Set on every frame, so a record moved by a vector resize is linked back to its character.
    c.sprite = &s;
    // The load-failed byte is never cleared, so such a record draws nothing until it is
    // constructed again.
    if (s.loadFailed != 0)
        return;

    // 2. Mask.
    if (SceneServices.RtState_MaskFlag != nullptr && SceneServices.RtState_MaskFlag() == 1) {
        // Only maskFlag values 0 and 1 change the library setting; any other value leaves it as
        // the previous draw set it.
        if (c.maskFlag == 0)
            CharSpriteGraphics.SetMaskScreenUseFlag(0);
        else if (c.maskFlag == 1)
            CharSpriteGraphics.SetMaskScreenUseFlag(1);
    }

    // 3. Cell.
    const int patterns = Chr_PatternCount();
    // A tile graphic keeps the cell set at load time, and the single-image layout always uses
    // element 1.
    if (s.tileGraphic == -1) {
        if (s.layout >= 0) {
            const CharSpriteCells cells =
                CharSprite_ChooseCells(c, s.layout, s.cellsPerRow, s.shadowCellsPerRow, patterns);
            s.cell = cells.cell;
            s.shadowCell = cells.shadowCell;
            // A forced pattern replaces the chosen cell only when it names an existing part.
            if (c.forcedPattern >= 1 && c.forcedPattern < ElementCount(s.graphic))
                s.cell = c.forcedPattern;
        } else {
            s.cell = 1;
        }
    }

    // 4. Placement.
    const MapState& map = Map_Current();
    // The depth uses the ground height and shakes with the screen, so shadows and draw order
    // follow the shake too.
    s.screenX = ClampInt(std::int64_t{c.GetScreenX(true)} + map.shakeOffsetX);
    s.screenY = ClampInt(std::int64_t{c.GetScreenY(true)} + map.shakeOffsetY);
    s.depth = ClampInt(std::int64_t{c.GetScreenZ()} + map.shakeOffsetY);
    s.priority = c.onTop != 0 ? 999 : 0;

    // 5. Opacity. On the software path an opaque character is drawn at 254 (blend 1).
    const std::int64_t fade = std::int64_t{c.fadeTarget} -
                              (std::int64_t{c.fadeTarget} - c.fadeStart) * c.fadeLeft / std::max(1, c.fadeTicks);
    // The fade runs linearly from fadeStart (when fadeLeft equals fadeTicks) to fadeTarget (at 0).
    // Start -255, target 0, 30 ticks with 15 left gives 0 - 255 x 15 / 30 = -127.
    s.opacity = ClampInt(std::min<std::int64_t>(255 - EngineSettings.softMode, c.opacity) + fade);
    s.blend = c.blendMode;
    if (s.opacity == 0)
        return;

    // 6. and 7. Bush and blend.
    const bool bush = CharSprite_InBush(c);
    // The blend is applied before the nothing-to-draw test, so it stays set even when no cell is
    // drawn.
    int mode = 0;
    int param = 0;
    if (CharSprite_LibraryBlend(s.blend, s.opacity, bush, mode, param))
        CharSpriteGraphics.ChangeBlendMode(mode, param);

    // 8. Something to draw.
    const int elements = ElementCount(s.graphic);
    // A valid cell lies in 1 to elements - 1, since element 0 is the whole image.
    if (s.graphic == -1 || elements == 0 || s.cell >= elements || s.cell < 1)
        return;

    // 9. Zoom.
    const std::int64_t z = map.zoom[10];
    // zoom[10] is a percentage, as Scale divides by 100; zoom[8] and zoom[9] are the x and y
    // focus.
    const int t = Chr_ChipSize();
    Frame f;
    f.zoom = static_cast<int>(z);
    f.t = t;
    // A pixel scale below 1 counts as 1, so the screen divisions below never divide by zero.
    f.p = std::max(1, EngineSettings.pixelScale);
    f.cell = s.cell;
    f.cellsPerRow = s.cellsPerRow;
    f.x = ZoomAbout(s.screenX, map.zoom[8], z);
    f.y = ZoomAbout(s.screenY, map.zoom[9], z);
    int g = ZoomAbout(s.depth, map.zoom[9], z);
    Layer body;
    body.graphic = s.graphic;
    body.hw = Scale(s.halfCellWidth, z);
    body.ah = Scale(s.anchorHeight, z);
    body.cw = Scale(s.cellWidth, z);
    body.ch = Scale(s.cellHeight, z);
    body.cellW = s.cellWidth;
    body.cellH = s.cellHeight;
    const int sw = Scale(s.shadowHalfWidth, z);
    const int sh = Scale(s.shadowHeight, z);
    std::vector<Layer> overlays;
    for (std::size_t i = 0; i < s.overlayGraphics.size(); ++i) {
        // Overlays left at -1 (empty, failed or size-rejected) are not drawn at all.
        if (s.overlayGraphics[i] == -1)
            continue;
        Layer l;
        l.graphic = s.overlayGraphics[i];
        l.hw = Scale(i < s.overlayHalfWidths.size() ? s.overlayHalfWidths[i] : 0, z);
        l.ah = Scale(i < s.overlayHeights.size() ? s.overlayHeights[i] : 0, z);
        l.cellW = i < s.overlayCellWidths.size() ? s.overlayCellWidths[i] : 0;
        l.cellH = i < s.overlayCellHeights.size() ? s.overlayCellHeights[i] : 0;
        l.cw = Scale(l.cellW, z);
        l.ch = Scale(l.cellH, z);
        overlays.push_back(l);
    }

    // 10. Culling.
    const std::int64_t screenW = EngineSettings.screenWidth / f.p;
    // Culling works in unscaled pixels with one tile of margin at the sides and bottom, and four
    // tiles above measured at the ground. With t 32, the character is culled once g is below -128.
    const std::int64_t screenH = EngineSettings.screenHeight / f.p;
    if (std::int64_t{f.x} + body.cw < -t || std::int64_t{f.x} - body.cw > screenW + t ||
        std::int64_t{g} < -4 * std::int64_t{t} || std::int64_t{f.y} - body.ch > screenH + t)
        return;

    // 11. Character y offset.
    f.y = ClampInt(std::int64_t{f.y} + SystemState.characterYOffset);
    // The y offset is added after culling, so it never decides whether the character is culled.
    g = ClampInt(std::int64_t{g} + SystemState.characterYOffset);

    // 12. Shadow.
    if (s.shadowGraphic != -1) {
        const int shadowElements = ElementCount(s.shadowGraphic);
        if (shadowElements >= 2) {
            // The shadow cell is clamped to 1 to count - 1. Option 5 is read again here, so
            // turning it off hides a shadow that is already loaded.
            s.shadowCell = std::min(std::max(s.shadowCell, 1), shadowElements - 1);
            if (Chr_Option(5) == 1) {
                const int lift = std::max(0, c.heightOffset);
                // Lifting shrinks the shadow. With sw 16 and a lift of 32, a is 8 and b is 4, so
                // the shadow spans x - 8 to x + 8 and is 8 pixels shorter.
                const int a = std::min(4 * sw / 5, lift / 4);
                const int b = std::min(sw / 2, lift / 8);
                const int p = f.p >= 2 ? f.p : 1;
                CharSpriteGraphics.RenderGraphStretched((f.x - sw + a) * p, (g - sh + b) * p, (f.x + sw - a) * p,
                                                        (g - b) * p, Element(s.shadowGraphic, s.shadowCell), 1);
            }
        }
    }

    // 13. Colour of the flash and blink.
    const std::int64_t e1 = std::int64_t{c.flashLeft} * 1000 / std::max(1, c.flashTicks);
    // e1 is the flash's remaining share in thousandths; 10 left of 20 gives 500. Blink mode 0
    // rises and falls with the phase, mode 1 falls linearly, and other modes reuse e1.
    const std::int64_t period = std::max(1, c.blinkPeriod);
    std::int64_t e2 = e1;
    if (c.blinkMode == 0)
        e2 = std::llabs(std::int64_t{c.blinkPhase} - c.blinkPeriod) * 1000 / period;
    else if (c.blinkMode == 1)
        e2 = (std::int64_t{c.blinkPeriod} - c.blinkPhase) * 1000 / period;
    std::array<int, 3> value{};
    for (int k = 0; k < 3; ++k) {
        // For example, with a channel offset of +100 and e1 at 500, the flash is 50 and its inner
        // term is 127, from 127.5 truncated.
        const std::int64_t blink = e2 * Channel(c.blinkColor, k) / 1000;
        const std::int64_t flash = e1 * Channel(c.flashColor, k) / 1000;
        const double inner = static_cast<double>(static_cast<std::int64_t>(2.55 * static_cast<double>(flash)));
        value[static_cast<std::size_t>(k)] = ClampInt(static_cast<std::int64_t>(2.55 * static_cast<double>(blink) + inner));
    }
    // The colour pass runs while a flash remains or whenever a blink period is set.
    const bool colourPass = c.flashLeft >= 1 || c.blinkPeriod >= 1;
    auto darkening = [&] {
        // The first pass uses only the negative channels, which darken (255 + v); positive
        // channels stay at 255.
        CharSpriteGraphics.ChangeDrawBright(value[0] <= 0 ? value[0] + 255 : 255, value[1] <= 0 ? value[1] + 255 : 255,
                                            value[2] <= 0 ? value[2] + 255 : 255);
    };
    auto brightening = [&] {
        CharSpriteGraphics.ChangeDrawBright(std::min(value[0], 255), std::min(value[1], 255), std::min(value[2], 255));
    };

    // 14. to 16. Body and overlays.
    f.stretched = f.p != 1 || z != 100;
    // Any pixel scale other than 1 or any zoom other than 100 takes the stretched path.
    auto wholeLayers = [&] {
        DrawWhole(f, body);
        for (const Layer& l : overlays)
            DrawWhole(f, l);
    };
    auto partLayers = [&](bool lower) {
        DrawPart(f, body, lower);
        for (const Layer& l : overlays)
            DrawPart(f, l, lower);
    };
    if (!bush) {
        if (colourPass)
            darkening();
        wholeLayers();
        if (colourPass) {
            CharSpriteGraphics.ChangeBlendMode(2, 255);
            brightening();
            wholeLayers();
        }
    } else {
        if (colourPass)
            darkening();
        // The lower slice uses the bush blend set earlier, at a third of the opacity. The upper
        // slice then gets the bush mode with the full opacity, so blend 0 uses mode 1 even when
        // opaque.
        partLayers(true);
        int upperMode = 0;
        int unused = 0;
        if (CharSprite_LibraryBlend(s.blend, s.opacity, true, upperMode, unused))
            CharSpriteGraphics.ChangeBlendMode(upperMode, s.opacity);
        partLayers(false);
        if (colourPass) {
            // In the bush colour pass, the lower slice is added at 255 and the upper slice at the
            // character's opacity.
            CharSpriteGraphics.ChangeBlendMode(2, 255);
            brightening();
            partLayers(true);
            CharSpriteGraphics.ChangeBlendMode(2, s.opacity);
            partLayers(false);
        }
    }

    // 17. Back to the screen tone's brightness.
    if (colourPass) {
        // Negative tone channels give 255 + tone and the others give 255. The blend mode is left
        // as the last pass set it.
        const auto& tone = SystemState.tone;
        CharSpriteGraphics.ChangeDrawBright(tone[0] <= 0 ? 255 + tone[0] : 255, tone[1] <= 0 ? 255 + tone[1] : 255,
                                            tone[2] <= 0 ? 255 + tone[2] : 255);
    }
}
