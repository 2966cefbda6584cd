#pragma once

// The game scene's calls into subsystems that later parts of the engine build (map,
// pictures, message windows, sound manager, input, saves, function keys, frame counters).
// One table, filled once at start-up: an entry left null means the subsystem is not
// there, and the step that would call it is skipped (each entry says what that gives).
// An entry is removed once its subsystem can be called directly.
//
// Main thread only.

#include <cstdint>
#include <string>

struct EventInterpreter;

struct SceneServiceTable {
    // ---- runtime state ----
    // The mask flag: 1 while the map's mask screen is in use. Null: 0, the mask is never
    // turned off by an error report.
    int (*RtState_MaskFlag)() = nullptr;

    // ---- saves ----
    // Writes every changed save snapshot back to its file. Null: there are no snapshots.
    void (*Save_FlushPending)() = nullptr;

    // ---- debug window ----
    // Copies the end of the debug log into the debug output window. Null: no window.
    void (*DebugWin_Refresh)() = nullptr;

    // ---- restart pass and shut-down ----
    // Deletes every graphic of the engine's name cache. Null: the engine caches none.
    void (*Gfx_ReleaseAllGraphics)() = nullptr;
    // Releases every mask image. Null: there are none.
    void (*Mask_ClearAll)() = nullptr;
    // The picture list: flag 1 clears it and releases the images, flag 0 replaces it by a
    // fresh empty list. Null: there are no pictures.
    void (*PicList_Clear)(int flag) = nullptr;
    // Sound manager: stops the playing sound of a kind (0 BGM, 1 BGS, 2 SE); one frame
    // update; replaces its contents by a freshly built manager's with its tables sized to
    // the system database. Null: no sound manager, the step is skipped.
    void (*Snd_StopKind)(int kind) = nullptr;
    void (*Snd_FrameUpdate)() = nullptr;
    void (*Snd_Rebuild)() = nullptr;
    // After the databases load: counts the sound lists' entries without their spare
    // file-name records and puts the spare-record cursors back to 0. Null: skipped.
    void (*Snd_CountLists)() = nullptr;
    // Empties the call-by-name command's cache of common events. Null: no cache.
    void (*EvCmd_ClearNameCallCache)() = nullptr;
    // True while a recorded replay is played back. Null: never, each pass records anew.
    bool (*Input_ReplayPlaying)() = nullptr;
    // Resets the input state. Null: nothing to reset.
    void (*Input_Reset)() = nullptr;
    // The mouse-cursor display flag of the input state, applied again by every pass.
    // Null: the cursor is left as it is.
    int (*Input_MouseCursorFlag)() = nullptr;
    // Chooses the text font faces by language; loads the message icons. Null: skipped.
    void (*Txt_SelectFontFaces)() = nullptr;
    void (*Txt_LoadIcons)() = nullptr;
    // Replaces the snapshot store by a fresh one. Null: there are no snapshots.
    void (*Snapshot_Reset)() = nullptr;
    // Aborts a running download (shut-down). Null: there are no downloads.
    void (*Net_AbortDownload)() = nullptr;

    // ---- game scene: frame loop, per-frame update and draw, map change ----
    // Character sprites. Builds the drawing records of the player, its five followers and
    // the current map's events and loads their chip images (every scene reset). Null:
    // there are no sprites and no character is drawn.
    void (*Sprites_Reset)() = nullptr;
    // Reloads the chip images of every event sprite. Null: nothing.
    void (*Sprites_ReloadEventChips)() = nullptr;
    // Draws the sprite of a row-bucket code (k >= 0 map event k, -10 the player, -11 to
    // -15 followers 0 to 4). Null: nothing is drawn.
    void (*Sprite_Draw)(int code) = nullptr;
    // The chip cell height in pixels and the bucket (0, 1 or 2) of a character: a map
    // event's by its lower-draw flag and upper group, the player's (-10) by the player
    // layer flags, for the whole party. Null: one tile high, bucket 1.
    void (*Sprite_BucketInfo)(int code, int& graphicHeight, int& bucket) = nullptr;

    // Tile-map drawer. A fresh drawer (every scene reset). Null: no drawer.
    void (*MapDraw_Reset)() = nullptr;
    // When the tile-flags-changed mark is set: clears it, rebuilds the tile flags and,
    // after a tile-set change, reloads the tile-set images. Null: nothing.
    void (*MapDraw_RefreshTileFlags)() = nullptr;
    // Tile layer 0, 1 or 2, of one map row (layer 1) or all rows (-1). Null: no tiles.
    void (*MapDraw_DrawTileLayer)(int layer, int row) = nullptr;
    // Panorama and fog on the scene's scroll blocks. Null: skipped.
    void (*MapDraw_ScrollPanorama)(std::int32_t* block) = nullptr;
    void (*MapDraw_ScrollFog)(std::int32_t* block) = nullptr;
    void (*MapDraw_DrawPanorama)(std::int32_t* block) = nullptr;
    void (*MapDraw_DrawFog)(std::int32_t* block) = nullptr;
    // The map draw's zoom: 0 plain, 1 zoomed, 2 zoomed without lower bounds, with the
    // zoom percentage and the scroll row value. Null: 0, plain.
    int (*MapDraw_ZoomMode)(int& zoomPercent, int& scrollRow) = nullptr;

    // Map and player. The per-frame scroll, shake, zoom and event update (resuming: the
    // first update after a restart or a loaded game). Null: the view stays and the
    // events stand still.
    void (*Map_UpdateScroll)(bool resuming) = nullptr;
    // Starts the current map's BGM and BGS. Null: silence.
    void (*Map_PlayMapSounds)() = nullptr;
    // Player control: the input phase (keys become a step, the confirm key a start) and
    // the update phase (the step glides, followers, camera, touch events), each run when
    // its flag is non-zero. Null: the player does not move.
    void (*Player_UpdateControl)(int inputPhase, int updatePhase) = nullptr;
    // After a transfer: puts a saved move back when a move-restore flag is set and clears
    // the control counter, timer and direction word. Null: nothing.
    void (*Player_AfterTransfer)() = nullptr;
    // Places the followers on the player. Null: they stay.
    void (*Player_SyncFollowers)() = nullptr;

    // Pictures. Draws the pictures of band -1 (-99999 to -1), 0 (0 to 99999) or 1 (100000
    // and up), and every picture numbered -100000 or less in list order; the per-frame
    // update; the refresh of the pictures showing a shared image ("<MAP_SCREENSHOT>").
    // Null: no pictures. (The release of cached graphics is Gfx_ReleaseAllGraphics above.)
    void (*PicList_DrawLayer)(int band) = nullptr;
    void (*PicList_DrawBelowTiles)() = nullptr;
    void (*PicList_UpdateAll)() = nullptr;
    void (*Pic_RefreshSharedImage)(const std::string& name) = nullptr;
    // Loads every picture's image again and rebuilds the snapshot graphs and the masks
    // (graphics restore): mode 0 refills the existing graphs, 1 makes new ones. Null: no
    // pictures, skipped.
    void (*PicList_ReloadImages)(int mode) = nullptr;

    // Message and choice windows. Builds both with their start-up values and images and
    // publishes them; tears them down. Null: no windows, every step with them skipped.
    void (*Windows_Create)() = nullptr;
    void (*Windows_Destroy)() = nullptr;
    void (*MsgWin_LoadImages)() = nullptr;
    void (*ChoiceWin_LoadImages)() = nullptr;
    void (*MsgWin_Close)() = nullptr;
    void (*ChoiceWin_Close)() = nullptr;
    void (*MsgWin_Update)() = nullptr;
    void (*ChoiceWin_Update)() = nullptr;
    void (*MsgWin_Draw)() = nullptr;
    void (*ChoiceWin_Draw)() = nullptr;
    // This frame's inputs as the message and choice windows read them from the engine's
    // input state: confirm, cancel, the first (0) or second (1) extra button, the left and
    // right mouse clicks, the four-direction input with key repeat (2, 4, 6, 8; 0 none)
    // and the mouse position in logical pixels. Null: nothing pressed, no click,
    // direction 0, the mouse far outside the screen.
    bool (*Input_ConfirmPressed)() = nullptr;
    bool (*Input_CancelPressed)() = nullptr;
    bool (*Input_ExtraButtonPressed)(int button) = nullptr;
    bool (*Input_LeftClicked)() = nullptr;
    bool (*Input_RightClicked)() = nullptr;
    int (*Input_Direction4)() = nullptr;
    void (*Input_MousePosition)(int& x, int& y) = nullptr;
    // Plays a system-database sound-effect entry with its stored settings; a negative
    // entry plays nothing. Null: silence.
    void (*Snd_PlaySeEntry)(int entry) = nullptr;

    // Sound. Releases the sounds no longer in use; stops every sound effect; stops the
    // MIDI module ("GGS4Stop"); after a restart or a loaded game, plays the saved BGM and
    // BGS again (file names going to spare system-database records). Null: no sound
    // manager, skipped. (The per-frame fades are Snd_FrameUpdate above.)
    void (*Snd_FreeUnused)(int flag) = nullptr;
    void (*Snd_StopSe)() = nullptr;
    void (*Midi_Stop)() = nullptr;
    void (*Snd_ResumeMusic)() = nullptr;

    // Input, replay and debug tools (Input_Update and Dbg_HandleFunctionKeys are shared
    // with the error window's wait, below). The hat-switch-usable flag of the input
    // layer; null: skipped. During replay playback: true once a replay restart is
    // pending (both marks cleared); null false. The period of the next frame: 5 ms while
    // the confirm input is held, 1 with the sub input too, else basePeriod, and the
    // cancel input sets the restart pending; null basePeriod.
    void (*Input_SetHatSwitchUsable)(int usable) = nullptr;
    bool (*Replay_TakeRestart)() = nullptr;
    int (*Replay_NextPeriod)(int basePeriod) = nullptr;
    // The status overlay: its per-frame mark cleared at the head of a frame, its drawing
    // (reading the scene's timestamps and durations); the FPS counters. Null: skipped.
    void (*Dbg_ClearOverlayMark)() = nullptr;
    void (*Dbg_DrawStatusOverlay)(float speedFactor) = nullptr;
    void (*Dbg_UpdateFpsCounters)(int flag) = nullptr;
    // The debug log changed since the debug window was last refreshed. Null: true, so a
    // debug window (DebugWin_Refresh) is refreshed every drawn frame.
    bool (*DebugWin_LogChanged)() = nullptr;
    // The per-frame poll of a running download. Null: no downloads.
    void (*Net_PollDownload)() = nullptr;
    // The system overlay an interpreter's system database values describe. Null: none.
    void (*Ev_DrawSystemOverlay)(EventInterpreter& interpreter) = nullptr;

    // Runtime-state marks the scene does not own yet. The map is hidden (only the
    // transition is drawn); null false. A blank screen is pending (taken once: cleared
    // by the answer); null false.
    bool (*RtState_MapHidden)() = nullptr;
    bool (*RtState_TakeBlankScreen)() = nullptr;

    // ---- error window's wait ----
    // The engine's input state, read while the error panel waits to be dismissed. Null
    // Input_Update: there is no input layer, so the panel is presented once and the game
    // goes on. The queries answer false when null.
    // Reads this frame's keys, pad and mouse.
    void (*Input_Update)() = nullptr;
    // The confirm input or the left mouse button went down since the last update.
    bool (*Input_ConfirmOrClickJustPressed)() = nullptr;
    // The confirm input or the left mouse button is held down.
    bool (*Input_ConfirmOrClickHeld)() = nullptr;
    // F11 or F12 went down since the last update.
    bool (*Input_FunctionKeyJustPressed)() = nullptr;
    // The test-play function keys (F11, F12 reset, ...) run once. Null: the key only
    // dismisses the panel.
    void (*Dbg_HandleFunctionKeys)(int flag) = nullptr;
};

extern SceneServiceTable SceneServices;

// Restores every entry to null (tests).
void Scene_ResetServices();
