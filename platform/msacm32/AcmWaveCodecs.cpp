// µ-law and A-law (G.711), IMA ADPCM and Microsoft ADPCM to 16-bit PCM.
//
// All four are block codecs over the format's block align: G.711 blocks are
// one frame, an ADPCM block opens with a header per channel (the first
// samples and the adaptation state) followed by 4-bit codes. The decoder
// keeps the bytes of the block in progress and emits each frame once the
// bytes that carry it have arrived; the block count and the codes per frame
// give the PCM length of any amount of data without decoding it.
#include <algorithm>
#include <cstring>
#include <new>

#include "AcmDecoder.h"

namespace Platform::Acm {

namespace {

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Beyond this the next adaptation step (at most x 3) would leave 32 bits; no
// encoder gets near it, hostile data only.
constexpr std::int64_t kMsLargestDelta = 0x7FFFFFFF / 768;

std::int16_t Le16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

std::int16_t Clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

std::int16_t MuLawSample(std::uint8_t code) {
  const int u = ~code & 0xFF;
  const int exponent = (u >> 4) & 7;
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
  return static_cast<std::int16_t>(u & 0x80 ? -magnitude : magnitude);
}

std::int16_t ALawSample(std::uint8_t code) {
  const int a = code ^ 0x55;
  const int exponent = (a >> 4) & 7;
  const int mantissa = a & 0x0F;
  const int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
  return static_cast<std::int16_t>(a & 0x80 ? magnitude : -magnitude);
}

// The block shape of a format: bytes per block, header bytes, frames per
// block, and for Microsoft ADPCM its coefficient pairs.
struct Layout {
  WORD tag = 0;
  int channels = 0;
  int blockAlign = 0;
  int headerBytes = 0;
  int framesPerBlock = 0;
  std::vector<std::int16_t> coefficients;   // pairs
};

// Frames a block of `bytes` bytes (at most the block align) holds.
int FramesIn(const Layout& l, int bytes) {
  if (bytes < l.headerBytes || bytes <= 0) return 0;
  const int data = bytes - l.headerBytes;
  int frames = 0;
  switch (l.tag) {
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW: frames = data / l.channels; break;
    case WAVE_FORMAT_IMA_ADPCM:
      // Mono: two codes a byte. Stereo: 4 bytes of each channel in turn, 8 frames a group.
      frames = 1 + (l.channels == 1 ? data * 2 : data / 8 * 8);
      break;
    case WAVE_FORMAT_ADPCM: frames = 2 + data * 2 / l.channels; break;
    default: break;
  }
  return std::min(frames, l.framesPerBlock);
}

bool ReadLayout(const WAVEFORMATEX* f, Layout* out) {
  if (f == nullptr || f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec == 0 || f->nBlockAlign == 0) return false;
  Layout l;
  l.tag = f->wFormatTag;
  l.channels = f->nChannels;
  l.blockAlign = f->nBlockAlign;
  const auto* extra = reinterpret_cast<const std::uint8_t*>(f) + sizeof(WAVEFORMATEX);
  // wSamplesPerBlock, when the block carries it, may stop a block short of its codes.
  const int declaredFrames = f->cbSize >= 2 ? static_cast<std::uint16_t>(Le16(extra)) : 0;
  switch (l.tag) {
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
      if (f->wBitsPerSample != 8 || l.blockAlign != l.channels) return false;
      l.framesPerBlock = 1;
      break;
    case WAVE_FORMAT_IMA_ADPCM:
      if (f->wBitsPerSample != 4 || l.blockAlign <= 4 * l.channels) return false;
      l.headerBytes = 4 * l.channels;
      l.framesPerBlock = 0x7FFFFFFF;
      l.framesPerBlock = FramesIn(l, l.blockAlign);
      if (declaredFrames >= 1 && declaredFrames < l.framesPerBlock) l.framesPerBlock = declaredFrames;
      break;
    case WAVE_FORMAT_ADPCM: {
      if (f->wBitsPerSample != 4 || l.blockAlign <= 7 * l.channels || f->cbSize < 4) return false;
      const int pairs = static_cast<std::uint16_t>(Le16(extra + 2));
      if (pairs < 1 || f->cbSize < 4 + 4 * pairs) return false;
      for (int i = 0; i < pairs * 2; ++i) l.coefficients.push_back(Le16(extra + 4 + 2 * i));
      l.headerBytes = 7 * l.channels;
      l.framesPerBlock = 0x7FFFFFFF;
      l.framesPerBlock = FramesIn(l, l.blockAlign);
      if (declaredFrames >= 2 && declaredFrames < l.framesPerBlock) l.framesPerBlock = declaredFrames;
      break;
    }
    default: return false;
  }
  *out = std::move(l);
  return true;
}

class WaveCodecDecoder final : public Decoder {
 public:
  explicit WaveCodecDecoder(Layout layout) : l_(std::move(layout)) { block_.reserve(static_cast<std::size_t>(l_.blockAlign)); }

  bool Feed(const std::uint8_t* data, std::size_t bytes, std::vector<std::uint8_t>& out) override {
    for (std::size_t i = 0; i < bytes && !failed_; ++i) {
      block_.push_back(data[i]);
      const int size = static_cast<int>(block_.size());
      if (size == l_.headerBytes && l_.headerBytes > 0 && !StartBlock()) failed_ = true;
      const int ready = failed_ ? 0 : FramesIn(l_, size);
      while (emitted_ < ready) EmitFrame(out);
      if (size == l_.blockAlign) {
        block_.clear();
        emitted_ = 0;
      }
    }
    return !failed_;
  }

 private:
  struct Channel {
    std::int64_t sample1 = 0;   // IMA: the predictor
    std::int64_t sample2 = 0;
    std::int64_t delta = 0;     // IMA: the step index
    int c1 = 0;
    int c2 = 0;
  };

  // Reads the block header; false for a Microsoft ADPCM predictor outside the coefficient table.
  bool StartBlock() {
    const int ch = l_.channels;
    for (int c = 0; c < ch; ++c) {
      Channel& s = channels_[c];
      if (l_.tag == WAVE_FORMAT_IMA_ADPCM) {
        s.sample1 = Le16(&block_[static_cast<std::size_t>(4 * c)]);
        s.delta = std::min<int>(block_[static_cast<std::size_t>(4 * c + 2)], 88);
      } else {
        const int predictor = block_[static_cast<std::size_t>(c)];
        if (2 * predictor + 1 >= static_cast<int>(l_.coefficients.size())) return false;
        s.c1 = l_.coefficients[static_cast<std::size_t>(2 * predictor)];
        s.c2 = l_.coefficients[static_cast<std::size_t>(2 * predictor + 1)];
        s.delta = Le16(&block_[static_cast<std::size_t>(ch + 2 * c)]);
        s.sample1 = Le16(&block_[static_cast<std::size_t>(3 * ch + 2 * c)]);
        s.sample2 = Le16(&block_[static_cast<std::size_t>(5 * ch + 2 * c)]);
      }
    }
    return true;
  }

  static void Put(std::vector<std::uint8_t>& out, std::int64_t sample) {
    const auto v = static_cast<std::uint16_t>(Clamp16(sample));
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }

  static std::int64_t ImaCode(Channel& s, int code) {
    const int step = kImaSteps[s.delta];
    int difference = step >> 3;
    if (code & 1) difference += step >> 2;
    if (code & 2) difference += step >> 1;
    if (code & 4) difference += step;
    s.sample1 = Clamp16(code & 8 ? s.sample1 - difference : s.sample1 + difference);
    s.delta = std::clamp<std::int64_t>(s.delta + kImaIndexMoves[code & 7], 0, 88);
    return s.sample1;
  }

  static std::int64_t MsCode(Channel& s, int code) {
    const int signedCode = code >= 8 ? code - 16 : code;
    // The prediction divides by 256 rounding toward zero, as the format defines it.
    const std::int64_t predicted = (s.sample1 * s.c1 + s.sample2 * s.c2) / 256 + signedCode * s.delta;
    s.sample2 = s.sample1;
    s.sample1 = Clamp16(predicted);
    s.delta = std::min(std::max<std::int64_t>(s.delta * kMsAdaptation[code] / 256, 16), kMsLargestDelta);
    return s.sample1;
  }

  // Emits frame `emitted_` of the block in progress, whose bytes are in.
  void EmitFrame(std::vector<std::uint8_t>& out) {
    const int frame = emitted_++;
    const int ch = l_.channels;
    const std::uint8_t* data = block_.data() + l_.headerBytes;
    for (int c = 0; c < ch; ++c) {
      Channel& s = channels_[c];
      switch (l_.tag) {
        case WAVE_FORMAT_MULAW: Put(out, MuLawSample(data[frame * ch + c])); break;
        case WAVE_FORMAT_ALAW: Put(out, ALawSample(data[frame * ch + c])); break;
        case WAVE_FORMAT_IMA_ADPCM: {
          if (frame == 0) {
            Put(out, s.sample1);
            break;
          }
          const int n = frame - 1;   // the code's number within its channel
          // Mono: byte n / 2. Stereo: group n / 8 of 8 bytes, this channel's 4 of them.
          const int byte = ch == 1 ? n / 2 : n / 8 * 8 + c * 4 + (n % 8) / 2;
          const int code = n % 2 == 0 ? data[byte] & 0x0F : data[byte] >> 4;
          Put(out, ImaCode(s, code));
          break;
        }
        case WAVE_FORMAT_ADPCM: {
          if (frame < 2) {
            Put(out, frame == 0 ? s.sample2 : s.sample1);
            break;
          }
          // Codes in order, high nibble first; stereo alternates left and right.
          const int n = (frame - 2) * ch + c;
          const int code = n % 2 == 0 ? data[n / 2] >> 4 : data[n / 2] & 0x0F;
          Put(out, MsCode(s, code));
          break;
        }
        default: break;
      }
    }
  }

  Layout l_;
  std::vector<std::uint8_t> block_;
  int emitted_ = 0;
  bool failed_ = false;   // a bad block header ends the stream
  Channel channels_[2];
};

}  // namespace

bool IsWaveCodecSource(const WAVEFORMATEX* source) {
  Layout layout;
  return ReadLayout(source, &layout);
}

std::unique_ptr<Decoder> MakeWaveCodecDecoder(const WAVEFORMATEX* source) {
  Layout layout;
  if (!ReadLayout(source, &layout)) return nullptr;
  return std::unique_ptr<Decoder>(new (std::nothrow) WaveCodecDecoder(std::move(layout)));
}

std::uint64_t WaveCodecPcmBytes(const WAVEFORMATEX* source, std::uint64_t sourceBytes) {
  Layout l;
  if (!ReadLayout(source, &l)) return 0;
  const std::uint64_t blocks = sourceBytes / static_cast<std::uint64_t>(l.blockAlign);
  const int rest = static_cast<int>(sourceBytes % static_cast<std::uint64_t>(l.blockAlign));
  const std::uint64_t frames = blocks * static_cast<std::uint64_t>(l.framesPerBlock) + static_cast<std::uint64_t>(FramesIn(l, rest));
  return frames * static_cast<std::uint64_t>(l.channels) * 2;
}

}  // namespace Platform::Acm
