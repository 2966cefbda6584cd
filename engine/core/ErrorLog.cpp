/*
 * Reports data errors during play. Each report's three lines are shortened by cutting the
 * executable's folder, then appended to the error log file with a separator. Unless the game is
 * ending, the lines also go to the panel hook, the debug output text and ErrWin_LastReport.
 * ErrWin_Install plugs ErrWin_Show into the interpreter's services. The panel hook draws with
 * ErrWin_PanelLayout.
 */
#include "core/ErrorLog.h"

#include <cstdio>

#include "MdMask.h"
#include "MdWindow.h"
#include "core/DataFile.h"
#include "core/EngineSettings.h"
#include "core/SceneServices.h"
#include "core/TextUtil.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"

std::string ErrWin_LastReport;

namespace {

// Windows text mode: each line feed reaches the file as carriage return and line feed.
std::string TextModeBytes(const std::string& text)
{
    // Each call writes one line. The ending added here goes through the same loop as the text's
    // own line feeds.
    std::string line = text + "\r\n";
    std::string bytes;
    bytes.reserve(line.size() + 2);
    for (char c : line) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
}

bool WriteAll(std::FILE* file, const std::string& bytes)
{
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even when the write fell short. The result is true only when both the
    // write and the close succeeded.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

std::string DataCodePageLine(const std::string& utf8)
{
    // A conversion that answers null leaves an empty line in the debug output instead of dropping
    // the entry.
    const char* converted = Str_Utf8ToCodePage(utf8.c_str(), DataFile_TextLocaleName());
    return converted != nullptr ? converted : "";
}

}  // namespace

int File_AppendErrorLog(const std::string& text)
{
    const std::string bytes = TextModeBytes(text);
    // Answers 1 only when the log could be opened for appending straight away. The recovery path
    // below deletes and recreates the file, then appends again, and answers 0 whether or not that
    // second write worked.
    if (std::FILE* file = std::fopen(ErrWin_LogFileName, "ab")) {
        WriteAll(file, bytes);
        return 1;
    }
    std::remove(ErrWin_LogFileName);
    if (std::FILE* created = std::fopen(ErrWin_LogFileName, "wb")) {
        std::fclose(created);
    }
    if (std::FILE* file = std::fopen(ErrWin_LogFileName, "ab")) {
        WriteAll(file, bytes);
    }
    return 0;
}

void File_DeleteErrorLog()
{
    std::remove(ErrWin_LogFileName);
}

void ErrWin_ShortenLines(const std::string& exeFolder, std::string& first, std::string& second,
                         std::string& third)
{
    // With an empty folder nothing is cut from any line.
    if (exeFolder.empty()) {
        return;
    }
    // In the first line, everything up to and including the first occurrence of the folder goes,
    // wherever it stands. For example, exeFolder "C:/G/" turns "Error: C:/G/Data/a.dat" into
    // "Data/a.dat". The other two lines lose the folder only when they start with it.
    const std::size_t at = first.find(exeFolder);
    if (at != std::string::npos) {
        first.erase(0, at + exeFolder.size());
    }
    for (std::string* line : {&second, &third}) {
        if (line->starts_with(exeFolder)) {
            line->erase(0, exeFolder.size());
        }
    }
}

ErrWinPanel ErrWin_PanelLayout(const std::string& first, const std::string& second, const std::string& third,
                               int screenWidth, int pixelScale,
                               const std::function<int(const std::string&)>& measure)
{
    ErrWinPanel panel;
    const int scale = pixelScale > 0 ? pixelScale : 1;
    // The right edge is rounded down to a whole number of scaled pixels, so width 641 at scale 2
    // gives 640.
    panel.right = screenWidth - screenWidth % scale;
    auto place = [&](const std::string& line, int y) {
        // Without a measure, no line is split. A line as wide as the screen or wider becomes two
        // pieces 10 pixels apart. The third line is never split.
        if (measure && measure(line) >= screenWidth) {
            // Split at half the bytes; a character cut there is drawn as it falls.
            const std::size_t half = line.size() / 2;
            panel.pieces.push_back({10, y, line.substr(0, half)});
            panel.pieces.push_back({10, y + 10, line.substr(half)});
        } else {
            panel.pieces.push_back({10, y, line});
        }
    };
    place(first, 200);
    place(second, 234);
    panel.pieces.push_back({10, 260, third});
    return panel;
}

void ErrWin_Show(bool flushSaves, const std::string& firstLine, const std::string& secondLine,
                 const std::string& thirdLine)
{
    // No report while restarting, resuming a loaded game or outside the game.
    if (Ev_IsRestarted() || Ev_SceneIndex() <= 0) {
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
    // The log is written before the ending check below, so a report made while the window closes
    // still reaches the file.
    File_AppendErrorLog(first);
    File_AppendErrorLog(second);
    File_AppendErrorLog(third);
    File_AppendErrorLog(ErrWin_Separator);

    if (MdLib::IsWindowClosing() != 0 || Ev_SceneIndex() == -1) {
        // The game is ending: the running interpreter stops at once.
        Ev_CommandsThisFrame = Ev_CommandsPerFrameLimit;
        Ev_SetSceneIndex(-1);
        return;
    }

    if (SceneServices.ErrWin_DrawPanel != nullptr) {
        SceneServices.ErrWin_DrawPanel(first, second, third);
    }

    // The third line gets no line break of its own: the place suffix follows it on the same debug
    // line.
    EvDebugOutput.text += DataCodePageLine(first) + "\r\n";
    EvDebugOutput.text += DataCodePageLine(second) + "\r\n";
    EvDebugOutput.text += DataCodePageLine(third);
    EvDebugOutput.text += DataCodePageLine(Ev_DebugPlaceSuffix()) + "\r\n";
    EvDebugOutput.changed = true;
    ErrWin_LastReport = first + "\n" + second + "\n" + third;
    if (SceneServices.DebugWin_Refresh != nullptr) {
        SceneServices.DebugWin_Refresh();
    }
    // Holding the game until the player dismisses the panel needs the engine's input
    // state; until it exists the panel stays up until the next drawn frame.
}

void ErrWin_Install()
{
    EvServices.ErrWin_Show = ErrWin_Show;
}
