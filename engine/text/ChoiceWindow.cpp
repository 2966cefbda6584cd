// The choice window. The choice command leaves the choices, their count, the cancel
// index, the option bits, the waiting interpreter and its indent in EvMessageState; the
// window opens them at its update, answers keys and the mouse once the text is complete
// (and, with a message, once the message is fully shown), and closes by writing 2 + the
// cursor into the waiting interpreter's branch state. Older games (data version below
// 230) place the text and the skin by chip-size rules; newer ones by the two choice
// offsets of the game-system state.
#include "text/ChoiceWindow.h"

#include <algorithm>
#include <cstdlib>

#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "graphics/GraphicCache.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"
#include "text/MessageWindowSupport.h"

ChoiceWindow ChoiceWin;

namespace {

using namespace window_support;

// From this data version the window follows the two choice offsets.
constexpr std::int32_t OffsetLayoutVersion = 230;
// From this data version older games' skin is 6 pixels taller at chip size 40.
constexpr std::int32_t SkinBottomVersion = 228;
// Skin and cursor: system-database type 10, data 1 and 2.
constexpr std::int32_t SkinData = 1;
constexpr std::int32_t CursorData = 2;
// Frames a newly opened choice waits before it answers.
constexpr std::int32_t OpenDelay = 4;

bool LineEnabled(const ChoiceWindow& window, int line)
{
    const auto& heights = window.text.lineHeights;
    return line >= 0 && static_cast<std::size_t>(line) < heights.size() && heights[static_cast<std::size_t>(line)] != 0;
}

// Steps the cursor by `step` (wrapping) until an enabled line, at most n steps.
int StepToEnabled(const ChoiceWindow& window, int cursor, int step, int n)
{
    for (int k = 0; k < n && !LineEnabled(window, cursor); ++k)
        cursor = ((cursor + step) % n + n) % n;
    return cursor;
}

// Deletes every handle of a part list once (the whole image is its first element), unless
// the library has deleted them already.
void DisposeParts(std::vector<int>& parts, GraphGeneration generation)
{
    for (const int handle : parts)
        Gfx_DisposeKeptGraph(handle, generation);
    parts.clear();
}

// The 3 × rows parts of a loaded image, row by row: element 0 the whole image, then part
// (r, c) at 1 + r × 3 + c, each width / 3 by height / rows pixels.
void DivideImage(int graph, int rows, int partWidth, int partHeight, std::vector<int>& parts)
{
    parts.clear();
    parts.push_back(graph);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 3; ++c)
            parts.push_back(MdLib::DeriveSubGraph(c * partWidth, r * partHeight, partWidth, partHeight, graph));
    }
}

void ReportCursorTooSmall()
{
    ErrWin_Show(true, MsgCat_Lookup(u"システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                MsgCat_Lookup(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                MsgCat_Lookup(u"「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
}

// Nine parts (first index `first` of parts) drawn stretched over the rectangle, corners at
// their part size, edges stretched between them, the centre filling the middle; every
// coordinate times the pixel scale.
void DrawNineSlice(const std::vector<int>& parts, std::size_t first, int partWidth, int partHeight, int left, int top,
                   int right, int bottom)
{
    if (parts.size() < first + 9)
        return;
    const int scale = PixelScale();
    const int xs[4] = {left, left + partWidth, right - partWidth, right};
    const int ys[4] = {top, top + partHeight, bottom - partHeight, bottom};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            MdLib::RenderGraphStretched(xs[c] * scale, ys[r] * scale, xs[c + 1] * scale, ys[r + 1] * scale,
                                        parts[first + static_cast<std::size_t>(r * 3 + c)], 1);
        }
    }
}

// The cursor, the answer stored and the close, with the sound of the answer.
void Answer(ChoiceWindow& window, std::int32_t cursor, std::int32_t sound)
{
    window.cursor = cursor;
    ChoiceWin_Close();
    PlaySe(sound);
}

// Keys and the mouse; true when the choice was answered (closed).
bool AnswerInput(ChoiceWindow& window)
{
    const EvMessageChoiceState& S = EvMessageState;
    const int n = S.choiceCount;
    if (n > 0) {
        const int direction = Direction4();
        if (direction == 8) {
            window.cursor = StepToEnabled(window, ((window.cursor - 1) % n + n) % n, -1, n);
            PlaySe(SystemState.choiceCursorSound);
        }
        if (direction == 2) {
            window.cursor = StepToEnabled(window, ((window.cursor + 1) % n + n) % n, 1, n);
            PlaySe(SystemState.choiceCursorSound);
        }
    }
    if (ConfirmPressed()) {
        Answer(window, window.cursor, SystemState.choiceDecideSound);
        return true;
    }
    if (CancelPressed() && S.cancelCase != -1) {
        Answer(window, S.cancelCase, SystemState.choiceCancelSound);
        return true;
    }
    if (ExtraPressed(0) && (S.choiceOptions & 1) != 0) {
        Answer(window, ChoiceWin_FirstExtraAnswer, SystemState.choiceCancelSound);
        return true;
    }
    if (ExtraPressed(1) && (S.choiceOptions & 2) != 0) {
        Answer(window, ChoiceWin_SecondExtraAnswer, SystemState.choiceCancelSound);
        return true;
    }
    if (SystemState.windowMouse != 1)
        return false;
    int mouseX = 0;
    int mouseY = 0;
    MousePosition(mouseX, mouseY);
    const int lines = std::min(n, static_cast<int>(window.text.lineHeights.size()));
    for (int i = 0; i < lines; ++i) {
        ChoiceLineRect rect;
        if (!LineEnabled(window, i) || !ChoiceWin_LineRect(window, i, rect))
            continue;
        if (rect.left < mouseX && mouseX < rect.right && rect.top < mouseY && mouseY < rect.bottom) {
            window.cursor = i;
            break;
        }
    }
    if (LeftClicked()) {
        Answer(window, window.cursor, SystemState.choiceDecideSound);
        return true;
    }
    if (RightClicked() && S.cancelCase != -1) {
        Answer(window, S.cancelCase, SystemState.choiceCancelSound);
        return true;
    }
    return false;
}

// Opens the pending choice and places the window and its text.
void OpenAndPlace(ChoiceWindow& window)
{
    window.openFlag = 1;
    Runtime.windowShown = 1;
    window.placedFlag = 1;
    window.delay = OpenDelay;
    ChoiceWin_Open();
    window.skinMode = SystemState.choiceSkin;
    if (window.skinMode == 0)
        window.alpha = 0;
    const int scale = PixelScale();
    const int chip = ChipSize();
    window.x = (SystemState.choiceWindowX == -1 ? chip * 10 : SystemState.choiceWindowX) - window.width / 2;
    window.y = SystemState.choiceWindowY == -1 ? 170 / scale - window.height / 2 : SystemState.choiceWindowY;
    if (DataVersion() < OffsetLayoutVersion) {
        const int inset = chip * 4 / 10 + 2;
        window.text.originX = static_cast<float>((inset + window.x) * scale);
        window.text.originY = static_cast<float>((inset + window.y) * scale);
    } else {
        window.text.originX = static_cast<float>(window.x * scale);
        window.text.originY = static_cast<float>((SystemState.choiceOffsets[1] + window.y) * scale);
    }
}

void DrawSkin(const ChoiceWindow& window)
{
    MdLib::ChangeBlendMode(window.alpha == 255 ? 0 : 1, window.alpha);
    int left = 0;
    int right = 0;
    int bottom = 0;
    const int top = window.y;
    if (DataVersion() >= OffsetLayoutVersion) {
        left = window.x - SystemState.choiceOffsets[0];
        right = window.x + SystemState.choiceOffsets[0] + window.width;
        bottom = window.y + 2 * SystemState.choiceOffsets[1] + window.height;
    } else {
        const int c = ChipClass(ChipSize());
        left = window.x - (c == 0 ? 1 : 0);
        right = window.x + window.width + 16 - (c < 3 ? 3 : 0) - (c < 2 ? 10 : 0) - (c == 0 ? 11 : 0);
        const int extra = DataVersion() < SkinBottomVersion
                              ? 2 - (c == 0 ? 12 : 0) + (10 - (c < 3 ? 10 : 0))
                              : 12 - (c < 3 ? 10 : 0) - (c == 0 ? 12 : 0) + (c == 2 ? 6 : 0);
        bottom = window.y + window.height + extra;
    }
    DrawNineSlice(window.skinParts, 1, window.skinPartWidth, window.skinPartHeight, left, top, right, bottom);
}

void DrawCursor(const ChoiceWindow& window)
{
    ChoiceLineRect rect;
    if (window.cursorPartHeight <= 0 || !ChoiceWin_LineRect(window, window.cursor, rect))
        return;
    MdLib::ChangeBlendMode(SystemState.fiveValues[0] + 1, window.blinkAlpha);
    const int frame = std::min(window.cursorCounter / 5, window.cursorFrames - 1);
    DrawNineSlice(window.cursorParts, 1 + 9 * static_cast<std::size_t>(std::max(0, frame)), window.cursorPartWidth,
                  window.cursorPartHeight, rect.left, rect.top, rect.right, rect.bottom);
}

}  // namespace

void ChoiceWin_Construct(ChoiceWindow& window)
{
    window = ChoiceWindow{};
    TextLayout_Construct(window.text);
    window.text.choiceMode = 1;
}

void ChoiceWin_Destroy(ChoiceWindow& window)
{
    DisposeParts(window.skinParts, window.imagesGeneration);
    DisposeParts(window.cursorParts, window.imagesGeneration);
    window.cursorGraph = -1;
    window.skinFlag = 0;
    window.cursorFlag = 0;
    TextLayout_Destroy(window.text);
}

void ChoiceWin_ReleaseImages()
{
    ChoiceWindow& window = ChoiceWin;
    // The cursor graph is the first element of the cursor parts, deleted with them.
    DisposeParts(window.skinParts, window.imagesGeneration);
    DisposeParts(window.cursorParts, window.imagesGeneration);
    window.cursorGraph = -1;
    window.cursorFlag = 0;
    window.skinFlag = 0;
}

void ChoiceWin_LoadImages()
{
    ChoiceWindow& window = ChoiceWin;
    ChoiceWin_ReleaseImages();
    const std::string skinFile = ImageName(SkinData);
    const std::string cursorFile = ImageName(CursorData);
    window.cursorFrames = ImageFrames(CursorData);
    window.imagesGeneration = Gfx_GraphGeneration();

    window.skinPartWidth = 0;
    window.skinPartHeight = 0;
    const int skin = Gfx_LoadDividedGraph(1, 1, nullptr, false, skinFile);
    if (skin != -1) {
        int width = 0;
        int height = 0;
        MdLib::QueryGraphSize(skin, &width, &height);
        window.skinFlag = 1;
        window.skinPartWidth = width / 3;
        window.skinPartHeight = height / 3;
        DivideImage(skin, 3, window.skinPartWidth, window.skinPartHeight, window.skinParts);
    }

    window.cursorPartWidth = 0;
    window.cursorPartHeight = 0;
    window.cursorGraph = Gfx_LoadDividedGraph(1, 1, nullptr, false, cursorFile);
    if (window.cursorGraph == -1)
        return;
    int width = 0;
    int height = 0;
    MdLib::QueryGraphSize(window.cursorGraph, &width, &height);
    window.cursorFlag = 1;
    window.cursorPartWidth = width / 3;
    // More rows than pixels would give parts of no height: such an image keeps only its
    // whole graph and is never drawn (the frame count may come from any database value,
    // so it is not used to size anything before this test).
    const std::int64_t rows = 3 * static_cast<std::int64_t>(window.cursorFrames);
    if (rows > height) {
        window.cursorParts = {window.cursorGraph};
        ReportCursorTooSmall();
        return;
    }
    window.cursorPartHeight = static_cast<std::int32_t>(height / rows);
    DivideImage(window.cursorGraph, static_cast<int>(rows), window.cursorPartWidth, window.cursorPartHeight,
                window.cursorParts);
}

void ChoiceWin_Open()
{
    ChoiceWindow& window = ChoiceWin;
    EvMessageChoiceState& S = EvMessageState;
    std::int32_t cursor = SystemState.nextChoiceCursor;
    SystemState.nextChoiceCursor = 0;
    cursor = std::max(0, std::min(cursor, S.choiceCount - 1));
    window.cursor = cursor;
    if (S.messageAndChoiceTogether)
        window.delay = SystemState.messageWindowValue;

    TextLayout& text = window.text;
    text.restartedSource.clear();
    text.sourceText = S.choiceText;
    const std::uint8_t instant = text.instantFlag;
    text.instantFlag = 1;
    TextLayout_Draw(text, false, 0.0, 1.0, 1.0);
    if (text.lineHeights.empty()) {
        window.cursor = S.cancelCase;
        ChoiceWin_Close();
        S.currentChoiceCursor = window.cursor;
        return;
    }
    text.instantFlag = instant;

    const int n = S.choiceCount;
    for (int k = 0; k < n; ++k) {
        const int line = (cursor + k) % n;
        if (LineEnabled(window, line)) {
            window.cursor = line;
            break;
        }
    }

    window.width = text.lineWidths.empty() ? -1 : *std::max_element(text.lineWidths.begin(), text.lineWidths.end());
    window.height = text.lineTops.empty() ? 0 : text.lineTops.back() + text.lineHeights.back();
    if (DataVersion() < OffsetLayoutVersion) {
        window.width += 26;
        window.height += 26;
    }
}

void ChoiceWin_Update()
{
    ChoiceWindow& window = ChoiceWin;
    EvMessageChoiceState& S = EvMessageState;
    window.blinkPhase = (window.blinkPhase + 3) % 140;
    window.blinkAlpha = std::abs(window.blinkPhase - 70) + 185;
    window.cursorCounter = (window.cursorCounter + 1) % (5 * window.cursorFrames);

    if (S.messageAndChoiceTogether != S.messageFullyShown) {
        S.currentChoiceCursor = -1;
        return;
    }
    if (window.delay > 0) {
        window.delay -= window.alpha == 255 ? 3 : 1;
        return;
    }
    AdvanceText(window.text);
    if (window.placedFlag != 0 && window.skinMode == 1)
        window.alpha = std::min(255, window.alpha + 64);
    else
        window.alpha = std::max(0, window.alpha - 60);

    if (window.openFlag == 0) {
        if (S.choiceText.empty()) {
            if (window.placedFlag != 0) {
                window.placedFlag = 0;
                Runtime.windowShown = 0;
            }
            S.currentChoiceCursor = -1;
            return;
        }
        OpenAndPlace(window);
        return;
    }
    if (!TextComplete(window.text))
        return;
    if (S.choiceCloseRequest) {
        if ((S.choiceOptions & 4) != 0)
            window.cursor = ChoiceWin_ForcedCloseAnswer;
        ChoiceWin_Close();
        return;
    }
    // After an answer the rest of the frame's input is not looked at: the window is
    // closed and the interpreter has its answer.
    AnswerInput(window);
    S.currentChoiceCursor = window.cursor;
}

void ChoiceWin_Close()
{
    ChoiceWindow& window = ChoiceWin;
    EvMessageChoiceState& S = EvMessageState;
    window.openFlag = 0;
    window.placedFlag = 0;
    window.text.sourceText.clear();
    // A waiting interpreter destroyed while the window showed is gone from the record
    // (null owner) and gets nothing.
    EventInterpreter* owner = S.choiceOwner;
    if (owner != nullptr && S.choiceIndent >= 0 && S.choiceIndent < Ev_BranchStateCount) {
        owner->branchStates[static_cast<std::size_t>(S.choiceIndent)] = window.cursor + 2;
        owner->messageWait = false;
    }
    S.choiceText.clear();
    S.choiceIndent = -1;
    S.choiceOwner = nullptr;
    Runtime.windowShown = 0;
    S.choiceCloseRequest = false;
    S.messageAutoClose = false;
    window.alpha = 0;
    S.choiceClosed = S.messageAndChoiceTogether;
}

void ChoiceWin_Draw()
{
    const ChoiceWindow& window = ChoiceWin;
    if (window.placedFlag == 0)
        return;
    if (window.alpha > 0 && window.skinFlag != 0)
        DrawSkin(window);
    if ((window.skinMode == 0 || window.alpha == 255) && window.cursor >= 0 && window.cursorFlag != 0)
        DrawCursor(window);
    MdLib::ChangeBlendMode(0, 255);
    if (window.delay < 1)
        TextLayout_Draw(ChoiceWin.text, true, 0.0, 1.0, 1.0);
}

void ChoiceWin_ResetCursor()
{
    ChoiceWin.cursor = 0;
    ChoiceWin.cursorCounter = 0;
}

bool ChoiceWin_LineRect(const ChoiceWindow& window, int line, ChoiceLineRect& rect)
{
    const TextLayout& text = window.text;
    if (line < 0 || static_cast<std::size_t>(line) >= text.lineHeights.size() ||
        static_cast<std::size_t>(line) >= text.lineTops.size())
        return false;
    const int top = text.lineTops[static_cast<std::size_t>(line)];
    const int height = text.lineHeights[static_cast<std::size_t>(line)];
    const int scale = PixelScale();
    if (DataVersion() >= OffsetLayoutVersion) {
        const int o = std::min(SystemState.choiceOffsets[0], 4);
        const int s = SystemState.choiceOffsets[1];
        rect.left = window.x - o / scale;
        rect.right = window.x + window.width + o / scale;
        rect.top = top + window.y + s - 3 / scale;
        rect.bottom = top + height + window.y + s + 3 / scale;
        return true;
    }
    const int chip = ChipSize();
    const int c = ChipClass(chip);
    const int t = chip * 4 / 10;
    rect.left = window.x - 13 + chip * 2 / 10 + t + (c < 3 ? 5 : 0) + (c == 0 ? 5 : 0);
    rect.right = window.x + window.width + 21 - t - (c == 0 ? 12 : 0) - (c < 2 ? 10 : 0) - (c < 3 ? 8 : 0);
    rect.top = top + window.y + t + (c == 0 ? 1 : 0);
    rect.bottom = top + height + window.y + t + 3;
    return true;
}
