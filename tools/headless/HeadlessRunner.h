#pragma once

// The headless runner: plays a game with the real program inside this process, under
// SDL's dummy video and audio drivers, and watches it through the window layer's two
// observers. The frame observer counts presented frames, keeps the ones asked for as PNG
// files and, after each frame, queues the input that a script schedules for it; the
// message-box observer records every box the program shows. When the program ends, the
// runner reads the variables asked for, copies save files out of the game folder and
// answers the program's exit status.
//
// Frames are numbered from 1 in the order they are presented. An event scheduled "at
// frame N" is queued right after frame N has been presented, so the program's next
// message pump sees it. The whole run happens on the calling thread; only one run at a
// time (the observers and the program's state are process-wide).

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PlatformPresent.h"

namespace Headless {

// One scheduled input. Key events name an SDL scancode; mouse events give client
// coordinates and, for buttons, SDL's button number; a text event carries typed UTF-8.
// FocusOut and FocusIn are the window losing and getting back the keyboard focus, as
// when the user switches to another program and back.
struct ScriptEvent {
    enum class Kind { KeyDown, KeyUp, MouseMove, MouseDown, MouseUp, Close, Text, FocusOut, FocusIn };
    int frame = 1;
    Kind kind = Kind::Close;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    int x = 0;
    int y = 0;
    int button = SDL_BUTTON_LEFT;
    std::string text;
};

// The most bytes one text event carries (SDL's text-input record less its terminator).
inline constexpr std::size_t ScriptTextMaxBytes = 31;

// Parses one script line into events (a "key" or "click" line gives a press at its
// frame and the release one frame later). Blank lines and lines starting with '#' give
// no event. False with error set on a malformed line. Forms:
//   <frame> key-down <key>       <frame> key-up <key>       <frame> key <key>
//   <frame> mouse-move <x> <y>
//   <frame> mouse-down <x> <y> [left|middle|right]   <frame> mouse-up <x> <y> [...]
//   <frame> click <x> <y> [left|middle|right]
//   <frame> close
//   <frame> focus-out            <frame> focus-in
//   <frame> text <string>        (an SDL text-input event: the rest of the line after one
//                                 blank, 1 to 31 bytes)
// <key> is an SDL scancode name ("Z", "Return", "Left", "F12") or "#<number>".
bool ParseScriptLine(const std::string& line, std::vector<ScriptEvent>& out, std::string& error);
// A whole script, line by line; the error names the line number.
bool ParseScript(const std::string& text, std::vector<ScriptEvent>& out, std::string& error);

// The scheduled events by frame, in the order given within a frame.
class EventSchedule {
public:
    void Add(const ScriptEvent& event);
    // The events scheduled for this frame (empty when none).
    std::vector<ScriptEvent> Due(int frame) const;
    // The last frame with an event; 0 when none.
    int LastFrame() const;

private:
    std::map<int, std::vector<ScriptEvent>> byFrame_;
};

// The SDL event an input stands for (window ids left 0: the layer fills them in).
SDL_Event ToSdlEvent(const ScriptEvent& event);

// The graphics back end a run offers the library, the player's own choices: Software
// offers no Direct3D module, so the library draws in software; Direct3D11 offers
// "d3d11.dll" and "dxgi.dll" (over the layer's OpenGL), which the library then tries
// first, whatever the GL runs on; Direct3D9 offers "d3d9.dll" alone the same way; Machine
// offers them as a player's machine does, only where the GL runs on graphics hardware.
using BackEnd = Platform::BackEndChoice;

struct RunOptions {
    // The game folder: the program finds its data there ("Data/" or a data archive).
    std::string gameFolder = ".";
    // Words of the program's command line ("Test_Of_Main", "Use_Debug_Window", ...).
    std::vector<std::string> gameWords;
    std::vector<ScriptEvent> events;
    // Close the window after this many presented frames; 0: never (the script or the
    // game ends the run).
    int frames = 0;
    // Presented frames to write as PNG: frame number -> file.
    std::map<int, std::string> pngs;
    // Variable IDs to read after the run, and the file that receives them ("": none;
    // the program prints them).
    std::vector<std::int32_t> variables;
    std::string variablesPath;
    // Save files to copy after the run: path relative to the game folder -> destination.
    std::vector<std::pair<std::string, std::string>> copySaves;
    // File that receives every message box shown ("": none).
    std::string boxesPath;
    // Called for every presented frame of the game's window with its number, before the
    // frame's input is queued (benchmarks time the frames with it).
    std::function<void(int frame)> onFrame;
    // Asked after each presented frame of the game's window (after onFrame and the
    // frame's input): true closes the window at that frame, as `frames` would.
    std::function<bool(int frame)> closeWhen;
    // The game's frame loop keeps time on a clock that only its own frame waits move on,
    // instead of the wall clock: no frame is ever late, so none is left undrawn to catch
    // up, and once the loop runs every presented frame is exactly one update of the game
    // (a game speed lowered by "FrameSkip" still draws every 2nd or 4th update, as the
    // game asks). The waits take no real time; movies run on the same clock, so they
    // advance by the game's frames. The display's refresh clock is stepped too: the
    // start's measurement of the vertical blank and its waits read it and move it on,
    // without waiting. The library's keyboard refresh (at most one reading of the keys
    // per tick) keeps a tick that moves with that clock and with every presented frame,
    // so the first key query after a frame always reads the input queued at it. Off:
    // the game keeps real time, as for a player (benchmarks time the frames so).
    bool steppedClock = false;
    // Sends the sound output to this file through SDL's disk audio driver: raw stereo
    // 32-bit float frames at 44,100 Hz; a relative path is taken from the folder current
    // when the run begins. "": the driver the environment names (the dummy one by
    // default), no file. The output keeps real time, or, with steppedClock, the stepped
    // clock: the frames of sound written keep step with the game's frames (each frame's
    // wait lets the output catch up with the clock, whole device blocks of 256 frames),
    // and the output waits for the library's mixing instead of padding with silence.
    std::string audioFile;
    // The graphics back end offered for the run (the layer's graphics options are set for
    // the run and put back afterwards; the forced "no GL" set before the run stays).
    BackEnd backEnd = BackEnd::Software;
};

struct ShownBox {
    std::string caption;
    std::string text;
    unsigned type = 0;
    // The labels of its buttons, in the order shown.
    std::vector<std::string> buttons;
};

struct RunResult {
    // The program's exit status.
    int exitStatus = 0;
    int framesPresented = 0;
    std::vector<ShownBox> boxes;
    // The variables asked for, with their values as text (numbers in decimal).
    std::vector<std::pair<std::int32_t, std::string>> variables;
    // Whatever the runner could not do (a frame never presented, a file not written);
    // empty when it did everything asked.
    std::vector<std::string> problems;
};

// Parses the runner's command line (argv[0] excluded). False with error set on a bad
// option. helpWanted is set for "--help".
bool ParseArguments(const std::vector<std::string>& args, RunOptions& options, bool& helpWanted,
                    std::string& error);
// The usage text.
std::string Usage();

// Runs the program once with the options. Sets SDL_VIDEODRIVER and SDL_AUDIODRIVER to
// "dummy" unless they are set, makes the game folder the program's folder and the
// current folder (the previous current folder is restored afterwards; relative output
// paths, PNG, variables, saves' destinations, boxes and audio, are all taken from the
// folder current when the run begins), and removes the
// observers when the program has returned. Each run starts from the library's default
// graphics start settings (hardware and Direct3D 11 allowed), whatever an earlier run
// in the process set. With an audio file, SDL's audio runs on its
// disk driver for the run and is stopped afterwards (a later run starts its own).
RunResult RunGame(const RunOptions& options);

// The variables as the runner writes them: one line "ID=value" each.
std::string FormatVariables(const std::vector<std::pair<std::int32_t, std::string>>& variables);

// The message boxes as the runner writes them: per box a line "caption: ...", a line
// "type: <number>", the text, and a line "--------".
std::string FormatBoxes(const std::vector<ShownBox>& boxes);

// Writes XRGB8 pixels (bytes blue, green, red, unused; rows top-down, `width` pixels per
// row) as an 8-bit RGB PNG. False with error set on failure.
bool WritePng(const std::string& path, int width, int height, const std::uint32_t* pixels, std::string& error);

// Sets an environment variable for the life of the guard, then puts back what was there.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, const std::string& value);
    ~EnvironmentGuard();
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace Headless
