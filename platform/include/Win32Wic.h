// The imaging component as the library's platform image loader uses it: the
// factory (created through CoCreateInstance), a stream over memory, a decoder
// and its frame, and a converter to 32-bit BGRA.
//
// 1. Decoders: GIF (frame 0 composed onto the logical screen, reported as
//    8-bit indexed with the transparent index at alpha 0) and uncompressed
//    BMP (12-byte and 40-byte headers; 1, 4 and 8 bits as 8-bit indexed,
//    24 bits as 24bppBGR, 32 bits as 32bppBGR). Every other format is
//    WINCODEC_ERR_COMPONENTNOTFOUND: the library's own loaders read PNG,
//    JPEG and TIFF with the same libraries a decoder here would use.
// 2. The converter makes 32bppBGRA from each format a decoder reports.
// 3. Objects keep no shared state and need no COM start once the factory
//    exists, so any thread may use its own objects; one object is not to be
//    used by two threads at once.
#pragma once

#include "Win32Ole.h"

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const WICPixelFormatGUID&;

inline constexpr CLSID CLSID_WICImagingFactory = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
inline constexpr IID IID_IWICImagingFactory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};

inline constexpr WICPixelFormatGUID GUID_WICPixelFormat8bppIndexed = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x04}};
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppBGR = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0C}};
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppRGB = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0D}};
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGR = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0E}};
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGRA = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0F}};
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppRGB = {0xD98C6B95, 0x3EFE, 0x47D6, {0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1}};
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppRGBA = {0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};

constexpr HRESULT WINCODEC_ERR_WRONGSTATE = static_cast<HRESULT>(0x88982F04u);
constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = static_cast<HRESULT>(0x88982F0Cu);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = static_cast<HRESULT>(0x88982F62u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = static_cast<HRESULT>(0x88982F80u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = static_cast<HRESULT>(0x88982F81u);

enum WICDecodeOptions : DWORD {
  WICDecodeMetadataCacheOnDemand = 0,
  WICDecodeMetadataCacheOnLoad = 1,
};

enum WICBitmapDitherType : DWORD {
  WICBitmapDitherTypeNone = 0,
  WICBitmapDitherTypeErrorDiffusion = 8,
};

enum WICBitmapPaletteType : DWORD {
  WICBitmapPaletteTypeCustom = 0,
  WICBitmapPaletteTypeMedianCut = 1,
};

struct WICRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

// The converter's palette argument; no palette is ever passed (null).
struct IWICPalette;

// Pixels of a known format and size. CopyPixels copies `rect` (null: the
// whole image) as rows of `stride` bytes into a buffer of `bufferSize` bytes.
struct IWICBitmapSource : IUnknown {
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) = 0;

 protected:
  ~IWICBitmapSource() = default;
};

struct IWICBitmapFrameDecode : IWICBitmapSource {
 protected:
  ~IWICBitmapFrameDecode() = default;
};

struct IWICFormatConverter : IWICBitmapSource {
  virtual HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID target, WICBitmapDitherType dither,
                             IWICPalette* palette, double alphaThreshold, WICBitmapPaletteType paletteType) = 0;
  virtual HRESULT CanConvert(REFWICPixelFormatGUID source, REFWICPixelFormatGUID target, BOOL* canConvert) = 0;

 protected:
  ~IWICFormatConverter() = default;
};

// A stream over the caller's memory (not copied: it must outlive the stream
// and every decoder made from it).
struct IWICStream : IUnknown {
  virtual HRESULT InitializeFromMemory(BYTE* buffer, DWORD size) = 0;

 protected:
  ~IWICStream() = default;
};

struct IWICBitmapDecoder : IUnknown {
  virtual HRESULT GetFrameCount(UINT* count) = 0;
  virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;

 protected:
  ~IWICBitmapDecoder() = default;
};

struct IWICImagingFactory : IUnknown {
  virtual HRESULT CreateStream(IWICStream** stream) = 0;
  // `vendor` (null: any) is not consulted: one decoder serves each format.
  virtual HRESULT CreateDecoderFromStream(IWICStream* stream, const GUID* vendor, WICDecodeOptions options,
                                          IWICBitmapDecoder** decoder) = 0;
  virtual HRESULT CreateFormatConverter(IWICFormatConverter** converter) = 0;

 protected:
  ~IWICImagingFactory() = default;
};

// The class behind CLSID_WICImagingFactory, as CoCreateInstance makes it.
HRESULT CreateWicImagingFactoryObject(REFIID iid, void** object);
