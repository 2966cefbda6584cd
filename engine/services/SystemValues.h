#pragma once

// The system values (variable IDs 9,000,000 + n, n = 0 .. 143) and the system strings
// (9,900,000 + n) that event scripts read and write: window positions, key settings,
// clocks, frame counters, screen and mouse state, sound volumes and rates, download
// progress, scroll, window scale and mode, key names, character images, the last
// message and choices.
//
// The decision that shapes it: one table names, for every index, where its value lives.
// Most entries are plain fields of a GameSystemState, given by their width; the reader
// and the writer take such an entry through the store's own state, so a save snapshot's
// store answers from its own copy. Only the entries that live elsewhere (the runtime
// state, the input state, the sound manager, the engine settings, the library) or that
// compute, clamp or act are written out one by one.
//
// The store's hooks (VariableStore_SetSystemValueHooks) lead here; SysValues_Install
// fills them at start-up. Main thread only.

#include <cstdint>
#include <string>

struct VariableStore;

inline constexpr std::int32_t SysVar_Count = 144;       // indices 0 .. 143
inline constexpr std::int32_t SysVar_LastWritable = 138;

// The value of index n read through the store's game-system state: 0 when the store has
// none, -1 outside 0 .. 143 and for spare entries. Reading 35 also stores the answer into
// the player's between-squares flag.
std::int32_t SysVar_Get(VariableStore& store, std::int32_t index);
// Writes index n with its clamps and side effects; read-only and spare entries and
// indices outside 0 .. 138 do nothing. A store without a game-system state changes only
// the key settings (which then go to the running game's). A store whose state is not the
// running game's (a save's) keeps the value in that state where the state holds it, and
// nothing of the running game moves.
void SysVar_Set(VariableStore& store, std::int32_t index, std::int32_t value);

// System string n; empty for indices without a text.
std::string SysStr_Get(std::int32_t index);
// Stores system string n (10 .. 15, 20, 21, 26, 27, 30, 31); any other index does nothing.
void SysStr_Set(std::int32_t index, const std::string& text);

// The clean-up of a character image name written through strings 10 .. 15: each stored
// backslash sequence (bytes 01 02 01) becomes "/", then every run of "/" becomes one.
std::string SysStr_CleanFileName(const std::string& text);

// The library calls the writer and reader make, so that tests can watch them. The
// defaults are the library's own functions.
struct SysValueLibraryCalls {
    int (*MoveMouseCursorTo)(int x, int y);
    int (*ShowMouseCursor)(int flag);
    int (*IsMainWindowActive)();
    int (*IsHardwareRenderingActive)();
    int (*SelectWindowStyle)(int preset);
    int (*SetWindowScaleFactor)(double x, double y);
    int (*GetWindowScaleFactor)(double* x, double* y);
    int (*ChangeWindowMode)(int windowed);
    int (*ChangeDrawTarget)(int target);
    // WM_SYSCOMMAND to the main window (SC_RESTORE, SC_MAXIMIZE).
    void (*SendSystemCommand)(unsigned command);
    // The full-screen client size (system metrics 16 and 17).
    void (*FullScreenClientSize)(int& width, int& height);
    int (*GetMainWindowOrigin)(int* x, int* y);
    int (*ResizeMainWindowClient)(int x, int y);
    int (*SetSoundPlaybackRate)(int frequency, int handle);
    // Seconds since 1970 (UTC), 64-bit.
    std::int64_t (*SecondsNow)();
};
extern SysValueLibraryCalls SysValueLibrary;
SysValueLibraryCalls SysValue_LibraryCalls();

// What the writer reaches above its floor; app fills it at start-up. An entry left null
// skips its step.
struct SysValueHookTable {
    // Reloads the graphics after a change of the screen mode. Null: nothing reloads.
    void (*Gfx_RestoreAfterModeChange)() = nullptr;
    // Reload the fog or panorama settings of the current number into the scene's blocks;
    // null while no game scene (and so no fog or panorama drawer) exists.
    void (*MapDraw_ReloadFogSettings)() = nullptr;
    void (*MapDraw_ReloadPanoramaSettings)() = nullptr;
};
extern SysValueHookTable SysValueHooks;

// Fills the variable store's four system-value hooks with the functions above and points
// the game's store at the running game-system state.
void SysValues_Install();
