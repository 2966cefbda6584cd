// The Ogg Vorbis and Opus converters over vorbisfile and opusfile, reading
// through the converter's own copy of the caller's stream callbacks. The
// Vorbis converter also takes the loop that music files carry in their
// "LOOPSTART=" and "LOOPLENGTH=" comments.
//
// Both libraries keep their reader in a block of ours (codecState), so the
// converter record stays free of codec headers.
#include <cstring>

#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include "MdMemory.h"
#include "MdSoundConvert.h"

namespace MdLib {

namespace {

struct VorbisState {
  int open;
  OggVorbis_File reader;
  int sampleWidth;
  std::int64_t loopStart;
  std::int64_t loopEnd;
};

struct OpusState {
  int open;
  OggOpusFile* reader;
  int blockAlign;
};

// ---- callbacks: the data source is the converter ----

std::size_t VorbisRead(void* buffer, std::size_t size, std::size_t count, void* source) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr) return static_cast<std::size_t>(-1);
  return c->stream.Read(buffer, size, count, c->streamData);
}

int CodecSeek(void* source, ogg_int64_t offset, int origin) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr) return -1;
  return c->stream.Seek(c->streamData, offset, origin);
}

int CodecClose(void*) { return 0; }

long VorbisTell(void* source) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr) return -1;
  return static_cast<long>(c->stream.Tell(c->streamData));
}

int OpusRead(void* source, unsigned char* buffer, int bytes) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr || bytes < 0) return -1;
  return static_cast<int>(c->stream.Read(buffer, 1, static_cast<std::size_t>(bytes), c->streamData));
}

opus_int64 OpusTell(void* source) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr) return -1;
  return c->stream.Tell(c->streamData);
}

const ov_callbacks kVorbisCallbacks = {VorbisRead, CodecSeek, CodecClose, VorbisTell};
const OpusFileCallbacks kOpusCallbacks = {OpusRead, CodecSeek, OpusTell, CodecClose};

VorbisState* Vorbis(const SoundConverter* c) { return static_cast<VorbisState*>(c->codecState); }
OpusState* Opus(const SoundConverter* c) { return static_cast<OpusState*>(c->codecState); }

// The decimal value after a comment's key: an optional sign, then digits.
std::int64_t CommentValue(const char* text) {
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  std::int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value < (INT64_MAX - 9) / 10) value = value * 10 + (*text - '0');
    ++text;
  }
  return negative ? -value : value;
}

}  // namespace

// ---- Vorbis ----

int OpenVorbisConverter(SoundConverter* c) {
  auto* v = static_cast<VorbisState*>(AllocMemoryBlockZeroed(sizeof(VorbisState), __FILE__, __LINE__));
  if (v == nullptr) return -1;
  v->open = 0;
  int result;
  if (c->vorbisVariant == 0) {
    result = ov_open_callbacks(c, &v->reader, nullptr, 0, kVorbisCallbacks);
  } else {
    result = ov_test_callbacks(c, &v->reader, nullptr, 0, kVorbisCallbacks);
    if (result == 0) {
      result = ov_test_open(&v->reader);
      if (result != 0) ov_clear(&v->reader);
    }
  }
  if (result != 0) {
    FreeMemoryBlock(v);
    return -1;
  }
  v->open = 1;
  c->codecState = v;

  const vorbis_info* info = ov_info(&v->reader, -1);
  const vorbis_comment* comments = ov_comment(&v->reader, -1);
  if (info == nullptr || info->channels <= 0 || info->rate <= 0) {
    CloseVorbisConverter(c);
    return -1;
  }

  std::int64_t start = -1;
  std::int64_t length = -1;
  const int commentCount = comments != nullptr ? comments->comments : 0;
  for (int i = 0; i < commentCount; ++i) {
    const char* text = comments->user_comments[i];
    const int size = comments->comment_lengths != nullptr ? comments->comment_lengths[i] : 0;
    if (text == nullptr) continue;
    if (size >= 10 && std::strncmp(text, "LOOPSTART=", 10) == 0) start = CommentValue(text + 10);
    if (size >= 11 && std::strncmp(text, "LOOPLENGTH=", 11) == 0) length = CommentValue(text + 11);
  }
  const std::int64_t total = ov_pcm_total(&v->reader, -1);
  v->loopStart = -1;
  v->loopEnd = -1;
  if (commentCount > 0) {
    if (start >= 0 && length > 0) {
      v->loopStart = start;
      v->loopEnd = start + length;
    } else if (start >= 0) {
      v->loopStart = start;
      v->loopEnd = total;
    } else if (length > 0) {
      v->loopStart = 0;
      v->loopEnd = length;
    }
  }

  v->sampleWidth = c->oggSampleWidth == 1 ? 1 : 2;
  WAVEFORMATEX& out = c->outputFormat;
  std::memset(&out, 0, sizeof(out));
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = static_cast<WORD>(info->channels);
  out.nSamplesPerSec = static_cast<DWORD>(info->rate);
  out.wBitsPerSample = static_cast<WORD>(v->sampleWidth * 8);
  out.nBlockAlign = static_cast<WORD>(info->channels * v->sampleWidth);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;

  c->destinationSize = 4096;
  c->dataLength = total > 0 ? total * v->sampleWidth * info->channels : 0;
  c->type = SOUNDCONV_TYPE_OGG;
  return 0;
}

int DecodeVorbisBlock(SoundConverter* c) {
  VorbisState* v = Vorbis(c);
  if (v == nullptr || !v->open) return -1;
  for (;;) {
    int link = 0;
    const long got = ov_read(&v->reader, reinterpret_cast<char*>(c->destination), static_cast<int>(c->destinationSize),
                             0, v->sampleWidth, v->sampleWidth == 1 ? 0 : 1, &link);
    if (got == OV_HOLE) continue;   // a gap in the pages: the data goes on after it
    if (got <= 0) return -1;
    c->bytesLeft = got;
    return 0;
  }
}

int SeekVorbis(SoundConverter* c, std::int64_t sample) {
  VorbisState* v = Vorbis(c);
  if (v == nullptr || !v->open) return -1;
  ov_pcm_seek(&v->reader, sample);
  c->bytesLeft = 0;
  c->readOffset = 0;
  c->outputPosition = sample * c->outputFormat.nBlockAlign;
  return 0;
}

std::int64_t GetVorbisTotalBytes(const SoundConverter* c) { return c->dataLength; }

int GetVorbisLoopArea(const SoundConverter* c, std::int64_t* start, std::int64_t* end) {
  const VorbisState* v = Vorbis(c);
  if (v == nullptr || v->loopStart < 0 || v->loopEnd < 0) return -1;
  if (start != nullptr) *start = v->loopStart;
  if (end != nullptr) *end = v->loopEnd;
  return 0;
}

int CloseVorbisConverter(SoundConverter* c) {
  VorbisState* v = Vorbis(c);
  if (v == nullptr) return 0;
  if (v->open) ov_clear(&v->reader);
  v->open = 0;
  FreeMemoryBlock(v);
  c->codecState = nullptr;
  return 0;
}

// ---- Opus ----

int OpenOpusConverter(SoundConverter* c) {
  auto* o = static_cast<OpusState*>(AllocMemoryBlockZeroed(sizeof(OpusState), __FILE__, __LINE__));
  if (o == nullptr) return -1;
  int error = 0;
  o->reader = op_open_callbacks(c, &kOpusCallbacks, nullptr, 0, &error);
  if (o->reader == nullptr) {
    FreeMemoryBlock(o);
    return -1;
  }
  o->open = 1;
  c->codecState = o;
  const OpusHead* head = op_head(o->reader, -1);
  if (head == nullptr || head->channel_count <= 0) {
    CloseOpusConverter(c);
    return -1;
  }
  WAVEFORMATEX& out = c->outputFormat;
  std::memset(&out, 0, sizeof(out));
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = static_cast<WORD>(head->channel_count);
  out.nSamplesPerSec = 48000;
  out.wBitsPerSample = 16;
  out.nBlockAlign = static_cast<WORD>(head->channel_count * 2);
  out.nAvgBytesPerSec = out.nBlockAlign * 48000u;
  o->blockAlign = out.nBlockAlign;

  c->destinationSize = 4096;
  const ogg_int64_t total = op_pcm_total(o->reader, -1);
  c->dataLength = total > 0 ? total * o->blockAlign : 0;
  c->type = SOUNDCONV_TYPE_OPUS;
  return 0;
}

int DecodeOpusBlock(SoundConverter* c) {
  OpusState* o = Opus(c);
  if (o == nullptr || !o->open) return -1;
  const int frames = static_cast<int>(c->destinationSize / o->blockAlign);
  const int values = frames * (o->blockAlign / 2);
  const int got = op_read(o->reader, reinterpret_cast<opus_int16*>(c->destination), values, nullptr);
  if (got <= 0) return -1;
  c->bytesLeft = static_cast<std::int64_t>(got) * o->blockAlign;
  return 0;
}

int SeekOpus(SoundConverter* c, std::int64_t sample) {
  OpusState* o = Opus(c);
  if (o == nullptr || !o->open) return -1;
  op_pcm_seek(o->reader, sample);
  c->bytesLeft = 0;
  c->readOffset = 0;
  c->outputPosition = sample * c->outputFormat.nBlockAlign;
  return 0;
}

std::int64_t GetOpusTotalBytes(const SoundConverter* c) { return c->dataLength; }

int CloseOpusConverter(SoundConverter* c) {
  OpusState* o = Opus(c);
  if (o == nullptr) return 0;
  if (o->open) op_free(o->reader);
  o->open = 0;
  FreeMemoryBlock(o);
  c->codecState = nullptr;
  return 0;
}

}  // namespace MdLib
