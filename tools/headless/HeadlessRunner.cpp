// The headless runner's logic: the script of input events, the command line, and one run
// of the program under the layer's observers. The decision that shapes it: the runner
// acts only between frames, from inside the frame observer, so that every input reaches
// the program through the same message pump as a player's would, at a frame number that
// a test can rely on.

#include "HeadlessRunner.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdInput.h"
#include "MdMovie.h"
#include "MdWindow.h"
#include "PlatformPresent.h"
#include "Win32.h"
#include "Win32Platform.h"
#include "Win32Sound.h"
#include "app/AppInternal.h"
#include "app/AppMain.h"
#include "app/GameScene.h"
#include "interpreter/VariableStore.h"

namespace Headless {

EnvironmentGuard::EnvironmentGuard(const char* name, const std::string& value) : name_(name)
{
    if (const char* previous = std::getenv(name))
        previous_ = previous;
    setenv(name, value.c_str(), 1);
}

EnvironmentGuard::~EnvironmentGuard()
{
    if (previous_)
        setenv(name_, previous_->c_str(), 1);
    else
        unsetenv(name_);
}

namespace {

namespace fs = std::filesystem;

// A presented frame past the close by this many frames means the close was not taken
// (an error panel waiting, say): the runner asks again, once per frame.
constexpr int CloseRepeatAfter = 600;

std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

bool ParseInt(const std::string& text, long long low, long long high, long long& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, code] = std::from_chars(first, last, value);
    return code == std::errc{} && end == last && value >= low && value <= high;
}

bool ParseKey(const std::string& name, SDL_Scancode& scancode)
{
    if (name.size() > 1 && name[0] == '#') {
        long long number = 0;
        if (!ParseInt(name.substr(1), 1, SDL_NUM_SCANCODES - 1, number))
            return false;
        scancode = static_cast<SDL_Scancode>(number);
        return true;
    }
    scancode = SDL_GetScancodeFromName(name.c_str());
    return scancode != SDL_SCANCODE_UNKNOWN;
}

bool ParseButton(const std::string& name, int& button)
{
    if (name == "left")
        button = SDL_BUTTON_LEFT;
    else if (name == "middle")
        button = SDL_BUTTON_MIDDLE;
    else if (name == "right")
        button = SDL_BUTTON_RIGHT;
    else
        return false;
    return true;
}

std::string ReadWholeFile(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteWholeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string JoinWords(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty())
            line += ' ';
        line += word;
    }
    return line;
}

// What the observers share with the run (the observers run on the calling thread, inside
// the program's presents and message boxes).
struct RunState {
    const RunOptions* options = nullptr;
    EventSchedule schedule;
    int closeFrame = 0;
    RunResult* result = nullptr;
};

// The tick of the library's keyboard refresh on a stepped run (the library reads the
// keys at most once per tick). It moves on with every move of the stepped clock and
// with every frame presented, after which the frame's input is queued: so the first
// key query after a frame always reads that frame's input, however little real time
// the frame took, and every update of the game reads the keys as it would at full
// speed. Process-wide and never set back, so that no run's tick meets the tick of an
// earlier run's last reading.
DWORD SteppedKeyboardTicks = 0;

DWORD SteppedKeyboardTick()
{
    return SteppedKeyboardTicks;
}

void QueueEvents(HWND window, const std::vector<ScriptEvent>& events, RunResult& result, int frame)
{
    for (const ScriptEvent& event : events) {
        if (!Platform::QueueInputEvent(window, ToSdlEvent(event)))
            result.problems.push_back("frame " + std::to_string(frame) + ": SDL refused a queued event");
    }
}

void OnFrame(RunState& state, const Platform::PresentedFrame& frame)
{
    // Only the game's own window counts (the debug output window presents too).
    if (frame.window != MdLib::MainWindow.mainWindow)
        return;
    // Nor does the library's timed refresh of the front screen on a hardware back end: it
    // shows the front screen again while the program has not drawn a frame, and how many
    // come between two frames depends on the machine's speed.
    if (MdLib::GraphicsSystem.refreshFlipInProgress != 0)
        return;
    RunResult& result = *state.result;
    const int number = ++result.framesPresented;
    if (state.options->onFrame)
        state.options->onFrame(number);

    const auto png = state.options->pngs.find(number);
    if (png != state.options->pngs.end()) {
        std::string error;
        if (!WritePng(png->second, frame.width, frame.height, frame.pixels, error))
            result.problems.push_back(error);
    }

    ++SteppedKeyboardTicks;
    QueueEvents(frame.window, state.schedule.Due(number), result, number);
    if (state.options->closeWhen && (state.closeFrame == 0 || number < state.closeFrame) &&
        state.options->closeWhen(number))
        state.closeFrame = number;
    if (state.closeFrame > 0 &&
        (number == state.closeFrame || number >= state.closeFrame + CloseRepeatAfter)) {
        ScriptEvent close;
        close.kind = ScriptEvent::Kind::Close;
        QueueEvents(frame.window, {close}, result, number);
        if (number == state.closeFrame + CloseRepeatAfter)
            result.problems.push_back("the program did not close " + std::to_string(CloseRepeatAfter) +
                                      " frames after the window close");
    }
}

std::string VariableText(std::int32_t id)
{
    if (Var_IsNumericId(id))
        return std::to_string(Var_GetInt(id));
    return Var_GetString(id);
}

// The folder that was current when the run began, put back afterwards.
class CurrentFolderGuard {
public:
    CurrentFolderGuard()
    {
        std::error_code error;
        saved_ = fs::current_path(error);
    }
    ~CurrentFolderGuard()
    {
        if (!saved_.empty())
            SetCurrentDirectoryW(Platform::FromHostPath(saved_.string()).c_str());
    }
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    fs::path saved_;
};

// ---- the stepped clock ----

// The time of the stepped clock in microseconds: it moves on only by the frame loop's
// waits. Process-wide, as the scene calls are (one run at a time).
std::int64_t SteppedMicroseconds = 0;

// Whether the sound output keeps to the stepped clock (a stepped run writing its
// sound), and what went wrong with it: an output that did not catch up with the clock.
bool SoundOnSteppedClock = false;
std::string SoundProblem;
// How long an output may take to give out the blocks the clock has made due: far more
// than mixing them takes, so that only a stuck output fails.
constexpr int SoundCatchUpLimitMs = 60000;

std::uint64_t SteppedSoundMicroseconds()
{
    return static_cast<std::uint64_t>(SteppedMicroseconds);
}

// Each move of the stepped clock lets the sound output catch up with it before the game
// goes on, so the sound written keeps step with the frames however threads are scheduled.
void KeepSoundInStep()
{
    if (!SoundOnSteppedClock || !SoundProblem.empty())
        return;
    if (!Platform::Audio::WaitForOutputsToKeepUp(SoundCatchUpLimitMs))
        SoundProblem = "the sound output did not keep up with the stepped clock at " +
                       std::to_string(SteppedMicroseconds) + " us";
}

FrameClock SteppedClock()
{
    FrameClock clock;
    clock.milliseconds = [] { return static_cast<int>((SteppedMicroseconds / 1000) & 0x7FFFFFFF); };
    clock.microseconds = [] { return static_cast<std::uint64_t>(SteppedMicroseconds); };
    clock.waitMilliseconds = [](int milliseconds) {
        if (milliseconds > 0) {
            SteppedMicroseconds += static_cast<std::int64_t>(milliseconds) * 1000;
            ++SteppedKeyboardTicks;
        }
        KeepSoundInStep();
    };
    // The frame loop's high-resolution spin waits for the clock to pass an age; here
    // each pass of it is 100 microseconds, so a spun frame lasts 16.7 ms.
    clock.spinPass = [] {
        SteppedMicroseconds += 100;
        ++SteppedKeyboardTicks;
        KeepSoundInStep();
    };
    return clock;
}

// The movie clock on the same stepped time, so that movies advance by the game's frames.
std::uint64_t SteppedMovieMicroseconds()
{
    return static_cast<std::uint64_t>(SteppedMicroseconds);
}

// The scene maker in place when the run began; the runner's maker builds the scene with
// it and puts the stepped clock in.
GameScene* (*CreateSceneBeforeRun)() = nullptr;

GameScene* CreateSceneOnSteppedClock()
{
    GameScene* scene = CreateSceneBeforeRun();
    if (scene != nullptr)
        scene->clock = SteppedClock();
    return scene;
}

// The display's refresh clock of the layer, stepped for the run: a vertical-blank wait
// moves it to the next tick, and the library measures and waits for the vertical
// blank on it (in microseconds), its sleeps moving it on instead of passing real time.
std::uint64_t SteppedRefreshNow()
{
    return Platform::SteppedRefreshMicroseconds();
}

std::uint64_t RefreshCountsPerMillisecond()
{
    return 1000;
}

void SteppedRefreshSleep(int milliseconds)
{
    if (milliseconds > 0)
        Platform::SetSteppedRefreshMicroseconds(SteppedRefreshNow() + static_cast<std::uint64_t>(milliseconds) * 1000u);
}

// Puts the runner's scene maker and the stepped refresh clock in for a run, and what
// was there before back afterwards.
class SteppedClockGuard {
public:
    explicit SteppedClockGuard(bool on) : on_(on), optionsBefore_(Platform::GetGraphicsOptions())
    {
        if (!on_)
            return;
        SteppedMicroseconds = 0;
        CreateSceneBeforeRun = App_SceneCalls.create;
        App_SceneCalls.create = &CreateSceneOnSteppedClock;
        MdLib::SetMovieClock(&SteppedMovieMicroseconds);
        Platform::GraphicsOptions options = optionsBefore_;
        options.direct3D9.steppedRefresh = true;
        Platform::SetGraphicsOptions(options);
        Platform::SetSteppedRefreshMicroseconds(0);
        MdLib::SetVSyncClockD3D9(MdLib::VSyncClockD3D9{&SteppedRefreshNow, &RefreshCountsPerMillisecond,
                                                       &SteppedRefreshSleep});
        MdLib::SetKeyboardRefreshClock(&SteppedKeyboardTick);
    }
    ~SteppedClockGuard()
    {
        if (!on_)
            return;
        App_SceneCalls.create = CreateSceneBeforeRun;
        MdLib::SetMovieClock(nullptr);
        MdLib::SetVSyncClockD3D9(MdLib::VSyncClockD3D9{});
        MdLib::SetKeyboardRefreshClock(nullptr);
        Platform::SetGraphicsOptions(optionsBefore_);
    }
    SteppedClockGuard(const SteppedClockGuard&) = delete;
    SteppedClockGuard& operator=(const SteppedClockGuard&) = delete;

private:
    bool on_;
    Platform::GraphicsOptions optionsBefore_;
};

// Offers the run's graphics back end through the layer's graphics options, and puts the
// options before the run back afterwards. The forced "no GL" and the capability profile
// set before the run stay as they are: a run asked for Direct3D 11 without GL gets the
// library's software path, as a player on such a machine would.
class BackEndGuard {
public:
    explicit BackEndGuard(BackEnd backEnd) : before_(Platform::GetGraphicsOptions())
    {
        Platform::GraphicsOptions options = before_;
        Platform::OfferBackEnd(backEnd, &options);
        Platform::SetGraphicsOptions(options);
    }
    ~BackEndGuard() { Platform::SetGraphicsOptions(before_); }
    BackEndGuard(const BackEndGuard&) = delete;
    BackEndGuard& operator=(const BackEndGuard&) = delete;

private:
    Platform::GraphicsOptions before_;
};

// The library keeps the graphics choices a program makes before its start ("no
// hardware", "no Direct3D 11", "no Direct3D 9Ex") across a library end and start, as a
// program that starts it again expects. A run stands for a new process, so each begins
// from the library's defaults: an earlier run's "SoftModeFlag=1" or old-DirectX setting
// must not choose the next run's back end.
void PutLibraryStartSettingsBack()
{
    MdLib::HardwareForbiddenFlag = 0;
    MdLib::Direct3D11ForbiddenFlag = 0;
    MdLib::D3D9Start.Direct3D9ExDisabled = 0;
}

// ---- the disk audio driver ----

// SDL's audio on its disk driver, writing to the file, for the life of the guard; the
// file's environment variable is put back and SDL's audio stopped afterwards, so that
// the next run starts the driver it names. SDL's audio stays up between runs otherwise
// (the layer starts it once), so the driver is started here rather than named. On the
// stepped clock the driver keeps no pace of its own (no sleep between blocks): the
// output keeps to the stepped clock instead.
class DiskAudioGuard {
public:
    DiskAudioGuard(const std::string& file, bool stepped) : on_(!file.empty())
    {
        if (!on_)
            return;
        // SDL opens the file once the program has made the game folder current.
        std::error_code error;
        const fs::path absolute = fs::absolute(file, error);
        file_.emplace("SDL_DISKAUDIOFILE", error ? file : absolute.string());
        if (stepped) {
            delay_.emplace("SDL_DISKAUDIODELAY", "0");
            SoundOnSteppedClock = true;
            Platform::Audio::SetOutputClock(&SteppedSoundMicroseconds);
        }
        SDL_AudioQuit();
        if (SDL_AudioInit("disk") != 0)
            error_ = std::string("SDL's disk audio driver did not start: ") + SDL_GetError();
    }
    ~DiskAudioGuard()
    {
        if (!on_)
            return;
        SDL_AudioQuit();
        Platform::Audio::SetOutputClock(nullptr);
        SoundOnSteppedClock = false;
    }
    DiskAudioGuard(const DiskAudioGuard&) = delete;
    DiskAudioGuard& operator=(const DiskAudioGuard&) = delete;

    const std::string& Error() const { return error_; }

private:
    bool on_;
    std::optional<EnvironmentGuard> file_;
    std::optional<EnvironmentGuard> delay_;
    std::string error_;
};

// A relative output path taken from the current folder ("" stays "").
std::string FromCurrentFolder(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.string();
}

RunOptions WithOutputsFromCurrentFolder(const RunOptions& given)
{
    RunOptions options = given;
    for (auto& entry : options.pngs)
        entry.second = FromCurrentFolder(entry.second);
    options.variablesPath = FromCurrentFolder(options.variablesPath);
    for (auto& copy : options.copySaves)
        copy.second = FromCurrentFolder(copy.second);
    options.boxesPath = FromCurrentFolder(options.boxesPath);
    options.audioFile = FromCurrentFolder(options.audioFile);
    return options;
}

}  // namespace

// ---- script ----

bool ParseScriptLine(const std::string& line, std::vector<ScriptEvent>& out, std::string& error)
{
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty() || words[0][0] == '#')
        return true;
    if (words.size() < 2) {
        error = "an event needs a frame number and an action: \"" + line + "\"";
        return false;
    }
    long long frame = 0;
    if (!ParseInt(words[0], 1, 100000000, frame)) {
        error = "not a frame number (1 or more): \"" + words[0] + "\"";
        return false;
    }
    ScriptEvent event;
    event.frame = static_cast<int>(frame);
    const std::string& action = words[1];
    const std::size_t operands = words.size() - 2;

    if (action == "key-down" || action == "key-up" || action == "key") {
        if (operands != 1 || !ParseKey(words[2], event.scancode)) {
            error = "\"" + action + "\" needs one key name (SDL scancode name or #number): \"" + line + "\"";
            return false;
        }
        event.kind = action == "key-up" ? ScriptEvent::Kind::KeyUp : ScriptEvent::Kind::KeyDown;
        out.push_back(event);
        if (action == "key") {
            event.kind = ScriptEvent::Kind::KeyUp;
            ++event.frame;
            out.push_back(event);
        }
        return true;
    }
    if (action == "mouse-move" || action == "mouse-down" || action == "mouse-up" || action == "click") {
        const bool withButton = action != "mouse-move";
        long long x = 0;
        long long y = 0;
        const bool sized = operands == 2 || (withButton && operands == 3);
        if (!sized || !ParseInt(words[2], -100000, 100000, x) || !ParseInt(words[3], -100000, 100000, y) ||
            (operands == 3 && !ParseButton(words[4], event.button))) {
            error = "\"" + action + "\" needs x and y" + (withButton ? " and an optional left|middle|right" : "") +
                    ": \"" + line + "\"";
            return false;
        }
        event.x = static_cast<int>(x);
        event.y = static_cast<int>(y);
        if (action == "mouse-move") {
            event.kind = ScriptEvent::Kind::MouseMove;
        } else {
            event.kind = action == "mouse-up" ? ScriptEvent::Kind::MouseUp : ScriptEvent::Kind::MouseDown;
        }
        out.push_back(event);
        if (action == "click") {
            event.kind = ScriptEvent::Kind::MouseUp;
            ++event.frame;
            out.push_back(event);
        }
        return true;
    }
    if (action == "text") {
        // The text is the rest of the line after the action and one blank, kept as written.
        std::size_t at = line.find_first_of(" \t", line.find_first_not_of(" \t"));   // past the frame
        at = line.find_first_not_of(" \t", at) + action.size();                     // past the action
        const std::string text = at < line.size() ? line.substr(at + 1) : std::string();
        if (operands == 0 || text.empty() || text.size() > ScriptTextMaxBytes) {
            error = "\"text\" needs 1 to " + std::to_string(ScriptTextMaxBytes) + " bytes of text: \"" + line + "\"";
            return false;
        }
        event.kind = ScriptEvent::Kind::Text;
        event.text = text;
        out.push_back(event);
        return true;
    }
    if (action == "close" && operands == 0) {
        event.kind = ScriptEvent::Kind::Close;
        out.push_back(event);
        return true;
    }
    if ((action == "focus-out" || action == "focus-in") && operands == 0) {
        event.kind = action == "focus-out" ? ScriptEvent::Kind::FocusOut : ScriptEvent::Kind::FocusIn;
        out.push_back(event);
        return true;
    }
    error = "unknown action: \"" + line + "\"";
    return false;
}

bool ParseScript(const std::string& text, std::vector<ScriptEvent>& out, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string lineError;
        if (!ParseScriptLine(line, out, lineError)) {
            error = "line " + std::to_string(number) + ": " + lineError;
            return false;
        }
    }
    return true;
}

void EventSchedule::Add(const ScriptEvent& event)
{
    byFrame_[event.frame].push_back(event);
}

std::vector<ScriptEvent> EventSchedule::Due(int frame) const
{
    const auto found = byFrame_.find(frame);
    return found != byFrame_.end() ? found->second : std::vector<ScriptEvent>{};
}

int EventSchedule::LastFrame() const
{
    return byFrame_.empty() ? 0 : byFrame_.rbegin()->first;
}

SDL_Event ToSdlEvent(const ScriptEvent& event)
{
    SDL_Event sdl{};
    switch (event.kind) {
    case ScriptEvent::Kind::KeyDown:
    case ScriptEvent::Kind::KeyUp:
        sdl.type = event.kind == ScriptEvent::Kind::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
        sdl.key.state = event.kind == ScriptEvent::Kind::KeyDown ? SDL_PRESSED : SDL_RELEASED;
        sdl.key.keysym.scancode = event.scancode;
        sdl.key.keysym.sym = SDL_GetKeyFromScancode(event.scancode);
        break;
    case ScriptEvent::Kind::MouseMove:
        sdl.type = SDL_MOUSEMOTION;
        sdl.motion.x = event.x;
        sdl.motion.y = event.y;
        break;
    case ScriptEvent::Kind::MouseDown:
    case ScriptEvent::Kind::MouseUp:
        sdl.type = event.kind == ScriptEvent::Kind::MouseDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        sdl.button.state = event.kind == ScriptEvent::Kind::MouseDown ? SDL_PRESSED : SDL_RELEASED;
        sdl.button.button = static_cast<Uint8>(event.button);
        sdl.button.clicks = 1;
        sdl.button.x = event.x;
        sdl.button.y = event.y;
        break;
    case ScriptEvent::Kind::Text:
        sdl.type = SDL_TEXTINPUT;
        std::memcpy(sdl.text.text, event.text.data(), std::min(event.text.size(), sizeof(sdl.text.text) - 1));
        break;
    case ScriptEvent::Kind::Close:
        sdl.type = SDL_WINDOWEVENT;
        sdl.window.event = SDL_WINDOWEVENT_CLOSE;
        break;
    case ScriptEvent::Kind::FocusOut:
    case ScriptEvent::Kind::FocusIn:
        sdl.type = SDL_WINDOWEVENT;
        sdl.window.event = static_cast<Uint8>(event.kind == ScriptEvent::Kind::FocusOut ? SDL_WINDOWEVENT_FOCUS_LOST
                                                                                           : SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
    }
    return sdl;
}

// ---- command line ----

namespace {

// The options that take a value (the word after them).
bool TakesValue(const std::string& arg)
{
    static const char* const Options[] = {"--game", "--arg",       "--frames",    "--event", "--script", "--png",
                                          "--var",  "--dump-vars", "--copy-save", "--boxes", "--audio", "--back-end"};
    for (const char* option : Options)
        if (arg == option)
            return true;
    return false;
}

}  // namespace

std::string Usage()
{
    return "usage: headless [options] [-- game words...]\n"
           "Runs the player on a game with SDL's dummy video and audio, and answers its exit status.\n"
           "  --game FOLDER        the game folder (holding \"Data/\" or a data archive); default: .\n"
           "  --arg WORD           a word of the game's command line (Test_Of_Main, Use_Debug_Window,\n"
           "                       -f, ...); repeatable; the words after \"--\" count too\n"
           "  --frames N           close the window after N presented frames (a hardware back\n"
           "                       end's timed refresh of the front screen is no frame)\n"
           "  --event \"F ACTION\"   one scripted input at frame F (see below); repeatable\n"
           "  --script FILE        scripted inputs, one per line ('#' starts a comment)\n"
           "  --png F=FILE         write presented frame F as a PNG; repeatable\n"
           "  --var ID[,ID...]     read these variable IDs after the run; repeatable\n"
           "  --dump-vars FILE     write the variables as ID=value lines to FILE (default: stdout)\n"
           "  --copy-save NAME=DEST  copy NAME (relative to the game folder) to DEST after the run\n"
           "  --boxes FILE         write every message box shown to FILE\n"
           "  --stepped-clock      keep the game's frame time on a clock stepped by its own waits:\n"
           "                       no frame is left undrawn, each presented frame is one update;\n"
           "                       the display's refresh clock steps too\n"
           "  --audio FILE         write the sound output to FILE (SDL's disk driver: raw stereo\n"
           "                       32-bit float at 44,100 Hz), in real time, or with\n"
           "                       --stepped-clock in step with the game's frames\n"
           "  --back-end NAME      the graphics the player is offered: software (default; no\n"
           "                       Direct3D module), d3d11 (Direct3D 11 over OpenGL; without\n"
           "                       an OpenGL 3.3 context the player still draws in software)\n"
           "                       d3d9 (Direct3D 9 over OpenGL, the same way) or machine (as\n"
           "                       a player's machine: Direct3D 11 and 9 only where OpenGL runs\n"
           "                       on graphics hardware)\n"
           "Relative FILE and DEST paths are taken from the folder the runner was started in.\n"
           "Actions: key-down K, key-up K, key K (press, release next frame), mouse-move X Y,\n"
           "mouse-down X Y [left|middle|right], mouse-up X Y [...], click X Y [...], close,\n"
           "focus-out, focus-in (the window loses or gets back the keyboard focus).\n"
           "K is an SDL scancode name (Z, Return, Escape, Left, F12) or #number. Frames count from 1;\n"
           "an input at frame F is queued after frame F is presented.\n"
           "Exit status: the program's, or 2 when the runner could not do what was asked.\n";
}

bool ParseArguments(const std::vector<std::string>& args, RunOptions& options, bool& helpWanted,
                    std::string& error)
{
    helpWanted = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            options.gameWords.insert(options.gameWords.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     args.end());
            return true;
        }
        if (arg == "--help" || arg == "-h") {
            helpWanted = true;
            return true;
        }
        if (arg == "--stepped-clock") {
            options.steppedClock = true;
            continue;
        }
        if (!TakesValue(arg)) {
            error = arg.rfind("-", 0) == 0 ? "unknown option: " + arg : "unknown argument: " + arg;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "option " + arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        const std::size_t equals = value.find('=');
        if (arg == "--game") {
            options.gameFolder = value;
        } else if (arg == "--arg") {
            options.gameWords.push_back(value);
        } else if (arg == "--frames") {
            long long frames = 0;
            if (!ParseInt(value, 1, 100000000, frames)) {
                error = "--frames needs a number of frames (1 or more): " + value;
                return false;
            }
            options.frames = static_cast<int>(frames);
        } else if (arg == "--event") {
            if (!ParseScriptLine(value, options.events, error))
                return false;
        } else if (arg == "--script") {
            bool ok = false;
            const std::string text = ReadWholeFile(value, ok);
            if (!ok) {
                error = "cannot read the script " + value;
                return false;
            }
            std::string scriptError;
            if (!ParseScript(text, options.events, scriptError)) {
                error = value + ": " + scriptError;
                return false;
            }
        } else if (arg == "--png") {
            long long frame = 0;
            if (equals == std::string::npos || equals + 1 == value.size() ||
                !ParseInt(value.substr(0, equals), 1, 100000000, frame)) {
                error = "--png needs FRAME=FILE: " + value;
                return false;
            }
            options.pngs[static_cast<int>(frame)] = value.substr(equals + 1);
        } else if (arg == "--var") {
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                long long id = 0;
                if (!ParseInt(item, INT32_MIN, INT32_MAX, id)) {
                    error = "--var needs variable IDs: " + value;
                    return false;
                }
                options.variables.push_back(static_cast<std::int32_t>(id));
            }
        } else if (arg == "--dump-vars") {
            options.variablesPath = value;
        } else if (arg == "--copy-save") {
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
                error = "--copy-save needs NAME=DEST: " + value;
                return false;
            }
            options.copySaves.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (arg == "--boxes") {
            options.boxesPath = value;
        } else if (arg == "--audio") {
            options.audioFile = value;
        } else if (arg == "--back-end") {
            if (!Platform::BackEndChoiceFromName(value, &options.backEnd)) {
                error = "--back-end needs software, d3d11, d3d9 or machine: " + value;
                return false;
            }
        }
    }
    return true;
}

// ---- the run ----

RunResult RunGame(const RunOptions& given)
{
    // The program makes the game folder current while it runs: every file the runner
    // writes is named from the folder current now.
    const RunOptions options = WithOutputsFromCurrentFolder(given);
    RunResult result;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    std::error_code fsError;
    const fs::path folder = fs::absolute(options.gameFolder, fsError);
    if (fsError || !fs::is_directory(folder, fsError)) {
        result.exitStatus = 2;
        result.problems.push_back("no game folder " + options.gameFolder);
        return result;
    }

    RunState state;
    state.options = &options;
    state.result = &result;
    // The earliest close, scripted or by --frames, ends the run; the runner repeats it
    // should the program not take it.
    auto closeAt = [&state](int frame) {
        if (state.closeFrame == 0 || frame < state.closeFrame)
            state.closeFrame = frame;
    };
    for (const ScriptEvent& event : options.events) {
        if (event.kind == ScriptEvent::Kind::Close)
            closeAt(event.frame);
        else
            state.schedule.Add(event);
    }
    if (options.frames > 0)
        closeAt(options.frames);

    SoundProblem.clear();
    DiskAudioGuard diskAudio(options.audioFile, options.steppedClock);
    if (!diskAudio.Error().empty()) {
        result.exitStatus = 2;
        result.problems.push_back(diskAudio.Error());
        return result;
    }
    {
        CurrentFolderGuard currentFolder;
        SteppedClockGuard steppedClock(options.steppedClock);
        BackEndGuard backEnd(options.backEnd);
        PutLibraryStartSettingsBack();
        const std::u16string windowsFolder = Platform::FromHostPath(folder.lexically_normal().string());
        Platform::SetGameFolder(windowsFolder.c_str());
        SetCurrentDirectoryW(windowsFolder.c_str());

        Platform::SetFrameObserver([&state](const Platform::PresentedFrame& frame) { OnFrame(state, frame); });
        Platform::SetMessageBoxObserver([&result](const Platform::ShownMessageBox& box) {
            result.boxes.push_back({box.caption, box.text, box.type, box.buttons});
        });

        const std::string commandLine = JoinWords(options.gameWords);
        result.exitStatus = App_WinMain(GetModuleHandleW(nullptr), nullptr, commandLine.c_str(), 1);

        Platform::SetFrameObserver({});
        Platform::SetMessageBoxObserver({});
        Platform::SetGameFolder(nullptr);
    }

    if (!SoundProblem.empty())
        result.problems.push_back(SoundProblem);

    // A frame asked for but never presented gives no file: say so.
    for (const auto& [frame, path] : options.pngs) {
        if (frame > result.framesPresented)
            result.problems.push_back("frame " + std::to_string(frame) + " was never presented (" +
                                      std::to_string(result.framesPresented) + " frames); " + path +
                                      " not written");
    }

    for (std::int32_t id : options.variables)
        result.variables.emplace_back(id, VariableText(id));
    if (!options.variablesPath.empty() && !WriteWholeFile(options.variablesPath, FormatVariables(result.variables)))
        result.problems.push_back("cannot write the variables to " + options.variablesPath);

    for (const auto& [name, destination] : options.copySaves) {
        // Game data names its files in any case; the layer finds them the same way.
        std::string source = Platform::ToHostPath(Platform::FromHostPath((folder / name).string()).c_str());
        if (source.empty())
            source = (folder / name).string();
        fs::copy_file(source, destination, fs::copy_options::overwrite_existing, fsError);
        if (fsError)
            result.problems.push_back("cannot copy " + name + " to " + destination + ": " + fsError.message());
    }

    if (!options.boxesPath.empty() && !WriteWholeFile(options.boxesPath, FormatBoxes(result.boxes)))
        result.problems.push_back("cannot write the message boxes to " + options.boxesPath);
    return result;
}

std::string FormatVariables(const std::vector<std::pair<std::int32_t, std::string>>& variables)
{
    std::string text;
    for (const auto& [id, value] : variables)
        text += std::to_string(id) + "=" + value + "\n";
    return text;
}

std::string FormatBoxes(const std::vector<ShownBox>& boxes)
{
    std::string text;
    for (const ShownBox& box : boxes) {
        text += "caption: " + box.caption + "\n";
        text += "type: " + std::to_string(box.type) + "\n";
        text += box.text + "\n";
        text += "--------\n";
    }
    return text;
}

// ---- PNG ----

bool WritePng(const std::string& path, int width, int height, const std::uint32_t* pixels, std::string& error)
{
    if (width <= 0 || height <= 0 || pixels == nullptr) {
        error = path + ": empty frame";
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = path + ": libpng could not start";
        return false;
    }
    // The rows are converted before libpng is called, so that its error jump leaves no
    // object of ours half-built.
    std::vector<png_byte> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i) {
        const std::uint32_t pixel = pixels[i];
        rgb[i * 3] = static_cast<png_byte>((pixel >> 16) & 0xFF);
        rgb[i * 3 + 1] = static_cast<png_byte>((pixel >> 8) & 0xFF);
        rgb[i * 3 + 2] = static_cast<png_byte>(pixel & 0xFF);
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;

    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = path + ": libpng failed to write";
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace Headless
