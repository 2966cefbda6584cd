// Playback buffers: the unit that sounds. Each operation keeps the settings
// the rest of the sound system reads back, then goes either to the own
// mixer's state (while the library mixes itself) or to the platform buffer.
//
// The own-mixing state that the mixer walks (list membership, playing,
// positions, the start sync) changes only under the own-mixing list lock;
// gain, pan factor, frequency and the loop flag are single relaxed stores
// that the mixer reads as they stand.
#include <cmath>
#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSound.h"
#include "MdSoundWin.h"

namespace MdLib {

namespace {

// Read fresh on every call, so each operation picks the own mixer or the platform buffer by the
// mode at the moment it runs.
bool OwnMixing() { return AtomicLoad(SoundSystem.ownMixing) != 0; }

void LockMix() { EnterCriticalLock(&SoundSystem.ownMixLock, __FILE__, __LINE__); }
void UnlockMix() { LeaveCriticalLock(&SoundSystem.ownMixLock); }

// Keeps pan within plus or minus 10000, so 12000 becomes 10000 and -15000 becomes -10000.
int ClampPan(int pan) { return pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan; }

// Takes the buffer off the own mixer's list and marks it stopped.
void LeaveMix(PlaybackBuffer* b) {
  // The node is removed under the list lock so the mixer never walks a half-unlinked node. The
  // mixMember check makes a second call, or a call on a buffer never added, harmless.
  LockMix();
  if (b->mixMember) {
    RemovePointerListNode(&b->mixNode);
    b->mixMember = 0;
  }
  // Cleared even when the buffer was not on the list, so a later playing query reads 0 either way.
  AtomicStore(b->playing, 0);
  UnlockMix();
}

}  // namespace

// ---- shared arithmetic ----

float CentibelsToGain(int volume) {
  // Volume is in hundredths of a decibel, and -10000 or lower is silence. For example, -600 gives
  // 10^(-0.3), about 0.501, and 0 gives 1.0. Positive values give gains above 1, so 600 gives
  // about 1.995.
  if (volume <= -10000) return 0.0f;
  return std::pow(10.0f, static_cast<float>(volume) / 100.0f / 20.0f);
}

float PanToFactor(int pan) {
  // The sign tells the side, and the magnitude is one minus the other side's attenuation. The
  // explicit ends make full pan exactly ±1 rather than the formula's 1 - 10^-5.
  if (pan <= -10000) return -1.0f;
  if (pan >= 10000) return 1.0f;
  if (pan == 0) return 0.0f;
  // For example, pan 600 gives x ≈ 0.501, so the factor is 0.499. Pan -600 gives -0.499.
  const float x = std::pow(10.0f, -static_cast<float>(pan < 0 ? -pan : pan) / 100.0f / 20.0f);
  return pan < 0 ? -(1.0f - x) : 1.0f - x;
}

// ---- own-mixing blocks ----

OwnMixBlock* AllocOwnMixBlock(std::size_t size, int secondArea) {
  // 16 bytes more than the layout needs: the data starts at the first
  // 16-byte boundary after the header whatever the allocator's alignment.
  const std::size_t total = (secondArea ? 3 * size + 64 : size + 32) + 16;
  auto* base = static_cast<std::uint8_t*>(AllocMemoryBlock(total, __FILE__, __LINE__));
  if (base == nullptr) return nullptr;
  auto* block = reinterpret_cast<OwnMixBlock*>(base);
  auto align = [](std::uint8_t* p) {
    return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 15) & ~static_cast<std::uintptr_t>(15));
  };
  // The first 32 bytes hold the header, and the data starts at the next 16-byte boundary. For size
  // 1000 without a second area, total is 1048. Data begins by base+47 at the latest and ends by
  // base+1047, inside the allocation.
  block->data = align(base + 32);
  block->second = secondArea ? align(block->data + size) : nullptr;
  block->size = size;
  // The creator holds the one reference. Each duplicate adds one, and the block is freed when the
  // count returns to zero.
  block->refCount = 1;
  return block;
}

int RetainOwnMixBlock(OwnMixBlock* block) {
  if (block == nullptr) return -1;
  // Atomic, because buffers sharing one block may retain and drop it from different threads.
  std::atomic_ref<int>(block->refCount).fetch_add(1);
  return 0;
}

int DropOwnMixBlock(OwnMixBlock* block) {
  if (block == nullptr) return 0;
  // fetch_sub returns the previous count, so exactly one caller sees 1 and frees the block. A null
  // block is ignored.
  if (std::atomic_ref<int>(block->refCount).fetch_sub(1) == 1) FreeMemoryBlock(block);
  return 0;
}

// ---- buffer operations ----

int CreatePlaybackBuffer(PlaybackBuffer* b, int size, const WAVEFORMATEX* format, PlaybackBuffer* source, int is3D) {
  // A valid buffer must be released before it can be created again.
  if (b->valid) return -1;
  if (source == nullptr && (format == nullptr || format->nBlockAlign == 0 || size < 0)) return -1;
  if (source != nullptr && !source->valid) return -1;
  b->block = nullptr;
  b->platformState[0] = 0;
  b->platformState[1] = 0;
  b->is3D = is3D;
  if (OwnMixing()) {
    if (source != nullptr) {
      // Under own mixing a duplicate shares the source's sample block instead of copying it, so
      // data written through either buffer is heard by both.
      if (source->block == nullptr) return -1;
      RetainOwnMixBlock(source->block);
      b->block = source->block;
    } else {
      b->block = AllocOwnMixBlock(static_cast<std::size_t>(size), 0);
      if (b->block == nullptr) return -1;
    }
  } else if (CreatePlatformSoundBuffer(b, size, format, source, is3D) < 0) {
    return -1;
  }
  // These fields are reset only after the backend succeeded. The earlier failure returns leave
  // valid at 0.
  b->playing = 0;
  b->reportedPosition = 0;
  b->mixPosition = 0;
  b->fracPosition = 0.0;
  b->rateConversion = 0;
  b->loop = 0;
  b->panFactor = 0.0f;
  b->synced = 0;
  b->startOffset = 0;
  b->volumeGain = 1.0f;
  // A frequency of -1 means no rate was set, and readers then use the format's own rate.
  b->frequencySet = 0;
  b->mixMember = 0;
  if (source != nullptr) {
    b->pan = source->pan;
    std::memcpy(b->volume, source->volume, sizeof(b->volume));
    b->frequency = source->frequency;
    b->length = source->length;
    b->format = source->format;
  } else {
    b->pan = 0;
    std::memset(b->volume, 0, sizeof(b->volume));
    b->frequency = -1;
    // Length is counted in whole frames: 4003 bytes at block align 4 gives 1000 frames.
    b->length = size / format->nBlockAlign;
    b->format = *format;
  }
  // valid is set before the refresh because RefreshPlaybackBufferVolume refuses invalid buffers.
  b->valid = 1;
  // Fresh buffers need no refresh, since gain 1.0 and pan factor 0 already match volume 0 and pan
  // 0.
  if (source != nullptr) RefreshPlaybackBufferVolume(b);
  return 0;
}

int DuplicatePlaybackBuffer(PlaybackBuffer* b, PlaybackBuffer* source, int is3D) {
  return CreatePlaybackBuffer(b, 0, nullptr, source, is3D);
}

int ReleasePlaybackBuffer(PlaybackBuffer* b) {
  if (!b->valid) return -1;
  // A buffer made while the library mixed itself keeps its block, so it leaves the mixer's list
  // even after the mode changes.
  if (OwnMixing() || b->block != nullptr) {
    LeaveMix(b);
  }
  ReleasePlatformSoundBuffer(b);
  // Frees the shared block only when the last buffer using it drops it.
  DropOwnMixBlock(b->block);
  b->block = nullptr;
  b->valid = 0;
  return 0;
}

int IsPlaybackBufferPlaying(PlaybackBuffer* b) {
  if (!b->valid) return -1;
  if (OwnMixing()) return AtomicLoad(b->playing) ? 1 : 0;
  return CheckPlatformSoundBufferPlay(b);
}

int PlayPlaybackBuffer(PlaybackBuffer* b, int loop) {
  if (!b->valid) return -1;
  // The loop flag is stored before the mode split, so the position estimate and the mixer both see
  // it.
  AtomicStore(b->loop, loop ? 1 : 0);
  if (!OwnMixing()) return PlayPlatformSoundBuffer(b, loop);
  LockMix();
  // Playing a buffer that is already on the list only sets playing. Its start offset stays as it
  // was.
  if (!b->mixMember) {
    AddPointerListNode(SoundSystem.ownMixTail.Previous, &b->mixNode, b);
    b->mixMember = 1;
    // Falls back to 44100 while the output format has no rate.
    const double mixRate = OwnMixOutput.format.nSamplesPerSec > 0 ? OwnMixOutput.format.nSamplesPerSec : 44100.0;
    // Converts the frames mixed so far into this buffer's rate and subtracts the current position,
    // so a clock frame minus startOffset gives a buffer frame. For example, 88200 mixed frames at
    // 44100 for a 22050 Hz buffer at position 1000 gives 44100 - 1000 = 43100.
    b->startOffset = static_cast<std::int64_t>(static_cast<double>(Mixer.mixedFrames) * b->format.nSamplesPerSec / mixRate) -
                     b->mixPosition;
    b->synced = 1;
  }
  AtomicStore(b->playing, 1);
  UnlockMix();
  return 0;
}

int StopPlaybackBuffer(PlaybackBuffer* b, int stopArgument) {
  if (!b->valid) return -1;
  if (!OwnMixing()) return StopPlatformSoundBuffer(b, stopArgument);
  // stopArgument is unused here. mixPosition is kept, so a later play recomputes the offset and
  // continues from it.
  LeaveMix(b);
  return 0;
}

int GetPlaybackBufferPosition(PlaybackBuffer* b, int* play, int* write) {
  if (!b->valid) return -1;
  const int align = b->format.nBlockAlign;
  if (!OwnMixing()) {
    DWORD p = 0;
    DWORD w = 0;
    const int result = GetPlatformSoundBufferPosition(b, &p, &w);
    // A result of 2 reports the last known frame, in bytes, as both the play and the write
    // position.
    if (result == 2) {
      if (play != nullptr) *play = b->reportedPosition * align;
      if (write != nullptr) *write = b->reportedPosition * align;
      return 0;
    }
    if (result < 0) return -1;
    if (play != nullptr) *play = static_cast<int>(p);
    if (write != nullptr) *write = static_cast<int>(w);
    return 0;
  }
  if (play != nullptr) {
    LockMix();
    int position = b->reportedPosition * align;
    const int frequency = AtomicLoad(b->frequency);
    std::uint64_t clock = 0;
    std::uint64_t clockFrequency = 0;
    // The clock estimate applies only while playing, after a sync, and at the native rate with no
    // frequency ever set. Otherwise buffer frames do not advance one per clock frame.
    if (AtomicLoad(b->playing) && b->synced && !b->frequencySet &&
        (frequency == -1 || frequency == static_cast<int>(b->format.nSamplesPerSec)) &&
        GetWasapiClockPosition(&clock, &clockFrequency) == 0 && clockFrequency != 0) {
      // Turns clock ticks into buffer frames. For example, clock 96000 at 48000 ticks per second
      // for a 44100 Hz buffer gives 88200 frames.
      const std::int64_t frames =
          static_cast<std::int64_t>(static_cast<double>(clock) * b->format.nSamplesPerSec / static_cast<double>(clockFrequency));
      const std::int64_t d = frames - b->startOffset;
      // Before the start the position is 0, and past the end it wraps when looping or holds at the
      // end. With length 1000 and d 2500 looping, the position is frame 500.
      if (d < 0) {
        position = 0;
      } else if (d < b->length) {
        position = static_cast<int>(d) * align;
      } else if (AtomicLoad(b->loop)) {
        position = static_cast<int>(d % b->length) * align;
      } else {
        position = b->length * align;
      }
    }
    UnlockMix();
    *play = position;
  }
  if (write != nullptr) *write = b->reportedPosition * align;
  return 0;
}

int SetPlaybackBufferPosition(PlaybackBuffer* b, int bytes) {
  if (!b->valid || bytes < 0) return -1;
  // Byte offsets are truncated to frames, so 1003 bytes at align 4 is frame 250. Frames at or past
  // the length fail in both modes.
  const int frame = bytes / b->format.nBlockAlign;
  if (frame >= b->length) return -1;
  if (!OwnMixing()) return SetPlatformSoundBufferPosition(b, static_cast<DWORD>(bytes));
  LockMix();
  b->reportedPosition = frame;
  b->mixPosition = frame;
  // The fractional position moves too. Rate conversion ends only at the native rate, so a
  // non-native rate keeps stepping from the new frame.
  b->fracPosition = frame;
  const int frequency = AtomicLoad(b->frequency);
  if (frequency == -1 || frequency == static_cast<int>(b->format.nSamplesPerSec)) b->rateConversion = 0;
  // Clearing synced stops the clock estimate. A later play re-syncs only if the buffer had left
  // the list.
  b->synced = 0;
  UnlockMix();
  return 0;
}

int GetPlaybackBufferFrequency(PlaybackBuffer* b, int* frequency) {
  if (!b->valid) return -1;
  if (!OwnMixing()) {
    DWORD f = 0;
    if (GetPlatformSoundBufferFrequency(b, &f) == 0) {
      *frequency = static_cast<int>(f);
      return 0;
    }
  }
  const int f = AtomicLoad(b->frequency);
  *frequency = f > 0 ? f : static_cast<int>(b->format.nSamplesPerSec);
  return 0;
}

int SetPlaybackBufferFrequency(PlaybackBuffer* b, int frequency) {
  if (!b->valid) return -1;
  // Zero is stored as -1, which means the native rate.
  const int stored = frequency == 0 ? -1 : frequency;
  AtomicStore(b->frequency, stored);
  // Entering a non-native rate starts fractional stepping from the current mix position. Returning
  // to native ends it only when both positions agree to within 0.0001.
  if (stored > 0 && stored != static_cast<int>(b->format.nSamplesPerSec)) {
    if (!b->rateConversion) {
      b->fracPosition = b->mixPosition;
      b->rateConversion = 1;
    }
  } else if (std::fabs(b->fracPosition - b->mixPosition) < 0.0001) {
    b->rateConversion = 0;
  }
  // Set on every call, even one restoring the native rate. Only creation clears it, so the clock
  // estimate stays off afterwards.
  b->frequencySet = 1;
  if (!OwnMixing()) return SetPlatformSoundBufferFrequency(b, static_cast<DWORD>(frequency > 0 ? frequency : 0));
  return 0;
}

int GetPlaybackBufferPan(PlaybackBuffer* b, int* pan) {
  if (!b->valid) return -1;
  *pan = b->pan;
  return 0;
}

int SetPlaybackBufferPan(PlaybackBuffer* b, int pan) {
  if (!b->valid) return -1;
  b->pan = ClampPan(pan);
  return RefreshPlaybackBufferVolume(b);
}

int GetPlaybackBufferVolume(PlaybackBuffer* b, int channel, int* volume) {
  // There are eight channel slots, 0 to 7. The own mixer reads only slot 0.
  if (!b->valid || channel < 0 || channel > 7) return -1;
  *volume = b->volume[channel];
  return 0;
}

int SetPlaybackBufferVolume(PlaybackBuffer* b, int channel, int volume) {
  if (!b->valid || channel < 0 || channel > 7) return -1;
  b->volume[channel] = volume;
  return RefreshPlaybackBufferVolume(b);
}

int SetPlaybackBufferVolumeAll(PlaybackBuffer* b, int volume) {
  if (!b->valid) return -1;
  for (int& v : b->volume) v = volume;
  return RefreshPlaybackBufferVolume(b);
}

int RefreshPlaybackBufferVolume(PlaybackBuffer* b) {
  if (!b->valid) return -1;
  if (!OwnMixing()) return RefreshPlatformVolume(b);
  // Under own mixing the gain comes from slot 0 alone. These are single relaxed stores that the
  // mixer reads as they stand.
  AtomicStore(b->volumeGain, CentibelsToGain(b->volume[0]));
  AtomicStore(b->panFactor, PanToFactor(b->pan));
  return 0;
}

int LockPlaybackBuffer(PlaybackBuffer* b, int offset, int size, void** first, int* firstLength, void** second,
                       int* secondLength) {
  if (!b->valid || offset < 0 || size < 0) return -1;
  if (!OwnMixing()) {
    DWORD l1 = 0;
    DWORD l2 = 0;
    if (LockPlatformSoundBuffer(b, static_cast<DWORD>(offset), static_cast<DWORD>(size), first, &l1, second, &l2) < 0) {
      return -1;
    }
    *firstLength = static_cast<int>(l1);
    *secondLength = static_cast<int>(l2);
    return 0;
  }
  if (b->block == nullptr) return -1;
  const int align = b->format.nBlockAlign;
  const int startFrame = offset / align;
  const int frames = size / align;
  if (startFrame > b->length || frames > b->length) return -1;
  *first = b->block->data + offset;
  // The lock range wraps to the block start. With length 1000, align 4, offset 3600 and size 800,
  // first is 400 bytes at data+3600 and second is 400 bytes at data.
  if (startFrame + frames > b->length) {
    *firstLength = align * (b->length - startFrame);
    *second = b->block->data;
    *secondLength = (frames + startFrame - b->length) * align;
  } else {
    *firstLength = size;
    *second = nullptr;
    *secondLength = 0;
  }
  return 0;
}

int UnlockPlaybackBuffer(PlaybackBuffer* b, void* first, int firstLength, void* second, int secondLength) {
  if (!b->valid) return -1;
  // Own-mix writes went straight into the block, so there is nothing to hand back.
  if (OwnMixing()) return 0;
  return UnlockPlatformSoundBuffer(b, first, static_cast<DWORD>(firstLength), second, static_cast<DWORD>(secondLength));
}

int SetupSoundBuffers(const WAVEFORMATEX* format, int size, int isStream, int bufferCount, int handle,
                      int sourceHandle, int asyncContext) {
  if (!IsSoundOutputReady()) return -1;
  SoundRecord* record = GetSoundRecord(handle, asyncContext == 0);
  if (record == nullptr) return -1;
  SoundRecord* source = nullptr;
  if (sourceHandle != -1) {
    source = GetSoundRecord(sourceHandle);
    // A source's format and PCM size replace the arguments, and a source is refused for streams.
    if (source == nullptr || isStream) return -1;
    format = &source->format;
    size = source->pcmSize;
  }
  if (bufferCount > SOUNDBUFFER_MAX) bufferCount = SOUNDBUFFER_MAX;
  // 3D sounds get exactly one buffer.
  if (record->is3D) bufferCount = 1;
  if (!isStream) {
    int made = 0;
    for (int i = 0; i < bufferCount; ++i) {
      PlaybackBuffer* b = &record->buffers[i];
      int result = -1;
      if (source != nullptr) {
        // With a source, every buffer duplicates the source's buffer 0. Without one, buffer 0 is
        // created and the later buffers duplicate it.
        result = DuplicatePlaybackBuffer(b, &source->buffers[0], record->is3D);
      } else if (i >= 1) {
        result = DuplicatePlaybackBuffer(b, &record->buffers[0], record->is3D);
      }
      // Only buffer 0 falls back to a fresh creation, using the source's format and size when a
      // source was given.
      if (result < 0 && (i == 0)) {
        result = CreatePlaybackBuffer(b, size, format, nullptr, record->is3D);
        if (result < 0) {
          AddLogTextUTF16(u"DirectSoundBuffer の作成に失敗しました\n");
          return -1;
        }
      }
      // A failed later duplicate ends the loop, and the count keeps the buffers made so far. For
      // example, asking for 4 with the third failing leaves 2.
      if (result < 0) break;
      record->filled[i] = 0;
      made = i + 1;
    }
    record->bufferCount = made;
  } else {
    if (CreatePlaybackBuffer(&record->buffers[0], size, format, nullptr, record->is3D) < 0) {
      AddLogTextUTF16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      return -1;
    }
    record->filled[0] = 0;
    record->bufferCount = 1;
  }
  record->isStream = isStream;
  // The record joins the stream list once under the stream lock. streamMember stops a repeat setup
  // from adding it twice.
  if (isStream && !record->streamMember) {
    EnterCriticalLock(&SoundSystem.streamLock, __FILE__, __LINE__);
    AddHandleListNode(&SoundSystem.streamTail, &record->streamNode, handle, record);
    record->streamMember = 1;
    LeaveCriticalLock(&SoundSystem.streamLock);
  }
  return 0;
}

}  // namespace MdLib
