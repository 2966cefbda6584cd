// msacm32 over mpg123: conversion streams from MPEG audio (format tag 0x55)
// to 16-bit PCM. The decoder runs in feed mode without gapless trimming and
// decodes a LAME/Xing info frame as the silent frame it is, so the PCM holds
// exactly the samples of the frames a caller counts by scanning the headers.
//
// 1. Offers the eight acm* functions the library's converters load by name.
// 2. Refuses every format but MPEG audio to PCM; acmStreamSize is not
//    offered (MMSYSERR_NOTSUPPORTED): the output length of compressed audio
//    is known only after decoding.
// 3. A conversion takes every source byte it is given and keeps decoded
//    samples that do not fit the destination for the next call.
// 4. A stream is used by one thread at a time; streams are independent.
#include <mpg123.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include "Win32Acm.h"
#include "Win32Module.h"

struct AcmStreamObject {
  mpg123_handle* decoder;
  std::vector<unsigned char> pending;   // decoded, not yet handed out
  std::size_t pendingOffset;
};

namespace {

void InitialiseMpg123Once() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

bool IsMpegToPcm(const WAVEFORMATEX* source, const WAVEFORMATEX* destination) {
  if (source == nullptr || destination == nullptr) return false;
  if (source->wFormatTag != WAVE_FORMAT_MPEGLAYER3 || source->nChannels == 0 || source->nChannels > 2) return false;
  if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16) return false;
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
  if (source->wFormatTag != WAVE_FORMAT_MPEGLAYER3 || source->nChannels == 0 || source->nChannels > 2 ||
      source->nSamplesPerSec == 0) {
    return ACMERR_NOTPOSSIBLE;
  }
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
  if (!IsMpegToPcm(source, destination)) return ACMERR_NOTPOSSIBLE;
  if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
  if (stream == nullptr) return MMSYSERR_INVALPARAM;

  InitialiseMpg123Once();
  int error = MPG123_OK;
  mpg123_handle* decoder = mpg123_new(nullptr, &error);
  if (decoder == nullptr) return MMSYSERR_NOMEM;
  mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0.0);
  mpg123_param(decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_format_none(decoder);
  if (mpg123_format(decoder, static_cast<long>(source->nSamplesPerSec),
                    source->nChannels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
      mpg123_open_feed(decoder) != MPG123_OK) {
    mpg123_delete(decoder);
    return ACMERR_NOTPOSSIBLE;
  }
  auto* object = new (std::nothrow) AcmStreamObject{decoder, {}, 0};
  if (object == nullptr) {
    mpg123_delete(decoder);
    return MMSYSERR_NOMEM;
  }
  *stream = object;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  mpg123_delete(stream->decoder);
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

  if (header->cbSrcLength > 0 &&
      mpg123_feed(stream->decoder, header->pbSrc, header->cbSrcLength) != MPG123_OK) {
    return MMSYSERR_ERROR;
  }
  header->cbSrcLengthUsed = header->cbSrcLength;

  // Decode every frame the fed bytes complete; what does not fit waits.
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(stream->decoder, &frame, &audio, &bytes);
    if (result == MPG123_OK && bytes > 0) {
      if (stream->pendingOffset > 0) {
        stream->pending.erase(stream->pending.begin(),
                              stream->pending.begin() + static_cast<std::ptrdiff_t>(stream->pendingOffset));
        stream->pendingOffset = 0;
      }
      stream->pending.insert(stream->pending.end(), audio, audio + bytes);
      continue;
    }
    if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
    break;   // MPG123_NEED_MORE, the end of the fed data, or a bad frame
  }
  header->cbDstLengthUsed = TakePending(stream, header->pbDst, header->cbDstLength);
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD, LPDWORD output, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (output != nullptr) *output = 0;
  return MMSYSERR_NOTSUPPORTED;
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
