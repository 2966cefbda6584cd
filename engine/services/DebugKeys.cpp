// The function keys. Each key is one small step on the window, the frame skip, the title
// or the game; the screenshot alone waits, inside the frame that took it, for the player
// to read its notice.

#include "services/DebugKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Win32Kernel.h"
#include "Win32User.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/MapUpdate.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"
#include "services/DebugOverlay.h"
#include "services/DebugPermissions.h"
#include "services/DebugWatch.h"
#include "services/Input.h"
#include "services/SystemValues.h"
#include "text/MessageIcons.h"
#include "text/TextFont.h"

DbgKeyCalls DbgKeysLibrary = DbgKeys_LibraryCalls();
DbgKeyHookTable DbgKeyHooks;

namespace {

// Indices into the input state's function-key arrays.
constexpr int KeyF2 = 0;
constexpr int KeyF3 = 1;
constexpr int KeyF4 = 2;
constexpr int KeyF5 = 3;
constexpr int KeyF7 = 4;
constexpr int KeyF8 = 5;
constexpr int KeyF9 = InputFn_F9;
constexpr int KeyF11 = InputFn_F11;
constexpr int KeyF12 = InputFn_F12;

// The library key code of Print Screen in the key enable table, and its virtual key.
constexpr int PrintScreenKeyCode = 0xB7;
constexpr int GameIconResource = 100;
constexpr int StyleWindow = 7;
constexpr int StyleBorderless = 2;
constexpr float SpeedFactors[3] = {1.0f, 0.5f, 0.25f};
// System value 120: why the game went back to its title.
constexpr std::int32_t TitleReturnReasonId = 9000120;
constexpr int WaitPollMs = 16;

// The Windows key pressed while in full screen: the window is brought back to scale 1
// once it is active again.
bool RestorePending = false;
// Set while the keys run again after a screenshot's wait.
bool RerunAfterScreenshot = false;

bool Pressed(int key)
{
    return Input.functionPressed[static_cast<std::size_t>(key)] != 0;
}

void Present()
{
    if (DbgKeysLibrary.PresentBackBuffer != nullptr)
        DbgKeysLibrary.PresentBackBuffer();
}

void SetIcon()
{
    if (DbgKeysLibrary.SetMainWindowIcon != nullptr)
        DbgKeysLibrary.SetMainWindowIcon(GameIconResource);
}

void SetDefaultFontSize(int size)
{
    if (DbgKeysLibrary.SetDefaultFontSize != nullptr)
        DbgKeysLibrary.SetDefaultFontSize(size);
}

void Blend(int mode, int param)
{
    if (DbgOverlayLibrary.ChangeBlendMode != nullptr)
        DbgOverlayLibrary.ChangeBlendMode(mode, param);
}

void Box(int x1, int y1, int x2, int y2, int red, int green, int blue)
{
    if (DbgOverlayLibrary.RenderRectangle != nullptr)
        DbgOverlayLibrary.RenderRectangle(x1, y1, x2, y2, red, green, blue, 1);
}

void Text(int x, int y, const std::string& text, int red, int green, int blue)
{
    if (DbgOverlayLibrary.DrawText != nullptr)
        DbgOverlayLibrary.DrawText(x, y, text.c_str(), red, green, blue);
}

void ApplyCursorFlag()
{
    SysValueLibrary.ShowMouseCursor(SystemState.mouseCursorShown != 0 ? 1 : 0);
}

void RestoreGraphics()
{
    if (SysValueHooks.Gfx_RestoreAfterModeChange != nullptr)
        SysValueHooks.Gfx_RestoreAfterModeChange();
}

// The window back inside the screen when its top lies above it.
void MoveDownIntoScreen()
{
    int x = 0;
    int y = 0;
    SysValueLibrary.GetMainWindowOrigin(&x, &y);
    if (y < 0)
        SysValueLibrary.ResizeMainWindowClient(x, 0);
}

// Style 7 and the scale set twice (a little above, then exactly), which forces the
// window to be resized even when the scale does not change.
void WindowAtScale(double scale)
{
    SysValueLibrary.SelectWindowStyle(StyleWindow);
    SysValueLibrary.SetWindowScaleFactor(scale + 0.001, -1);
    SysValueLibrary.SelectWindowStyle(StyleWindow);
    SysValueLibrary.SetWindowScaleFactor(scale, -1);
}

using OwnMaximise = EngineSettingsRecord::OwnMaximise;

// The borderless maximise that serves as full screen in a window. It is marked as the
// engine's own after the maximise, whose report clears nothing: F11 tells it from the
// window manager's by the mark.
void Maximise(OwnMaximise from)
{
    SysValueLibrary.SelectWindowStyle(StyleBorderless);
    SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_MAXIMIZE));
    EngineSettings.ownMaximise = from;
}

void ScreenBox(int alpha)
{
    const int k = std::max(1, EngineSettings.pixelScale);
    Blend(1, alpha);
    Box(0, 0, EngineSettings.screenWidth / k * k, EngineSettings.screenHeight / k * k, 0, 0, 0);
    Blend(0, 255);
}

void ReloadData()
{
    ScreenBox(180);
    SetDefaultFontSize(10);
    const int r = 200;
    const int g = 200;
    const int b = 255;
    Text(50, 150,
         MsgCat_Lookup(u"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"),
         r, g, b);
    Text(50, 168, MsgCat_Lookup(u"・マップファイル"), r, g, b);
    Text(50, 186, MsgCat_Lookup(u"・タイルセット設定"), r, g, b);
    Text(50, 204, MsgCat_Lookup(u"・ユーザデータベース・システムデータベース"), r, g, b);
    Text(50, 222, MsgCat_Lookup(u"・コモンイベント"), r, g, b);
    Text(50, 249, MsgCat_Lookup(u"以上のファイルを最新版に更新しています。"), r, g, b);
    Text(50, 294, MsgCat_Lookup(u"※可変データベースは更新されませんのでご注意下さい。"), r, g, b);
    Present();
    if (DbgKeysLibrary.ReloadGameData != nullptr)
        DbgKeysLibrary.ReloadGameData();
    Runtime.PostLoadPending = 1;
    Runtime.blankScreenPending = 1;
    SetDefaultFontSize(Dbg_DefaultFontSize);
}

void ResetToTitle()
{
    Var_SetInt(TitleReturnReasonId, 1);
    ScreenBox(255);
    Present();
    if (SceneServices.Net_AbortDownload != nullptr)
        SceneServices.Net_AbortDownload();
    if (SceneServices.Gfx_ReleaseAllGraphics != nullptr)
        SceneServices.Gfx_ReleaseAllGraphics();
    FontCache_Clear();
    if (SceneServices.PicList_Clear != nullptr)
        SceneServices.PicList_Clear(1);
    Txt_LoadIcons();
    Runtime.sceneIndex = 0;
    Runtime.PostLoadPending = 1;
}

void WindowsKey()
{
    if (RestorePending && SysValueLibrary.IsMainWindowActive() != 0 && EngineSettings.windowMode == 0) {
        SysValueLibrary.SetWindowScaleFactor(1.0, -1);
        RestoreGraphics();
        ApplyCursorFlag();
        RestorePending = false;
    }
    if (Input.windowsPressed != 0)
        RestorePending = true;
}

// The window closed during a wait: the interpreters stop this frame and the program ends.
void EndProgram()
{
    Ev_CommandsThisFrame = Ev_CommandsPerFrameLimit;
    Runtime.sceneIndex = -1;
}

void DrawScreenshotNotice(const std::string& fileName)
{
    const int k = std::max(1, EngineSettings.pixelScale);
    const int ws = EngineSettings.screenWidth / k;
    const int hs = EngineSettings.screenHeight / k;
    const int font = DbgKeysLibrary.CreateFont != nullptr ? DbgKeysLibrary.CreateFont(12) : -1;
    Blend(1, 180);
    Box(0, static_cast<int>(std::floor(hs * 0.4 * k)), ws * k, static_cast<int>(std::floor(hs * 0.6 * k)), 0, 90, 0);
    Blend(0, 255);
    const int offset = EngineSettings.tileSize == 16 ? (k == 2 ? -20 : -10) : 0;
    auto centred = [&](const std::string& text, double divisor) {
        const int width = DbgKeysLibrary.TextWidth != nullptr ? DbgKeysLibrary.TextWidth(text.c_str(), font) : 0;
        const int x = ws / 2 * k - width / 2;
        const int y = offset + static_cast<int>(std::floor(hs / divisor)) * k;
        if (DbgKeysLibrary.DrawTextWithFont != nullptr)
            DbgKeysLibrary.DrawTextWithFont(x, y, text.c_str(), 255, 255, 255, font);
    };
    centred(MsgCat_Lookup(u"スクリーンショットを撮影しました"), 2.1);
    centred(fileName, 1.9);
    if (DbgKeysLibrary.DeleteFont != nullptr && font != -1)
        DbgKeysLibrary.DeleteFont(font);
    Present();
}

int Pump()
{
    return DbgKeysLibrary.PumpWindowMessages != nullptr ? DbgKeysLibrary.PumpWindowMessages() : 0;
}

// Waits for the player to dismiss the notice. True when F11 or F12 ended the wait and
// the keys are to run once more.
bool WaitAfterScreenshot()
{
    if (Pump() != 0) {
        EndProgram();
        return false;
    }
    for (;;) {
        if (DbgWatchLibrary.UpdateInput != nullptr)
            DbgWatchLibrary.UpdateInput();
        if (Input.functionHeld[KeyF12] != 0 || Input.functionHeld[KeyF11] != 0)
            return true;
        if (Input.buttonPressed[0] != 0 || Input.escapePressed != 0 || Input.mousePressed[InputMouse_Left] != 0 ||
            Input.mousePressed[InputMouse_Right] != 0) {
            Runtime.titleMode = EngineSettings.testPlay == 1 ? -11 : -10;
            return false;
        }
        if (DbgKeysLibrary.WaitMilliseconds != nullptr)
            DbgKeysLibrary.WaitMilliseconds(WaitPollMs);
        if (Pump() != 0) {
            EndProgram();
            return false;
        }
    }
}

bool ScreenshotRequested()
{
    if (SysValueLibrary.IsMainWindowActive() == 0 || EngineSettings.screenShotFlag == 0 ||
        !Dbg_KeyPermitted(DbgKey::Screenshot))
        return false;
    if (Input.screenshotHeld != 0)
        return true;
    const bool systemKey = DbgKeysLibrary.PrintScreenDown != nullptr && DbgKeysLibrary.PrintScreenDown();
    return systemKey && Input.keyEnabled[PrintScreenKeyCode] != 0;
}

// True when the keys are to run once more.
bool Screenshot()
{
    if (DbgOverlayLibrary.SetWindowTitleText != nullptr)
        DbgOverlayLibrary.SetWindowTitleText(MsgCat_Lookup(u"スクリーンショット撮影中です、しばらくお待ち下さい"));
    int t[6] = {0, 0, 0, 0, 0, 0};
    if (DbgKeysLibrary.LocalTime != nullptr)
        DbgKeysLibrary.LocalTime(t);
    const std::string name = Dbg_ScreenshotName(t[0], t[1], t[2], t[3], t[4], t[5]);
    // A screenshot that cannot be saved still shows its notice.
    if (DbgKeysLibrary.SaveScreenImage != nullptr)
        DbgKeysLibrary.SaveScreenImage(name.c_str(), EngineSettings.screenWidth, EngineSettings.screenHeight);
    DrawScreenshotNotice(name);
    return WaitAfterScreenshot();
}

}  // namespace

DbgKeyCalls DbgKeys_LibraryCalls()
{
    DbgKeyCalls calls;
    calls.PumpWindowMessages = &MdLib::PumpWindowMessages;
    calls.PresentBackBuffer = &MdLib::PresentBackBuffer;
    calls.WaitMilliseconds = [](int milliseconds) { MdLib::WaitMilliseconds(milliseconds); };
    calls.PrintScreenDown = [] { return (GetAsyncKeyState(VK_SNAPSHOT) & 0x8000) != 0; };
    calls.LocalTime = [](int parts[6]) {
        SYSTEMTIME local{};
        GetLocalTime(&local);
        parts[0] = local.wYear;
        parts[1] = local.wMonth;
        parts[2] = local.wDay;
        parts[3] = local.wHour;
        parts[4] = local.wMinute;
        parts[5] = local.wSecond;
    };
    calls.SaveScreenImage = [](const char* fileName, int width, int height) {
        const int graph = MdLib::MakeRenderTargetGraph(width, height, 0);
        if (graph == -1)
            return false;
        bool saved = MdLib::CopyDrawTargetToGraph(0, 0, width, height, graph) == 0 &&
                     MdLib::SaveGraphToImageFile(graph, 0, 0, width, height, fileName, -1) == 0;
        MdLib::DisposeGraph(graph);
        return saved;
    };
    calls.SetMainWindowIcon = &MdLib::SetMainWindowIconResource;
    calls.SetDefaultFontSize = &MdLib::SetDefaultFontSize;
    calls.CreateFont = [](int size) { return MdLib::CreateFontToHandle(nullptr, size, -1, -1, -1, -1, 0, -1); };
    calls.TextWidth = [](const char* text, int font) {
        return MdLib::MeasureTextWidthWithFont(text, static_cast<int>(std::char_traits<char>::length(text)), font, 0);
    };
    calls.DrawTextWithFont = [](int x, int y, const char* text, int red, int green, int blue, int font) {
        MdLib::DrawTextWithFont(x, y, text, MdLib::MakeScreenColorCode(red, green, blue), font, 0, 0);
    };
    calls.DeleteFont = [](int font) { MdLib::DeleteFontToHandle(font); };
    calls.ReloadGameData = &Map_ReloadGameData;
    return calls;
}

void DbgKeys_Reset()
{
    RestorePending = false;
    RerunAfterScreenshot = false;
}

std::string Dbg_ScreenshotName(int year, int month, int day, int hour, int minute, int second)
{
    char name[96];
    std::snprintf(name, sizeof(name), "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", year, month, day, hour, minute,
                  second);
    return name;
}

void Dbg_WindowSizeStep()
{
    if (EngineSettings.windowMode == 0) {
        SysValueLibrary.SetWindowScaleFactor(1.0, -1);
        MoveDownIntoScreen();
        return;
    }
    int fullWidth = 0;
    int fullHeight = 0;
    SysValueLibrary.FullScreenClientSize(fullWidth, fullHeight);
    double scale = 1.0;
    SysValueLibrary.GetWindowScaleFactor(&scale, nullptr);
    const double whole = std::floor(scale + 0.01);
    if (EngineSettings.maximised == 1) {
        SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_RESTORE));
        WindowAtScale(1.0);
        SetIcon();
        MoveDownIntoScreen();
    } else if (fullWidth < EngineSettings.screenWidth * (whole + 1.01) ||
               fullHeight < EngineSettings.screenHeight * (whole + 1.01)) {
        Maximise(OwnMaximise::FromWindow);
    } else {
        SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_RESTORE));
        WindowAtScale(whole + 1.0);
        SetIcon();
        MoveDownIntoScreen();
    }
    ApplyCursorFlag();
}

void Dbg_ToggleFullScreen()
{
    const bool maximised = EngineSettings.maximised == 1;
    const OwnMaximise own = maximised ? EngineSettings.ownMaximise : OwnMaximise::None;
    if (EngineSettings.windowMode == 0) {
        SysValueLibrary.ChangeWindowMode(1);
        SysValueLibrary.ChangeDrawTarget(-2);
        RestoreGraphics();
        ApplyCursorFlag();
        WindowAtScale(1.0);
        EngineSettings.ownMaximise = OwnMaximise::None;
        SetIcon();
    } else if (own == OwnMaximise::FromWindow) {
        SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_RESTORE));
        WindowAtScale(1.0);
        SetIcon();
    } else if (own == OwnMaximise::FromWindowManager) {
        // The window under the maximise keeps its size; with its frame back, the window
        // manager maximises it again.
        SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_RESTORE));
        SysValueLibrary.SelectWindowStyle(StyleWindow);
        SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_MAXIMIZE));
        SetIcon();
    } else if (maximised) {
        // The window manager's maximise: its window first, so that the borderless one
        // starts from a plain window as it does from any other.
        SysValueLibrary.SendSystemCommand(static_cast<unsigned>(SC_RESTORE));
        Maximise(OwnMaximise::FromWindowManager);
    } else {
        Maximise(OwnMaximise::FromWindow);
    }
    EngineSettings.windowMode = 1;
}

void Dbg_HandleFunctionKeys(int)
{
    const bool testPlay = EngineSettings.testPlay == 1;
    if (Pressed(KeyF2) && EngineSettings.selectedTextToClipboardF2 == 1)
        Dbg_CopySelectedText();
    if (Pressed(KeyF3) && testPlay) {
        const bool open = DbgKeyHooks.DebugWin_IsOpen != nullptr && DbgKeyHooks.DebugWin_IsOpen() != 0;
        if (!open && DbgKeyHooks.DebugWin_Open != nullptr)
            DbgKeyHooks.DebugWin_Open();
        else if (open && DbgKeyHooks.DebugWin_Close != nullptr)
            DbgKeyHooks.DebugWin_Close();
    }
    if (Pressed(KeyF4) && Dbg_KeyPermitted(DbgKey::F4)) {
        Dbg_WindowSizeStep();
        RtState_ApplyCursorLock(Runtime, -1);
    }
    if (Pressed(KeyF5) && Dbg_KeyPermitted(DbgKey::F5)) {
        const int level = std::clamp((SystemState.frameSkipLevel + 1) % 3, 0, 2);
        SystemState.frameSkipLevel = level;
        SystemState.speedFactor = SpeedFactors[level];
        EngineSettings.frameSkip = level;
    }
    if (Pressed(KeyF8) && Dbg_KeyPermitted(DbgKey::F8)) {
        // A pending rebuild (-10, -11) counts as the title it rebuilds: F8 switches to
        // the other one.
        Runtime.titleMode = ((Runtime.titleMode + 1) % 2 + 2) % 2;
    }
    if (Pressed(KeyF7) && testPlay)
        Dbg_ShowPictureList();
    if (Pressed(KeyF9)) {
        if (Runtime.cursorLockAllowed != 0) {
            RtState_ApplyCursorLock(Runtime, 1 - Runtime.cursorLock);
            Runtime.titleMode = -10;
        }
        if (testPlay)
            Dbg_ShowVariableWatch(true);
    }
    if (Pressed(KeyF11)) {
        if (!testPlay) {
            if (Dbg_KeyPermitted(DbgKey::F11))
                Dbg_ToggleFullScreen();
        } else if (Input.shiftHeld != 0) {
            Dbg_ToggleFullScreen();
        } else {
            ReloadData();
        }
    }
    if (Pressed(KeyF12) && EngineSettings.f12Reset != 0 && Dbg_KeyPermitted(DbgKey::F12))
        ResetToTitle();
    WindowsKey();
    // F11 or F12 ending a screenshot's wait runs the keys once more, without a second
    // screenshot: a held Print Screen would otherwise shoot and recurse again and again.
    if (!RerunAfterScreenshot && Runtime.sceneIndex != -1 && ScreenshotRequested() && Screenshot()) {
        RerunAfterScreenshot = true;
        Dbg_HandleFunctionKeys(0);
        RerunAfterScreenshot = false;
    }
}
