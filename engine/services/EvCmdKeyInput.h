#pragma once

// Event command 123, key input: stores into a variable what the keyboard, pad 1, the
// mouse, the pad's axes and hat, a touch point or the game's basic keys show, at once or
// after waiting for a press. The per-frame work of a waiting command is Ev_PollKeyInput,
// which the frame driver calls through EvHandlers.

struct EventInterpreter;

// Command 123. Without the wait bit (bit 7 of int 2) it polls once and stores the value;
// with it, it remembers what is held now (keyboard: the key, pad: the lowest button) and
// sets keyInputWait. Always true.
bool EvCmd_KeyInput(EventInterpreter& interpreter);

// The value of the key-input command that is waiting (keyInputWait, the command at
// line - 1) or running (the current command): stored at once when not waiting; while
// waiting, a value of 0 stores nothing and the wait goes on. Nothing happens in the frame
// a game was loaded or while a text entry is shown. Always true.
bool Ev_PollKeyInput(EventInterpreter& interpreter);

// Sets EvHandlers.EvCmd_KeyInput and EvHandlers.Ev_PollKeyInput.
void EvCommands_RegisterKeyInput();
