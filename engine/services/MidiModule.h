#pragma once

// The optional MIDI module the sound manager plays MIDI music through. Start-up loads it
// and fills the record; the sound manager calls it. Main thread only.

#include "Win32Types.h"

// The optional MIDI module "GuruGuruSMF4.dll": its handle (null when not loaded) and the
// twelve functions the sound manager calls, each null when the module lacks it. The
// player object is the sound manager's handle on the module; it is made on first need.
struct MidiModuleRecord {
    HMODULE module = nullptr;
    FARPROC openDevice = nullptr;        // "GGS4OpenDevice"
    FARPROC play = nullptr;              // "GGS4Play"
    FARPROC stop = nullptr;              // "GGS4Stop"
    FARPROC pause = nullptr;             // "GGS4Pause"
    FARPROC restart = nullptr;           // "GGS4Restart"
    FARPROC setMasterTempo = nullptr;    // "GGS4SetMasterTempo"
    FARPROC setMasterVolume = nullptr;   // "GGS4SetMasterVolume"
    FARPROC getPlayerStatus = nullptr;   // "GGS4GetPlayerStatus"
    FARPROC addListFromMemory = nullptr; // "GGS4AddListFromMemory"
    FARPROC deleteListItem = nullptr;    // "GGS4DeleteListItem"
    FARPROC clearList = nullptr;         // "GGS4ClearList"
    FARPROC getSmfInformation = nullptr; // "GGS4GetSmfInformation"
    bool playerCreated = false;
};
extern MidiModuleRecord MidiModule;

// Makes the MIDI player object when it does not exist yet.
void Midi_EnsurePlayer();
