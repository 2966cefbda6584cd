// The text pass on its hot path: a message of 400 CJK characters (16 lines of 25, each
// character three bytes of UTF-8) laid out and drawn whole, as a message window does every
// frame, on the library started headless (software screen 640 x 480, 32 bits) with an
// antialiased font of 22 pixels. The glyph cache is warm: the text uses 160 distinct
// characters, within the 170 glyphs each font caches, and one pass runs before timing.
//
// The baseline, in the same run, draws the same 400 characters with DrawTextWithFont
// alone, one call per character at the positions the pass uses (worked out beforehand
// from the library's widths), so the ratio is the cost of the layout itself: the walk
// over the text, the handle look-ups, the measuring and the culling.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BenchEngineStart.h"
#include "MdBase.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"
#include "PlatformPresent.h"
#include "app/AppInternal.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "text/TextFont.h"
#include "text/TextLayout.h"

namespace {

constexpr int Lines = 16;
constexpr int PerLine = 25;
constexpr int TextSize = 22;
constexpr int OriginX = 16;
constexpr int OriginY = 16;

std::string Utf8(char32_t c)
{
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

// Character i: hiragana and kanji in turn, 80 of each.
std::string Character(int i)
{
    const char32_t base = i % 2 == 0 ? 0x3042 : 0x4E00;
    return Utf8(base + static_cast<char32_t>(i / 2 % 80));
}

std::string MessageText()
{
    std::string text;
    for (int line = 0; line < Lines; ++line) {
        if (line > 0)
            text += '\n';
        for (int i = 0; i < PerLine; ++i)
            text += Character(line * PerLine + i);
    }
    return text;
}

struct Glyph {
    std::string character;
    int x = 0;
    int y = 0;
};

int Handle()
{
    return FontCache_GetHandle(0, TextSize, 5, 0, 1);
}

// Where the pass puts each character: one line below the other by the text size (line
// spacing 0), each character after the previous one by the library's width.
std::vector<Glyph> Positions()
{
    std::vector<Glyph> glyphs;
    const int handle = Handle();
    for (int line = 0; line < Lines; ++line) {
        int x = OriginX;
        for (int i = 0; i < PerLine; ++i) {
            const std::string c = Character(line * PerLine + i);
            glyphs.push_back(Glyph{c, x, OriginY + line * TextSize});
            x += MdLib::MeasureTextWidthWithFont(c.c_str(), static_cast<int>(c.size()), handle, 0);
        }
    }
    return glyphs;
}

void SetUpText()
{
    BasicGameData_SetDefaults(BasicGameData);
    BasicGameData.options[0] = 32;
    BasicGameData.options[10] = 0;
    BasicGameData.options[11] = 0;
    BasicGameData.values[BasicGameData_ValueCompatibility] = 300;
    EngineSettings.pixelScale = 1;
    EngineSettings.frameUnits = 1;
    EngineSettings.screenWidth = 640;
    EngineSettings.screenHeight = 480;
    EngineSettings.softMode = 1;
    Runtime.osVersion.dwPlatformId = 2;
    Runtime.compatibilityValues = {0, 0};
    SystemState.systemTextSize = TextSize;
    SystemState.textThickness = 5;
    SystemState.shadowSetting = 0;
    FontHandleCache.faces = {"IPAGothic", "IPAGothic", "IPAGothic", "IPAGothic"};
    FontHandleCache.charSets = {Txt_CharSetUtf8, Txt_CharSetUtf8, Txt_CharSetUtf8, Txt_CharSetUtf8};
    FontHandleCache.plainType = MdLib::MD_FONTTYPE_ANTIALIASING_8X8;
    FontHandleCache.edgedType = MdLib::MD_FONTTYPE_ANTIALIASING_EDGE_8X8;
    FontHandleCache.smoothingFlag = 1;
    FontHandleCache.textScale = 100;
    FontCache_Clear();
}

void DrawAlone(const std::vector<Glyph>& glyphs, int handle)
{
    const std::uint32_t white = MdLib::MakeScreenColorCode(255, 255, 255);
    const std::uint32_t black = MdLib::MakeScreenColorCode(0, 0, 0);
    for (const Glyph& g : glyphs)
        MdLib::DrawTextWithFont(g.x, g.y, g.character.c_str(), white, handle, black, 0);
}

// The message's layout, measured and wholly shown.
void MakeLayout(TextLayout& layout)
{
    TextLayout_Construct(layout);
    layout.sourceText = MessageText();
    layout.originX = static_cast<float>(OriginX);
    layout.originY = static_cast<float>(OriginY);
    layout.colorReloadFlag = 0;
    layout.colorTable = {MdLib::MakeScreenColorCode(255, 255, 255)};
    TextLayout_Draw(layout, false, 0.0, 1.0, 1.0);
    layout.shown = 1000000.0;
}

// The presented pixels of one drawing over a cleared screen.
std::vector<std::uint32_t> Drawn(const std::function<void()>& draw)
{
    std::vector<std::uint32_t> pixels;
    Platform::SetFrameObserver([&pixels](const Platform::PresentedFrame& frame) {
        pixels.assign(frame.pixels, frame.pixels + static_cast<std::size_t>(frame.width) * frame.height);
    });
    MdLib::ChangeBlendMode(0, 255);
    MdLib::EraseDrawTarget();
    draw();
    MdLib::PresentBackBuffer();
    Platform::SetFrameObserver(nullptr);
    return pixels;
}

void BM_DrawTextWithFontAlone(benchmark::State& state)
{
    const std::vector<Glyph> glyphs = Positions();
    const int handle = Handle();
    DrawAlone(glyphs, handle);
    for (auto _ : state)
        DrawAlone(glyphs, handle);
    state.counters["characters"] = static_cast<double>(glyphs.size());
}
BENCHMARK(BM_DrawTextWithFontAlone)->Unit(benchmark::kMicrosecond);

void BM_TextLayoutPass(benchmark::State& state)
{
    TextLayout layout;
    MakeLayout(layout);
    // Both draw the same picture.
    const std::vector<std::uint32_t> passed = Drawn([&layout] { TextLayout_Draw(layout, true, 0.0, 1.0, 1.0); });
    if (layout.line != Lines - 1 || layout.position != static_cast<std::int32_t>(layout.workText.size()))
        state.SkipWithError("the pass did not reach the end of the text");
    const std::vector<Glyph> glyphs = Positions();
    if (passed.empty() || passed != Drawn([&glyphs] { DrawAlone(glyphs, Handle()); }))
        state.SkipWithError("the pass drew another picture than the characters alone");
    for (auto _ : state)
        TextLayout_Draw(layout, true, 0.0, 1.0, 1.0);
    state.counters["characters"] = Lines * PerLine;
    TextLayout_Destroy(layout);
}
BENCHMARK(BM_TextLayoutPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!StartEngineBench(&argc, argv, 640, 480, 65001))
        return 1;
    SetUpText();
    benchmark::RunSpecifiedBenchmarks();
    FontCache_Clear();
    MdLib::ShutdownLibrary();
    benchmark::Shutdown();
    return 0;
}
