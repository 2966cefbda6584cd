// The MIDI player module "GuruGuruSMF4.dll" of the layer: standard MIDI files
// kept in a list under integer keys, played one at a time through a FluidSynth
// synthesiser with the General MIDI soundfont, into the sound output's extra
// sources (so the MIDI music shares the device, and the disk driver's file,
// with every other sound). Loading the module fails when FluidSynth or the
// soundfont cannot start; the engine then runs without MIDI.
//
// The functions are found with GetProcAddress by the names below; these are
// their types. Every function answers GGS4_OK or a negative error.
//
// Song time is the time of the file at its own tempo map (master tempo 1.0):
// start positions, the status position and the lengths are all song time, so
// a position read back can be given to GGS4Play again whatever the master
// tempo.
#pragma once

#include <cstdint>

#include "Win32Types.h"

enum : int {
  GGS4_OK = 0,
  GGS4_NO_DEVICE = -1,     // GGS4OpenDevice has not been called
  GGS4_NOT_FOUND = -2,     // no song under the key
  GGS4_BAD_DATA = -3,      // not a standard MIDI file, or a truncated one
  GGS4_BAD_ARGUMENT = -4,  // null pointer, negative size, tempo not above 0
};

// GGS4Play option bits.
enum : int {
  GGS4_PLAY_LOOP = 1,  // at the end, go on from the loop point (controller 111, else the start)
};

// Player states of GGS4PLAYERSTATUS::state.
enum : int { GGS4_STOPPED = 0, GGS4_PLAYING = 1, GGS4_PAUSED = 2 };

struct GGS4PLAYERSTATUS {
  std::int32_t state;      // GGS4_STOPPED, GGS4_PLAYING or GGS4_PAUSED
  std::int32_t key;        // list key of the song playing or paused; 0 when stopped
  std::int32_t tick;       // position in ticks
  std::int32_t time;       // position in milliseconds of song time
  std::int32_t tempo;      // the song's tempo at the position, microseconds per quarter note
  std::int32_t loopCount;  // times the song went back to its loop point since GGS4Play
};

struct GGS4SMFINFORMATION {
  std::int32_t timeBase;   // ticks per quarter note (per second for SMPTE time)
  std::int32_t totalTick;  // length in ticks: the last track end
  std::int32_t totalTime;  // length in milliseconds of song time
  std::int32_t loopTick;   // the first controller 111, -1 without one
  std::int32_t loopTime;   // its song time in milliseconds, -1 without one
};

// device: -1 the default output, -1100 the other device choice of the game
// data (both play through the sound output); window: unused.
using GGS4OpenDeviceFn = int (*)(int device, HWND window);
using GGS4CloseDeviceFn = int (*)();
// option: GGS4_PLAY_* bits; key: list key; seekMs: song time to start at;
// fadeInMs: fade-in length (0 none); keyShift: semitones added to every note
// but those of channel 10 (the drums).
using GGS4PlayFn = int (*)(int option, int key, int seekMs, int fadeInMs, int keyShift);
// fadeOutMs: 0 stops at once, else the volume falls to 0 over that time first.
using GGS4StopFn = int (*)(int fadeOutMs);
using GGS4PauseFn = int (*)();
using GGS4RestartFn = int (*)();
// factor: song time per real time, 1.0 normal.
using GGS4SetMasterTempoFn = int (*)(float factor);
// volume: 0 full, -127 silent; as channel volume 127 + volume, so the gain is
// ((127 + volume) / 127) squared. Values outside -127 … 0 are clamped.
using GGS4SetMasterVolumeFn = int (*)(int volume);
using GGS4GetPlayerStatusFn = int (*)(GGS4PLAYERSTATUS* status, int size);
// The module keeps its own copy of the file; option: unused. A key already in
// the list is replaced (stopping it when it plays).
using GGS4AddListFromMemoryFn = int (*)(const void* image, int size, int option, int key);
using GGS4DeleteListItemFn = int (*)(int key);
using GGS4ClearListFn = int (*)();
using GGS4GetSmfInformationFn = int (*)(GGS4SMFINFORMATION* info, int size, int key);
