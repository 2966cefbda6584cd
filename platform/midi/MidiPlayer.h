// The player behind "GuruGuruSMF4.dll": the song list, one song playing at a
// time, and its rendering through FluidSynth into the sound output's extra
// sources. All calls are serialised by one lock; the rendering runs on the
// device thread.
#pragma once

#include <cstdint>

#include "GuruGuruSmf.h"

namespace Platform::Midi {

// Starts the synthesiser and loads the soundfont, once; false when either
// fails (the module then does not load).
bool StartSynthesiser();

// The module freed by its last holder: the device closed, the list emptied,
// the synthesiser deleted (the next load makes a new one), master tempo and
// volume back at their start. The next holder finds the player as a first
// load does.
void Unload();

// What the module exports.
int OpenDevice(int device, HWND window);
int CloseDevice();
int Play(int option, int key, int seekMs, int fadeInMs, int keyShift);
int Stop(int fadeOutMs);
int Pause();
int Restart();
int SetMasterTempo(float factor);
int SetMasterVolume(int volume);
int GetPlayerStatus(GGS4PLAYERSTATUS* status, int size);
int AddListFromMemory(const void* image, int size, int option, int key);
int DeleteListItem(int key);
int ClearList();
int GetSmfInformation(GGS4SMFINFORMATION* info, int size, int key);

// Adds `frames` stereo float frames at `rate` Hz of the player's output into
// `mix` (the extra source).
void Render(float* mix, int frames, int rate);

}  // namespace Platform::Midi
