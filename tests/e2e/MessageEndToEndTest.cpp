// Messages and choices in the whole program, run headless on generated games through the
// runner: a message revealing and closing itself, drawn glyph for glyph as the library
// draws the same characters; a choice closed by command 104 from a parallel common event;
// a message and a choice answered by queued keys; a window left open by one run of the
// program that must not hold up the next run in the same process; and the demo game's
// greeting.
//
// Worked out by hand for the drawn message: the game is 640 x 480 at pixel scale 1 and
// frame factor 1, so the text's origin is ((640 / 2) / 20, trunc(480 x 9.5 / 15)) =
// (16, 304), the pixel and vertical factors are 2, and the system text size of a screen
// 640 wide is 22 (kept by the size rule at pixel scale 1 for data version 319). Every
// character of the one line has the line's height, so each glyph's top is the origin's
// y; option byte 10 (spacing percent) is 0 and no letter spacing or edge is set, so the
// pen advances by the library's width of each character alone: character i is drawn at
// x = 16 + the widths of the characters before it. The first text colour (system
// database type 12, data 0) is white; the edge colour is index -1, black.
//
// The game runs on the runner's stepped clock, so every update is presented: the message
// speed 120 at frame factor 1 reveals 4 display units a frame, and the frame after the
// one showing 4 units shows 8.
//
// The same message on Direct3D 11 is compared with the software run's frames: the window
// skin has an alpha channel and fades in below 255 (3 per channel). The text's rows
// (304 .. 327, a row more for descenders) may differ by up to 26: a pixel of the engine's
// 8 x 8 antialiased glyphs covering n of 64 samples has alpha 4 (n - 1) in the device's
// 65-level glyph texture and 16 (n / 4 - 1) (0 below n = 8) from the software path's
// 17-level memory cache, so the device's is 12 to 24 higher wherever n >= 8 (24 at most
// below), and the text's colour over the window moves by as much, plus the blend
// rounding of 2.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DemoGameDesc.h"
#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MdBase.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MessageGame.h"
#include "PlayableGameWriter.h"
#include "data/EngineSettings.h"
#include "library/GraphicsRunSupport.h"
#include "map/GameSystemState.h"
#include "text/ChoiceWindow.h"
#include "text/MessageWindow.h"
#include "text/TextFont.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::NormalVariable;
using e2e::ExpectRunWentWell;
using e2e::Command;
using e2e::KeyHeld;
using e2e::ReadBytes;
using e2e::RunOnceAtStart;
using message_game::GameWithStartEvent;
using message_game::Message;
using message_game::SetVariable;

// Command 102: the count, the cancel case + 2 in bits 4 to 7 and the option bits from 8.
GameData::CommandDesc Choice(std::vector<std::string> labels, int cancelIndex, int options)
{
    const std::int32_t count = static_cast<std::int32_t>(labels.size());
    return Command({102, count | ((cancelIndex + 2) << 4) | (options << 8)}, 0, std::move(labels));
}

// The choice's cases as the authoring tool writes them: a case header (402) for each
// answer (2 + the cursor; 102 for the forced close with option bit 2) at the choice's
// indent, each storing its answer into variable `target` one indent deeper, and the
// branch end (499).
std::vector<GameData::CommandDesc> Cases(std::int32_t target)
{
    std::vector<GameData::CommandDesc> commands;
    for (std::int32_t answer : {2, 3, 4, 102}) {
        commands.push_back(Command({402, answer}));
        commands.push_back(SetVariable(target, answer == 102 ? 100 : answer, 1));
    }
    commands.push_back(Command({499}));
    return commands;
}


// The message window and the text settings as a presented frame showed them.
struct SeenFrame {
    double shown = 0.0;
    int open = 0;
    int delay = 0;
};

// The library is started only after the game has run (the game starts and ends it
// itself): StartLibrary brings it up for the composed pictures.
class MessageEndToEndTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        gameFolder_ = e2e::MakeTempFolder("mde2e");
        ASSERT_FALSE(gameFolder_.empty());
    }
    void TearDown() override
    {
        if (libraryStarted_) {
            FontCache_Clear();
            FontHandleCache = savedCache_;
            GraphicsRunTest::TearDown();
        }
        e2e::RemoveFolder(gameFolder_);
    }

    void StartLibrary(int colourBits)
    {
        savedCache_ = FontHandleCache;
        GraphicsRunTest::SetUp();
        libraryStarted_ = true;
        MdLib::SetCharCodeFormatPublic(65001);
        ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, colourBits, 0), 0);
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);
    }

    // The presented picture of these characters drawn one by one at (x, y) with the
    // handle, in white over a cleared screen.
    graphics_run::Frame Compose(const std::vector<std::pair<std::string, int>>& glyphs, int y, int handle)
    {
        MdLib::ChangeBlendMode(0, 255);
        MdLib::EraseDrawTarget();
        const std::uint32_t white = MdLib::MakeScreenColorCode(255, 255, 255);
        const std::uint32_t black = MdLib::MakeScreenColorCode(0, 0, 0);
        for (const auto& [character, x] : glyphs)
            EXPECT_EQ(MdLib::DrawTextWithFont(x, y, character.c_str(), white, handle, black, 0), 0) << character;
        MdLib::PresentBackBuffer();
        return frames_.back();
    }

    fs::path gameFolder_;
    bool libraryStarted_ = false;
    FontHandleCacheRecord savedCache_;
};

void ExpectSamePicture(const GameData::RgbaImage& shown, const graphics_run::Frame& model, const std::string& what)
{
    ASSERT_EQ(shown.width, model.width) << what;
    ASSERT_EQ(shown.height, model.height) << what;
    int wrong = 0;
    for (int y = 0; y < model.height; ++y)
        for (int x = 0; x < model.width; ++x) {
            const GameData::RgbaPixel& p = shown.At(x, y);
            const std::uint32_t s = (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
            if (s != model.At(x, y) && ++wrong <= 5)
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): frame " << std::hex << s << " expected "
                              << model.At(x, y);
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST_F(MessageEndToEndTest, ATenCharacterMessageRevealsAsTheLibraryDrawsItAndClosesItself)
{
    const std::string characters = "abcdefghij";
    GameData::WritePlayableGame(gameFolder_.string(), GameWithStartEvent({Message(characters + "\\^"),
                                                                          SetVariable(NormalVariable(5), 7)}));

    constexpr int Frames = 60;
    constexpr int Captured = 40;
    Headless::RunOptions options;
    options.gameFolder = gameFolder_.string();
    options.frames = Frames;
    options.steppedClock = true;
    for (int frame = 1; frame <= Captured; ++frame)
        options.pngs[frame] = (gameFolder_ / ("frame" + std::to_string(frame) + ".png")).string();
    options.variables = {NormalVariable(5)};
    // What each presented frame showed, and the game's text settings while the message
    // showed.
    std::map<int, SeenFrame> seen;
    FontHandleCacheRecord fonts;
    int textSize = 0, thickness = 0, shadow = -1, colourBits = 0, pixelScale = 0;
    options.onFrame = [&](int frame) {
        seen[frame] = SeenFrame{MessageWin.text.shown, MessageWin.openFlag, MessageWin.delay};
        if (MessageWin.openFlag != 0) {
            fonts = FontHandleCache;
            textSize = SystemState.systemTextSize;
            thickness = SystemState.textThickness;
            shadow = SystemState.shadowSetting;
            colourBits = MdLib::QueryScreenBitDepth();
            pixelScale = EngineSettings.pixelScale;
        }
    };
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectRunWentWell(result, Frames);

    // The message closed itself and the next command ran.
    ASSERT_EQ(result.variables.size(), 1u);
    EXPECT_EQ(result.variables[0].second, "7");
    EXPECT_EQ(seen[Frames].open, 0);
    ASSERT_EQ(textSize, 22);
    ASSERT_EQ(thickness, 5);
    ASSERT_EQ(shadow, 0);
    ASSERT_EQ(pixelScale, 1);

    // The first frames drawing 4 and 8 units (the window's delay over).
    std::map<int, int> frameShowing;
    for (const auto& [frame, state] : seen) {
        const int units = static_cast<int>(std::trunc(state.shown));
        if (frame <= Captured && state.open != 0 && state.delay < 1 && !frameShowing.contains(units))
            frameShowing[units] = frame;
    }
    ASSERT_TRUE(frameShowing.contains(4)) << "no frame showed 4 units";
    ASSERT_TRUE(frameShowing.contains(8)) << "no frame showed 8 units";
    EXPECT_EQ(frameShowing[8], frameShowing[4] + 1);

    // The device run, before the library comes up for the composed pictures.
    options.onFrame = nullptr;
    e2e::ExpectDirect3D11CloseToSoftware(options, {3, {{0, 304, 640, 304 + 24, 24 + 2}}});
    e2e::ExpectDirect3D9CloseToSoftware(options, {3, {{0, 304, 640, 304 + 24, 24 + 2}}});

    // The same characters drawn by the library with the game's fonts, at the pen positions.
    StartLibrary(colourBits);
    FontHandleCacheRecord same;
    same.plainType = fonts.plainType;
    same.edgedType = fonts.edgedType;
    same.charSets = fonts.charSets;
    same.smoothingFlag = fonts.smoothingFlag;
    same.defaultFace = fonts.defaultFace;
    same.faces = fonts.faces;
    same.textScale = fonts.textScale;
    same.textCodePage = fonts.textCodePage;
    FontHandleCache = same;
    FontCache_Clear();
    const int handle = FontCache_GetHandle(0, 22, 5, 0, fonts.smoothingFlag);
    ASSERT_GT(handle, 0);
    const graphics_run::Frame blank = Compose({}, 304, handle);
    for (int units : {4, 8}) {
        std::vector<std::pair<std::string, int>> glyphs;
        int x = 16;
        for (int i = 0; i < units; ++i) {
            const std::string character = characters.substr(static_cast<std::size_t>(i), 1);
            glyphs.emplace_back(character, x);
            x += MdLib::MeasureTextWidthWithFont(character.c_str(), 1, handle, 0);
        }
        const graphics_run::Frame model = Compose(glyphs, 304, handle);
        EXPECT_NE(model.pixels, blank.pixels) << units;
        const int frame = frameShowing[units];
        ExpectSamePicture(GameData::DecodePng(ReadBytes(gameFolder_ / ("frame" + std::to_string(frame) + ".png"))),
                          model, std::to_string(units) + " units, frame " + std::to_string(frame));
    }

}

TEST_F(MessageEndToEndTest, Command104FromAParallelCommonEventClosesAChoiceWithOptionBitTwoAsAnswer100)
{
    std::vector<GameData::CommandDesc> commands = {Choice({"A", "B", "C"}, -1, 4)};
    for (const GameData::CommandDesc& command : Cases(NormalVariable(6)))
        commands.push_back(command);
    GameData::PlayableGameDesc game = GameWithStartEvent(commands);
    // Common event 1 runs in parallel from the start (while variable 3 is 0, which it
    // stays): it waits 5 frames, so that the choice is open, closes it (command 104) and
    // notes it in variable 2, then waits out the run.
    GameData::CommonEventDesc closer;
    closer.name = "Closer";
    closer.trigger = 0x22;
    closer.conditionId = NormalVariable(3);
    closer.conditionValue = 0;
    closer.commands = {Command({180, 5}), Command({104}), SetVariable(NormalVariable(2), 2), Command({180, 100000}),
                       GameData::CommandDesc{}};
    game.commonEvents.events.push_back(closer);
    GameData::WritePlayableGame(gameFolder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = gameFolder_.string();
    options.frames = 60;
    options.steppedClock = true;
    options.variables = {NormalVariable(6), NormalVariable(2), NormalVariable(1)};
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectRunWentWell(result, 60);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(6), "100"}, {NormalVariable(2), "2"}, {NormalVariable(1), "1"}};
    EXPECT_EQ(result.variables, expected);
}

TEST_F(MessageEndToEndTest, QueuedKeysCloseAMessageAndAnswerDownDownConfirmWithTheThirdChoice)
{
    // "abc" waits for a key (no auto-close code); Enter after frame 30 closes it and
    // variable 5 is set. The choice then opens; Down, Down and Enter move to the third
    // line and answer 2 + 2 = 4.
    std::vector<GameData::CommandDesc> commands = {Message("abc"), SetVariable(NormalVariable(5), 1),
                                                   Choice({"A", "B", "C"}, -1, 0)};
    for (const GameData::CommandDesc& command : Cases(NormalVariable(6)))
        commands.push_back(command);
    GameData::WritePlayableGame(gameFolder_.string(), GameWithStartEvent(commands));

    constexpr int Frames = 90;
    Headless::RunOptions options;
    options.gameFolder = gameFolder_.string();
    options.frames = Frames;
    options.steppedClock = true;
    for (const auto& [frame, key] : std::vector<std::pair<int, SDL_Scancode>>{{30, SDL_SCANCODE_RETURN},
                                                                              {50, SDL_SCANCODE_DOWN},
                                                                              {55, SDL_SCANCODE_DOWN},
                                                                              {60, SDL_SCANCODE_RETURN}})
        for (const Headless::ScriptEvent& event : KeyHeld(key, frame, frame + 1))
            options.events.push_back(event);
    options.variables = {NormalVariable(5), NormalVariable(6)};
    std::map<int, SeenFrame> seen;
    options.onFrame = [&seen](int frame) {
        seen[frame] = SeenFrame{MessageWin.text.shown, MessageWin.openFlag, MessageWin.delay};
    };
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectRunWentWell(result, Frames);

    // The complete message waited for the key and closed in the frame that saw it.
    EXPECT_EQ(seen[30].open, 1);
    EXPECT_GE(seen[30].shown, 3.0);
    EXPECT_EQ(seen[31].open, 0);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {{NormalVariable(5), "1"},
                                                                        {NormalVariable(6), "4"}};
    EXPECT_EQ(result.variables, expected);
}

TEST_F(MessageEndToEndTest, AWindowLeftOpenByOneRunIsGoneInTheNextRunOfTheProcess)
{
    // The first run ends while its choice waits for an answer; the second run of the same
    // process shows its own message and closes it by its auto-close code.
    GameData::WritePlayableGame(gameFolder_.string(), GameWithStartEvent({Choice({"A", "B"}, -1, 0)}));
    Headless::RunOptions options;
    options.gameFolder = gameFolder_.string();
    options.frames = 20;
    options.steppedClock = true;
    ExpectRunWentWell(Headless::RunGame(options), 20);

    GameData::WritePlayableGame(gameFolder_.string(),
                                GameWithStartEvent({Message("abc\\^"), SetVariable(NormalVariable(5), 7)}));
    options.frames = 40;
    options.variables = {NormalVariable(5)};
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectRunWentWell(result, 40);
    ASSERT_EQ(result.variables.size(), 1u);
    EXPECT_EQ(result.variables[0].second, "7");
}

TEST_F(MessageEndToEndTest, TheDemoGreetsWithAMessageAndAChoiceThatConfirmAnswers)
{
    GameData::WritePlayableGame(gameFolder_.string(), Demo::DemoGame());
    constexpr int Frames = 60;
    Headless::RunOptions options;
    options.gameFolder = gameFolder_.string();
    options.frames = Frames;
    options.steppedClock = true;
    options.events = KeyHeld(SDL_SCANCODE_RETURN, 30, 31);
    // The choice variable, the welcome variable and the walker's half-tile X.
    options.variables = {Demo::ChoiceVariable, Demo::WelcomeVariable, 9100002};
    std::map<int, std::pair<int, int>> open;   // frame -> message and choice open
    options.onFrame = [&open](int frame) { open[frame] = {MessageWin.openFlag, ChoiceWin.openFlag}; };
    const Headless::RunResult result = Headless::RunGame(options);
    ExpectRunWentWell(result, Frames);

    // Both windows wait for the key; confirm answers the first choice (1) and closes both.
    EXPECT_EQ(open[30], std::make_pair(1, 1));
    EXPECT_EQ(open[Frames], std::make_pair(0, 0));
    ASSERT_EQ(result.variables.size(), 3u);
    EXPECT_EQ(result.variables[0].second, "1");
    EXPECT_EQ(result.variables[1].second, std::to_string(Demo::WelcomeValue));
    // The walker went on walking while the greeting waited.
    EXPECT_GT(std::stoi(result.variables[2].second), 2 * Demo::WalkerX);
}

}  // namespace
