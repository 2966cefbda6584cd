// The tone's samples and the WAVE container around them: "RIFF", "fmt " (PCM, 1 channel,
// 16 bits) and "data", every number little-endian.

#include "WavWriter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace GameData {

namespace {

// Writes the low byte first, giving the little-endian order that WAVE requires.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<std::uint8_t> MakeToneWav(int sampleRate, int milliseconds, double hz, double amplitude)
{
    if (sampleRate < 8000 || sampleRate > 192000 || milliseconds < 10 || milliseconds > 60000 || !(hz > 0.0) ||
        hz >= sampleRate / 2.0 || !(amplitude >= 0.0) || amplitude > 1.0)
        throw std::invalid_argument("tone out of range");
    // Computed in 64 bits before dividing, so 44100 Hz for 250 ms gives 11025 frames.
    const std::uint32_t frames = static_cast<std::uint32_t>(static_cast<std::int64_t>(sampleRate) * milliseconds / 1000);
    // Five milliseconds of frames: 220 at 44100 Hz.
    const std::uint32_t rise = static_cast<std::uint32_t>(sampleRate / 200);
    const std::uint32_t fallFrom = frames / 2;
    std::vector<std::uint8_t> out;
    out.reserve(44 + 2 * static_cast<std::size_t>(frames));
    PutTag(out, "RIFF");
    // The RIFF size counts everything after this field: 36 more header bytes plus 2 bytes per
    // frame.
    Put32(out, 36 + 2 * frames);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);   // PCM
    Put16(out, 1);   // mono
    Put32(out, static_cast<std::uint32_t>(sampleRate));
    // The byte rate and the block align that follows both rest on 2 bytes per mono 16-bit frame.
    Put32(out, static_cast<std::uint32_t>(sampleRate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, 2 * frames);
    constexpr double Pi = 3.14159265358979323846;
    for (std::uint32_t i = 0; i < frames; ++i) {
        double envelope = 1.0;
        // Frames before the rise ramp up linearly. From the midpoint the tone falls linearly,
        // ending at 1/(frames - fallFrom) on the last frame.
        if (i < rise)
            envelope = static_cast<double>(i) / rise;
        else if (i >= fallFrom)
            envelope = static_cast<double>(frames - i) / (frames - fallFrom);
        const double value = amplitude * envelope * std::sin(2.0 * Pi * hz * i / sampleRate);
        const auto sample = static_cast<std::int32_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
        // The 16-bit two's-complement pattern is written as it is, so -1 becomes the bytes FF FF.
        Put16(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample))));
    }
    return out;
}

}  // namespace GameData
