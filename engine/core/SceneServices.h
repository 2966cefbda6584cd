#pragma once

// The game scene's calls into subsystems that later parts of the engine build (map,
// pictures, message windows, sound manager, input, saves, function keys, frame counters).
// One table, filled once at start-up: an entry left null means the subsystem is not
// there, and the step that would call it is skipped (each entry says what that gives).
// An entry is removed once its subsystem can be called directly.
//
// Main thread only.

#include <string>

struct SceneServiceTable {
    // ---- game-system state ----
    // Speed factor of the game (1.0, 0.5 or 0.25): how much of a frame's draw each frame
    // earns. Null: 1.0, every frame on time is drawn.
    float (*SysState_SpeedFactor)() = nullptr;

    // ---- runtime state ----
    // The mask flag: 1 while the map's mask screen is in use. Null: 0, the mask is never
    // turned off by an error report.
    int (*RtState_MaskFlag)() = nullptr;

    // ---- saves ----
    // Writes every changed save snapshot back to its file. Null: there are no snapshots.
    void (*Save_FlushPending)() = nullptr;

    // ---- error panel and debug window ----
    // Draws the error report panel with its three lines on the back screen (laid out by
    // ErrWin_PanelLayout) and presents it. Null: the report reaches the error log and
    // the debug log only.
    void (*ErrWin_DrawPanel)(const std::string& first, const std::string& second,
                             const std::string& third) = nullptr;
    // Copies the end of the debug log into the debug output window. Null: no window.
    void (*DebugWin_Refresh)() = nullptr;
};

extern SceneServiceTable SceneServices;

// Restores every entry to null (tests).
void Scene_ResetServices();
