#pragma once

// The event commands that act on the map, its characters and the screen: place transfer
// (130), colour tone and flash (151), running the prepared screen transition (162),
// temporary erasing of a map event (173) and the end of the game (175). Each works on the
// running game's globals directly (Runtime, SystemState, the current map and the player).
//
// Results follow the dispatcher: true, the command is done; false, it runs again next
// frame (or, where the line was moved on, the next command runs next frame).
//
// Main thread only.

struct EventInterpreter;

// 130. A full transfer of the player waits (false) while a map change is pending or a
// transition runs, then sets the pending map change (the map code carries it out) and holds
// the interpreter for one unit of wait. Other characters are placed at once and never change
// the map. Transition option 1 runs the prepared transition with the transfer, 2 also hides
// the map until that transition ends.
bool EvCmd_Transfer(EventInterpreter& interpreter);
// 151. Tone or flash toward percentages (100 = unchanged) over time + 1 frames. True.
bool EvCmd_ColourTone(EventInterpreter& interpreter);
// 162. Captures the screen when nothing is captured, prepared or running, then starts the
// transition; false while one still runs.
bool EvCmd_RunTransition(EventInterpreter& interpreter);
// 173. Erases another map event (fading over the given frames, at once for 0) or the
// running one, which also ends the run. Always false: the interpreter goes on next frame.
bool EvCmd_EraseEvent(EventInterpreter& interpreter);
// 175. Ends the game: scene index -1, the run ended, and no interpreter runs another
// command this frame; the main loop then ends through its normal path. True.
bool EvCmd_EndGame(EventInterpreter& interpreter);

// Erases map event `eventId` of the current map with a fade of `frames` (0: at once).
// False when the event is not on the map.
bool Map_EraseEvent(int eventId, int frames);

// Starts the prepared screen transition as command 162 does; false while one runs.
bool Map_RunPreparedTransition();

// Sets the five handlers above, the map-chip change (242), the party (270) and the scroll
// control (281) in EvHandlers.
void EvCommands_RegisterMapCommands();
