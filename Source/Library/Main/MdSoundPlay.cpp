// The operations a caller performs on a loaded Sound handle: play and stop,
// the playing test, volume on the 0..255 curve and as a level, pan,
// frequency, positions, length and the loop points. Stream sounds go to the
// stream layer; setting a loop point on a PCM sound first turns it into a
// stream sound.
#include <cmath>
#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSound.h"
#include "MdSoundWin.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// This is the lock of the sound handle type. The loop point functions hold it while they read and
// change a record.
CriticalLock* SoundLock() { return &HandleTypeTable[HANDLETYPE_SOUND].Lock; }
void LockSound() { EnterCriticalLock(SoundLock(), __FILE__, __LINE__); }
void UnlockSound() { LeaveCriticalLock(SoundLock()); }

// Returns null when output is not ready or the handle has no sound record.
SoundRecord* Ready(int handle) {
  if (!IsSoundOutputReady()) return nullptr;
  return GetSoundRecord(handle);
}

// Bytes per frame. It is at least 1, so the byte and frame conversions never divide by zero.
int Align(const SoundRecord* r) { return r->format.nBlockAlign > 0 ? r->format.nBlockAlign : 1; }

// The buffer that position and setting queries answer from.
PlaybackBuffer* CurrentBuffer(SoundRecord* r) {
  // A stream sound answers from buffer 0. A PCM sound answers from its current buffer, falling
  // back to buffer 0 when the index is out of range.
  if (r->isStream) return &r->buffers[0];
  int index = r->currentBuffer;
  if (index < 0 || index >= r->bufferCount) index = 0;
  return &r->buffers[index];
}

// 1: the next buffer plays already and keeps playing; 0: ready; -1: failure.
int PrepareNextBufferForPlay(SoundRecord* r, int fromStart) {
  // The play position is read from the outgoing buffer before the index rotates, so a restart that
  // is not from the start continues where the last play was.
  int position = 0;
  PlaybackBuffer* current = CurrentBuffer(r);
  if (current->valid) GetPlaybackBufferPosition(current, &position, nullptr);
  // Buffers are used round robin: with 3 buffers, index 2 wraps to 0. This lets repeated plays
  // overlap.
  r->currentBuffer = r->currentBuffer + 1 >= r->bufferCount ? 0 : r->currentBuffer + 1;
  PlaybackBuffer* b = &r->buffers[r->currentBuffer];
  if (!b->valid) return -1;
  const int playing = IsPlaybackBufferPlaying(b);
  if (playing < 0) return -1;
  if (playing) {
    if (!fromStart) return 1;
    StopPlaybackBuffer(b, 1);
  }
  // The sound's stored settings are copied onto the buffer that is about to play.
  SetPlaybackBufferPosition(b, fromStart ? 0 : position);
  ApplySoundRecordSettings(r, b);
  return 0;
}

// Applies a setting to every loaded buffer of the sound.
template <typename Setter>
void ApplyToBuffers(SoundRecord* r, Setter set) {
  // Slots that are not valid are skipped.
  for (int i = 0; i < r->bufferCount; ++i) {
    if (r->buffers[i].valid) set(&r->buffers[i]);
  }
}

// A setting as the answering buffer holds it; -1 when it cannot be read.
int ReadCurrentSetting(int handle, int (*read)(PlaybackBuffer*, int*)) {
  // The return value mixes the setting with the error code, so a setting that equals -1 cannot be
  // told apart from a failure.
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  int value = 0;
  if (read(CurrentBuffer(r), &value) < 0) return -1;
  return value;
}

// Moves the play position to `bytes`: the stream layer seeks a stream sound.
int SeekToByte(SoundRecord* r, std::int64_t bytes, int handle) {
  // A PCM byte position must fit in a non-negative int.
  if (r->isStream) return SeekStreamSound(bytes, handle, 0);
  if (bytes < 0 || bytes > 0x7FFFFFFF) return -1;
  return SetPlaybackBufferPosition(CurrentBuffer(r), static_cast<int>(bytes));
}

// The sound as a stream sound, a PCM sound converted first; null when it
// cannot be converted (never from an asynchronous load).
SoundRecord* AsStreamSound(SoundRecord* r, int handle, int asyncContext) {
  // After conversion the record is fetched again, because the conversion destroys and recreates
  // the handle.
  if (r->isStream) return r;
  if (asyncContext != 0 || ConvertSoundToStream(handle) < 0) return nullptr;
  return GetSoundRecord(handle, 0);
}

// playingMember keeps the record from being linked into the playing list twice.
void LinkPlaying(int handle, SoundRecord* r) {
  EnterCriticalLock(&SoundSystem.playingLock, __FILE__, __LINE__);
  if (!r->playingMember) {
    AddHandleListNode(&SoundSystem.playingTail, &r->playingNode, handle, r);
    r->playingMember = 1;
  }
  LeaveCriticalLock(&SoundSystem.playingLock);
}

// The value is also written into every entry of r->volume, so a buffer that gets the record's
// settings later picks it up.
int SetAllVolumes(int volume, int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  ApplyToBuffers(r, [volume](PlaybackBuffer* b) { SetPlaybackBufferVolumeAll(b, volume); });
  for (int& v : r->volume) v = volume;
  return 0;
}

}  // namespace

int StartSoundPlayback(int handle, int playType, int fromStart) {
  if (!IsSoundOutputReady()) return -1;
  // Unless the window is set to run while inactive or handles activation, this waits for the
  // window to become active again.
  if (!MainWindow.runWhileInactive && !MainWindow.activationHandling) WaitWhileInactive();
  SoundRecord* r = GetSoundRecord(handle);
  if (r == nullptr) return -1;
  if (r->isStream) return StartStreamPlayback(handle, playType, fromStart);
  const int prepared = PrepareNextBufferForPlay(r, fromStart);
  // A result of 1 means the next buffer is already playing and is left as it is.
  if (prepared == 1) return 0;
  if (prepared < 0) return -1;
  if (PlayPlaybackBuffer(&r->buffers[r->currentBuffer], playType == SOUND_PLAYTYPE_LOOP ? 1 : 0) < 0) return -1;
  LinkPlaying(handle, r);
  // A normal play blocks until the sound stops or the message pump returns nonzero, polling every
  // millisecond.
  if (playType == SOUND_PLAYTYPE_NORMAL) {
    while (PumpWindowMessagesCore() == 0 && IsSoundPlaying(handle) == 1) SleepMilliseconds(1);
  }
  return 0;
}

int StopSoundHandle(int handle, int atEnd) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  if (r->isStream) return StopStreamSound(handle, atEnd);
  const bool own = AtomicLoad(SoundSystem.ownMixing) != 0;
  for (int i = 0; i < r->bufferCount; ++i) {
    PlaybackBuffer* b = &r->buffers[i];
    if (!b->valid) continue;
    // A stop that is not at the end also forgets any paused state, so the paused test in
    // IsSoundPlaying no longer reports the sound as playing.
    if (!atEnd) {
      r->paused[i] = 0;
      r->wasPlaying[i] = 0;
    }
    const int playing = IsPlaybackBufferPlaying(b);
    if (playing < 0) return -1;
    if (!playing) continue;
    if (!atEnd) {
      StopPlaybackBuffer(b, 1);
    } else if (own) {
      AtomicStore(b->loop, 0);   // the mixer ends it at its end
    } else {
      StopPlaybackBuffer(b, 0);
      PlayPlaybackBuffer(b, 0);
    }
  }
  return 0;
}

int IsSoundPlaying(int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  if (r->isStream) return IsStreamSoundPlaying(handle);
  for (int i = 0; i < r->bufferCount; ++i) {
    if (!r->buffers[i].valid) continue;
    // A paused buffer counts as playing only if it was playing when paused.
    if (r->paused[i]) {
      if (r->wasPlaying[i]) return 1;
      continue;
    }
    if (IsPlaybackBufferPlaying(&r->buffers[i]) != 0) return 1;
  }
  return 0;
}

// The result is 5000 × log10(volume / 255) in curve mode 0, and 1000 × log10(volume / 255)
// otherwise. Volume 128 gives about -1496 or -299, and 255 gives 0. Values above 255 give positive
// results, which are not clamped.
int SoundVolume255ToCentibels(int volume, int curveMode) {
  if (volume < 0) volume = 0;
  if (volume == 0) return -10000;
  const double factor = curveMode == 0 ? 50.0 : 10.0;
  int value = static_cast<int>(std::log10(static_cast<double>(volume) / 255.0) * factor * 100.0);
  if (value < -10000) value = -10000;
  return value;
}

int SetSoundVolume255(int volume, int handle) {
  return SetAllVolumes(SoundVolume255ToCentibels(volume, SoundSystem.volumeCurveMode), handle);
}

// Level 0..10000 maps to -10000..0: for example, 7000 becomes -3000. Only the low side is clamped.
int SetSoundVolumeLevel(int level, int handle) {
  int volume = level - 10000;
  if (volume < -10000) volume = -10000;
  return SetAllVolumes(volume, handle);
}

int SetVolumeCurveMode(int mode) {
  SoundSystem.volumeCurveMode = mode;
  return 0;
}

// This returns the level in the same +10000 offset that SetSoundVolumeLevel takes.
int GetSoundChannelVolumeLevel(int channel, int handle) {
  if (channel < 0 || channel > 7) return -1;
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  int volume = 0;
  if (GetPlaybackBufferVolume(CurrentBuffer(r), channel, &volume) < 0) return -1;
  return volume + 10000;
}

int SetSoundPan(int pan, int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  // Pan is clamped to -10000..10000 before it is applied and stored.
  pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
  ApplyToBuffers(r, [pan](PlaybackBuffer* b) { SetPlaybackBufferPan(b, pan); });
  r->pan = pan;
  return 0;
}

int GetSoundPan(int handle) { return ReadCurrentSetting(handle, GetPlaybackBufferPan); }

int SetSoundPlaybackRate(int frequency, int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  // -1 is accepted and stored as 0.
  if (frequency == -1) frequency = 0;
  ApplyToBuffers(r, [frequency](PlaybackBuffer* b) { SetPlaybackBufferFrequency(b, frequency); });
  r->frequency = frequency;
  return 0;
}

int GetSoundFrequency(int handle) { return ReadCurrentSetting(handle, GetPlaybackBufferFrequency); }

int SetSoundPlayPosition(std::int64_t bytes, int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  return SeekToByte(r, bytes, handle);
}

int SeekSoundMs(std::int64_t milliseconds, int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  // Milliseconds are converted to sample frames, then to bytes by the frame size.
  const std::int64_t bytes = MillisecondsToSamples(static_cast<int>(r->format.nSamplesPerSec), milliseconds) * Align(r);
  return SeekToByte(r, bytes, handle);
}

std::int64_t GetSoundPlayPosition(int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  if (r->isStream) return GetStreamPlayPosition(handle);
  int position = 0;
  if (GetPlaybackBufferPosition(CurrentBuffer(r), &position, nullptr) < 0) return -1;
  return position;
}

std::int64_t GetSoundPlayPositionMs(int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  if (r->isStream) return GetStreamPlayPositionMs(handle);
  int position = 0;
  if (GetPlaybackBufferPosition(CurrentBuffer(r), &position, nullptr) < 0) return -1;
  // The byte position is divided by the frame size before being converted to milliseconds.
  return SamplesToMilliseconds(static_cast<int>(r->format.nSamplesPerSec), position / Align(r));
}

std::int64_t GetSoundLengthSamples(int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  // A stream sound reports its total length from the stream; a PCM sound reports its data size in
  // frames.
  if (r->isStream) return r->stream.totalLength;
  return r->pcmSize / Align(r);
}

std::int64_t GetSoundLengthMs(int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  return SamplesToMilliseconds(static_cast<int>(r->format.nSamplesPerSec), GetSoundLengthSamples(handle));
}

// ---- loop points ----

int ApplySoundLoopReturnSample(std::int64_t sample, int handle, int asyncContext) {
  if (!IsSoundOutputReady()) return -1;
  LockSound();
  // The record is looked up and changed under the sound lock. The return point must lie before the
  // last frame; -1 clears it.
  SoundRecord* r = GetSoundRecord(handle, asyncContext == 0);
  if (r == nullptr || sample < -1 || (sample != -1 && sample >= GetSoundLengthSamples(handle))) {
    UnlockSound();
    return -1;
  }
  if (sample == -1) {
    // On a PCM sound, -1 changes nothing and still succeeds.
    if (r->isStream && r->stream.sourceCount > 0) {
      r->stream.sources[0].loopReturn = 0;
      r->stream.sources[0].loopCount = 0;
    }
    UnlockSound();
    return 0;
  }
  // Setting a real return point converts a PCM sound to a stream sound first, which is refused
  // from an asynchronous load.
  r = AsStreamSound(r, handle, asyncContext);
  if (r == nullptr) {
    UnlockSound();
    return -1;
  }
  if (r->stream.sourceCount >= 2) {
    AddLogTextUTF16(u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
    UnlockSound();
    return -1;
  }
  StreamSource* src = &r->stream.sources[0];
  src->loopReturn = sample;
  SetSoundConverterLoopStart(&src->converter, sample);
  // loopCount -1 is stored along with the return point.
  src->loopCount = -1;
  UnlockSound();
  return 0;
}

int ApplySoundLoopEndSample(std::int64_t sample, int handle, int asyncContext) {
  if (!IsSoundOutputReady()) return -1;
  LockSound();
  SoundRecord* r = GetSoundRecord(handle, asyncContext == 0);
  // The end point may equal the length, which stands for the end of the data. Unlike the return
  // point, clearing with -1 also converts the sound.
  if (r == nullptr || sample < -1 || (sample != -1 && sample >= GetSoundLengthSamples(handle) + 1)) {
    UnlockSound();
    return -1;
  }
  r = AsStreamSound(r, handle, asyncContext);
  if (r == nullptr) {
    UnlockSound();
    return -1;
  }
  if (sample == -1) {
    if (r->stream.sourceCount > 0) r->stream.sources[0].loopEnd = -1;
    UnlockSound();
    return 0;
  }
  if (r->stream.sourceCount >= 2) {
    AddLogTextUTF16(u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
    UnlockSound();
    return -1;
  }
  r->stream.sources[0].loopEnd = sample;
  // decodePosition is in bytes, so the end sample is scaled by the frame size. If decoding is
  // already past the new end, the play position is refreshed and the stream is sought back to it.
  if (r->stream.decodePosition > sample * Align(r)) {
    UpdateStreamPlayPosition(handle, -1, asyncContext);
    SeekStreamSound(r->stream.playPosition, handle, asyncContext);
  }
  UnlockSound();
  return 0;
}

// These synchronous forms pass an asyncContext of 0.
int SetSoundLoopReturnSample(std::int64_t sample, int handle) { return ApplySoundLoopReturnSample(sample, handle, 0); }
int SetSoundLoopEndSample(std::int64_t sample, int handle) { return ApplySoundLoopEndSample(sample, handle, 0); }

int SetSoundLoopReturnMs(std::int64_t milliseconds, int handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  // -1 passes through unconverted, so it still clears the return point.
  const std::int64_t sample =
      milliseconds == -1 ? -1 : MillisecondsToSamples(static_cast<int>(r->format.nSamplesPerSec), milliseconds);
  return ApplySoundLoopReturnSample(sample, handle, 0);
}

int SetSoundLoopAreaSamples(std::int64_t start, std::int64_t end, int handle, int asyncContext) {
  if (start >= end) return -1;
  // The return point is set first. If the end point then fails, the return point stays set.
  if (ApplySoundLoopReturnSample(start, handle, asyncContext) < 0) return -1;
  return ApplySoundLoopEndSample(end, handle, asyncContext) < 0 ? -1 : 0;
}

int SetSoundLoopAreaMs(std::int64_t start, std::int64_t end, int handle, int asyncContext) {
  if (start >= end) return -1;
  // Both ends are converted with the record's own rate before either point is applied.
  SoundRecord* r = GetSoundRecord(handle, asyncContext == 0);
  if (r == nullptr) return -1;
  const int rate = static_cast<int>(r->format.nSamplesPerSec);
  return SetSoundLoopAreaSamples(MillisecondsToSamples(rate, start), MillisecondsToSamples(rate, end), handle,
                                 asyncContext);
}

int ConvertSoundToStream(int handle) {
  SoundRecord* r = GetSoundRecord(handle);
  if (r == nullptr) return -1;
  if (r->isStream) return 0;
  void* image = nullptr;
  int size = 0;
  // The PCM data is wrapped in an in-memory WAVE image, which becomes the new stream's source.
  if (BuildWaveFileImage(&image, &size, &r->format, sizeof(r->format), r->pcm, r->pcmSize) < 0) return -1;
  // Volume, position, frequency, pan and the 3D flag are read while the old record still exists;
  // destroying the handle removes them.
  const int level = GetSoundChannelVolumeLevel(0, handle);
  const std::int64_t position = GetSoundPlayPosition(handle);
  const int frequency = r->frequency;
  const int pan = r->pan;
  const int is3D = r->is3D;
  StopSoundHandle(handle, 0);
  DestroyHandle(handle);

  // The handle is recreated under the same number, so callers keep using their handle.
  bool made = CreateHandle(HANDLETYPE_SOUND, 0, handle) == handle;
  MemoryStream* stream = made ? OpenMemoryStream(image, static_cast<std::size_t>(size)) : nullptr;
  if (made) {
    r = GetSoundRecord(handle, 0);
    r->is3D = is3D;
    SoundLoadParams params{};
    InitLoadSoundParams(&params);
    int handedOver = 0;
    made = stream != nullptr &&
           AddSreamSound(&params, GetMemoryStreamCallbacks(), stream, 0, handle, 0, &handedOver, -1, 0) == 0;
  }
  // The memory stream and the image are released whether or not the stream sound was created.
  if (stream != nullptr) CloseMemoryStream(stream);
  FreeMemoryBlock(image);
  if (!made) {
    AddLogTextUTF16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    // A half-made handle is destroyed, so a failed conversion leaves no sound behind.
    if (GetSoundRecord(handle, 0) != nullptr) DestroyHandle(handle);
    return -1;
  }
  // The captured settings are reapplied through the public setters, which now address the stream
  // sound. A position of 0 is not reapplied.
  SetSoundVolumeLevel(level, handle);
  if (position > 0) SetSoundPlayPosition(position, handle);
  SetSoundPlaybackRate(frequency, handle);
  SetSoundPan(pan, handle);
  return 0;
}

}  // namespace MdLib
