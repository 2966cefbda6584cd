#pragma once

// Our writer of WAV files for games that play sound effects: one tone as 16-bit mono PCM,
// with a short rise and a linear fall so that it starts and stops without a click.

#include <cstdint>
#include <vector>

namespace GameData {

// A RIFF WAVE file: `milliseconds` of a sine tone at `hz` (above 0 and below half the
// sample rate), peak `amplitude` (0 to 1), 16-bit mono at `sampleRate`. The first 5 ms
// rise from silence and the last half of the tone falls to silence. Throws
// std::invalid_argument for a rate, length, pitch or amplitude out of range.
std::vector<std::uint8_t> MakeToneWav(int sampleRate, int milliseconds, double hz, double amplitude);

}  // namespace GameData
