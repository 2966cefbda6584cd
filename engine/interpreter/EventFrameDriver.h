#pragma once

// The per-frame run of interpreters. The game scene's update runs Ev_RunFrame once per
// frame on the game-system state's interpreter, on each parallel common event's
// interpreter and on each map event's interpreters. A process-wide counter
// (Ev_CommandsThisFrame) limits the commands of all interpreters to 5,000,000 per frame;
// passing it reports a suspected endless loop with the running place and holds the
// interpreter for 3 frames' worth of wait.
//
// Main thread only.

struct EventInterpreter;

// Runs the interpreter for this frame: its first child first (the caller waits while it
// has one, and receives the child's result when it ends), then every wait that holds
// it, then commands until one ends its work for this frame.
void Ev_RunFrame(EventInterpreter& interpreter);

// For the auto-start holder at depth 0 when it is idle: gives it its next run, in this
// order: the reserved common event, the first map event the player triggered, the first
// auto-start common event whose condition holds. Nothing found leaves it idle.
void Ev_CheckAutoStartEvents(EventInterpreter& holder);
