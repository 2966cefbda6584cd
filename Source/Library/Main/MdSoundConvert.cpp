// The sound converter front end and the converter of its own for RIFF WAVE
// and RF64 files (PCM, and 32-bit float turned into 16-bit PCM).
//
// The WAV reader trusts nothing it reads: chunk walks stop at the stream's
// end, the data length is cut to what the stream holds, and a zero channel
// count, rate or block align is refused, so a hostile header can neither
// make a block read past the data nor make decoding stall.
#include "MdSoundConvert.h"

#include <cstring>

#include "MdMemory.h"

namespace MdLib {

namespace {

int g_conversionStarted = 0;

// Largest block a converter decodes at once, whatever a header claims.
constexpr std::int64_t kMaxBlockBytes = 4 * 1024 * 1024;
// The first block of a whole-sound decode of compressed data; it doubles as
// the decoded PCM needs.
constexpr std::int64_t kFirstWholeSoundBytes = 1024 * 1024;

// ---- stream access through the converter's copy of the callbacks ----

std::int64_t StreamTell(SoundConverter* c) { return c->stream.Tell(c->streamData); }
int StreamSeek(SoundConverter* c, std::int64_t offset, int origin) { return c->stream.Seek(c->streamData, offset, origin); }
std::size_t StreamRead(SoundConverter* c, void* buffer, std::size_t bytes) {
  if (bytes == 0) return 0;
  return c->stream.Read(buffer, 1, bytes, c->streamData);
}
bool ReadExactly(SoundConverter* c, void* buffer, std::size_t bytes) { return StreamRead(c, buffer, bytes) == bytes; }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32); }

// The length of the stream, measured once by the reader.
std::int64_t StreamLength(SoundConverter* c) {
  const std::int64_t here = StreamTell(c);
  StreamSeek(c, 0, 2);
  const std::int64_t length = StreamTell(c);
  StreamSeek(c, here, 0);
  return length;
}

struct ChunkHeader {
  char id[4];
  std::uint32_t size;
};

// The next chunk header; false at the end of the stream.
bool ReadChunkHeader(SoundConverter* c, std::int64_t streamLength, ChunkHeader* header) {
  if (StreamTell(c) + 8 > streamLength) return false;
  std::uint8_t bytes[8];
  if (!ReadExactly(c, bytes, 8)) return false;
  std::memcpy(header->id, bytes, 4);
  header->size = Le32(bytes + 4);
  return true;
}

bool IsId(const char* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// Skips a chunk body of `size` bytes and its pad byte.
void SkipChunk(SoundConverter* c, std::uint64_t size) {
  const std::uint64_t step = size + (size & 1);
  StreamSeek(c, static_cast<std::int64_t>(step > 0x7FFFFFFFFFFFull ? 0x7FFFFFFFFFFFull : step), 1);
}

// Walks to the chunk `name`; false at the end of the stream. A "data" chunk
// met on the way in an RF64 file is skipped by its 64-bit size.
bool FindChunk(SoundConverter* c, std::int64_t streamLength, const char* name, bool rf64, std::uint64_t rf64DataSize,
               ChunkHeader* header) {
  for (;;) {
    if (!ReadChunkHeader(c, streamLength, header)) return false;
    if (IsId(header->id, name)) return true;
    const bool bigData = rf64 && IsId(header->id, "data");
    SkipChunk(c, bigData ? rf64DataSize : header->size);
  }
}

// The first loop of a "smpl" chunk at the stream position (body of `size` bytes).
void ReadSamplerLoop(SoundConverter* c, std::uint32_t size) {
  if (size < 60) return;
  std::uint8_t body[52];
  if (!ReadExactly(c, body, sizeof(body))) return;
  c->wave.loopStart = Le32(body + 44);
  c->wave.loopEnd = Le32(body + 48);
}

void ReleaseWaveState(SoundConverter* c) {
  FreeMemoryBlock(c->wave.floatBuffer);
  c->wave.floatBuffer = nullptr;
  c->wave.floatBufferSize = 0;
}

int ParseWaveStream(SoundConverter* c) {
  WaveConverterState& w = c->wave;
  std::memset(&w, 0, sizeof(w));
  w.loopStart = -1;
  w.loopEnd = -1;

  const std::int64_t streamLength = StreamLength(c);
  std::uint8_t head[12];
  if (!ReadExactly(c, head, sizeof(head))) return -1;
  const bool rf64 = IsId(reinterpret_cast<const char*>(head), "RF64");
  if (!rf64 && !IsId(reinterpret_cast<const char*>(head), "RIFF")) return -1;
  if (!IsId(reinterpret_cast<const char*>(head + 8), "WAVE")) return -1;
  const std::int64_t firstChunk = StreamTell(c);

  ChunkHeader chunk{};
  std::uint64_t rf64DataSize = 0;
  if (rf64) {
    if (!FindChunk(c, streamLength, "ds64", false, 0, &chunk)) return -1;
    std::uint8_t ds64[16];
    if (chunk.size < 16 || !ReadExactly(c, ds64, sizeof(ds64))) return -1;
    rf64DataSize = Le64(ds64 + 8);
    SkipChunk(c, chunk.size - 16);
  }

  if (!FindChunk(c, streamLength, "fmt ", rf64, rf64DataSize, &chunk)) return -1;
  c->formatChunkPosition = StreamTell(c);
  c->formatChunkSize = chunk.size;
  std::uint8_t fmt[18] = {};
  const std::size_t fmtRead = chunk.size < sizeof(fmt) ? chunk.size : sizeof(fmt);
  if (!ReadExactly(c, fmt, fmtRead)) return -1;
  std::memcpy(&w.sourceFormat, fmt, sizeof(fmt));
  StreamSeek(c, c->formatChunkPosition + chunk.size + (chunk.size & 1), 0);   // past the chunk and its pad byte

  const WAVEFORMATEX& src = w.sourceFormat;
  if (src.nChannels == 0 || src.nSamplesPerSec == 0 || src.nBlockAlign == 0) return -1;
  WAVEFORMATEX& out = c->outputFormat;
  std::memset(&out, 0, sizeof(out));
  if (src.wFormatTag == WAVE_FORMAT_PCM) {
    out = src;
    if (chunk.size == 16) {
      out.wBitsPerSample = static_cast<WORD>(src.nBlockAlign / src.nChannels * 8);
      out.cbSize = 0;
    }
  } else if (src.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    // A float frame holds a 4-byte sample per channel.
    if (src.nBlockAlign < src.nChannels * 4) return -1;
    out.wFormatTag = WAVE_FORMAT_PCM;
    out.nChannels = src.nChannels;
    out.nSamplesPerSec = src.nSamplesPerSec;
    out.wBitsPerSample = 16;
    out.nBlockAlign = static_cast<WORD>(src.nChannels * 2);
    out.nAvgBytesPerSec = out.nBlockAlign * src.nSamplesPerSec;
  } else {
    return -1;
  }

  // One second of output per block, within sane bounds and in whole frames.
  std::int64_t destination = out.nAvgBytesPerSec;
  if (destination < out.nBlockAlign) destination = static_cast<std::int64_t>(out.nBlockAlign) * out.nSamplesPerSec;
  if (destination > kMaxBlockBytes) destination = kMaxBlockBytes;
  destination -= destination % out.nBlockAlign;
  if (destination < out.nBlockAlign) destination = out.nBlockAlign;
  c->destinationSize = destination;

  if (src.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    // Whole source frames, as many as one output block takes, within the same
    // cap: a declared frame may be far larger than the samples it carries.
    std::int64_t frames = destination / out.nBlockAlign;
    if (frames > kMaxBlockBytes / src.nBlockAlign) frames = kMaxBlockBytes / src.nBlockAlign;
    if (frames < 1) frames = 1;
    w.floatBufferSize = frames * src.nBlockAlign;
    w.floatBuffer = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(w.floatBufferSize), __FILE__, __LINE__));
    if (w.floatBuffer == nullptr) return -1;
  }

  if (!FindChunk(c, streamLength, "data", false, 0, &chunk)) {
    ReleaseWaveState(c);
    return -1;
  }
  c->dataStart = StreamTell(c);
  const std::uint64_t declared = rf64 ? rf64DataSize : chunk.size;
  std::uint64_t length = declared;
  const std::uint64_t held = static_cast<std::uint64_t>(streamLength - c->dataStart);
  if (length > held) length = held;   // a truncated file ends where its bytes end
  const std::uint64_t frame = src.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? src.nBlockAlign : out.nBlockAlign;
  c->dataLength = static_cast<std::int64_t>(length - length % frame);

  // The sampler loop: a "smpl" chunk after the data wins over one before it.
  StreamSeek(c, c->dataStart, 0);
  SkipChunk(c, declared);
  ChunkHeader after{};
  if (FindChunk(c, streamLength, "smpl", false, 0, &after)) {
    ReadSamplerLoop(c, after.size);
  } else {
    StreamSeek(c, firstChunk, 0);
    for (;;) {
      ChunkHeader before{};
      if (StreamTell(c) + 8 > c->dataStart) break;
      if (!ReadChunkHeader(c, streamLength, &before)) break;
      if (IsId(before.id, "smpl")) {
        ReadSamplerLoop(c, before.size);
        break;
      }
      SkipChunk(c, rf64 && IsId(before.id, "data") ? rf64DataSize : before.size);
    }
  }

  StreamSeek(c, c->dataStart, 0);
  c->type = SOUNDCONV_TYPE_WAVE;
  return 0;
}

int DecodeWaveBlock(SoundConverter* c) {
  const std::int64_t consumed = StreamTell(c) - c->dataStart;
  if (consumed >= c->dataLength || consumed < 0) return -1;
  const std::int64_t remaining = c->dataLength - consumed;
  if (c->wave.sourceFormat.wFormatTag == WAVE_FORMAT_PCM) {
    const std::int64_t n = remaining < c->destinationSize ? remaining : c->destinationSize;
    const std::size_t got = StreamRead(c, c->destination, static_cast<std::size_t>(n));
    const std::int64_t whole = static_cast<std::int64_t>(got) - static_cast<std::int64_t>(got) % c->outputFormat.nBlockAlign;
    if (whole <= 0) return -1;   // the file ends before its declared data
    c->bytesLeft = whole;
    return 0;
  }

  const std::int64_t n = remaining < c->wave.floatBufferSize ? remaining : c->wave.floatBufferSize;
  const std::size_t got = StreamRead(c, c->wave.floatBuffer, static_cast<std::size_t>(n));
  const int sourceAlign = c->wave.sourceFormat.nBlockAlign;
  const int channels = c->outputFormat.nChannels;
  std::int64_t frames = static_cast<std::int64_t>(got) / sourceAlign;
  const std::int64_t room = c->destinationSize / c->outputFormat.nBlockAlign;
  if (frames > room) frames = room;
  if (frames <= 0) return -1;
  auto* out = reinterpret_cast<std::int16_t*>(c->destination);
  for (std::int64_t f = 0; f < frames; ++f) {
    const std::uint8_t* in = c->wave.floatBuffer + f * sourceAlign;
    for (int ch = 0; ch < channels; ++ch) {
      float sample;
      std::memcpy(&sample, in + ch * 4, 4);
      const float scaled = sample * 32768.0f;
      int value;
      if (!(scaled == scaled)) {
        value = 0;   // NaN carries no level
      } else if (scaled >= 32767.0f) {
        value = 32767;
      } else if (scaled <= -32768.0f) {
        value = -32768;
      } else {
        value = static_cast<int>(scaled);
      }
      *out++ = static_cast<std::int16_t>(value);
    }
  }
  c->bytesLeft = frames * c->outputFormat.nBlockAlign;
  return 0;
}

int SeekWave(SoundConverter* c, std::int64_t sample) {
  std::int64_t offset = sample * c->wave.sourceFormat.nBlockAlign;
  if (offset < 0) offset = 0;
  if (offset > c->dataLength) offset = c->dataLength;
  StreamSeek(c, c->dataStart + offset, 0);
  c->outputPosition = sample * c->outputFormat.nBlockAlign;
  c->bytesLeft = 0;
  c->readOffset = 0;
  return 0;
}

std::int64_t GetWaveTotalBytes(const SoundConverter* c) {
  if (c->wave.sourceFormat.wFormatTag == WAVE_FORMAT_PCM) return c->dataLength;
  if (c->wave.sourceFormat.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return c->dataLength / (32 / 16);
  return -1;
}

int DecodeBlock(SoundConverter* c) {
  switch (c->type) {
    case SOUNDCONV_TYPE_WAVE: return DecodeWaveBlock(c);
    case SOUNDCONV_TYPE_OGG: return DecodeVorbisBlock(c);
    case SOUNDCONV_TYPE_OPUS: return DecodeOpusBlock(c);
    default: return DecodePlatformBlock(c);
  }
}

void CloseByType(SoundConverter* c) {
  switch (c->type) {
    case SOUNDCONV_TYPE_WAVE: ReleaseWaveState(c); break;
    case SOUNDCONV_TYPE_OGG: CloseVorbisConverter(c); break;
    case SOUNDCONV_TYPE_OPUS: CloseOpusConverter(c); break;
    default: ClosePlatformConverter(c); break;
  }
}

}  // namespace

int StartupSoundConversion() {
  if (g_conversionStarted) return -1;
  if (StartupPlatformSoundConversion() < 0) return -1;
  g_conversionStarted = 1;
  return 0;
}

int ShutdownSoundConversion() {
  if (!g_conversionStarted) return -1;
  if (ShutdownPlatformSoundConversion() < 0) return -1;
  g_conversionStarted = 0;
  return 0;
}

int OpenSoundConverter(SoundConverter* c, const StreamCallbackTable* callbacks, void* streamData, int disableFlags,
                       int oggSampleWidth, int vorbisVariant) {
  std::memset(c, 0, sizeof(*c));
  c->oggSampleWidth = oggSampleWidth;
  c->vorbisVariant = vorbisVariant;
  c->stream = *callbacks;
  c->streamData = streamData;
  c->loopStartTarget = 0;
  c->type = -1;
  StreamSeek(c, 0, 0);

  bool opened = false;
  if (!(disableFlags & SOUNDCONV_DISABLE_WAVE)) {
    opened = ParseWaveStream(c) == 0;
    if (!opened) StreamSeek(c, 0, 0);
  }
  if (!opened && !(disableFlags & SOUNDCONV_DISABLE_OGG)) {
    opened = OpenVorbisConverter(c) == 0;
    if (!opened) StreamSeek(c, 0, 0);
  }
  if (!opened && !(disableFlags & SOUNDCONV_DISABLE_OPUS)) {
    opened = OpenOpusConverter(c) == 0;
    if (!opened) StreamSeek(c, 0, 0);
  }
  if (!opened) opened = OpenPlatformConverter(c, disableFlags) == 0;
  if (!opened) return -1;

  c->initialised = 0;
  c->endReached = 0;
  c->destination = static_cast<std::uint8_t*>(
      AllocMemoryBlock(static_cast<std::size_t>(c->destinationSize > 0 ? c->destinationSize : 1), __FILE__, __LINE__));
  if (c->destination == nullptr) {
    CloseByType(c);
    return -1;
  }
  c->bytesLeft = 0;
  c->readOffset = 0;
  c->outputPosition = 0;
  c->initialised = 1;
  return 0;
}

std::int64_t RunSoundConverter(SoundConverter* c, void* destination, std::int64_t bytes) {
  if (!c->initialised || c->endReached || bytes <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::int64_t copied = 0;
  while (bytes > 0) {
    if (c->bytesLeft <= 0) {
      c->readOffset = 0;
      c->bytesLeft = 0;
      if (DecodeBlock(c) < 0) {
        c->endReached = 1;
        return copied;
      }
      continue;
    }
    const std::int64_t n = bytes < c->bytesLeft ? bytes : c->bytesLeft;
    std::memcpy(out + copied, c->destination + c->readOffset, static_cast<std::size_t>(n));
    c->readOffset += n;
    c->outputPosition += n;
    c->bytesLeft -= n;
    bytes -= n;
    copied += n;
  }
  return copied;
}

int SeekSoundConverter(SoundConverter* c, std::int64_t sample) {
  if (!c->initialised) return -1;
  const std::int64_t target = sample * c->outputFormat.nBlockAlign;
  const std::int64_t distance = target - c->outputPosition;
  if (distance > -16 && distance < 16) return 0;
  int result;
  switch (c->type) {
    case SOUNDCONV_TYPE_WAVE: result = SeekWave(c, sample); break;
    case SOUNDCONV_TYPE_OGG: result = SeekVorbis(c, sample); break;
    case SOUNDCONV_TYPE_OPUS: result = SeekOpus(c, sample); break;
    default: result = SeekPlatform(c, sample); break;
  }
  c->endReached = 0;
  return result;
}

int SetSoundConverterLoopStart(SoundConverter* c, std::int64_t sample) {
  c->loopStartTarget = sample * c->outputFormat.nBlockAlign;
  return 0;
}

int GetSoundConverterFormat(const SoundConverter* c, WAVEFORMATEX* format) {
  *format = c->outputFormat;
  return 0;
}

std::int64_t GetSoundConverterTotalBytes(SoundConverter* c) {
  switch (c->type) {
    case SOUNDCONV_TYPE_WAVE: return GetWaveTotalBytes(c);
    case SOUNDCONV_TYPE_OGG: return GetVorbisTotalBytes(c);
    case SOUNDCONV_TYPE_OPUS: return GetOpusTotalBytes(c);
    default: return GetPlatformTotalBytes(c);
  }
}

int GetSoundConverterLoopArea(const SoundConverter* c, std::int64_t* start, std::int64_t* end) {
  if (start != nullptr) *start = -1;
  if (end != nullptr) *end = -1;
  if (c->type == SOUNDCONV_TYPE_WAVE) {
    if (c->wave.loopStart < 0 || c->wave.loopEnd < 0) return -1;
    if (start != nullptr) *start = c->wave.loopStart;
    if (end != nullptr) *end = c->wave.loopEnd;
    return 0;
  }
  if (c->type == SOUNDCONV_TYPE_OGG) return GetVorbisLoopArea(c, start, end);
  return -1;
}

int IsSoundConverterAtEnd(const SoundConverter* c) { return c->endReached; }

int DecodeWholeSound(SoundConverter* c, WAVEFORMATEX* format, void** buffer, std::int64_t* size) {
  const std::int64_t total = GetSoundConverterTotalBytes(c);
  if (total < 0) return -1;
  // From the start, whatever has been decoded before: a position far from 0
  // makes the seek happen even within its small-distance threshold.
  c->outputPosition = INT64_MAX / 2;
  SeekSoundConverter(c, 0);
  std::int64_t delivered = 0;
  std::uint8_t* block = nullptr;
  if (c->type == SOUNDCONV_TYPE_WAVE && c->wave.sourceFormat.wFormatTag == WAVE_FORMAT_PCM) {
    // The reader cut the data length to the bytes the stream holds.
    block = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(total > 0 ? total : 1), __FILE__, __LINE__));
    if (block == nullptr) return -1;
    delivered = static_cast<std::int64_t>(StreamRead(c, block, static_cast<std::size_t>(total)));
    delivered -= delivered % c->outputFormat.nBlockAlign;
  } else {
    // The total of a compressed sound is what its header claims (an Ogg
    // stream's last granule position, say), not what its data decodes to:
    // the block grows with what is decoded, never past the claim.
    std::int64_t capacity = total < kFirstWholeSoundBytes ? total : kFirstWholeSoundBytes;
    if (capacity < 1) capacity = 1;
    block = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(capacity), __FILE__, __LINE__));
    if (block == nullptr) return -1;
    while (delivered < total) {
      if (delivered == capacity) {
        const std::int64_t grown = capacity > total / 2 ? total : capacity * 2;
        auto* larger = static_cast<std::uint8_t*>(ReallocMemoryBlock(block, static_cast<std::size_t>(grown), __FILE__, __LINE__));
        if (larger == nullptr) {
          FreeMemoryBlock(block);
          return -1;
        }
        block = larger;
        capacity = grown;
      }
      const std::int64_t n = RunSoundConverter(c, block + delivered, capacity - delivered);
      if (n <= 0) break;
      delivered += n;
    }
    if (delivered < capacity && delivered > 0) {
      auto* fitted = static_cast<std::uint8_t*>(ReallocMemoryBlock(block, static_cast<std::size_t>(delivered), __FILE__, __LINE__));
      if (fitted != nullptr) block = fitted;
    }
  }
  *format = c->outputFormat;
  *buffer = block;
  *size = delivered;
  return 0;
}

int CloseSoundConverter(SoundConverter* c) {
  if (!c->initialised) return -1;
  FreeMemoryBlock(c->destination);
  c->destination = nullptr;
  CloseByType(c);
  c->initialised = 0;
  return 0;
}

}  // namespace MdLib
