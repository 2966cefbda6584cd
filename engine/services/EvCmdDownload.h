#pragma once

// Event command 260: fetch a URL (GET, or POST with a text of the command) into a file of
// the game folder or into a string variable, through the one download job. The command
// only prepares the request; the job runs it on its own thread, and the event may wait
// for the end.
//
// Main thread only.

#include <cstdint>

struct EventInterpreter;

// Bits of the command's first operand.
inline constexpr std::int32_t EvDownload_NoFile = 1 << 0;
inline constexpr std::int32_t EvDownload_Wait = 1 << 1;
// Bits of its option word (the fourth argument word).
inline constexpr std::int32_t EvDownload_KeepUrlUtf8 = 1 << 1;
inline constexpr std::int32_t EvDownload_EncodeQuery = 1 << 2;
inline constexpr std::int32_t EvDownload_Post = 1 << 4;
inline constexpr std::int32_t EvDownload_KeepPostUtf8 = 1 << 5;
inline constexpr std::int32_t EvDownload_EncodePost = 1 << 6;
inline constexpr std::int32_t EvDownload_KeepAnswer = 1 << 8;
// A result variable of this value makes the whole command do nothing.
inline constexpr std::int32_t EvDownload_Disabled = -4;

// Runs the interpreter's current command; always true.
bool EvCmd_Download(EventInterpreter& interpreter);

// Sets EvHandlers.EvCmd_Download.
void EvCommands_RegisterDownload();
