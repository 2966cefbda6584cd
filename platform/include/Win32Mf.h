// Media Foundation ("Mfplat.dll", "Mfreadwrite.dll", "Propsys.dll"): the
// source reader, media types, attributes, samples, buffers and asynchronous
// results that the library's movie player and sound converter use, over
// FFmpeg.
//
// What the layer provides:
// 1. A source reader over a file (Windows path) or over the caller's
//    IMFByteStream, read through BeginRead/EndRead and a callback, so that a
//    byte stream that serves reads on a worker of its own is served there.
//    Containers: MP4, MOV and 3GP, ASF, AVI, WAV and MP3; anything else
//    (MPEG program streams, Ogg, ...) is refused with
//    MF_E_UNSUPPORTED_BYTESTREAM_TYPE.
// 2. The first video stream decoded to IYUV: the Y plane, then U, then V.
//    For even sizes the planes are packed (Y stride = width, chroma stride =
//    width / 2); for an odd width or height the Y plane is padded to the next
//    even size (last column and row repeated) and the chroma planes hold
//    width / 2 x height / 2 samples, the smallest layout a reader of IYUV
//    with 2-sample alignment expects.
// 3. The first audio stream decoded to interleaved 16-bit PCM at the stream's
//    own rate and channel count.
// 4. Sample times in 100-ns units from the start of the presentation; the
//    duration as MF_PD_DURATION. SetCurrentPosition goes to the key frame at
//    or before the time; the caller drops what lies before its target.
// Left out: asynchronous reader mode, writers, media sessions, topology.
// A reader is used by one thread at a time; a byte stream's callback may
// arrive on any thread.
#pragma once

#include "Win32Audio.h"
#include "Win32Ole.h"
#include "Win32Sound.h"
#include "Win32Types.h"

using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using QWORD = std::uint64_t;

// ---- results ----
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
constexpr HRESULT MF_E_INVALIDTYPE = static_cast<HRESULT>(0xC00D36BDu);
constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = static_cast<HRESULT>(0xC00D36C4u);
constexpr HRESULT MF_E_NOTACCEPTING = static_cast<HRESULT>(0xC00D36B5u);
constexpr HRESULT MF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D36B1u);

// ---- start-up ----
constexpr ULONG MF_VERSION = 0x20070;
constexpr DWORD MFSTARTUP_FULL = 0;
HRESULT MFStartup(ULONG version, DWORD flags);
HRESULT MFShutdown();

// ---- identifiers: major types, subtypes, attribute keys, interfaces ----
extern const GUID MFMediaType_Video;
extern const GUID MFMediaType_Audio;
extern const GUID MFVideoFormat_IYUV;
extern const GUID MFAudioFormat_PCM;
extern const GUID MF_MT_MAJOR_TYPE;
extern const GUID MF_MT_SUBTYPE;
extern const GUID MF_MT_FRAME_SIZE;           // UINT64: width << 32 | height
extern const GUID MF_MT_FRAME_RATE;           // UINT64: numerator << 32 | denominator
extern const GUID MF_MT_PIXEL_ASPECT_RATIO;   // UINT64: numerator << 32 | denominator
extern const GUID MF_MT_DEFAULT_STRIDE;       // UINT32
extern const GUID MF_MT_ALL_SAMPLES_INDEPENDENT;
extern const GUID MF_MT_AUDIO_NUM_CHANNELS;
extern const GUID MF_MT_AUDIO_SAMPLES_PER_SECOND;
extern const GUID MF_MT_AUDIO_BITS_PER_SAMPLE;
extern const GUID MF_MT_AUDIO_BLOCK_ALIGNMENT;
extern const GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND;
extern const GUID MF_PD_DURATION;             // UINT64, 100-ns units
extern const IID IID_IMFAttributes;
extern const IID IID_IMFMediaType;
extern const IID IID_IMFMediaBuffer;
extern const IID IID_IMFSample;
extern const IID IID_IMFAsyncResult;
extern const IID IID_IMFAsyncCallback;
extern const IID IID_IMFByteStream;
extern const IID IID_IMFSourceReader;

constexpr WORD VT_I8 = 20;
constexpr WORD VT_UI8 = 21;

// ---- attributes and media types ----
struct IMFAttributes : IUnknown {
  virtual HRESULT GetUINT32(REFGUID key, UINT32* value) = 0;
  virtual HRESULT GetUINT64(REFGUID key, UINT64* value) = 0;
  virtual HRESULT GetGUID(REFGUID key, GUID* value) = 0;
  virtual HRESULT SetUINT32(REFGUID key, UINT32 value) = 0;
  virtual HRESULT SetUINT64(REFGUID key, UINT64 value) = 0;
  virtual HRESULT SetGUID(REFGUID key, REFGUID value) = 0;
  virtual HRESULT DeleteItem(REFGUID key) = 0;
  virtual HRESULT GetCount(UINT32* count) = 0;
  // Copies every item into `destination` (added or replaced).
  virtual HRESULT CopyAllItems(IMFAttributes* destination) = 0;
};

struct IMFMediaType : IMFAttributes {
  virtual HRESULT GetMajorType(GUID* major) = 0;
};

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
HRESULT MFCreateMediaType(IMFMediaType** type);
// The WAVEFORMATEX of a PCM audio type (task-allocated; free with
// CoTaskMemFree). MF_E_INVALIDMEDIATYPE for any other type.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32 flags);

// ---- buffers and samples ----
struct IMFMediaBuffer : IUnknown {
  virtual HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetCurrentLength(DWORD* length) = 0;
  virtual HRESULT SetCurrentLength(DWORD length) = 0;
  virtual HRESULT GetMaxLength(DWORD* length) = 0;
};

struct IMFSample : IUnknown {
  virtual HRESULT GetSampleTime(LONGLONG* time) = 0;
  virtual HRESULT SetSampleTime(LONGLONG time) = 0;
  virtual HRESULT GetSampleDuration(LONGLONG* duration) = 0;
  virtual HRESULT SetSampleDuration(LONGLONG duration) = 0;
  virtual HRESULT GetBufferCount(DWORD* count) = 0;
  virtual HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
  // One buffer holding every buffer's bytes in order (the buffer itself when
  // there is one).
  virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
  virtual HRESULT AddBuffer(IMFMediaBuffer* buffer) = 0;
};

HRESULT MFCreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer);
HRESULT MFCreateSample(IMFSample** sample);

// ---- asynchronous results ----
struct IMFAsyncResult;
struct IMFAsyncCallback : IUnknown {
  virtual HRESULT GetParameters(DWORD* flags, DWORD* queue) = 0;
  virtual HRESULT Invoke(IMFAsyncResult* result) = 0;
};

struct IMFAsyncResult : IUnknown {
  virtual HRESULT GetState(IUnknown** state) = 0;
  virtual HRESULT GetStatus() = 0;
  virtual HRESULT SetStatus(HRESULT status) = 0;
  virtual HRESULT GetObject(IUnknown** object) = 0;
  virtual IUnknown* GetStateNoAddRef() = 0;
};

HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result);
// Calls the result's callback with the result, on the calling thread.
HRESULT MFInvokeCallback(IMFAsyncResult* result);

// ---- byte streams ----
constexpr DWORD MFBYTESTREAM_IS_READABLE = 0x1;
constexpr DWORD MFBYTESTREAM_IS_WRITABLE = 0x2;
constexpr DWORD MFBYTESTREAM_IS_SEEKABLE = 0x4;
enum MFBYTESTREAM_SEEK_ORIGIN { msoBegin = 0, msoCurrent = 1 };
constexpr MFBYTESTREAM_SEEK_ORIGIN msoEnd = static_cast<MFBYTESTREAM_SEEK_ORIGIN>(2);  // not an origin a stream accepts

struct IMFByteStream : IUnknown {
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT GetLength(QWORD* length) = 0;
  virtual HRESULT SetLength(QWORD length) = 0;
  virtual HRESULT GetCurrentPosition(QWORD* position) = 0;
  virtual HRESULT SetCurrentPosition(QWORD position) = 0;
  virtual HRESULT IsEndOfStream(BOOL* end) = 0;
  virtual HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) = 0;
  virtual HRESULT EndRead(IMFAsyncResult* result, ULONG* read) = 0;
  virtual HRESULT Write(const BYTE* buffer, ULONG count, ULONG* written) = 0;
  virtual HRESULT BeginWrite(const BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) = 0;
  virtual HRESULT EndWrite(IMFAsyncResult* result, ULONG* written) = 0;
  virtual HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT Close() = 0;
};

// ---- the source reader ----
constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFCu;
constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFDu;
constexpr DWORD MF_SOURCE_READER_ALL_STREAMS = 0xFFFFFFFEu;
constexpr DWORD MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFFu;
constexpr DWORD MF_SOURCE_READERF_ERROR = 0x1;
constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
constexpr DWORD MF_SOURCE_READERF_NEWSTREAM = 0x4;
constexpr DWORD MF_SOURCE_READERF_NATIVEMEDIATYPECHANGED = 0x10;
constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;

struct IMFSourceReader : IUnknown {
  virtual HRESULT GetStreamSelection(DWORD stream, BOOL* selected) = 0;
  virtual HRESULT SetStreamSelection(DWORD stream, BOOL selected) = 0;
  // The type the reader delivers (IYUV video, PCM audio), a new copy.
  virtual HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) = 0;
  // Accepts the delivered subtype (IYUV for video, PCM for audio); any other
  // subtype is MF_E_INVALIDMEDIATYPE.
  virtual HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) = 0;
  // `format` GUID_NULL (100-ns time); the value VT_I8 or VT_UI8.
  virtual HRESULT SetCurrentPosition(REFGUID format, const PROPVARIANT& position) = 0;
  // Synchronous: the next sample of the stream, or the flags that say why
  // there is none (then *sample is null).
  virtual HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                             LONGLONG* timestamp, IMFSample** sample) = 0;
  virtual HRESULT GetPresentationAttribute(DWORD stream, REFGUID key, PROPVARIANT* value) = 0;
};

// `url`: a Windows path. `attributes` may be null.
HRESULT MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader);
HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes* attributes, IMFSourceReader** reader);

// ---- Propsys ----
HRESULT PropVariantToInt64(const PROPVARIANT& value, LONGLONG* result);
