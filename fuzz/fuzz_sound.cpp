// Sounds: the bytes after a leading one are a sound file image, opened as a load from
// memory opens it (OpenSoundConverter over a memory stream: the WAV and RF64 chunk walk,
// Ogg Vorbis, Opus, then the ACM for compressed WAVs -- µ-law, A-law, IMA and Microsoft
// ADPCM, MP3 -- and the MP3 frame scan) and decoded whole by DecodeWholeSound with the
// loop area read after it, as the load does. The leading byte:
//   bit 0 Vorbis through the test-open variant, bit 1 8-bit Ogg samples,
//   bit 2 a streamed pass as a stream sound plays it, with a converter of its own: the
//     loop start (the file's own, else a quarter of the length) set as the converter's
//     loop target, a read from the start, the seek back to the loop start and a read
//     from there;
//   bits 3 to 7 skip the WAV, Vorbis, Opus, ACM WAV and ACM MP3 readers.
// Decoding is bounded: a sound whose total output passes WholeLimit is read only by the
// streamed pass, up to StreamLimit bytes a read (a hostile header may claim any length).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzHeap.h"
#include "FuzzSound.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"

namespace {

constexpr std::int64_t WholeLimit = 4 << 20;
constexpr std::int64_t StreamLimit = 1 << 20;

void Report(const char* what, std::int64_t value)
{
    static const bool print = std::getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        std::fprintf(stderr, "report %s: %lld\n", what, static_cast<long long>(value));
}

bool Open(MdLib::SoundConverter* converter, MdLib::MemoryStream* stream, std::uint8_t flags)
{
    return MdLib::OpenSoundConverter(converter, MdLib::GetMemoryStreamCallbacks(), stream, flags >> 3,
                                     (flags & 2) ? 1 : 2, flags & 1) == 0;
}

// Reads up to StreamLimit bytes of PCM in the blocks a stream sound asks for.
void ReadStream(MdLib::SoundConverter* converter)
{
    const std::int64_t read = fuzz::DrainSoundConverter(converter, StreamLimit);
    Report("streamed", read);
}

// A stream sound opens a converter of its own over the same bytes and reads it block by
// block, from the start and again from its loop return.
void StreamPass(const std::uint8_t* data, std::size_t size, std::uint8_t flags)
{
    MdLib::MemoryStream* stream = MdLib::OpenMemoryStream(data, size);
    if (stream == nullptr)
        return;
    MdLib::SoundConverter converter{};
    if (!Open(&converter, stream, flags)) {
        MdLib::CloseMemoryStream(stream);
        return;
    }
    WAVEFORMATEX format{};
    MdLib::GetSoundConverterFormat(&converter, &format);
    const std::int64_t total = MdLib::GetSoundConverterTotalBytes(&converter);
    const std::int64_t frames = format.nBlockAlign > 0 && total > 0 ? total / format.nBlockAlign : 0;
    std::int64_t start = -1, end = -1;
    MdLib::GetSoundConverterLoopArea(&converter, &start, &end);
    // A loop return is taken only inside the sound.
    if (start < 0 || start >= frames)
        start = frames / 4;
    MdLib::SetSoundConverterLoopStart(&converter, start);
    MdLib::SeekSoundConverter(&converter, 0);
    ReadStream(&converter);
    MdLib::SeekSoundConverter(&converter, start);
    ReadStream(&converter);
    MdLib::CloseSoundConverter(&converter);
    MdLib::CloseMemoryStream(stream);
}

// The whole sound, as a load into memory decodes it.
std::int64_t WholeDecode(const std::uint8_t* data, std::size_t size, std::uint8_t flags)
{
    MdLib::MemoryStream* stream = MdLib::OpenMemoryStream(data, size);
    if (stream == nullptr)
        return -1;
    MdLib::SoundConverter converter{};
    if (!Open(&converter, stream, flags)) {
        MdLib::CloseMemoryStream(stream);
        return -1;
    }
    Report("type", converter.type);
    const std::int64_t total = MdLib::GetSoundConverterTotalBytes(&converter);
    Report("total", total);
    if (total <= WholeLimit) {
        WAVEFORMATEX format{};
        void* pcm = nullptr;
        std::int64_t pcmSize = 0;
        if (MdLib::DecodeWholeSound(&converter, &format, &pcm, &pcmSize) == 0) {
            Report("decoded", pcmSize);
            MdLib::FreeMemoryBlock(pcm);
        }
        std::int64_t start = -1, end = -1;
        MdLib::GetSoundConverterLoopArea(&converter, &start, &end);
    }
    MdLib::CloseSoundConverter(&converter);
    MdLib::CloseMemoryStream(stream);
    return total;
}

bool RunOne(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return true;
    const std::uint8_t flags = data[0];
    const std::int64_t total = WholeDecode(data + 1, size - 1, flags);
    if ((flags & 4) || total > WholeLimit)
        StreamPass(data + 1, size - 1, flags);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MdLib::SetCharCodeFormatPublic(MdLib::MD_CHARCODE_UTF8);
    if (MdLib::StartupSoundConversion() < 0) {
        std::fprintf(stderr, "fuzz_sound: the sound conversion did not start\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
