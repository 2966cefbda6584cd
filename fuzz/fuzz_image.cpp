// Images: the bytes after a leading one are an image file. The low three bits of the
// leading byte choose the reader:
//   0 the load pipeline from memory (LoadBaseImageWithAlphaImage: every loader in turn,
//     the platform image loader last, as after the image module start,
//     then mirroring, decompression, colour key or premultiplied alpha as the upper bits
//     choose, and the same bytes again as the alpha image);
//   1 the BMP decoder, 2 the library's own PNG decoder, 3 libpng's path, 4 the JPEG
//     decoder, 5 the TGA decoder, 6 the DDS decoder, 7 the TIFF, "BGRA" and "DBIM"
//     decoders one after another (each refuses another's signature at once), each over a
//     memory stream as the pipeline runs it, with the header-only flag from bit 3.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzHeap.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdExtLib.h"
#include "MdFile.h"
#include "MdBaseImageWin.h"
#include "MdWinAPI.h"
#include "Win32Ole.h"

namespace {

// With MD_FUZZ_REPORTS set, each result is printed (to see what a reader made of an input).
void Report(const char* what, int result, const MdLib::BASEIMAGE& image)
{
    static const bool print = std::getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        std::fprintf(stderr, "report %s: %d (%d x %d)\n", what, result, image.width, image.height);
}

void RunLoader(MdLib::ImageLoaderFunc loader, const std::uint8_t* data, std::size_t size, int headerOnly)
{
    MdLib::MemoryStream* memory = MdLib::OpenMemoryStream(data, size);
    if (memory == nullptr)
        return;
    MdLib::ImageLoaderStream stream;
    stream.callbacks = *MdLib::GetMemoryStreamCallbacks();
    stream.handle = memory;
    MdLib::BASEIMAGE image;
    std::memset(&image, 0, sizeof(image));
    const int result = loader(&stream, &image, headerOnly);
    Report("loader", result, image);
    if (result == 0)
        MdLib::DisposeBaseImage(&image);
    MdLib::CloseMemoryStream(memory);
}

void RunPipeline(const std::uint8_t* data, std::size_t size, std::uint8_t flags)
{
    MdLib::ImageLoadParams params;
    MdLib::InitImageLoadParams(&params, 0);
    params.premultiplyFlag = (flags >> 3) & 1;
    params.decompressFlag = (flags >> 4) & 1;
    params.colorKeyFlag = (flags >> 5) & 1;
    params.keyColor = 0x00FF00FF;
    MdLib::BASEIMAGE image, alpha;
    std::memset(&image, 0, sizeof(image));
    std::memset(&alpha, 0, sizeof(alpha));
    const int result = MdLib::LoadBaseImageWithAlphaImage(&params, nullptr, data, size, 1, data, size, 1, &image,
                                                          &alpha, (flags >> 6) & 1, (flags >> 7) & 1);
    Report("pipeline", result, image);
    if (result >= 0)
        MdLib::DisposeBaseImage(&image);
    if (result == 0)
        MdLib::DisposeBaseImage(&alpha);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MdLib::SetCharCodeFormatPublic(MdLib::MD_CHARCODE_UTF8);
    // The platform image loader's factory, as the image module start makes it.
    MdLib::MakeWinApiTablePresent();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    MdLib::CreateWicImagingFactory();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return true;
    const std::uint8_t flags = data[0];
    const std::uint8_t* image = data + 1;
    const std::size_t imageSize = size - 1;
    const int headerOnly = (flags >> 3) & 1;
    switch (flags & 7) {
    case 0: RunPipeline(image, imageSize, flags); break;
    case 1: RunLoader(&MdLib::DecodeBmpImage, image, imageSize, headerOnly); break;
    case 2: RunLoader(&MdLib::DecodePngImageInMemory, image, imageSize, headerOnly); break;
    case 3: RunLoader(&MdLib::DecodePngImage, image, imageSize, headerOnly); break;
    case 4: RunLoader(&MdLib::DecodeJpegImageEntry, image, imageSize, headerOnly); break;
    case 5: RunLoader(&MdLib::DecodeTgaImage, image, imageSize, headerOnly); break;
    case 6: RunLoader(&MdLib::DecodeDdsImage, image, imageSize, headerOnly); break;
    default:
        RunLoader(&MdLib::DecodeTiffImage, image, imageSize, headerOnly);
        RunLoader(&MdLib::DecodeRawBgraImage, image, imageSize, headerOnly);
        RunLoader(&MdLib::DecodeDbimImage, image, imageSize, headerOnly);
        break;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
