// The system strings, the library calls of the system values, and the installation of
// both into the variable store's hooks.

#include <ctime>

#include "MdGraphics.h"
#include "MdGraphicsState.h"
#include "MdInput.h"
#include "MdSound.h"
#include "Win32User.h"
#include "Windows/MdWindow.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/RuntimeState.h"
#include "services/KeyConfig.h"
#include "services/SystemValues.h"

SysValueHookTable SysValueHooks;

namespace {

void LibSendSystemCommand(unsigned command)
{
    // Without a main window the command is dropped and no message is sent.
    if (MdLib::MainWindow.mainWindow != nullptr)
        SendMessageW(MdLib::MainWindow.mainWindow, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
}

void LibFullScreenClientSize(int& width, int& height)
{
    // These metrics give the client area that a full-screen window would have on the primary
    // display, not the whole screen size.
    width = GetSystemMetrics(SM_CXFULLSCREEN);
    height = GetSystemMetrics(SM_CYFULLSCREEN);
}

std::int64_t LibSecondsNow()
{
    // The seconds since the epoch are widened so that later additions, such as the clock offset,
    // do not overflow 32 bits.
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The running event's call stack, from its outermost caller down.
std::string EventExecutionPath()
{
    // The result is an empty string when no formatter is installed or no event is running.
    if (EvServices.Dbg_FormatEventLocation == nullptr || RunningInterpreter == nullptr)
        return std::string();
    const EventInterpreter* top = RunningInterpreter;
    // The formatter gets the outermost interpreter, which is reached by following parent links up
    // from the running one.
    while (top->parent != nullptr)
        top = top->parent;
    return EvServices.Dbg_FormatEventLocation(*top, 0);
}

}  // namespace

SysValueLibraryCalls SysValue_LibraryCalls()
{
    SysValueLibraryCalls calls{};
    calls.MoveMouseCursorTo = &MdLib::MoveMouseCursorTo;
    calls.ShowMouseCursor = &MdLib::ShowMouseCursor;
    calls.IsMainWindowActive = &MdLib::IsMainWindowActive;
    calls.IsHardwareRenderingActive = &MdLib::IsHardwareRenderingActive;
    calls.SelectWindowStyle = &MdLib::SelectWindowStyle;
    calls.SetWindowScaleFactor = &MdLib::SetWindowScaleFactor;
    calls.GetWindowScaleFactor = &MdLib::GetWindowScaleFactor;
    calls.ChangeWindowMode = &MdLib::ChangeWindowMode;
    calls.ChangeDrawTarget = &MdLib::ChangeDrawTarget;
    calls.SendSystemCommand = &LibSendSystemCommand;
    calls.FullScreenClientSize = &LibFullScreenClientSize;
    calls.GetMainWindowOrigin = &MdLib::GetMainWindowOrigin;
    calls.ResizeMainWindowClient = &MdLib::ResizeMainWindowClient;
    calls.SetSoundPlaybackRate = &MdLib::SetSoundPlaybackRate;
    calls.SecondsNow = &LibSecondsNow;
    return calls;
}

// This table is filled during static initialisation.
SysValueLibraryCalls SysValueLibrary = SysValue_LibraryCalls();

std::string SysStr_CleanFileName(const std::string& text)
{
    // The replacement "/" is no part of the three-byte sequence, so one pass finds every
    // sequence that repeated replacement would; the same holds for collapsing slashes.
    std::string unescaped;
    unescaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // With fewer than three bytes left, compare takes only what remains, which cannot equal
        // the three-byte sequence, so the tail is copied as it is.
        if (text.compare(i, 3, "\x01\x02\x01") == 0) {
            unescaped += '/';
            i += 3;
        } else {
            unescaped += text[i++];
        }
    }
    std::string out;
    out.reserve(unescaped.size());
    for (const char c : unescaped)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    return out;
}

std::string SysStr_Get(std::int32_t index)
{
    switch (index) {
    case 1:
    case 2:
    // Indices 1 to 3 and 4 to 6 both name keys 0 to 2 and differ only in the flag passed.
    case 3: return KeyCfg_GetKeyName(index - 1, true);
    case 4:
    case 5:
    case 6: return KeyCfg_GetKeyName(index - 4, false);
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: {
        // Indices 10 to 15 map to party members 0 to 5, and a missing member reads as empty.
        const Game_Character* member = Player_PartyMember(index - 10);
        return member != nullptr ? member->graphicFile : std::string();
    }
    case 20: return EngineSettings.proxy;
    case 21: return EngineSettings.proxyPort;
    case 25: return EvMessageState.lastMessageText;
    case 26: return SystemState.messagePrefix;
    case 27: return SystemState.messageSuffix;
    case 30: return SystemState.panoramaFile;
    case 31: return SystemState.fogFile;
    case 33: return SystemState.bgmFile;
    case 34: return SystemState.bgsFile;
    case 52: return EngineSettings.dataFolderName;
    case 54: return ErrWin_LastReport;
    case 55: return EventExecutionPath();
    default:
        // Choice labels start at 40, so 42 reads label 2. Any other unlisted index reads as empty.
        if (index >= 40 && index < 40 + Ev_ChoiceLabelCount)
            return EvMessageState.choiceLabels[static_cast<std::size_t>(index - 40)];
        return std::string();
    }
}

void SysStr_Set(std::int32_t index, const std::string& text)
{
    switch (index) {
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        // The text goes through SysStr_CleanFileName before it becomes the chip file. A missing
        // member leaves nothing changed.
        if (Game_Character* member = Player_PartyMember(index - 10))
            member->SetChipFileFromText(SysStr_CleanFileName(text));
        return;
    case 20: EngineSettings.proxy = text; return;
    case 21: EngineSettings.proxyPort = text; return;
    case 26: SystemState.messagePrefix = text; return;
    case 27: SystemState.messageSuffix = text; return;
    case 30:
        SystemState.panoramaFile = text;
        // Flag 0 asks for the panorama to be reloaded, and the fog case below uses flag 1.
        Runtime.panoramaFogReload[0] = 1;
        return;
    case 31:
        SystemState.fogFile = text;
        Runtime.panoramaFogReload[1] = 1;
        return;
    // Every other index is ignored on write, including readable ones such as 25, 33 and 55.
    default: return;
    }
}

void SysValues_Install()
{
    // Starting from the current hooks keeps every other hook and replaces only the four system
    // ones.
    VariableStoreHooks hooks = VariableStore_Hooks();
    hooks.readSystemValue = &SysVar_Get;
    hooks.writeSystemValue = &SysVar_Set;
    hooks.readSystemString = &SysStr_Get;
    hooks.writeSystemString = &SysStr_Set;
    VariableStore_SetSystemValueHooks(hooks);
    // SysVar_Get answers 0 while the store has no system state, so this pointer must be set before
    // system values can read anything.
    Var_GameStore().systemState = &SystemState;
}
