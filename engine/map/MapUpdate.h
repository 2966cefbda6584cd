#pragma once

// The current map's per-frame update: the view scrolls toward the scroll command's
// target, the screen shakes, the zoom moves toward its target, the events are refreshed
// when something asked for it and each runs its frame, and the animation counter
// advances. Also the start of the map's music after a map change.
//
// All arithmetic is integer, in the map state's own units (quarter pixels for scroll,
// 1/2048 tile for the shake offset), widened to 64 bits where a script's values could
// overflow a 32-bit product. The sound manager is reached through MapSoundHooks (null
// entries: silence). Main thread only.

#include <cstdint>
#include <string>

struct MapState;

// True for the length of a map update whose scene is resuming (the first update after a
// reload or a loaded game): an event's page refresh then keeps its graphic and movement
// settings.
extern bool Map_KeepAppearance;

// Starts a scroll of the view by dx, dy quarter pixels (signs give the directions) at a
// speed class (0 to 7 slow to fast, 8 instant, 9 and up faster still).
void Map_StartScroll(std::int32_t dx, std::int32_t dy, std::int32_t speed);
void Map_StartScroll(MapState& map, std::int32_t dx, std::int32_t dy, std::int32_t speed);

// One frame of the current map (see the file comment); keepAppearance sets
// Map_KeepAppearance for its length.
void Map_UpdateScroll(bool keepAppearance = false);
void Map_UpdateScroll(MapState& map, bool keepAppearance = false);

// The shake step of the update, both axes.
void Map_UpdateShake(MapState& map);

// With a map loaded: the current map number goes to the variable store, every event
// chooses its page again and every auto-start slot is checked. The request is cleared
// in every case.
void Map_RefreshEvents();
void Map_RefreshEvents(MapState& map);

// The sound manager as the map plays its music. Every entry is optional: null gives a
// game without sound (nothing plays, volumes stay).
struct MapSoundHookTable {
    // Runs a sound command text for kind (0 BGM, 1 BGS); the entry to play or -10 when
    // nothing is to be played. Null: -10.
    std::int32_t (*execCommand)(int kind, const std::string& text) = nullptr;
    // Plays a system-database entry of kind with fade 5. Null: nothing plays.
    void (*play)(int kind, std::int32_t entry) = nullptr;
    // The volume the last sound command of kind recorded. Null: 100.
    std::int32_t (*commandVolume)(int kind) = nullptr;
    // The runtime state's volume of the last entry of kind played by entry, read and
    // written. Null: 100, and nothing is recorded.
    std::int32_t (*lastEntryVolume)(int kind) = nullptr;
    void (*setLastEntryVolume)(int kind, std::int32_t volume) = nullptr;
    // Applies a volume of kind at once: the ramp starts from the current volume with
    // length 1 at position 0, the game-system state's current volume of kind := volume
    // and the manager's current volume := volume x master percentage / 100. Null: the
    // volume stays.
    void (*applyVolume)(int kind, std::int32_t volume) = nullptr;
    // Releases sounds no longer needed and re-sizes the manager's tables after the
    // system database's sound lists changed. Null: nothing.
    void (*refreshTables)() = nullptr;
};
extern MapSoundHookTable MapSoundHooks;
void MapSoundHooks_Reset();

// Starts the current map's BGM and BGS from its system-database record (type 0).
void Map_PlayMapSounds();

// The test play's reload: common events (and their name index), the databases (the
// variable database kept), the compiled common events, the tile sets and the sound
// tables; the auto-start slots are dropped, the common-event interpreter restarts, and
// the current map is loaded again with its music. The scroll position stays; the
// panorama is reloaded on its next draw. A failed map load ends the game as any map
// load does.
void Map_ReloadGameData();

// Fills the scene's map-update, map-sound, panorama and fog entries and the
// interpreter's event refresh.
void MapUpdate_InstallServices();
