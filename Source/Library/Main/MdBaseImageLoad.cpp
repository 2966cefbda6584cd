// The image load pipeline: a file or memory image is read whole, a memory
// stream opened over it, the loaders tried in their fixed order until one
// accepts the data, and the optional steps run on the result.
#include "MdBaseImageLoad.h"

#include <cstdio>
#include <cstring>

#include "MdBaseImageDraw.h"
#include "MdBaseImageWin.h"
#include "MdExtLib.h"
#include "MdMemory.h"

namespace MdLib {

// The loaders are tried in this order up to the null sentinel, and the first that returns 0 wins,
// so a change of order can change which decoder reads an image.
const ImageLoaderFunc ImageLoaderTable[] = {
    DecodeBmpImage,
    DecodeJpegImageEntry,
    DecodePngImageInMemory,
    DecodePngImage,
    DecodeTgaImage,
    DecodeDdsImage,
    DecodeTiffImage,
    DecodeRawBgraImage,
    DecodeDbimImage,
    nullptr,
};

// The platform list is tried either before or after the built-in list, as PlatformImageLoaderOrder
// says.
const ImageLoaderFunc PlatformImageLoaderTable[] = {
    DecodeImageWithWic,
    nullptr,
};

// These defaults are copied into the params by InitImageLoadParams, so a change affects only
// params set up afterwards.
ImageLoadDefaults ImageLoadDefaultSettings = {};

namespace {

// 0 puts the platform loaders first; any other value puts them after the built-in ones.
int PlatformImageLoaderOrder = 0;

void ClearBaseImage(BASEIMAGE* image) { std::memset(image, 0, sizeof(*image)); }

// Tries one loader list after a seek to 0 and a cleared image each time.
bool TryLoaderTable(const ImageLoaderFunc* table, ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag) {
  for (const ImageLoaderFunc* loader = table; *loader != nullptr; ++loader) {
    stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_SET);
    ClearBaseImage(image);
    // Each loader starts at offset 0 with a zeroed image, so a failed loader's partial writes
    // never reach the next one.
    if ((*loader)(stream, image, headerOnlyFlag) == 0) return true;
  }
  return false;
}

bool IsExactARGB8(const ColorFormat& format) {
  return format.kind == COLOR_FORMAT_KIND_NORMAL && format.channelCount == 0 && format.floatFlag == 0 &&
         format.colorBits == 32 && format.bytesPerPixel == 4 && format.unusedMask == 0 &&
         format.alphaMask == 0xFF000000u && format.redMask == 0x00FF0000u && format.greenMask == 0x0000FF00u &&
         format.blueMask == 0x000000FFu;
}

// The colour key under the premultiply option: the image becomes ARGB8 and
// every pixel of the key colour becomes 0. 0 or -1.
int ApplyColorKeyTransparency(BASEIMAGE* image, std::uint32_t keyColor) {
  // Compressed images are decompressed before the conversion.
  if (image->format.kind != COLOR_FORMAT_KIND_NORMAL && DecompressBaseImage(image, 1) != 0) return -1;
  if (!IsExactARGB8(image->format)) {
    BASEIMAGE converted;
    std::memset(&converted, 0, sizeof(converted));
    if (CreateARGB8BaseImage(image->width, image->height, &converted) != 0) {
      DisposeBaseImage(&converted);
      return -1;
    }
    CopyBaseImageAt(0, 0, image, &converted);
    DisposeBaseImage(image);
    *image = converted;
  }
  // The key is compared with alpha forced to 0xFF, since the converted pixels carry alpha. A
  // matching pixel becomes all zero, which is transparent black.
  const std::uint32_t key = keyColor | 0xFF000000u;
  auto* pixels = static_cast<std::uint8_t*>(image->pixels);
  for (int y = 0; y < image->height; ++y) {
    std::uint8_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->pitch);
    for (int x = 0; x < image->width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + 4 * static_cast<std::size_t>(x), 4);
      if (pixel == key) std::memset(row + 4 * static_cast<std::size_t>(x), 0, 4);
    }
  }
  return 0;
}

}  // namespace

int SetPlatformImageLoaderOrder(int order) {
  PlatformImageLoaderOrder = order;
  return 0;
}

int GetPlatformImageLoaderOrder() { return PlatformImageLoaderOrder; }

int SetImageLoadColorKeyFlag(int flag) {
  ImageLoadDefaultSettings.colorKeyFlag = flag;
  return 0;
}

int SetImageLoadKeyColor(std::uint32_t keyColor) {
  ImageLoadDefaultSettings.keyColor = keyColor;
  return 0;
}

int SetImageLoadPremultiplyFlag(int flag) {
  ImageLoadDefaultSettings.premultiplyFlag = flag;
  return 0;
}

int SetImageLoadDecompressFlag(int flag) {
  ImageLoadDefaultSettings.decompressFlag = flag;
  return 0;
}

// Appends to the defaults. Returns -1 for a null loader or a full list.
int AddImageLoadUserLoader(ImageUserLoaderFunc loader) {
  if (loader == nullptr || ImageLoadDefaultSettings.userLoaderCount >= IMAGE_USER_LOADER_MAX) return -1;
  ImageLoadDefaultSettings.userLoaders[ImageLoadDefaultSettings.userLoaderCount++] = loader;
  return 0;
}

int ClearImageLoadUserLoaders() {
  for (ImageUserLoaderFunc& loader : ImageLoadDefaultSettings.userLoaders) loader = nullptr;
  ImageLoadDefaultSettings.userLoaderCount = 0;
  return 0;
}

// Only the user loaders and the header flag are set here; every other field is left as it was.
int InitImageLoadParamsBase(ImageLoadParams* params, int headerOnlyFlag) {
  for (int i = 0; i < IMAGE_USER_LOADER_MAX; ++i) params->userLoaders[i] = ImageLoadDefaultSettings.userLoaders[i];
  params->userLoaderCount = ImageLoadDefaultSettings.userLoaderCount;
  params->headerOnlyFlag = headerOnlyFlag;
  return 0;
}

// Takes a snapshot of the defaults and of the current file and memory stream callbacks.
int InitImageLoadParams(ImageLoadParams* params, int headerOnlyFlag) {
  InitImageLoadParamsBase(params, headerOnlyFlag);
  params->fileFunctions = *GetActiveFileStreamFunctions();
  params->fileCallbacks = *GetFileStreamCallbacks();
  params->memoryCallbacks = *GetMemoryStreamCallbacks();
  params->premultiplyFlag = ImageLoadDefaultSettings.premultiplyFlag;
  params->decompressFlag = ImageLoadDefaultSettings.decompressFlag;
  params->colorKeyFlag = ImageLoadDefaultSettings.colorKeyFlag;
  params->keyColor = ImageLoadDefaultSettings.keyColor;
  return 0;
}

namespace {

// There is one buffer per thread, so loads on different threads do not overwrite each other's
// message.
thread_local char DecodeFailure[256];

}  // namespace

const char* GetImageDecodeFailure() { return DecodeFailure; }

void NoteImageDecodeFailure(const char* decoder, const char* message) {
  // snprintf truncates the "decoder: message" text to 255 characters plus the terminator.
  std::snprintf(DecodeFailure, sizeof(DecodeFailure), "%s: %s", decoder != nullptr ? decoder : "",
                message != nullptr ? message : "");
}

void ClearImageDecodeFailure() { DecodeFailure[0] = '\0'; }

// Tries, in order, the user loaders, the platform loaders when the order is 0, the built-in table,
// then the platform loaders when the order is not 0. Returns 0 at the first success, or -1 with a
// zeroed image. The failure text is cleared first so it reflects only this run.
int RunImageLoaders(const ImageLoadParams* params, ImageLoaderStream* stream, BASEIMAGE* image) {
  ClearImageDecodeFailure();
  ClearBaseImage(image);
  int userCount = params->userLoaderCount;
  if (userCount > IMAGE_USER_LOADER_MAX) userCount = IMAGE_USER_LOADER_MAX;
  for (int i = 0; i < userCount; ++i) {
    if (params->userLoaders[i] == nullptr) continue;
    stream->callbacks.Seek(stream->handle, 0, FILE_SEEK_SET);
    ClearBaseImage(image);
    // User loaders are never given the header-only flag.
    if (params->userLoaders[i](stream, image) == 0) return 0;
  }
  const int headerOnly = params->headerOnlyFlag;
  if (PlatformImageLoaderOrder == 0 && TryLoaderTable(PlatformImageLoaderTable, stream, image, headerOnly)) return 0;
  if (TryLoaderTable(ImageLoaderTable, stream, image, headerOnly)) return 0;
  if (PlatformImageLoaderOrder != 0 && TryLoaderTable(PlatformImageLoaderTable, stream, image, headerOnly)) return 0;
  ClearBaseImage(image);
  return -1;
}

// Returns 0 or -1. On success the result is either *image, or the pair *bitmapInfo and *dibPixels
// when dibFlag is set.
int LoadBaseImageWithParams(const ImageLoadParams* params, const WCHAR* path, const void* data, std::size_t size,
                            int fromMemoryFlag, int dibFlag, int mirrorFlag, int alphaImageFlag, BASEIMAGE* image,
                            void** bitmapInfo, void** dibPixels) {
  // 1. The source, whole in memory.
  void* fileBuffer = nullptr;
  const void* source = data;
  std::size_t sourceSize = size;
  if (fromMemoryFlag != 0) {
    // Memory data is used in place, without a copy.
    if (data == nullptr) return -1;
  } else {
    const FileStreamFunctions& file = params->fileFunctions;
    if (path == nullptr || file.Open == nullptr || file.Close == nullptr || file.Tell == nullptr ||
        file.Seek == nullptr || file.Read == nullptr) {
      return -1;
    }
    void* handle = file.Open(path, 0, 1, 0);
    if (handle == nullptr) return -1;
    file.Seek(handle, 0, FILE_SEEK_END);
    const std::int64_t fileSize = file.Tell(handle);
    file.Seek(handle, 0, FILE_SEEK_SET);
    // A negative size, which is a failed Tell, or one beyond size_t is refused.
    if (fileSize < 0 || static_cast<std::uint64_t>(fileSize) > SIZE_MAX) {
      file.Close(handle);
      return -1;
    }
    sourceSize = static_cast<std::size_t>(fileSize);
    fileBuffer = AllocMemoryBlock(sourceSize, __FILE__, __LINE__);
    const bool read = fileBuffer != nullptr &&
                      (sourceSize == 0 || file.Read(fileBuffer, 1, sourceSize, handle) == sourceSize);
    file.Close(handle);
    if (!read) {
      FreeMemoryBlock(fileBuffer);
      return -1;
    }
    source = fileBuffer;
  }
  // The stream reads the bytes in place. It is closed before fileBuffer is freed on every path
  // below.
  MemoryStream* memory = OpenMemoryStream(source, sourceSize);
  if (memory == nullptr) {
    FreeMemoryBlock(fileBuffer);
    return -1;
  }

  // 2. The loaders.
  ImageLoaderStream stream;
  stream.callbacks = params->memoryCallbacks;
  stream.handle = memory;
  BASEIMAGE loaded;
  const int found = RunImageLoaders(params, &stream, &loaded);
  // The stream is closed through the params' memory callbacks when they provide a Close, otherwise
  // directly.
  if (stream.callbacks.Close != nullptr) {
    stream.callbacks.Close(memory);
  } else {
    CloseMemoryStream(memory);
  }
  // RunImageLoaders has already zeroed loaded on failure, so only the buffer remains to free.
  if (found != 0) {
    FreeMemoryBlock(fileBuffer);
    return -1;
  }

  // 3. A header is all that was asked for.
  if (params->headerOnlyFlag != 0) {
    *image = loaded;
    FreeMemoryBlock(fileBuffer);
    return 0;
  }

  int result = 0;
  // 4. Mirroring.
  if (mirrorFlag == 1) {
    // Mirroring needs plain pixels, so the image is decompressed first.
    if (DecompressBaseImage(&loaded, 1) != 0) {
      result = -1;
    } else {
      // The result is not checked; an unsupported format is left as it is.
      FlipBaseImageX(&loaded);
    }
  }
  // 5. Block decompression.
  if (result == 0 && params->decompressFlag != 0 && DecompressBaseImage(&loaded, 1) != 0) result = -1;
  // 6. Colour key or premultiplied alpha.
  if (result == 0 && params->premultiplyFlag != 0) {
    // The colour key is used only when the format has no alpha width, the key flag is exactly 1
    // and no separate alpha image is expected. Otherwise alpha is premultiplied.
    if (loaded.format.alphaWidth == 0 && params->colorKeyFlag == 1 && alphaImageFlag == 0) {
      result = ApplyColorKeyTransparency(&loaded, params->keyColor);
    } else {
      result = PremultiplyBaseImageAlpha(&loaded);
    }
  }
  if (result != 0) {
    DisposeBaseImage(&loaded);
    FreeMemoryBlock(fileBuffer);
    return -1;
  }
  // 7. The Windows DIB form, handed out instead of the image: the rows are
  // the image's own pixels when they already have the DIB's layout, else a
  // new copy and the image's pixels go.
  if (dibFlag != 0) {
    FreeMemoryBlock(fileBuffer);
    if (bitmapInfo == nullptr || dibPixels == nullptr || DecompressBaseImage(&loaded, 1) != 0) {
      DisposeBaseImage(&loaded);
      return -1;
    }
    // 1068 bytes cover the 1064 that ConvertBaseImageToDIB clears.
    auto* info = static_cast<BITMAPINFO*>(AllocMemoryBlockZeroed(1068, __FILE__, __LINE__));
    if (info == nullptr) {
      DisposeBaseImage(&loaded);
      return -1;
    }
    const int converted = ConvertBaseImageToDIB(&loaded, info, dibPixels, 0, 0);
    if (converted < 0) {
      DisposeBaseImage(&loaded);
      FreeMemoryBlock(info);
      return -1;
    }
    // A result of 1 means the rows were copied, so the image goes. Otherwise *dibPixels is the
    // image's own block, which now belongs to the caller.
    if (converted == 1) DisposeBaseImage(&loaded);
    *bitmapInfo = info;
    return 0;
  }
  // 8. The image to the caller.
  *image = loaded;
  FreeMemoryBlock(fileBuffer);
  return 0;
}

int LoadBaseImageOrDIB(const WCHAR* path, const void* data, std::size_t size, int fromMemoryFlag, int dibFlag,
                       int mirrorFlag, int alphaImageFlag, BASEIMAGE* image, void** bitmapInfo, void** dibPixels) {
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  return LoadBaseImageWithParams(&params, path, data, size, fromMemoryFlag, dibFlag, mirrorFlag, alphaImageFlag, image,
                                 bitmapInfo, dibPixels);
}

// Returns -1 when the main image fails, 0 when the alpha image loaded as well, and 1 when only the
// main image is present because no alpha image was asked for, the source value is unknown, or the
// alpha load failed.
int LoadBaseImageWithAlphaImage(const ImageLoadParams* params, const WCHAR* path, const void* data, std::size_t size,
                                int fromMemoryFlag, const void* alphaData, std::size_t alphaSize, int alphaSource,
                                BASEIMAGE* image, BASEIMAGE* alphaImage, int mirrorFlag, int alphaImageFlag) {
  if (LoadBaseImageWithParams(params, path, data, size, fromMemoryFlag, 0, mirrorFlag, alphaImageFlag, image, nullptr,
                              nullptr) != 0) {
    return -1;
  }
  if (alphaImage == nullptr) return 1;
  int alphaResult;
  if (alphaSource == 0) {
    // A main image from memory has no path from which to derive the alpha file's name.
    if (path == nullptr) return 1;
    // MakeAlphaImagePath takes the size in bytes, not characters.
    WCHAR alphaPath[1536];
    MakeAlphaImagePath(path, alphaPath, sizeof(alphaPath));
    // The alpha image gets the same mirroring so that its pixels line up with the main image.
    alphaResult = LoadBaseImageWithParams(params, alphaPath, nullptr, 0, 0, 0, mirrorFlag, 0, alphaImage, nullptr,
                                          nullptr);
  } else if (alphaSource == 1) {
    alphaResult = LoadBaseImageWithParams(params, nullptr, alphaData, alphaSize, 1, 0, mirrorFlag, 0, alphaImage,
                                          nullptr, nullptr);
  } else {
    return 1;
  }
  return alphaResult == 0 ? 0 : 1;
}

// Inserts "_a" before the last dot of the whole path, so "pic.b.png" becomes "pic.b_a.png"; a path
// with no dot gets it at the end. Output past the buffer is dropped, and the result always ends
// with a terminator.
int MakeAlphaImagePath(const WCHAR* path, WCHAR* buffer, std::size_t bufferSize) {
  const std::size_t capacity = bufferSize / sizeof(WCHAR);
  if (capacity == 0) return 0;
  std::size_t length = 0;
  // The largest size_t marks that no dot was found.
  std::size_t dot = static_cast<std::size_t>(-1);
  for (; path[length] != 0; ++length) {
    if (path[length] == u'.') dot = length;
  }
  const std::size_t cut = dot == static_cast<std::size_t>(-1) ? length : dot;
  std::size_t out = 0;
  auto put = [&](WCHAR c) {
    // One slot is always kept for the terminator.
    if (out + 1 < capacity) buffer[out++] = c;
  };
  for (std::size_t i = 0; i < cut; ++i) put(path[i]);
  put(u'_');
  put(u'a');
  for (std::size_t i = cut; i < length; ++i) put(path[i]);
  buffer[out] = 0;
  return 0;
}

}  // namespace MdLib
