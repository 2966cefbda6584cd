// The error window: the report's panel drawn over the game screen, the lines added to
// the error log and the debug log, and the wait until the player dismisses the panel.
// The readers below report through ErrWin_Show (data/ErrorLog.h), which start-up points
// here (ErrWin_Install).

#include "app/ErrorWindow.h"

#include "MdBaseImage.h"
#include "MdFont.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMask.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "data/AppExitStatus.h"
#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "data/TextUtil.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "messages/MessageCatalogue.h"

namespace {

std::string DataCodePageLine(const std::string& utf8)
{
    const char* converted = Str_Utf8ToCodePage(utf8.c_str(), DataFile_TextLocaleName());
    return converted != nullptr ? converted : "";
}

// The panel's font: the catalogue's face for the message language, small and antialiased.
constexpr int PanelFontSize = 11;
constexpr int PanelFontType = 2;
constexpr int PanelFontThickness = 5;

// Polls of a held confirm input (or left button) after which the panel goes, so that a
// key held from before the report does not keep the game waiting.
constexpr int HeldPollLimit = 10;
constexpr int PollMilliseconds = 16;

// Draws the report over the game screen and presents it; false without a running screen
// (nothing drawn, the default font left alone).
bool DrawPanel(const std::string& first, const std::string& second, const std::string& third)
{
    if (MdLib::GraphicsSystem.initialised == 0) {
        return false;
    }
    MdLib::SetDefaultFontName(MsgCat_Lookup(u"Meiryo"), -1);
    MdLib::SetDefaultFontSize(PanelFontSize);
    MdLib::SetDefaultFontType(PanelFontType);
    MdLib::SetDefaultFontThickness(PanelFontThickness);

    const ErrWinPanel panel =
        ErrWin_PanelLayout(first, second, third, EngineSettings.screenWidth, EngineSettings.pixelScale,
                           [](const std::string& text) {
                               return MdLib::MeasureTextWidth(text.c_str(), static_cast<int>(text.size()), 0);
                           });
    MdLib::ChangeBlendMode(panel.blendMode, panel.blendValue);
    MdLib::RenderRectangle(panel.left, panel.top, panel.right, panel.bottom,
                           MdLib::MakeScreenColorCode(panel.red, panel.green, panel.blue), 1);
    MdLib::ChangeBlendMode(0, 255);
    MdLib::ChangeDrawBright(255, 255, 255);

    const std::uint32_t white = MdLib::MakeScreenColorCode(255, 255, 255);
    for (const ErrWinTextPiece& piece : panel.pieces) {
        MdLib::DrawTextDefaultFont(piece.x, piece.y, piece.text.c_str(), white, 0);
    }
    MdLib::PresentBackBuffer();
    return true;
}

// The library's window exists only while the library runs; its flags outlast it.
bool LibraryRunning()
{
    return MdLib::LibrarySystem.initialised != 0;
}

bool WindowClosing()
{
    return LibraryRunning() && MdLib::IsWindowClosing() != 0;
}

// Processes the window messages twice; false when the processing reports that the game
// has to end.
bool PumpTwice()
{
    return MdLib::PumpWindowMessages() == 0 && MdLib::PumpWindowMessages() == 0;
}

bool Ask(bool (*query)())
{
    return query != nullptr && query();
}

// Holds the game until the player dismisses the panel: the confirm input or a click just
// pressed, either held for more than 10 polls, or F11/F12 (whose handler runs once).
// Without an input layer the panel is left on screen and the game goes on; without a
// running library there is no window to wait in. False when the window closed meanwhile.
// Every poll presents the panel again (drawn: it was drawn on the back screen), so that a
// window uncovered or resized during the wait shows it, and whatever watches the
// presented frames sees the wait go on.
bool WaitForDismissal(bool drawn)
{
    if (!LibraryRunning()) {
        return true;
    }
    if (!PumpTwice()) {
        return false;
    }
    if (SceneServices.Input_Update == nullptr) {
        return true;
    }
    int heldPolls = 0;
    for (bool firstPoll = true;; firstPoll = false) {
        if (drawn && !firstPoll) {
            MdLib::PresentBackBuffer();
        }
        SceneServices.Input_Update();
        if (Ask(SceneServices.Input_FunctionKeyJustPressed)) {
            if (SceneServices.Dbg_HandleFunctionKeys != nullptr) {
                SceneServices.Dbg_HandleFunctionKeys(0);
            }
            return true;
        }
        if (Ask(SceneServices.Input_ConfirmOrClickJustPressed)) {
            return true;
        }
        if (Ask(SceneServices.Input_ConfirmOrClickHeld)) {
            if (++heldPolls > HeldPollLimit) {
                return true;
            }
        } else {
            heldPolls = 0;
        }
        MdLib::WaitMilliseconds(PollMilliseconds);
        if (!PumpTwice()) {
            return false;
        }
    }
}

// The report's copy on stderr: its lines that are not empty (without the line ends some
// of them carry), and what lies behind it.
void WriteReportCopy(const std::string& first, const std::string& second, const std::string& third)
{
    std::string copy;
    for (const std::string* line : {&first, &second, &third}) {
        const std::size_t end = line->find_last_not_of("\r\n");
        if (end == std::string::npos) {
            continue;
        }
        if (!copy.empty()) {
            copy += '\n';
        }
        copy.append(*line, 0, end + 1);
    }
    App_WriteReportCopy(copy);
}

// The game is ending: the running interpreter stops at once and the scene loop ends.
void StopTheGame()
{
    Ev_CommandsThisFrame = Ev_CommandsPerFrameLimit;
    Ev_SetSceneIndex(-1);
}

bool ReportIsSilent()
{
    return Ev_IsRestarted() || Ev_SceneIndex() <= 0;
}

void ShowReport(bool flushSaves, const std::string& firstLine, const std::string& secondLine,
                 const std::string& thirdLine)
{
    if (ReportIsSilent()) {
        App_ForgetReportCauses();
        return;
    }
    if (SceneServices.RtState_MaskFlag != nullptr && SceneServices.RtState_MaskFlag() == 1) {
        MdLib::SetMaskScreenUseFlag(0);
    }
    if (flushSaves && SceneServices.Save_FlushPending != nullptr) {
        SceneServices.Save_FlushPending();
    }

    std::string first = firstLine;
    std::string second = secondLine;
    std::string third = thirdLine;
    ErrWin_ShortenLines(EngineSettings.exeFolder, first, second, third);
    File_AppendErrorLog(first);
    File_AppendErrorLog(second);
    File_AppendErrorLog(third);
    File_AppendErrorLog(ErrWin_Separator);
    // The copy on stderr is the panel's text with the game folder kept, in the one form
    // the copy turns into the host path whatever follows it on the line (a file name
    // relative to the game folder may hold spaces, which end a name the copy looks up).
    std::string firstCopy = firstLine;
    std::string secondCopy = secondLine;
    std::string thirdCopy = thirdLine;
    ErrWin_ShortenLines(EngineSettings.exeFolder, firstCopy, secondCopy, thirdCopy, EngineSettings.exeFolder);
    WriteReportCopy(firstCopy, secondCopy, thirdCopy);

    if (WindowClosing() || Ev_SceneIndex() == -1) {
        StopTheGame();
        return;
    }

    const bool drawn = DrawPanel(first, second, third);

    EvDebugOutput.text += DataCodePageLine(first) + "\r\n";
    EvDebugOutput.text += DataCodePageLine(second) + "\r\n";
    EvDebugOutput.text += DataCodePageLine(third);
    EvDebugOutput.text += DataCodePageLine(Ev_DebugPlaceSuffix()) + "\r\n";
    EvDebugOutput.changed = true;
    ErrWin_LastReport = first + "\n" + second + "\n" + third;
    if (SceneServices.DebugWin_Refresh != nullptr) {
        SceneServices.DebugWin_Refresh();
    }

    if (!WaitForDismissal(drawn)) {
        // The window closed on an unanswered report: the game ends on that error.
        App_NoteDataError();
        StopTheGame();
        return;
    }
    if (drawn) {
        // The game's texts are drawn in the system's text size.
        MdLib::SetDefaultFontSize(SystemState.systemTextSize);
    }
}

}  // namespace

void ErrWin_Install()
{
    ErrorLogHooks.ErrWin_Show = &ShowReport;
    ErrorLogHooks.ErrWin_IsSilent = &ReportIsSilent;
    EvServices.ErrWin_Show = &ShowReport;
}
