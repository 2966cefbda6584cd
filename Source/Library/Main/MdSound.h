// The sound system: Sound handles and their records, the playback buffers
// that sound, the library's own software mixer, stream sounds decoded while
// they play, and the sound system's start-up, shut-down and per-frame
// services.
//
// One decision shapes the whole: the library mixes every playing buffer
// itself (own mixing) whenever the WASAPI output runs, and only hands the
// buffers to DirectSound when WASAPI cannot start. Every buffer operation
// therefore branches once on the own-mixing flag; the mixer reads a few
// fields of a buffer without the list lock, and those are read and written
// through relaxed atomic accesses (AtomicLoad/AtomicStore).
#pragma once

#include <atomic>
#include <cstdint>

#include "MdHandle.h"
#include "MdSoundConvert.h"
#include "MdThreadWin.h"
#include "Win32Audio.h"

struct IDirectSoundBuffer;

namespace MdLib {

// Relaxed atomic access to plain fields that two threads touch.
template <typename T>
inline T AtomicLoad(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T>
inline void AtomicStore(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

constexpr int SOUNDBUFFER_MAX = 10;
constexpr int STREAMSOURCE_MAX = 3;

enum : int {
  SOUND_PLAYTYPE_NORMAL = 0,
  SOUND_PLAYTYPE_BACK = 1,
  SOUND_PLAYTYPE_LOOP = 3,
};

// ---- playback buffers ----

// The samples of an own-mixing buffer, shared by a buffer and its duplicates.
struct OwnMixBlock {
  std::uint8_t* data;        // 16-byte aligned, from the block's 32nd byte on
  std::uint8_t* second;      // null, or a second area of twice the size
  std::size_t size;
  int refCount;
};

struct PlaybackBuffer {
  int valid;
  int pan;                    // -10000 (left) .. 10000 (right)
  int volume[8];              // hundredths of a decibel, -10000..0
  int frequency;              // Hz; -1: the data's own rate (mixer reads it unlocked)
  int frequencySet;
  int length;                 // frames
  WAVEFORMATEX format;
  OwnMixBlock* block;
  int playing;                // own mixing: while the mixer plays it
  int reportedPosition;       // frames
  int mixPosition;            // frames
  double fracPosition;        // frames, while the rate is converted
  int rateConversion;
  int loop;                   // mixer reads it unlocked
  float panFactor;            // -1..1; mixer reads it unlocked
  float volumeGain;           // linear; mixer reads it unlocked
  int synced;
  std::int64_t startOffset;   // mixed frames (at the data rate) at which position 0 sounded
  int mixMember;
  PointerListNode mixNode;
  int is3D;
  // The platform part (DirectSound output).
  IDirectSoundBuffer* platformBuffer;
  int platformState[2];
};

// ---- stream sounds ----

struct StreamSource {
  std::int8_t loopCount;      // plays loopCount + 1 times; -1 (255): loop-point mode
  int kind;                   // 0 decoded to a WAV image, 2 whole file in memory, 3 read from the open file
  void* image;
  int imageSize;
  int imageSize2;
  StreamCallbackTable callbacks;
  void* streamData;           // the source's own stream (kinds 0 and 2)
  std::int64_t loopReturn;    // samples
  std::int64_t loopEnd;       // samples; -1 none
  SoundConverter converter;
};

struct StreamFillCursor {
  int writeOffset;
  std::uint8_t* region[2];
  int regionLength[2];
  int written[2];
  int free[2];
};

struct SoundStreamState {
  int playType;
  int sharedSource;
  int shareCount;
  int currentPlayer;
  int deletePending;
  int ringSize;
  int writePosition;          // -800 before the first fill
  int refillFloor;
  StreamSource sources[STREAMSOURCE_MAX];
  std::uint8_t ownedStream[STREAMSOURCE_MAX];
  int sourceCount;
  int currentSource;
  int loopCounter;
  std::int64_t decodePosition;
  int fileStream;
  std::int64_t totalLength;   // samples
  std::int64_t playPosition;  // bytes
  std::uint32_t lastCursor;
  std::uint8_t active;
  std::uint8_t endFound;
  std::uint8_t looped;
  std::uint8_t endReached;
  std::int64_t loopStart;     // bytes
  int stopAtEnd;
  std::uint32_t endOffset;
  std::uint32_t cursorAtEnd;
  std::uint32_t jumpOffset;
};

// ---- Sound handles ----

struct SoundRecord {
  HandleHeader header;
  int is3D;
  int playingMember;
  HandleListNode playingNode;
  int keepOnDeleteAll;
  int bufferCount;
  int paused[SOUNDBUFFER_MAX];
  int wasPlaying[SOUNDBUFFER_MAX];
  PlaybackBuffer buffers[SOUNDBUFFER_MAX];
  WAVEFORMATEX format;
  int isStream;
  SoundStreamState stream;
  HandleListNode streamNode;
  int streamMember;
  int pcmSize;
  void* pcm;
  int* pcmRefCount;
  int filled[SOUNDBUFFER_MAX];
  int volume[8];
  int pan;
  int frequency;
  int pitchRateFlag;
  float pitchRate;
  int currentBuffer;
};

struct MusicRecord {
  HandleHeader header;
  int playing;
  int paused;
  int volume;
  void* midiData;
  int midiSize;
};

struct SoftSoundRecord {
  HandleHeader header;
  int isPlayer;
  void* waveData;
};

// ---- the load settings ----

struct SoundLoadParams {
  int keepOnDeleteAll;
  int is3D;
  int loadMode;
  int pitchFlag;
  float pitchRate;
  int timeStretchFlag;
  float timeStretchRate;
  std::int64_t loopStartMs;
  std::int64_t loopStartSamples;
  std::int64_t loopEndMs;
  std::int64_t loopEndSamples;
  int ignoreLoopInfo;
  int disableFlags;
  int oggWordSize;
  int vorbisVariant;
};

// ---- the mixer ----

struct MixerState {
  int floatMode;
  int capacity;               // frames
  void* work;                 // capacity x 2 cells (float or int32)
  int limiterActive;
  float limiterGain;
  int limiterCounter;
  int releaseLength;          // frames
  std::uint64_t mixedFrames;
};

// What the WASAPI start-up tells the mixer about the device's format.
struct OwnMixOutputFormat {
  WAVEFORMATEX format;        // channels, rate, container bits
  int validBits;
  int floatFlag;
};

// ---- BEEP channels (created and serviced; nothing starts a tone) ----

struct BeepChannel {
  int inUse;
  PlaybackBuffer buffer;
  int writePosition;
  int tableIndex;
  int tablePeriod;
  std::int16_t* waveTable;
  int delayedVolume;
  int delayedVolumeTime;
  int delayedStop;
  int delayedStopTime;
};

struct SoundSystemState {
  int initialised;
  int outputRate;
  int volumeCurveMode;
  int ownMixing;              // read by the mixer thread
  int musicHandle;            // the current background music handle
  // load settings
  int loadMode;
  int ignoreLoopInfo;
  int pitchFlag;
  float pitchRate;
  int timeStretchFlag;
  float timeStretchRate;
  int converterSetting2;
  CriticalLock lock3D;
  CriticalLock lock3DCycle;
  CriticalLock ownMixLock;
  CriticalLock playingLock;
  CriticalLock streamLock;
  int locksMade;
  HandleListNode list3DHead, list3DTail;
  HandleListNode streamHead, streamTail;
  HandleListNode softPlayerHead, softPlayerTail;
  HandleListNode deleteWhenFinishedHead, deleteWhenFinishedTail;
  HandleListNode playingHead, playingTail;
  HandleListNode cycleHead, cycleTail;
  PointerListNode ownMixHead, ownMixTail;
  BeepChannel beeps[3];
  int beepSounding;
  int beepIndex;
};

extern SoundSystemState SoundSystem;
extern MixerState Mixer;
extern OwnMixOutputFormat OwnMixOutput;
extern std::int16_t SampleTo16BitTable[256];
extern std::int16_t SineTable[65536];

// ---- sound system (MdSound.cpp) ----

int StartupSoundSystem();
int ShutdownSoundSystem();
// The locks and the empty lists; the start-up runs it, and so can a test of
// the buffers and the mixer alone.
int InitializeSoundLists();
int DeleteSoundLocks();
void BuildSoundTables();
int CreateSoundHandle(int is3D, int keepOnDeleteAll, int asyncFlag);
int DeleteSoundHandle(int handle);
int DeleteAllSoundHandles();
int CloneSoundHandle(int source, int bufferCount);
int UpdateStreamSoundsAndBeeps();
int UpdateSoftSoundPlayerBuffers();
int ProcessSoundBufferCycles();
int PrunePlayingSoundList();
int DeleteFinishedOneShotSounds();
int UpdateMidiPlayStates();
int RunStreamingSoundSteps();
int SuspendSoundHandles(int flag);
int SuspendSoftSoundPlayers(int flag);
// Fills the library's hook tables with the sound system's steps.
void InstallSoundComponents();
SoundRecord* GetSoundRecord(int handle, int waitForLoad = 1);

// ---- loading (MdSoundLoad.cpp) ----

int SelectSoundLoadMode(int mode);
int SetSoundLoadIgnoreLoopInfo(int flag);
void InitLoadSoundParams(SoundLoadParams* params);
int StartSoundLoadFromFile(const SoundLoadParams* params, const WCHAR* path, int bufferCount, int sharedSource,
                           int asyncFlag, int asyncContext);
int LoadSoundFromMemoryImage(const void* image, int size, int bufferCount, int sharedSource);
int StartSoundLoadFromMemoryImage(const SoundLoadParams* params, int create, int handle, const void* image, int size,
                                  int bufferCount, int sharedSource, int asyncFlag, int asyncContext);
int LoadSoundFile(SoundLoadParams* params, int handle, const WCHAR* path, int bufferCount, int sharedSource,
                  int asyncContext);
int LoadSoundMemByMemImageBase(SoundLoadParams* params, int handle, const void* image, int size, int bufferCount,
                               int sharedSource, int asyncContext);
int LoadMusicSound(const char* path);
int LoadMusicSoundW(const WCHAR* path);
int BuildLoopSideFileName(const WCHAR* path, WCHAR* output, int outputBytes);
int ReadLoopSideFile(const WCHAR* path, std::int64_t* start, std::int64_t* end);
int BuildWaveFileImage(void** image, int* size, const void* format, int formatSize, const void* pcm, int pcmSize);
int ReadWholeFile(const WCHAR* path, void** image, int* size, int logOpenErrors);
int ReadWholeStream(const StreamCallbackTable* callbacks, void* stream, void** image, int* size);
std::int64_t MillisecondsToSamples(int rate, std::int64_t milliseconds);
std::int64_t SamplesToMilliseconds(int rate, std::int64_t samples);

// ---- playback operations (MdSoundPlay.cpp) ----

int StartSoundPlayback(int handle, int playType, int fromStart);
int StopSoundHandle(int handle, int atEnd);
int IsSoundPlaying(int handle);
// The 0..255 curve: hundredths of a decibel for a volume in the given curve mode.
int SoundVolume255ToCentibels(int volume, int curveMode);
int SetSoundVolume255(int volume, int handle);
int SetSoundVolumeLevel(int level, int handle);
int SetVolumeCurveMode(int mode);
int GetSoundChannelVolumeLevel(int channel, int handle);
int SetSoundPan(int pan, int handle);
int GetSoundPan(int handle);
int SetSoundPlaybackRate(int frequency, int handle);
int GetSoundFrequency(int handle);
int SetSoundPlayPosition(std::int64_t bytes, int handle);
int SeekSoundMs(std::int64_t milliseconds, int handle);
std::int64_t GetSoundPlayPosition(int handle);
std::int64_t GetSoundPlayPositionMs(int handle);
std::int64_t GetSoundLengthSamples(int handle);
std::int64_t GetSoundLengthMs(int handle);
int SetSoundLoopReturnSample(std::int64_t sample, int handle);
int SetSoundLoopReturnMs(std::int64_t milliseconds, int handle);
int SetSoundLoopEndSample(std::int64_t sample, int handle);
int SetSoundLoopAreaSamples(std::int64_t start, std::int64_t end, int handle, int asyncContext = 0);
int SetSoundLoopAreaMs(std::int64_t start, std::int64_t end, int handle, int asyncContext = 0);
int ApplySoundLoopReturnSample(std::int64_t sample, int handle, int asyncContext);
int ApplySoundLoopEndSample(std::int64_t sample, int handle, int asyncContext);
int ConvertSoundToStream(int handle);

// ---- stream sounds (MdSoundStream.cpp) ----

int AddSreamSound(SoundLoadParams* params, const StreamCallbackTable* callbacks, void* streamData, int loopCount,
                  int handle, int kind, int* handedOver, int sharedSource, int asyncContext);
int PrepareStreamPlayback(int handle, int asyncContext);
int RefillStreamSound(int handle, int asyncContext);
int UpdateStreamPlayPosition(int handle, int cursor, int asyncContext);
int StopStreamSound(int handle, int atEnd);
int SeekStreamSound(std::int64_t bytes, int handle, int asyncContext);
int SeekStreamSoundMs(std::int64_t milliseconds, int handle, int asyncContext);
int IsStreamSoundPlaying(int handle);
std::int64_t GetStreamPlayPosition(int handle);
std::int64_t GetStreamPlayPositionMs(int handle);
int ResolveStreamBuffer(int handle, SoundRecord* record, PlaybackBuffer** buffer, int takeOver);
int StartStreamPlayback(int handle, int playType, int fromStart);
void CloseStreamSources(SoundRecord* record);
// Gives a buffer the record's 8 channel volumes, pan and frequency.
void ApplySoundRecordSettings(SoundRecord* record, PlaybackBuffer* buffer);

// ---- playback buffers (MdSoundBuffer.cpp) ----

int CreatePlaybackBuffer(PlaybackBuffer* buffer, int size, const WAVEFORMATEX* format, PlaybackBuffer* source,
                         int is3D);
int DuplicatePlaybackBuffer(PlaybackBuffer* buffer, PlaybackBuffer* source, int is3D);
int ReleasePlaybackBuffer(PlaybackBuffer* buffer);
int IsPlaybackBufferPlaying(PlaybackBuffer* buffer);
int PlayPlaybackBuffer(PlaybackBuffer* buffer, int loop);
int StopPlaybackBuffer(PlaybackBuffer* buffer, int stopArgument);
int GetPlaybackBufferPosition(PlaybackBuffer* buffer, int* play, int* write);
int SetPlaybackBufferPosition(PlaybackBuffer* buffer, int bytes);
int GetPlaybackBufferFrequency(PlaybackBuffer* buffer, int* frequency);
int SetPlaybackBufferFrequency(PlaybackBuffer* buffer, int frequency);
int GetPlaybackBufferPan(PlaybackBuffer* buffer, int* pan);
int SetPlaybackBufferPan(PlaybackBuffer* buffer, int pan);
int GetPlaybackBufferVolume(PlaybackBuffer* buffer, int channel, int* volume);
int SetPlaybackBufferVolume(PlaybackBuffer* buffer, int channel, int volume);
int SetPlaybackBufferVolumeAll(PlaybackBuffer* buffer, int volume);
int RefreshPlaybackBufferVolume(PlaybackBuffer* buffer);
int LockPlaybackBuffer(PlaybackBuffer* buffer, int offset, int size, void** first, int* firstLength, void** second,
                       int* secondLength);
int UnlockPlaybackBuffer(PlaybackBuffer* buffer, void* first, int firstLength, void* second, int secondLength);
int SetupSoundBuffers(const WAVEFORMATEX* format, int size, int isStream, int bufferCount, int handle,
                      int sourceHandle, int asyncContext);
OwnMixBlock* AllocOwnMixBlock(std::size_t size, int secondArea);
int RetainOwnMixBlock(OwnMixBlock* block);
int DropOwnMixBlock(OwnMixBlock* block);
// The own mixer's linear gain and pan factor for a volume and a pan.
float CentibelsToGain(int volume);
float PanToFactor(int pan);

// ---- the mixer (MdSoundMix.cpp) ----

int SetupOwnMixBuffer(int floatFlag, int frames);
int ReleaseOwnMixBuffer();
int MixPlayingSounds(void* first, void* second, int byteStep, int frames);

}  // namespace MdLib
