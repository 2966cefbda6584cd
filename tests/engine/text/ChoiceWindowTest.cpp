// The choice window with the real choice command: answers by keys, mouse, extra buttons
// and command 104 arrive as 2 + the cursor in the waiting interpreter's branch state (and
// take the matching case), the cursor skips empty lines and wraps, the skin fades in by
// 64 a frame, the current choice cursor is handed back, an interpreter gone before the
// answer gets nothing, and the nine-slice skin on screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "engine/text/MessageWindowTestSupport.h"
#include "library/ImageTestSupport.h"

namespace MD_FILE_LOCAL {

using InterpreterTest::AddCommand;
using InterpreterTest::Cmd;
using InterpreterTest::End;
using InterpreterTest::NormalVariable;
using window_test::ChoiceCommand;
using window_test::Keys;
using window_test::PlayedSounds;

constexpr int DecideSound = 11;
constexpr int CursorSound = 12;
constexpr int CancelSound = 13;

class ChoiceWindowTest : public window_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SystemState.choiceDecideSound = DecideSound;
        SystemState.choiceCursorSound = CursorSound;
        SystemState.choiceCancelSound = CancelSound;
        SystemState.choiceOffsets = {14, 14};
    }

    // The choice command runs, the window opens, waits its four frames and fades in for
    // one: it answers from the next frame on.
    void OpenChoice(std::vector<std::string> labels, int cancelIndex, int options)
    {
        page_ = {ChoiceCommand(std::move(labels), cancelIndex, options), End()};
        StartPage(chooser_, page_);
        GameFrame({&chooser_});
        for (int i = 0; i < 5; ++i)
            WindowFrame();
        PlayedSounds().clear();
    }

    static Keys Press(bool Keys::*key)
    {
        Keys keys;
        keys.*key = true;
        return keys;
    }

    static Keys Direction(int direction)
    {
        Keys keys;
        keys.direction = direction;
        return keys;
    }

    // A short message, complete at once, so the page cursor animates.
    static void PendMessageForCursor()
    {
        EvMessageState.messageText = "m";
        EvMessageState.messageState = 1;
    }

    std::vector<EventCommand> page_;
    EventInterpreter chooser_;
};

TEST_F(ChoiceWindowTest, Command104ClosesTheChoiceAndTheChosenCaseRuns)
{
    struct Case {
        int options;
        std::int32_t stored;
    };
    // Without option bit 2 the cursor (0) is the answer; with it, 100.
    for (const Case c : {Case{0, 2}, Case{4, 102}}) {
        Var_GameStore() = VariableStore();
        std::vector<EventCommand> page = {ChoiceCommand({"A", "B", "C"}, -1, c.options),
                                          Cmd(402, {2}),
                                          AddCommand(NormalVariable(1), 2, 1),
                                          Cmd(402, {3}),
                                          AddCommand(NormalVariable(1), 3, 1),
                                          Cmd(402, {102}),
                                          AddCommand(NormalVariable(1), 102, 1),
                                          Cmd(EvCode_BranchEnd),
                                          End()};
        std::vector<EventCommand> closer = {Cmd(104), End()};
        EventInterpreter chooser;
        EventInterpreter parallel;
        StartPage(chooser, page);
        GameFrame({&chooser});
        for (int i = 0; i < 4; ++i)
            GameFrame({&chooser});
        ASSERT_TRUE(chooser.messageWait);
        StartPage(parallel, closer);
        GameFrame({&chooser, &parallel});
        EXPECT_FALSE(chooser.messageWait) << c.options;
        EXPECT_EQ(chooser.branchStates[0], c.stored) << c.options;
        EXPECT_EQ(ChoiceWin.openFlag, 0);
        EXPECT_TRUE(EvMessageState.choiceText.empty());
        EXPECT_FALSE(EvMessageState.choiceCloseRequest);
        EXPECT_EQ(EvMessageState.choiceOwner, nullptr);
        EXPECT_EQ(EvMessageState.choiceIndent, -1);
        EXPECT_EQ(Runtime.windowShown, 0);
        GameFrame({&chooser});
        EXPECT_EQ(Variable(1), c.stored) << c.options;
    }
}

TEST_F(ChoiceWindowTest, KeysMoveTheCursorAndAnswer)
{
    struct Case {
        const char* name;
        std::vector<std::string> labels;
        int cancelIndex;
        int options;
        std::vector<Keys> frames;
        std::int32_t stored;  // 0: no answer yet
        std::vector<int> sounds;
    };
    const Keys down = Direction(2);
    const Keys up = Direction(8);
    const Keys confirm = Press(&Keys::confirm);
    const Keys cancel = Press(&Keys::cancel);
    const Keys first = Press(&Keys::extra0);
    const Keys second = Press(&Keys::extra1);
    const Case cases[] = {
        {"down down confirm", {"A", "B", "C"}, -1, 0, {down, down, confirm}, 4,
         {CursorSound, CursorSound, DecideSound}},
        {"up from the first wraps to the third", {"A", "B", "C"}, -1, 0, {up, confirm}, 4, {CursorSound, DecideSound}},
        {"down wraps to the first", {"A", "B", "C"}, -1, 0, {down, down, down, confirm}, 2,
         {CursorSound, CursorSound, CursorSound, DecideSound}},
        {"an empty line is skipped", {"A", "", "C"}, -1, 0, {down, confirm}, 4, {CursorSound, DecideSound}},
        {"cancel index -1: cancel does nothing", {"A", "B"}, -1, 0, {cancel}, 0, {}},
        {"cancel takes the cancel index", {"A", "B", "C"}, 1, 0, {down, down, cancel}, 3,
         {CursorSound, CursorSound, CancelSound}},
        {"second extra button with bit 1", {"A", "B", "C"}, -1, 2, {second}, 101, {CancelSound}},
        {"second extra button without bit 1", {"A", "B", "C"}, -1, 1, {second}, 0, {}},
        {"first extra button with bit 0", {"A", "B", "C"}, -1, 1, {first}, 100, {CancelSound}},
    };
    for (const Case& c : cases) {
        OpenChoice(c.labels, c.cancelIndex, c.options);
        for (const Keys& keys : c.frames)
            WindowFrame(keys);
        EXPECT_EQ(chooser_.branchStates[0], c.stored) << c.name;
        EXPECT_EQ(chooser_.messageWait, c.stored == 0) << c.name;
        EXPECT_EQ(PlayedSounds(), c.sounds) << c.name;
        ChoiceWin_Close();
    }
}

TEST_F(ChoiceWindowTest, TheMouseSelectsTheLineUnderItAndClicksAnswer)
{
    SystemState.windowMouse = 1;
    OpenChoice({"A", "B", "C"}, 0, 0);
    ChoiceLineRect rect;
    ASSERT_TRUE(ChoiceWin_LineRect(ChoiceWin, 1, rect));
    // On the rectangle's left edge is outside it: the cursor stays.
    Keys edge;
    edge.mouseX = rect.left;
    edge.mouseY = (rect.top + rect.bottom) / 2;
    WindowFrame(edge);
    EXPECT_EQ(ChoiceWin.cursor, 0);
    Keys hover = edge;
    hover.mouseX = rect.left + 1;
    WindowFrame(hover);
    EXPECT_EQ(ChoiceWin.cursor, 1);
    EXPECT_EQ(EvMessageState.currentChoiceCursor, 1);
    Keys click = hover;
    click.left = true;
    WindowFrame(click);
    EXPECT_EQ(chooser_.branchStates[0], 3);
    EXPECT_EQ(PlayedSounds(), std::vector<int>{DecideSound});

    OpenChoice({"A", "B", "C"}, 0, 0);
    Keys right;
    right.right = true;
    WindowFrame(right);
    EXPECT_EQ(chooser_.branchStates[0], 2);
    EXPECT_EQ(PlayedSounds(), std::vector<int>{CancelSound});

    // Without mouse operation clicks do nothing.
    SystemState.windowMouse = 0;
    OpenChoice({"A", "B", "C"}, 0, 0);
    WindowFrame(click);
    EXPECT_TRUE(chooser_.messageWait);
}

TEST_F(ChoiceWindowTest, TheSkinFadesInBySixtyFourAFrameAfterTheOpeningDelay)
{
    std::vector<EventCommand> page = {ChoiceCommand({"A", "B"}, -1, 0), End()};
    EventInterpreter chooser;
    StartPage(chooser, page);
    GameFrame({&chooser});
    std::vector<int> alphas = {ChoiceWin.alpha};
    std::vector<int> delays = {ChoiceWin.delay};
    for (int i = 0; i < 9; ++i) {
        WindowFrame();
        alphas.push_back(ChoiceWin.alpha);
        delays.push_back(ChoiceWin.delay);
    }
    EXPECT_EQ(alphas, (std::vector<int>{0, 0, 0, 0, 0, 64, 128, 192, 255, 255}));
    EXPECT_EQ(delays, (std::vector<int>{4, 3, 2, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ChoiceWin.skinMode, 1);
    ChoiceWin_Close();
    EXPECT_EQ(ChoiceWin.alpha, 0);

    // Choice window flag 0: only the cursor, the skin never fades in.
    SystemState.choiceSkin = 0;
    OpenChoice({"A", "B"}, -1, 0);
    EXPECT_EQ(ChoiceWin.skinMode, 0);
    for (int i = 0; i < 3; ++i)
        WindowFrame();
    EXPECT_EQ(ChoiceWin.alpha, 0);
}

TEST_F(ChoiceWindowTest, TheCurrentChoiceCursorIsHandedBack)
{
    EXPECT_EQ(EvMessageState.currentChoiceCursor, -1);
    OpenChoice({"A", "B", "C"}, -1, 0);
    EXPECT_EQ(EvMessageState.currentChoiceCursor, 0);
    WindowFrame(Direction(2));
    EXPECT_EQ(EvMessageState.currentChoiceCursor, 1);
    WindowFrame(Press(&Keys::confirm));
    WindowFrame();
    EXPECT_EQ(EvMessageState.currentChoiceCursor, -1);

    // The next choice cursor setting is read once, kept below the number of choices.
    struct Case {
        int next;
        int cursor;
    };
    for (const Case c : {Case{2, 2}, Case{7, 2}, Case{-3, 0}}) {
        SystemState.nextChoiceCursor = c.next;
        OpenChoice({"A", "B", "C"}, -1, 0);
        EXPECT_EQ(ChoiceWin.cursor, c.cursor) << c.next;
        EXPECT_EQ(EvMessageState.currentChoiceCursor, c.cursor) << c.next;
        EXPECT_EQ(SystemState.nextChoiceCursor, 0);
        ChoiceWin_Close();
    }

    // The choice command clears the cursor state before it opens a choice.
    ChoiceWin.cursor = 2;
    ChoiceWin.cursorCounter = 7;
    ASSERT_NE(EvServices.ChoiceWin_ResetCursor, nullptr);
    EvServices.ChoiceWin_ResetCursor();
    EXPECT_EQ(ChoiceWin.cursor, 0);
    EXPECT_EQ(ChoiceWin.cursorCounter, 0);
}

TEST_F(ChoiceWindowTest, AChoiceShownWithAMessageWaitsForTheWholeMessage)
{
    std::vector<EventCommand> page = {Cmd(101, {}, 0, {std::string(40, 'w')}), ChoiceCommand({"A", "B"}, -1, 0),
                                      End()};
    StartPage(chooser_, page);
    GameFrame({&chooser_});
    // Keys are ignored and the cursor reads -1 while the message is revealed.
    for (int i = 0; i < 6; ++i) {
        WindowFrame(Press(&Keys::confirm));
        EXPECT_EQ(EvMessageState.currentChoiceCursor, -1) << i;
        EXPECT_EQ(ChoiceWin.openFlag, 0) << i;
    }
    EXPECT_TRUE(chooser_.messageWait);
    // 40 units at 4 a frame: fully shown after frame 12; the choice opens at 13 with the
    // message window value (1) as its delay, and answers at 15.
    for (int i = 0; i < 8; ++i)
        WindowFrame();
    EXPECT_TRUE(EvMessageState.messageFullyShown);
    EXPECT_EQ(ChoiceWin.openFlag, 1);
    EXPECT_EQ(EvMessageState.currentChoiceCursor, 0);
    WindowFrame(Direction(2));
    WindowFrame(Press(&Keys::confirm));
    EXPECT_EQ(chooser_.branchStates[0], 3);
    EXPECT_FALSE(chooser_.messageWait);
    // The message closed with the choice in the same frame.
    EXPECT_EQ(MessageWin.openFlag, 0);
    EXPECT_TRUE(EvMessageState.messageText.empty());
}

TEST_F(ChoiceWindowTest, AnInterpreterGoneBeforeTheAnswerGetsNothing)
{
    std::vector<EventCommand> page = {ChoiceCommand({"A", "B", "C"}, -1, 0), End()};
    auto chooser = std::make_unique<EventInterpreter>();
    StartPage(*chooser, page);
    GameFrame({chooser.get()});
    for (int i = 0; i < 5; ++i)
        WindowFrame();
    ASSERT_EQ(EvMessageState.choiceOwner, chooser.get());
    chooser.reset();
    EXPECT_EQ(EvMessageState.choiceOwner, nullptr);
    // The answer goes nowhere (the sanitizers see any write to the freed interpreter) and
    // the window closes as usual.
    WindowFrame(Press(&Keys::confirm));
    EXPECT_EQ(ChoiceWin.openFlag, 0);
    EXPECT_EQ(ChoiceWin.placedFlag, 0);
    EXPECT_TRUE(EvMessageState.choiceText.empty());
    EXPECT_EQ(EvMessageState.choiceIndent, -1);
    EXPECT_EQ(Runtime.windowShown, 0);
    EXPECT_EQ(PlayedSounds(), std::vector<int>{DecideSound});
}

TEST_F(ChoiceWindowTest, TheSkinIsDrawnInNineSlicesAroundTheChoices)
{
    // A 30 × 30 skin whose 10 × 10 parts have colours of their own.
    const std::uint32_t colours[9] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                      0xFF00FF, 0xFFFFFF, 0x808080, 0xFF8000};
    image_test::PngDesc desc;
    desc.width = 30;
    desc.height = 30;
    desc.colorType = 2;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            const std::uint32_t colour = colours[(y / 10) * 3 + x / 10];
            desc.samples.push_back(static_cast<std::uint16_t>(colour >> 16));
            desc.samples.push_back(static_cast<std::uint16_t>((colour >> 8) & 0xFF));
            desc.samples.push_back(static_cast<std::uint16_t>(colour & 0xFF));
        }
    }
    WriteFile("skin.png", image_test::EncodePng(desc));
    SetImage(1, "skin.png");
    ChoiceWin_LoadImages();
    ASSERT_EQ(ChoiceWin.skinFlag, 1);
    ASSERT_EQ(ChoiceWin.skinParts.size(), 10u);
    EXPECT_EQ(ChoiceWin.skinPartWidth, 10);
    EXPECT_EQ(ChoiceWin.skinPartHeight, 10);

    SystemState.choiceWindowX = 300;
    SystemState.choiceWindowY = 100;
    OpenChoice({"A", "B"}, -1, 0);
    for (int i = 0; i < 4; ++i)
        WindowFrame();
    ASSERT_EQ(ChoiceWin.alpha, 255);
    // From data version 230: left x − 14, top y, right x + 14 + width, bottom
    // y + 2 × 14 + height.
    const int left = ChoiceWin.x - 14;
    const int top = ChoiceWin.y;
    const int right = ChoiceWin.x + 14 + ChoiceWin.width;
    const int bottom = ChoiceWin.y + 28 + ChoiceWin.height;
    ASSERT_GT(right - left, 20);
    ASSERT_GT(bottom - top, 20);

    MdLib::RenderRectangle(0, 0, 640, 480, 0, 1);
    ChoiceWin_Draw();
    const std::size_t before = frames_.size();
    MdLib::PresentBackBuffer();
    ASSERT_EQ(frames_.size(), before + 1);
    const graphics_run::Frame& frame = frames_.back();
    struct Probe {
        int x, y;
        std::uint32_t colour;
    };
    const int midX = (left + right) / 2;
    const int midY = (top + bottom) / 2;
    const Probe probes[] = {
        {left, top, colours[0]},          {left + 9, top + 9, colours[0]},  {midX, top, colours[1]},
        {right - 1, top, colours[2]},     {left, midY, colours[3]},         {right - 1, midY, colours[5]},
        {left, bottom - 1, colours[6]},   {midX, bottom - 1, colours[7]},   {right - 1, bottom - 1, colours[8]},
        {left - 1, top, 0},               {right, bottom - 1, 0},           {midX, bottom, 0},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(frame.At(p.x, p.y), p.colour) << p.x << "," << p.y;
}

}  // namespace

namespace MD_FILE_LOCAL {

TEST_F(ChoiceWindowTest, ACursorImageTooShortForItsFramesIsReportedAndNeverDivided)
{
    WriteImage("cursor.png", 9, 9);
    struct Case {
        int frames;
        int partHeight;
        std::size_t parts;
        std::size_t reports;
    };
    // Three frames of three rows each fit nine pixels; four do not; any database value
    // is taken without sizing anything from it first.
    for (const Case c : {Case{3, 1, 28, 0}, Case{4, 0, 1, 1}, Case{2000000000, 0, 1, 1}}) {
        data_image_test::Reports().clear();
        SetImage(2, "cursor.png", c.frames);
        SetImage(0, "cursor.png", c.frames);
        ChoiceWin_LoadImages();
        MsgWin_LoadImages();
        EXPECT_EQ(ChoiceWin.cursorFlag, 1) << c.frames;
        EXPECT_EQ(ChoiceWin.cursorPartWidth, 3) << c.frames;
        EXPECT_EQ(ChoiceWin.cursorPartHeight, c.partHeight) << c.frames;
        EXPECT_EQ(ChoiceWin.cursorParts.size(), c.parts) << c.frames;
        ASSERT_EQ(data_image_test::Reports().size(), c.reports) << c.frames;
        if (c.reports != 0) {
            EXPECT_NE(data_image_test::Reports()[0].find("選択肢カーソル指定の「縦分割数」"), std::string::npos);
        }
        // The animation counters run and the windows draw without the cursor frames.
        OpenChoice({"A", "B"}, -1, 0);
        PendMessageForCursor();
        for (int i = 0; i < 12; ++i)
            WindowFrame();
        ChoiceWin_Close();
        MsgWin_Close();
    }
}

}  // namespace
