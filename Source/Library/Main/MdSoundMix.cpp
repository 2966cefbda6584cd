// The software mixer: every playing own-mixing buffer is read from memory,
// scaled by its gain and pan, converted to the output rate by linear
// interpolation when the rates differ, and added into a two-channel work
// buffer; a peak limiter then brings the sum into range and the block is
// written in the device's sample format.
//
// Every choice that does not change within a block (direct or
// interpolating, source channels and bits, float or integer cells, scaled
// or not) is made once per buffer and block, by picking an instance of a
// template; the per-frame loops hold no such branch, and an unscaled
// integer buffer is added without a single multiplication.
#include <cstring>
#include <type_traits>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSound.h"

namespace MdLib {

// Shared by the setup, release and mixing entry points: the work buffer and its capacity in
// frames, whether the cells are float or 32-bit integer, and the limiter's gain, counter and
// active flag. The limiter fields carry over from one piece and block to the next.
MixerState Mixer;
// Read here for the output rate that decides interpolation, the channel count, the float flag and
// the valid bits that choose how WriteOutput stores each cell.
OwnMixOutputFormat OwnMixOutput;

namespace {

// Unscaled adds the integer sample as read. ScaledInt multiplies by the gain and truncates toward
// zero. Float adds into float cells with a gain that MixBuffer has already divided by 32768.
enum class Scale { Unscaled, ScaledInt, Float };

// Channels: 1, 2, or 0 for any other count (the first two channels are used).
template <int Bits>
inline int ReadSample(const std::uint8_t* p) {
  // memcpy reads the two bytes without needing an aligned pointer. A 24-bit sample keeps only its
  // upper two bytes and drops the lowest: bytes 0x12 0x34 0x56 give 0x5634 as a signed 16-bit
  // value. Any other width is read as one byte through SampleTo16BitTable.
  if constexpr (Bits == 16) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (Bits == 24) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
  } else {
    return SampleTo16BitTable[p[0]];
  }
}

template <int Bits>
constexpr int BytesPerSample() {
  // Any width other than 16 or 24 counts as one byte. This has to agree with the byte count
  // MixBuffer uses to compute the stride.
  return Bits == 16 ? 2 : Bits == 24 ? 3 : 1;
}

template <int Bits, int Ch>
inline void ReadFrame(const std::uint8_t* data, int stride, int frame, int* l, int* r) {
  // The multiplication is done in ptrdiff_t, so frame times stride does not have to fit in an int.
  // A mono frame copies left into right. Otherwise the right sample sits right after the left one,
  // and any further channels are skipped by the stride.
  const std::uint8_t* p = data + static_cast<std::ptrdiff_t>(frame) * stride;
  *l = ReadSample<Bits>(p);
  *r = Ch == 1 ? *l : ReadSample<Bits>(p + BytesPerSample<Bits>());
}

template <typename Cell, Scale S>
inline void AddCell(Cell* cell, int sample, float gain) {
  // Each cell gets its own multiply and conversion. In the ScaledInt case, a sample of 1000 at
  // gain 0.5 adds 500, and a sample of 3 at gain 0.5 adds 1.
  if constexpr (S == Scale::Float) {
    *cell += static_cast<float>(sample) * gain;
  } else if constexpr (S == Scale::ScaledInt) {
    *cell += static_cast<int>(static_cast<float>(sample) * gain);
  } else {
    *cell += sample;
  }
}

// Adds `count` source frames from `position` into consecutive output frames.
template <typename Cell, int Bits, int Ch, Scale S>
void MixRun(Cell* cells, const std::uint8_t* data, int stride, int position, int count, float gainL, float gainR) {
  // The caller keeps position + count within the buffer's length, so this loop never wraps. The
  // read pointer advances one stride per output frame.
  const std::uint8_t* p = data + static_cast<std::ptrdiff_t>(position) * stride;
  for (int i = 0; i < count; ++i, p += stride) {
    const int l = ReadSample<Bits>(p);
    const int r = Ch == 1 ? l : ReadSample<Bits>(p + BytesPerSample<Bits>());
    AddCell<Cell, S>(cells + 2 * i, l, gainL);
    AddCell<Cell, S>(cells + 2 * i + 1, r, gainR);
  }
}

// The buffer's positions are parked at its end, and its playing flag is cleared through an atomic
// store. It is then unlinked from the own-mix list. MixPiece fetches the next node before mixing
// this one, so the unlink does not break its walk.
void EndBuffer(PlaybackBuffer* b, int length) {
  b->mixPosition = length;
  b->reportedPosition = length;
  AtomicStore(b->playing, 0);
  b->mixMember = 0;
  RemovePointerListNode(&b->mixNode);
}

template <typename Cell, int Bits, int Ch, Scale S>
void MixDirect(PlaybackBuffer* b, Cell* cells, int frames, int length, int stride, float gainL, float gainR) {
  const std::uint8_t* data = b->block->data;
  int position = b->mixPosition;
  // A stored position outside the data restarts at the first frame.
  if (position < 0 || position >= length) position = 0;
  int done = 0;
  // Each run stops at the end of the data or the end of the block. For example, with length 100,
  // position 90 and 32 frames: 10 frames are added, position wraps to 0 when looping, then 22 more
  // are added, and position ends at 22.
  while (done < frames) {
    int run = length - position;
    if (run > frames - done) run = frames - done;
    MixRun<Cell, Bits, Ch, S>(cells + 2 * done, data, stride, position, run, gainL, gainR);
    done += run;
    position += run;
    if (position >= length) {
      // The loop flag is read at each wrap, so clearing it from another thread ends the buffer at
      // its next end. A buffer that ends leaves the rest of the block's cells as they were.
      if (AtomicLoad(b->loop) == 1) {
        position = 0;
      } else {
        EndBuffer(b, length);
        return;
      }
    }
  }
  b->mixPosition = position;
  b->reportedPosition = position;
}

// The ScaledInt mono case rounds the value to float before the multiply, while the stereo case
// multiplies in double. Both truncate toward zero. Unscaled truncates the interpolated double.
template <typename Cell, Scale S, int Ch>
inline void AddInterpolated(Cell* cell, double value, float gain) {
  if constexpr (S == Scale::Float) {
    *cell += static_cast<float>(value) * gain;
  } else if constexpr (S == Scale::ScaledInt) {
    if constexpr (Ch == 1) {
      *cell += static_cast<int>(static_cast<float>(value) * gain);
    } else {
      *cell += static_cast<int>(value * static_cast<double>(gain));
    }
  } else {
    *cell += static_cast<int>(value);
  }
}

// The frame after `at`: the data's first one after the last frame when
// looping, silence when not.
template <int Bits, int Ch>
inline void ReadNext(const std::uint8_t* data, int stride, int at, int length, bool loop, int* l, int* r) {
  // On the last frame, a looping buffer interpolates toward frame 0. A buffer that does not loop
  // interpolates toward silence.
  if (at + 1 < length) {
    ReadFrame<Bits, Ch>(data, stride, at + 1, l, r);
  } else if (loop) {
    ReadFrame<Bits, Ch>(data, stride, 0, l, r);
  } else {
    *l = 0;
    *r = 0;
  }
}

template <typename Cell, int Bits, int Ch, Scale S>
void MixInterpolated(PlaybackBuffer* b, Cell* cells, int frames, int length, int stride, float gainL, float gainR) {
  const std::uint8_t* data = b->block->data;
  const double rate = static_cast<double>(b->format.nSamplesPerSec);
  const double mixRate = static_cast<double>(OwnMixOutput.format.nSamplesPerSec);
  const int frequency = AtomicLoad(b->frequency);
  // step is the number of source frames advanced per output frame. With frequency > 0 the rate
  // cancels, leaving frequency / mixRate: 48000 over 44100 gives about 1.088. Without it, a 22050
  // buffer on a 44100 output gives 0.5.
  const double step = frequency > 0 ? (rate / mixRate) * (static_cast<double>(static_cast<unsigned>(frequency)) / rate)
                                    : rate / mixRate;
  // The loop flag is read once per block here.
  const bool loop = AtomicLoad(b->loop) == 1;
  int position = b->mixPosition;
  if (position < 0 || position >= length) position = 0;
  // fracPosition holds the frame plus its fraction, from which the fraction is recovered. If the
  // result is NaN or lies outside [0, 1), as after the position was moved elsewhere, it restarts
  // at 0.
  double frac = b->fracPosition - position;
  if (!(frac >= 0.0 && frac < 1.0)) frac = 0.0;

  int curL, curR, nextL, nextR;
  // The current and next frames are primed before the loop. After that, each frame is read only
  // when the position crosses it.
  ReadFrame<Bits, Ch>(data, stride, position, &curL, &curR);
  ReadNext<Bits, Ch>(data, stride, position, length, loop, &nextL, &nextR);

  for (int i = 0; i < frames; ++i) {
    // Linear interpolation: with cur 100, next 200 and frac 0.25, the value is 125.
    const double valueL = curL + (nextL - curL) * frac;
    const double valueR = curR + (nextR - curR) * frac;
    AddInterpolated<Cell, S, Ch>(cells + 2 * i, valueL, gainL);
    AddInterpolated<Cell, S, Ch>(cells + 2 * i + 1, valueR, gainR);
    frac += step;
    // A step above 1 can cross several source frames within one output frame. The loop shifts next
    // into cur once per crossed frame.
    while (frac >= 1.0) {
      frac -= 1.0;
      ++position;
      curL = nextL;
      curR = nextR;
      // This is the common case: the next frame is still inside the data.
      if (position + 1 < length) {
        ReadFrame<Bits, Ch>(data, stride, position + 1, &nextL, &nextR);
        continue;
      }
      // Past the end, a buffer that does not loop ends with fracPosition set to its length. A
      // looping buffer wraps to frame 0, and ReadNext then supplies frame 1, or frame 0 again if
      // the data holds one frame.
      if (position >= length) {
        if (!loop) {
          EndBuffer(b, length);
          b->fracPosition = length;
          return;
        }
        position = 0;
      }
      ReadNext<Bits, Ch>(data, stride, position, length, loop, &nextL, &nextR);
    }
  }
  b->mixPosition = position;
  b->reportedPosition = position;
  // The fraction is stored together with the frame, so the next block resumes between the same two
  // frames.
  b->fracPosition = position + frac;
}

using MixFunction = void (*)(PlaybackBuffer*, void*, int, int, int, float, float);

// These wrappers cast the void work buffer to its cell type, so a single function pointer type
// covers every template instance.
template <typename Cell, int Bits, int Ch, Scale S>
void DirectEntry(PlaybackBuffer* b, void* cells, int frames, int length, int stride, float l, float r) {
  MixDirect<Cell, Bits, Ch, S>(b, static_cast<Cell*>(cells), frames, length, stride, l, r);
}
template <typename Cell, int Bits, int Ch, Scale S>
void InterpolatedEntry(PlaybackBuffer* b, void* cells, int frames, int length, int stride, float l, float r) {
  MixInterpolated<Cell, Bits, Ch, S>(b, static_cast<Cell*>(cells), frames, length, stride, l, r);
}

// Picking the instance here keeps the scale choice out of the per-frame loops.
template <typename Cell, int Bits, int Ch>
MixFunction PickScale(bool interpolate, Scale s) {
  if (s == Scale::Float) {
    return interpolate ? InterpolatedEntry<Cell, Bits, Ch, Scale::Float> : DirectEntry<Cell, Bits, Ch, Scale::Float>;
  }
  if (s == Scale::ScaledInt) {
    return interpolate ? InterpolatedEntry<Cell, Bits, Ch, Scale::ScaledInt>
                       : DirectEntry<Cell, Bits, Ch, Scale::ScaledInt>;
  }
  return interpolate ? InterpolatedEntry<Cell, Bits, Ch, Scale::Unscaled> : DirectEntry<Cell, Bits, Ch, Scale::Unscaled>;
}

template <typename Cell, int Bits>
MixFunction PickChannels(int channels, bool interpolate, Scale s) {
  // Any count other than 1 reads two channels. MixBuffer has already turned 0 into 1.
  if (channels == 1) return PickScale<Cell, Bits, 1>(interpolate, s);
  return PickScale<Cell, Bits, 2>(interpolate, s);   // 2 or more: the first two channels
}

template <typename Cell>
MixFunction PickMix(int bits, int channels, bool interpolate, Scale s) {
  // Widths other than 16 and 24 take the one-byte path, matching BytesPerSample.
  if (bits == 16) return PickChannels<Cell, 16>(channels, interpolate, s);
  if (bits == 24) return PickChannels<Cell, 24>(channels, interpolate, s);
  return PickChannels<Cell, 8>(channels, interpolate, s);
}

void MixBuffer(PlaybackBuffer* b, void* cells, int frames) {
  // A buffer with no data or no length is ended at once, and its positions are parked at 0 or its
  // length.
  if (b->block == nullptr || b->length <= 0) {
    EndBuffer(b, b->length > 0 ? b->length : 0);
    return;
  }
  const float v = AtomicLoad(b->volumeGain);
  const float p = AtomicLoad(b->panFactor);
  float gainL = v;
  float gainR = v;
  // Only the side away from the pan is reduced. With v 1 and p 0.5, gainL is 0.5 and gainR is 1;
  // with p -0.25, gainL is 1 and gainR is 0.75.
  if (p > 0) gainL = v * (1.0f - p);
  if (p < 0) gainR = v * (1.0f + p);
  const bool floatMode = Mixer.floatMode != 0;
  // In float mode the 1/32768 factor is folded into the gains, so a 16-bit sample lands in the
  // -1..1 range the limiter and float output use.
  if (floatMode) {
    gainL *= 1.0f / 32768.0f;
    gainR *= 1.0f / 32768.0f;
  }
  // The multiply-free Unscaled path is chosen only in integer mode, with volume exactly 1 and pan
  // exactly 0.
  const Scale scale = floatMode ? Scale::Float : (v != 1.0f || p != 0.0f) ? Scale::ScaledInt : Scale::Unscaled;

  // Once set, rateConversion is not cleared here, so later blocks keep interpolating. fracPosition
  // is seeded from mixPosition so the first interpolation starts at the current frame with no
  // fraction.
  if (!b->rateConversion && b->format.nSamplesPerSec != OwnMixOutput.format.nSamplesPerSec) {
    b->rateConversion = 1;
    b->fracPosition = b->mixPosition;
  }
  const int bits = b->format.wBitsPerSample;
  // A channel count of 0 or less is read as mono.
  const int channels = b->format.nChannels > 0 ? b->format.nChannels : 1;
  // This has to match BytesPerSample, or the stride would not match the reads.
  const int bytes = bits == 16 ? 2 : bits == 24 ? 3 : 1;
  const int stride = channels * bytes;
  // Never read past the samples, whatever the format claims.
  int length = b->length;
  // For example, a 1000-byte block with stride 4 holds 250 frames, so a claimed length of 300 is
  // clipped to 250.
  const std::size_t held = b->block->size / static_cast<std::size_t>(stride);
  if (static_cast<std::size_t>(length) > held) length = static_cast<int>(held);
  if (length <= 0) {
    EndBuffer(b, b->length);
    return;
  }
  // The cell type follows Mixer.floatMode, just as MixPiece's cast of the work buffer does. The
  // two must agree.
  const MixFunction mix = floatMode ? PickMix<float>(bits, channels, b->rateConversion != 0, scale)
                                    : PickMix<std::int32_t>(bits, channels, b->rateConversion != 0, scale);
  mix(b, cells, frames, length, stride, gainL, gainR);
}

template <typename Cell>
void Limit(Cell* cells, int frames) {
  // Float cells are limited to -1..1; integer cells to the signed 16-bit range.
  const float maxValue = std::is_same_v<Cell, float> ? 1.0f : 32767.0f;
  const float minValue = std::is_same_v<Cell, float> ? -1.0f : -32768.0f;
  // A release length of at least 1 keeps the ramp's divisor from being zero.
  const int release = Mixer.releaseLength > 0 ? Mixer.releaseLength : 1;
  // Integer cells are truncated toward zero; float cells pass through unchanged.
  auto cut = [](float x) -> Cell {
    if constexpr (std::is_same_v<Cell, float>) {
      return x;
    } else {
      return static_cast<Cell>(x);
    }
  };
  for (int i = 0; i < frames; ++i) {
    const Cell a = cells[2 * i];
    const Cell b = cells[2 * i + 1];
    float g = 1.0f;
    Cell a2 = a;
    Cell b2 = b;
    if (Mixer.limiterActive) {
      // While active, the gain ramps linearly from limiterGain back to 1 over release frames. With
      // limiterGain 0.5, release 100 and counter 50, g is 0.75.
      g = (1.0f - Mixer.limiterGain) * static_cast<float>(Mixer.limiterCounter) / static_cast<float>(release) +
          Mixer.limiterGain;
      a2 = cut(g * static_cast<float>(a));
      b2 = cut(g * static_cast<float>(b));
    }
    // A side still out of range after the gain restarts the limiter with
    // the gain that brings it to the limit.
    auto engage = [&](Cell limited, Cell original) {
      const float v = static_cast<float>(limited);
      if (!(v > maxValue || v < minValue)) return false;
      // For example, an integer cell of 40000 gives a gain of 32767 / 40000, about 0.819, so that
      // cell lands on the limit. A cell out of range after the gain cannot be zero, so the divisor
      // is non-zero.
      Mixer.limiterGain = (v > maxValue ? maxValue : minValue) / static_cast<float>(original);
      Mixer.limiterCounter = 0;
      Mixer.limiterActive = 1;
      g = Mixer.limiterGain;
      return true;
    };
    // If the left side restarts the limiter, the right side is recomputed with the new gain before
    // it is tested, so both sides share one gain.
    if (engage(a2, a)) b2 = cut(g * static_cast<float>(b));
    // Frames in range are left untouched while the limiter is inactive. If both sides engage, the
    // right side's gain is the one applied.
    if (!engage(b2, b) && !Mixer.limiterActive) continue;
    // The gain applies to the original sums, not to the values already limited above.
    cells[2 * i] = cut(static_cast<float>(a) * g);
    cells[2 * i + 1] = cut(static_cast<float>(b) * g);
    // The counter advances once per limited frame, so after an engage it counts up from 1. The
    // limiter turns off after release frames.
    if (++Mixer.limiterCounter >= release) {
      Mixer.limiterActive = 0;
      Mixer.limiterCounter = 0;
    }
  }
}

void Store16(std::uint8_t* p, int v) {
  // The cell is already within 16-bit range after limiting, so keeping its low 16 bits loses
  // nothing.
  const std::int16_t s = static_cast<std::int16_t>(v);
  std::memcpy(p, &s, 2);
}
void Store32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }
void StoreFloat(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }
// A limited cell's low 16 bits as a signed number in the top of a 32-bit word.
std::int32_t HighWord(int v) {
  // For example, 0x1234 becomes 0x12340000, and -1 becomes 0xFFFF0000.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) << 16);
}

// first and second receive the left and right samples, each advanced by step bytes per frame.
// Whether the two outputs interleave or lie in separate planes depends on the pointers and step
// the caller passes.
void WriteOutput(const void* work, std::uint8_t* first, std::uint8_t* second, int step, int frames) {
  const bool mono = OwnMixOutput.format.nChannels == 1;
  if (OwnMixOutput.floatFlag) {
    const float* cells = static_cast<const float*>(work);
    for (int i = 0; i < frames; ++i) {
      const float a = cells[2 * i];
      const float b = cells[2 * i + 1];
      if (mono) {
        // Mono output averages the two channels.
        StoreFloat(first + static_cast<std::ptrdiff_t>(i) * step, (b + a) * 0.5f);
      } else {
        StoreFloat(first + static_cast<std::ptrdiff_t>(i) * step, a);
        StoreFloat(second + static_cast<std::ptrdiff_t>(i) * step, b);
      }
    }
    return;
  }
  const std::int32_t* cells = static_cast<const std::int32_t*>(work);
  const int valid = OwnMixOutput.validBits;
  const int container = OwnMixOutput.format.wBitsPerSample;
  for (int i = 0; i < frames; ++i) {
    // The shift floors the sum: cells 3 and 4 give 3, and -3 and -4 give -4.
    const int a = mono ? (cells[2 * i] + cells[2 * i + 1]) >> 1 : cells[2 * i];
    const int b = cells[2 * i + 1];
    std::uint8_t* p1 = first + static_cast<std::ptrdiff_t>(i) * step;
    std::uint8_t* p2 = second + static_cast<std::ptrdiff_t>(i) * step;
    if (valid == 16) {
      Store16(p1, a);
      if (!mono) Store16(p2, b);
    } else if (valid == 24 && container == 32) {
      // Valid bits at the top of the container, as 32-bit devices expect them.
      Store32(p1, HighWord(a));
      if (!mono) Store32(p2, HighWord(b));
    } else if (valid == 24) {
      // The lowest of the three bytes stays zero, and the 16-bit sample fills the upper two.
      const std::uint8_t sa[3] = {0, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8)};
      std::memcpy(p1, sa, 3);
      if (!mono) {
        const std::uint8_t sb[3] = {0, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8)};
        std::memcpy(p2, sb, 3);
      }
    } else if (valid == 32) {
      Store32(p1, HighWord(a));
      if (!mono) Store32(p2, HighWord(b));
    }
  }
}

// One piece of a block, at most the work buffer's capacity.
void MixPiece(std::uint8_t* first, std::uint8_t* second, int step, int frames) {
  // The whole capacity is cleared, not only this piece's frames, because each buffer adds into the
  // cells rather than storing them.
  std::memset(Mixer.work, 0, static_cast<std::size_t>(Mixer.capacity) * 2 * 4);
  // The list is walked under ownMixLock, which MixPlayingSounds holds.
  PointerListNode* node = SoundSystem.ownMixHead.Next;
  while (node != nullptr && node != &SoundSystem.ownMixTail) {
    PointerListNode* next = node->Next;
    MixBuffer(static_cast<PlaybackBuffer*>(node->Data), Mixer.work, frames);
    node = next;
  }
  if (Mixer.floatMode) {
    Limit(static_cast<float*>(Mixer.work), frames);
  } else {
    Limit(static_cast<std::int32_t*>(Mixer.work), frames);
  }
  WriteOutput(Mixer.work, first, second, step, frames);
}

}  // namespace

// The old work buffer is freed first. If the new allocation fails, -1 is returned and work is left
// null, so mixing passes blocks through. A frames value of 0 or less still allocates one frame,
// while the stored capacity is that value.
int SetupOwnMixBuffer(int floatFlag, int frames) {
  Mixer.floatMode = floatFlag ? 1 : 0;
  Mixer.capacity = frames;
  FreeMemoryBlock(Mixer.work);
  Mixer.work = AllocMemoryBlock(static_cast<std::size_t>(frames > 0 ? frames : 1) * 2 * 4, __FILE__, __LINE__);
  if (Mixer.work == nullptr) {
    AddLogTextUTF16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  std::memset(Mixer.work, 0, static_cast<std::size_t>(frames > 0 ? frames : 1) * 2 * 4);
  return 0;
}

int ReleaseOwnMixBuffer() {
  FreeMemoryBlock(Mixer.work);
  Mixer.work = nullptr;
  Mixer.capacity = 0;
  return 0;
}

// Returns -1 without touching the block when own mixing is off. The lock is held for the whole
// block, so the list and the buffers' positions stay consistent across every piece.
int MixPlayingSounds(void* first, void* second, int byteStep, int frames) {
  if (!AtomicLoad(SoundSystem.ownMixing)) return -1;
  EnterCriticalLock(&SoundSystem.ownMixLock, __FILE__, __LINE__);
  if (frames > Mixer.capacity) {
    // If growth fails, the old buffer and capacity are kept, and the loop below mixes in pieces.
    // With capacity 256 and 600 frames, the pieces are 256, 256 and 88.
    void* grown = ReallocMemoryBlock(Mixer.work, static_cast<std::size_t>(frames) * 2 * 4, __FILE__, __LINE__);
    if (grown != nullptr) {
      Mixer.work = grown;
      Mixer.capacity = frames;
    }
  }
  auto* out1 = static_cast<std::uint8_t*>(first);
  auto* out2 = static_cast<std::uint8_t*>(second);
  if (Mixer.work == nullptr || Mixer.capacity <= 0) {
    // Nothing to mix in: the block stays as the device handed it (zeroed).
    Mixer.mixedFrames += static_cast<std::uint64_t>(frames);
    LeaveCriticalLock(&SoundSystem.ownMixLock);
    return 0;
  }
  // A work buffer that could not grow mixes the block in pieces that fit.
  for (int done = 0; done < frames;) {
    const int piece = frames - done < Mixer.capacity ? frames - done : Mixer.capacity;
    MixPiece(out1 + static_cast<std::ptrdiff_t>(done) * byteStep, out2 + static_cast<std::ptrdiff_t>(done) * byteStep,
             byteStep, piece);
    done += piece;
  }
  // The frame count advances by the frames requested, just as it does on the empty path above.
  Mixer.mixedFrames += static_cast<std::uint64_t>(frames);
  LeaveCriticalLock(&SoundSystem.ownMixLock);
  return 0;
}

}  // namespace MdLib
