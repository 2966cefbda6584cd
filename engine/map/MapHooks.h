#pragma once

// What the map and the characters read and write of the game-system state and the
// runtime state. Those records are built beside this code but plugged in by the scene,
// so every use goes through this one table; an entry left null gives the answer of a
// game without that record (no scroll lock, no camera offset, neutral diagonal speed,
// layers kept in saves, nothing recorded). Main thread only.

#include <cstdint>
#include <string>

struct Game_Character;
struct Game_Event;

// What the player reads of the engine's input state in one frame.
struct MapInput {
    int eightDir = 0;             // numpad direction 1..9, 0 none
    int fourDir = 0;              // 2, 4, 6 or 8, 0 none
    bool confirmPressed = false;  // the confirm key went down in this frame
    // The enable flags of the input-enable command (all set after an input reset).
    bool confirmEnabled = true;
    bool upEnabled = true;
    bool downEnabled = true;
    bool leftEnabled = true;
    bool rightEnabled = true;
};

struct MapHookTable {
    // ---- game-system state ----
    // The scroll lock: the camera does not follow the party leader. Null: unlocked.
    bool (*scrollLocked)() = nullptr;
    // Camera offsets mx, my in pixels. Null: 0, 0.
    void (*cameraOffset)(std::int32_t& mx, std::int32_t& my) = nullptr;
    // Diagonal speed percentages px, py. Null: 100, 100.
    void (*diagonalPercent)(std::int32_t& px, std::int32_t& py) = nullptr;
    // The flag that leaves tile layers out of saves. Null: layers are saved.
    bool (*leaveTileLayersOut)() = nullptr;
    // The drawing switch that lowers the screen-y bound, and the current row of the
    // tile-layer drawing: h := min(0, 4·C·(row + 1)) when it answers true. Null: h = 0.
    bool (*rowBound)(std::int32_t& row) = nullptr;
    // The party display byte (the player's pageBytes[0]). Null: 0.
    std::int32_t (*partyDisplayByte)() = nullptr;
    // Panorama settings of a map change: the entry, and the direct panorama text's file,
    // speeds and parallax. Null: nothing changes.
    void (*setPanoramaEntry)(std::int32_t entry) = nullptr;
    void (*setPanoramaDirect)(const std::string& file, std::int32_t speedX, std::int32_t speedY,
                              std::int32_t parallax) = nullptr;

    // ---- map events ----
    // One frame of a map event (its erase fade, step, route and autonomous movement),
    // run by the map's per-frame update. Null: the event stands still.
    void (*updateEvent)(Game_Event& event) = nullptr;

    // ---- move routes ----
    // Runs one frame of a forced route on a character that is not the party leader.
    // Null: the route waits.
    void (*runPartyMoveRoute)(Game_Character& character) = nullptr;
    // The route-immediate switch of the game-system state: party routes run while
    // jumping or gliding, and a forced route takes a second pass when it starts.
    // Null: off.
    bool (*routeImmediate)() = nullptr;

    // ---- sound manager ----
    // Plays system-database entry `entry` of a sound kind (0 BGM, 1 BGS, 2 sound effect)
    // with a fade and two further values. Null: no sound manager, nothing plays.
    void (*playSound)(std::int32_t kind, std::int32_t entry, std::int32_t fade, std::int32_t a,
                      std::int32_t b) = nullptr;
    // Runs one frame of a map event's own route (movement type 1). Null: the route waits.
    void (*runEventMoveRoute)(Game_Character& character) = nullptr;

    // ---- player control and event pages ----
    // Fills the input the player reads this frame. Null: no input (the player stands).
    void (*readInput)(MapInput& input) = nullptr;
    // The game scene's keep-appearance flag: a page change keeps the event's graphic and
    // movement settings. Null: clear.
    bool (*keepEventAppearance)() = nullptr;

    // ---- runtime state ----
    // The direct-panorama load request. Null: nothing.
    void (*setDirectPanoramaRequest)(bool value) = nullptr;
    // The tile-layers-missing flag (a save left the layers out). Null: nothing.
    void (*setTileLayersMissing)(bool value) = nullptr;
    // The chip-graphics reload flag. Null: nothing.
    void (*requestChipReload)() = nullptr;
};

extern MapHookTable MapHooks;

// Restores every entry to null (tests).
void MapHooks_Reset();
