// The platform image loader over the imaging component. The factory is made
// once by the image module start and read, unlocked, by loads on any thread;
// each load makes its own stream, decoder, frame and converter and releases
// them before it returns. The six common 24- and 32-bit layouts are copied as
// decoded, every other one is converted to 32-bit BGRA.
#include "MdBaseImageWin.h"

#include "MdMemory.h"
#include "MdWinAPI.h"
#include "Win32Wic.h"

namespace MdLib {

namespace {

// The one factory every load reads; only CreateWicImagingFactory sets it and only
// ReleaseWicImagingFactory clears it, and no lock guards the read in DecodeImageWithWic.
IWICImagingFactory* g_wicFactory = nullptr;

template <typename Interface>
void ReleaseInterface(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The output format of a decoded frame's format; false: convert to BGRA.
bool SetupDirectFormat(const WICPixelFormatGUID& format, ColorFormat* out) {
  // Each match picks the library colour format whose layout matches the decoded bytes; the comma
  // expression runs the setup and yields true in one statement.
  if (format == GUID_WICPixelFormat32bppBGRA) return SetupColorFormatARGB8(out), true;
  if (format == GUID_WICPixelFormat32bppRGBA) return SetupColorFormatABGR8(out), true;
  if (format == GUID_WICPixelFormat32bppBGR) return SetupColorFormatXRGB8(out), true;
  if (format == GUID_WICPixelFormat32bppRGB) {
    // This layout has no preset here, so it is built from masks: red in the lowest byte, green in
    // the next, blue in the third, and no alpha mask.
    SetupColorFormatFromMasks(out, 32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0);
    return true;
  }
  if (format == GUID_WICPixelFormat24bppBGR) return SetupColorFormatRGB8(out), true;
  if (format == GUID_WICPixelFormat24bppRGB) return SetupColorFormatBGR8(out), true;
  return false;
}

}  // namespace

int DecodeImageWithWic(ImageLoaderStream* stream, BASEIMAGE* image, int) {
  IWICImagingFactory* factory = g_wicFactory;
  if (factory == nullptr) return -1;
  // The memory stream is recognised by its Read callback; only then is the handle cast to a
  // MemoryStream.
  if (stream->callbacks.Read != GetMemoryStreamCallbacks()->Read || stream->handle == nullptr) return -1;
  const auto* memory = static_cast<const MemoryStream*>(stream->handle);
  // InitializeFromMemory takes a DWORD size, so a buffer larger than that is refused rather than
  // cut short.
  if (memory->Data == nullptr || memory->Size > 0xFFFFFFFFu) return -1;

  IWICStream* wicStream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  void* pixels = nullptr;
  // Every resource starts null and is set only once it is obtained, so this one cleanup is correct
  // from any step; it returns -1 so callers can write return fail().
  auto fail = [&] {
    FreeMemoryBlock(pixels);
    ReleaseInterface(converter);
    ReleaseInterface(frame);
    ReleaseInterface(decoder);
    ReleaseInterface(wicStream);
    return -1;
  };

  UINT width = 0, height = 0;
  WICPixelFormatGUID frameFormat{};
  // The chain stops at the first failed call, and later pointers stay null for fail to skip.
  if (FAILED(factory->CreateStream(&wicStream)) ||
      FAILED(wicStream->InitializeFromMemory(const_cast<BYTE*>(memory->Data), static_cast<DWORD>(memory->Size))) ||
      FAILED(factory->CreateDecoderFromStream(wicStream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&width, &height)) ||
      FAILED(frame->GetPixelFormat(&frameFormat))) {
    return fail();
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);

  const bool direct = SetupDirectFormat(frameFormat, &image->format);
  if (!direct) SetupColorFormatARGB8(&image->format);
  // Sizes are worked out in 64 bits: a 1000 x 600 BGRA frame gives pitch 4000 and 2,400,000 bytes;
  // anything above 0x7FFFFFFF is refused so the int fields and the UINT CopyPixels arguments hold
  // it.
  const std::uint64_t pitch = std::uint64_t{width} * static_cast<std::uint64_t>(image->format.bytesPerPixel);
  const std::uint64_t bytes = pitch * height;
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || bytes > 0x7FFFFFFFu) return fail();
  image->pitch = static_cast<int>(pitch);
  image->mipCount = 0;
  image->cubeFaceCount = 0;
  // A zero-sized frame still gets a one-byte block, so a null result means only that allocation
  // failed.
  pixels = AllocMemoryBlock(bytes == 0 ? 1 : static_cast<std::size_t>(bytes), __FILE__, __LINE__);
  if (pixels == nullptr) return fail();

  IWICBitmapSource* source = frame;
  if (!direct) {
    BOOL canConvert = 0;
    // CanConvert is asked before Initialize, and a format that cannot become 32-bit BGRA fails the
    // whole load.
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->CanConvert(frameFormat, GUID_WICPixelFormat32bppBGRA, &canConvert)) || !canConvert ||
        FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeErrorDiffusion, nullptr,
                                     0.0, WICBitmapPaletteTypeMedianCut))) {
      return fail();
    }
    source = converter;
  }
  // A null rectangle copies the whole frame, rows pitch bytes apart, into the block of exactly
  // bytes bytes.
  if (FAILED(source->CopyPixels(nullptr, static_cast<UINT>(pitch), static_cast<UINT>(bytes),
                                static_cast<BYTE*>(pixels)))) {
    return fail();
  }
  // The block now belongs to the image; the local is cleared so the release that follows cannot
  // touch it.
  image->pixels = pixels;
  pixels = nullptr;
  ReleaseInterface(converter);
  ReleaseInterface(frame);
  ReleaseInterface(decoder);
  ReleaseInterface(wicStream);
  return 0;
}

// A factory that already exists is kept, and the loader order is set to 1 whether or not creation
// succeeded.
int CreateWicImagingFactory() {
  void* object = nullptr;
  if (g_wicFactory == nullptr && SUCCEEDED(WinCoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    &object, 0)) &&
      object != nullptr) {
    g_wicFactory = static_cast<IWICImagingFactory*>(object);
  }
  SetPlatformImageLoaderOrder(1);
  return 0;
}

int ReleaseWicImagingFactory() {
  ReleaseInterface(g_wicFactory);
  return 0;
}

}  // namespace MdLib
