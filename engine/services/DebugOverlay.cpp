// The frame counters, the window title and the status overlay. The counters and the
// title are cheap on purpose: the title is rebuilt only when what it shows has changed
// (the test-play title every fifth drawn frame), because setting a window title costs a
// round trip to the window system.

#include "services/DebugOverlay.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "MdBaseImage.h"
#include "MdChar.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsState.h"
#include "MdInput.h"
#include "MdPrintf.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"
#include "services/DebugInfoPage.h"
#include "services/DebugPermissions.h"
#include "services/Input.h"

// The uses in this file check each entry for null and fall back to a quiet default: 0 ms from the
// clock, a scale of 1.0, no title, no text, and zero durations, mouse position and graph count.
DbgOverlayCalls DbgOverlayLibrary = DbgOverlay_LibraryCalls();
// The one state shared by the counters, the title and the overlay. DbgOverlay_Reset puts every
// field back to its default.
DbgOverlayState DbgOverlay;

namespace {

constexpr int HalfSecondMs = 500;
constexpr int SecondMs = 1000;
// The scale notice lasts 3.5 s, so its title counts 3, 2, 1 and then gives way for the last
// part-second.
constexpr int ScaleNoticeMs = 3500;
// Frames of 1/60 second in an hour and in a minute.
constexpr std::int32_t FramesPerHour = 216000;
constexpr std::int32_t FramesPerMinute = 3600;
// Caps the symbols in the frame bar, whatever the update time.
constexpr int BarSymbolLimit = 21;
// Modes 0 and 1 are settled titles. -10 and -11 are requests to rebuild them, which Title serves
// and then replaces with 0 or 1.
constexpr int TitleModeNormal = 0;
constexpr int TitleModeFps = 1;
constexpr int RebuildNormal = -10;
constexpr int RebuildFps = -11;
// The test-play title is rebuilt on every fifth drawn frame.
constexpr int TestTitleEvery = 5;
// The replay clock's place and colour.
constexpr int ReplayClockX = 530;
constexpr int ReplayClockY = 460;
// F8 in the input state's function-key arrays (F2, F3, F4, F5, F7, F8, ...).
constexpr std::size_t InputFunctionF8 = 5;
// "Game.dat" text shown after the game title.
constexpr int TitleAdditionText = 1;

int Now()
{
    return DbgOverlayLibrary.Milliseconds != nullptr ? DbgOverlayLibrary.Milliseconds() : 0;
}

void SetTitle(const std::string& text)
{
    if (DbgOverlayLibrary.SetWindowTitleText != nullptr)
        DbgOverlayLibrary.SetWindowTitleText(text.c_str());
}

// An index outside the texts gives an empty string. A negative index becomes a huge size_t, so it
// falls outside too.
std::string GameText(int index)
{
    const std::size_t at = static_cast<std::size_t>(index);
    return at < BasicGameData.texts.size() ? BasicGameData.texts[at] : std::string();
}

// Keeps any stored level inside the three names and words it indexes.
int ClampedSkipLevel(int level)
{
    return std::clamp(level, 0, 2);
}

bool CursorLockAvailable()
{
    return Runtime.cursorLockAllowed != 0;
}

std::string LockText()
{
    return Runtime.cursorLock == 1 ? "ON" : "OFF";
}

std::string SkipName(int level)
{
    static const char16_t* const names[] = {u"高スペック用/なめらか", u"中スペック用/ノーマル", u"低スペック用/ガクガク"};
    return MsgCat_Lookup(names[ClampedSkipLevel(level)]);
}

}  // namespace

// Formats through the library into a 1024-byte buffer. A length of zero or less gives an empty
// string, and the copy is capped at 1023 bytes so it never reads past the buffer.
std::string Dbg_Format(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int length = MdLib::FormatStringVByCode(MdLib::MD_CHARCODE_UTF8, 0, MdLib::MD_CHARCODE_UTF8,
                                                  MdLib::MD_CHARCODE_UTF16LE, buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length <= 0)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(std::min<int>(length, sizeof(buffer) - 1)));
}

namespace {

// The worst of the recent update times. Dbg_UpdateFpsCounters shifts this ring once for each
// counted frame and puts the newest time at index 0.
std::int64_t LargestUpdateUs()
{
    return *std::max_element(DbgOverlay.updateUs.begin(), DbgOverlay.updateUs.end());
}

// Step 2 of the draw: the notice after a change of the window scale. True when the rest
// of the overlay is skipped this frame.
bool ScaleNotice(int now)
{
    DbgOverlayState& s = DbgOverlay;
    const double scale = DbgOverlayLibrary.WindowScale != nullptr ? DbgOverlayLibrary.WindowScale() : 1.0;
    // Any change of the scale restarts the 3.5 s deadline. The comparison is exact, so a tiny
    // difference also counts as a change.
    if (scale != s.lastWindowScale) {
        s.lastWindowScale = scale;
        s.noticeDeadlineMs = now + ScaleNoticeMs;
    }
    // The deadline is compared by difference, not directly. A scale of 1.0 never shows the notice.
    // Example: a change at now=10000 sets the deadline to 13500; at 10400, left=3100/1000=3 and
    // the title shows 3 seconds.
    if (s.noticeDeadlineMs - now > 0 && scale != 1.0) {
        // lastTitleMode holds the mode after the previous draw. A key such as F8 changing it shows
        // up here on the next frame.
        if (Runtime.titleMode != s.lastTitleMode) {
            // A change of title mode during the notice ends it.
            s.noticeDeadlineMs = now;
            // With -1 and the deadline reached, the next frame takes the branch below. That branch
            // clears the count and forces the title to be written again.
            s.secondsShown = -1;
            return false;
        }
        const int left = (s.noticeDeadlineMs - now) / SecondMs;
        if (left != s.secondsShown) {
            s.secondsShown = left;
            if (left >= 1)
                SetTitle(Dbg_ScaleNoticeText(left));
            else
                s.lastTitleMode = -1;  // the last part-second: the title comes back
        }
        // While whole seconds remain, the rest of the overlay is skipped, so Title cannot
        // overwrite the notice.
        return s.secondsShown >= 1;
    }
    // Runs once after a notice ends. Setting lastTitleMode to -1 makes Title see a change, so the
    // mode's own title comes back.
    if (s.secondsShown != 0) {
        s.secondsShown = 0;
        s.lastTitleMode = -1;
    }
    return false;
}

void TestPlayTitle()
{
    DbgOverlayState& s = DbgOverlay;
    // Settles a -11 request on mode 1. Title calls this only in modes 1 and -11.
    Runtime.titleMode = TitleModeFps;
    // Counted by Dbg_DrawStatusOverlay, this frame count drops to 0 each second. A title is
    // therefore also written on the frame the draw rate is counted.
    if (s.drawFrameCount % TestTitleEvery != 0)
        return;
    std::int64_t updateUs = 0;
    std::int64_t drawUs = 0;
    if (DbgOverlayLibrary.SceneDurations != nullptr)
        DbgOverlayLibrary.SceneDurations(updateUs, drawUs);
    int mouseX = 0;
    int mouseY = 0;
    if (DbgOverlayLibrary.MousePosition != nullptr)
        DbgOverlayLibrary.MousePosition(mouseX, mouseY);
    // Gives the mouse in game pixels. For example, 640,480 at pixel scale 2 shows as 320,240.
    if (EngineSettings.pixelScale >= 2) {
        mouseX /= EngineSettings.pixelScale;
        mouseY /= EngineSettings.pixelScale;
    }
    // Stores this frame's command count in a ring sampled every fifth frame. The title shows the
    // largest sample, so a short burst stays visible for a while.
    s.commandCounts[static_cast<std::size_t>(s.commandIndex)] = Ev_CommandsThisFrame;
    s.commandIndex = (s.commandIndex + 1) % static_cast<int>(s.commandCounts.size());
    const std::int32_t commands = *std::max_element(s.commandCounts.begin(), s.commandCounts.end());
    const int graphs = DbgOverlayLibrary.CountGraphHandles != nullptr ? DbgOverlayLibrary.CountGraphHandles() : 0;
    SetTitle(Dbg_TestPlayTitleText(s.drawFps, drawUs, SystemState.frameSkipLevel, s.internalFps, mouseX, mouseY,
                                   graphs, commands, LargestUpdateUs()));
}

void Title()
{
    DbgOverlayState& s = DbgOverlay;
    const int mode = Runtime.titleMode;
    // The normal title is written only on entering mode 0 or on a -10 request. A steady mode 0
    // costs no call.
    if ((mode == TitleModeNormal && s.lastTitleMode != TitleModeNormal) || mode == RebuildNormal) {
        SetTitle(Dbg_NormalTitleText());
        Runtime.titleMode = TitleModeNormal;
        return;
    }
    // Any other mode leaves the window title as it is.
    if (mode != TitleModeFps && mode != RebuildFps)
        return;
    if (EngineSettings.testPlay == 1) {
        TestPlayTitle();
        return;
    }
    const int level = SystemState.frameSkipLevel;
    // Outside test play, the frame-rate title is rewritten only when the mode, either rate or the
    // skip level differs from what is shown.
    if (mode != s.lastTitleMode || s.drawFps != s.shownDrawFps || s.internalFps != s.shownInternalFps ||
        level != s.shownSkipLevel) {
        SetTitle(Dbg_FpsTitleText(s.drawFps, s.internalFps, level));
        s.shownDrawFps = s.drawFps;
        s.shownInternalFps = s.internalFps;
        s.shownSkipLevel = level;
        // The rebuild request is served: the title is the frame-rate title now.
        Runtime.titleMode = TitleModeFps;
    }
}

}  // namespace

DbgOverlayCalls DbgOverlay_LibraryCalls()
{
    DbgOverlayCalls calls;
    calls.Milliseconds = [] { return MdLib::GetMillisecondCount(); };
    calls.SetWindowTitleText = [](const char* text) { return MdLib::SetWindowTitleText(text); };
    calls.WindowScale = [] {
        double x = 1.0;
        MdLib::GetWindowScaleFactor(&x, nullptr);
        return x;
    };
    calls.CountGraphHandles = [] { return MdLib::CountGraphHandles(); };
    calls.MousePosition = [](int& x, int& y) { MdLib::GetMouseCursorPos(&x, &y); };
    calls.DrawText = [](int x, int y, const char* text, int red, int green, int blue) {
        MdLib::DrawTextDefaultFont(x, y, text, MdLib::MakeScreenColorCode(red, green, blue), 0);
    };
    calls.ChangeDrawBright = [](int red, int green, int blue) { MdLib::ChangeDrawBright(red, green, blue); };
    calls.ChangeBlendMode = [](int mode, int param) { MdLib::ChangeBlendMode(mode, param); };
    calls.RenderRectangle = [](int x1, int y1, int x2, int y2, int red, int green, int blue, int fill) {
        MdLib::RenderRectangle(x1, y1, x2, y2, MdLib::MakeScreenColorCode(red, green, blue), fill);
    };
    // The library takes thickness before type, the reverse of this wrapper's parameters.
    calls.SetDefaultFont = [](const char* face, int size, int type, int thickness) {
        MdLib::SetDefaultFontParams(face, size, thickness, type, -1, -1, 0);
    };
    return calls;
}

void DbgOverlay_Reset()
{
    DbgOverlay = DbgOverlayState{};
}

// Internal FPS is the sum of the last two half-second counts. For example, 31 and 29 give 60. A
// call with countFrame 0 still advances the play time.
int Dbg_UpdateFpsCounters(int countFrame)
{
    DbgOverlayState& s = DbgOverlay;
    const int now = Now();
    // A clock that went back (a new run on a new clock) starts the counting afresh.
    if (!s.started || now - s.halfSecondStartMs < 0 || now - s.secondStartMs < 0) {
        s.started = true;
        s.halfSecondStartMs = now;
        s.secondStartMs = now;
    }
    if (countFrame != 0) {
        ++s.halfSecondCount;
        // A half-second closes on the first counted frame at or after 500 ms. Its count goes into
        // the slot ringIndex names, and the two slots alternate.
        if (now - s.halfSecondStartMs >= HalfSecondMs) {
            s.halfSecondRing[static_cast<std::size_t>(s.ringIndex)] = s.halfSecondCount;
            s.ringIndex ^= 1;
            s.halfSecondCount = 0;
            s.halfSecondStartMs = now;
        }
        // The update time of this frame, for the test-play title's bar.
        std::int64_t updateUs = 0;
        std::int64_t drawUs = 0;
        if (DbgOverlayLibrary.SceneDurations != nullptr)
            DbgOverlayLibrary.SceneDurations(updateUs, drawUs);
        // Moves every entry one place toward the end, dropping the oldest, so that slot 0 takes
        // this frame.
        std::copy_backward(s.updateUs.begin(), s.updateUs.end() - 1, s.updateUs.end());
        s.updateUs[0] = updateUs;
    }
    const int elapsed = now - s.secondStartMs;
    // Whole seconds go to the play time, and the start moves by exactly those seconds. For
    // example, elapsed 2350 adds 2 s and leaves 350 ms as the remainder, so no time is lost.
    if (elapsed >= SecondMs) {
        const int seconds = elapsed / SecondMs;
        SystemState.playTimeSeconds += seconds;
        s.secondStartMs += seconds * SecondMs;
    }
    s.internalFps = s.halfSecondRing[0] + s.halfSecondRing[1];
    SystemState.playTimeRemainderMs = now - s.secondStartMs;
    SystemState.internalFps = s.internalFps;
    return s.internalFps;
}

// Must run once each frame before the draw. Without it, Dbg_DrawStatusOverlay draws nothing after
// its first call.
void Dbg_ClearOverlayMark()
{
    DbgOverlay.drawnThisFrame = false;
}

void Dbg_DrawStatusOverlay(float)
{
    DbgOverlayState& s = DbgOverlay;
    if (s.drawnThisFrame)
        return;
    s.drawnThisFrame = true;
    const int now = Now();
    // Counts frames even when the scale notice skips the rest, so the draw rate stays true.
    ++s.drawFrameCount;
    if (ScaleNotice(now))
        return;
    // The draw rate is the number of frames in the last window of at least one second, including
    // this frame.
    if (now - s.lastDrawCountMs >= SecondMs) {
        s.drawFps = s.drawFrameCount;
        s.drawFrameCount = 0;
        s.lastDrawCountMs = now;
    }
    if (ReplayPlayback && DbgOverlayLibrary.DrawText != nullptr) {
        const std::string clock = Dbg_ReplayClockText(Replay_Log.framesPlayed);
        DbgOverlayLibrary.DrawText(ReplayClockX, ReplayClockY, clock.c_str(), 235, 235, 255);
    }
    Title();
    // The information page is drawn only in test play while F8 is held.
    if (EngineSettings.testPlay == 1 && Input.functionHeld[InputFunctionF8] != 0)
        Dbg_DrawInfoPage();
    SystemState.drawFps = s.drawFps;
    // Records the mode as Title left it. ScaleNotice and Title compare against it on the next
    // frame.
    s.lastTitleMode = Runtime.titleMode;
}

std::string Dbg_NormalTitleText()
{
    const std::string title = GameText(BasicGameData_TextTitle);
    const std::string addition = GameText(TitleAdditionText);
    const std::string soft = EngineSettings.softMode >= 1 ? MsgCat_Lookup(u"【ソフトウェアモード】") : std::string();
    // The F9 hint and its ON/OFF state appear only when the cursor lock is allowed.
    if (CursorLockAvailable()) {
        return Ev_FormatText(MsgCat_Lookup(u"%s%s 　%s　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]"),
                             {title, addition, soft, LockText()});
    }
    return Ev_FormatText(MsgCat_Lookup(u"%s%s 　%s　 F4:画面変更 / F8:情報変更"), {title, addition, soft});
}

std::string Dbg_FpsTitleText(int drawFps, int internalFps, int skipLevel)
{
    const std::string name = SkipName(skipLevel);
    const std::string hint = Dbg_KeyPermitted(DbgKey::F5) ? MsgCat_Lookup(u"(F5で変更)") : std::string();
    if (CursorLockAvailable()) {
        return Ev_FormatText(MsgCat_Lookup(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]"),
                             {drawFps, internalFps, name, hint, LockText()});
    }
    return Ev_FormatText(MsgCat_Lookup(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更"),
                         {drawFps, internalFps, name, hint});
}

// Example: 30000 us gives "30.0ms" followed by ten "|" for ms 0 to 9, then marks at 12, 15, 18, 21
// and 24. No star appears, because no multiple of 5 from 26 to 29 lies below 30. A negative time
// shows as "0.0ms".
std::string Dbg_FrameBarText(std::int64_t largestUpdateUs)
{
    const std::int64_t us = std::max<std::int64_t>(largestUpdateUs, 0);
    const long long whole = static_cast<long long>(us / 1000);
    const long long tenths = static_cast<long long>(us % 1000 / 100);
    std::string bar = Dbg_Format("%I64d.%I64d", whole, tenths);
    bar += "ms";
    const std::string mark = MsgCat_Lookup(u"■");
    const std::string star = MsgCat_Lookup(u"★");
    int symbols = 0;
    // Symbols are counted only when drawn, so the limit of 21 covers the "|", the marks and the
    // stars together.
    for (long long i = 0; i < whole && symbols < BarSymbolLimit; ++i) {
        if (i < 10) {
            bar += "|";
        } else if (i <= 25) {
            if (i % 3 != 0)
                continue;
            bar += mark;
        } else {
            if (i % 5 != 0)
                continue;
            bar += star;
        }
        ++symbols;
    }
    return bar;
}

// The command count shows in thousands with one decimal. For example, 12345 shows as 12.3k, and
// the draw time of 2345 us shows as 2.3ms.
std::string Dbg_TestPlayTitleText(int drawFps, std::int64_t drawUs, int skipLevel, int internalFps, int mouseX,
                                  int mouseY, int graphCount, std::int32_t commandCount, std::int64_t largestUpdateUs)
{
    static const char* const words[] = {"NoSkip", "Skipx2", "Skipx3"};
    const std::int64_t draw = std::max<std::int64_t>(drawUs, 0);
    const std::string format =
        MsgCat_Lookup(u"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s");
    const std::string bar = Dbg_FrameBarText(largestUpdateUs);
    return Dbg_Format(format.c_str(), drawFps, static_cast<long long>(draw / 1000),
                         static_cast<long long>(draw % 1000 / 100), words[ClampedSkipLevel(skipLevel)], internalFps,
                         mouseX, mouseY, graphCount, static_cast<int>(commandCount / 1000),
                         static_cast<int>(commandCount % 1000 / 100), bar.c_str());
}

// Counts frames at 60 per second. For example, 219600 frames are 1 hour, 1 minute and 0 seconds,
// shown as "01:01:00". A negative count shows as zeros.
std::string Dbg_ReplayClockText(std::int32_t frames)
{
    const std::int32_t f = std::max<std::int32_t>(frames, 0);
    char text[32];
    std::snprintf(text, sizeof(text), "%.2i:%.2i:%.2i", static_cast<int>(f / FramesPerHour),
                  static_cast<int>(f % FramesPerHour / FramesPerMinute), static_cast<int>(f % FramesPerMinute / 60));
    return text;
}

std::string Dbg_ScaleNoticeText(int seconds)
{
    return Ev_FormatText(
        MsgCat_Lookup(
            u"画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]"),
        {seconds});
}

std::string Dbg_FormatEventLocation(const EventInterpreter& interpreter, int upward)
{
    const EventInterpreter* level = &interpreter;
    // With upward 0, the walk climbs to the root and then follows the first child down, joined by
    // " -> ". Otherwise it walks from this level up to the root, joined by " <- ".
    if (upward == 0) {
        while (level->parent != nullptr)
            level = level->parent;
    }
    std::string text;
    bool first = true;
    while (level != nullptr) {
        if (!first)
            text += upward != 0 ? " <- \r\n" : " -> \r\n";
        first = false;
        const bool mapEvent = level->eventId != -1;
        const bool common = level->commonEventId != -1;
        const std::int32_t line = level->children.empty() ? level->line : level->line - 1;
        text += Ev_FormatText("%s%s%s%s%s line%d",
                              {std::string(mapEvent ? "Ev" : ""),
                               mapEvent ? std::to_string(level->eventId) : std::string(),
                               std::string(mapEvent ? " " : ""), std::string(common ? "Common" : ""),
                               common ? std::to_string(level->commonEventId) : std::string(), line});
        if (upward != 0)
            level = level->parent;
        else
            level = level->children.empty() ? nullptr : &level->children.front();
    }
    return text;
}
