// The message window. It owns no text of its own: the message command leaves the text,
// the waiting interpreter and the close request in EvMessageState, and the window reads
// and clears them there, so the interpreter, the choice window and the window agree on
// one record. The window opens a pending text at its update, waits its delay, reveals
// the text by the message speed every frame and closes on a key, the auto-close code,
// command 105 or the closing of the choice shown with it.
#include "text/MessageWindow.h"

#include <algorithm>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "data/EngineSettings.h"
#include "graphics/GraphicCache.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "text/MessageWindowSupport.h"

MessageWindow MessageWin;

namespace {

using namespace window_support;

// From this data version a message starts after the delay copied when it was opened,
// not after the current setting.
constexpr std::int32_t DelayCopyVersion = 315;
// The page-cursor image: system-database type 10, data 0.
constexpr std::int32_t PageCursorData = 0;

// The text origin: the default position is (screen width / 2) / 20 across and 9.5 / 15
// of the screen height down; a set position is in logical pixels.
void Place(MessageWindow& window)
{
    const int scale = PixelScale();
    const float x = SystemState.messageWindowX == -1 ? static_cast<float>(EngineSettings.screenWidth / 2 / 20)
                                                     : static_cast<float>(SystemState.messageWindowX * scale);
    const std::int32_t y = SystemState.messageWindowY == -1
                               ? static_cast<std::int32_t>(EngineSettings.screenHeight * 9.5 / 15)
                               : SystemState.messageWindowY * scale;
    window.text.originX = x;
    window.windowY = y;
    window.text.originY = static_cast<float>(y);
    window.placedFlag = 1;
}

bool CloseKeyPressed()
{
    return ConfirmPressed() || CancelPressed() || (SystemState.windowMouse == 1 && LeftClicked());
}

// A pending text becomes the window's text; the measuring pass restarts it.
void Open(MessageWindow& window)
{
    EvMessageChoiceState& S = EvMessageState;
    window.openFlag = 1;
    Runtime.windowShown = 1;
    window.text.speed = SystemState.messageSpeed;
    window.text.restartedSource.clear();
    window.text.sourceText = S.messageText;
    window.delay = DataVersion() >= DelayCopyVersion ? S.messageDelayCopy : SystemState.messageWindowValue;
    TextLayout_Draw(window.text, false, 0.0, 1.0, 1.0);
}

// Draws frame `row` (source y) of the page cursor, 1:1 at pixel scale 1, else cut out and
// stretched into the rectangle given.
void DrawCursorFrame(const MessageWindow& window, int sourceY, int frameHeight, int x, int y, int x2, int y2)
{
    if (PixelScale() < 2) {
        MdLib::RenderGraphPart(x, y, 0, sourceY, window.cursorWidth, frameHeight, window.cursorGraph, 1, 0, 0);
        return;
    }
    const int frame = MdLib::DeriveSubGraph(0, sourceY, window.cursorWidth, frameHeight, window.cursorGraph);
    if (frame == -1)
        return;
    MdLib::RenderGraphStretched(x, y, x2, y2, frame, 1);
    MdLib::DisposeGraph(frame);
}

void DrawPageCursor(const MessageWindow& window)
{
    MdLib::ChangeBlendMode(EngineSettings.softMode != 0 ? 1 : 0, EngineSettings.softMode != 0 ? 254 : 255);
    const int scale = PixelScale();
    const int chip = ChipSize();
    const int frameHeight = window.cursorHeight / window.cursorFrames;
    const int sourceY = (window.cursorCounter / 5) * frameHeight;
    const int centreX = SystemState.messageCursorOffsets[0];
    const int cx = centreX - window.cursorWidth / 2;
    const int right = (window.cursorWidth - window.cursorWidth / 2 + centreX) * scale;
    if (SystemState.messageWindowY == -1) {
        const int y = static_cast<int>(EngineSettings.screenHeight * 14.2 / 15);
        const int bottom = (frameHeight + static_cast<int>(chip * 14.2)) * scale;
        DrawCursorFrame(window, sourceY, frameHeight, scale < 2 ? cx : cx * scale, y, right, bottom);
        return;
    }
    int y = SystemState.messageWindowY + SystemState.messageCursorOffsets[1];
    y = std::max(0, std::min(y, static_cast<int>(EngineSettings.screenHeight * 14.5 / 15)));
    if (scale < 2)
        DrawCursorFrame(window, sourceY, frameHeight, cx, y, 0, 0);
    else
        DrawCursorFrame(window, sourceY, frameHeight, cx * scale, y * scale, right, frameHeight * scale + y * scale);
}

}  // namespace

void MsgWin_Construct(MessageWindow& window)
{
    window = MessageWindow{};
    TextLayout_Construct(window.text);
}

void MsgWin_Destroy(MessageWindow& window)
{
    Gfx_DisposeKeptGraph(window.cursorGraph, window.cursorGeneration);
    window.cursorGraph = -1;
    window.cursorFlag = 0;
    TextLayout_Destroy(window.text);
}

void MsgWin_LoadImages()
{
    MessageWindow& window = MessageWin;
    Gfx_DisposeKeptGraph(window.cursorGraph, window.cursorGeneration);
    window.openFlag = 0;
    window.pageEndFlag = 0;
    window.placedFlag = 0;
    window.delay = 0;
    window.windowY = 0;
    window.cursorFrames = ImageFrames(PageCursorData);
    window.cursorGeneration = Gfx_GraphGeneration();
    window.cursorGraph = Gfx_LoadDividedGraph(1, 1, nullptr, false, ImageName(PageCursorData));
    window.cursorFlag = window.cursorGraph != -1 ? 1 : 0;
    window.text.colorReloadFlag = 1;
    window.cursorWidth = 0;
    window.cursorHeight = 0;
    if (window.cursorGraph != -1)
        MdLib::QueryGraphSize(window.cursorGraph, &window.cursorWidth, &window.cursorHeight);
    window.cursorCounter = 0;
}

void MsgWin_Close()
{
    MessageWindow& window = MessageWin;
    EvMessageChoiceState& S = EvMessageState;
    window.pageEndFlag = 0;
    window.text.sourceText.clear();
    window.openFlag = 0;
    if (S.messageState == 1 && S.messageOwner != nullptr)
        S.messageOwner->messageWait = false;
    S.messageAutoClose = false;
    S.messageText.clear();
    S.messageState = -1;
    S.messageOwner = nullptr;
    Runtime.windowShown = 0;
    S.messageAndChoiceTogether = false;
    S.choiceClosed = false;
}

void MsgWin_Update()
{
    MessageWindow& window = MessageWin;
    EvMessageChoiceState& S = EvMessageState;
    S.messageFullyShown = false;
    S.messageActive = window.openFlag != 0 ? 1 : 0;
    window.cursorCounter = (window.cursorCounter + 1) % (5 * window.cursorFrames);

    if (window.delay >= 1) {
        window.delay -= 1;
        if (window.delay == 0)
            Place(window);
        return;
    }

    TextLayout& text = window.text;
    AdvanceText(text);

    if (window.openFlag != 0) {
        if (!S.messageAndChoiceTogether && S.messageAutoClose) {
            MsgWin_Close();
            return;
        }
        if (text.keyStopFlag == 0 && TextComplete(text)) {
            S.messageFullyShown = true;
            window.pageEndFlag = 1;
            if (!S.messageAndChoiceTogether) {
                if (CloseKeyPressed() || text.autoCloseFlag != 0)
                    MsgWin_Close();
            } else {
                window.pageEndFlag = 0;
                if (S.choiceClosed)
                    MsgWin_Close();
            }
        } else if (text.keyStopFlag != 0) {
            window.pageEndFlag = 1;
            if (CloseKeyPressed())
                text.keyStopFlag = 0;
        }
        return;
    }

    if (S.messageText.empty()) {
        if (window.placedFlag != 0) {
            window.placedFlag = 0;
            Runtime.windowShown = 0;
        }
        return;
    }
    Open(window);
    Place(window);
}

void MsgWin_Draw()
{
    MessageWindow& window = MessageWin;
    if (window.cursorFlag != 0 && window.pageEndFlag != 0 && window.cursorGraph != -1 && window.cursorFrames > 0)
        DrawPageCursor(window);
    if (window.delay < 1) {
        MdLib::ChangeBlendMode(0, 255);
        TextLayout_Draw(window.text, true, 0.0, 1.0, 1.0);
    }
}

void MsgWin_OnMessageOpened()
{
    EvMessageState.messageDelayCopy = SystemState.messageWindowValue;
}
