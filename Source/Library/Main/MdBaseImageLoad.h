// Reading image files into BASEIMAGEs: the loader stream and the contract that
// every format loader keeps, the ordered loader tables, the load pipeline with
// its per-load settings (ImageLoadParams) and its optional steps, and the BMP
// reader and writer.
//
// A loader reads from a loader stream (stream callbacks plus the handle of
// the open stream), fills a cleared BASEIMAGE and returns 0 when it accepted
// the data, -1 when it refused it (having freed all it allocated). It may
// assume the stream at offset 0 and every image field zero; it never closes
// the stream. With the header-only flag it fills format, width, height and
// pitch and leaves the pixel pointer null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdBaseImage.h"
#include "Win32Gdi.h"
#include "MdFile.h"

namespace MdLib {

// The stream every loader reads: the callbacks, then the stream's handle.
struct ImageLoaderStream {
  StreamCallbackTable callbacks;
  void* handle;
};

// A table loader: (stream, image, header-only flag) -> 0 accepted, -1 refused.
using ImageLoaderFunc = int (*)(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);
// A caller's loader: the same without the header-only flag.
using ImageUserLoaderFunc = int (*)(ImageLoaderStream* stream, BASEIMAGE* image);

// The built-in loaders, tried in order up to the null entry: BMP, JPEG, PNG
// in memory, PNG through libpng, TGA, DDS, TIFF, "BGRA", "DBIM".
extern const ImageLoaderFunc ImageLoaderTable[];
// The loaders over the operating system's image decoder: DecodeImageWithWic.
extern const ImageLoaderFunc PlatformImageLoaderTable[];

// The platform-loader order: 0 the platform loaders run before the built-in
// ones, non-zero after them. 0 at process start; the image module start sets 1.
int SetPlatformImageLoaderOrder(int order);
int GetPlatformImageLoaderOrder();

constexpr int IMAGE_USER_LOADER_MAX = 10;

// The settings of one load.
struct ImageLoadParams {
  ImageUserLoaderFunc userLoaders[IMAGE_USER_LOADER_MAX];  // tried before all others
  int userLoaderCount;                                     // 0 to 10
  int headerOnlyFlag;            // loaders fill only the header; no post-step runs
  FileStreamFunctions fileFunctions;     // open and read a file
  StreamCallbackTable fileCallbacks;     // over file handles
  StreamCallbackTable memoryCallbacks;   // over memory streams; the loaders read through these
  int premultiplyFlag;           // convert the result to premultiplied alpha
  int decompressFlag;            // expand block-compressed results to ARGB8
  int colorKeyFlag;              // 1: under premultiply, key-colour pixels become transparent
  std::uint32_t keyColor;        // 0x00RRGGBB
};

// The process-wide defaults that InitImageLoadParams copies. The draw-state
// start sets the colour-key flag to 1 and the transparent-colour setter the
// key colour; nothing in the library adds user loaders.
struct ImageLoadDefaults {
  ImageUserLoaderFunc userLoaders[IMAGE_USER_LOADER_MAX];
  int userLoaderCount;
  int premultiplyFlag;
  int decompressFlag;
  int colorKeyFlag;
  std::uint32_t keyColor;
};
extern ImageLoadDefaults ImageLoadDefaultSettings;

int SetImageLoadColorKeyFlag(int flag);
int SetImageLoadKeyColor(std::uint32_t keyColor);
int SetImageLoadPremultiplyFlag(int flag);
int SetImageLoadDecompressFlag(int flag);
// Appends a loader to the default user-loader list; -1 when it is full.
int AddImageLoadUserLoader(ImageUserLoaderFunc loader);
int ClearImageLoadUserLoaders();

int InitImageLoadParamsBase(ImageLoadParams* params, int headerOnlyFlag);
int InitImageLoadParams(ImageLoadParams* params, int headerOnlyFlag);

// Tries the user loaders, then the two tables in the platform-loader order,
// seeking the stream to 0 and clearing the image before each. 0 when one
// accepted the data, -1 otherwise.
int RunImageLoaders(const ImageLoadParams* params, ImageLoaderStream* stream, BASEIMAGE* image);

// Why the loaders of the last RunImageLoaders on this thread refused the
// data, as the decoder that stopped on it said it ("libpng: Read Error");
// empty when none gave a reason. The decoders' messages go nowhere else: a
// failed load is reported by whoever asked for it.
const char* GetImageDecodeFailure();
// Kept by a decoder that stops on the data: its library's name and message.
void NoteImageDecodeFailure(const char* decoder, const char* message);
// Forgets the reason, for a load that may fail before the loaders run.
void ClearImageDecodeFailure();

// A Windows DIB (header with its masks or colour table, and pixel rows) as a
// base image. A top-down 16-, 24- or 32-bit bitmap of BI_RGB or BI_BITFIELDS
// is read as it is: its pixels copied into new memory with copyFlag 1, else
// the image points at the caller's pixels, which must outlive it. Any other
// bitmap is drawn through GDI into 24-bit RGB rows in new memory. 1 when the
// image owns new pixel memory, copyFlag when it uses the caller's, -1 when
// the bitmap cannot be read (32-bit BI_RGB, a header that
// IsReadableDibHeader refuses, no memory).
int ConvertDIBToBaseImage(const BITMAPINFO* info, const void* pixels, BASEIMAGE* image, int copyFlag);
// A header whose rows can be read: width and height (either sign) above 0
// and at most 32,768, 1, 4, 8, 16, 24 or 32 bits, BI_RGB, or BI_BITFIELDS of
// 16 to 32 bits with three masks that are each one run of bits inside the
// pixel and do not overlap.
bool IsReadableDibHeader(const BITMAPINFO* info);
// The image as a top-down DIB: info receives a 1068-byte block (header and
// colour table), pixels the rows. 8-bit images (unless force24Flag) keep
// their indices and palette, every other image becomes 24-bit RGB. 1 when
// the rows are new memory, copyFlag when they are the image's own pixels
// (an 8-bit or RGB8 image whose pitch is the DIB's, copyFlag not 1), -1 when
// the image cannot be converted or memory runs out.
int ConvertBaseImageToDIB(BASEIMAGE* image, BITMAPINFO* info, void** pixels, int copyFlag, int force24Flag);
// A GDI bitmap (a top-down DIB section) holding the DIB's pixels, each row
// reversed with mirrorFlag. format, when given, chooses the section's layout
// (16 bits and 32 bits over a non-24-bit source with its masks; a 32-bit
// format over a 24-bit source makes a 24-bit section and is rewritten to
// RGB8). Null on failure (logged).
HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* pixels, int mirrorFlag, ColorFormat* format);
// The same from an image file (path) or image-file memory (data, size).
HBITMAP CreateDIBGraphFromSource(const WCHAR* path, const void* data, std::size_t size, int fromMemoryFlag,
                                 int mirrorFlag, ColorFormat* format);
HBITMAP CreateDIBGraphFromFile(const WCHAR* path, int mirrorFlag, ColorFormat* format);

// Loads an image from a file (path, fromMemoryFlag 0) or from memory (data,
// size), then applies mirroring, decompression, colour key and premultiplied
// alpha as asked. With dibFlag the result is a top-down Windows DIB delivered
// through bitmapInfo (a 1068-byte block) and dibPixels instead of the image,
// both library memory blocks the caller frees. 0 or -1.
int LoadBaseImageWithParams(const ImageLoadParams* params, const WCHAR* path, const void* data,
                            std::size_t size, int fromMemoryFlag, int dibFlag, int mirrorFlag,
                            int alphaImageFlag, BASEIMAGE* image, void** bitmapInfo,
                            void** dibPixels);
int LoadBaseImageOrDIB(const WCHAR* path, const void* data, std::size_t size, int fromMemoryFlag,
                       int dibFlag, int mirrorFlag, int alphaImageFlag, BASEIMAGE* image,
                       void** bitmapInfo, void** dibPixels);

// alphaSource 0: the alpha image is the file MakeAlphaImagePath(path);
// 1: (alphaData, alphaSize) in memory. -1 when the colour image fails, 0 when
// both loaded, 1 when only the colour image loaded.
int LoadBaseImageWithAlphaImage(const ImageLoadParams* params, const WCHAR* path, const void* data,
                                std::size_t size, int fromMemoryFlag, const void* alphaData,
                                std::size_t alphaSize, int alphaSource, BASEIMAGE* image,
                                BASEIMAGE* alphaImage, int mirrorFlag, int alphaImageFlag);

// The alpha image's name of a colour image: "_a" before the last '.' of the
// path (appended when there is none). bufferSize in bytes. 0.
int MakeAlphaImagePath(const WCHAR* path, WCHAR* buffer, std::size_t bufferSize);

// ---- BMP ----

int DecodeBmpImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);
// Writes an uncompressed 8-bit (palette) or 24-bit file. 0 (also when the
// image's layout is not saved and nothing is written) or -1. Like every
// image saver, it writes the file whole (MdFile's WholeFileWriter): a file
// that cannot be written gives -1 and leaves what the name held before.
int SaveBaseImageToBmp(const WCHAR* fileName, BASEIMAGE* image);

// ---- TGA, DDS and the library's raw formats ----

// True-colour and colour-mapped TGA files, raw or run-length, 16, 24 or 32
// bits; the format has no magic number, so only a plausible header is taken.
int DecodeTgaImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);
// DDS files, their data kept as stored (blocks, every mip level and face).
int DecodeDdsImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);
// Writes plain images as an uncompressed DDS file: images holds, face by
// face (6 with cubeFlag, else 1), mipCount images (one when mipCount < 2),
// all of the first one's size of a pixel. 0, or -1 for a format the file
// cannot name, a block-compressed image, or a file that cannot be written.
int SaveBaseImageToDds(const WCHAR* fileName, BASEIMAGE* images, int cubeFlag, int mipCount);
// "BGRA": 8- or 16-bit blue, green, red, alpha channels after a 16-byte header.
int DecodeRawBgraImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);
// "DBIM": a BASEIMAGE with its whole pixel format and its data.
int DecodeDbimImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);

}  // namespace MdLib
