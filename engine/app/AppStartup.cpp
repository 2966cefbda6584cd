// The program's entry and its start-up: the command line, the system locale, the game's
// basic data and "Game.ini" become EngineSettings; the library is configured, started and
// given the game's fonts, preloaded archives and the optional MIDI module; the databases
// are loaded and the game scene is built. Then the restart loop runs (AppRestart.cpp).
//
// Every failure before the library runs is one message box and answers -1, leaving
// "Game.ini" as the player left it. Once "Game.ini" has been read, the file's "Start"
// value is 1 from the start of a hardware start-up until it has finished, so that the next
// start can tell that this one crashed. Main thread only.

#include <algorithm>
#include <cstdint>
#include <string>

#include "MdArchive_.h"
#include "MdBase.h"
#include "MdFile.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "MdGraphicsScreen.h"
#include "MdMovie.h"
#include "MdImageComponents.h"
#include "MdInput.h"
#include "MdLive2DCubism4.h"
#include "MdModel.h"
#include "MdLog.h"
#include "MdNetWork.h"
#include "MdSound.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Win32Gdi.h"
#include "Win32GdiFont.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "Win32User.h"
#include "app/AppInternal.h"
#include "app/AppMain.h"
#include "app/AppWindowHooks.h"
#include "app/DebugWindow.h"
#include "app/GameScene.h"
#include "app/GraphicsRestore.h"
#include "app/StartupRules.h"
#include "app/WindowTitle.h"
#include "data/AppMessageBox.h"
#include "data/AppRelaunch.h"
#include "data/BasicGameData.h"
#include "data/DataLocation.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/FileUtil.h"
#include "data/GameIni.h"
#include "data/Random.h"
#include "data/TextUtil.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"
#include "services/Input.h"

std::vector<std::string> AddedFontList;
std::vector<std::string> PreloadedArchiveList;
bool App_SettingsRead = false;

namespace {

// Archives at least this large are never preloaded, and the preload takes at most this
// much memory in all (and at most 60 percent of the free physical memory).
constexpr std::int64_t PreloadArchiveLimit = 134217728;
constexpr std::uint64_t PreloadBudgetLimit = 3145728000ull;

// The extension of the archives start-up preloads, whatever the list file named.
constexpr char PreloadArchiveExtension[] = ".zelk";

// Option bytes and 16-bit values of "Game.dat" that start-up reads.
constexpr int OptionMidi = 3;
constexpr int OptionMidiDevice = 6;
// Two option bytes that start-up raises to at least 4.
constexpr int OptionRaisedFirst = 15;
constexpr int OptionRaisedSecond = 16;
constexpr int OptionRaisedMinimum = 4;
constexpr int OptionStretchFilter = 18;
constexpr int CompatibilityCurveVersion = 210;

int Option(int index)
{
    const std::size_t at = static_cast<std::size_t>(index);
    return at < BasicGameData.options.size() ? BasicGameData.options[at] : 0;
}

int Value(int index)
{
    const std::size_t at = static_cast<std::size_t>(index);
    return at < BasicGameData.values.size() ? BasicGameData.values[at] : 0;
}

void TestPlayLog(const char16_t* key)
{
    if (EngineSettings.testPlay == 1)
        MdLib::AddErrorLogText(MsgCat_Lookup(key));
}

// Why a start stops as a second one: the other process of this game folder and the lock
// file it holds, for the copy of the box on stderr.
void NoteOtherGameProcess()
{
    std::string lockPath;
    long processId = 0;
    if (!Platform::LastForeignClassHolder(&lockPath, &processId))
        return;
    const std::string holder = processId > 0 ? "process " + std::to_string(processId) : "another process";
    App_NoteReportCause("Cause: " + holder + " already plays this game; it holds the lock file " + lockPath);
}

void ShowBox(const char16_t* caption, const char16_t* text)
{
    const std::string captionText = MsgCat_Lookup(caption);
    App_ShowMessageBox(captionText, MsgCat_Lookup(text));
}

std::u16string Wide(const std::string& text)
{
    return std::u16string(Str_Utf8ToWide(text.c_str()));
}

std::string Utf8(const char16_t* text)
{
    return std::string(Str_WideToUtf8(text));
}

void MakeCurrent(const std::string& folder)
{
    SetCurrentDirectoryW(Wide(folder).c_str());
}

// The names of the files in the current folder that match a pattern, in the order found.
std::vector<std::u16string> FindFiles(const char16_t* pattern)
{
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The message language from the system's own: 0 when its English language name is
// "Japanese" exactly, else 1 (also when the query fails).
int SystemLanguage()
{
    const int size = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, nullptr, 0);
    if (size <= 0)
        return 1;
    std::string name(static_cast<std::size_t>(size) + 1, '\0');
    if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name.data(), size + 1) <= 0)
        return 1;
    name.resize(name.find('\0'));
    return name == "Japanese" ? 0 : 1;
}

// The desktop's colour depth.
int DesktopColourDepth()
{
    HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return 32;
    const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return depth;
}

// The executable's folder with "/" for every backslash from the fifth character on.
std::string ExeFolderWithSlashes()
{
    std::string folder = File_ExeFolder();
    for (std::size_t i = 4; i < folder.size(); ++i)
        if (folder[i] == '\\')
            folder[i] = '/';
    return folder;
}

// The monitor the mouse is on. The window layer has no MonitorFromPoint and no
// GetMonitorInfoA; the enumerated rectangles are the same monitors' rectangles, so the
// one holding the cursor (or, off every monitor, the nearest) is the monitor asked for.
void RecordCursorMonitor()
{
    POINT cursor{};
    if (!GetCursorPos(&cursor))
        return;
    MonitorRectList monitors;
    EnumDisplayMonitors(nullptr, nullptr, &App_MonitorEnumProc, reinterpret_cast<LPARAM>(&monitors));
    int best = -1;
    std::int64_t bestDistance = 0;
    for (int i = 0; i < monitors.count; ++i) {
        const RECT& r = monitors.rects[i];
        const std::int64_t dx = cursor.x < r.left ? r.left - cursor.x : cursor.x >= r.right ? cursor.x - r.right + 1 : 0;
        const std::int64_t dy = cursor.y < r.top ? r.top - cursor.y : cursor.y >= r.bottom ? cursor.y - r.bottom + 1 : 0;
        const std::int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return;
    const RECT& r = monitors.rects[best];
    EngineSettings.monitorRect[0] = r.left;
    EngineSettings.monitorRect[1] = r.top;
    EngineSettings.monitorRect[2] = r.right;
    EngineSettings.monitorRect[3] = r.bottom;
}

void ChooseDisplay()
{
    MdLib::EnumerateDisplays();
    if (EngineSettings.displayNumber > 0) {
        MdLib::SelectDisplayForScreen(EngineSettings.displayNumber - 1);
        return;
    }
    MdLib::SelectDisplayForScreen(-1);
    RecordCursorMonitor();
}

// Adds the "*.ttf" and then the "*.ttc" files of the current folder to the process's
// fonts; listed under prefix + name.
void AddFontsOfCurrentFolder(const std::string& prefix)
{
    for (const char16_t* pattern : {u"*.ttf", u"*.ttc"}) {
        for (const std::u16string& name : FindFiles(pattern)) {
            if (AddFontResourceExW(name.c_str(), FR_PRIVATE, nullptr) > 0)
                AddedFontList.push_back(prefix + Utf8(name.c_str()));
        }
    }
}

void AddGameFonts()
{
    AddedFontList.clear();
    MakeCurrent(EngineSettings.exeFolder);
    AddFontsOfCurrentFolder("");
    MakeCurrent(EngineSettings.dataFolderPath);
    AddFontsOfCurrentFolder(EngineSettings.dataFolderName);
    MakeCurrent(EngineSettings.exeFolder);
}

// Preloads the data archives into memory while they fit the budget.
void PreloadArchives()
{
    PreloadedArchiveList.clear();
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof(memory);
    std::uint64_t budget = 0;
    if (GlobalMemoryStatusEx(&memory))
        budget = std::min<std::uint64_t>(memory.ullAvailPhys / 10 * 6 + memory.ullAvailPhys % 10 * 6 / 10,
                                         PreloadBudgetLimit);
    auto eligible = [&budget](std::int64_t size) {
        return size > 0 && size < PreloadArchiveLimit && static_cast<std::uint64_t>(size) < budget;
    };

    // The single archive beside the executable stands for the data folder: its name is
    // the data folder's with the archive extension in place of the closing "/".
    std::string single = EngineSettings.dataFolderName;
    single = Str_ReplaceAll(single, "/", PreloadArchiveExtension);
    const std::string singlePath = EngineSettings.exeFolder + single;
    if (GetFileAttributesW(Wide(singlePath).c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (eligible(MdLib::GetFileSizeByName(singlePath.c_str())) &&
            MdLib::PreloadArchiveFile(singlePath.c_str(), 0) != -1)
            PreloadedArchiveList.push_back(singlePath);
        return;
    }

    MakeCurrent(EngineSettings.dataFolderPath);
    for (const std::u16string& name : FindFiles(u"*.zelk")) {
        const std::string path = EngineSettings.dataFolderPath + Utf8(name.c_str());
        const std::int64_t size = MdLib::GetFileSizeByName(path.c_str());
        if (!eligible(size))
            continue;
        if (MdLib::PreloadArchiveFile(path.c_str(), 0) != -1)
            PreloadedArchiveList.push_back(path);
        MdLib::PumpWindowMessages();
        budget -= static_cast<std::uint64_t>(size);
    }
    MakeCurrent(EngineSettings.exeFolder);
}

// The optional MIDI module, when the game asks for MIDI.
void LoadMidiModule()
{
    if (Option(OptionMidi) != 1)
        return;
    if (MidiModule.module == nullptr) {
        const std::u16string path = File_ExeFolderWide() + u"GuruGuruSMF4.dll";
        MidiModule.module = LoadLibraryW(path.c_str());
        if (MidiModule.module == nullptr) {
            ShowBox(u"初期化失敗", u"実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\n"
                                  u"MIDI再生なしで起動します。");
            EngineSettings.midiAvailable = 0;
            return;
        }
        struct Entry {
            const char* name;
            FARPROC* kept;
        };
        MidiModuleRecord& m = MidiModule;
        const Entry entries[] = {
            {"GGS4OpenDevice", &m.openDevice},
            {"GGS4CloseDevice", nullptr},
            {"GGS4AddDlsW", nullptr},
            {"GGS4AddDlsA", nullptr},
            {"GGS4Play", &m.play},
            {"GGS4Stop", &m.stop},
            {"GGS4Pause", &m.pause},
            {"GGS4Restart", &m.restart},
            {"GGS4SetMasterTempo", &m.setMasterTempo},
            {"GGS4SetMasterVolume", &m.setMasterVolume},
            {"GGS4SetMasterPitch", nullptr},
            {"GGS4GetPlayerStatus", &m.getPlayerStatus},
            {"GGS4AddListFromFileW", nullptr},
            {"GGS4AddListFromFileA", nullptr},
            {"GGS4AddListFromMemory", &m.addListFromMemory},
            {"GGS4DeleteListItem", &m.deleteListItem},
            {"GGS4ClearList", &m.clearList},
            {"GGS4EnumList", nullptr},
            {"GGS4GetSmfInformation", &m.getSmfInformation},
        };
        for (const Entry& entry : entries) {
            const FARPROC function = GetProcAddress(MidiModule.module, entry.name);
            if (entry.kept != nullptr)
                *entry.kept = function;
        }
    }
    Midi_EnsurePlayer();
    if (MidiModule.openDevice != nullptr) {
        using OpenDevice = int (*)(int device, HWND window);
        reinterpret_cast<OpenDevice>(reinterpret_cast<void (*)()>(MidiModule.openDevice))(Option(OptionMidiDevice) != 0 ? -1100 : -1, nullptr);
    }
}

// The databases; a database that did not load without a word is named in the broken
// file's box.
bool LoadDatabases()
{
    std::string failedBase;
    const int shownBefore = App_MessageBoxCount();
    const int loaded = Db_LoadAll(false, &failedBase);
    if (loaded == 0 && App_MessageBoxCount() == shownBefore) {
        App_ReportBrokenDatabase(failedBase);
        return false;
    }
    Db_BuildNameIndex();
    return true;
}

}  // namespace

int App_WinMain(HINSTANCE instance, HINSTANCE, const char* commandLine, int)
{
    const int status = App_Run(instance, commandLine);
    return status == -1 ? App_ExitFailure : status;
}

int App_Run(HINSTANCE instance, const char* commandLine)
{
    // The program's own parts of the library are installed once, before it starts.
    MdLib::InstallGraphicsSystem();
    MdLib::InstallSoundComponents();
    MdLib::InstallImageComponents();
    MdLib::InstallLive2D();
    MdLib::InstallModelSystem();
    MdLib::InstallDirect3D11();
    MdLib::InstallDirect3D9();
    MdLib::InstallMovieSystem();
    MdLib::InstallNetworkComponents();

    // Everything starts from its defaults (a tool may run the program more than once
    // in one process).
    EngineSettings = EngineSettingsRecord{};
    App_DataErrorEnded = false;
    App_SettingsRead = false;
    App_RelaunchRequested = false;
    // A replay that an earlier run left playing is over: this game plays live.
    ReplayPlayback = false;
    ReplayEnded = false;
    // No scene runs during start-up: a data error there is the box's, not the error panel's
    // and the error log's, also after an earlier run that ended inside its scene.
    Runtime.sceneIndex = 0;
    EngineSettings.instanceHandle = instance;
    App_ApplyCommandLine(commandLine != nullptr ? commandLine : "");
    App_InstallServices();

    // Log, character code, language, library options.
    MdLib::SetLogOutputFlag(EngineSettings.testPlay == 1 ? 1 : 0);
    MdLib::SetCharCodeFormatPublic(65001);
    EngineSettings.language = SystemLanguage();
    const int desktopDepth = DesktopColourDepth();
    TestPlayLog(u"Main 初期化開始\n");
    MdLib::EnableDirectInputUse(1);
    MdLib::SetMainWindowIconResource(100);
    MdLib::ToggleHardwareRendering(1);

    // Folders and the data location.
    EngineSettings.exeFolder = ExeFolderWithSlashes();
    EngineSettings.dataFolderPath = EngineSettings.exeFolder + EngineSettings.dataFolderName;
    App_SetReportFolders(EngineSettings.dataFolderPath, EngineSettings.exeFolder);
    if (EngineSettings.testPlay == 1) {
        const std::u16string marker = File_ExeFolderWide() + u"Game_PosErrorStop.txt";
        if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES)
            EngineSettings.posErrorStop |= 1;
    }
    MdLib::ConfigureArchiveUse(1);
    File_RemoveDownloadFolder();
    if (App_LocateGameData() != 0)
        return -1;

    // The basic game data and the library options it decides.
    // A missing file leaves the defaults (its box said so); a broken one ends start-up.
    bool basicDataBroken = false;
    BasicGameData_LoadFile(BasicGameData, App_BasicDataPath(), true, &basicDataBroken);
    if (basicDataBroken) {
        App_ReportBrokenBasicData(EngineSettings.dataFolderName + "BasicData/" + BasicGameData_FileName);
        return -1;
    }
    MdLib::SetGraphCreateOptionA(0);
    MdLib::SetVolumeCurveMode(Value(BasicGameData_ValueCompatibility) <= CompatibilityCurveVersion ? 1 : 0);
    MdLib::SetRunWhileInactive(1);
    EngineSettings.midiAvailable = 1;
    for (int index : {OptionRaisedFirst, OptionRaisedSecond}) {
        const std::size_t at = static_cast<std::size_t>(index);
        if (at < BasicGameData.options.size() && BasicGameData.options[at] < OptionRaisedMinimum)
            BasicGameData.options[at] = OptionRaisedMinimum;
    }
    TestPlayLog(u"ゲーム基本情報ファイル読み込み完了\n");

    // The screen.
    App_ApplyGameGeometry(BasicGameData);
    MdLib::ChangeGraphMode(EngineSettings.screenWidth, EngineSettings.screenHeight, App_ColourDepth(desktopDepth),
                           60);
    MdLib::AllowWindowResize(1, 1);
    MdLib::SetStretchFilterMode(Option(OptionStretchFilter) == 1 ? 0 : 1, 0);

    // The game-system defaults and the player's settings.
    SysState_Reset(SystemState);
    Ini_Read(EngineSettings.startFlag, EngineSettings.softMode, EngineSettings.windowMode, EngineSettings.soundMode,
             EngineSettings.frameSkip);
    App_SettingsRead = true;

    // Window mode, display and back end.
    if (desktopDepth == 24 && EngineSettings.windowMode == 1) {
        EngineSettings.windowMode = 0;
        ShowBox(u"画面モード調整",
                u"24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。");
    }
    ChooseDisplay();
    MdLib::ChangeWindowMode(EngineSettings.windowMode == 1 ? 1 : 0);
    if (EngineSettings.oldDirectXUse == 1)
        MdLib::SelectGraphicsApiType(1);
    if (EngineSettings.startFlag == 1) {
        EngineSettings.windowMode = 1;
        MdLib::ChangeWindowMode(1);
        ShowBox(u"起動中です、初期化処理を行っています",
                u"前回の起動失敗を検知しました。\r\n"
                u"このあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n"
                u"-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n"
                u"- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。");
    }
    if (EngineSettings.softMode == 1) {
        MdLib::ToggleHardwareRendering(0);
        MdLib::SetDirect3D11Allowed(0);
        MdLib::SetGraphCreateOptionB(0);
    } else {
        Ini_Write(1, 0);
    }

    // The library.
    MdLib::SelectWindowStyle(7);
    App_UpdateWindowTitle(-1);
    MdLib::SetWindowScaleFactor(1.0, -1.0);
    if (MdLib::InitializeLibrary() == -1) {
        NoteOtherGameProcess();
        ShowBox(u"エラー", u"起動に失敗しました。\r\n"
                          u"すでにGame.exeが実行されている可能性があります。\r\n\r\n"
                          u"※タスクバー上にもGameを確認できない場合は、\r\n"
                          u"　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。");
        Ini_Write(0, 0);
        return -1;
    }
    EngineSettings_FollowRenderer(MdLib::IsHardwareRenderingActive());
    App_UpdateWindowTitle(0);
    for (int i = 0; i < 11; ++i)
        MdLib::WaitMilliseconds(16);

    // Fonts, preloaded archives, the window hook, the previous run's error log.
    AddGameFonts();
    PreloadArchives();
    EngineSettings.mainWindow = MdLib::GetMainHwnd();
    MdLib::SetWindowProcHook(&App_SysCommandHook);
    MdLib::SetGraphLoadOptionC(0);
    File_DeleteErrorLog();
    MdLib::QueryDisplayRefreshRate();
    MdLib::SetWindowProcHookHandled(0);
    App_UpdateWindowTitle(1);

    // The debug output window, once per "Use_Debug_Window" word, in a window only.
    const CommandLineOptions options = App_ParseCommandLine(EngineSettings.commandLine);
    for (int i = 0; i < options.debugWindowRequests; ++i)
        if (EngineSettings.windowMode != 0) {
            DebugWin_Open(static_cast<HINSTANCE>(EngineSettings.instanceHandle));
        }

    // MIDI, the end of the start-up marker, the databases.
    LoadMidiModule();
    Ini_Write(0, 0);
    if (!LoadDatabases())
        return App_FailAfterLibraryStart();

    // The scene, the engine's graphics restore as the library's graph-restore routine, then the restart loop.
    // The scene is built before any map is loaded and loads the current map's tile images
    // and the characters' chip images: the map and the player start empty, as in a new
    // process, even when a program that ran before in this process (a test's, the
    // headless runner's) left its own behind.
    Map_Current() = MapState();
    Player_Reset();
    GameScene* scene = App_SceneCalls.create();
    MdLib::SetGraphRestoreCallback(&Gfx_RestoreAfterDeviceLost);
    TestPlayLog(u"タイトル処理開始\n");
    return App_RunRestartLoop(scene);
}

std::string App_BasicDataPath()
{
    return EngineSettings.exeFolder + EngineSettings.dataFolderName + "BasicData/" + BasicGameData_FileName;
}
