// The imaging component: the factory through CoCreateInstance, GIF frames
// laid onto their screen with the transparent index, interlaced rows,
// uncompressed bitmaps with either header, the converter to 32-bit BGRA, and
// damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "GifTestWriter.h"
#include "Win32Wic.h"

namespace MD_FILE_LOCAL {

using Bytes = std::vector<std::uint8_t>;
using gif_test::GifDesc;
using gif_test::WriteGif;

// A factory made through COM on this thread; COM ends with it.
class WicTest : public testing::Test {
 protected:
  // COM starts in an apartment on the test thread, then the factory is made through
  // CoCreateInstance. A failed ASSERT leaves factory_ null, and TearDown checks for that before
  // Release.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &object),
              S_OK);
    factory_ = static_cast<IWICImagingFactory*>(object);
  }
  void TearDown() override {
    if (factory_ != nullptr) factory_->Release();
    // The factory is released before COM ends on this thread.
    CoUninitialize();
  }

  // The frame of `data`, or the failing step's result.
  HRESULT Decode(IWICImagingFactory* factory, Bytes& data, IWICBitmapFrameDecode** frame) {
    *frame = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    HRESULT result = factory->CreateStream(&stream);
    if (SUCCEEDED(result)) result = stream->InitializeFromMemory(data.data(), static_cast<DWORD>(data.size()));
    if (SUCCEEDED(result)) result = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, frame);
    if (decoder != nullptr) decoder->Release();
    if (stream != nullptr) stream->Release();
    return result;
  }

  struct Picture {
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    Bytes pixels;     // as the frame gives them, rows without padding
    Bytes bgra;       // through the converter
  };

  // data is taken by value, so the buffer lives until the frame is released at the end. Bytes per
  // pixel follow the format: 1 for 8bpp indexed, 3 for 24bpp BGR and 4 otherwise. The stride is
  // width × bpp, so rows come without padding. A 4 x 3 indexed frame gives 12 index bytes and 48
  // BGRA bytes.
  Picture Read(Bytes data) {
    Picture picture;
    IWICBitmapFrameDecode* frame = nullptr;
    EXPECT_EQ(Decode(factory_, data, &frame), S_OK);
    // If the decode fails, the EXPECT above has already recorded it, and an empty picture is
    // returned.
    if (frame == nullptr) return picture;
    frame->GetSize(&picture.width, &picture.height);
    frame->GetPixelFormat(&picture.format);
    const UINT bpp = picture.format == GUID_WICPixelFormat8bppIndexed ? 1
                     : picture.format == GUID_WICPixelFormat24bppBGR ? 3 : 4;
    picture.pixels.resize(std::size_t{picture.width} * picture.height * bpp);
    EXPECT_EQ(frame->CopyPixels(nullptr, picture.width * bpp, static_cast<UINT>(picture.pixels.size()),
                                picture.pixels.data()), S_OK);
    IWICFormatConverter* converter = nullptr;
    EXPECT_EQ(factory_->CreateFormatConverter(&converter), S_OK);
    EXPECT_EQ(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeErrorDiffusion, nullptr, 0.0,
                                    WICBitmapPaletteTypeMedianCut), S_OK);
    picture.bgra.resize(std::size_t{picture.width} * picture.height * 4);
    EXPECT_EQ(converter->CopyPixels(nullptr, picture.width * 4, static_cast<UINT>(picture.bgra.size()),
                                    picture.bgra.data()), S_OK);
    converter->Release();
    frame->Release();
    return picture;
  }

  IWICImagingFactory* factory_ = nullptr;
};

// Writes the low byte first. Any bits above 16 are dropped by the casts.
void PutLE16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Writes the low half, then the high half, so 0x12345678 becomes 78 56 34 12.
void PutLE32(Bytes& out, std::uint32_t v) {
  PutLE16(out, v & 0xFFFF);
  PutLE16(out, v >> 16);
}

// A bitmap file: header of 12 or 40 bytes, palette bytes and rows as given.
Bytes BuildBitmap(std::uint32_t headerSize, std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
                  const Bytes& palette, const Bytes& rows) {
  // A 12-byte header holds 16-bit width, height, planes and bits. The 40-byte form holds them at
  // 32 bits, then the compression and five zero fields.
  Bytes header;
  PutLE32(header, headerSize);
  if (headerSize == 12) {
    PutLE16(header, static_cast<std::uint32_t>(width));
    PutLE16(header, static_cast<std::uint32_t>(height));
    PutLE16(header, 1);
    PutLE16(header, static_cast<std::uint32_t>(bits));
  } else {
    PutLE32(header, static_cast<std::uint32_t>(width));
    PutLE32(header, static_cast<std::uint32_t>(height));
    PutLE16(header, 1);
    PutLE16(header, static_cast<std::uint32_t>(bits));
    PutLE32(header, compression);
    for (int i = 0; i < 5; ++i) PutLE32(header, 0);
  }
  Bytes out = {'B', 'M'};
  // The rows begin after the 14-byte file header, the info header and the palette. A 40-byte
  // header with no palette gives 54, and the file size is that plus the row bytes.
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + header.size() + palette.size());
  PutLE32(out, static_cast<std::uint32_t>(offset + rows.size()));
  PutLE32(out, 0);
  PutLE32(out, offset);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Screen 4 x 3, background index 1; the frame 2 x 2 at (1, 1) with indices
// 0 1 / 3 2; colours 0 red, 1 green, 2 blue, 3 white.
GifDesc SmallGif(int transparent) {
  GifDesc desc;
  desc.screenWidth = 4;
  desc.screenHeight = 3;
  desc.background = 1;
  desc.left = 1;
  desc.top = 1;
  desc.width = 2;
  desc.height = 2;
  desc.transparent = transparent;
  desc.colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  desc.pixels = {0, 1, 3, 2};
  return desc;
}

// Row 1 holds indices 3 0 1 3. With 3 transparent, its four BGRA pixels are 0 0 0 0, red 0 0 255
// 255, green 0 255 0 255, then 0 0 0 0. Without transparency, the uncovered ends are green. Bytes
// 16 to 32 are row 1, since each row is 4 pixels of 4 bytes.
TEST_F(WicTest, GifFrameLiesOnItsScreenWithTheTransparentIndexAtAlphaZero) {
  struct Case {
    const char* name;
    int transparent;
    bool localMap;
    Bytes indices;   // 4 x 3, rows top first
    Bytes bgraRow1;  // the second row through the converter
  };
  // Uncovered pixels take the transparent index when there is one, else the
  // background index 1 (green).
  const Case cases[] = {
      {"transparent 3", 3, false, {3, 3, 3, 3, 3, 0, 1, 3, 3, 3, 2, 3},
       {0, 0, 0, 0, 0, 0, 255, 255, 0, 255, 0, 255, 0, 0, 0, 0}},
      {"transparent 3, local map", 3, true, {3, 3, 3, 3, 3, 0, 1, 3, 3, 3, 2, 3},
       {0, 0, 0, 0, 0, 0, 255, 255, 0, 255, 0, 255, 0, 0, 0, 0}},
      {"no transparency", -1, false, {1, 1, 1, 1, 1, 0, 1, 1, 1, 3, 2, 1},
       {0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifDesc desc = SmallGif(c.transparent);
    desc.localMap = c.localMap;
    const Picture picture = Read(WriteGif(desc));
    EXPECT_EQ(picture.width, 4u);
    EXPECT_EQ(picture.height, 3u);
    EXPECT_TRUE(picture.format == GUID_WICPixelFormat8bppIndexed);
    EXPECT_EQ(picture.pixels, c.indices);
    ASSERT_EQ(picture.bgra.size(), 48u);
    EXPECT_EQ(Bytes(picture.bgra.begin() + 16, picture.bgra.begin() + 32), c.bgraRow1);
  }
  // The white pixel (index 3) is opaque when 3 is not the transparent index.
  const Picture opaque = Read(WriteGif(SmallGif(-1)));
  // Bytes 36 to 40 are pixel 9, which is row 2, column 1, where index 3 sits.
  EXPECT_EQ(Bytes(opaque.bgra.begin() + 36, opaque.bgra.begin() + 40), (Bytes{255, 255, 255, 255}));
}

// Ten rows stored in the four passes (rows 0 8, 4, 2 6, 1 3 5 7 9) come back
// in picture order.
TEST_F(WicTest, InterlacedGifRowsComeBackInPictureOrder) {
  // Each row's first index is its row number and its second is 15. The 16-colour map holds every
  // index 0 to 15, so the returned pixels match desc.pixels only if each row went back to its
  // place.
  GifDesc desc;
  desc.screenWidth = 2;
  desc.screenHeight = 10;
  desc.width = 2;
  desc.height = 10;
  desc.interlace = true;
  std::vector<gif_test::GifColour> colours;
  for (int i = 0; i < 16; ++i) colours.push_back({static_cast<std::uint8_t>(i), 0, 0});
  desc.colours = colours;
  for (int row = 0; row < 10; ++row) desc.pixels.insert(desc.pixels.end(), {static_cast<std::uint8_t>(row), 15});
  const Picture picture = Read(WriteGif(desc));
  EXPECT_EQ(picture.pixels, desc.pixels);
}

TEST_F(WicTest, UncompressedBitmapsWithEitherHeader) {
  struct Case {
    const char* name;
    Bytes file;
    WICPixelFormatGUID format;
    Bytes pixels;   // rows top first, no padding
    Bytes bgra;
  };
  // 12-byte header, 8 bits, 2 x 2 bottom-up, palette of 3-byte entries
  // (blue, green, red): 0 = (1, 2, 3), 1 = (4, 5, 6).
  const Bytes core8 = BuildBitmap(12, 2, 2, 8, 0, {1, 2, 3, 4, 5, 6}, {1, 0, 0, 0, 0, 1, 0, 0});
  // 12-byte header, 24 bits, 1 x 2 bottom-up: rows padded to 4.
  const Bytes core24 = BuildBitmap(12, 1, 2, 24, 0, {}, {10, 20, 30, 0, 40, 50, 60, 0});
  // 40-byte header, 24 bits, top-down (height -1), 2 x 1.
  const Bytes info24 = BuildBitmap(40, 2, -1, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0});
  // 40-byte header, 32 bits: the fourth byte is not alpha.
  const Bytes info32 = BuildBitmap(40, 1, 1, 32, 0, {}, {7, 8, 9, 0});
  // 40-byte header, 1 bit, 10 x 1: 1010 0101 10, palette 4-byte entries.
  const Bytes info1 = BuildBitmap(40, 10, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, {0xA5, 0x80, 0, 0});
  const Case cases[] = {
      {"core 8-bit", core8, GUID_WICPixelFormat8bppIndexed, {0, 1, 1, 0},
       {1, 2, 3, 255, 4, 5, 6, 255, 4, 5, 6, 255, 1, 2, 3, 255}},
      {"core 24-bit", core24, GUID_WICPixelFormat24bppBGR, {40, 50, 60, 10, 20, 30}, {40, 50, 60, 255, 10, 20, 30, 255}},
      {"info 24-bit top-down", info24, GUID_WICPixelFormat24bppBGR, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"info 32-bit", info32, GUID_WICPixelFormat32bppBGR, {7, 8, 9, 0}, {7, 8, 9, 255}},
      {"info 1-bit", info1, GUID_WICPixelFormat8bppIndexed, {1, 0, 1, 0, 0, 1, 0, 1, 1, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = Read(c.file);
    EXPECT_TRUE(picture.format == c.format);
    EXPECT_EQ(picture.pixels, c.pixels);
    if (!c.bgra.empty()) {
      EXPECT_EQ(picture.bgra, c.bgra);
    }
  }
}

TEST_F(WicTest, RefusesWhatItDoesNotRead) {
  const Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13};
  // The run-length file carries a 1024-byte palette, and the bit-field file carries 12 bytes of
  // masks.
  const Bytes rle = BuildBitmap(40, 2, 2, 8, 1, Bytes(1024, 0), {2, 0, 0, 1});
  const Bytes fields = BuildBitmap(40, 1, 1, 16, 3, {0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0}, {1, 2, 0, 0});
  const Bytes sixteen = BuildBitmap(40, 1, 1, 16, 0, {}, {1, 2, 0, 0});
  // Two 24-bit rows of width 2 need 8 bytes each, 16 in all, but only 9 are given.
  const Bytes shortRows = BuildBitmap(40, 2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 1});
  const Bytes zeroWidth = BuildBitmap(40, 0, 1, 24, 0, {}, {1, 2, 3, 0});
  // 0x7FFFFFFF squared, times 3 bytes, is far beyond 2 GiB.
  const Bytes huge = BuildBitmap(40, 0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {}, {1, 2, 3, 0});
  GifDesc noFrame = SmallGif(3);
  Bytes gifHeaderOnly = WriteGif(noFrame);
  // 13 bytes of header and screen descriptor, plus the 4 × 3 bytes of the global map, keep
  // everything up to the first image.
  gifHeaderOnly.resize(13 + 12);   // header, screen, global map of 4 entries
  gifHeaderOnly.push_back(0x3B);   // the trailer at once
  struct Case {
    const char* name;
    Bytes file;
    bool decoderRefuses;   // at CreateDecoderFromStream, else at GetFrame
  };
  const Case cases[] = {
      {"PNG", png, true},
      {"run-length bitmap", rle, false},
      {"bit-field bitmap", fields, false},
      {"16-bit bitmap", sixteen, false},
      {"rows missing", shortRows, false},
      {"width 0", zeroWidth, false},
      {"over 2 GiB", huge, false},
      {"GIF without a frame", gifHeaderOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = c.file;
    IWICStream* stream = nullptr;
    ASSERT_EQ(factory_->CreateStream(&stream), S_OK);
    ASSERT_EQ(stream->InitializeFromMemory(data.data(), static_cast<DWORD>(data.size())), S_OK);
    IWICBitmapDecoder* decoder = nullptr;
    const HRESULT made = factory_->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    if (c.decoderRefuses) {
      EXPECT_EQ(made, WINCODEC_ERR_COMPONENTNOTFOUND);
      EXPECT_EQ(decoder, nullptr);
    } else {
      ASSERT_EQ(made, S_OK);
      // frame starts as a non-null value, so the check below proves that a failed GetFrame writes
      // nullptr.
      IWICBitmapFrameDecode* frame = reinterpret_cast<IWICBitmapFrameDecode*>(&data);
      EXPECT_TRUE(FAILED(decoder->GetFrame(0, &frame)));
      EXPECT_EQ(frame, nullptr);
      decoder->Release();
    }
    stream->Release();
  }
}

TEST_F(WicTest, CopyAndConverterArgumentsAreChecked) {
  // Stored bottom-up, the top row is 7 to 12 and the bottom row is 1 to 6, each padded from 6 to 8
  // bytes.
  Bytes data = BuildBitmap(40, 2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(Decode(factory_, data, &frame), S_OK);
  Bytes out(12, 0xEE);
  const WICRect right{1, 0, 1, 2};
  // The rectangle is column 1 of both rows, so the output is 10 11 12 from the top row and 4 5 6
  // from the bottom, at stride 3 into 6 bytes.
  EXPECT_EQ(frame->CopyPixels(&right, 3, 6, out.data()), S_OK);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{10, 11, 12, 4, 5, 6}));
  // X 1 with width 2 reaches column 3 of a 2-wide frame.
  const WICRect outside{1, 0, 2, 1};
  EXPECT_EQ(frame->CopyPixels(&outside, 6, 12, out.data()), E_INVALIDARG);
  EXPECT_EQ(frame->CopyPixels(nullptr, 5, 12, out.data()), E_INVALIDARG);    // stride under a row
  EXPECT_EQ(frame->CopyPixels(nullptr, 6, 11, out.data()), E_INVALIDARG);    // buffer one byte short
  EXPECT_EQ(frame->CopyPixels(nullptr, 6, 12, nullptr), E_INVALIDARG);

  IWICFormatConverter* converter = nullptr;
  ASSERT_EQ(factory_->CreateFormatConverter(&converter), S_OK);
  // 2 is neither TRUE nor FALSE, so each check below proves that CanConvert wrote can.
  BOOL can = 2;
  struct Case {
    WICPixelFormatGUID from, to;
    BOOL can;
  };
  // Only the three formats the decoders produce convert to 32bppBGRA.
  const Case cases[] = {
      {GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat32bppBGRA, 1},
      {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat32bppBGRA, 1},
      {GUID_WICPixelFormat32bppBGR, GUID_WICPixelFormat32bppBGRA, 1},
      {GUID_WICPixelFormat24bppRGB, GUID_WICPixelFormat32bppBGRA, 0},
      {GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat24bppBGR, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converter->CanConvert(c.from, c.to, &can), S_OK);
    EXPECT_EQ(can, c.can);
  }
  // CopyPixels before Initialize gives WINCODEC_ERR_NOTINITIALIZED.
  EXPECT_EQ(converter->CopyPixels(nullptr, 8, 16, out.data()), WINCODEC_ERR_NOTINITIALIZED);
  // The refused target leaves the converter uninitialized, so the next Initialize succeeds. A
  // second successful Initialize is refused with WINCODEC_ERR_WRONGSTATE.
  EXPECT_EQ(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                  WICBitmapPaletteTypeCustom), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  ASSERT_EQ(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                  WICBitmapPaletteTypeCustom), S_OK);
  EXPECT_EQ(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                  WICBitmapPaletteTypeCustom), WINCODEC_ERR_WRONGSTATE);
  // The converter keeps the frame alive.
  frame->Release();
  Bytes bgra(16);
  EXPECT_EQ(converter->CopyPixels(nullptr, 8, 16, bgra.data()), S_OK);
  // The top row 7 to 12 comes first, then 1 to 6, each pixel with alpha 255.
  EXPECT_EQ(bgra, (Bytes{7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}));
  converter->Release();
}

// The factory's objects need no COM start of their own: a thread that never
// started COM decodes with the factory made here.
TEST_F(WicTest, AnotherThreadDecodesWithoutStartingCom) {
  const Bytes file = WriteGif(SmallGif(3));
  Bytes indices;
  // indices is written only by the worker and read only after join.
  std::thread([&] {
    Bytes data = file;
    IWICBitmapFrameDecode* frame = nullptr;
    if (SUCCEEDED(Decode(factory_, data, &frame))) {
      indices.resize(12);
      frame->CopyPixels(nullptr, 4, 12, indices.data());
      frame->Release();
    }
  }).join();
  EXPECT_EQ(indices, (Bytes{3, 3, 3, 3, 3, 0, 1, 3, 3, 3, 2, 3}));
}

TEST_F(WicTest, CutAndFlippedFilesFailOrDecodeCleanly) {
  GifDesc interlaced;
  interlaced.screenWidth = 5;
  interlaced.screenHeight = 9;
  interlaced.width = 5;
  interlaced.height = 9;
  interlaced.interlace = true;
  interlaced.transparent = 2;
  interlaced.colours = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  // i × 7 % 4 spreads the indices 0 to 3 over the picture, including the transparent index 2.
  for (int i = 0; i < 45; ++i) interlaced.pixels.push_back(static_cast<std::uint8_t>(i * 7 % 4));
  GifDesc local = SmallGif(3);
  local.localMap = true;
  const std::vector<Bytes> files = {
      WriteGif(SmallGif(3)),
      WriteGif(local),
      WriteGif(interlaced),
      BuildBitmap(12, 3, 2, 4, 0, {1, 2, 3, 4, 5, 6}, {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}),
      BuildBitmap(40, 3, -2, 24, 0, {}, Bytes(24, 9)),
      BuildBitmap(40, 2, 2, 8, 0, Bytes(16, 3), {1, 2, 0, 0, 3, 0, 0, 0}),
  };
  // Any decode may fail. One that succeeds must convert the whole frame to BGRA with S_OK.
  auto decodeAll = [&](Bytes data) {
    IWICBitmapFrameDecode* frame = nullptr;
    if (FAILED(Decode(factory_, data, &frame))) return;
    UINT width = 0, height = 0;
    frame->GetSize(&width, &height);
    IWICFormatConverter* converter = nullptr;
    ASSERT_EQ(factory_->CreateFormatConverter(&converter), S_OK);
    ASSERT_EQ(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom), S_OK);
    // The buffer size is worked out in size_t, from the size the damaged frame reports.
    Bytes out(std::size_t{width} * height * 4);
    EXPECT_EQ(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(out.size()), out.data()), S_OK);
    converter->Release();
    frame->Release();
  };
  for (const Bytes& file : files) {
    ASSERT_FALSE(file.empty());
    // Tries every proper prefix, from empty to one byte short.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
      decodeAll(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
      // Each byte is XORed with all bits, the top bit, bit 4 and the lowest bit in turn.
      for (std::uint8_t flip : {0xFF, 0x80, 0x10, 0x01}) {
        Bytes damaged = file;
        damaged[at] ^= flip;
        decodeAll(damaged);
      }
    }
  }
}

}  // namespace
