#pragma once

// The game's random numbers and the input replay.
//
// Every random number a player can see (random variables, random moves, random commands)
// comes from one generator, Rng_Generate, whose seed can be read and set, so that a
// replay that records the seed and the buttons of every frame repeats a play exactly.
// Main thread only; the generator's first seeding alone is safe from any thread.

#include <cstdint>
#include <vector>

// ---- generator ----

inline constexpr int Rng_ModeDraw = 0;      // draw the next number
inline constexpr int Rng_ModeGetSeed = 1;   // any mode but 0 and 2: answer the seed, draw nothing
inline constexpr int Rng_ModeSetSeed = 2;   // set the seed to value and answer it

// Park-Miller draws: x = x * 16807 mod (2^31 - 1) on the unsigned 32-bit state, drawn again
// while x is above 2,000,000,000, so every number lies in 1 .. 2,000,000,000. The state is
// seeded from the millisecond clock on first use. In every mode a result of 0 (a seed of
// 0, or a state the multiplier sends to 0) is replaced by the clock's count, which also
// becomes the state: a zero state would otherwise repeat for ever.
int Rng_Generate(int mode, int value = 0);

// ---- replay ----

inline constexpr std::uint8_t Replay_CodeSeed = 250;        // value: the seed when recording started
inline constexpr std::uint8_t Replay_CodeSeedCheck = 251;   // value: the seed the playback must have here
inline constexpr int Replay_RunLimit = 240;                 // frames after which a run is closed
// Seed checks before this read position are not compared (the play is still settling).
inline constexpr int Replay_SeedCheckStart = 10;

// The recorded input of a play: run-length codes of the eight-button mask, with the seed.
// Codes 1 .. 249 are runs (the value holds the mask for that many frames; playback counts
// them down in place, so 0 is a run fully played), 250 the starting seed, 251 a seed
// check, 252 .. 255 are skipped.
struct ReplayLog {
    std::uint8_t pendingState = 0;      // mask of the run being recorded
    std::int32_t pendingCount = 0;      // frames in that run so far (0: none)
    std::uint8_t flag = 0;              // kept with the log for the input layer
    std::vector<std::uint8_t> codes;
    std::vector<std::int32_t> values;   // one per code
    std::int32_t readPosition = 0;      // next code to play
    std::int32_t framesPlayed = 0;

    // A fresh log for recording: reads the generator's seed and records it as code 250.
    ReplayLog();
    // A log with nothing in it, for storage that exists before the generator may be asked
    // (the process-wide instance) and for readers that fill it from a save.
    struct EmptyTag {};
    explicit ReplayLog(EmptyTag) {}
};

// The running game's log. Empty until the first restart pass gives it a fresh ReplayLog.
extern ReplayLog Replay_Log;
// The replay's end request: raised when a played-back replay has run out or its playback
// is ended by its key; the frame loop then switches playback off, restarts the game and
// clears it.
extern bool ReplayEnded;

// Closes the pending run: appends code = pending count (as a byte), value = pending mask,
// then clears both. Nothing when no run is pending.
void ReplayLog_FlushRun(ReplayLog& log);

// Records one frame's mask (bit i = button i): lengthens the pending run, closing it at
// 240 frames, or closes it and starts a new run of 1 when the mask changed.
void ReplayLog_RecordFrame(ReplayLog& log, std::uint8_t mask);

// Prepares a log for playback from its start: seeds the generator with the seed recorded
// as its first code 250 (when it has one), sets the read position and the frames played
// to 0 and clears ReplayEnded. The restart pass calls it while a replay plays.
void ReplayLog_StartPlayback(ReplayLog& log);

// Fills the eight button outputs of this frame from the log (0 or 1 each). When the codes
// are exhausted, reports the end, raises ReplayEnded and leaves the outputs 0.
void Replay_NextFrameInput(ReplayLog& log, std::uint8_t outputs[8]);

// The replay block of a save through the SaveStreamCursor: a byte 1, an unsigned 32-bit
// count n, then n entries of a code byte and its value (1 unsigned byte below code 250,
// else a 4-byte int). Writes follow the cursor's measure-only mode.
void ReplayLog_WriteSave(const ReplayLog& log);
// Reads that block. A first byte other than 1 means no replay: true, log unchanged.
// Otherwise the codes and values are replaced by the saved ones. When the save data ends
// early (the count is checked against the bytes left before anything is sized), sets the
// cursor's overrun flag, leaves the log unchanged and answers false.
bool ReplayLog_ReadSave(ReplayLog& log);

// Frees both vectors.
void ReplayLog_Destroy(ReplayLog& log);
