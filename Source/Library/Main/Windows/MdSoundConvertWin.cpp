// The platform sound converters: the Audio Compression Manager for RIFF WAVE
// files with a compressed format and for MP3 streams (converter type 3), and
// the dispatch of every per-type step of the platform types (MP3 through a
// DirectShow graph, type 4, and Media Foundation, type 5, live elsewhere).
//
// Both ACM paths read the whole compressed data into memory and convert it
// piece by piece with two conversion streams: the main one feeds playback,
// the look-ahead one runs ahead toward the owning stream sound's loop start,
// so that the seek back to the loop start swaps streams instead of decoding
// again from the start.
#include <cstring>

#include "MdExtLib.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "MdSoundConvertMF.h"
#include "Win32Acm.h"
#include "Win32Kernel.h"

namespace MdLib {

namespace {

// The ACM entry points, loaded from msacm32.dll by StartupPlatformSoundConversion; a null module
// makes both ACM opens refuse at once.
struct AcmFunctions {
  HMODULE module;
  decltype(&::acmFormatSuggest) formatSuggest;
  decltype(&::acmStreamOpen) streamOpen;
  decltype(&::acmStreamClose) streamClose;
  decltype(&::acmMetrics) metrics;
  decltype(&::acmStreamPrepareHeader) prepareHeader;
  decltype(&::acmStreamConvert) convert;
  decltype(&::acmStreamUnprepareHeader) unprepareHeader;
  decltype(&::acmStreamSize) streamSize;
};
// One table for every converter in the process; ShutdownPlatformSoundConversion frees the module
// and zeroes the table.
AcmFunctions g_acm;

// The ACM converter's codecState. sourceData holds the whole compressed data, sourceSize bytes.
// mainConsumed counts source bytes the main stream has taken; lookConsumed and lookProduced count
// the source taken and PCM produced by the look-ahead stream since it last started from the
// beginning. lookBuffer only receives the look-ahead's output, which nothing reads: what matters
// is that stream's state and the two counts.
struct AcmState {
  WAVEFORMATEX* sourceFormat;
  HACMSTREAM main;
  HACMSTREAM lookAhead;
  std::uint8_t* sourceData;
  int sourceSize;
  std::int64_t mainConsumed;
  std::int64_t totalFrames;       // MP3: the frame scan's count; WAV: -1
  std::int64_t lookConsumed;
  std::int64_t lookProduced;
  std::uint8_t* lookBuffer;
};

// Source bytes handed to one conversion call.
constexpr DWORD kPieceBytes = 2048;
// The look-ahead stream stops this many output bytes before the loop start.
constexpr std::int64_t kLookAheadMargin = 10240;

// Looks name up in g_acm.module and casts through void (*)() to the declared type; false when the
// export is absent.
template <typename F>
bool LoadFunction(F* out, const char* name) {
  *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(g_acm.module, name)));
  return *out != nullptr;
}

AcmState* Acm(const SoundConverter* c) { return static_cast<AcmState*>(c->codecState); }

std::int64_t Tell(SoundConverter* c) { return c->stream.Tell(c->streamData); }
void Seek(SoundConverter* c, std::int64_t offset, int origin) { c->stream.Seek(c->streamData, offset, origin); }
// True only when every byte arrived; a zero-byte request is true without reading.
bool ReadExactly(SoundConverter* c, void* buffer, std::size_t bytes) {
  return bytes == 0 || c->stream.Read(buffer, 1, bytes, c->streamData) == bytes;
}
// Four bytes as a little-endian unsigned value, the byte order of RIFF sizes.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Both the main and the look-ahead stream are opened here with the same formats, so either can
// take the other's place in SeekAcm; null when the ACM refuses the conversion.
HACMSTREAM OpenStream(AcmState* a, SoundConverter* c) {
  HACMSTREAM stream = nullptr;
  if (g_acm.streamOpen(&stream, nullptr, a->sourceFormat, &c->outputFormat, nullptr, 0, 0,
                       ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
    return nullptr;
  }
  return stream;
}

// Nulls the handle, so closing twice, or closing a stream that never opened, does nothing.
void CloseStream(HACMSTREAM* stream) {
  if (*stream != nullptr) g_acm.streamClose(*stream, 0);
  *stream = nullptr;
}

// Used on every failure after NewAcmState and by ClosePlatformConverter; streams that never opened
// are null and skipped, and codecState is cleared.
void ReleaseAcmState(SoundConverter* c) {
  AcmState* a = Acm(c);
  if (a == nullptr) return;
  CloseStream(&a->main);
  CloseStream(&a->lookAhead);
  FreeMemoryBlock(a->sourceFormat);
  FreeMemoryBlock(a->sourceData);
  FreeMemoryBlock(a->lookBuffer);
  FreeMemoryBlock(a);
  c->codecState = nullptr;
}

// One conversion call; false when the header cannot be prepared.
bool ConvertPiece(HACMSTREAM stream, std::uint8_t* source, DWORD sourceBytes, std::uint8_t* destination,
                  DWORD destinationBytes, DWORD* used, DWORD* produced) {
  // Each call prepares, converts and unprepares its own header, so no header outlives the call;
  // the block-align flag has the ACM convert whole source blocks only, and the used and produced
  // counts are what the caller advances by.
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof(header);
  header.pbSrc = source;
  header.cbSrcLength = sourceBytes;
  header.pbDst = destination;
  header.cbDstLength = destinationBytes;
  if (g_acm.prepareHeader(stream, &header, 0) != MMSYSERR_NOERROR) return false;
  g_acm.convert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
  *used = header.cbSrcLengthUsed;
  *produced = header.cbDstLengthUsed;
  g_acm.unprepareHeader(stream, &header, 0);
  return true;
}

// The shared tail of both opens: the output format, the source data in
// memory, the two streams and the look-ahead buffer.
// The destination holds the output's bytes per second times
// numerator / denominator.
int FinishAcmOpen(SoundConverter* c, AcmState* a, int numerator, int denominator) {
  // The suggestion is held to the PCM tag set here; the ACM fills in channels, rate and depth from
  // the source format.
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  if (g_acm.formatSuggest(nullptr, a->sourceFormat, &out, sizeof(out), ACM_FORMATSUGGESTF_WFORMATTAG) !=
      MMSYSERR_NOERROR) {
    return -1;
  }
  if (out.nBlockAlign == 0 || out.nAvgBytesPerSec == 0) return -1;
  c->outputFormat = out;
  // The data must fit an int because sourceSize is one.
  if (c->dataLength <= 0 || c->dataLength > 0x7FFFFFFF) return -1;
  a->sourceSize = static_cast<int>(c->dataLength);
  a->sourceData = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(a->sourceSize), __FILE__, __LINE__));
  if (a->sourceData == nullptr) return -1;
  // The whole data chunk is read into memory, then the stream is put back at the data start.
  Seek(c, c->dataStart, 0);
  if (!ReadExactly(c, a->sourceData, static_cast<std::size_t>(a->sourceSize))) return -1;
  Seek(c, c->dataStart, 0);
  a->main = OpenStream(a, c);
  if (a->main == nullptr) return -1;
  a->lookAhead = OpenStream(a, c);
  if (a->lookAhead == nullptr) return -1;
  // The destination holds numerator / denominator seconds of output, capped at 4 MiB and cut to
  // whole blocks, never below one block. Example: 44100 Hz stereo 16-bit output, 176,400 bytes/s,
  // gives 176,400 for WAVE (1/1) and 235,200 for MP3 (4/3).
  std::int64_t destinationSize = static_cast<std::int64_t>(out.nAvgBytesPerSec) * numerator / denominator;
  if (destinationSize > 4 * 1024 * 1024) destinationSize = 4 * 1024 * 1024;
  destinationSize -= destinationSize % out.nBlockAlign;
  if (destinationSize < out.nBlockAlign) destinationSize = out.nBlockAlign;
  c->destinationSize = destinationSize;
  // The same size as the destination, since the look-ahead's room per call never exceeds
  // destinationSize.
  a->lookBuffer = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(destinationSize), __FILE__, __LINE__));
  if (a->lookBuffer == nullptr) return -1;
  c->type = SOUNDCONV_TYPE_ACM;
  return 0;
}

// Zeroed, with codecState set before returning, so ReleaseAcmState can clean up any later failure.
AcmState* NewAcmState(SoundConverter* c, std::int64_t totalFrames) {
  auto* a = static_cast<AcmState*>(AllocMemoryBlockZeroed(sizeof(AcmState), __FILE__, __LINE__));
  if (a == nullptr) return nullptr;
  a->totalFrames = totalFrames;
  c->codecState = a;
  return a;
}

int OpenAcmConverter(SoundConverter* c) {
  if (g_acm.module == nullptr) return -1;
  // The 12-byte RIFF header followed by the first chunk's 8-byte header.
  std::uint8_t head[20];
  if (!ReadExactly(c, head, 20)) return -1;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  // One "bext" chunk in front of the format chunk is skipped and the header after it read into the
  // same place; any other chunk there refuses the file.
  if (std::memcmp(head + 12, "bext", 4) == 0) {
    Seek(c, Le32(head + 16), 1);
    if (!ReadExactly(c, head + 12, 8)) return -1;
  }
  if (std::memcmp(head + 12, "fmt ", 4) != 0) return -1;
  const std::uint32_t fmtSize = Le32(head + 16);
  // A format block beyond what any codec describes is not a format block.
  if (fmtSize < 16 || fmtSize > 0x10000) return -1;

  AcmState* a = NewAcmState(c, -1);
  if (a == nullptr) return -1;
  // At least 18 bytes, zeroed, so a 16-byte PCM chunk still has a cbSize field, reading 0.
  const std::size_t copySize = fmtSize < 18 ? 18 : fmtSize;
  a->sourceFormat = static_cast<WAVEFORMATEX*>(AllocMemoryBlockZeroed(copySize, __FILE__, __LINE__));
  // The position just after the format chunk's header, where its body starts.
  c->formatChunkPosition = Tell(c);
  c->formatChunkSize = fmtSize;
  if (a->sourceFormat == nullptr || !ReadExactly(c, a->sourceFormat, fmtSize)) {
    ReleaseAcmState(c);
    return -1;
  }
  WAVEFORMATEX* f = a->sourceFormat;
  // The codec reads cbSize bytes after the 18: no more than the chunk holds.
  if (f->cbSize > (fmtSize > 18 ? fmtSize - 18 : 0)) f->cbSize = static_cast<WORD>(fmtSize > 18 ? fmtSize - 18 : 0);
  // A 16-byte PCM chunk: the bit depth comes from block align per channel, e.g. a block align of 4
  // over 2 channels gives 16 bits.
  if (f->wFormatTag == WAVE_FORMAT_PCM && fmtSize == 16 && f->nChannels != 0) {
    f->wBitsPerSample = static_cast<WORD>(f->nBlockAlign / f->nChannels * 8);
    f->cbSize = 0;
  }
  // RIFF chunks are padded to even sizes, so an odd-sized chunk is followed by one pad byte.
  Seek(c, c->formatChunkPosition + fmtSize + (fmtSize & 1), 0);
  // Chunks are skipped, each with its pad byte, until "data"; running out of stream first refuses
  // the file.
  for (;;) {
    std::uint8_t chunk[8];
    if (!ReadExactly(c, chunk, 8)) {
      ReleaseAcmState(c);
      return -1;
    }
    const std::uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      c->dataStart = Tell(c);
      c->dataLength = size;
      break;
    }
    Seek(c, static_cast<std::int64_t>(size) + (size & 1), 1);
  }
  // The data chunk may claim more than the file holds.
  Seek(c, 0, 2);
  const std::int64_t held = Tell(c) - c->dataStart;
  if (c->dataLength > held) c->dataLength = held;
  if (FinishAcmOpen(c, a, 1, 1) < 0) {
    ReleaseAcmState(c);
    return -1;
  }
  return 0;
}

// The ID3v2 tag's length at the stream's start (0 without one).
std::int64_t Id3v2Length(SoundConverter* c) {
  std::uint8_t tag[10];
  Seek(c, 0, 0);
  if (!ReadExactly(c, tag, 10) || std::memcmp(tag, "ID3", 3) != 0) return 0;
  // The ID3v2 size: four bytes of seven bits each, then the 10-byte header added. Example: 0, 0,
  // 2, 1 give 2 × 128 + 1 = 257, so the tag takes 267 bytes.
  const std::int64_t size = ((static_cast<std::int64_t>(tag[6]) * 128 + tag[7]) * 128 + tag[8]) * 128 + tag[9];
  std::int64_t length = size + 10;
  // A version 4 tag with the footer flag carries another 10 bytes at its end.
  if (tag[3] == 4 && (tag[5] & 0x10)) length += 10;
  return length;
}

int OpenMp3AcmConverter(SoundConverter* c) {
  if (g_acm.module == nullptr) return -1;
  Seek(c, 0, 2);
  const std::int64_t streamLength = Tell(c);
  Seek(c, 0, 0);
  const std::int64_t tagLength = Id3v2Length(c);
  std::int64_t limit = streamLength;
  // A "TAG" 128 bytes from the end is an ID3v1 tag; the frame scan stops before it.
  if (streamLength > 128) {
    std::uint8_t tag[3];
    Seek(c, streamLength - 128, 0);
    if (ReadExactly(c, tag, 3) && std::memcmp(tag, "TAG", 3) == 0) limit = streamLength - 128;
  }

  std::int64_t firstFrame = -1;
  MpegAudioFrameHeader first{};
  std::int64_t dataEnd = 0;
  std::int64_t samples = 0;
  int largestRate = 0;
  // Pass 1 records the first frame and the largest sample rate seen. Pass 2 scans again from after
  // the ID3v2 tag, counting only from the first frame at that largest rate; after it, any frame of
  // another channel count or rate refuses the file.
  for (int pass = 1; pass <= 2; ++pass) {
    std::int64_t position = tagLength;
    samples = 0;
    firstFrame = -1;
    bool streamEnded = false;
    Seek(c, position, 0);
    for (;;) {
      // Byte by byte to the next frame sync; the sync search stops at the
      // ID3v1 tag, whose text could look like one.
      std::uint8_t bytes[4];
      std::int64_t frameStart = -1;
      int previous = -1;
      while (position < limit) {
        std::uint8_t b;
        if (!ReadExactly(c, &b, 1)) break;
        ++position;
        // A sync is 0xFF followed by a byte with its top three bits set; frameStart is the 0xFF
        // byte's offset.
        if (previous == 0xFF && (b & 0xE0) == 0xE0) {
          frameStart = position - 2;
          bytes[0] = 0xFF;
          bytes[1] = b;
          break;
        }
        previous = b;
      }
      if (frameStart < 0 || !ReadExactly(c, bytes + 2, 2)) {
        streamEnded = true;
        break;
      }
      position += 2;
      MpegAudioFrameHeader header{};
      // A sync whose header does not parse, or gives a zero length, refuses the whole stream.
      if (ParseMpegAudioFrameHeader(bytes, &header) != 0 || header.frameLength == 0) return -1;
      bool counted = true;
      if (pass == 1) {
        if (firstFrame < 0) {
          firstFrame = frameStart;
          first = header;
        }
        if (header.sampleRate > largestRate) largestRate = header.sampleRate;
      } else if (firstFrame < 0) {
        if (header.sampleRate == largestRate) {
          firstFrame = frameStart;
          first = header;
        } else {
          counted = false;   // frames before the first one of the largest rate are not played
        }
      } else if (header.channels != first.channels || header.sampleRate != first.sampleRate) {
        return -1;
      }
      if (counted) samples += header.samplesPerFrame;
      // The next frame is looked for at this frame's end; dataEnd follows the last frame reached,
      // cut to the limit, and a frame reaching the limit ends the pass.
      const std::int64_t frameEnd = frameStart + header.frameLength;
      dataEnd = frameEnd < limit ? frameEnd : limit;
      if (frameEnd < limit) {
        position = frameEnd;
        Seek(c, position, 0);
        continue;
      }
      break;
    }
    if (streamEnded) break;
  }
  // No frame sync was found at all.
  if (firstFrame < 0) return -1;

  // totalFrames here is the count of samples per channel over the counted frames; GetAcmTotalBytes
  // multiplies it by the block align.
  AcmState* a = NewAcmState(c, samples);
  if (a == nullptr) return -1;
  DWORD formatSize = 0;
  // The format block is sized to the largest format the ACM reports, but never smaller than
  // MPEGLAYER3WAVEFORMAT.
  if (g_acm.metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatSize) != MMSYSERR_NOERROR) formatSize = 0;
  if (formatSize < sizeof(MPEGLAYER3WAVEFORMAT)) formatSize = sizeof(MPEGLAYER3WAVEFORMAT);
  auto* format = static_cast<MPEGLAYER3WAVEFORMAT*>(AllocMemoryBlockZeroed(formatSize, __FILE__, __LINE__));
  if (format == nullptr) {
    ReleaseAcmState(c);
    return -1;
  }
  format->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  format->wfx.nChannels = static_cast<WORD>(first.channels);
  format->wfx.nSamplesPerSec = static_cast<DWORD>(first.sampleRate);
  // The first frame's bitrate in kbit/s as bytes per second: 128 gives 16,000.
  format->wfx.nAvgBytesPerSec = static_cast<DWORD>(first.bitrate * 1000 / 8);
  format->wfx.nBlockAlign = 1;
  format->wfx.wBitsPerSample = 0;
  format->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  format->wID = MPEGLAYER3_ID_MPEG;
  format->fdwFlags = static_cast<DWORD>(first.padding);
  format->nBlockSize = static_cast<WORD>(first.frameLength);
  format->nFramesPerBlock = 1;
  format->nCodecDelay = 700;
  a->sourceFormat = &format->wfx;
  // The source data runs from the first counted frame to the end of the last frame found.
  c->dataStart = firstFrame;
  c->dataLength = dataEnd - firstFrame;
  if (FinishAcmOpen(c, a, 4, 3) < 0) {
    ReleaseAcmState(c);
    return -1;
  }
  return 0;
}

// Each call first advances the look-ahead stream by at most one piece, then converts one piece of
// the main stream into the destination.
int DecodeAcmBlock(SoundConverter* c) {
  AcmState* a = Acm(c);
  if (a == nullptr) return -1;
  const std::int64_t target = c->loopStartTarget;
  // loopStartTarget is a byte position in the output; the look-ahead works only while it is not
  // exactly there.
  if (target != a->lookProduced) {
    // A target now before what the look-ahead produced cannot be reached going forward: the stream
    // restarts from the source's start.
    if (a->lookProduced > target) {
      CloseStream(&a->lookAhead);
      a->lookAhead = OpenStream(a, c);
      a->lookConsumed = 0;
      a->lookProduced = 0;
    }
    // It advances only while more than kLookAheadMargin short of the target, and room keeps any
    // one piece from passing the target. Example: a target of 100,000 lets pieces continue while
    // lookProduced is below 89,760.
    if (a->lookAhead != nullptr && a->lookProduced < target - kLookAheadMargin) {
      std::int64_t source = a->sourceSize - a->lookConsumed;
      if (source > kPieceBytes) source = kPieceBytes;
      std::int64_t room = target - a->lookProduced;
      if (room > c->destinationSize) room = c->destinationSize;
      DWORD used = 0;
      DWORD produced = 0;
      if (!ConvertPiece(a->lookAhead, a->sourceData + a->lookConsumed, static_cast<DWORD>(source), a->lookBuffer,
                        static_cast<DWORD>(room), &used, &produced)) {
        return -1;
      }
      a->lookConsumed += used;
      a->lookProduced += produced;
    }
  }

  // All source consumed: the end (-1).
  if (a->mainConsumed >= a->sourceSize) return -1;
  std::int64_t source = a->sourceSize - a->mainConsumed;
  if (source > kPieceBytes) source = kPieceBytes;
  DWORD used = 0;
  DWORD produced = 0;
  if (!ConvertPiece(a->main, a->sourceData + a->mainConsumed, static_cast<DWORD>(source), c->destination,
                    static_cast<DWORD>(c->destinationSize), &used, &produced)) {
    return -1;
  }
  c->bytesLeft = produced;
  a->mainConsumed += used;
  // A piece that produced nothing marks the source as consumed, so the next call ends at once.
  if (produced == 0) {
    a->mainConsumed = a->sourceSize;
    return -1;
  }
  return 0;
}

int SeekAcm(SoundConverter* c, std::int64_t sample) {
  AcmState* a = Acm(c);
  if (a == nullptr) return -1;
  const std::int64_t target = sample * c->outputFormat.nBlockAlign;
  const std::int64_t position = c->outputPosition;
  // A target inside the bytes still held only moves the read offset. Example: outputPosition 8000,
  // bytesLeft 4000, target 10,000: readOffset advances by 2000 and 2000 bytes remain.
  if (target >= position && target <= position + c->bytesLeft) {
    c->readOffset += target - position;
    c->outputPosition = target;
    c->bytesLeft -= target - position;
    return 0;
  }
  // A backward target at or after the look-ahead's output: the look-ahead stream becomes the main
  // one and resumes at lookProduced, the old main stream is closed, and a new look-ahead starts
  // from zero.
  if (target < position && target >= a->lookProduced && a->lookAhead != nullptr) {
    HACMSTREAM old = a->main;
    a->main = a->lookAhead;
    a->lookAhead = old;
    a->mainConsumed = a->lookConsumed;
    c->outputPosition = a->lookProduced;
    c->bytesLeft = 0;
    c->readOffset = 0;
    CloseStream(&a->lookAhead);
    a->lookAhead = OpenStream(a, c);
    a->lookConsumed = 0;
    a->lookProduced = 0;
  } else if (target < a->lookProduced || target < position) {
    CloseStream(&a->main);
    a->main = OpenStream(a, c);
    if (a->main == nullptr) return -1;
    Seek(c, c->dataStart, 0);
    a->mainConsumed = 0;
    c->bytesLeft = 0;
    c->readOffset = 0;
    c->outputPosition = 0;
  }
  // Decodes forward block by block until the target lies in the held bytes; reaching the end first
  // sets endReached and still answers 0.
  while (c->outputPosition + c->bytesLeft < target) {
    c->outputPosition += c->bytesLeft;
    c->bytesLeft = 0;
    c->readOffset = 0;
    if (DecodeAcmBlock(c) < 0) {
      c->endReached = 1;
      c->bytesLeft = 0;
      return 0;
    }
  }
  // The remaining distance is skipped inside the current block.
  const std::int64_t skip = target - c->outputPosition;
  c->readOffset += skip;
  c->outputPosition = target;
  c->bytesLeft -= skip;
  return 0;
}

std::int64_t GetAcmTotalBytes(SoundConverter* c) {
  AcmState* a = Acm(c);
  if (a == nullptr) return -1;
  // MP3: the counted samples times the block align, e.g. 115,200 samples at 4 bytes give 460,800
  // bytes. WAVE (-1) asks the ACM for the output size of the whole source.
  if (a->totalFrames >= 0) return a->totalFrames * c->outputFormat.nBlockAlign;
  DWORD bytes = 0;
  if (g_acm.streamSize(a->main, static_cast<DWORD>(a->sourceSize), &bytes, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR) {
    return -1;
  }
  return bytes;
}

}  // namespace

int StartupPlatformSoundConversion() {
  // Loading happens once; a later call with the module loaded does nothing.
  if (g_acm.module != nullptr) return 0;
  g_acm.module = ::LoadLibraryW(u"msacm32.dll");
  if (g_acm.module == nullptr) return -1;
  // A single missing export unloads the DLL and clears the table, so the ACM opens refuse.
  if (!LoadFunction(&g_acm.formatSuggest, "acmFormatSuggest") || !LoadFunction(&g_acm.streamOpen, "acmStreamOpen") ||
      !LoadFunction(&g_acm.streamClose, "acmStreamClose") || !LoadFunction(&g_acm.metrics, "acmMetrics") ||
      !LoadFunction(&g_acm.prepareHeader, "acmStreamPrepareHeader") ||
      !LoadFunction(&g_acm.convert, "acmStreamConvert") ||
      !LoadFunction(&g_acm.unprepareHeader, "acmStreamUnprepareHeader") ||
      !LoadFunction(&g_acm.streamSize, "acmStreamSize")) {
    ShutdownPlatformSoundConversion();
    return -1;
  }
  return 0;
}

int ShutdownPlatformSoundConversion() {
  if (g_acm.module != nullptr) ::FreeLibrary(g_acm.module);
  g_acm = AcmFunctions{};
  return 0;
}

// Tries the converters in a fixed order: ACM WAVE, ACM MP3, the DirectShow MP3 graph, Media
// Foundation; each disable flag skips one, and the first that opens wins.
int OpenPlatformConverter(SoundConverter* c, int disableFlags) {
  if (!(disableFlags & SOUNDCONV_DISABLE_ACM_WAVE)) {
    if (OpenAcmConverter(c) == 0) return 0;
    // The WAVE parse moved the stream; this rewind puts it back at 0 before the next try.
    Seek(c, 0, 0);
  }
  if (!(disableFlags & SOUNDCONV_DISABLE_ACM_MP3)) {
    if (OpenMp3AcmConverter(c) == 0) return 0;
  }
  if (!(disableFlags & SOUNDCONV_DISABLE_DSMP3)) {
    if (SetupMp3ConvertDirectShow(c) == 0) return 0;
  }
  if (!(disableFlags & SOUNDCONV_DISABLE_MF)) {
    Seek(c, 0, 0);
    if (OpenMediaFoundationConverter(c) == 0) return 0;
  }
  return -1;
}

// Each dispatcher picks the branch by the type its open set; a type none of them knows gives -1
// from decode and seek, 0 from the total, and nothing from close.
int DecodePlatformBlock(SoundConverter* c) {
  if (c->type == SOUNDCONV_TYPE_ACM) return DecodeAcmBlock(c);
  if (c->type == SOUNDCONV_TYPE_DSMP3) return DecodeDirectShowBlock(c);
  if (c->type == SOUNDCONV_TYPE_MF) return DecodeMediaFoundationBlock(c);
  return -1;
}
int SeekPlatform(SoundConverter* c, std::int64_t sample) {
  if (c->type == SOUNDCONV_TYPE_ACM) return SeekAcm(c, sample);
  if (c->type == SOUNDCONV_TYPE_DSMP3) return SeekDirectShow(c, sample);
  if (c->type == SOUNDCONV_TYPE_MF) return SeekMediaFoundation(c, sample);
  return -1;
}
std::int64_t GetPlatformTotalBytes(SoundConverter* c) {
  if (c->type == SOUNDCONV_TYPE_ACM) return GetAcmTotalBytes(c);
  if (c->type == SOUNDCONV_TYPE_DSMP3) return GetDirectShowTotalBytes(c);
  if (c->type == SOUNDCONV_TYPE_MF) return GetMediaFoundationTotalBytes(c);
  return 0;
}
int ClosePlatformConverter(SoundConverter* c) {
  if (c->type == SOUNDCONV_TYPE_ACM) ReleaseAcmState(c);
  if (c->type == SOUNDCONV_TYPE_DSMP3) CloseDirectShowConverter(c);
  if (c->type == SOUNDCONV_TYPE_MF) CloseMediaFoundationConverter(c);
  return 0;
}

// Parses a four-byte MPEG audio frame header: -2 without the frame sync, -1 for reserved version,
// layer, bitrate or rate fields, 0 with *out filled.
int ParseMpegAudioFrameHeader(const std::uint8_t* h, MpegAudioFrameHeader* out) {
  static const int kBitrates[2][3][16] = {
      // MPEG-1: Layer I, II, III
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
      // MPEG-2 and 2.5: Layer I, II, III
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}}};
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return -2;
  const int versionBits = (h[1] >> 3) & 3;
  const int layerBits = (h[1] >> 1) & 3;
  // Version bits 1 and layer bits 0 are reserved.
  if (versionBits == 1 || layerBits == 0) return -1;
  MpegAudioFrameHeader r{};
  // 25 stands for MPEG 2.5.
  r.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  // Layer bits 3, 2 and 1 mean Layers I, II and III.
  r.layer = 4 - layerBits;
  r.bitrateIndex = h[2] >> 4;
  r.sampleRateIndex = (h[2] >> 2) & 3;
  if (r.bitrateIndex == 15 || r.sampleRateIndex == 3) return -1;
  r.padding = (h[2] >> 1) & 1;
  // Channel mode 3 is single channel; every other mode is counted as two channels.
  r.channels = (h[3] >> 6) == 3 ? 1 : 2;
  r.bitrate = kBitrates[r.version == 1 ? 0 : 1][r.layer - 1][r.bitrateIndex];
  r.sampleRate = kRates[r.version == 1 ? 0 : r.version == 2 ? 1 : 2][r.sampleRateIndex];
  if (r.layer == 1) {
    r.frameLength = (12000 * r.bitrate / r.sampleRate + r.padding) * 4;
    r.samplesPerFrame = 384;
  } else if (r.layer == 2 || r.version == 1) {
    // Example for MPEG-1 Layer III: 128 kbit/s at 44100 Hz without padding gives 144000 × 128 /
    // 44100 = 417 bytes.
    r.frameLength = 144000 * r.bitrate / r.sampleRate + r.padding;
    r.samplesPerFrame = 1152;
  } else {
    // MPEG-2 and 2.5 Layer III frames carry half as many samples, hence 72000 and 576.
    r.frameLength = 72000 * r.bitrate / r.sampleRate + r.padding;
    r.samplesPerFrame = 576;
  }
  *out = r;
  return 0;
}

}  // namespace MdLib
