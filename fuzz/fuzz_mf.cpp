// Media Foundation's source reader over FFmpeg, fed from memory: the bytes after a short
// script are a movie or sound file, read through a byte stream in one of two ways.
//
// Directly: MFCreateSourceReaderFromByteStream over a byte stream of the target's that
// answers each read at once (its callback runs inside BeginRead), then the media types,
// the duration, samples of the selected streams and seeks, as the movie and sound
// players use them. Every type and sample is checked against what the reader promises:
// a video type of a frame size within 16384 x 16384, its stride the width made even; a
// sound type of 16-bit PCM, 1 to 8 channels, its block two bytes a channel and its byte
// rate block x rate; a video sample of exactly the IYUV bytes of the current frame size
// (Y at the even width and height, U and V at half the width and height each), a sound
// sample of whole blocks; a sample's time the one ReadSample reported. Every byte of a
// sample is read, so that a short buffer is caught.
//
// Through the library: a sound converter that tries only Media Foundation (converter
// type 5 over the library's own byte stream and its worker), decoded whole when short,
// read in blocks from the start and again after a seek otherwise.
//
// Input: a byte of set-up (bit 0 through the library; bits 1-2 the streams read: both in
// turn, video, sound, or both selected but only video read; bit 3 the reader's output
// types asked for first; bits 4-7 the seeks), the seek time (16 bits, hundredths of a
// second), the most samples read between seeks (a byte), then the file.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzHeap.h"
#include "FuzzSound.h"
#include "FuzzSupport.h"
#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "Win32.h"
#include "Win32Mf.h"

namespace {

constexpr std::int64_t WholeLimit = 4 << 20;
constexpr std::int64_t StreamLimit = 1 << 20;

[[noreturn]] void Mismatch(const char* what, long long got, long long want)
{
    std::fprintf(stderr, "==fuzz== Media Foundation reader: %s is %lld, not %lld\n", what, got, want);
    std::abort();
}

template <typename T>
void Release(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// A byte stream over the input that serves each read inside BeginRead. It lives on the
// stack: the reader's references must all be given back when it is released.
class MemoryByteStream final : public IMFByteStream {
public:
    MemoryByteStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    ~MemoryByteStream()
    {
        if (refs_.load() != 1)
            Mismatch("the byte stream's references after the reader", refs_.load(), 1);
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT GetCapabilities(DWORD* capabilities) override
    {
        *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
        return S_OK;
    }
    HRESULT GetLength(QWORD* length) override
    {
        *length = size_;
        return S_OK;
    }
    HRESULT SetLength(QWORD) override { return E_NOTIMPL; }
    HRESULT GetCurrentPosition(QWORD* position) override
    {
        *position = position_;
        return S_OK;
    }
    HRESULT SetCurrentPosition(QWORD position) override
    {
        position_ = std::min<QWORD>(position, size_);
        return S_OK;
    }
    HRESULT IsEndOfStream(BOOL* end) override
    {
        *end = position_ >= size_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override
    {
        *read = Copy(buffer, count);
        return S_OK;
    }
    HRESULT BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) override
    {
        if (pending_ != nullptr)
            Mismatch("a read begun while another waits", 1, 0);
        IMFAsyncResult* result = nullptr;
        if (FAILED(MFCreateAsyncResult(nullptr, callback, state, &result)))
            return E_FAIL;
        lastRead_ = Copy(buffer, count);
        pending_ = result;
        MFInvokeCallback(result);
        return S_OK;
    }
    HRESULT EndRead(IMFAsyncResult* result, ULONG* read) override
    {
        if (result == nullptr || result != pending_)
            return E_INVALIDARG;
        *read = lastRead_;
        pending_->Release();
        pending_ = nullptr;
        return S_OK;
    }
    HRESULT Write(const BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT EndWrite(IMFAsyncResult*, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN, LONGLONG, DWORD, QWORD*) override { return E_NOTIMPL; }
    HRESULT Flush() override { return S_OK; }
    HRESULT Close() override { return S_OK; }

private:
    ULONG Copy(BYTE* buffer, ULONG count)
    {
        const std::size_t n = std::min<std::size_t>(count, size_ - static_cast<std::size_t>(position_));
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return static_cast<ULONG>(n);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    QWORD position_ = 0;
    std::atomic<ULONG> refs_{1};
    IMFAsyncResult* pending_ = nullptr;
    ULONG lastRead_ = 0;
};

struct VideoShape {
    UINT32 width = 0, height = 0;
};

// The stream's current type, checked; false when the reader has no such stream.
bool CheckType(IMFSourceReader* reader, DWORD stream, VideoShape* video, UINT32* blockAlign)
{
    IMFMediaType* type = nullptr;
    if (FAILED(reader->GetCurrentMediaType(stream, &type)) || type == nullptr)
        return false;
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM) {
        UINT64 size = 0;
        UINT32 stride = 0;
        type->GetUINT64(MF_MT_FRAME_SIZE, &size);
        type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride);
        video->width = static_cast<UINT32>(size >> 32);
        video->height = static_cast<UINT32>(size);
        if (video->width == 0 || video->width > 16384 || video->height == 0 || video->height > 16384)
            Mismatch("a video type's width", video->width, 1);
        if (stride != video->width + (video->width & 1))
            Mismatch("a video type's stride", stride, video->width + (video->width & 1));
    } else {
        UINT32 channels = 0, rate = 0, bits = 0, block = 0, bytesPerSecond = 0;
        type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
        type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
        type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
        type->GetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, &block);
        type->GetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, &bytesPerSecond);
        if (channels < 1 || channels > 8 || rate == 0 || bits != 16)
            Mismatch("a sound type's channels", channels, 2);
        if (block != 2 * channels)
            Mismatch("a sound type's block", block, 2 * channels);
        if (std::uint64_t{block} * rate <= 0xFFFFFFFFu && bytesPerSecond != block * rate)
            Mismatch("a sound type's byte rate", bytesPerSecond, std::int64_t{block} * rate);
        *blockAlign = block;
    }
    type->Release();
    return true;
}

// One sample of the stream, checked; false at its end or on an error.
bool ReadOne(IMFSourceReader* reader, DWORD stream, VideoShape* video, UINT32* blockAlign)
{
    DWORD actual = 0, flags = 0;
    LONGLONG time = -1;
    IMFSample* sample = nullptr;
    const HRESULT hr = reader->ReadSample(stream, 0, &actual, &flags, &time, &sample);
    if (FAILED(hr) || (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
        if (sample != nullptr)
            Mismatch("a sample at the end", 1, 0);
        return false;
    }
    if (sample == nullptr)
        return true;
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0 && !CheckType(reader, stream, video, blockAlign))
        Mismatch("the type after a change", 0, 1);
    LONGLONG sampleTime = 0, duration = 0;
    sample->GetSampleTime(&sampleTime);
    sample->GetSampleDuration(&duration);
    if (sampleTime != time)
        Mismatch("a sample's time", sampleTime, time);
    if (duration < 0)
        Mismatch("a sample's duration", duration, 0);
    IMFMediaBuffer* buffer = nullptr;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || FAILED(buffer->Lock(&bytes, nullptr, &length)))
        Mismatch("a sample's buffer", 0, 1);
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM) {
        const std::uint64_t w = video->width, h = video->height;
        const std::uint64_t want = (w + (w & 1)) * (h + (h & 1)) + 2 * (w / 2) * (h / 2);
        if (length != want)
            Mismatch("a video sample's length", length, static_cast<long long>(want));
    } else if (length == 0 || *blockAlign == 0 || length % *blockAlign != 0) {
        Mismatch("a sound sample's length", length, *blockAlign);
    }
    volatile unsigned sum = 0;
    for (DWORD i = 0; i < length; ++i)
        sum = sum + bytes[i];
    buffer->Unlock();
    buffer->Release();
    sample->Release();
    return true;
}

void Direct(const std::uint8_t* data, std::size_t size, std::uint8_t setup, std::uint16_t seekHundredths,
            int perRound)
{
    MemoryByteStream stream(data, size);
    IMFSourceReader* reader = nullptr;
    if (FAILED(MFCreateSourceReaderFromByteStream(&stream, nullptr, &reader)) || reader == nullptr)
        return;
    if ((setup & 8) != 0) {
        IMFMediaType* want = nullptr;
        MFCreateMediaType(&want);
        want->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        want->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
        reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, want);
        want->Release();
        MFCreateMediaType(&want);
        want->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        want->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
        reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, want);
        want->Release();
    }
    VideoShape video;
    UINT32 blockAlign = 0;
    bool hasVideo = CheckType(reader, MF_SOURCE_READER_FIRST_VIDEO_STREAM, &video, &blockAlign);
    bool hasAudio = CheckType(reader, MF_SOURCE_READER_FIRST_AUDIO_STREAM, &video, &blockAlign);
    PROPVARIANT duration{};
    if (SUCCEEDED(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration))) {
        LONGLONG units = -1;
        if (FAILED(PropVariantToInt64(duration, &units)) || units < 0)
            Mismatch("the duration", units, 0);
    }
    const int which = (setup >> 1) & 3;
    if (which == 1 || which == 3)
        reader->SetStreamSelection(MF_SOURCE_READER_FIRST_AUDIO_STREAM, which == 1 ? FALSE : TRUE);
    if (which == 2)
        reader->SetStreamSelection(MF_SOURCE_READER_FIRST_VIDEO_STREAM, FALSE);
    const bool readVideo = hasVideo && which != 2;
    const bool readAudio = hasAudio && (which == 0 || which == 2);
    const int seeks = setup >> 4;
    for (int round = 0; round <= seeks; ++round) {
        if (round > 0) {
            PROPVARIANT at{};
            at.vt = VT_I8;
            at.hVal = static_cast<LONGLONG>(seekHundredths) * round * 100000;
            reader->SetCurrentPosition(GUID_NULL, at);
        }
        bool videoGoes = readVideo, audioGoes = readAudio;
        for (int i = 0; i < perRound && (videoGoes || audioGoes); ++i) {
            if (videoGoes)
                videoGoes = ReadOne(reader, MF_SOURCE_READER_FIRST_VIDEO_STREAM, &video, &blockAlign);
            if (audioGoes)
                audioGoes = ReadOne(reader, MF_SOURCE_READER_FIRST_AUDIO_STREAM, &video, &blockAlign);
        }
    }
    reader->Release();
}


void ThroughLibrary(const std::uint8_t* data, std::size_t size, std::uint16_t seekHundredths)
{
    MdLib::MemoryStream* stream = MdLib::OpenMemoryStream(data, size);
    if (stream == nullptr)
        return;
    MdLib::SoundConverter converter{};
    // Every reader but Media Foundation left out.
    if (MdLib::OpenSoundConverter(&converter, MdLib::GetMemoryStreamCallbacks(), stream, 0x3F, 2, 0) != 0) {
        MdLib::CloseMemoryStream(stream);
        return;
    }
    const std::int64_t total = MdLib::GetSoundConverterTotalBytes(&converter);
    if (total >= 0 && total <= WholeLimit) {
        WAVEFORMATEX format{};
        void* pcm = nullptr;
        std::int64_t pcmSize = 0;
        if (MdLib::DecodeWholeSound(&converter, &format, &pcm, &pcmSize) == 0)
            MdLib::FreeMemoryBlock(pcm);
    } else {
        fuzz::DrainSoundConverter(&converter, StreamLimit);
    }
    WAVEFORMATEX format{};
    MdLib::GetSoundConverterFormat(&converter, &format);
    MdLib::SeekSoundConverter(&converter, std::int64_t{seekHundredths} * format.nSamplesPerSec / 100);
    fuzz::DrainSoundConverter(&converter, StreamLimit);
    MdLib::CloseSoundConverter(&converter);
    MdLib::CloseMemoryStream(stream);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    if (MFStartup(MF_VERSION, MFSTARTUP_FULL) != S_OK || MdLib::StartupSoundConversion() < 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] {
        fuzz::Input input(data, size);
        const std::uint8_t setup = input.Byte();
        const std::uint16_t seek = input.Half();
        const int perRound = 1 + input.Byte() % 64;
        if ((setup & 1) != 0)
            ThroughLibrary(input.Here(), input.Left(), seek);
        else
            Direct(input.Here(), input.Left(), setup, seek, perRound);
        return true;
    });
}
