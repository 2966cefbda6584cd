// Event command 10001, the system special command (see the header).
//
// Names reach the layer as UTF-16 through its wide functions, so Japanese file names
// survive whatever the data code page is. A restart does not end the program inside the
// command: it asks the scene loop to end and the program to start itself again, so that
// saves are flushed and "Game.ini" is written by the normal shut-down first.

#include "services/EvCmdSystemSpecial.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "Win32.h"
#include "data/AppMessageBox.h"
#include "data/AppRelaunch.h"
#include "data/EngineSettings.h"
#include "data/EventCommand.h"
#include "data/FileUtil.h"
#include "data/TextUtil.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"

EvSystemSpecialFacilities EvSystemSpecial;

namespace {

constexpr std::int32_t SubRestart = 14;
constexpr std::int32_t SubCreateFolder = 16;
constexpr std::int32_t SubScreenImage = 17;
constexpr std::int32_t SubCopyFile = 18;
constexpr std::int32_t SubTileImages = 20;

// Entry numbers of the tile-image lists a script may set; a larger one would make the
// lists as large as the script asks.
constexpr std::int32_t MaxTileImageEntry = 9999;

// The screen image's JPEG settings.
constexpr int JpegQuality = 95;
constexpr int JpegSampling = 1;

std::int32_t Arg(const EventCommand& command, std::size_t index)
{
    return index < command.args.size() ? command.args[index] : 0;
}

std::string ExpandPlain(const EventInterpreter& I, const std::string& text)
{
    return Ev_ExpandText(text, I.eventId, I.commonEventId, I.mapId, true, false, nullptr, nullptr, false);
}

void ReportRefusedName(const std::string& name)
{
    Ev_ShowError(true, Ev_Message(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
                 Ev_PositionText());
}

// A name inside the game folder, or a report and false.
bool AcceptName(const std::string& name)
{
    if (!name.empty() && File_IsSafeRelativePath(name.c_str()))
        return true;
    ReportRefusedName(name);
    return false;
}

std::u16string InGameFolder(const std::string& name)
{
    return std::u16string(Str_Utf8ToWide((EngineSettings.exeFolder + name).c_str()));
}

void CreateFolder(const std::string& name)
{
    if (!AcceptName(name))
        return;
    CreateDirectoryW(InGameFolder(name).c_str(), nullptr);
}

void SaveScreen(const std::string& name)
{
    if (!AcceptName(name) || EvSystemSpecial.saveScreenJpeg == nullptr)
        return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    Ev_ScreenSize(width, height);
    EvSystemSpecial.saveScreenJpeg(0, 0, width, height, EngineSettings.exeFolder + name, JpegQuality, JpegSampling);
}

// The copy is written under a temporary name beside the destination and takes the
// destination's name only when complete, so a missing source or a failed write leaves
// the destination as it was.
void CopyGameFile(const std::string& text)
{
    const std::size_t split = text.find(">>");
    if (split == std::string::npos) {
        Ev_ShowError(true, "[Copy Error] Not found \">>\"", Ev_PositionText(), "");
        return;
    }
    const std::string source = text.substr(0, split);
    const std::string destination = text.substr(split + 2);
    if (!AcceptName(source) || !AcceptName(destination))
        return;
    if (File_IsLoadableCodeName(destination)) {
        ReportRefusedName(destination);
        return;
    }
    const std::u16string from = InGameFolder(source);
    const std::u16string to = InGameFolder(destination);
    const std::u16string temporary = to + u".copying";
    if (!CopyFileW(from.c_str(), temporary.c_str(), FALSE)) {
        DeleteFileW(temporary.c_str());
        return;
    }
    if (!MoveFileExW(temporary.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        DeleteFileW(temporary.c_str());
}

// Cuts the first field off rest at the first separator: with one, the field is the text
// before it and rest continues after it; without, the field is the whole rest and rest
// becomes empty when emptyWithout, else stays.
std::string CutField(std::string& rest, char separator, bool emptyWithout)
{
    const std::size_t at = rest.find(separator);
    if (at == std::string::npos) {
        std::string field = rest;
        if (emptyWithout)
            rest.clear();
        return field;
    }
    std::string field = rest.substr(0, at);
    rest.erase(0, at + 1);
    return field;
}

// A program that cannot name its own executable could not start again after ending: the
// player is told (a box, and the debug log with the place) and the game goes on.
void Restart()
{
    if (App_OwnExecutablePath().empty()) {
        const std::string text =
            Ev_Message(u"【再起動】実行ファイルの場所がわからないため再起動できません。ゲームはこのまま続きます。");
        Ev_AppendDebugLine(text + Ev_DebugPlaceSuffix());
        App_ShowMessageBox(Ev_Message(u"エラー"), text);
        return;
    }
    App_RelaunchRequested = true;
    Ev_SetSceneIndex(-1);
    Ev_CommandsThisFrame = Ev_CommandsPerFrameLimit;
}

}  // namespace

bool EvSysSpecial_SetTileImage(const std::string& text)
{
    GameSystemState& s = SystemState;
    if (text == "RESET") {
        s.mode1FileNames.clear();
        s.mode1XOffsets.clear();
        s.mode1YOffsets.clear();
        s.mode1FrameCounts.clear();
        s.mode1FrameDurations.clear();
        return true;
    }
    const std::size_t arrow = text.find("=>");
    if (arrow == std::string::npos)
        return false;
    const std::string name = text.substr(0, arrow);
    std::string rest = text.substr(arrow + 2);
    const std::string f1 = CutField(rest, ',', false);
    const std::string f2 = CutField(rest, ',', false);
    const std::string f3 = CutField(rest, '/', true);
    const std::string f4 = CutField(rest, ',', true);
    const std::string f5 = CutField(rest, ',', true);
    const std::int32_t n = EvCmd_TextToInt(f1);
    if (n <= 0 || n > MaxTileImageEntry)
        return true;
    const auto e = static_cast<std::size_t>(n) + 1;
    // The five lists grow together to e + 1 entries; each is checked on its own, so a
    // list that something else shortened is never written past its end.
    if (s.mode1FileNames.size() <= e)
        s.mode1FileNames.resize(e + 1);
    for (auto* list : {&s.mode1XOffsets, &s.mode1YOffsets, &s.mode1FrameCounts, &s.mode1FrameDurations}) {
        if (list->size() <= e)
            list->resize(e + 1, 0);
    }
    s.mode1FileNames[e] = name;
    s.mode1XOffsets[e] = EvCmd_TextToInt(f2);
    s.mode1YOffsets[e] = EvCmd_TextToInt(f3);
    s.mode1FrameCounts[e] = std::max<std::int32_t>(EvCmd_TextToInt(f4), 1);
    s.mode1FrameDurations[e] = std::max<std::int32_t>(EvCmd_TextToInt(f5), 1);
    Runtime.mode1RebuildRequest = 1;
    return true;
}

bool EvCmd_SystemSpecial(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& C = *I.currentCommand;
    const std::string text = C.strings.empty() ? std::string() : C.strings[0];
    switch (Arg(C, 1)) {
    case SubRestart:
        Restart();
        break;
    case SubCreateFolder:
        // The folder's name is used as written, without control codes.
        CreateFolder(text);
        break;
    case SubScreenImage:
        SaveScreen(ExpandPlain(I, text));
        break;
    case SubCopyFile:
        CopyGameFile(ExpandPlain(I, text));
        break;
    case SubTileImages:
        if (!EvSysSpecial_SetTileImage(ExpandPlain(I, text)))
            Ev_ShowError(true, "[MapSetting Error] Not found \"=>\"", Ev_PositionText(), "");
        break;
    default:
        break;
    }
    return true;
}

void EvCommands_RegisterSystemSpecial()
{
    EvHandlers.EvCmd_SystemSpecial = &EvCmd_SystemSpecial;
}
