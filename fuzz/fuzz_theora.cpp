// Ogg Theora movies: the bytes after a short script are a movie file, opened from memory
// by the Theora decoder (headers, the index of pages, key frames and time frames, the
// decode thread and its stock of pictures), then moved about and drawn as a movie
// handle does, and closed.
//
// After each move the current frame is checked against the rules of the time line: a
// seek lands on the frame asked for, held inside 0 .. frames - 1; a seek by time on the
// whole frames of that time at the movie's rate, held the same way; an advance moves on
// by the count, round past the end. A drawn frame's image has the encoded frame's size
// and every pixel is read.
//
// Input: a byte of set-up (bits 0-2 the stock size less 1, bit 3 no YUV graphs, bits 4-7
// the number of steps), three bytes per step (the step, a 16-bit argument; steps: 0 seek
// to a frame (signed), 1 seek to a time (signed, in hundredths of a second), 2 advance,
// 3 draw, 4 the current frame, 5 the movie's facts), then the file.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzHeap.h"
#include "FuzzSupport.h"
#include "MdBaseImage.h"
#include "MdFile.h"
#include "MdTheora.h"

namespace {

[[noreturn]] void Mismatch(const char* what, long long got, long long want)
{
    std::fprintf(stderr, "==fuzz== Theora decoder: %s is %lld, not %lld\n", what, got, want);
    std::abort();
}

long long Clamp(long long frame, long long count)
{
    return frame < 0 ? 0 : frame > count - 1 ? count - 1 : frame;
}

// Reads every pixel of the image, so that a short buffer is caught.
void ReadImage(const MdLib::BASEIMAGE* image, const MdLib::TheoraMovieInfo& info)
{
    if (image == nullptr)
        Mismatch("the frame image", 0, 1);
    if (image->width < info.width || image->height < info.height || image->pitch < image->width * 4)
        Mismatch("the frame image's width", image->width, info.width);
    volatile unsigned sum = 0;
    for (int y = 0; y < image->height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < image->width * 4; ++x)
            sum = sum + row[x];
    }
}

bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t setup = input.Byte();
    const int stockSize = (setup & 7) + 1;
    const int imageMode = (setup >> 3) & 1;
    const int stepCount = setup >> 4;
    struct Step {
        std::uint8_t kind;
        std::uint16_t argument;
    } steps[16];
    for (int i = 0; i < stepCount; ++i) {
        steps[i].kind = input.Byte();
        steps[i].argument = input.Half();
    }
    MdLib::MemoryStream* stream = MdLib::OpenMemoryStream(input.Here(), input.Left());
    if (stream == nullptr)
        return true;
    MdLib::TheoraDecoder* decoder =
        MdLib::OpenTheoraDecoder(MdLib::GetMemoryStreamCallbacks(), stream, stockSize, imageMode, 0);
    if (decoder == nullptr) {
        MdLib::CloseMemoryStream(stream);
        return true;
    }
    MdLib::TheoraMovieInfo info{};
    if (MdLib::GetTheoraInfo(decoder, &info) != 0 || info.frameCount < 1 || info.width < 1 || info.height < 1 ||
        !(info.frameRate > 0))
        Mismatch("an opened movie's frame count", info.frameCount, 1);
    const long long count = info.frameCount;
    long long frame = MdLib::GetTheoraCurrentFrame(decoder);
    if (frame != 0)
        Mismatch("the frame after the open", frame, 0);
    for (int i = 0; i < stepCount; ++i) {
        const std::int16_t signedArgument = static_cast<std::int16_t>(steps[i].argument);
        switch (steps[i].kind % 6) {
        case 0:
            MdLib::SeekTheoraToFrame(decoder, signedArgument);
            frame = Clamp(signedArgument, count);
            break;
        case 1: {
            const std::int64_t microseconds = std::int64_t{signedArgument} * 10000;
            MdLib::SeekTheoraToTime(decoder, microseconds);
            const double exact = static_cast<double>(microseconds) / (1000000.0 / info.frameRate);
            frame = Clamp(static_cast<long long>(std::trunc(exact)), count);
            break;
        }
        case 2:
            MdLib::AdvanceTheoraFrames(decoder, steps[i].argument);
            frame = (frame + steps[i].argument) % count;
            break;
        case 3:
            MdLib::PrepareTheoraFrameImages(decoder, 1, 1, 1, 0);
            ReadImage(MdLib::GetTheoraFrameImage(decoder), info);
            break;
        case 4:
            break;
        case 5: {
            MdLib::TheoraMovieInfo again{};
            MdLib::GetTheoraInfo(decoder, &again);
            if (again.frameCount != info.frameCount || again.width != info.width || again.height != info.height)
                Mismatch("the movie's frame count", again.frameCount, info.frameCount);
            break;
        }
        }
        const int current = MdLib::GetTheoraCurrentFrame(decoder);
        if (current != frame)
            Mismatch("the current frame", current, frame);
    }
    MdLib::CloseTheoraDecoder(decoder);
    MdLib::CloseMemoryStream(stream);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
