// Image formats read and written through external libraries: the library's
// own PNG decoder over libdeflate for the common PNG files, libpng for the rest and
// for saving, libjpeg for JPEG files and libtiff for TIFF files. The decoders keep the loader
// contract of MdBaseImageLoad.h; errors inside libpng and libjpeg come back
// as -1, never as a process exit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdBaseImageLoad.h"
#include "Win32Types.h"

struct IBaseFilter;
struct IPin;
struct IMediaSample;

namespace MdLib {

struct SoundConverter;

// ---- PNG ----

// Decodes non-interlaced PNG files straight from a memory stream; refuses
// every other stream and every file it does not handle, so that libpng reads it.
int DecodePngImageInMemory(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);
// Reads any PNG file through libpng.
int DecodePngImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);

// The read record of libpng's read function: the stream and the bytes from
// its position at set-up to its end.
struct PngStreamReadRecord {
  ImageLoaderStream* stream;
  std::int64_t dataSize;
};

// Writes an 8-bit RGB PNG file (RGBA when the image has alpha). 0 or -1.
int SaveBaseImageToPngFile(const WCHAR* fileName, BASEIMAGE* image, int compressionLevel);
int SaveBaseImageToPng(const WCHAR* fileName, BASEIMAGE* image, int compressionLevel);

// ---- rows for the writers ----

// The rows the PNG and JPEG writers hand to their library: one memory block a
// row of width x channels bytes, 8-bit red, green, blue (and alpha when
// channels is 4) of every pixel. The row array is zeroed and *rowCount set
// before any row is made, so that FreeExtLibWriteRows frees whatever was made
// when a row allocation fails. 0 or -1.
int BuildExtLibWriteRows(BASEIMAGE* image, int channels, std::uint8_t*** rows, int* rowCount);
// Frees the rows and their array (nothing when *rows is null); *rows becomes null.
void FreeExtLibWriteRows(std::uint8_t*** rows, int rowCount);

// ---- JPEG ----

int DecodeJpegImageEntry(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);
int DecodeJpegImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);

// Writes a baseline RGB JPEG file; sampling has no effect. 0 or -1.
int SaveBaseImageToJpegFile(const WCHAR* fileName, BASEIMAGE* image, int quality, int sampling);
int SaveBaseImageToJpeg(const WCHAR* fileName, BASEIMAGE* image, int quality);

// ---- TIFF ----

// Any TIFF that libtiff's RGBA strip reader converts, as ARGB8.
int DecodeTiffImage(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);

// ---- DirectShow: the MP3 converter's graph ----

// The filter's first pin of the direction (0 input, 1 output), counted (the
// caller releases it), or null.
IPin* FindGraphFilterPin(IBaseFilter* filter, int direction);

// PCM beyond this many bytes is refused: collection stops as after a failed
// growth.
constexpr std::int64_t kGrabbedPcmLimit = 0x80000000LL;   // 2 GiB
// Grows the collection buffer in steps of this many bytes.
constexpr std::int64_t kGrabbedPcmGrowth = 1048576;

// The sample grabber's callback of the MP3 converter: appends the sample's
// data to the converter's PCM (its DirectShowMp3State), growing the buffer in
// 1 MB steps. When a growth fails or would pass kGrabbedPcmLimit the buffer is
// freed and left null, and later samples are ignored. The times and the
// type-changed flag are not used. Always S_OK. Runs on the graph's streaming
// thread while the converter's owner waits; nothing else touches the state.
HRESULT AppendGrabbedSample(IMediaSample* sample, LONGLONG start, LONGLONG end, BOOL typeChanged, void* converter);

// Converter type 4: decodes the whole MP3 stream through a DirectShow graph
// (memory reader, the graph's parser and decoder, sample grabber, null
// renderer) into memory, then serves it block by block. 0, or -1 after a
// log line saying which step failed (everything made so far released).
int SetupMp3ConvertDirectShow(SoundConverter* converter);
// The next block of the decoded PCM; -1 at its end.
int DecodeDirectShowBlock(SoundConverter* converter);
// The next block starts at sample x block align, or at the end when that is
// past it.
int SeekDirectShow(SoundConverter* converter, std::int64_t sample);
std::int64_t GetDirectShowTotalBytes(const SoundConverter* converter);
int CloseDirectShowConverter(SoundConverter* converter);

}  // namespace MdLib
