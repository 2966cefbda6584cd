#pragma once

// The sound event command (code 140) and its file-name half: a sound named by file is
// loaded into one of the ten spare records at the end of its kind's list, the record is
// written, and the command plays that record like any list entry. The same file asked
// for again while it is the current BGM or BGS only changes its volume and rate.
// "INITIALIZE" as the file name resets all sound. Main thread only.

#include <array>
#include <cstdint>
#include <string>

struct EventInterpreter;

// Per kind, the next spare record (0..9) a file name goes to.
extern std::array<std::int32_t, 3> FileSlotCursor;
// The volume of the last file-name request after its text lines were read.
extern std::int32_t LastFileSoundVolume;

// Results of Snd_ExecCommand besides an entry number.
inline constexpr std::int32_t SndCmd_NothingToLoad = -1;   // the command acts on entry -1
inline constexpr std::int32_t SndCmd_Handled = -10;        // the request is complete

// The text's lines: file name, then optionally volume, rate and (to the end) loop-back
// position replacing the operands. Gives the entry to play, SndCmd_NothingToLoad or
// SndCmd_Handled.
std::int32_t Snd_ExecCommand(int kind, std::int32_t fade, std::int32_t loop, std::int32_t volume, std::int32_t rate,
                             std::int32_t position, const std::string& text);
// Plays an SE entry with its stored settings when the entry is 0 or more and names a file.
void Snd_PlaySeEntry(std::int32_t entry);

// Command 140 (EvHandlers.EvCmd_Sound): always complete.
bool EvCmd_Sound(EventInterpreter& interpreter);

// The sound-length query of the string command: the file (relative to the game folder)
// loaded as music, measured and released; -1 when it cannot be loaded.
std::int32_t Snd_GetLengthMs(const std::string& fileName);
