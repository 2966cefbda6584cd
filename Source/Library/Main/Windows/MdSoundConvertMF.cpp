// Converter type 5: whatever the Media Foundation source reader decodes, as
// PCM, read through the library's own byte stream over the converter's
// stream. Each decode copies one sample's PCM into a buffer of its own and
// hands it out in destination-sized pieces; samples that start before the
// output position (what lies before a seek target) are dropped.
#include <climits>
#include <cstring>

#include "MdMemory.h"
#include "MdMovieWin.h"
#include "MdSoundConvert.h"
#include "MdSoundConvertMF.h"
#include "MdUseCStrmBaseFilter.h"
#include "MdWinAPI.h"
#include "Win32Ole.h"

namespace MdLib {

namespace {

using MFStartupProc = HRESULT (*)(ULONG, DWORD);
using MFCreateMediaTypeProc = HRESULT (*)(IMFMediaType**);
using MFCreateWaveFormatExProc = HRESULT (*)(IMFMediaType*, WAVEFORMATEX**, UINT32*, UINT32);
using MFCreateSourceReaderFromByteStreamProc = HRESULT (*)(IMFByteStream*, IMFAttributes*, IMFSourceReader**);
using PropVariantToInt64Proc = HRESULT (*)(const PROPVARIANT&, LONGLONG*);

// Turns an entry of the Windows API table, held as a FARPROC, into the exact function type it is
// called through; the step through void (*)() keeps each cast a conversion between function
// pointer types.
template <typename F>
F Proc(FARPROC function) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(function));
}

// Media Foundation times count 100-nanosecond units, so one second is 10,000,000 of them; every
// conversion between time and frames below multiplies or divides by this.
constexpr std::int64_t kUnits = 10000000;
// The sample buffer's first capacity in bytes; DecodeMediaFoundationBlock replaces it with a
// larger block when a sample does not fit.
constexpr std::int32_t kSampleBufferStart = 4096;

// The converter's codecState for type 5. requestedType asks for PCM, currentType is what the
// reader then reports, and duration is in 100-ns units. sampleBuffer holds the PCM of the last
// sample read; the bytes from sampleReadOffset up to sampleValidBytes are still to be handed out,
// and once the offset reaches the valid count the next decode reads a new sample.
struct MediaFoundationState {
  IMFSourceReader* reader;
  IMFMediaType* currentType;
  IMFMediaType* requestedType;
  D_SoundConvertMFByteStream* byteStream;
  std::int64_t duration;
  std::int32_t sampleCapacity;
  std::uint8_t* sampleBuffer;
  std::int32_t sampleReadOffset;
  std::int32_t sampleValidBytes;
};

MediaFoundationState* State(SoundConverter* c) { return static_cast<MediaFoundationState*>(c->codecState); }

// Releases and nulls, so a second release of the same field, as when FreeState follows a partly
// built reader, does nothing.
template <typename T>
void ReleaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Media Foundation is reached only through the library's API table; the converter does not open
// unless both DLLs and each listed function were found.
bool FunctionsPresent() {
  MakeWinApiTablePresent();
  const WinApiTable& api = WinAPIData;
  return api.MfplatDLL != nullptr && api.MfreadwriteDLL != nullptr && api.MFStartupFunc != nullptr &&
         api.MFCreateMediaTypeFunc != nullptr && api.MFCreateWaveFormatExFromMFMediaTypeFunc != nullptr &&
         api.MFCreateAttributesFunc != nullptr && api.MFCreateAsyncResultFunc != nullptr &&
         api.MFInvokeCallbackFunc != nullptr && api.MFCreateSourceReaderFromByteStreamFunc != nullptr &&
         api.PropVariantToInt64Func != nullptr;
}

// Gives the stream's total length by seeking to the end, then puts the position back: where it was
// when fromStart is false, at 0 when it is true.
std::int64_t MeasureStream(SoundConverter* c, bool fromStart) {
  const std::int64_t at = fromStart ? 0 : c->stream.Tell(c->streamData);
  c->stream.Seek(c->streamData, 0, 2);
  const std::int64_t length = c->stream.Tell(c->streamData);
  c->stream.Seek(c->streamData, at, 0);
  return length;
}

// Leaves every field null, so BuildReader can fill the same state again; the byte stream is closed
// before its reference is released.
void ReleaseReader(MediaFoundationState* s) {
  ReleaseCom(s->reader);
  ReleaseCom(s->currentType);
  ReleaseCom(s->requestedType);
  if (s->byteStream != nullptr) {
    s->byteStream->Close();
    s->byteStream->Release();
    s->byteStream = nullptr;
  }
}

// Byte stream, reader, and the PCM type set, read back and selected; the
// wave format of the current type into *wave (CoTaskMemFree). false on any
// failure, with what was made left in the state for the caller to release.
bool BuildReader(SoundConverter* c, MediaFoundationState* s, std::int64_t length, WAVEFORMATEX** wave) {
  const WinApiTable& api = WinAPIData;
  s->byteStream = D_SoundConvertMFByteStream::Make(c, length);
  // The byte stream's worker has to start before the source reader is made over it.
  if (s->byteStream == nullptr || FAILED(s->byteStream->StartWorker())) return false;
  if (FAILED(Proc<MFCreateSourceReaderFromByteStreamProc>(api.MFCreateSourceReaderFromByteStreamFunc)(
          s->byteStream, nullptr, &s->reader))) {
    // Reset after a failed create so ReleaseReader finds nothing to release.
    s->reader = nullptr;
    return false;
  }
  if (FAILED(Proc<MFCreateMediaTypeProc>(api.MFCreateMediaTypeFunc)(&s->requestedType))) {
    s->requestedType = nullptr;
    return false;
  }
  // Only the major type and subtype are asked for; channels, rate and bit depth are left to the
  // decoder and learned by reading the current type back below.
  s->requestedType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  s->requestedType->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  if (FAILED(s->reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, s->requestedType))) {
    return false;
  }
  if (FAILED(s->reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &s->currentType))) {
    s->currentType = nullptr;
    return false;
  }
  // Only the sound is read: a video stream beside it is not decoded.
  s->reader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE);
  if (FAILED(s->reader->SetStreamSelection(MF_SOURCE_READER_FIRST_AUDIO_STREAM, TRUE))) return false;
  UINT32 size = 0;
  // The WAVEFORMATEX is built from the type the reader actually set, not from the request.
  return SUCCEEDED(Proc<MFCreateWaveFormatExProc>(api.MFCreateWaveFormatExFromMFMediaTypeFunc)(s->currentType, wave,
                                                                                            &size, 0));
}

// A VT_I8 position with GUID_NULL as the time format is read as 100-ns units; the result says
// whether the reader accepted it.
bool SetPosition(MediaFoundationState* s, std::int64_t time) {
  PROPVARIANT at{};
  at.vt = VT_I8;
  at.hVal = time;
  return SUCCEEDED(s->reader->SetCurrentPosition(GUID_NULL, at));
}

// The output byte position of a sample time, to the nearest whole frame: the
// reader's times are truncated to 100 ns, and a position truncated again
// would fall one frame short and drop a sample that follows on exactly.
std::int64_t BytePositionOfTime(const SoundConverter* c, std::int64_t time) {
  const WAVEFORMATEX& f = c->outputFormat;
  // Rounds to the nearest frame, in 128 bits because time times the sample rate can exceed 64
  // bits. Example at 44100 Hz: frame 1 begins at 226.76 units, reported as 226; 226 × 44100 =
  // 9,966,600, plus 5,000,000 gives 14,966,600, divided by 10,000,000 gives frame 1, where plain
  // truncation would give frame 0.
  const __int128 frames = (static_cast<__int128>(time) * f.nSamplesPerSec + kUnits / 2) / kUnits;
  return static_cast<std::int64_t>(frames * f.nBlockAlign);
}

// Nulls codecState, so closing after a failed open, or closing twice, finds no state.
void FreeState(SoundConverter* c) {
  MediaFoundationState* s = State(c);
  if (s == nullptr) return;
  ReleaseReader(s);
  FreeMemoryBlock(s->sampleBuffer);
  FreeMemoryBlock(s);
  c->codecState = nullptr;
}

}  // namespace

int OpenMediaFoundationConverter(SoundConverter* c) {
  // Checked before anything is allocated, so a missing function leaves the converter untouched.
  if (!FunctionsPresent()) return -1;
  const WinApiTable& api = WinAPIData;
  // Taken while the stream is at the converter's current position, which MeasureStream restores.
  const std::int64_t length = MeasureStream(c, false);
  auto* s = static_cast<MediaFoundationState*>(AllocMemoryBlock(sizeof(MediaFoundationState), __FILE__, __LINE__));
  if (s == nullptr) return -1;
  std::memset(s, 0, sizeof(*s));
  // Attached at once so every later failure can clean up through FreeState.
  c->codecState = s;
  // MFStartup runs only on the first open in the process; later opens see the flag and skip it.
  if (!MediaFoundationStarted) {
    MediaFoundationStarted = 1;
    if (FAILED(Proc<MFStartupProc>(api.MFStartupFunc)(MF_VERSION, MFSTARTUP_FULL))) {
      FreeState(c);
      return -1;
    }
  }
  WAVEFORMATEX* wave = nullptr;
  IMFSample* sample = nullptr;
  // Every failure from here releases the sample and the wave format as well as the state, and
  // answers -1.
  auto fail = [&]() {
    ReleaseCom(sample);
    if (wave != nullptr) CoTaskMemFree(wave);
    FreeState(c);
    return -1;
  };
  if (!BuildReader(c, s, length, &wave)) return fail();

  DWORD flags = 0;
  LONGLONG time = 0;
  // One sample is read before the format is trusted: the reader can report a changed current type
  // with its first sample. The sample itself is discarded.
  if (FAILED(s->reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample))) {
    sample = nullptr;
    return fail();
  }
  // The type changed on the first read: the format is rebuilt from the new current type.
  if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
    ReleaseCom(s->currentType);
    CoTaskMemFree(wave);
    wave = nullptr;
    UINT32 size = 0;
    if (FAILED(s->reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &s->currentType)) ||
        FAILED(Proc<MFCreateWaveFormatExProc>(api.MFCreateWaveFormatExFromMFMediaTypeFunc)(s->currentType, &wave,
                                                                                        &size, 0))) {
      return fail();
    }
  }
  // Back to the start, so the first decode delivers the sample read above again.
  if (!SetPosition(s, 0)) return fail();
  PROPVARIANT duration{};
  LONGLONG units = 0;
  // The length comes from the media source's duration attribute, in 100-ns units; no duration, or
  // a negative one, refuses the file.
  if (FAILED(s->reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration)) ||
      FAILED(Proc<PropVariantToInt64Proc>(api.PropVariantToInt64Func)(duration, &units)) || units < 0) {
    return fail();
  }
  s->duration = units;
  s->sampleBuffer = static_cast<std::uint8_t*>(AllocMemoryBlock(kSampleBufferStart, __FILE__, __LINE__));
  if (s->sampleBuffer == nullptr) return fail();
  s->sampleCapacity = kSampleBufferStart;

  // A format the mixer cannot take is refused rather than guessed at.
  if (wave->nChannels == 0 || wave->nSamplesPerSec == 0 || wave->wBitsPerSample == 0 || wave->wBitsPerSample % 8 != 0) {
    return fail();
  }
  WAVEFORMATEX& out = c->outputFormat;
  out = WAVEFORMATEX{};
  // Plain PCM (format tag 1) with the decoder's channels, rate and depth; e.g. 2 channels of 16
  // bits at 48000 Hz give a block align of 4 and 192,000 bytes per second.
  out.wFormatTag = 1;
  out.nChannels = wave->nChannels;
  out.nSamplesPerSec = wave->nSamplesPerSec;
  out.wBitsPerSample = wave->wBitsPerSample;
  out.nBlockAlign = static_cast<WORD>(out.wBitsPerSample / 8 * out.nChannels);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  // 4096 bytes rounded up to whole frames: with a block align of 6, (4096 + 5) / 6 = 683 frames,
  // 4098 bytes.
  c->destinationSize = (4096 + out.nBlockAlign - 1) / out.nBlockAlign * out.nBlockAlign;
  c->type = SOUNDCONV_TYPE_MF;
  // Needs outputFormat and duration, so it comes after both are set.
  c->dataLength = GetMediaFoundationTotalBytes(c);
  CoTaskMemFree(wave);
  ReleaseCom(sample);
  return 0;
}

namespace {

// Whether the reader's current type still gives the sound's output format.
bool SameFormat(SoundConverter* c, MediaFoundationState* s) {
  // A value the type does not carry stays 0 and so does not match.
  IMFMediaType* type = nullptr;
  if (FAILED(s->reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &type))) return false;
  UINT32 channels = 0, rate = 0, bits = 0;
  type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
  type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
  type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
  type->Release();
  const WAVEFORMATEX& f = c->outputFormat;
  return channels == f.nChannels && rate == f.nSamplesPerSec && bits == f.wBitsPerSample;
}

// Rebuilds the reader after a failed read, at the converter's position.
bool RebuildReader(SoundConverter* c, MediaFoundationState* s) {
  // The new byte stream covers the whole stream and the reader starts at its beginning, so the
  // position is set again below.
  ReleaseReader(s);
  const std::int64_t length = MeasureStream(c, true);
  WAVEFORMATEX* wave = nullptr;
  const bool built = BuildReader(c, s, length, &wave);
  if (wave != nullptr) CoTaskMemFree(wave);
  if (!built) return false;
  const WAVEFORMATEX& f = c->outputFormat;
  // The reader resumes at the end of what has been handed out: outputPosition + bytesLeft, in
  // whole frames, as truncated 100-ns time. Example: 176,400 bytes at a block align of 4 are
  // 44,100 frames, at 44100 Hz 10,000,000 units.
  const std::int64_t frames = (c->outputPosition + c->bytesLeft) / f.nBlockAlign;
  const auto time = static_cast<std::int64_t>(static_cast<__int128>(frames) * kUnits / f.nSamplesPerSec);
  return SetPosition(s, time);
}

}  // namespace

int DecodeMediaFoundationBlock(SoundConverter* c) {
  MediaFoundationState* s = State(c);
  if (s == nullptr || s->reader == nullptr) return -1;
  // A new sample is read only when the previous one has been handed out in full.
  if (s->sampleValidBytes <= s->sampleReadOffset) {
    bool rebuilt = false;
    for (;;) {
      IMFSample* sample = nullptr;
      DWORD flags = 0;
      LONGLONG time = 0;
      HRESULT hr = s->reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample);
      // A failed read rebuilds the reader once per call and tries again; a second failure, or a
      // failed rebuild, ends the sound.
      if (FAILED(hr)) {
        sample = nullptr;
        if (rebuilt || !RebuildReader(c, s)) return -1;
        rebuilt = true;
        continue;
      }
      if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
        ReleaseCom(sample);
        // PCM of another shape than the sound's would play at the wrong
        // pitch or width: the sound ends there instead.
        if (!SameFormat(c, s)) return -1;
        continue;
      }
      // End of stream, or a read that gave no sample, is the converter's end (-1).
      if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0 || sample == nullptr) {
        ReleaseCom(sample);
        return -1;
      }
      // After a seek the reader can start earlier than the target; samples whose start lies before
      // outputPosition are dropped whole.
      if (BytePositionOfTime(c, time) < c->outputPosition) {
        ReleaseCom(sample);
        continue;
      }
      IMFMediaBuffer* buffer = nullptr;
      BYTE* data = nullptr;
      DWORD bytes = 0;
      if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || FAILED(buffer->Lock(&data, nullptr, &bytes))) {
        ReleaseCom(buffer);
        ReleaseCom(sample);
        return -1;
      }
      // An empty sample ends the sound; the upper bound keeps bytes + 4096 within a 32-bit int.
      if (bytes == 0 || bytes > INT_MAX - 4096) {
        buffer->Unlock();
        ReleaseCom(buffer);
        ReleaseCom(sample);
        return -1;
      }
      // The larger block is allocated before the old one is freed, so a failed allocation leaves
      // the old buffer in place; the 4096 spare bytes spare a reallocation when a slightly larger
      // sample follows.
      if (static_cast<std::int64_t>(bytes) > s->sampleCapacity) {
        auto* bigger = static_cast<std::uint8_t*>(AllocMemoryBlock(bytes + 4096, __FILE__, __LINE__));
        if (bigger == nullptr) {
          buffer->Unlock();
          ReleaseCom(buffer);
          ReleaseCom(sample);
          return -1;
        }
        FreeMemoryBlock(s->sampleBuffer);
        s->sampleBuffer = bigger;
        s->sampleCapacity = static_cast<std::int32_t>(bytes + 4096);
      }
      std::memcpy(s->sampleBuffer, data, bytes);
      s->sampleValidBytes = static_cast<std::int32_t>(bytes);
      s->sampleReadOffset = 0;
      // The copy is complete before unlocking; an unlock failure still releases the buffer and
      // sample, then ends.
      const bool unlocked = SUCCEEDED(buffer->Unlock());
      ReleaseCom(buffer);
      ReleaseCom(sample);
      if (!unlocked) return -1;
      break;
    }
  }
  // At most destinationSize per call: a 9000-byte sample with a 4096-byte destination comes out as
  // 4096, 4096, then 808 bytes over three calls, the last two without a read.
  std::int64_t n = s->sampleValidBytes - s->sampleReadOffset;
  if (n > c->destinationSize) n = c->destinationSize;
  std::memcpy(c->destination, s->sampleBuffer + s->sampleReadOffset, static_cast<std::size_t>(n));
  s->sampleReadOffset += static_cast<std::int32_t>(n);
  c->bytesLeft = n;
  return 0;
}

int SeekMediaFoundation(SoundConverter* c, std::int64_t sample) {
  MediaFoundationState* s = State(c);
  if (s == nullptr || s->reader == nullptr || sample < 0) return -1;
  const WAVEFORMATEX& f = c->outputFormat;
  // sample is a frame index; its time is truncated to 100 ns. Example: frame 22050 at 44100 Hz is
  // 5,000,000 units, and with a block align of 4 outputPosition becomes 88,200.
  const auto time = static_cast<std::int64_t>(static_cast<unsigned __int128>(sample) * kUnits / f.nSamplesPerSec);
  SetPosition(s, time);
  // The held sample is dropped, so the next decode reads at the new position and skips samples
  // starting before outputPosition.
  s->sampleReadOffset = 0;
  s->sampleValidBytes = 0;
  c->bytesLeft = 0;
  c->readOffset = 0;
  c->outputPosition = sample * f.nBlockAlign;
  return 0;
}

std::int64_t GetMediaFoundationTotalBytes(SoundConverter* c) {
  MediaFoundationState* s = State(c);
  if (s == nullptr) return 0;
  // A duration near the 64-bit limit at a high byte rate is past what 64
  // bits hold: the longest length there is, not one wrapped below 0.
  const __int128 total = static_cast<__int128>(c->outputFormat.nAvgBytesPerSec) * s->duration / kUnits;
  return total > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(total);
}

int CloseMediaFoundationConverter(SoundConverter* c) {
  FreeState(c);
  return 0;
}

}  // namespace MdLib
