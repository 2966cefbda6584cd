// What the WASAPI and DirectSound objects of the layer share: opening an SDL
// output device (falling back to SDL's dummy driver when no device opens),
// the pace its blocks go out at (the driver's, or the output clock's a test
// sets), the extra sources added after the library's mix, and the
// device-removal notices.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

namespace Platform::Audio {

constexpr int kMixRate = 44100;
constexpr int kMixChannels = 2;
constexpr int kDeviceFrames = 256;   // frames per SDL callback

// Opens a float stereo 44,100 Hz output device with the callback; SDL
// converts for the hardware. Where no device of the driver opens (or no
// driver starts), one line on stderr says that the game plays without sound,
// once per process, and the dummy driver takes the output. 0 when none could
// be opened, even on the dummy driver. Paused at first. The sound libraries'
// own messages are kept off stderr. With an output clock set (SetOutputClock),
// each block waits for the clock before the callback fills it.
SDL_AudioDeviceID OpenOutputDevice(SDL_AudioCallback callback, void* user);
// Pauses or resumes the device; a block held for the output clock is let go
// (as silence) first, so the call never waits on the clock.
void PauseOutputDevice(SDL_AudioDeviceID device, bool pause);
// Closes the device, letting go of a block held for the output clock first.
void CloseOutputDevice(SDL_AudioDeviceID device);

// Whether the outputs keep to a clock a test set rather than to their drivers.
bool OutputKeepsClock();

// Adds every extra source into `mix` (stereo float frames).
void MixExtraSources(float* mix, int frames);

// Called with the id of a device SDL reports as removed.
using RemovalListener = void (*)(SDL_AudioDeviceID device);
void SetRemovalListener(RemovalListener listener);
void NoteDeviceRemoved(SDL_AudioDeviceID device);

void AddPaddedFrames(std::uint64_t frames);

}  // namespace Platform::Audio
