#pragma once

// What the interpreter uses of the subsystems around it: the runtime state, the map and
// its characters, the message and choice windows, text entry, the screen, the scene's
// clock, the error window and the message-text expander. Every such call of the
// interpreter goes through this one table, so that each subsystem plugs in by filling
// its hooks and the interpreter itself never changes for it.
//
// A hook left null stands for a subsystem that is not present; the Ev_... wrappers
// below then give the answer the interpreter needs when that subsystem does not exist
// (no map, no characters, no windows, nothing pending). Values that another subsystem
// owns but that the interpreter also writes (the scene index, the live-map flag, the
// move-during-events flag) fall back to a record of stand-ins kept here, so that a game
// without that subsystem still behaves consistently.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct EventCommand;
struct EventInterpreter;
struct MapData;
struct MoveRoute;
// The map code's character record (map events, the player, followers); the interpreter
// only passes it around and asks the hooks about it.
struct Game_Character;

struct InterpreterServiceTable {
    // ---- error window and log ----
    // ErrWin_Show: the report window with three lines in the given order. Start-up
    // installs the engine's error window (ErrWin_Install). Default: no error window, the
    // report is not shown.
    void (*ErrWin_Show)(bool flushSaves, const std::string& first, const std::string& second,
                        const std::string& third) = nullptr;
    // Dbg_FormatEventLocation: the location text of an interpreter and its callers, for
    // the caller part of the position text. Default: no caller part.
    std::string (*Dbg_FormatEventLocation)(const EventInterpreter& interpreter, int flag) = nullptr;

    // ---- engine settings and the scene's clock ----
    // Number of 1/60-second units in one frame. Default 1.
    std::int32_t (*Engine_FrameUnits)() = nullptr;
    // The drawn screen size in pixels: the screen the library made (the game's size times
    // the pixel scale, snapped when the game asks for it), filled at start-up. Default:
    // the game's own width and height from "Game.dat" (its 16-bit values 16 and 17,
    // 640 x 480 where one is 0 or less), for parts run without the program around them.
    void (*Engine_ScreenSize)(std::int32_t& width, std::int32_t& height) = nullptr;
    // Microsecond time taken at the start of the frame, and the time now. Without both,
    // the elapsed time of a frame is unknown and counts as 0.
    std::int64_t (*Scene_FrameStartMicroseconds)() = nullptr;
    std::int64_t (*Scene_NowMicroseconds)() = nullptr;

    // ---- runtime state ----
    std::int32_t (*RtState_GetSceneIndex)() = nullptr;
    void (*RtState_SetSceneIndex)(std::int32_t value) = nullptr;
    // The restarted mark (a restart pass or a loaded game awaits its resume step).
    bool (*RtState_IsRestarted)() = nullptr;
    bool (*RtState_TransitionPrepared)() = nullptr;
    bool (*RtState_TransitionRunning)() = nullptr;
    bool (*RtState_TransitionFading)() = nullptr;
    void (*RtState_SetCaptureFlag)(bool value) = nullptr;
    // Graph handles of the transition capture and of the map-freeze image (-1: none).
    std::int32_t (*RtState_TransitionCaptureGraph)() = nullptr;
    std::int32_t (*RtState_MapFreezeGraph)() = nullptr;
    void (*RtState_SetLiveMap)(bool value) = nullptr;
    bool (*RtState_MapChangePending)() = nullptr;
    std::int32_t (*RtState_MapChangeTarget)() = nullptr;
    // RtState_LoadTransitionImage (runtime state, transition number, time value, flag).
    void (*RtState_LoadTransitionImage)(std::int32_t number, std::int32_t time, std::int32_t flag) = nullptr;
    // CopyDrawTargetToGraph (x1, y1, x2, y2, graph, flag); 0 or -1.
    int (*CopyDrawTargetToGraph)(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 std::int32_t graph, int flag) = nullptr;

    // ---- map state ----
    // Number of the current map; -1 before the first map.
    std::int32_t (*Map_CurrentMapId)() = nullptr;
    // The current map's data (for MapData_FindEventIndex); null when there is none.
    const MapData* (*Map_CurrentMapData)() = nullptr;
    // The map events of the current map, indexed as MapData_FindEventIndex answers.
    std::int32_t (*Map_EventCount)() = nullptr;
    Game_Character* (*Map_EventAt)(std::int32_t index) = nullptr;
    // Either remaining scroll distance of the map view is above 0.
    bool (*Map_IsScrolling)() = nullptr;
    // Map_RefreshEvents: re-evaluates the page of every map event.
    void (*Map_RefreshEvents)() = nullptr;
    // The move-during-events flag (commands 230 and 231).
    void (*Map_SetMoveDuringEvents)(bool value) = nullptr;
    // Chip settings (command 240): restore the saved list, its length, one entry.
    void (*Map_RestoreChipSettings)() = nullptr;
    std::int32_t (*Map_ChipSettingCount)() = nullptr;
    void (*Map_SetChipSetting)(std::int32_t index, std::int32_t value) = nullptr;
    // The map drawer's tile mode (0 or 1) and its tile-changed flag.
    std::int32_t (*MapDraw_GetTileMode)() = nullptr;
    void (*MapDraw_SetTileChanged)() = nullptr;
    // Tile sets (command 241): their number, and the change of the map's tile set to
    // tile set t with everything that follows from it (drawer names, chip lists, tags,
    // reload flags).
    std::int32_t (*TileSet_Count)() = nullptr;
    void (*Map_ChangeTileSet)(std::int32_t tileSet) = nullptr;
    // Screen oscillation (command 280): oscillator k (0 or 1) gets amplitude, speed,
    // direction and duration; or both stop.
    void (*Map_SetOscillator)(int k, std::int32_t amplitude, std::int32_t speed, std::int32_t direction,
                              std::int32_t frames) = nullptr;
    void (*Map_StopOscillators)() = nullptr;

    // ---- characters ----
    Game_Character* (*Game_Player)() = nullptr;
    // Follower index 0 to 4 (follower k at k - 1); null when there is none.
    Game_Character* (*Game_Follower)(int index) = nullptr;
    // The moving-by-route flag of a character.
    bool (*Character_IsMovingByRoute)(Game_Character* character) = nullptr;
    // Game_Character::TurnTowardPlayer.
    void (*Character_TurnTowardPlayer)(Game_Character* character) = nullptr;
    // Direction (1 to 9) of a character.
    std::int32_t (*Character_GetDirection)(Game_Character* character) = nullptr;
    void (*Character_SetDirection)(Game_Character* character, std::int32_t direction) = nullptr;

    // ---- map events (Game_Event) ----
    std::int32_t (*Event_GetId)(Game_Character* event) = nullptr;
    bool (*Event_GetStartRequest)(Game_Character* event) = nullptr;
    void (*Event_SetStartRequest)(Game_Character* event, bool value) = nullptr;
    // -1 when no page-change effect runs.
    std::int32_t (*Event_GetEffectCounter)(Game_Character* event) = nullptr;
    // The current page's trigger kind and command list (null when it has no page).
    std::int32_t (*Event_GetTriggerKind)(Game_Character* event) = nullptr;
    std::vector<EventCommand>* (*Event_GetPageCommands)(Game_Character* event) = nullptr;
    // Number of pages of the event.
    std::int32_t (*Event_GetPageCount)(Game_Character* event) = nullptr;
    // The turned flag, the remembered direction and the direction lock of a run.
    bool (*Event_GetTurned)(Game_Character* event) = nullptr;
    void (*Event_SetTurned)(Game_Character* event, bool value) = nullptr;
    std::int32_t (*Event_GetRememberedDirection)(Game_Character* event) = nullptr;
    void (*Event_SetRememberedDirection)(Game_Character* event, std::int32_t direction) = nullptr;
    bool (*Event_GetDirectionLock)(Game_Character* event) = nullptr;

    // ---- message and choice windows ----
    // A message opens: the window clears its extra text and copies its current layout
    // value into its per-message copy.
    void (*MsgWin_OnMessageOpened)() = nullptr;
    // Clears the choice window's cursor state.
    void (*ChoiceWin_ResetCursor)() = nullptr;
    // TextCode_Expand (text, event id, common event, map id, variables only, add affixes,
    // prefix, suffix, leading number). Default: the text unchanged (no control code is
    // expanded), with the affixes around it when they are asked for.
    std::string (*TextCode_Expand)(const std::string& text, std::int32_t eventId, std::int32_t commonEventId,
                                   std::int32_t mapId, bool variablesOnly, bool addAffixes,
                                   const std::string* prefix, const std::string* suffix,
                                   bool leadingNumber) = nullptr;
    // Str_CopyToClipboard. Default: the clipboard utility of the engine core.
    int (*Str_CopyToClipboard)(const char* text) = nullptr;

    // ---- text entry (key-input handles) ----
    // -1 bad handle, 0 still editing, 1 finished, 2 cancelled. Default -1.
    int (*QueryKeyInputDone)(std::int32_t handle) = nullptr;
    int (*ReleaseKeyInputHandle)(std::int32_t handle) = nullptr;
    // The handle's text (UTF-8); 0 on success. Default -1 and no text.
    int (*CopyKeyInputText)(std::string& text, std::int32_t handle) = nullptr;
    // Opens the on-screen text entry of the string operation command: sets the library's
    // default font for it (message font size times the screen magnification, the message
    // font face and thickness, antialiased unless the basic data says otherwise), enables
    // IME input, creates a key-input handle of maxLength characters (cancelling allowed
    // or not, every other option off), makes it the active key input and, when preset is
    // given, stores that text in it. The handle (above 0), or -1 when no entry can be
    // opened. Default -1: no window and input subsystem, no text entry.
    std::int32_t (*TextEntry_Open)(std::int32_t maxLength, bool allowCancel, const std::string* preset) = nullptr;

    // ---- further services of the string operation command ----
    // The length in milliseconds of a sound file (loaded as music, measured, released
    // again); -1 when it cannot be loaded. Default -1: no sound subsystem.
    std::int32_t (*Sound_GetLengthMs)(const std::string& fileName) = nullptr;
    // Pic_GetSourceName: the file name (or the shown text, for a string picture) of the
    // picture with exactly that number, "<<NotFound>>" when there is none. Default
    // "<<NotFound>>": no pictures.
    std::string (*Pic_GetSourceName)(std::int32_t number) = nullptr;
    // The current tile set's image file name of index 0 .. 31 (0 the base image). Default:
    // the empty name (no map subsystem).
    std::string (*Map_TileSetFileName)(std::int32_t index) = nullptr;
    // The graphic of a map event: its tile field (0 or more when the graphic is a tile)
    // and its image names (the graphic file first, then the further image names). False
    // when it has none to tell. Default: unknown.
    bool (*Event_GetGraphicNames)(Game_Character* event, std::int32_t& tileField,
                                  std::vector<std::string>& names) = nullptr;

    // ---- the call and move-route commands ----
    // The command list of page `page` (0-based) of a map event, as the map file holds it;
    // null when the event has no such page. Default: no pages, every page call is refused.
    const std::vector<EventCommand>* (*Event_GetPageCommandsAt)(Game_Character* event, std::int32_t page) = nullptr;
    // Game_Character::Refresh (a map event re-evaluates its pages). Default: nothing.
    void (*Character_Refresh)(Game_Character* character, std::int32_t mode) = nullptr;
    // Game_Character::StartForcedRoute: the character takes the route as its forced route
    // and runs its first frame at once. Default: no characters, nothing moves.
    void (*Character_StartForcedRoute)(Game_Character* character, const MoveRoute& route) = nullptr;

    // ---- downloads ----
    // The download values that scripts read as system values: 43 bytes received, 44
    // expected bytes, 45 bytes per second, 46 seconds connected, 47 seconds remaining, 48
    // state (-1 failed, 0 running, 1 finished), 51 the last HTTP status. Null (no
    // downloads): 0 for 43 to 47, -1 for 48 and 51.
    std::int32_t (*Net_DownloadValue)(std::int32_t index) = nullptr;
    // True while the download job with that serial number (kept in an interpreter's
    // downloadWait) has not ended. Null (no downloads): no job runs, a wait ends at once.
    bool (*Net_DownloadRunning)(std::int32_t serial) = nullptr;
};

extern InterpreterServiceTable EvServices;

// The stand-ins of values that other subsystems own, used while their hooks are null.
struct InterpreterStandIns {
    std::int32_t sceneIndex = 1;
    bool liveMap = true;
    bool moveDuringEvents = false;
    bool captureFlag = false;
};
extern InterpreterStandIns EvStandIns;

// Restores every hook to null and the stand-ins to their first values (tests).
void Ev_ResetServices();

// ---- the calls, with their answers when the subsystem is not present ----

void Ev_ShowError(bool flushSaves, const std::string& first, const std::string& second, const std::string& third);

std::int32_t Ev_FrameUnits();
void Ev_ScreenSize(std::int32_t& width, std::int32_t& height);
// Milliseconds since the frame start; 0 when the scene's clock is not present.
std::int64_t Ev_FrameElapsedMilliseconds();

std::int32_t Ev_SceneIndex();
void Ev_SetSceneIndex(std::int32_t value);
bool Ev_IsRestarted();
bool Ev_TransitionPrepared();
bool Ev_TransitionRunning();
bool Ev_TransitionFading();
void Ev_SetCaptureFlag(bool value);
void Ev_SetLiveMap(bool value);
bool Ev_MapChangePending();
std::int32_t Ev_MapChangeTarget();

std::int32_t Ev_CurrentMapId();
const MapData* Ev_CurrentMapData();
std::int32_t Ev_MapEventCount();
Game_Character* Ev_MapEventAt(std::int32_t index);
// The map event with that id on the current map (MapData_FindEventIndex), or null.
Game_Character* Ev_FindMapEvent(std::int32_t eventId);
bool Ev_IsMovingByRoute(Game_Character* character);

std::string Ev_ExpandText(const std::string& text, std::int32_t eventId, std::int32_t commonEventId,
                          std::int32_t mapId, bool variablesOnly, bool addAffixes, const std::string* prefix,
                          const std::string* suffix, bool leadingNumber);
