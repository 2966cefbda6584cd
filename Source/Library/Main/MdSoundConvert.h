// Sound conversion: a SoundConverter turns an encoded sound read through
// stream callbacks into interleaved little-endian PCM, block by block. The
// front end tries the converters in a fixed order (WAV and RF64, Ogg Vorbis,
// Opus, then the platform's: the Audio Compression Manager for compressed
// WAVs and MP3) and dispatches every later call by converter type.
//
// The shape that matters: each converter decodes one block into the
// converter's destination buffer, and the front end alone hands bytes out of
// it, so positions, the end flag and seeking thresholds behave the same for
// every format.
#pragma once

#include <cstdint>

#include "MdFile.h"
#include "Win32Audio.h"

namespace MdLib {

enum : int {
  SOUNDCONV_TYPE_WAVE = 0,
  SOUNDCONV_TYPE_OGG = 1,
  SOUNDCONV_TYPE_OPUS = 2,
  SOUNDCONV_TYPE_ACM = 3,
  SOUNDCONV_TYPE_DSMP3 = 4,
  SOUNDCONV_TYPE_MF = 5,
};

// Disable flags of OpenSoundConverter: a set bit skips that attempt.
enum : int {
  SOUNDCONV_DISABLE_WAVE = 0x01,
  SOUNDCONV_DISABLE_OGG = 0x02,
  SOUNDCONV_DISABLE_OPUS = 0x04,
  SOUNDCONV_DISABLE_ACM_WAVE = 0x08,
  SOUNDCONV_DISABLE_ACM_MP3 = 0x10,
  SOUNDCONV_DISABLE_DSMP3 = 0x20,
  SOUNDCONV_DISABLE_MF = 0x40,
};

// The state of the WAV reader (type 0).
struct WaveConverterState {
  std::uint8_t* floatBuffer;        // 32-bit float sources only
  std::int64_t floatBufferSize;
  std::int64_t loopStart;           // sample frames; -1 without a "smpl" loop
  std::int64_t loopEnd;
  WAVEFORMATEX sourceFormat;        // the first 18 bytes of "fmt "
};

// The state of the DirectShow MP3 converter (type 4): the whole decoded PCM,
// collected by the graph's sample grabber (AppendGrabbedSample, MdExtLib.h)
// and then served block by block. Sizes are 64-bit: a file's size times ten
// does not fit 32 bits, though the PCM itself is kept below 2 GiB.
struct DirectShowMp3State {
  std::uint8_t* pcm;                // null once a growth failed: collection stopped
  std::int64_t capacity;            // bytes allocated
  std::int64_t pcmSize;             // bytes collected
  std::int64_t readPosition;        // where the next block is taken from
};

struct SoundConverter {
  int initialised;
  int endReached;
  int type;
  StreamCallbackTable stream;       // the caller's stream; never closed here
  void* streamData;
  std::int64_t formatChunkPosition;
  std::int64_t formatChunkSize;
  std::int64_t dataStart;           // stream position of the first audio byte
  std::int64_t dataLength;          // WAV/ACM: source bytes; Vorbis/Opus: output bytes
  WAVEFORMATEX outputFormat;
  WaveConverterState wave;
  void* codecState;                 // Vorbis, Opus, ACM, DirectShow or Media Foundation state (allocated by its open)
  std::uint8_t* destination;        // one decoded block
  std::int64_t destinationSize;
  std::int64_t bytesLeft;
  std::int64_t readOffset;
  std::int64_t outputPosition;      // output bytes delivered since the start
  std::int64_t loopStartTarget;     // output bytes; only the ACM converter reads it
  int oggSampleWidth;               // bytes per Vorbis output sample (2, or 1 for unsigned 8-bit)
  int vorbisVariant;                // 0: plain open; else test open followed by the full open
};

int StartupSoundConversion();
int ShutdownSoundConversion();

int OpenSoundConverter(SoundConverter* converter, const StreamCallbackTable* callbacks, void* streamData,
                       int disableFlags, int oggSampleWidth, int vorbisVariant);
// Copies up to `bytes` of PCM; the number copied (0 at the end).
std::int64_t RunSoundConverter(SoundConverter* converter, void* destination, std::int64_t bytes);
int SeekSoundConverter(SoundConverter* converter, std::int64_t sample);
int SetSoundConverterLoopStart(SoundConverter* converter, std::int64_t sample);
int GetSoundConverterFormat(const SoundConverter* converter, WAVEFORMATEX* format);
// Total output bytes; -1 when the converter cannot tell.
std::int64_t GetSoundConverterTotalBytes(SoundConverter* converter);
// Loop start and end in sample frames (outs first set to -1); 0 when the file carries a loop.
int GetSoundConverterLoopArea(const SoundConverter* converter, std::int64_t* start, std::int64_t* end);
int IsSoundConverterAtEnd(const SoundConverter* converter);
// The whole sound into a new block (FreeMemoryBlock) of *size bytes.
int DecodeWholeSound(SoundConverter* converter, WAVEFORMATEX* format, void** buffer, std::int64_t* size);
int CloseSoundConverter(SoundConverter* converter);

// ---- per-type steps, dispatched by the front end ----
// Opens answer 0 or -1; a decode fills the destination buffer and sets
// bytesLeft, answering -1 at the end.

// Test seam: false skips the Vorbis converter's own reading of the setup
// headers, so that a test can hand the decoder library a link whose decoder
// it cannot set up. True in the program.
extern bool VorbisSetupCheckForTest;

int OpenVorbisConverter(SoundConverter* converter);
int DecodeVorbisBlock(SoundConverter* converter);
int SeekVorbis(SoundConverter* converter, std::int64_t sample);
std::int64_t GetVorbisTotalBytes(const SoundConverter* converter);
int GetVorbisLoopArea(const SoundConverter* converter, std::int64_t* start, std::int64_t* end);
int CloseVorbisConverter(SoundConverter* converter);

int OpenOpusConverter(SoundConverter* converter);
int DecodeOpusBlock(SoundConverter* converter);
int SeekOpus(SoundConverter* converter, std::int64_t sample);
std::int64_t GetOpusTotalBytes(const SoundConverter* converter);
int CloseOpusConverter(SoundConverter* converter);

// The platform converters (types 3 to 5; this system has the ACM, type 3).
int StartupPlatformSoundConversion();
int ShutdownPlatformSoundConversion();
int OpenPlatformConverter(SoundConverter* converter, int disableFlags);
int DecodePlatformBlock(SoundConverter* converter);
int SeekPlatform(SoundConverter* converter, std::int64_t sample);
std::int64_t GetPlatformTotalBytes(SoundConverter* converter);
int ClosePlatformConverter(SoundConverter* converter);

// One MPEG audio frame header (4 bytes). ParseMpegAudioFrameHeader answers 0,
// -1 for an invalid header, -2 without frame sync.
struct MpegAudioFrameHeader {
  int layer;              // 1, 2 or 3
  int version;            // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  int bitrateIndex;
  int sampleRateIndex;
  int padding;
  int channels;
  int sampleRate;         // Hz
  int bitrate;            // kbit/s; 0 for free format
  int frameLength;        // bytes
  int samplesPerFrame;
};
int ParseMpegAudioFrameHeader(const std::uint8_t* bytes, MpegAudioFrameHeader* header);

}  // namespace MdLib
