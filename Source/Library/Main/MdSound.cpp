// The sound system: the Sound, SoftSound and Music handle types, the global
// settings, locks and lists through which the per-frame services find the
// sounds that need work, and the start-up and shut-down of the sound side
// of the library between the library core and the platform output.
//
// The services run either on the message pump (one logical processor) or
// on the sound service thread; the Sound type's handle lock serialises them
// with each other and with the playback operations that take it.
#include "MdSound.h"

#include <cmath>
#include <cstring>

#include "MdASyncLoad.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundWin.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

// The one state every sound service reads. StartupSoundSystem sets `initialised` only after the
// handle types, lists, tables and first output stage are ready; ShutdownSoundSystem clears it
// last.
SoundSystemState SoundSystem;
// BuildSoundTables maps an unsigned 8-bit sample i to i * 257 - 32768, which spans the full 16-bit
// range: 0 gives -32768, 128 gives 128 and 255 gives 32767.
std::int16_t SampleTo16BitTable[256];
// One full sine period in 65536 steps at amplitude 16384. Index 16384 is a quarter turn, so it
// holds sin(pi/2) * 16384 = 16384.
std::int16_t SineTable[65536];

namespace {

// 44100 bytes of 16-bit mono is 22050 samples, which is half a second at the 44100 Hz beep rate
// set in CreateBeepChannels.
constexpr int kBeepBytes = 44100;
constexpr int kBeepSamples = 22050;

// The Sound type's handle lock. UpdateStreamSoundsAndBeeps and SuspendSoundHandles take it before
// any list lock.
CriticalLock* SoundTypeLock() { return &HandleTypeTable[HANDLETYPE_SOUND].Lock; }
CriticalLock* SoftSoundTypeLock() { return &HandleTypeTable[HANDLETYPE_SOFTSOUND].Lock; }
bool SoundTypeReady() { return HandleTypeTable[HANDLETYPE_SOUND].Initialized != 0; }

// Runs on each new Sound record. `sharedSource` and `currentPlayer` start at -1 for none, which
// ReleaseSoundRecord tests before following `sharedSource`.
int InitSoundRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<SoundRecord*>(header);
  std::memset(r->volume, 0, sizeof(r->volume));
  r->pan = 0;
  r->frequency = 0;
  r->pitchRateFlag = 0;
  r->pitchRate = 0.0f;
  r->stream.sourceCount = 0;
  r->stream.fileStream = 0;
  r->stream.sharedSource = -1;
  r->stream.currentPlayer = -1;
  return 0;
}

int ReleaseSoundRecord(HandleHeader* header);

// The sample count is `pcmSize` divided by the block align, read as 1 when it is 0. For example,
// 88200 bytes at align 4 logs 22050 samples.
int LogSoundHandleInfo(HandleHeader* header) {
  auto* r = reinterpret_cast<SoundRecord*>(header);
  if (r->isStream) {
    AddLogFormatUTF16(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", header->Handle,
                      static_cast<int>(r->format.nSamplesPerSec), r->format.wBitsPerSample, r->format.nChannels);
  } else {
    const int align = r->format.nBlockAlign > 0 ? r->format.nBlockAlign : 1;
    AddLogFormatUTF16(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                      header->Handle, static_cast<int>(r->format.nSamplesPerSec), r->format.wBitsPerSample,
                      r->format.nChannels, r->pcmSize / align);
  }
  return 0;
}

int ReleaseSoftSoundRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<SoftSoundRecord*>(header);
  FreeMemoryBlock(r->waveData);
  r->waveData = nullptr;
  return 0;
}

int InitMusicRecord(HandleHeader* header) {
  reinterpret_cast<MusicRecord*>(header)->volume = 255;
  return 0;
}

// The MIDI bytes are zeroed before the block is freed. `midiSize` returns to 0 so the record holds
// no stale length.
int ReleaseMusicRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<MusicRecord*>(header);
  r->playing = 0;
  if (r->midiData != nullptr) std::memset(r->midiData, 0, static_cast<std::size_t>(r->midiSize));
  FreeMemoryBlock(r->midiData);
  r->midiData = nullptr;
  r->midiSize = 0;
  return 0;
}

// Filters handed to DeleteAllHandlesOfType. The soft-sound one answers 1 for records whose
// `isPlayer` is 0.
int IsSoundKeptOnDeleteAll(HandleHeader* header) { return reinterpret_cast<SoundRecord*>(header)->keepOnDeleteAll; }
int IsSoftSoundPlayer(HandleHeader* header) { return !reinterpret_cast<SoftSoundRecord*>(header)->isPlayer; }

// A buffer has stopped: paused and not playing at the pause, or unpaused
// and the playing test answers 0. A missing slot or a failed test keeps it.
int BufferStopped(SoundRecord* r, int i) {
  PlaybackBuffer* b = &r->buffers[i];
  if (!b->valid) return 0;
  // While suspended, `wasPlaying` tells whether the buffer sounded at the pause. A buffer paused
  // while playing counts as not stopped and stays in the playing list.
  if (r->paused[i]) return r->wasPlaying[i] ? 0 : 1;
  // A failed playing test (negative) is not 0, so the buffer counts as still playing.
  return IsPlaybackBufferPlaying(b) == 0 ? 1 : 0;
}

// A record with `bufferCount` 0 counts as stopped.
bool AllBuffersStopped(SoundRecord* r) {
  for (int i = 0; i < r->bufferCount; ++i) {
    if (!BufferStopped(r, i)) return false;
  }
  return true;
}

// ---- BEEP channels ----

int CreateBeepChannels() {
  // 16-bit mono at 44100 Hz: block align 2 and 88200 bytes per second, matching kBeepBytes as half
  // a second. The first channel that fails, or is already in use, ends the loop with -1. Channels
  // made before it stay for ReleaseBeepChannels, which the start-up reaches through
  // ShutdownSoundSystem.
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 44100;
  format.nAvgBytesPerSec = 88200;
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  for (BeepChannel& channel : SoundSystem.beeps) {
    channel.writePosition = 0;
    channel.tableIndex = 0;
    channel.tablePeriod = 0;
    channel.waveTable = nullptr;
    channel.delayedVolume = 0;
    channel.delayedVolumeTime = 0;
    channel.delayedStop = 0;
    channel.delayedStopTime = 0;
    if (channel.inUse || CreatePlaybackBuffer(&channel.buffer, kBeepBytes, &format, nullptr, 0) < 0) {
      AddLogTextUTF16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      return -1;
    }
    channel.inUse = 1;
  }
  return 0;
}

// Stops a channel only when the playing test answers exactly 1. Skips the release of invalid
// buffers, but always frees the wave table and clears the delayed actions. Resets which beep is
// sounding.
void ReleaseBeepChannels() {
  for (BeepChannel& channel : SoundSystem.beeps) {
    if (channel.buffer.valid) {
      if (IsPlaybackBufferPlaying(&channel.buffer) == 1) StopPlaybackBuffer(&channel.buffer, 1);
      ReleasePlaybackBuffer(&channel.buffer);
    }
    channel.inUse = 0;
    FreeMemoryBlock(channel.waveTable);
    channel.waveTable = nullptr;
    channel.delayedVolume = 0;
    channel.delayedVolumeTime = 0;
    channel.delayedStop = 0;
    channel.delayedStopTime = 0;
  }
  SoundSystem.beepSounding = 0;
  SoundSystem.beepIndex = 0;
}

int FillBeepChannel(BeepChannel* channel) {
  void* p[2] = {};
  int n[2] = {};
  // Locks 11024 bytes, which is 5512 samples, from the write position in bytes (samples * 2). The
  // loop fills whatever one or two regions the lock hands back.
  if (LockPlaybackBuffer(&channel->buffer, channel->writePosition * 2, 11024, &p[0], &n[0], &p[1], &n[1]) < 0) {
    AddLogTextUTF16(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
    return -1;
  }
  for (int region = 0; region < 2; ++region) {
    auto* out = static_cast<std::uint8_t*>(p[region]);
    for (int i = 0; i + 1 < n[region]; i += 2) {
      std::int16_t sample = 0;
      // Silence when there is no wave table or no period; otherwise the table is replayed
      // cyclically.
      if (channel->waveTable != nullptr && channel->tablePeriod > 0) sample = channel->waveTable[channel->tableIndex];
      std::memcpy(out + i, &sample, 2);
      // The write position wraps at the ring's 22050 samples, and the table index wraps at
      // `tablePeriod`. Both advance once per 2-byte sample.
      if (++channel->writePosition >= kBeepSamples) channel->writePosition = 0;
      if (channel->tablePeriod > 0 && ++channel->tableIndex >= channel->tablePeriod) channel->tableIndex = 0;
    }
  }
  if (!AtomicLoad(SoundSystem.ownMixing)) UnlockPlaybackBuffer(&channel->buffer, p[0], n[0], p[1], n[1]);
  return 0;
}

void ServiceBeepChannels() {
  const int now = GetMillisecondCount();
  for (BeepChannel& channel : SoundSystem.beeps) {
    if (!channel.buffer.valid) continue;
    if (IsPlaybackBufferPlaying(&channel.buffer) == 1) {
      int position = 0;
      GetPlaybackBufferPosition(&channel.buffer, &position, nullptr);
      const int p = position / 2;
      const int w = channel.writePosition;
      // Refills when the write position is at most 5512 samples (a quarter second) ahead of play,
      // counting the wrap. For example, p = 21000 and w = 1000 gives 1000 + 22050 - 21000 = 2050,
      // so it refills; p = 100 and w = 10000 gives 9900, so it does not.
      if ((p < w && w - p <= 5512) || (p >= w && w + kBeepSamples - p <= 5512)) FillBeepChannel(&channel);
    }
    // A delayed action fires once 16 ms have passed, or when the millisecond count is below the
    // stored time because the counter wrapped.
    if (channel.delayedVolume && (now - channel.delayedVolumeTime >= 16 || now < channel.delayedVolumeTime)) {
      SetPlaybackBufferVolume(&channel.buffer, 0, 0);
      channel.delayedVolume = 0;
      channel.delayedVolumeTime = 0;
    }
    if (channel.delayedStop && (now - channel.delayedStopTime >= 16 || now < channel.delayedStopTime)) {
      StopPlaybackBuffer(&channel.buffer, 1);
      channel.delayedStop = 0;
      channel.delayedStopTime = 0;
    }
  }
}

// Stops the sound, then unlinks it from the playing list under `playingLock`. A plain sound then
// frees its buffers and drops its share of the PCM. A stream first gives back its share of its
// source's sources and finishes a delete that source had put off.
int ReleaseSoundRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<SoundRecord*>(header);
  const int handle = header->Handle;
  if (r->isStream) {
    StopStreamSound(handle, 0);
  } else if (r->buffers[0].valid) {
    StopSoundHandle(handle, 0);
  }
  EnterCriticalLock(&SoundSystem.playingLock, __FILE__, __LINE__);
  if (r->playingMember) {
    RemoveHandleListNode(&r->playingNode);
    r->playingMember = 0;
  }
  LeaveCriticalLock(&SoundSystem.playingLock);

  if (!r->isStream) {
    for (int i = 0; i < r->bufferCount; ++i) {
      if (r->buffers[i].valid) ReleasePlaybackBuffer(&r->buffers[i]);
    }
    // The PCM is shared with clones through one count. For an original with two clones the count
    // is 3, and only the release that brings it to 0 frees the data and the count.
    if (r->pcmRefCount != nullptr && --*r->pcmRefCount <= 0) {
      FreeMemoryBlock(r->pcm);
      FreeMemoryBlock(r->pcmRefCount);
    }
    r->pcm = nullptr;
    r->pcmRefCount = nullptr;
    return 0;
  }

  SoundStreamState& s = r->stream;
  if (s.sharedSource != -1) {
    SoundRecord* shared = GetSoundRecord(s.sharedSource, 0);
    if (shared != nullptr) {
      shared->stream.shareCount--;
      // A source whose delete was put off is deleted here once a sharer lets go. The handle test
      // keeps a record from deleting itself.
      if (shared->stream.deletePending && s.sharedSource != handle) DeleteSoundHandle(s.sharedSource);
    }
  }
  // While other streams still share this one's sources, it only marks `deletePending` and returns
  // 1, leaving its sources open.
  if (s.shareCount != 0) {
    s.deletePending = 1;
    return 1;
  }
  // Unlinked under `streamLock` before its sources close, so UpdateStreamSoundsAndBeeps, which
  // walks this list under the same lock, cannot refill it afterwards.
  EnterCriticalLock(&SoundSystem.streamLock, __FILE__, __LINE__);
  if (r->streamMember) {
    RemoveHandleListNode(&r->streamNode);
    r->streamMember = 0;
  }
  LeaveCriticalLock(&SoundSystem.streamLock);
  CloseStreamSources(r);
  if (r->buffers[0].valid) ReleasePlaybackBuffer(&r->buffers[0]);
  return 0;
}

}  // namespace

// ---- records ----

SoundRecord* GetSoundRecord(int handle, int waitForLoad) {
  // Rejects negative handles and handles whose type bits are not the Sound type.
  if (handle < 0 || ((handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT) != HANDLETYPE_SOUND) return nullptr;
  HandleHeader* header = GetHandleRecord(handle);
  if (header == nullptr) return nullptr;
  // With `waitForLoad`, a record still loading has its queued job run at once and is then waited
  // on. The record is then read again and may be gone after the wait.
  if (waitForLoad && header->AsyncLoadCount > 0) {
    if (header->AsyncJobIndex >= 0) RunAsyncLoadJobNow(header->AsyncJobIndex);
    if (WaitHandleAsyncLoad(handle) < 0) return nullptr;
    header = GetHandleRecord(handle);
    if (header == nullptr) return nullptr;
  }
  return reinterpret_cast<SoundRecord*>(header);
}

void BuildSoundTables() {
  for (int i = 0; i < 256; ++i) SampleTo16BitTable[i] = static_cast<std::int16_t>(i * 257 - 32768);
  const float pi = 3.14159265358979323846f;
  for (int i = 0; i < 65536; ++i) {
    const float angle = static_cast<float>(i) * pi * 2.0f / 65536.0f;
    SineTable[i] = static_cast<std::int16_t>(std::sin(angle) * 16384.0f);
  }
}

// The locks are made only once, guarded by `locksMade`, while every call empties all seven lists
// again.
int InitializeSoundLists() {
  SoundSystemState& s = SoundSystem;
  if (!s.locksMade) {
    InitializeCriticalLock(&s.lock3D);
    InitializeCriticalLock(&s.lock3DCycle);
    InitializeCriticalLock(&s.ownMixLock);
    InitializeCriticalLock(&s.playingLock);
    InitializeCriticalLock(&s.streamLock);
    s.locksMade = 1;
  }
  InitializeHandleList(&s.list3DHead, &s.list3DTail);
  InitializeHandleList(&s.streamHead, &s.streamTail);
  InitializeHandleList(&s.softPlayerHead, &s.softPlayerTail);
  InitializeHandleList(&s.deleteWhenFinishedHead, &s.deleteWhenFinishedTail);
  InitializeHandleList(&s.playingHead, &s.playingTail);
  InitializeHandleList(&s.cycleHead, &s.cycleTail);
  InitializePointerList(&s.ownMixHead, &s.ownMixTail);
  return 0;
}

int DeleteSoundLocks() {
  SoundSystemState& s = SoundSystem;
  if (!s.locksMade) return 0;
  DeleteCriticalLock(&s.lock3D);
  DeleteCriticalLock(&s.lock3DCycle);
  DeleteCriticalLock(&s.ownMixLock);
  DeleteCriticalLock(&s.playingLock);
  DeleteCriticalLock(&s.streamLock);
  s.locksMade = 0;
  return 0;
}

// ---- start-up and shut-down ----

int StartupSoundSystem() {
  SoundSystemState& s = SoundSystem;
  // A second start-up without a shut-down fails. An `outputRate` of 0 falls back to 44100.
  if (s.initialised) return -1;
  if (s.outputRate == 0) s.outputRate = 44100;
  RegisterHandleType(HANDLETYPE_SOUND, sizeof(SoundRecord), 32768, InitSoundRecord, ReleaseSoundRecord,
                     LogSoundHandleInfo, u"Sound");
  RegisterHandleType(HANDLETYPE_SOFTSOUND, sizeof(SoftSoundRecord), 8192, nullptr, ReleaseSoftSoundRecord, nullptr,
                     u"SoftSound");
  RegisterHandleType(HANDLETYPE_MUSIC, sizeof(MusicRecord), 256, InitMusicRecord, ReleaseMusicRecord, nullptr, u"Music");
  InitializeSoundLists();
  BuildSoundTables();
  Mixer.mixedFrames = 0;
  s.musicHandle = -1;

  // Every failure after this point runs ShutdownSoundSystem, which undoes whatever stages were
  // done, before returning -1.
  if (StartupSoundOutput() < 0) {
    ShutdownSoundSystem();
    return -1;
  }
  s.loadMode = 0;
  s.pitchFlag = 0;
  s.pitchRate = 1.0f;
  s.timeStretchFlag = 0;
  s.timeStretchRate = 1.0f;
  s.converterSetting2 = 2;

  // Set before DeleteAllSoundHandles, which returns -1 while `initialised` is 0.
  s.initialised = 1;
  DeleteAllSoundHandles();
  DeleteAllHandlesOfType(HANDLETYPE_SOFTSOUND, IsSoftSoundPlayer);
  DeleteAllHandlesOfType(HANDLETYPE_SOFTSOUND, nullptr);

  if (FinishSoundOutputStartup() < 0) {
    ShutdownSoundSystem();
    return -1;
  }
  if (AtomicLoad(s.ownMixing)) {
    Mixer.mixedFrames = 0;
    // The release length is half the output rate in frames; for example, 48000 Hz gives 24000
    // frames.
    Mixer.releaseLength = static_cast<int>(OwnMixOutput.format.nSamplesPerSec / 2);
  }
  if (CreateBeepChannels() < 0) {
    ShutdownSoundSystem();
    return -1;
  }
  return 0;
}

int ShutdownSoundSystem() {
  SoundSystemState& s = SoundSystem;
  AddLogTextUTF16(u"サウンド関連の終了処理... ");
  // The service thread is stopped first so no per-frame service runs while handles and beep
  // buffers are freed.
  StopSoundServiceThread();
  ReleaseBeepChannels();
  if (s.initialised) {
    DeleteAllSoundHandles();
    DeleteAllHandlesOfType(HANDLETYPE_SOFTSOUND, IsSoftSoundPlayer);
    DeleteAllHandlesOfType(HANDLETYPE_SOFTSOUND, nullptr);
  }
  DeleteAllHandlesOfType(HANDLETYPE_MUSIC, nullptr);
  UnregisterHandleType(HANDLETYPE_SOUND);
  UnregisterHandleType(HANDLETYPE_SOFTSOUND);
  UnregisterHandleType(HANDLETYPE_MUSIC);
  // When the output fails to end, this returns -1 with the locks, the own-mix buffer and
  // `initialised` left as they are.
  if (ShutdownSoundOutput() < 0) return -1;
  // The locks go after the output: its play thread mixes under one of them
  // until the output has ended.
  DeleteSoundLocks();
  ReleaseOwnMixBuffer();
  s.initialised = 0;
  AddLogTextUTF16(u"完了\n");
  return 0;
}

// ---- handles ----

int CreateSoundHandle(int is3D, int keepOnDeleteAll, int asyncFlag) {
  // The new record is read without waiting, so an asynchronous handle is not waited on at
  // creation.
  const int handle = CreateHandle(HANDLETYPE_SOUND, asyncFlag, -1);
  if (handle < 0) return -1;
  SoundRecord* r = GetSoundRecord(handle, 0);
  r->is3D = is3D;
  r->keepOnDeleteAll = keepOnDeleteAll;
  return handle;
}

int DeleteSoundHandle(int handle) {
  // The type test in GetSoundRecord keeps this from destroying a handle of another type.
  if (GetSoundRecord(handle, 0) == nullptr) return -1;
  return DestroyHandle(handle);
}

int DeleteAllSoundHandles() {
  if (!SoundSystem.initialised) return -1;
  DeleteAllHandlesOfType(HANDLETYPE_SOUND, IsSoundKeptOnDeleteAll);
  return 0;
}

int CloneSoundHandle(int sourceHandle, int bufferCount) {
  SoundRecord* source = GetSoundRecord(sourceHandle);
  // Only non-stream sounds holding shared PCM (a non-null count) can be cloned.
  if (source == nullptr || source->isStream || source->pcmRefCount == nullptr) return -1;
  const int handle = CreateSoundHandle(source->is3D, source->keepOnDeleteAll, 0);
  if (handle < 0) return -1;
  SoundRecord* r = GetSoundRecord(handle, 0);
  // The source record is read again after the new handle is made, so the earlier pointer is not
  // used across that step.
  source = GetSoundRecord(sourceHandle);
  r->format = source->format;
  r->pcmSize = source->pcmSize;
  r->pcm = source->pcm;
  r->pcmRefCount = source->pcmRefCount;
  ++*r->pcmRefCount;
  // The buffer count is capped at SOUNDBUFFER_MAX (10). A 3-D clone always gets one buffer.
  const int count = bufferCount > SOUNDBUFFER_MAX ? SOUNDBUFFER_MAX : bufferCount;
  if (SetupSoundBuffers(nullptr, 0, 0, r->is3D ? 1 : count, handle, sourceHandle, 0) < 0) {
    AddLogTextUTF16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
    DeleteSoundHandle(handle);
    return -1;
  }
  r = GetSoundRecord(handle, 0);
  r->frequency = static_cast<int>(r->format.nSamplesPerSec);
  r->pitchRateFlag = source->pitchRateFlag;
  r->pitchRate = source->pitchRate;
  // Each buffer gets the whole shared PCM. When the lock splits it into two regions, the second
  // copy continues at byte `n[0]`.
  for (int i = 0; i < r->bufferCount; ++i) {
    void* p[2] = {};
    int n[2] = {};
    if (LockPlaybackBuffer(&r->buffers[i], 0, r->pcmSize, &p[0], &n[0], &p[1], &n[1]) < 0) {
      AddLogTextUTF16(u"サウンドデータの転送に失敗しました_1");
      DeleteSoundHandle(handle);
      return -1;
    }
    std::memcpy(p[0], r->pcm, static_cast<std::size_t>(n[0]));
    if (p[1] != nullptr) std::memcpy(p[1], static_cast<std::uint8_t*>(r->pcm) + n[0], static_cast<std::size_t>(n[1]));
    if (UnlockPlaybackBuffer(&r->buffers[i], p[0], n[0], p[1], n[1]) < 0) {
      AddLogTextUTF16(u"サウンドデータの転送に失敗しました_2");
      DeleteSoundHandle(handle);
      return -1;
    }
  }
  return handle;
}

// ---- per-frame services ----

int UpdateStreamSoundsAndBeeps() {
  if (!IsSoundOutputReady() || !SoundTypeReady()) return -1;
  EnterCriticalLock(SoundTypeLock(), __FILE__, __LINE__);
  // The lock order is the Sound type lock, then `streamLock`. The next node is saved before the
  // refill, and only streams whose `active` flag is set are refilled.
  EnterCriticalLock(&SoundSystem.streamLock, __FILE__, __LINE__);
  for (HandleListNode* node = SoundSystem.streamHead.Next; node != nullptr && node != &SoundSystem.streamTail;) {
    HandleListNode* next = node->Next;
    auto* r = static_cast<SoundRecord*>(node->Data);
    if (r->stream.active) RefillStreamSound(node->Value, 0);
    node = next;
  }
  LeaveCriticalLock(&SoundSystem.streamLock);
  // Runs after `streamLock` is released, but still under the Sound type lock.
  ServiceBeepChannels();
  LeaveCriticalLock(SoundTypeLock());
  return 0;
}

int UpdateSoftSoundPlayerBuffers() {
  // No soft-sound players exist in this system; the list stays empty.
  return IsSoundOutputReady() ? 0 : -1;
}

int ProcessSoundBufferCycles() {
  // The 3-D cycle list stays empty in this system.
  return IsSoundOutputReady() ? 0 : -1;
}

int PrunePlayingSoundList() {
  if (!IsSoundOutputReady()) return -1;
  EnterCriticalLock(&SoundSystem.playingLock, __FILE__, __LINE__);
  HandleListNode* node = SoundSystem.playingHead.Next;
  // Entries whose handle no longer gives a record stay in the list. After each removal the scan
  // starts again from the head.
  while (node != nullptr && node != &SoundSystem.playingTail) {
    HandleListNode* next = node->Next;
    SoundRecord* r = GetSoundRecord(node->Value, 0);
    if (r == nullptr) {
      node = next;
      continue;
    }
    // A stream counts as stopped when its playing test answers 0, and a plain sound when all its
    // buffers have.
    const bool stopped = r->isStream ? IsStreamSoundPlaying(node->Value) == 0 : AllBuffersStopped(r);
    if (stopped) {
      RemoveHandleListNode(&r->playingNode);
      r->playingMember = 0;
      node = SoundSystem.playingHead.Next;
      continue;
    }
    node = next;
  }
  LeaveCriticalLock(&SoundSystem.playingLock);
  return 0;
}

int DeleteFinishedOneShotSounds() {
  // The delete-when-finished list stays empty in this system.
  return IsSoundOutputReady() ? 0 : -1;
}

int UpdateMidiPlayStates() {
  // No Music handle is ever made: nothing to refresh.
  return IsSoundOutputReady() ? 0 : -1;
}

// All five steps run each time, but only the last step's result is returned.
int RunStreamingSoundSteps() {
  UpdateStreamSoundsAndBeeps();
  UpdateSoftSoundPlayerBuffers();
  ProcessSoundBufferCycles();
  PrunePlayingSoundList();
  return DeleteFinishedOneShotSounds();
}

int SuspendSoundHandles(int flag) {
  if (!SoundSystem.initialised || !IsSoundOutputReady()) return -1;
  EnterCriticalLock(SoundTypeLock(), __FILE__, __LINE__);
  const bool own = AtomicLoad(SoundSystem.ownMixing) != 0;
  // Walks the playing list under the Sound type lock alone, and checks every one of the
  // SOUNDBUFFER_MAX slots by its `valid` flag, not by `bufferCount`.
  for (HandleListNode* node = SoundSystem.playingHead.Next; node != nullptr && node != &SoundSystem.playingTail;
       node = node->Next) {
    SoundRecord* r = GetSoundRecord(node->Value, 0);
    if (r == nullptr) continue;
    for (int i = 0; i < SOUNDBUFFER_MAX; ++i) {
      PlaybackBuffer* b = &r->buffers[i];
      // Without own mixing, slots with no platform buffer are skipped.
      if (!b->valid || (!own && !HasPlatformSoundBuffer(b))) continue;
      // Pausing records whether each buffer was playing and stops only those that were. A slot
      // already paused or a failed test is left alone, so pausing twice keeps the first state.
      if (flag) {
        if (r->paused[i]) continue;
        const int playing = IsPlaybackBufferPlaying(b);
        if (playing < 0) continue;
        r->paused[i] = 1;
        r->wasPlaying[i] = playing;
        if (playing) StopPlaybackBuffer(b, 1);
      } else {
        // Resuming restarts only buffers that were playing at the pause, with their own loop flag,
        // and clears `paused` on every checked slot.
        if (r->paused[i] && r->wasPlaying[i]) PlayPlaybackBuffer(b, AtomicLoad(b->loop));
        r->paused[i] = 0;
      }
    }
  }
  // Only the current beep channel is stopped or restarted; a restart always loops.
  if (SoundSystem.beepSounding) {
    PlaybackBuffer* beep = &SoundSystem.beeps[SoundSystem.beepIndex].buffer;
    if (flag) StopPlaybackBuffer(beep, 1);
    else PlayPlaybackBuffer(beep, 1);
  }
  LeaveCriticalLock(SoundTypeLock());
  return 0;
}

int SuspendSoftSoundPlayers(int) {
  if (!SoundSystem.initialised || !IsSoundOutputReady()) return -1;
  // The soft-player list stays empty in this system.
  EnterCriticalLock(SoftSoundTypeLock(), __FILE__, __LINE__);
  LeaveCriticalLock(SoftSoundTypeLock());
  return 0;
}

namespace {
// Adapts the int-returning suspend calls to the void hooks of the window code.
void SuspendSoundHandlesHook(int flag) { SuspendSoundHandles(flag); }
void SuspendSoftSoundPlayersHook(int flag) { SuspendSoftSoundPlayers(flag); }
}  // namespace

// Connects the start-up, shut-down, per-frame and device-change steps to the library core. It also
// gives the window code its two suspend hooks.
void InstallSoundComponents() {
  LibraryComponentHooks& c = LibraryComponents;
  c.startSoundConversion = StartupSoundConversion;
  c.startSoundSystem = StartupSoundSystem;
  c.endSoundSystem = ShutdownSoundSystem;
  c.endSoundConversion = ShutdownSoundConversion;
  c.runStreamingSoundSteps = RunStreamingSoundSteps;
  c.deleteFinishedOneShotSounds = DeleteFinishedOneShotSounds;
  c.updateMidiPlayStates = UpdateMidiPlayStates;
  c.handleAudioDeviceChange = HandleAudioDeviceChange;
  WindowMedia.suspendSoundHandles = SuspendSoundHandlesHook;
  WindowMedia.suspendSoftSoundPlayers = SuspendSoftSoundPlayersHook;
}

}  // namespace MdLib
