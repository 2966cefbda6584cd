#pragma once

// The sound manager: the engine's one owner of the library's sound handles for
// background music (BGM), background sound (BGS) and sound effects (SE). The game names a
// sound by its entry in one of the system database's three sound lists (types 1, 2, 3:
// item 0 file name, 1 volume, 2 rate, 3 loop-back position or MIDI key shift); the manager
// loads an entry's file on first use and keeps the handle, cross-fades BGM and BGS, queues
// SE behind a start delay, runs every fade once per frame and plays MIDI BGM through the
// optional MIDI module that start-up binds (MidiModule). Sounds named by file go into ten
// spare records at the end of each list (SoundCommand.h) and then play like entries.
//
// The decision that shapes it: every volume is kept on a 0..100 scale and the library
// volume (0..255) is derived only when it is set, times volumeFactor, so that old games
// (version code 210 or less, factor 1.0) keep their quieter mix. Fades and SE delays
// count sixtieths of a second; each update subtracts the frame step.
//
// One global manager; each restart pass rebuilds it. Main thread only; the library's
// sound calls lock for themselves.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum SoundKind : int { SoundKind_Bgm = 0, SoundKind_Bgs = 1, SoundKind_Se = 2 };

struct SoundManager {
    // Entry number -> sound handle (0 = not loaded), one map per kind.
    std::array<std::map<std::int32_t, std::int32_t>, 3> entryHandle;
    // Sound handle -> playback frequency in Hz right after loading (rates scale it).
    std::map<std::int32_t, std::int32_t> baseFrequency;
    // Sound handle -> loop-back sample ("LOOPSTART=") and loop end sample (start plus
    // "LOOPLENGTH=").
    std::map<std::int32_t, std::int64_t> loopStart;
    std::map<std::int32_t, std::int64_t> loopEnd;
    // prev: the sound fading out; cur: the sound fading in or playing (0 none). A MIDI BGM
    // has curBgm 0.
    std::int32_t prevBgm = 0;
    std::int32_t curBgm = 0;
    std::int32_t prevBgs = 0;
    std::int32_t curBgs = 0;
    // Fade time left and fade length in sixtieths of a second; left -1 = no fade runs.
    std::int32_t bgmFadeLeft = -1;
    std::int32_t bgsFadeLeft = -1;
    std::int32_t bgmFadeTotal = -1;
    std::int32_t bgsFadeTotal = -1;
    // Target volume of the current sound (0..100, master applied) and rate in percent.
    std::int32_t bgmVolume = 100;
    std::int32_t bgsVolume = 100;
    std::int32_t bgmRate = 100;
    std::int32_t bgsRate = 100;
    // The volume the previous sound fades out from, and the current one fades in from.
    std::int32_t bgmFadeOutFrom = 0;
    std::int32_t bgsFadeOutFrom = 0;
    std::int32_t bgmFadeInFrom = 0;
    std::int32_t bgsFadeInFrom = 0;
    // The SE queue, one element per queued or playing SE: the handle played (-1 for a
    // delayed stop request), the start delay left (-1 once started) and the tag (0 = the
    // entry's own handle; any other value = a copy, tagged for Snd_StopSe).
    std::vector<std::int32_t> seHandles;
    std::vector<std::int32_t> seDelays;
    std::vector<std::int32_t> seTags;
    // Per BGM entry: 0 audio, 1 MIDI registered with the module, -1 MIDI file missing.
    std::vector<std::int32_t> bgmMidiState;
    bool curBgmIsMidi = false;
    bool prevBgmIsMidi = false;
    // Snd_PrepareMidiList has run since the last reset.
    bool listsPrepared = false;
    // The MIDI module's list key of the current MIDI BGM (entry + 1) and its key shift,
    // which a seek of the same song keeps.
    std::int32_t midiKey = 0;
    std::int32_t midiKeyShift = 0;
    // SE handles whose file-name slot went to another file while they still played.
    std::vector<std::int32_t> reusedSeHandles;
    // 2.5 or 1.0: library volume = manager volume x volumeFactor.
    double volumeFactor = 2.5;
};

// The global manager.
extern SoundManager Sound;

// Sounds loaded by file name: "data folder name + file name" -> handle (0 = the load
// failed, so the same file is not tried again until the maps are cleared). One map for
// BGM and BGS, one for SE.
extern std::map<std::string, std::int32_t> MusicFileHandles;
extern std::map<std::string, std::int32_t> SeFileHandles;
// The current BGM's and BGS's volume in percent before the master volume.
extern std::int32_t BgmVolumePercent;
extern std::int32_t BgsVolumePercent;
// The MIDI BGM was paused because its volume is 0.
extern bool MidiPaused;
// Per kind: the data count of system-database type kind + 1 minus its 10 spare records
// (-11 when the type is missing). Entries from it up are the spare file-name records.
extern std::array<std::int32_t, 3> SoundListLength;

// ---- lifecycle ----

// Member-wise copy of other into the global (the restart pass's reset).
void Snd_AssignFrom(const SoundManager& other);
// Deletes every sound handle and clears the file maps.
void Snd_Destroy(SoundManager& manager);
// Sizes bgmMidiState to the BGM list's data count + 20 and resets the volume factor. 1.
int Snd_ResizeTables();
// The full release after the sound lists changed: every handle deleted, the manager
// back to its constructed values with its tables sized, MIDI registrations forgotten. 1.
int Snd_RefreshTables();
// Counts SoundListLength from the system database (after the databases load) and puts
// every spare-slot cursor back to 0.
void Snd_CountLists();
// The restart pass's reset: a freshly built manager's contents, tables sized.
void Snd_Rebuild();

// ---- loading ----

// The sound gate of "SEandBGM": 0 nothing, 1 SE only, 2 BGM and BGS only, 3 all.
bool Snd_MusicAllowed();
bool Snd_EffectsAllowed();
// True when the path ends in ".mid" or ".MID", optionally followed by one more byte.
bool Snd_IsMidiPath(const std::string& path);
// Loads a list entry's file; true means nothing more is to be done (loaded, already
// loaded, gated off, or a spare slot); false when the file is missing, refused, a MIDI
// file where none may be, or not a sound.
bool Snd_LoadEntry(int kind, std::int32_t entry);
// Registers every MIDI entry of the BGM list with the module once per reset.
void Snd_PrepareMidiList();
// Loads a file by name for a spare slot into the kind's file map.
void Snd_LoadFile(int kind, std::int32_t slot, const std::string& name);
// Records loop points from "LOOPSTART=" / "LOOPLENGTH=" tags in the first 1000 bytes.
void Snd_ScanOggLoopTags(std::int32_t handle, const std::uint8_t* image, std::size_t size);

// ---- playing ----

// Plays entry of kind (entry -1 stops BGM or BGS, or every SE; 65535 counts as -1) with a
// fade (SE: a start delay) in sixtieths of a second, a start position in ms and an SE tag.
void Snd_Play(int kind, std::int32_t entry, std::int32_t fade, std::int32_t position, std::int32_t tag);
// Stops queued and playing SE of tag (-1 every tag; 0 and -1 also every list SE).
void Snd_StopSe(std::int32_t tag);
// Deletes an entry's handle (not the current BGM or BGS). False when there is none.
bool Snd_ReleaseEntry(int kind, std::int32_t entry);
// Lets go of a handle that is done: an entry's handle is deleted, a file-map node that
// holds it is erased, and a handle that nothing holds any more is deleted.
void Snd_ReleaseHandle(int kind, std::int32_t handle);
// Deletes idle handles (all: every handle). Always true.
bool Snd_FreeUnused(bool all);
// The per-frame fades and SE queue.
void Snd_UpdateFrame();
// After a restart or a loaded game: plays the saved BGM and BGS again, a saved file name
// going into the first spare record of its list.
void Snd_ResumeMusic();

// Fills the scene's sound entries, the map's music and route sounds, the string
// command's sound-length query and command 140. Once at start-up.
void Snd_InstallServices();

// ---- MIDI module ----

// The module's calls, each skipped while the module lacks the function.
void Midi_Play(std::int32_t key, std::int32_t positionMs, std::int32_t keyShift);
void Midi_Stop();
void Midi_Pause();
void Midi_Restart();
void Midi_SetMasterVolume(std::int32_t volume);
void Midi_SetMasterTempo(float factor);
void Midi_AddListFromMemory(const void* image, std::int32_t size, std::int32_t key);
void Midi_DeleteListItem(std::int32_t key);

// The module's function types, as the manager calls them.
using Midi_PlayFn = int (*)(int option, int key, int startMs, int fadeInMs, int keyShift);
using Midi_StopFn = int (*)(int fadeOutMs);
using Midi_NoArgFn = int (*)();
using Midi_SetVolumeFn = int (*)(int volume);
using Midi_SetTempoFn = int (*)(float factor);
using Midi_AddListFromMemoryFn = int (*)(const void* image, int size, int option, int key);
using Midi_DeleteListItemFn = int (*)(int key);
