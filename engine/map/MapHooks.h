#pragma once

// What the map and the characters read and write of the game-system state and the
// runtime state. Those records are built beside this code but plugged in by the scene,
// so every use goes through this one table; an entry left null gives the answer of a
// game without that record (no scroll lock, no camera offset, neutral diagonal speed,
// layers kept in saves, nothing recorded). Main thread only.

#include <cstdint>
#include <string>

struct Game_Character;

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

    // ---- move routes ----
    // Runs one frame of a forced route on a character that is not the party leader.
    // Null: the route waits.
    void (*runPartyMoveRoute)(Game_Character& character) = nullptr;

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
