// msacm32: conversion streams from compressed audio to 16-bit PCM of the
// same channels and rate. MPEG audio (format tag 0x55) decodes over mpg123;
// µ-law, A-law, IMA ADPCM and Microsoft ADPCM through small decoders of our
// own (AcmDecoder.h).
//
// 1. Offers the eight acm* functions the library's converters load by name.
// 2. Refuses every other conversion. acmStreamSize answers the source-size
//    query: exact for the wave codecs, whose blocks fix their sample count;
//    for MPEG audio an upper bound from the format's constant bitrate.
// 3. A conversion takes every source byte it is given and keeps decoded
//    samples that do not fit the destination for the next call.
// 4. A stream is used by one thread at a time; streams are independent.
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "AcmDecoder.h"
#include "Win32Acm.h"
#include "Win32Module.h"

struct AcmStreamObject {
  std::unique_ptr<Platform::Acm::Decoder> decoder;
  WAVEFORMATEX source;                  // the first 18 bytes of the source format
  std::vector<unsigned char> sourceExtra;   // and the cbSize bytes after them
  std::vector<unsigned char> pending;   // decoded, not yet handed out
  std::size_t pendingOffset = 0;
  bool failed = false;
};

namespace {

using namespace Platform::Acm;

bool IsDecodable(const WAVEFORMATEX* source) { return IsMpegSource(source) || IsWaveCodecSource(source); }

bool IsPcmFor(const WAVEFORMATEX* source, const WAVEFORMATEX* destination) {
  if (destination == nullptr || destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16) {
    return false;
  }
  return destination->nChannels == source->nChannels && destination->nSamplesPerSec == source->nSamplesPerSec;
}

// Moves decoded samples into the caller's buffer; the count moved.
DWORD TakePending(AcmStreamObject* s, BYTE* out, DWORD room) {
  const std::size_t held = s->pending.size() - s->pendingOffset;
  const DWORD n = static_cast<DWORD>(held < room ? held : room);
  if (n > 0) std::memcpy(out, s->pending.data() + s->pendingOffset, n);
  s->pendingOffset += n;
  if (s->pendingOffset == s->pending.size()) {
    s->pending.clear();
    s->pendingOffset = 0;
  }
  return n;
}

// The stream's own copy of the source format, read back whole.
const WAVEFORMATEX* SourceOf(const AcmStreamObject* s) {
  return s->sourceExtra.empty() ? &s->source : reinterpret_cast<const WAVEFORMATEX*>(s->sourceExtra.data());
}

}  // namespace

MMRESULT acmMetrics(HACMOBJ, UINT metric, LPVOID value) {
  if (value == nullptr) return MMSYSERR_INVALPARAM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  *static_cast<DWORD*>(value) = sizeof(MPEGLAYER3WAVEFORMAT);
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(HACMDRIVER, LPWAVEFORMATEX source, LPWAVEFORMATEX destination, DWORD destinationSize,
                          DWORD flags) {
  if (source == nullptr || destination == nullptr || destinationSize < 16) return MMSYSERR_INVALPARAM;
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
  if (!IsDecodable(source)) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = source->nChannels;
  out.nSamplesPerSec = source->nSamplesPerSec;
  out.wBitsPerSample = 16;
  out.nBlockAlign = static_cast<WORD>(out.nChannels * 2);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  out.cbSize = 0;
  std::memcpy(destination, &out, destinationSize < sizeof(out) ? destinationSize : sizeof(out));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                       LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
  if (stream != nullptr) *stream = nullptr;
  if (filter != nullptr || callback != 0 || (flags & ACM_STREAMOPENF_ASYNC)) return MMSYSERR_NOTSUPPORTED;
  if (source == nullptr || !IsDecodable(source) || !IsPcmFor(source, destination)) return ACMERR_NOTPOSSIBLE;
  if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
  if (stream == nullptr) return MMSYSERR_INVALPARAM;

  auto* object = new (std::nothrow) AcmStreamObject{};
  if (object == nullptr) return MMSYSERR_NOMEM;
  object->source = *source;
  if (source->cbSize > 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    object->sourceExtra.assign(bytes, bytes + sizeof(WAVEFORMATEX) + source->cbSize);
  }
  object->decoder = IsMpegSource(source) ? MakeMpegDecoder(source) : MakeWaveCodecDecoder(source);
  if (object->decoder == nullptr) {
    delete object;
    return ACMERR_NOTPOSSIBLE;
  }
  *stream = object;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  delete stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (header->cbSrcLength > 0 && header->pbSrc == nullptr) return MMSYSERR_INVALPARAM;
  if (header->cbDstLength > 0 && header->pbDst == nullptr) return MMSYSERR_INVALPARAM;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;

  if (stream->pendingOffset > 0) {
    stream->pending.erase(stream->pending.begin(),
                          stream->pending.begin() + static_cast<std::ptrdiff_t>(stream->pendingOffset));
    stream->pendingOffset = 0;
  }
  if (!stream->failed && !stream->decoder->Feed(header->pbSrc, header->cbSrcLength, stream->pending)) {
    stream->failed = true;   // what decoded before the bad data is still handed out
  }
  header->cbSrcLengthUsed = header->cbSrcLength;
  header->cbDstLengthUsed = TakePending(stream, header->pbDst, header->cbDstLength);
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (output == nullptr) return MMSYSERR_INVALPARAM;
  *output = 0;
  // Only the source-size query: how much PCM a given amount of data gives.
  if ((flags & ACM_STREAMSIZEF_DESTINATION) != 0) return MMSYSERR_NOTSUPPORTED;
  const WAVEFORMATEX* source = SourceOf(stream);
  std::uint64_t bytes = 0;
  if (IsMpegSource(source)) {
    if (!MpegPcmBytes(source, input, &bytes)) return MMSYSERR_NOTSUPPORTED;
  } else {
    bytes = WaveCodecPcmBytes(source, input);
  }
  if (bytes > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
  *output = static_cast<DWORD>(bytes);
  return MMSYSERR_NOERROR;
}

namespace {

const PlatformExport kMsacm32Exports[] = {
    {"acmFormatSuggest", PlatformProc(&acmFormatSuggest)},
    {"acmStreamOpen", PlatformProc(&acmStreamOpen)},
    {"acmStreamClose", PlatformProc(&acmStreamClose)},
    {"acmMetrics", PlatformProc(&acmMetrics)},
    {"acmStreamPrepareHeader", PlatformProc(&acmStreamPrepareHeader)},
    {"acmStreamConvert", PlatformProc(&acmStreamConvert)},
    {"acmStreamUnprepareHeader", PlatformProc(&acmStreamUnprepareHeader)},
    {"acmStreamSize", PlatformProc(&acmStreamSize)},
};

}  // namespace

const PlatformModule g_Msacm32Module = {"msacm32.dll", kMsacm32Exports, std::size(kMsacm32Exports)};
