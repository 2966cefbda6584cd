// The sound output of the library on Windows: start-up and shut-down of the
// output (WASAPI in shared mode, fed by the library's own mixer, else
// DirectSound), the sound service thread, the WASAPI play thread and
// device-change handling, and the DirectSound secondary buffers behind the
// playback buffers when DirectSound is the output.
#pragma once

#include <cstdint>

#include "MdSound.h"
#include "Win32Types.h"

namespace MdLib {

struct SoundOutputState {
  std::intptr_t outputObject;   // 0 none, 1 WASAPI, else the IDirectSound object
  int wasapiFailed;
  int ownMixing;
  int serviceStop;              // 0 running, 1 stop requested, 2 stopped
  int serviceThreadMade;
  int deviceChanged;
  int playThreadRun;
};
extern SoundOutputState SoundOutput;

int StartupSoundOutput();
int FinishSoundOutputStartup();
int IsSoundOutputReady();
int StopSoundServiceThread();
int ShutdownSoundOutput();
int StartupWasapiOutput();
int ShutdownWasapiOutput();
int HandleAudioDeviceChange();
// Frames of mixed sound the device has played, and frames per second; -1
// without a running WASAPI output.
int GetWasapiClockPosition(std::uint64_t* position, std::uint64_t* frequency);

// DirectSound's volume and pan for a buffer's channel-0 volume, pan and
// channel count.
void ComputeDirectSoundVolumePan(int volume, int pan, int channels, LONG* dsVolume, LONG* dsPan);

// The platform buffer operations (DirectSound output only).
int CreatePlatformSoundBuffer(PlaybackBuffer* buffer, int size, const WAVEFORMATEX* format, PlaybackBuffer* source,
                              int is3D);
int ReleasePlatformSoundBuffer(PlaybackBuffer* buffer);
int HasPlatformSoundBuffer(const PlaybackBuffer* buffer);
int CheckPlatformSoundBufferPlay(PlaybackBuffer* buffer);
int CyclePlatformSoundBuffer(PlaybackBuffer* buffer);
int GetPlatformSoundBufferPosition(PlaybackBuffer* buffer, DWORD* play, DWORD* write);
int GetPlatformSoundBufferFrequency(PlaybackBuffer* buffer, DWORD* frequency);
int LockPlatformSoundBuffer(PlaybackBuffer* buffer, DWORD offset, DWORD bytes, void** first, DWORD* firstLength,
                            void** second, DWORD* secondLength);
int UnlockPlatformSoundBuffer(PlaybackBuffer* buffer, void* first, DWORD firstLength, void* second, DWORD secondLength);
int PlayPlatformSoundBuffer(PlaybackBuffer* buffer, int loop);
int StopPlatformSoundBuffer(PlaybackBuffer* buffer, int argument);
int SetPlatformSoundBufferPosition(PlaybackBuffer* buffer, DWORD bytes);
int SetPlatformSoundBufferFrequency(PlaybackBuffer* buffer, DWORD frequency);
int RefreshPlatformVolume(PlaybackBuffer* buffer);
int GetPlatformReverbPreset(void* parameters, int preset);

}  // namespace MdLib
