// The map commands and the text entry in the whole program, run headless on a generated
// 30 x 15 map at T = 32 (base tiles patterned 1 + (x + y) % 7 on layer 1, one autotile of
// a single frame, the player's 3 x 4 sheet, the player at tile (6, 10)). A run-once
// common event
//   - paints a 3 x 3 block of chip 1 (autotile 1, cell values 2xxxxx) at (4, 4) on layer 1;
//   - raises the player 16 pixels (effect code 6 on character -2);
//   - scrolls 3 chips right and waits for the scroll (the wait bit): the view moves
//     3 x 32 = 96 pixels;
//   - waits 40 frames (the frames compared with the composed picture);
//   - inserts "CharaChip/hero2.png" as party member 1, copies the player's and the first
//     follower's chip file (character values 9,180,009 and 9,180,019) into string
//     variables 1 and 2, and opens a text entry into string variable 3.
// The runner then types "Abc" and presses Return.
//
// The composed picture follows the drawing rules (see MapEndToEndTest for the parts):
// the block's cells among base tiles take the corner codes of their quarters (vertical,
// horizontal, diagonal neighbour joined or not; the block's outside is base tiles):
//   top row 0214, 2244, 2041; middle row 1414, 4444, 4141; bottom row 1402, 4422, 4120.
// With one animation frame the quarters of pattern digits d1 d2 d3 d4 are the autotile
// image's half-tile elements 4 d1 + 1, 4 d2 + 2, 2(2 d3 + 1) + 1 and 2(2 d4 + 1) + 2 (two
// to a row). Every tile is drawn 96 pixels left of its map position; the player's cell
// (32, 0) of its sheet is blended at 254 with its top at 10 x 32 - 16 and its left at
// 6 x 32 - 96.
//
// The text entry is compared with the library's own key-input drawing of "Abc" made by
// the test after the run, with the entry's font (the game's face, its text size and
// thickness, the plain type of font selector 0, which the script writes as system value
// 42), at the text-input position in the database's colours (system database type 12,
// data 10 to 12): every pixel that drawing covers (the same over a black and over a
// white screen) has its colour in the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MdBase.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdInputString.h"
#include "PlayableGameWriter.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "library/GraphicsRunSupport.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "text/TextFont.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::Command;
using e2e::NormalVariable;
using e2e::ReadBytes;
using e2e::RunOnceAtStart;
using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int T = 32;
constexpr int Width = 30;
constexpr int Height = 15;
constexpr int StartX = 6;
constexpr int StartY = 10;
constexpr int ViewLeft = 96;
constexpr int Raise = 16;
constexpr std::int32_t FirstString = 3000000;

struct MapCommandsGame {
    RgbaImage base = GameData::MakeTileSetImage(T, 2);
    RgbaImage autotile = GameData::MakeAutotileImage(T, 1, 100);
    RgbaImage hero = GameData::MakeChipSheet(T, T, 3, 4, 500);
    RgbaImage hero2 = GameData::MakeChipSheet(T, T, 3, 4, 600);
    std::array<std::vector<std::int32_t>, 3> layers;
    GameData::PlayableGameDesc game = GameData::StarterGame();

    std::int32_t& At(int layer, int x, int y) { return layers[static_cast<std::size_t>(layer)][x * Height + y]; }

    MapCommandsGame()
    {
        for (auto& layer : layers)
            layer.assign(Width * Height, 0);
        for (int x = 0; x < Width; ++x)
            for (int y = 0; y < Height; ++y)
                At(0, x, y) = 1 + (x + y) % 7;

        game.basicData.options[1] = 4;   // 4-direction character graphics
        game.basicData.options[5] = 0;   // no shadow graphics
        game.basicData.texts[2] = "CharaChip/hero.png";
        game.images = {{"MapChip/base.png", base},
                       {"MapChip/auto.png", autotile},
                       {"CharaChip/hero.png", hero},
                       {"CharaChip/hero2.png", hero2}};
        GameData::TileSetDescription& tiles = game.tileSets.tileSets.at(0);
        tiles.fileNames = {"MapChip/base.png", "MapChip/auto.png"};
        tiles.flags.assign(32 + 16, 0);
        tiles.tags.assign(32 + 16, 0);

        // The entry's colours: data 10 the text and caret, 11 and 12 the composition's.
        GameData::DbTypeValuesDesc colours;
        colours.slotCodes = {1000, 1001, 1002};
        colours.records.assign(13, GameData::DbRecordDesc{{255, 255, 255}, {}});
        colours.records[10] = GameData::DbRecordDesc{{255, 255, 0}, {}};
        colours.records[11] = GameData::DbRecordDesc{{0, 0, 255}, {}};
        colours.records[12] = GameData::DbRecordDesc{{255, 0, 255}, {}};
        game.systemDatabase.types.at(12) = colours;
        game.systemDatabase.definitions.at(12).itemNames = {"red", "green", "blue"};

        const std::int32_t effectHeight = 1 | (6 << 4);
        const std::int32_t scrollWait = 1 << 8;
        const std::int32_t scrollSpeed = 5 << 4;
        const std::int32_t textEntry = 3;
        // The entry's font selector (system value 42) 0, the plain type: every pixel of
        // a letter is the text colour, over any background.
        game.commonEvents.events = {RunOnceAtStart(
            "Start", {Command({121, 9000042, 0, 0, (1 << 2) | (1 << 3)}),
                      Command({242, 1, 4, 4, 3, 3, 1}),
                      Command({290, effectHeight, 0, -2, 0, Raise}),
                      Command({281, scrollWait | scrollSpeed, 3, 0}),
                      Command({180, 40}),
                      Command({270, 1, 1, 0}, {"CharaChip/hero2.png"}),
                      Command({122, FirstString + 1, 1, 9180009}),
                      Command({122, FirstString + 2, 1, 9180019}),
                      Command({122, FirstString + 3, textEntry, 10})})};
    }

    void Write(const fs::path& folder)
    {
        GameData::MapDesc map;
        map.title = "Commands";
        map.width = Width;
        map.height = Height;
        map.layers = layers;
        GameData::SetMap(game, 1, "MapData/Map001.mps", map);
        GameData::SetStartPosition(game, 1, StartX, StartY);
        GameData::WritePlayableGame(folder.string(), game);
    }

    // The scrolled view after the block is painted, with the raised player.
    RgbaImage Compose()
    {
        std::array<std::vector<std::int32_t>, 3> painted = layers;
        const std::int32_t block[3][3] = {{214, 2244, 2041}, {1414, 4444, 4141}, {1402, 4422, 4120}};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                painted[0][(4 + column) * Height + 4 + row] = 200000 + block[row][column];

        RgbaImage picture(640, 480);
        for (int x = 0; x < Width; ++x)
            for (int y = 0; y < Height; ++y)
                for (int layer = 0; layer < 3; ++layer)
                    e2e::PaintMapCell(picture, base, autotile, 1, 0, T,
                                      painted[static_cast<std::size_t>(layer)][x * Height + y], x * T - ViewLeft, y * T);
        e2e::BlendCharacterCell(picture, hero, T, 0, T, T, StartX * T - ViewLeft, StartY * T - Raise);
        return picture;
    }
};

// What a presented frame showed of the game's state.
struct SeenFrame {
    std::int32_t scrollX = 0;
    bool scrolling = false;
    std::int32_t height = 0;
    std::string leader;
    std::u16string entry;   // the active entry's text, empty when none
};

// The entry's drawing settings as the game had them.
struct EntrySettings {
    std::string face;
    int size = 0;
    int thickness = 0;
    int fontType = -1;
    int x = 0;
    int y = 0;
    int colourBits = 0;
};

class MapCommandsEndToEndTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        folder_ = e2e::MakeTempFolder("mde2e");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override
    {
        if (libraryStarted_)
            GraphicsRunTest::TearDown();
        e2e::RemoveFolder(folder_);
    }

    void StartLibrary(int colourBits)
    {
        GraphicsRunTest::SetUp();
        libraryStarted_ = true;
        MdLib::SetCharCodeFormatPublic(65001);
        ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, colourBits, 0), 0);
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);
    }

    fs::path folder_;
    bool libraryStarted_ = false;
};

TEST_F(MapCommandsEndToEndTest, BlockScrollRaisePartyAndTextEntryAsComposed)
{
    MapCommandsGame game;
    game.Write(folder_);

    constexpr int Frames = 160;
    constexpr int TypeAt = 120;
    constexpr int ReturnAt = 140;
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = Frames;
    // The frames kept: the scene's first frames to past the 40-frame wait, and the
    // frames after the text was typed.
    for (int frame = 10; frame < ReturnAt; frame = frame == 70 ? TypeAt + 1 : frame + 1)
        options.pngs[frame] = (folder_ / ("frame" + std::to_string(frame) + ".png")).string();
    Headless::ScriptEvent typed;
    typed.frame = TypeAt;
    typed.kind = Headless::ScriptEvent::Kind::Text;
    typed.text = "Abc";
    options.events.push_back(typed);
    for (const Headless::ScriptEvent& e : e2e::KeyHeld(SDL_SCANCODE_RETURN, ReturnAt, ReturnAt + 2))
        options.events.push_back(e);
    options.variables = {FirstString + 1, FirstString + 2, FirstString + 3};

    std::map<int, SeenFrame> seen;
    EntrySettings entry;
    options.onFrame = [&](int frame) {
        SeenFrame s;
        const MapState& map = Map_Current();
        s.scrollX = map.scrollX;
        s.scrolling = map.scrollRequest.remainingX != 0 || map.scrollRequest.remainingY != 0;
        s.height = Player_Get().heightOffset;
        s.leader = Player_Get().graphicFile;
        const int handle = MdLib::TextInputData.activeHandle;
        if (const MdLib::KeyInputRecord* record = handle > 0 ? MdLib::GetKeyInputRecord(handle) : nullptr) {
            s.entry.assign(record->text, static_cast<std::size_t>(record->length));
            entry.face = FontHandleCache.faces.empty() ? std::string() : FontHandleCache.faces[0];
            entry.size = SystemState.systemTextSize * std::max(1, EngineSettings.pixelScale);
            entry.thickness = Txt_GetFontThickness();
            // Each frame's draw takes the font type of the selector (0 plain, 1 antialiased
            // with an edge, 2 edged, 3 antialiased).
            const std::int32_t selector = SystemState.overlayMode;
            const int selected[4] = {0, 34, 1, 35};
            entry.fontType = selector >= 0 && selector < 4 ? selected[selector] : -1;
            entry.x = SystemState.overlaySizes[0] * std::max(1, EngineSettings.pixelScale);
            entry.y = SystemState.overlaySizes[1] * std::max(1, EngineSettings.pixelScale);
            entry.colourBits = MdLib::QueryScreenBitDepth();
        }
        seen[frame] = s;
    };
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, Frames);

    // The party insert put the new sheet first and the old one second; the entry ended
    // with what was typed.
    ASSERT_EQ(result.variables.size(), 3u);
    EXPECT_EQ(result.variables[0].second, "CharaChip/hero2.png");
    EXPECT_EQ(result.variables[1].second, "CharaChip/hero.png");
    EXPECT_EQ(result.variables[2].second, "Abc");

    // Frames after the scroll ended and before the party changed: the composed picture.
    std::vector<int> still;
    for (const auto& [frame, s] : seen)
        if (frame >= 10 && frame < ReturnAt && !s.scrolling && s.height == Raise && s.scrollX == 4 * ViewLeft &&
            s.leader == "CharaChip/hero.png")
            still.push_back(frame);
    ASSERT_GE(still.size(), 10u) << "the 40-frame wait after the scroll was not seen";
    const RgbaImage composed = game.Compose();
    for (int frame : {still.front(), still.back()})
        e2e::ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / ("frame" + std::to_string(frame) + ".png"))),
                               composed, ("frame " + std::to_string(frame)).c_str());

    // A frame with "Abc" typed in the open entry.
    int typing = 0;
    for (const auto& [frame, s] : seen)
        if (frame < ReturnAt && s.entry == u"Abc")
            typing = frame;
    ASSERT_GT(typing, 0) << "no frame showed the typed text";
    const RgbaImage shown = GameData::DecodePng(ReadBytes(folder_ / ("frame" + std::to_string(typing) + ".png")));

    // The same entry drawn by the library, over black and over white.
    StartLibrary(entry.colourBits);
    MdLib::SetDefaultFontName(entry.face.c_str(), -1);
    MdLib::SetDefaultFontSize(entry.size);
    MdLib::SetDefaultFontThickness(entry.thickness);
    ASSERT_EQ(entry.fontType, 0);
    MdLib::SetDefaultFontType(entry.fontType);
    const int handle = MdLib::CreateKeyInputHandle(10, 0, 0, 0, 0, 0);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MdLib::SelectActiveKeyInput(handle), 0);
    ASSERT_EQ(MdLib::StoreKeyInputText("Abc", handle), 0);
    const std::uint64_t text = MdLib::MakeScreenColorCode(255, 255, 0);
    const std::uint64_t composition = MdLib::MakeScreenColorCode(0, 0, 255);
    const std::uint64_t converted = MdLib::MakeScreenColorCode(255, 0, 255);
    const std::uint64_t keep = ~std::uint64_t{0};
    MdLib::SetKeyInputColorSet(text, text, composition, text, converted, text, converted, 0, 0, 0, keep, keep, keep, keep,
                               keep, keep, keep);
    auto drawOver = [&](int grey) {
        MdLib::ChangeBlendMode(0, 255);
        MdLib::RenderFilledBox(0, 0, 640, 480, MdLib::MakeScreenColorCode(grey, grey, grey));
        EXPECT_EQ(MdLib::DrawKeyInputText(entry.x, entry.y, handle, 1), 0);
        MdLib::PresentBackBuffer();
        return frames_.back();
    };
    const graphics_run::Frame overBlack = drawOver(0);
    const graphics_run::Frame overWhite = drawOver(255);
    int covered = 0;
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t drawn = overBlack.At(x, y);
            if (drawn != overWhite.At(x, y))
                continue;
            ++covered;
            const RgbaPixel& p = shown.At(x, y);
            const std::uint32_t s = (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
            if (s != drawn && ++wrong <= 5)
                ADD_FAILURE() << "entry at (" << x << ", " << y << "): frame " << std::hex << s << " expected " << drawn;
        }
    EXPECT_EQ(wrong, 0);
    // The caret alone covers 2 x 22 pixels: the letters were compared too.
    EXPECT_GT(covered, 100);
}

}  // namespace
