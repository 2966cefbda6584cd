#pragma once

// The function keys: F4 window size, F5 frame skip, F8 title information, F9 cursor lock,
// F11 full screen, F12 reset to the title, the screenshot key, the Windows key's restore,
// and in test play F3 the debug window, F7 the picture list, F9 the variable watch and
// plain F11 the reload of edited data. F2 copies the selected text.
//
// The decision that shapes it: the keys read only the engine's input state (Input), made
// once a frame by Input_Update, except for one direct query of the Print Screen key that
// the window system may keep for itself. Whatever waits inside a key (the screenshot
// notice) runs its own loop that pumps the window messages every pass and ends when the
// window closes.
//
// Main thread only.

#include <string>

// The library calls of the keys; filled with the library's own, tests replace them. The
// window calls are SysValueLibrary's (SystemValues.h) and the title and drawing calls
// DbgOverlayLibrary's (DebugOverlay.h).
struct DbgKeyCalls {
    int (*PumpWindowMessages)() = nullptr;
    int (*PresentBackBuffer)() = nullptr;
    void (*WaitMilliseconds)(int milliseconds) = nullptr;
    // The Print Screen key as the window system reports it (GetAsyncKeyState 0x2C).
    bool (*PrintScreenDown)() = nullptr;
    // The local time: year, month, day, hour, minute, second.
    void (*LocalTime)(int parts[6]) = nullptr;
    // A graph of width x height receives the draw target and is saved as a PNG file.
    // False when it cannot be saved.
    bool (*SaveScreenImage)(const char* fileName, int width, int height) = nullptr;
    int (*SetMainWindowIcon)(int resource) = nullptr;
    int (*SetDefaultFontSize)(int size) = nullptr;
    // A font handle of a size (default face and thickness), the width of a text in it,
    // a text drawn with it, and its deletion.
    int (*CreateFont)(int size) = nullptr;
    int (*TextWidth)(const char* text, int font) = nullptr;
    void (*DrawTextWithFont)(int x, int y, const char* text, int red, int green, int blue, int font) = nullptr;
    void (*DeleteFont)(int font) = nullptr;
    // The test-play reload of the edited data (Map_ReloadGameData).
    void (*ReloadGameData)() = nullptr;
};
extern DbgKeyCalls DbgKeysLibrary;
DbgKeyCalls DbgKeys_LibraryCalls();

// What the keys reach above their floor; start-up fills it. A null entry skips its step.
struct DbgKeyHookTable {
    int (*DebugWin_IsOpen)() = nullptr;
    void (*DebugWin_Open)() = nullptr;
    void (*DebugWin_Close)() = nullptr;
};
extern DbgKeyHookTable DbgKeyHooks;

// The default font's size outside the tools' pages (the text fonts' choice sets it).
inline constexpr int Dbg_DefaultFontSize = 10;

// The keys of this frame, in the fixed order above. The argument is unused (0).
void Dbg_HandleFunctionKeys(int flag);

// F4's step: full screen back to scale 1; a maximised window back to scale 1; a window
// whose next whole scale does not fit the usable desktop maximised borderless; else the
// next whole scale.
void Dbg_WindowSizeStep();
// F11's full-screen toggle. Full screen goes to a window at scale 1. In a window, full
// screen is the engine's own borderless maximise: F11 there goes back to where it came
// from (a window at scale 1, or the window manager's maximise with the window's frame);
// from any other window, a plain one or one the window manager maximised, F11 goes to it.
void Dbg_ToggleFullScreen();

// The screenshot's file name for a local time.
std::string Dbg_ScreenshotName(int year, int month, int day, int hour, int minute, int second);

// Forgets the Windows key's pending restore (tests).
void DbgKeys_Reset();
