// The message window with the real message command: opening after its delay at the
// default place, the reveal per frame by speed and frame factor, the close by the
// auto-close code, by command 105 from another interpreter and by keys, the key-wait
// stop, a message that waits for its choice, and the page cursor on screen.
#include <gtest/gtest.h>

#include <cstdint>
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
using window_test::AutoCloseCode;
using window_test::KeyWaitCode;
using window_test::Keys;

class MessageWindowTest : public window_test::WindowTest {
protected:
    // A pending message as the message command leaves it, for the window alone.
    static void PendMessage(const std::string& text)
    {
        EvMessageState.messageText = text;
        EvMessageState.messageState = 1;
        MsgWin_OnMessageOpened();
    }
};

TEST_F(MessageWindowTest, AMessageOpensAtTheDefaultPlaceRevealsFourUnitsAFrameAndClosesByItsAutoCloseCode)
{
    std::vector<EventCommand> page = {Cmd(101, {}, 0, {"abcdefghij" + AutoCloseCode}),
                                      AddCommand(InterpreterTest::NormalVariable(5), 7), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page);

    // Frame 1: the command leaves the text, the window opens it (delay 1) and places it.
    GameFrame({&interpreter});
    EXPECT_TRUE(interpreter.messageWait);
    EXPECT_EQ(MessageWin.openFlag, 1);
    EXPECT_EQ(Runtime.windowShown, 1);
    EXPECT_EQ(MessageWin.delay, 1);
    EXPECT_FLOAT_EQ(MessageWin.text.originX, 16.0f);  // (640 / 2) / 20
    EXPECT_FLOAT_EQ(MessageWin.text.originY, 304.0f); // trunc(480 × 9.5 / 15)
    EXPECT_EQ(MessageWin.windowY, 304);
    EXPECT_EQ(MessageWin.text.shown, 0.0);
    EXPECT_EQ(EvMessageState.messageActive, 0);

    // Frame 2: the delay ends; nothing is revealed yet.
    GameFrame({&interpreter});
    EXPECT_EQ(MessageWin.delay, 0);
    EXPECT_EQ(MessageWin.text.shown, 0.0);
    EXPECT_EQ(EvMessageState.messageActive, 1);

    // Speed 120 at frame factor 1: 4 display units per frame.
    const double expected[] = {4.0, 8.0, 12.0};
    for (double shown : expected) {
        GameFrame({&interpreter});
        EXPECT_EQ(MessageWin.text.shown, shown);
        EXPECT_TRUE(interpreter.messageWait);
        EXPECT_EQ(MessageWin.pageEndFlag, 0);
    }
    EXPECT_EQ(Variable(5), 0);

    // Frame 6: the ten characters and the code are passed: the message closes itself.
    GameFrame({&interpreter});
    EXPECT_FALSE(interpreter.messageWait);
    EXPECT_EQ(MessageWin.openFlag, 0);
    EXPECT_TRUE(EvMessageState.messageText.empty());
    EXPECT_EQ(EvMessageState.messageOwner, nullptr);
    EXPECT_EQ(EvMessageState.messageState, -1);
    EXPECT_EQ(Runtime.windowShown, 0);

    // Frame 7: the interpreter goes on with its next command.
    GameFrame({&interpreter});
    EXPECT_EQ(Variable(5), 7);
}

TEST_F(MessageWindowTest, TheRevealPerFrameFollowsSpeedAndFrameFactor)
{
    struct Case {
        int frameUnits;
        int speed;
        double perFrame;
    };
    const Case cases[] = {{1, 120, 4.0}, {2, 120, 8.0}, {1, 240, 8.0}, {3, 30, 3.0}};
    for (const Case& c : cases) {
        MsgWin_Close();
        EngineSettings.frameUnits = c.frameUnits;
        SystemState.messageSpeed = c.speed;
        PendMessage(std::string(200, 'x'));
        WindowFrame();  // opens
        WindowFrame();  // the delay ends
        WindowFrame();
        EXPECT_EQ(MessageWin.text.shown, c.perFrame) << c.frameUnits << "/" << c.speed;
        WindowFrame();
        EXPECT_EQ(MessageWin.text.shown, 2 * c.perFrame) << c.frameUnits << "/" << c.speed;
        EXPECT_EQ(MessageWin.text.previousShown, c.perFrame);
    }
}

TEST_F(MessageWindowTest, Command105FromAnotherInterpreterClosesAnUnfinishedMessage)
{
    std::vector<EventCommand> talker = {Cmd(101, {}, 0, {std::string(100, 'm')}),
                                        AddCommand(InterpreterTest::NormalVariable(1), 1), End()};
    std::vector<EventCommand> closer = {Cmd(105), End()};
    EventInterpreter first;
    EventInterpreter second;
    StartPage(first, talker);
    GameFrame({&first});
    GameFrame({&first});
    GameFrame({&first});
    ASSERT_TRUE(first.messageWait);
    ASSERT_LT(MessageWin.text.shown, 100.0);

    StartPage(second, closer);
    GameFrame({&first, &second});
    EXPECT_FALSE(first.messageWait);
    EXPECT_EQ(MessageWin.openFlag, 0);
    EXPECT_FALSE(EvMessageState.messageAutoClose);
    EXPECT_TRUE(EvMessageState.messageText.empty());
    GameFrame({&first});
    EXPECT_EQ(Variable(1), 1);
}

TEST_F(MessageWindowTest, KeysCloseOnlyACompleteMessageAndReleaseAKeyWait)
{
    SystemState.windowMouse = 1;
    PendMessage("ab" + KeyWaitCode + "cd");
    WindowFrame();
    WindowFrame();
    // Revealing: keys do nothing.
    Keys confirm;
    confirm.confirm = true;
    WindowFrame(confirm);
    EXPECT_EQ(MessageWin.openFlag, 1);
    // The pass stops at the key wait: the page cursor shows and the text does not go on.
    WindowFrame();
    WindowFrame();
    EXPECT_EQ(MessageWin.text.keyStopFlag, 1);
    EXPECT_EQ(MessageWin.pageEndFlag, 1);
    const double stopped = MessageWin.text.shown;
    WindowFrame();
    EXPECT_EQ(MessageWin.text.shown, stopped);
    EXPECT_FALSE(EvMessageState.messageFullyShown);
    // A left click (the windows answer the mouse) lets the text go on.
    Keys click;
    click.left = true;
    WindowFrame(click);
    EXPECT_EQ(MessageWin.text.keyStopFlag, 0);
    EXPECT_EQ(MessageWin.openFlag, 1);
    for (int i = 0; i < 3; ++i)
        WindowFrame();
    EXPECT_TRUE(EvMessageState.messageFullyShown);
    EXPECT_EQ(MessageWin.pageEndFlag, 1);
    EXPECT_EQ(MessageWin.openFlag, 1);
    Keys cancel;
    cancel.cancel = true;
    WindowFrame(cancel);
    EXPECT_EQ(MessageWin.openFlag, 0);
    EXPECT_EQ(MessageWin.pageEndFlag, 0);
}

TEST_F(MessageWindowTest, AMessageWithItsChoiceShowsNoPageCursorAndClosesWithTheChoice)
{
    std::vector<EventCommand> page = {Cmd(101, {}, 0, {"hi"}), window_test::ChoiceCommand({"A", "B"}, -1, 0),
                                      End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page);
    GameFrame({&interpreter});
    ASSERT_TRUE(EvMessageState.messageAndChoiceTogether);
    // Frame 2 ends the delay, frame 3 shows both characters: the text is complete.
    GameFrame({&interpreter});
    GameFrame({&interpreter});
    EXPECT_TRUE(EvMessageState.messageFullyShown);
    EXPECT_EQ(MessageWin.pageEndFlag, 0);
    // Frame 4 opens the choice (delay 1); in frame 5 it waits and the confirm key does not
    // close the message: the message waits for the choice.
    GameFrame({&interpreter});
    EXPECT_EQ(ChoiceWin.openFlag, 1);
    Keys confirm;
    confirm.confirm = true;
    GameFrame({&interpreter}, confirm);
    EXPECT_EQ(MessageWin.openFlag, 1);
    EXPECT_EQ(MessageWin.pageEndFlag, 0);
    EXPECT_TRUE(interpreter.messageWait);

    ChoiceWin_Close();
    EXPECT_TRUE(EvMessageState.choiceClosed);
    WindowFrame();
    EXPECT_EQ(MessageWin.openFlag, 0);
    EXPECT_FALSE(EvMessageState.choiceClosed);
    EXPECT_FALSE(EvMessageState.messageAndChoiceTogether);
    EXPECT_FALSE(interpreter.messageWait);
}

TEST_F(MessageWindowTest, TheMessageCommandCopiesTheDelayThatNewerGamesStartWith)
{
    SystemState.messageWindowValue = 3;
    std::vector<EventCommand> page = {Cmd(101, {}, 0, {"x"}), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page);
    GameFrame({&interpreter});
    EXPECT_EQ(EvMessageState.messageDelayCopy, 3);
    EXPECT_EQ(MessageWin.delay, 3);
    for (int i = 0; i < 3; ++i)
        WindowFrame();
    EXPECT_EQ(MessageWin.delay, 0);
    MsgWin_Close();

    // From data version 315 the copy counts, not the setting of the moment.
    SetDataVersion(315);
    PendMessage("y");
    SystemState.messageWindowValue = 9;
    WindowFrame();
    EXPECT_EQ(MessageWin.delay, 3);
}

TEST_F(MessageWindowTest, ThePageCursorShowsItsAnimationFrameBelowTheText)
{
    // Two frames of 10 × 4 pixels stacked: red above green.
    image_test::PngDesc desc;
    desc.width = 10;
    desc.height = 8;
    desc.colorType = 2;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            desc.samples.push_back(y < 4 ? 255 : 0);
            desc.samples.push_back(y < 4 ? 0 : 255);
            desc.samples.push_back(0);
        }
    }
    WriteFile("cursor.png", image_test::EncodePng(desc));
    // Drawn without blending (the software-mode setting would draw it at alpha 254).
    EngineSettings.softMode = 0;
    SetImage(0, "cursor.png", 2);
    MsgWin_LoadImages();
    ASSERT_EQ(MessageWin.cursorFlag, 1);
    EXPECT_EQ(MessageWin.cursorWidth, 10);
    EXPECT_EQ(MessageWin.cursorHeight, 8);
    EXPECT_EQ(MessageWin.cursorFrames, 2);
    SystemState.messageCursorOffsets = {320, 138};

    PendMessage("z");
    for (int i = 0; i < 3; ++i)
        WindowFrame();
    ASSERT_EQ(MessageWin.pageEndFlag, 1);

    // Centre x 320 gives x 315; the default place gives y trunc(480 × 14.2 / 15) = 454.
    struct Case {
        int counter;
        std::uint32_t colour;
    };
    for (const Case c : {Case{0, 0xFF0000u}, Case{4, 0xFF0000u}, Case{5, 0x00FF00u}, Case{9, 0x00FF00u}}) {
        MdLib::RenderRectangle(0, 0, 640, 480, 0, 1);
        MessageWin.cursorCounter = c.counter;
        MsgWin_Draw();
        const std::size_t before = frames_.size();
        MdLib::PresentBackBuffer();
        ASSERT_EQ(frames_.size(), before + 1);
        const graphics_run::Frame& frame = frames_.back();
        EXPECT_EQ(frame.At(315, 454), c.colour) << c.counter;
        EXPECT_EQ(frame.At(324, 457), c.colour) << c.counter;
        EXPECT_EQ(frame.At(314, 454), 0u) << c.counter;
        EXPECT_EQ(frame.At(325, 454), 0u) << c.counter;
        EXPECT_EQ(frame.At(315, 458), 0u) << c.counter;
    }
}

}  // namespace
