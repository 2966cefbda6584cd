// The text pass: walks the work text from its start, character by character, applying the
// control sequences (0x01, length byte, code, arguments) that the interpreter's expander
// left in it. A measuring pass only moves the pen and records line metrics; a drawing pass
// lays out the same way, stops where the shown amount ends and draws every visible glyph.
// Every pass redoes the whole layout, so nothing of the pass state outlives it except the
// fields the layout record holds.
//
// The library's string drawing places each glyph, from the font's texture cache on the
// hardware path and through the software string drawing otherwise; a glyph outside the
// screen is culled before any drawing call.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "MdBase.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "data/BasicGameData.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "interpreter/EventDispatcher.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"
#include "text/TextFont.h"
#include "text/TextLayoutPass.h"

namespace {

// System-database type whose records are the text colours (items 0, 1, 2: red, green, blue).
constexpr std::int32_t ColourType = 12;

// Keeps the option's low byte as a signed value, so an option stored as 255 reads as -1 and one of
// 200 as -56.
std::int32_t SignedOption(int index)
{
    return static_cast<std::int8_t>(Chr_Option(index));
}

// Refills the table from scratch, one entry per colour record, so a record's index is its colour
// index. A negative component is raised to 0; large ones are passed on unchanged.
void RebuildColourTable(TextLayout& layout)
{
    layout.colorTable.clear();
    // With no records (count 0 or below) the table stays empty.
    const std::int32_t count = Db_DataCount(SystemDatabase, ColourType);
    for (std::int32_t i = 0; i < count; ++i) {
        const int r = std::max(0, Db_GetInt(SystemDatabase, ColourType, i, 0));
        const int g = std::max(0, Db_GetInt(SystemDatabase, ColourType, i, 1));
        const int b = std::max(0, Db_GetInt(SystemDatabase, ColourType, i, 2));
        layout.colorTable.push_back(MdLib::MakeScreenColorCode(r, g, b));
    }
}

// Ends a line. It returns the pen to the line start, moves it down by the finished line's height,
// adds the line gap when that line has a recorded height, and starts the next line index. Choice
// mode uses its own spacing option and starts each line at height 0.
void NewLine(TextPass& pass)
{
    TextLayout& layout = pass.layout;
    // The chip size is capped at 32, so the gap ratio chip / 32 never exceeds 1.
    const std::int32_t chip = std::min<std::int32_t>(SignedOption(0), 32);
    const std::int32_t spacing = SignedOption(layout.choiceMode != 0 ? 12 : 11);
    const std::int32_t pf = layout.pixelFactor;

    layout.penX = pass.lineStartX;
    // Games of version 202 or older skip the downward move while no character has been counted
    // yet, so leading line breaks do not move the pen.
    if (pass.version > 202 || pass.charsSoFar != 0) {
        // In newer games a blank non-choice line still takes one font size of height.
        if (layout.choiceMode == 0 && pass.lineHeight == 0 && pass.version > 202)
            pass.lineHeight = layout.fontSize;
        // Turns logical pixels into screen pixels; with pixel factor 2 and line height 24 the pen
        // moves down 24.
        layout.penY += pf * pass.lineHeight / 2;
    }
    // Integer division order differs between the two forms. Without an override: spacing 8, chip
    // 32, factor 2 gives 8 * 32 / 32 * 2 / 2 = 8. With override 5, factor 2, chip 16: 2 * 5 / 2 =
    // 5, then 5 * 16 / 32 = 2.
    const std::int32_t gap = pass.lineSpacingOverride == TextPass_NoOverride
                                 ? spacing * chip / 32 * pf / 2
                                 : pf * pass.lineSpacingOverride / 2 * chip / 32;
    const std::size_t line = static_cast<std::size_t>(std::max(0, layout.line));
    if (layout.choiceMode == 0) {
        // An index past the list counts as a line of zero height, which gets no gap.
        if (line < layout.lineHeights.size() && layout.lineHeights[line] != 0)
            layout.penY += gap;
        layout.line += 1;
        pass.lineHeight = layout.fontSize;
        const std::size_t next = line + 1;
        // Grows the list to cover the new line, with 0 for entries not yet measured.
        if (layout.lineHeights.size() <= next)
            layout.lineHeights.resize(next + 1, 0);
        // The line's height in logical pixels, the unit of every line metric: the font
        // size (pixel factor x font size / 2 screen pixels).
        if (!pass.advance)
            layout.lineHeights[next] = layout.fontSize;
    } else {
        // In choice mode the current line gets an entry. The height restarts at 0, so a choice
        // line grows only from what it holds.
        if (layout.lineHeights.size() <= line)
            layout.lineHeights.resize(line + 1, 0);
        if (layout.lineHeights[line] != 0)
            layout.penY += gap;
        layout.line += 1;
        pass.lineHeight = 0;
    }
}

// A relative pen move, kept far from the 32-bit limits however many moves a text holds.
std::int32_t Moved(std::int32_t pen, std::int32_t by)
{
    const std::int64_t moved = static_cast<std::int64_t>(pen) + by;
    // The sum is formed in 64 bits before clamping, so 999,999,990 moved by 20 gives 1,000,000,000
    // rather than wrapping.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, -1000000000, 1000000000));
}

// The pen moves of codes 24, 25, 29 and 30 count as a character for old games and record
// the line in a measuring pass.
void AfterPenMove(TextPass& pass)
{
    if (pass.version <= 202)
        pass.charsSoFar += 1;
    if (!pass.advance)
        TextLayout_RecordLineMetrics(pass.layout, pass.lineHeight);
}

// Applies one control code; the position is just after the code byte.
void ApplyCode(TextPass& pass, int sequenceClass, int code)
{
    TextLayout& layout = pass.layout;
    const double scaleDivisor = static_cast<double>(pass.textScale);
    // Converts an argument by 100 / text scale: at scale 100 it is unchanged, and at scale 200 an
    // argument of 40 becomes 20.
    auto scaled = [&](int value) { return TextPass_Trunc(static_cast<double>(value) * 100.0 / scaleDivisor); };

    switch (code) {
    case 1:
        // Code 1 puts a literal backslash through the ordinary character path.
        TextPass_Character(pass, "\\");
        break;
    case 2: {
        const int n = TextPass_ThreeDigits(layout);
        TextPass_SkipArguments(layout, 4);
        // Caps the index at the last table entry. With an empty table this yields -1.
        layout.colorIndex = std::min(n, static_cast<int>(layout.colorTable.size()) - 1);
        break;
    }
    case 3: {
        int n = 0;
        bool known = true;
        // Class 4 takes the argument byte offset by 14, and class 5 a two-digit value. Any other
        // class leaves the font size as it is but still skips three bytes and fits the line
        // height.
        if (sequenceClass == 4)
            n = TextPass_ArgByte(layout, 0) - 14;
        else if (sequenceClass == 5)
            n = TextPass_TwoDigits(layout);
        else
            known = false;
        TextPass_SkipArguments(layout, 3);
        if (known)
            layout.fontSize = Txt_AdjustFontSize(n);
        // The line height only grows to fit the new size; it never shrinks here.
        pass.lineHeight = std::max(pass.lineHeight, layout.fontSize);
        break;
    }
    case 4:
        // Unlike code 3, this sets the line height outright and can lower it.
        pass.lineHeight = TextPass_TwoDigits(layout);
        TextPass_SkipArguments(layout, 3);
        break;
    case 5:
        layout.edgeWidth = 1;
        break;
    case 6:
        layout.edgeWidth = 0;
        break;
    case 7:
        // Byte 120 means no extra spacing. The value is subtracted from each advance, so larger
        // bytes pack characters closer together.
        pass.letterSpacing = TextPass_ArgByte(layout, 0) - 120;
        TextPass_SkipArguments(layout, 1);
        break;
    case 9:
        TextPass_Ruby(pass);
        break;
    case 11:
        pass.instantSpan = false;
        break;
    case 12: {
        int n = TextPass_ThreeDigits(layout);
        TextPass_SkipArguments(layout, 4);
        // An argument of 0 or 65535 selects the system text wait. The speed changes only in a
        // drawing pass and is at least 1.
        if (n == 0 || n == 65535)
            n = SystemState.textWait;
        if (pass.advance)
            layout.speed = std::max(1, n);
        pass.charsSoFar += 1;
        break;
    }
    case 14:
        // The wait is armed once per position. Setting waitPosition to position + 1 makes the draw
        // loop stop at this spot while frames remain, and stops later passes from re-arming the
        // same code.
        if (pass.advance && layout.position > layout.waitPosition) {
            layout.waitFrames = 16;
            layout.waitPosition = layout.position + 1;
        }
        break;
    case 15:
        // A key stop is recorded only past the previous stop and outside choice mode. While the
        // flag is set, the draw loop stops once the position passes it.
        if (pass.advance && layout.position > layout.keyStopPosition && layout.choiceMode == 0) {
            layout.keyStopPosition = layout.position;
            layout.keyStopFlag = 1;
        }
        break;
    case 16:
        if (pass.advance)
            layout.autoCloseFlag = 1;
        break;
    case 17:
        // The byte is offset by 14 and held to font slots 0 to 3.
        layout.fontSlot = std::clamp(TextPass_ArgByte(layout, 0) - 14, 0, 3);
        TextPass_SkipArguments(layout, 2);
        break;
    case 18:
        // The argument is offset by 1000. The override lasts for the rest of the pass and is read
        // by NewLine.
        pass.lineSpacingOverride = TextPass_TwoDigits(layout) - 1000;
        TextPass_SkipArguments(layout, 2);
        break;
    case 19:
    case 20:
    case 21:
        // Codes 19, 20 and 21 give factors 0, 1 and 2. TextPass_AlignOffset halves the factor, so
        // the line shifts by none, half or all of its spare width.
        pass.alignment = code - 19;
        break;
    case 22:
        TextPass_Icon(pass, false);
        break;
    case 23:
        TextPass_Image(pass, false);
        break;
    case 24:
        // The argument is offset by 5000, so 5000 is no move and 5010 moves 10 to the right at
        // text scale 100.
        layout.penX = Moved(layout.penX, scaled(TextPass_TwoDigits(layout) - 5000));
        TextPass_SkipArguments(layout, 3);
        AfterPenMove(pass);
        break;
    case 25:
        layout.penY = Moved(layout.penY, scaled(TextPass_TwoDigits(layout) - 5000));
        TextPass_SkipArguments(layout, 3);
        AfterPenMove(pass);
        break;
    case 26:
        pass.smoothing = 1;
        break;
    case 27:
        pass.smoothing = 0;
        break;
    case 28:
    case 29:
        // Codes 28 and 29 share the absolute X placement, also offset by 5000.
        layout.penX = scaled(TextPass_TwoDigits(layout) - 5000);
        TextPass_SkipArguments(layout, 3);
        AfterPenMove(pass);
        break;
    case 30:
        layout.penY = scaled(TextPass_TwoDigits(layout) - 5000);
        TextPass_SkipArguments(layout, 3);
        // From version 220 an absolute Y move restarts the line height at 0.
        if (pass.version >= 220)
            pass.lineHeight = 0;
        AfterPenMove(pass);
        break;
    case 31:
        TextPass_Icon(pass, true);
        break;
    case 32:
        pass.instantSpan = true;
        break;
    case 33:
        // The argument is stored minus 1, so an argument of 0 gives -1, the value each pass starts
        // with.
        layout.edgeColorIndex = TextPass_ThreeDigits(layout) - 1;
        TextPass_SkipArguments(layout, 3);
        break;
    case 34:
        TextPass_Image(pass, true);
        break;
    case 35:
        // The edge width is held to 0 to 9; codes 5 and 6 set exactly 1 and 0.
        layout.edgeWidth = std::clamp(TextPass_TwoDigits(layout), 0, 9);
        TextPass_SkipArguments(layout, 3);
        break;
    case 36:
        layout.shadowColorIndex = TextPass_ThreeDigits(layout) - 1;
        TextPass_SkipArguments(layout, 3);
        break;
    case 37:
        // The percentage later scales icons and images through ScaledByPercent.
        pass.iconPercent = TextPass_ThreeDigits(layout);
        TextPass_SkipArguments(layout, 3);
        break;
    case 38:
        // Only NewLine reads this, so the new start applies from the next line on.
        pass.lineStartX = scaled(TextPass_TwoDigits(layout) - 5000);
        TextPass_SkipArguments(layout, 3);
        break;
    case 39:
        // Relative size change: 5000 keeps the current size, and 5004 adds 4 before adjustment.
        layout.fontSize = Txt_AdjustFontSize(layout.fontSize + TextPass_TwoDigits(layout) - 5000);
        TextPass_SkipArguments(layout, 3);
        pass.lineHeight = std::max(pass.lineHeight, layout.fontSize);
        break;
    case 40:
        // Turns the shadow on with an offset of at least 1, even when the system setting is 0 or
        // less.
        pass.shadowOffset = std::max(1, SystemState.shadowSetting);
        break;
    case 41:
        pass.shadowOffset = 0;
        break;
    default: {
        // Not a code of ours: its two bytes show as one character.
        const std::string bytes{static_cast<char>(sequenceClass), static_cast<char>(code)};
        TextPass_Character(pass, bytes);
        break;
    }
    }
}

void ReportUnusableFont(const std::string& character, std::int32_t size)
{
    // The catalogue message is filled with the offending character and its font size.
    const std::string text = Db_FormatText(
        MsgCat_Lookup(u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
        {character, size});
    ErrWin_Show(true, text, "", "");
}

void ReportDrawFailure(const TextPass& pass, const std::string& character)
{
    // The report carries the whole source text and the character that failed.
    ErrWin_Show(true, "Can't Draw Message.", pass.layout.sourceText, character);
}

}  // namespace

// A measuring pass lays out everything. In a drawing pass, display units are bytes read minus
// hidden bytes.
bool TextPass_WithinShown(TextPass& pass)
{
    if (!pass.advance)
        return true;
    TextLayout& layout = pass.layout;
    const double units = static_cast<double>(layout.position - layout.hiddenBytes);
    if (pass.instantSpan) {
        // Inside an instant span the shown amount is raised to cover everything up to here.
        layout.shown = std::max(layout.shown, units);
        return true;
    }
    // Stops the whole pass once the position runs past the shown amount. Example: shown 5.7 and 4
    // hidden bytes let position 9 through and end the pass at 10.
    if (static_cast<double>(layout.position) > std::trunc(layout.shown) + layout.hiddenBytes) {
        pass.ended = true;
        return false;
    }
    return true;
}

std::int32_t TextPass_AlignOffset(const TextPass& pass)
{
    const TextLayout& layout = pass.layout;
    const std::size_t line = static_cast<std::size_t>(std::max(0, layout.line));
    const std::int32_t lineWidth = line < layout.linePixelWidths.size() ? layout.linePixelWidths[line] : 0;
    return TextPass_Trunc(static_cast<double>(layout.widestLinePixels - lineWidth) * pass.alignment * pass.zoomX * 0.5);
}

bool TextPass_Culled(const TextPass& pass, std::int32_t alignOffset, std::int32_t w, std::int32_t h)
{
    // Rotated text is never culled.
    if (pass.angle != 0.0)
        return false;
    const TextLayout& layout = pass.layout;
    const std::int32_t scale = pass.pixelScale;
    // Screen sizes are rounded down to a multiple of the pixel scale; width 641 at scale 2 becomes
    // 640.
    const std::int32_t screenH = pass.screenHeight / scale * scale;
    const std::int32_t screenW = pass.screenWidth / scale * scale;
    const std::int32_t top =
        TextPass_Trunc((layout.penY - h + pass.lineHeight) * pass.zoomY) + TextPass_Trunc(layout.originY);
    // Culls when the top lies at or below the screen bottom, or more than the zoomed height plus
    // two chips (times the scale) above the top edge.
    if (top >= screenH || top <= -(TextPass_Trunc(h * pass.zoomY) + 2 * pass.chipSize) * scale)
        return true;
    const std::int32_t left = alignOffset + TextPass_Trunc(layout.penX * pass.zoomX) + TextPass_Trunc(layout.originX);
    // The same test sideways, using the zoomed width.
    return left <= -(TextPass_Trunc(w * pass.zoomX) + 2 * pass.chipSize) * scale || left >= screenW;
}

void TextPass_DrawString(TextPass& pass, const std::string& text, std::int32_t handle, std::int32_t alignOffset,
                         double lx, double ly, std::uint32_t fill)
{
    const TextLayout& layout = pass.layout;
    const std::uint32_t edge = TextLayout_ColorAt(layout, layout.edgeColorIndex);
    const std::uint32_t shadow = TextLayout_ColorAt(layout, layout.shadowColorIndex);
    const bool plain = pass.angle == 0.0 && pass.zoomX == 1.0 && pass.zoomY == 1.0;
    // The UTF-16 form is needed only by the zoomed and rotated paths.
    const char16_t* wide = plain ? nullptr : Str_Utf8ToWide(text.c_str());
    const int wideLength = wide != nullptr ? static_cast<int>(std::char_traits<char16_t>::length(wide)) : 0;

    auto draw = [&](int offset, std::uint32_t fillColour, std::uint32_t edgeColour) {
        const double ox = layout.originX;
        const double oy = layout.originY;
        int result = 0;
        if (plain) {
            // Unzoomed and unrotated text goes straight to the UTF-8 drawing call at truncated
            // coordinates.
            result = MdLib::DrawTextWithFont(TextPass_Trunc(ox + alignOffset + lx) + offset,
                                             TextPass_Trunc(oy + ly) + offset, text.c_str(), fillColour, handle,
                                             edgeColour, 0);
        } else if (pass.angle == 0.0) {
            result = MdLib::DrawScaledUtf16TextWithFont(TextPass_Trunc(ox + alignOffset + lx * pass.zoomX) + offset,
                                                        TextPass_Trunc(oy + ly * pass.zoomY) + offset, pass.zoomX,
                                                        pass.zoomY, wide, wideLength, fillColour, handle,
                                                        edgeColour, 0);
        } else {
            // The offset is added before rotating, so the shadow turns with the text. The point
            // (dx, dy) is rotated about the origin by the angle.
            const double dx = alignOffset + lx * pass.zoomX + offset;
            const double dy = ly * pass.zoomY + offset;
            const double c = std::cos(pass.angle);
            const double s = std::sin(pass.angle);
            result = MdLib::DrawRotatedUtf16TextWithFont(TextPass_Trunc(ox + dx * c - dy * s),
                                                         TextPass_Trunc(oy + dx * s + dy * c), pass.zoomX, pass.zoomY,
                                                         0, 0, pass.angle, fillColour, handle, edgeColour, 0, wide,
                                                         wideLength);
        }
        if (result == -1)
            ReportDrawFailure(pass, text);
    };
    // The shadow is drawn first, with the shadow colour for both fill and edge, so the main text
    // covers it.
    if (pass.shadowOffset > 0)
        draw(pass.shadowOffset, shadow, shadow);
    draw(0, fill, edge);
}

std::int32_t TextPass_FontHandle(const TextPass& pass, std::int32_t size)
{
    const TextLayout& layout = pass.layout;
    // The logical size becomes screen pixels: size 24 is 24 at pixel factor 2 and 48 at factor 4.
    return FontCache_GetHandle(layout.fontSlot, layout.pixelFactor * size / 2, pass.thickness, layout.edgeWidth,
                               pass.smoothing);
}

// Returns false only when the font cannot draw on the hardware path. In that case the pen does not
// move and no metrics are recorded.
bool TextPass_Character(TextPass& pass, const std::string& character)
{
    TextLayout& layout = pass.layout;
    pass.lineHeight = std::max(pass.lineHeight, layout.fontSize);
    const std::int32_t handle = TextPass_FontHandle(pass, layout.fontSize);
    pass.charsSoFar += 1;

    if (pass.advance) {
        const std::int32_t alignOffset = TextPass_AlignOffset(pass);
        // Aligns a smaller font to the line's bottom: line height 32, font 24 and vertical factor
        // 2 give a drop of 8.
        const std::int32_t y = (pass.lineHeight - layout.fontSize) * pass.verticalFactor / 2;
        // On the hardware path text is drawn from the font's texture cache: a font that
        // has none (or no longer exists) cannot draw the character.
        if (EngineSettings.softMode == 0 &&
            (MdLib::IsFontHandleAlive(handle) == 0 ||
             (MdLib::IsHardwareRenderingActive() == 1 && MdLib::GetFontTextureCacheFlag(handle) != 1))) {
            ReportUnusableFont(character, layout.fontSize);
            return false;
        }
        if (!TextPass_Culled(pass, alignOffset, layout.fontSize, layout.fontSize))
            TextPass_DrawString(pass, character, handle, alignOffset, layout.penX, layout.penY + y,
                                TextLayout_ColorAt(layout, layout.colorIndex));
    }

    // A one-byte character counts as one unit and a longer one as two, so the spacing percentage
    // narrows wide characters twice as much.
    const int units = std::min<int>(2, static_cast<int>(character.size()));
    const int width = std::max(0, MdLib::MeasureTextWidthWithFont(character.c_str(),
                                                                  static_cast<int>(character.size()), handle, 0));
    const std::int32_t pf = layout.pixelFactor;
    // A space drawn with an edge gets 2 extra pixels.
    const int edgeExtra = layout.edgeWidth > 0 && character == " " ? 2 : 0;
    // Example: width 24, factor 2, two units, spacing 4 and no letter spacing give 24 - trunc(2 *
    // 2 * 4 / 4) = 20.
    layout.penX += width - TextPass_Trunc(static_cast<double>(pf) * units * pass.spacingPercent / 4.0) -
                   TextPass_Trunc(static_cast<double>(pf) * pass.letterSpacing / 2.0) + edgeExtra;

    if (!pass.advance)
        TextLayout_RecordLineMetrics(layout, pass.lineHeight);
    if (layout.choiceMode != 0)
        layout.lineHeights.resize(static_cast<std::size_t>(std::max(0, EvMessageState.choiceCount)), 0);
    return true;
}

void TextLayout_Draw(TextLayout& layout, bool advance, double angle, double zoomX, double zoomY)
{
    if (layout.sourceText.empty())
        return;
    // The work text is rebuilt when the source has changed since the last restart, or when there
    // is none yet.
    if (layout.sourceText != layout.restartedSource || layout.workText.empty())
        TextLayout_Restart(layout);

    TextPass pass(layout);
    pass.advance = advance;
    pass.version = Chr_DataVersion();
    pass.textScale = FontHandleCache.textScale == 200 ? 200 : 100;
    // Rotation applies only from version 230.
    pass.angle = pass.version < 230 ? 0.0 : angle;
    // The integer division gives a factor of exactly 2 at text scale 200 and 1 at 100.
    pass.zoomX = zoomX * (pass.textScale / 100);
    pass.zoomY = zoomY * (pass.textScale / 100);
    pass.pixelScale = std::max(1, EngineSettings.pixelScale);
    pass.chipSize = Chr_ChipSize();
    pass.screenWidth = EngineSettings.screenWidth;
    pass.screenHeight = EngineSettings.screenHeight;
    pass.thickness = Txt_GetFontThickness();

    if (layout.colorReloadFlag != 0) {
        layout.colorReloadFlag = 0;
        RebuildColourTable(layout);
    }

    // Every pass starts from the text's first byte with default styling, so a style code affects
    // only what follows it in the same pass.
    layout.position = 0;
    layout.colorIndex = 0;
    layout.fontSlot = 0;
    layout.edgeWidth = 0;
    layout.fontSize = Txt_AdjustFontSize(SystemState.systemTextSize);
    layout.edgeColorIndex = -1;
    layout.shadowColorIndex = -1;
    pass.smoothing = FontHandleCache.smoothingFlag;
    pass.spacingPercent = SignedOption(10);
    pass.shadowOffset = SystemState.shadowSetting;
    layout.pixelFactor = 2 * pass.pixelScale;
    // Compatibility value 1 fixes the vertical factor at 2 whatever the pixel scale.
    pass.verticalFactor = Runtime.compatibilityValues[0] == 1 ? 2 : 2 * pass.pixelScale;
    if (pass.textScale == 200) {
        // Text scale 200 halves both factors: pixel scale 3 gives factor 6, halved to 3.
        layout.pixelFactor /= 2;
        pass.verticalFactor /= 2;
    }
    // Keeps the divisions by the factor defined when the text scale halves a factor of 1.
    layout.pixelFactor = std::max(1, layout.pixelFactor);
    pass.verticalFactor = std::max(1, pass.verticalFactor);
    FontCache_GetHandle(0, layout.fontSize, pass.thickness, 0, -1);
    layout.penX = 0;
    layout.penY = 0;
    layout.line = 0;
    // Counts bytes that are not display units, such as control sequence headers and the third and
    // later bytes of long characters.
    layout.hiddenBytes = 0;

    const std::string& text = layout.workText;
    while (!pass.ended && static_cast<std::size_t>(layout.position) < text.size()) {
        // An armed wait stops the pass just before the position of its code.
        if (layout.waitFrames > 0 && layout.position >= layout.waitPosition - 1)
            break;
        const std::size_t start = static_cast<std::size_t>(layout.position);
        const int left = static_cast<int>(text.size() - start);
        // The byte count is kept between 1 and the bytes left, so the loop always advances and
        // never reads past the end.
        const int bytes = std::clamp(MdLib::MeasureCharBytesByCode(Txt_CodePage, text.c_str() + start), 1, left);
        layout.position += bytes;
        // A three-byte character adds 3 to the position and 1 to the hidden count, so it counts as
        // two display units.
        layout.hiddenBytes += std::max(0, bytes - 2);
        if (!TextPass_WithinShown(pass))
            break;
        if (layout.keyStopFlag != 0 && layout.position > layout.keyStopPosition)
            break;

        const std::string character = text.substr(start, static_cast<std::size_t>(bytes));
        if (character[0] == '\x01' && bytes == 1) {
            // A sequence cut off by the end of the text is dropped.
            if (text.size() - static_cast<std::size_t>(layout.position) < 2)
                break;
            const int sequenceClass = TextPass_ArgByte(layout, 0);
            const int code = TextPass_ArgByte(layout, 1);
            TextPass_SkipArguments(layout, 2, false);
            // Together with the two-byte skip, the 0x01 byte and the two header bytes all become
            // hidden, so the header takes no display units.
            layout.hiddenBytes += 3;
            ApplyCode(pass, sequenceClass, code);
        } else if (character == "\n") {
            // A line feed ends the line; a carriage return is skipped without moving the pen.
            NewLine(pass);
        } else if (character != "\r") {
            TextPass_Character(pass, character);
        }
    }
}
