// The decoders behind the layer's conversion streams: MPEG audio over
// mpg123, and small decoders of our own for the classic WAV codecs (µ-law,
// A-law, IMA ADPCM, Microsoft ADPCM). Each turns a compressed format into
// 16-bit PCM of the same channels and rate.
//
// Every decoder is fed byte by byte as the caller hands data over and emits
// each PCM frame as soon as the bytes that carry it are in, so a conversion
// can take every source byte it is given and a short last block still
// decodes to the samples it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Win32Acm.h"

namespace Platform::Acm {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes `bytes` more source bytes, appending whole PCM frames to `out`;
  // false when the data cannot be decoded (the stream then ends).
  virtual bool Feed(const std::uint8_t* data, std::size_t bytes, std::vector<std::uint8_t>& out) = 0;
};

// ---- MPEG audio (format tag 0x55) ----
bool IsMpegSource(const WAVEFORMATEX* source);
std::unique_ptr<Decoder> MakeMpegDecoder(const WAVEFORMATEX* source);
// An upper bound of the PCM bytes of `sourceBytes` bytes of constant-rate
// MPEG audio, from the format's bitrate; false when the format has none.
bool MpegPcmBytes(const WAVEFORMATEX* source, std::uint64_t sourceBytes, std::uint64_t* pcmBytes);

// ---- µ-law, A-law, IMA ADPCM and Microsoft ADPCM (tags 7, 6, 0x11, 2) ----
// Whether the format block describes a stream these decoders take; the
// block is read only within its cbSize.
bool IsWaveCodecSource(const WAVEFORMATEX* source);
std::unique_ptr<Decoder> MakeWaveCodecDecoder(const WAVEFORMATEX* source);
// The exact PCM bytes of `sourceBytes` bytes of data.
std::uint64_t WaveCodecPcmBytes(const WAVEFORMATEX* source, std::uint64_t sourceBytes);

}  // namespace Platform::Acm
