// The library's life cycle and its process-wide flags: start-up, shut-down
// and the per-frame message pump, the end request, the asynchronous-loading
// switch and the last error; and the clocks, the frame wait, the local date,
// the text clipboard and the fatal exit.
//
// Start-up and shut-down run every component in a fixed order. Components
// that this build does not have yet (graphics, sound, movies, images, text
// input, models, the network, ...) are reached through LibraryComponentHooks:
// a null entry means the component is absent and its step is skipped with the
// answer documented at the entry; the issue that builds a component fills its
// entries.
#pragma once

#include <cstdint>

#include "Win32Types.h"

namespace MdLib {

// ---- the life-cycle record ----

struct LibrarySystemState {
  int initialised;                    // from text-input start-up until shut-down has ended every component
  int startingUp;                     // while InitializeLibraryCore runs
  std::uint64_t performanceFrequency; // counts per second, read once by start-up
  int performanceCounterAvailable;    // the frequency is non-zero
  WCHAR startFolder[3072 / 2];        // the working folder at start-up, made current again by shut-down
  int endRequest;
  int asyncLoadEnabled;
  int lastErrorCode;                  // of the last log line that carried an error code
  WCHAR lastErrorText[4096];          // its text, cut to 4095 units
  int pumpRunning;                    // while PumpWindowMessagesCore runs
  int textInputGuard;                 // while the pump runs the text-input frame
  unsigned int pumpCount;             // calls of the core pump that went past the guard (wraps)
};

extern LibrarySystemState LibrarySystem;

// ---- components that arrive later ----

// Every entry is optional. Null means the component is not part of this
// build: its step is skipped (with the answer given after "null:" where the
// step has one). The graphics queries that the window layer shares (the
// resolution mode, the requested colour depth, presenting) are entries of
// WindowGraphics (MdWindow.h).
struct LibraryComponentHooks {
  // Start-up, in the order the steps run.
  int (*checkDisplayMode)();            // full screen with a resolution mode only; null: no display list, no check
  int (*installGraphRestoreCallback)(); // null: no restore callback
  int (*startSoundConversion)();        // result ignored; null: no sound conversion
  int (*startSoundSystem)();            // result ignored; null: no sound
  int (*startImageModule)();            // result ignored; null: no image module
  int (*startSoftImageManager)();       // null: no soft images
  int (*startMovieSystem)();            // null: no movies
  int (*startGraphicsSystem)();         // negative fails start-up; null: no graphics, start-up goes on
  int (*startTextInput)();              // null: no text input
  int (*setUpOnScreenLog)();            // result ignored; null: no on-screen log
  int (*changeDrawTarget)(int screen);  // -2 back screen, -4 front screen; null: no draw target
  int (*startModelModule)();            // negative fails start-up; null: no models
  int (*startLive2D)();                 // result ignored; null: no Live2D

  // Shut-down, in the order the steps run; null: nothing to end.
  int (*releaseAllSoftImages)();
  int (*endOnScreenLog)();
  int (*endNetwork)();
  int (*endLive2D)();
  int (*endMusicPlayback)();            // the single background-music handle
  int (*endModelModule)();
  int (*endGraphicsSystem)();
  int (*endImageModule)();
  int (*endSoftImageManager)();
  int (*endMovieSystem)();
  int (*endTextInput)();
  int (*endSoundSystem)();
  int (*endSoundConversion)();

  // Services of the message pump; null: nothing to serve.
  int (*pumpNetworkMessages)(int flag);
  int (*runStreamingSoundSteps)();      // single-processor machines: streams and beeps, soft-sound players, buffer cycles, playing list
  int (*deleteFinishedOneShotSounds)();
  int (*releaseD3D9AuxObjects)();
  int (*updateMidiPlayStates)();
  int (*handleAudioDeviceChange)();
};

extern LibraryComponentHooks LibraryComponents;

// The per-call step of character input; it may pump messages itself (the
// pump's text-input guard stops that pump from running it again). Null: no
// text input.
extern int (*ProcessTextInputFrameHook)();

// ---- start-up, shut-down and the pump ----

// 0 when started (or already started), -1 on failure. Under the call lock.
int InitializeLibrary();
// 0. Ends every component under the call lock and then releases the lock's
// own resources; does nothing before start-up.
int ShutdownLibrary();
// 0 to go on, -1 when the program has to end. Under the call lock.
int PumpWindowMessages();

// The same without the call lock.
int InitializeLibraryCore();
int ShutdownLibraryCore();
int PumpWindowMessagesCore();

int SetLibraryEndRequest();
int ClearLibraryEndRequest();
int GetLibraryEndRequest();

// When on, loading functions queue asynchronous jobs instead of loading at once.
int SetAsyncLoadEnabled(int flag);
int IsAsyncLoadEnabled();

// Stores the code and the text (wide character code, may be null) as the last error; 0.
int SetLibraryLastError(int code, const WCHAR* text);
int GetLibraryLastErrorCode();
const WCHAR* GetLibraryLastErrorText();

// ---- clocks ----
// Every clock makes the Windows function table present first.

// timeGetTime with bit 31 cleared; -1 when winmm is not present.
int GetMillisecondCount();
// Microseconds from the performance counter; without one timeGetTime x 1000;
// all bits set when winmm is missing too.
std::uint64_t GetMicrosecondCount();
// The raw performance counter; without one timeGetTime; 0 when winmm is missing too.
std::uint64_t GetPerfCount();
// Conversions with the frequency read at start-up; all give 0 while the
// frequency is 0 (before start-up, or without a performance counter).
// A negative time converts as 0.
std::uint64_t MillisecondsToPerfCount(std::int64_t milliseconds);
std::uint64_t PerfCountToMicroseconds(std::uint64_t counts);
std::uint64_t PerfCountToNanoseconds(std::uint64_t counts);

// The frame wait: pumps the messages about once a millisecond and rests in
// between until only the spin margin is left (kWaitSpinMarginMicroseconds,
// MdSystemWin.h), then spins to the exact end; a wait within the margin only
// spins. Returns early, at its next pump, when the program has to end; a
// negative time returns at once. 0.
int WaitMilliseconds(int milliseconds);

// Rests the calling thread for at least the given microseconds on a
// high-resolution waitable timer, which ends a rest of less than a
// millisecond on time. 0 after the rest, and at once for 0 or less; -1 at
// once when the system offers no such timer (the caller spins instead).
int SleepMicroseconds(int microseconds);

struct LocalDateTime {
  int Year;
  int Month;    // 1 to 12
  int Day;
  int Hour;
  int Minute;
  int Second;
};
int GetLocalDateTime(LocalDateTime* dateTime);

// ---- clipboard (main thread) ----

// With a buffer: 0 and the text copied in. Without: the byte size of the
// clipboard's text block plus 1. -1 when the clipboard cannot be opened or
// holds no text.
int ReadClipboardTextCore(WCHAR* bufferOrNull);
// 0; -1 when the text block cannot be allocated. A clipboard that cannot be
// opened is a silent failure (0).
int WriteClipboardTextCore(const WCHAR* text);
int ReadClipboardText(WCHAR* bufferOrNull);
int WriteClipboardText(const WCHAR* text);

// ---- fatal exit ----

// Logs the text (wide character code) and a line feed, ends the library and
// the process with exit code -1.
[[noreturn]] void FatalErrorExit(const WCHAR* text);
// UTF-16 text; -1 without exiting when its conversion buffer cannot be allocated.
int FatalErrorExitText(const char16_t* text);
// UTF-16 format and arguments, formatted into 1024 units.
int FatalErrorExitFormat(const char16_t* format, ...);

}  // namespace MdLib
