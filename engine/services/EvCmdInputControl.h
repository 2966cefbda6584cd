#pragma once

// Event commands 125 (automatic key input) and 126 (input enable): a script presses
// buttons, keys, mouse buttons, a mouse position or a wheel movement for the next input
// update, or switches buttons, keys, the mouse and the pad on and off. Both only write the
// engine's input state (Input); the next Input_Update applies and consumes it.
//
// Main thread only.

struct EventInterpreter;

// The virtual-button bits of the basic forms: bits 0 to 2 buttons 1 to 3, bit 4 down,
// 5 left, 6 right, 7 up (bit 3 names nothing).
// 125: kind (bits 28-31) 0 buttons, 1 one keyboard key (key code - 100, held to 0..255),
// 2 the mouse (bits 0-2 buttons, 3 the position, 4 the wheel). Always true.
bool EvCmd_AutoKeyInput(EventInterpreter& interpreter);
// 126: kind 0 buttons (bits 8-9: 0 enabled, 1 enabled but not moving the player, 2 or 3
// disabled); kind 1 devices (low nibble 0 a key or, for a literal -1, all keys; 1 the
// mouse; 2 the pad; 3 all of them), bit 8 disables. Always true.
bool EvCmd_InputEnable(EventInterpreter& interpreter);

// Sets EvHandlers.EvCmd_AutoKeyInput and EvHandlers.EvCmd_InputEnable.
void EvCommands_RegisterInputControl();
