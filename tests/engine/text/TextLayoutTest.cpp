// The text layout on a running headless library: the font-size rule, restart, measuring with
// line breaks and control codes, the drawing pass's stops (shown amount, waits, key stops),
// inline icons and images and ruby. Widths come from the library's own measuring of each
// character with the handle the layout must use; pixels are compared with the same
// characters drawn by DrawTextWithFont at positions worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "data/BasicGameData.h"
#include "engine/picture/DataImageTestSupport.h"
#include "graphics/GraphicCache.h"
#include "interpreter/EventDispatcher.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "text/MessageIcons.h"
#include "text/TextFont.h"
#include "text/TextLayout.h"

namespace MD_FILE_LOCAL {

using data_image_test::Reports;
using graphics_run::Frame;

// ---- control sequences as the expander writes them: 0x01, length byte, code, arguments ----

std::string Seq(int code, const std::string& arguments = "")
{
    std::string s{'\x01', static_cast<char>(2 + arguments.size()), static_cast<char>(code)};
    return s + arguments;
}

std::string Two(int v)
{
    return {static_cast<char>(v / 64 + 14), static_cast<char>(v % 64 + 14)};
}

std::string Three(int v)
{
    return {static_cast<char>(v / 4096 + 14), static_cast<char>(v / 64 % 64 + 14), static_cast<char>(v % 64 + 14)};
}

const std::string End = "\x01";

std::string Colour(int n) { return Seq(2, Three(n) + End); }
std::string Size(int n) { return Seq(3, Two(n) + End); }
std::string EdgeOn() { return Seq(5); }
std::string Spacing(int n) { return Seq(7, std::string(1, static_cast<char>(n + 120))); }
std::string RubyOpen() { return Seq(9); }
std::string SpeedCode(int n) { return Seq(12, Three(n) + End); }
std::string Wait() { return Seq(14); }
std::string KeyStop() { return Seq(15); }
std::string AutoClose() { return Seq(16); }
std::string Font(int n) { return Seq(17, std::string(1, static_cast<char>(n + 14)) + End); }
std::string Icon(int n) { return Seq(22, Three(n)); }
std::string ImageOpen() { return Seq(23); }
std::string SetX(int n) { return Seq(29, Two(n + 5000) + End); }
std::string EdgeColour(int n) { return Seq(33, Three(n + 1)); }
std::string EdgeWidth(int n) { return Seq(35, Two(n) + End); }
std::string ShadowColour(int n) { return Seq(36, Three(n + 1)); }
std::string IconSize(int n) { return Seq(37, Three(n)); }

constexpr int TextSize = 20;

class TextLayoutTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        savedData_ = BasicGameData;
        savedCache_ = FontHandleCache;
        savedTextSize_ = SystemState.systemTextSize;
        savedRuby_ = SystemState.rubySize;
        savedPlatform_ = Runtime.osVersion.dwPlatformId;
        savedCompat_ = Runtime.compatibilityValues;
        savedChoices_ = EvMessageState.choiceCount;
        BasicGameData.options[0] = 32;
        BasicGameData.options[10] = 0;
        BasicGameData.options[11] = 0;
        BasicGameData.options[12] = 0;
        SetVersion(300);
        EngineSettings.pixelScale = 1;
        EngineSettings.frameUnits = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.softMode = 1;
        Runtime.osVersion.dwPlatformId = 2;
        Runtime.compatibilityValues = {0, 0};
        SystemState.systemTextSize = TextSize;
        SystemState.rubySize = 10;
        FontHandleCache.faces = {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans", "DejaVu Sans"};
        FontHandleCache.charSets = {7, 7, 7, 7};
        FontHandleCache.plainType = 0;
        FontHandleCache.edgedType = 1;
        FontHandleCache.smoothingFlag = 0;
        FontHandleCache.textScale = 100;
        FontCache_Clear();
        TextLayout_Construct(layout_);
        // The colour table is the test's: white, then red for the ruby at 13, 20 entries.
        layout_.colorReloadFlag = 0;
        for (int i = 0; i < 20; ++i)
            layout_.colorTable.push_back(MdLib::MakeScreenColorCode(255, 255, 255));
        layout_.colorTable[13] = MdLib::MakeScreenColorCode(255, 0, 0);
    }

    void TearDown() override
    {
        TextLayout_Destroy(layout_);
        Txt_ReleaseIcons();
        Gfx_ReleaseAllGraphics();
        FontCache_Clear();
        BasicGameData = savedData_;
        FontHandleCache = savedCache_;
        SystemState.systemTextSize = savedTextSize_;
        SystemState.rubySize = savedRuby_;
        Runtime.osVersion.dwPlatformId = savedPlatform_;
        Runtime.compatibilityValues = savedCompat_;
        EvMessageState.choiceCount = savedChoices_;
        DataImageTest::TearDown();
    }

    static void SetVersion(int version)
    {
        BasicGameData.values[BasicGameData_ValueCompatibility] = static_cast<std::uint16_t>(version);
    }

    // The handle the layout must use for a plain character of a logical size at pixel
    // scale 1, and the library's width of a character with it.
    static int Handle(int size, int edge = 0) { return FontCache_GetHandle(0, size, 5, edge, -1); }
    static int Width(const std::string& c, int size = TextSize, int edge = 0)
    {
        return MdLib::MeasureTextWidthWithFont(c.c_str(), static_cast<int>(c.size()), Handle(size, edge), 0);
    }

    void Measure(const std::string& text)
    {
        layout_.sourceText = text;
        TextLayout_Draw(layout_, false, 0.0, 1.0, 1.0);
    }

    void Pass(const std::string& text, double shown)
    {
        layout_.sourceText = text;
        if (layout_.restartedSource != text)
            TextLayout_Restart(layout_);
        layout_.shown = shown;
        TextLayout_Draw(layout_, true, 0.0, 1.0, 1.0);
    }

    const Frame& Present()
    {
        MdLib::PresentBackBuffer();
        return frames_.back();
    }

    static void Clear()
    {
        MdLib::ChangeBlendMode(0, 255);
        MdLib::EraseDrawTarget();
    }

    TextLayout layout_;
    BasicGameDataRecord savedData_;
    FontHandleCacheRecord savedCache_;
    std::int32_t savedTextSize_ = 0;
    std::int32_t savedRuby_ = 0;
    DWORD savedPlatform_ = 0;
    std::array<std::int32_t, 2> savedCompat_{};
    std::int32_t savedChoices_ = 0;
};

// ---- the font-size rule ----

TEST_F(TextLayoutTest, FontSizeRuleFollowsScaleVersionAndOldSystems)
{
    struct Case {
        int size, scale, version;
        DWORD platform;
        int expected;
    };
    const Case cases[] = {
        {200, 1, 300, 2, 128}, {200, 2, 300, 2, 64}, {1, 1, 219, 2, 7},  {1, 1, 220, 2, 4},
        {100, 2, 219, 2, 64},  {70, 2, 219, 2, 64},  {50, 2, 219, 2, 50}, {1, 2, 300, 2, 2},
        {8, 1, 300, 1, 7},     {11, 1, 300, 1, 9},   {26, 1, 300, 0, 25}, {26, 1, 300, 2, 26},
        {5, 2, 300, 1, 6},     {13, 2, 300, 1, 12},  {300, 1, 300, 2, 128},
    };
    for (const Case& c : cases) {
        EngineSettings.pixelScale = c.scale;
        SetVersion(c.version);
        Runtime.osVersion.dwPlatformId = c.platform;
        EXPECT_EQ(Txt_AdjustFontSize(c.size), c.expected)
            << c.size << " at scale " << c.scale << ", version " << c.version << ", platform " << c.platform;
    }
}

// ---- restart and colours ----

TEST_F(TextLayoutTest, RestartCapsTheSpeedAtTheFirstSpeedCode)
{
    layout_.sourceText = "AB" + SpeedCode(30) + "C";
    TextLayout_Restart(layout_);
    EXPECT_DOUBLE_EQ(layout_.speed, 90.0);
    EngineSettings.frameUnits = 2;
    layout_.speed = 240.0;
    TextLayout_Restart(layout_);
    EXPECT_DOUBLE_EQ(layout_.speed, 45.0);
    layout_.speed = 20.0;
    TextLayout_Restart(layout_);
    EXPECT_DOUBLE_EQ(layout_.speed, 20.0);
    layout_.sourceText = "ABC";
    layout_.speed = 240.0;
    TextLayout_Restart(layout_);
    EXPECT_DOUBLE_EQ(layout_.speed, 240.0);
}

TEST_F(TextLayoutTest, RestartStartsHiddenOrShowsAllWithTheInstantFlag)
{
    layout_.sourceText = "ABC";
    layout_.shown = 5.0;
    layout_.previousShown = 4.0;
    layout_.keyStopFlag = 1;
    TextLayout_Restart(layout_);
    EXPECT_EQ(layout_.shown, 0.0);
    EXPECT_EQ(layout_.previousShown, 0.0);
    EXPECT_EQ(layout_.keyStopFlag, 0);
    EXPECT_EQ(layout_.workText, "ABC");
    layout_.instantFlag = 1;
    TextLayout_Restart(layout_);
    EXPECT_EQ(layout_.shown, 1000000.0);
}

TEST_F(TextLayoutTest, ColourOutsideTheTableIsBlack)
{
    const std::uint32_t black = MdLib::MakeScreenColorCode(0, 0, 0);
    EXPECT_EQ(TextLayout_ColorAt(layout_, -1), black);
    EXPECT_EQ(TextLayout_ColorAt(layout_, 20), black);
    EXPECT_EQ(TextLayout_ColorAt(layout_, 13), MdLib::MakeScreenColorCode(255, 0, 0));
}

// ---- measuring ----

TEST_F(TextLayoutTest, MeasuringAnEmptySourceKeepsWhatWasThere)
{
    std::int32_t w = -1;
    std::int32_t h = -1;
    TextLayout_Measure(layout_, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    layout_.sourceText = "A";
    TextLayout_Measure(layout_, w, h);
    layout_.sourceText.clear();
    std::int32_t w2 = -1;
    std::int32_t h2 = -1;
    TextLayout_Measure(layout_, w2, h2);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(h2, h);
}

TEST_F(TextLayoutTest, MeasuringLinesAddsLineHeightsAndSpacing)
{
    const int wa = Width("A");
    const int wb = Width("B");
    const int wc = Width("C");
    std::int32_t w = 0;
    std::int32_t h = 0;
    layout_.sourceText = "AB\nC";
    TextLayout_Measure(layout_, w, h);
    EXPECT_EQ(w, std::max(wa + wb, wc));
    EXPECT_EQ(h, 2 * TextSize);
    EXPECT_EQ(layout_.lineTops, (std::vector<std::int32_t>{0, TextSize}));
    EXPECT_EQ(layout_.lineWidths, (std::vector<std::int32_t>{wa + wb, wc}));

    // Line spacing 8 with the chip size 32: 8 pixels more between the lines; a carriage
    // return is skipped; a speed code does not draw.
    BasicGameData.options[11] = 8;
    layout_.sourceText = "AB\r\n" + SpeedCode(30) + "C\n\nD";
    TextLayout_Measure(layout_, w, h);
    // Line 2 holds no character, so nothing records its top.
    EXPECT_EQ(layout_.lineTops, (std::vector<std::int32_t>{0, 28, 0, 84}));
    EXPECT_EQ(h, 84 + TextSize);
    EXPECT_EQ(layout_.line, 3);

    // A font-size code raises its line; the next line starts at the new size.
    BasicGameData.options[11] = 0;
    layout_.sourceText = "A" + Size(30) + "B\nC";
    TextLayout_Measure(layout_, w, h);
    EXPECT_EQ(layout_.lineHeights, (std::vector<std::int32_t>{30, 30}));
    EXPECT_EQ(layout_.lineTops, (std::vector<std::int32_t>{0, 30}));
    EXPECT_EQ(layout_.lineWidths[1], Width("C", 30));
}

TEST_F(TextLayoutTest, ControlCodesSetTheRecordsFields)
{
    struct Case {
        std::string code;
        std::int32_t TextLayout::*field;
        std::int32_t expected;
    };
    const Case cases[] = {
        {Colour(99), &TextLayout::colorIndex, 19}, {Colour(4), &TextLayout::colorIndex, 4},
        {EdgeWidth(15), &TextLayout::edgeWidth, 9}, {EdgeWidth(3), &TextLayout::edgeWidth, 3},
        {EdgeOn(), &TextLayout::edgeWidth, 1},      {Font(7), &TextLayout::fontSlot, 3},
        {Font(2), &TextLayout::fontSlot, 2},        {Size(40), &TextLayout::fontSize, 40},
        {Size(200), &TextLayout::fontSize, 128},    {EdgeColour(5), &TextLayout::edgeColorIndex, 5},
        {ShadowColour(3), &TextLayout::shadowColorIndex, 3},
    };
    for (const Case& c : cases) {
        Measure(c.code + "A");
        EXPECT_EQ(layout_.*(c.field), c.expected);
    }
}

TEST_F(TextLayoutTest, PenAdvanceCountsEdgeBlanksSpacingAndPenMoves)
{
    Measure(" ");
    EXPECT_EQ(layout_.penX, Width(" "));
    Measure(EdgeOn() + " ");
    EXPECT_EQ(layout_.penX, Width(" ", TextSize, 1) + 2);
    Measure(EdgeOn() + "A");
    EXPECT_EQ(layout_.penX, Width("A", TextSize, 1));
    // Letter spacing 10 takes 10 pixels from each character at pixel factor 2.
    Measure(Spacing(10) + "AB");
    EXPECT_EQ(layout_.penX, Width("A") + Width("B") - 20);
    // Spacing percent 4 takes trunc(2 × u × 4 / 4) = 2u: u is 2 for a character of three bytes.
    BasicGameData.options[10] = 4;
    Measure("Aあ");
    EXPECT_EQ(layout_.penX, Width("A") - 2 + Width("あ") - 4);
    BasicGameData.options[10] = 0;
    Measure(SetX(100) + "A");
    EXPECT_EQ(layout_.lineWidths[0], 100 + Width("A"));
}

// ---- the drawing pass's stops ----

TEST_F(TextLayoutTest, ShownUnitsCountTwoForLongCharacters)
{
    struct Case {
        std::string text;
        double shown;
        int penX;
    };
    const Case cases[] = {
        {"AB", 0.0, 0},
        {"AB", 1.0, Width("A")},
        {"AB", 1.9, Width("A")},
        {"あ", 1.0, 0},
        {"あ", 2.0, Width("あ")},
        {"あB", 3.0, Width("あ") + Width("B")},
        {Colour(3) + "A", 1.0, Width("A")},
    };
    for (const Case& c : cases) {
        TextLayout_Restart(layout_);
        Pass(c.text, c.shown);
        EXPECT_EQ(layout_.penX, c.penX) << c.shown;
    }
}

TEST_F(TextLayoutTest, WaitAndKeyStopHoldTheTextUntilTheOwnerGoesOn)
{
    const std::string waitText = "A" + Wait() + "B";
    Pass(waitText, 100.0);
    EXPECT_EQ(layout_.waitFrames, 16);
    EXPECT_EQ(layout_.penX, Width("A"));
    Pass(waitText, 100.0);
    EXPECT_EQ(layout_.penX, Width("A"));
    layout_.waitFrames = 0;
    Pass(waitText, 100.0);
    EXPECT_EQ(layout_.penX, Width("A") + Width("B"));
    EXPECT_EQ(layout_.waitFrames, 0);

    const std::string keyText = "A" + KeyStop() + "B" + AutoClose();
    Pass(keyText, 100.0);
    EXPECT_EQ(layout_.keyStopFlag, 1);
    EXPECT_EQ(layout_.penX, Width("A"));
    EXPECT_EQ(layout_.autoCloseFlag, 0);
    layout_.keyStopFlag = 0;
    Pass(keyText, 100.0);
    EXPECT_EQ(layout_.keyStopFlag, 0);
    EXPECT_EQ(layout_.penX, Width("A") + Width("B"));
    EXPECT_EQ(layout_.autoCloseFlag, 1);

    // In the choice window's layout the key stop does nothing.
    TextLayout choice;
    TextLayout_Construct(choice);
    choice.choiceMode = 1;
    EvMessageState.choiceCount = 1;
    choice.sourceText = keyText;
    TextLayout_Restart(choice);
    choice.shown = 100.0;
    TextLayout_Draw(choice, true, 0.0, 1.0, 1.0);
    EXPECT_EQ(choice.keyStopFlag, 0);
    EXPECT_EQ(choice.penX, Width("A") + Width("B"));
    TextLayout_Destroy(choice);
}

TEST_F(TextLayoutTest, SpeedCodeSetsTheSpeedInDrawingPasses)
{
    Pass(SpeedCode(30) + "A", 100.0);
    EXPECT_DOUBLE_EQ(layout_.speed, 30.0);
    Pass("B" + SpeedCode(0), 100.0);
    EXPECT_DOUBLE_EQ(layout_.speed, 1000000.0);
}

// ---- pixels ----

TEST_F(TextLayoutTest, DrawnCharactersEqualTheLibraryDrawingAtThePenPositions)
{
    layout_.originX = 16.0f;
    layout_.originY = 304.0f;
    Clear();
    Pass("AB\nC", 0.0);
    const Frame nothing = Present();
    Clear();
    const Frame blank = Present();
    EXPECT_EQ(nothing.pixels, blank.pixels);

    Clear();
    Pass("AB\nC", 100.0);
    const Frame drawn = Present();

    const std::uint32_t white = MdLib::MakeScreenColorCode(255, 255, 255);
    const std::uint32_t black = MdLib::MakeScreenColorCode(0, 0, 0);
    Clear();
    MdLib::DrawTextWithFont(16, 304, "A", white, Handle(TextSize), black, 0);
    MdLib::DrawTextWithFont(16 + Width("A"), 304, "B", white, Handle(TextSize), black, 0);
    MdLib::DrawTextWithFont(16, 304 + TextSize, "C", white, Handle(TextSize), black, 0);
    const Frame model = Present();
    EXPECT_EQ(drawn.pixels, model.pixels);
    EXPECT_NE(drawn.pixels, blank.pixels);
}

// On the hardware path text comes from texture caches: a character whose font has none
// (fonts made while software drew keep theirs in memory) is reported with the character
// and the font size and neither drawn nor advanced. Outside the software-mode setting only.
TEST_F(TextLayoutTest, OnTheHardwarePathAFontWithoutATextureCacheIsReportedAndSkipped)
{
    layout_.originX = 16.0f;
    layout_.originY = 304.0f;
    EngineSettings.softMode = 0;
    ASSERT_EQ(MdLib::GetFontTextureCacheFlag(Handle(TextSize)), 0);
    Clear();
    const Frame blank = Present();

    Clear();
    Reports().clear();
    MdLib::GraphicsHardwareActive = 1;
    Pass("AB", 100.0);
    MdLib::GraphicsHardwareActive = 0;
    const Frame drawn = Present();

    // Where "AB" would stand (the report's own window may show elsewhere).
    for (int y = 300; y < 330; ++y) {
        for (int x = 10; x < 80; ++x)
            ASSERT_EQ(drawn.At(x, y), blank.At(x, y)) << x << "," << y;
    }
    EXPECT_EQ(layout_.penX, 0);
    ASSERT_EQ(Reports().size(), 2u);
    const std::string report = "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「";
    EXPECT_EQ(Reports()[0].rfind(report + "A」 フォントサイズ 20", 0), 0u) << Reports()[0];
    EXPECT_EQ(Reports()[1].rfind(report + "B」 フォントサイズ 20", 0), 0u) << Reports()[1];
}

// Line metrics are logical pixels at every pixel scale, so a text measures the same at
// pixel scale 2 as at 1 and is drawn at the same rows doubled. "A", an empty line and "B":
// each new line moves the pen down by pixel factor x 20 / 2 (20 pixels at scale 1, 40 at
// scale 2); the empty line keeps the height of the font size, 20 logical, and no
// character records its top (0). B's row is 2 x 20 at scale 1 and 2 x 40 at scale 2,
// where every glyph uses the handle of twice the size.
TEST_F(TextLayoutTest, LineMetricsAreLogicalAtEveryPixelScale)
{
    const std::string text = "A\n\nB";
    const std::uint32_t white = MdLib::MakeScreenColorCode(255, 255, 255);
    const std::uint32_t black = MdLib::MakeScreenColorCode(0, 0, 0);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        EngineSettings.pixelScale = scale;
        std::int32_t w = 0;
        std::int32_t h = 0;
        layout_.sourceText = text;
        TextLayout_Measure(layout_, w, h);
        EXPECT_EQ(layout_.lineHeights, (std::vector<std::int32_t>{TextSize, TextSize, TextSize}));
        EXPECT_EQ(layout_.lineTops, (std::vector<std::int32_t>{0, 0, 2 * TextSize}));
        EXPECT_EQ(h, 3 * TextSize);

        layout_.originX = 16.0f;
        layout_.originY = 100.0f;
        Clear();
        Pass(text, 100.0);
        const Frame drawn = Present();
        Clear();
        const int size = scale * TextSize;
        MdLib::DrawTextWithFont(16, 100, "A", white, Handle(size), black, 0);
        MdLib::DrawTextWithFont(16, 100 + 2 * size, "B", white, Handle(size), black, 0);
        const Frame model = Present();
        EXPECT_EQ(drawn.pixels, model.pixels);
    }
}

TEST_F(TextLayoutTest, CentredLineIsOffsetByHalfTheMeasuredDifference)
{
    const std::string text = "AAA\n" + Seq(20) + "A";
    Measure(text);
    EXPECT_EQ(layout_.widestLinePixels, 3 * Width("A"));
    layout_.originX = 40.0f;
    layout_.originY = 50.0f;
    Clear();
    Pass(text, 100.0);
    const Frame drawn = Present();

    const std::uint32_t white = MdLib::MakeScreenColorCode(255, 255, 255);
    const std::uint32_t black = MdLib::MakeScreenColorCode(0, 0, 0);
    const int w = Width("A");
    Clear();
    for (int i = 0; i < 3; ++i)
        MdLib::DrawTextWithFont(40 + i * w, 50, "A", white, Handle(TextSize), black, 0);
    // (3w - w) x 1 x 0.5 = w to the right on the second line.
    MdLib::DrawTextWithFont(40 + w, 50 + TextSize, "A", white, Handle(TextSize), black, 0);
    const Frame model = Present();
    EXPECT_EQ(drawn.pixels, model.pixels);
}

TEST_F(TextLayoutTest, InstantSpanShowsItsWholeSpanAtOnce)
{
    // A code is read once the unit after the text before it is shown (shown 2 here). The
    // span then raises shown to the position at each byte it passes: at the closing code's
    // lead byte that is 5 (A, B, C, D and that byte), so E shows with the span.
    const std::string text = "A" + Seq(32) + "BCD" + Seq(11) + "EF";
    Pass(text, 1.0);
    EXPECT_DOUBLE_EQ(layout_.shown, 1.0);
    EXPECT_EQ(layout_.penX, Width("A"));
    Pass(text, 2.0);
    EXPECT_DOUBLE_EQ(layout_.shown, 5.0);
    EXPECT_EQ(layout_.penX, Width("A") + Width("B") + Width("C") + Width("D") + Width("E"));
}

TEST_F(TextLayoutTest, ChoiceLayoutKeepsOneLineHeightPerChoice)
{
    layout_.choiceMode = 1;
    EvMessageState.choiceCount = 2;
    Measure("A\n\nB\nC");
    EXPECT_EQ(layout_.lineHeights.size(), 2u);
    EvMessageState.choiceCount = 5;
    Measure("A\nB");
    EXPECT_EQ(layout_.lineHeights.size(), 5u);
}

TEST_F(TextLayoutTest, RubyOverANarrowerBaseSpreadsFromTheBaseStart)
{
    const std::string text = RubyOpen() + "AB,x]C";
    Measure(text);
    EXPECT_EQ(layout_.penX, Width("A") + Width("B") + Width("C"));
    EXPECT_EQ(layout_.fontSize, TextSize);

    layout_.originX = 100.0f;
    layout_.originY = 100.0f;
    Clear();
    Pass(text, 100.0);
    const Frame drawn = Present();

    const std::uint32_t white = MdLib::MakeScreenColorCode(255, 255, 255);
    const std::uint32_t red = MdLib::MakeScreenColorCode(255, 0, 0);
    const std::uint32_t black = MdLib::MakeScreenColorCode(0, 0, 0);
    Clear();
    MdLib::DrawTextWithFont(100, 100, "A", white, Handle(TextSize), black, 0);
    MdLib::DrawTextWithFont(100 + Width("A"), 100, "B", white, Handle(TextSize), black, 0);
    MdLib::DrawTextWithFont(100 + Width("A") + Width("B"), 100, "C", white, Handle(TextSize), black, 0);
    // The ruby's top lies ruby size × 2 / 2 = 10 pixels above the base glyphs' top.
    MdLib::DrawTextWithFont(100, 90, "x", red, Handle(10), black, 0);
    const Frame model = Present();
    EXPECT_EQ(drawn.pixels, model.pixels);
}

TEST_F(TextLayoutTest, RubyWiderThanItsBaseIsCentredOverIt)
{
    const std::string ruby = "wide";
    Measure(RubyOpen() + "i," + ruby + "]");
    const int baseWidth = Width("i");
    const int rubyWidth = MdLib::MeasureTextWidthWithFont(ruby.c_str(), 4, Handle(10), 0);
    ASSERT_LT(baseWidth, rubyWidth);

    layout_.originX = 200.0f;
    layout_.originY = 100.0f;
    Clear();
    Pass(RubyOpen() + "i," + ruby + "]", 100.0);
    const Frame drawn = Present();

    const std::uint32_t black = MdLib::MakeScreenColorCode(0, 0, 0);
    Clear();
    MdLib::DrawTextWithFont(200, 100, "i", MdLib::MakeScreenColorCode(255, 255, 255), Handle(TextSize), black, 0);
    MdLib::DrawTextWithFont(200 + baseWidth / 2 - rubyWidth / 2, 90, ruby.c_str(),
                            MdLib::MakeScreenColorCode(255, 0, 0), Handle(10), black, 0);
    const Frame model = Present();
    EXPECT_EQ(drawn.pixels, model.pixels);
}

TEST_F(TextLayoutTest, InlineIconMovesThePenAndShowsOnceItsDigitsAreShown)
{
    WriteImage("BasicData/icon005.png", 16, 12, 200);
    const int graph = MdLib::LoadGraphFromFile(DataPath("BasicData/icon005.png").c_str(), 0);
    ASSERT_GT(graph, 0);
    MessageIcons.handles.assign(6, 0);
    MessageIcons.handles[5] = graph;
    MessageIcons.widths[5] = 16;
    MessageIcons.heights[5] = 12;

    Measure(Icon(5) + "A");
    EXPECT_EQ(layout_.penX, 16 + Width("A"));
    EXPECT_EQ(layout_.lineHeights[0], TextSize);
    Measure(IconSize(50) + Icon(5) + "A");
    EXPECT_EQ(layout_.penX, 8 + Width("A"));
    // No icon 10000 (beyond the table) and none at 4: nothing drawn or moved.
    Measure(Icon(10000) + Icon(4) + "A");
    EXPECT_EQ(layout_.penX, Width("A"));

    // The icon's three digit bytes count as display units.
    layout_.originX = 50.0f;
    layout_.originY = 60.0f;
    Clear();
    Pass(Icon(5), 2.0);
    const Frame early = Present();
    Clear();
    const Frame blank = Present();
    EXPECT_EQ(early.pixels, blank.pixels);

    Clear();
    Pass(Icon(5), 3.0);
    const Frame drawn = Present();
    // Alone on its line the icon sets the line height; it sits at the origin.
    Clear();
    MdLib::RenderGraph(50, 60, graph, 1);
    const Frame model = Present();
    EXPECT_EQ(drawn.pixels, model.pixels);
    EXPECT_NE(drawn.pixels, blank.pixels);
}

TEST_F(TextLayoutTest, CutPrefixDrawsThatRectangleOfTheImage)
{
    WriteImage("pic.png", 64, 48, 40);
    const std::string text = ImageOpen() + "<CUT/X0-32/Y0-32>pic.png]";
    Measure(text);
    EXPECT_EQ(layout_.penX, 32);
    EXPECT_EQ(layout_.lineHeights[0], 32);

    layout_.originX = 10.0f;
    layout_.originY = 20.0f;
    Clear();
    Pass(text, 100.0);
    const Frame drawn = Present();

    const std::vector<int>* entry = Gfx_CachedEntry("pic.png");
    ASSERT_NE(entry, nullptr);
    const int part = MdLib::DeriveSubGraph(0, 0, 32, 32, (*entry)[0]);
    ASSERT_GT(part, 0);
    Clear();
    MdLib::RenderGraph(10, 20, part, 1);
    const Frame model = Present();
    MdLib::DisposeGraph(part);
    EXPECT_EQ(drawn.pixels, model.pixels);
    EXPECT_NE(drawn.At(10 + 31, 20 + 31), 0u);
    EXPECT_EQ(drawn.At(10 + 32, 20 + 5), 0u);
    EXPECT_EQ(drawn.At(10 + 5, 20 + 32), 0u);
}

TEST_F(TextLayoutTest, HostileCutCornersAndIconSizesMeasureWithoutOverflow)
{
    WriteImage("pic.png", 64, 48, 40);
    WriteImage("wide.png", 2400, 2, 40);
    // Corners -1,073,741,825 and 1,073,741,825: their difference passes int, so the
    // cut is as wide as the image (64) and 5 rows high.
    Measure(ImageOpen() + "<CUT/X-1073741825/Y0-5>pic.png]");
    EXPECT_EQ(layout_.penX, 64);
    EXPECT_EQ(layout_.lineHeights[0], 5);
    // An icon size of 990,000 % on a 2,400-pixel image: 2,400 x 990,000 passes int, the
    // size itself (23,760,000 x 19,800) does not.
    Measure(IconSize(990000) + ImageOpen() + "wide.png]");
    EXPECT_EQ(layout_.penX, 23760000);
    EXPECT_EQ(layout_.lineHeights[0], 19800);
}

TEST_F(TextLayoutTest, AnimationPrefixDrawsTheCellOfTheFrameCounter)
{
    WriteImage("sheet.png", 32, 16, 90);
    const std::string text = ImageOpen() + "<ANIME/X4/Y2/10>sheet.png]";
    const std::int32_t savedCounter = SystemState.frameCounter;
    // Frame 55 / 10 = 5 of 8 cells: column 1 of row 1.
    SystemState.frameCounter = 55;
    Measure(text);
    EXPECT_EQ(layout_.penX, 8);
    layout_.originX = 30.0f;
    layout_.originY = 40.0f;
    Clear();
    Pass(text, 100.0);
    const Frame drawn = Present();
    SystemState.frameCounter = savedCounter;

    const std::vector<int>* entry = Gfx_CachedEntry("sheet.png");
    ASSERT_NE(entry, nullptr);
    const int cell = MdLib::DeriveSubGraph(8, 8, 8, 8, (*entry)[0]);
    ASSERT_GT(cell, 0);
    Clear();
    MdLib::RenderGraph(30, 40, cell, 1);
    const Frame model = Present();
    MdLib::DisposeGraph(cell);
    EXPECT_EQ(drawn.pixels, model.pixels);
}

TEST_F(TextLayoutTest, ShadowIsDrawnFirstAtTheShadowOffset)
{
    const std::int32_t savedShadow = SystemState.shadowSetting;
    SystemState.shadowSetting = 2;
    layout_.colorTable[1] = MdLib::MakeScreenColorCode(0, 0, 255);
    layout_.originX = 60.0f;
    layout_.originY = 70.0f;
    Clear();
    Pass(ShadowColour(1) + "A", 100.0);
    const Frame drawn = Present();
    SystemState.shadowSetting = savedShadow;

    const std::uint32_t blue = MdLib::MakeScreenColorCode(0, 0, 255);
    Clear();
    MdLib::DrawTextWithFont(62, 72, "A", blue, Handle(TextSize), blue, 0);
    MdLib::DrawTextWithFont(60, 70, "A", MdLib::MakeScreenColorCode(255, 255, 255), Handle(TextSize),
                            MdLib::MakeScreenColorCode(0, 0, 0), 0);
    const Frame model = Present();
    EXPECT_EQ(drawn.pixels, model.pixels);
}

TEST_F(TextLayoutTest, EmptyOrMissingImageNamesDrawAndMoveNothing)
{
    Measure(ImageOpen() + "]A");
    EXPECT_EQ(layout_.penX, Width("A"));
    Measure(ImageOpen() + "../outside.png]A");
    EXPECT_EQ(layout_.penX, Width("A"));
}

}  // namespace
