#pragma once

// A text that the event interpreter's control-code expander has already turned into plain
// bytes and control sequences (0x01, class byte, code byte, arguments), laid out and drawn
// character by character: the message window, the choice window and every string picture
// own one each. The whole layout is redone by every pass, every frame; the record keeps
// only what must survive from one pass to the next (the shown amount, the wait and key
// stops, the per-line metrics of the last measuring pass, the colour table).
//
// Units: pen positions are screen pixels of the layout; logical values are pixels × 2 /
// pixelFactor, where pixelFactor is 2 × the screen's pixel scale, halved at text scale
// 200. Display units (shown, speed) count every text byte except those of control
// sequences and, for a character of n bytes, n − 2 of them (hiddenBytes keeps the
// difference up to the position).
//
// Owners: set sourceText and the origin, the instant flag or the speed, call
// TextLayout_Draw(false, ...) once to measure, then every frame add to shown and call
// TextLayout_Draw(true, 0.0, 1.0, 1.0). A change of sourceText starts the text over at
// the next pass.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct TextLayout {
    // The text being laid out: the source copied by the last restart.
    std::string workText;
    // Set by the owner; a change starts the text over.
    std::string sourceText;
    // The source as it was at the last restart.
    std::string restartedSource;
    // Screen position of the text's top left.
    float originX = 0.0f;
    float originY = 0.0f;
    // Current drawing position relative to the origin, in pixels.
    std::int32_t penX = 0;
    std::int32_t penY = 0;
    // Current line index.
    std::int32_t line = 0;
    // Byte index of the next character in workText.
    std::int32_t position = 0;
    // Index into colorTable.
    std::int32_t colorIndex = 0;
    // Current size in logical pixels.
    std::int32_t fontSize = 24;
    // 0 to 9; above 0 the edged font type is used.
    std::int32_t edgeWidth = 0;
    // Display units per 30 ticks of 1/60 s.
    double speed = 240.0;
    // Display units shown so far; shown before the owner's last advance.
    double shown = 0.0;
    double previousShown = 0.0;
    // When set, a restart shows the whole text at once.
    std::uint8_t instantFlag = 0;
    // Per line, filled by measuring passes: the widest logical pen x reached, the logical
    // pen y, the line height (in choice mode a line of height 0 is skipped by the cursor)
    // and the pen x in pixels that gave the line width.
    std::vector<std::int32_t> lineWidths;
    std::vector<std::int32_t> lineTops;
    std::vector<std::int32_t> lineHeights;
    std::vector<std::int32_t> linePixelWidths;
    // Face 0..3 of the text fonts.
    std::int32_t fontSlot = 0;
    // Set by the owner for the choice window's layout.
    std::uint8_t choiceMode = 0;
    // The text stopped at a key-wait code; the owner clears it.
    std::uint8_t keyStopFlag = 0;
    // The text carries the auto-close code.
    std::uint8_t autoCloseFlag = 0;
    // Byte position after a wait code, and the ticks left of that wait (the owner counts
    // them down).
    std::int32_t waitPosition = 0;
    std::int32_t waitFrames = 0;
    // Byte position of the last key-wait code.
    std::int32_t keyStopPosition = 0;
    // Largest logical line width and largest line pixel width.
    std::int32_t widestLine = 0;
    std::int32_t widestLinePixels = 0;
    // Bytes before the position that do not count as display units.
    std::int32_t hiddenBytes = 0;
    // Set by each pass (see Units).
    std::int32_t pixelFactor = 1;
    // The colour table is rebuilt at the next drawing pass.
    std::uint8_t colorReloadFlag = 1;
    // Colour-table indices of the edge and of the shadow; -1 = black.
    std::int32_t edgeColorIndex = -1;
    std::int32_t shadowColorIndex = -1;
    // One screen colour per entry of system-database type 12.
    std::vector<std::uint32_t> colorTable;
    // 1 for owners that draw with nearest-neighbour sampling.
    std::int32_t nearestFlag = 0;
};

// Sets every field to its initial value; sets the library's default font type to 34 and
// default thickness to 5.
void TextLayout_Construct(TextLayout& layout);
// Frees the strings and lists.
void TextLayout_Destroy(TextLayout& layout);

// One pass over the text. advance false: a measuring pass, which lays out and records the
// line metrics. advance true: a drawing pass, which draws the shown part at the origin.
// angle (radians) turns every glyph about the origin; it counts only for data version
// 230 and up. Zooms scale the layout about the origin.
void TextLayout_Draw(TextLayout& layout, bool advance, double angle, double zoomX, double zoomY);

// A measuring pass, then the largest line width and the largest line top + line height
// over all lines (logical; both 0 when there is no line).
void TextLayout_Measure(TextLayout& layout, std::int32_t& width, std::int32_t& height);

// Starts the text over from sourceText (TextLayout_Draw calls it by itself when the
// source changed or the work text is empty).
void TextLayout_Restart(TextLayout& layout);

// The colour-table entry, or black when the index is negative or beyond the table.
std::uint32_t TextLayout_ColorAt(const TextLayout& layout, std::int32_t index);

// Per-line bookkeeping of a measuring pass for the current line with line height h.
void TextLayout_RecordLineMetrics(TextLayout& layout, std::int32_t h);

// The font-size rule: clamps a requested size to what the screen's pixel scale and the
// game's data version allow.
std::int32_t Txt_AdjustFontSize(std::int32_t size);
