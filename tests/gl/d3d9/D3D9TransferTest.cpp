// Pixels through the Direct3D 9 device, read back from GL: StretchRect from
// YUV surfaces, UpdateTexture of a system-memory texture's changed box,
// ColorFill and Clear, presents to the frame observer, and the rasteriser's
// pixel centres and flat shading.
//
// Expected colours by hand (BT.601, limited range):
//   R = 1.164 (Y - 16) + 1.596 (V - 128)
//   G = 1.164 (Y - 16) - 0.391 (U - 128) - 0.813 (V - 128)
//   B = 1.164 (Y - 16) + 2.018 (U - 128)
//   Y 128, U = V = 128: 1.164 x 112 = 130.4        -> (130, 130, 130)
//   Y 16 (U = V = 128): 0                          -> (0, 0, 0)
//   Y 235 (U = V = 128): 1.164 x 219 = 254.9       -> (255, 255, 255)
//   Y 81, U 90, V 240: R = 75.7 + 178.8 = 254.4, G = 75.7 + 14.9 - 91.1 = -0.5,
//                      B = 75.7 - 76.7 = -1.0      -> (254, 0, 0)
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "D3D9TestSupport.h"
#include "WindowSurface.h"

namespace MD_FILE_LOCAL {

using D3D9Test::D3D9DeviceTest;
using D3D9Test::Held;
using D3D9Test::ReadPixels;

struct Rgb {
  int r, g, b;
};

Rgb RgbOf(std::uint32_t pixel) {
  return Rgb{static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
             static_cast<int>(pixel & 0xFF)};
}

void ExpectNear(std::uint32_t pixel, Rgb expected, const char* where) {
  const Rgb got = RgbOf(pixel);
  EXPECT_LE(std::abs(got.r - expected.r), 1) << where << " red " << got.r;
  EXPECT_LE(std::abs(got.g - expected.g), 1) << where << " green " << got.g;
  EXPECT_LE(std::abs(got.b - expected.b), 1) << where << " blue " << got.b;
}

class D3D9TransferTest : public D3D9DeviceTest {
 protected:
  // An 8 x 8 X8R8G8B8 render target.
  void MakeTarget(UINT width, UINT height, Held<IDirect3DSurface9>* target) {
    ASSERT_EQ(device_->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, target->out(),
                                          nullptr),
              D3D_OK);
  }
};

// Writes a YUV image into a default-pool off-screen surface: every pixel of
// YUY2 and UYVY gets the pair's chroma; YV12 has one chroma sample per 2 x 2.
struct YuvCase {
  const char* name;
  D3DFORMAT format;
  int y0, y1, u, v;  // the left and right luma of each pixel pair
  Rgb left, right;
};

TEST_F(D3D9TransferTest, YuvSurfacesStretchIntoRgbByBt601LimitedRange) {
  const YuvCase cases[] = {
      {"YUY2 mid grey", D3DFMT_YUY2, 128, 128, 128, 128, {130, 130, 130}, {130, 130, 130}},
      {"UYVY mid grey", D3DFMT_UYVY, 128, 128, 128, 128, {130, 130, 130}, {130, 130, 130}},
      {"YV12 mid grey", D3DFMT_YV12, 128, 128, 128, 128, {130, 130, 130}, {130, 130, 130}},
      {"YUY2 black then white", D3DFMT_YUY2, 16, 235, 128, 128, {0, 0, 0}, {255, 255, 255}},
      {"UYVY black then white", D3DFMT_UYVY, 16, 235, 128, 128, {0, 0, 0}, {255, 255, 255}},
      {"YV12 black then white", D3DFMT_YV12, 16, 235, 128, 128, {0, 0, 0}, {255, 255, 255}},
      {"YUY2 red", D3DFMT_YUY2, 81, 81, 90, 240, {254, 0, 0}, {254, 0, 0}},
      {"YV12 red", D3DFMT_YV12, 81, 81, 90, 240, {254, 0, 0}, {254, 0, 0}},
  };
  for (const YuvCase& c : cases) {
    SCOPED_TRACE(c.name);
    Held<IDirect3DSurface9> yuv;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 2, c.format, D3DPOOL_DEFAULT, yuv.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(yuv->LockRect(&locked, nullptr, 0), D3D_OK);
    auto* bytes = static_cast<std::uint8_t*>(locked.pBits);
    for (int row = 0; row < 2; ++row) {
      std::uint8_t* line = bytes + row * locked.Pitch;
      for (int pair = 0; pair < 2; ++pair) {
        std::uint8_t* at = line + pair * 4;
        if (c.format == D3DFMT_YUY2) {
          at[0] = static_cast<std::uint8_t>(c.y0), at[1] = static_cast<std::uint8_t>(c.u);
          at[2] = static_cast<std::uint8_t>(c.y1), at[3] = static_cast<std::uint8_t>(c.v);
        } else if (c.format == D3DFMT_UYVY) {
          at[0] = static_cast<std::uint8_t>(c.u), at[1] = static_cast<std::uint8_t>(c.y0);
          at[2] = static_cast<std::uint8_t>(c.v), at[3] = static_cast<std::uint8_t>(c.y1);
        }
      }
      if (c.format == D3DFMT_YV12) {
        for (int x = 0; x < 4; ++x) line[x] = static_cast<std::uint8_t>(x % 2 == 0 ? c.y0 : c.y1);
      }
    }
    if (c.format == D3DFMT_YV12) {
      // After the 2 rows of Y: a V plane, then a U plane, of pitch / 2 and one row.
      std::uint8_t* vPlane = bytes + 2 * locked.Pitch;
      std::uint8_t* uPlane = vPlane + locked.Pitch / 2;
      for (int x = 0; x < 2; ++x) {
        vPlane[x] = static_cast<std::uint8_t>(c.v);
        uPlane[x] = static_cast<std::uint8_t>(c.u);
      }
    }
    ASSERT_EQ(yuv->UnlockRect(), D3D_OK);
    Held<IDirect3DSurface9> target;
    MakeTarget(4, 2, &target);
    ASSERT_EQ(device_->StretchRect(yuv.get(), nullptr, target.get(), nullptr, D3DTEXF_POINT), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), target.get());
    ASSERT_EQ(pixels.size(), 8u);
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 4; ++x) {
        ExpectNear(pixels[static_cast<std::size_t>(row * 4 + x)], x % 2 == 0 ? c.left : c.right, "pixel");
      }
    }
    // A source rectangle from an odd column starts on a pair's second pixel.
    const RECT middle{1, 0, 3, 2};
    Held<IDirect3DSurface9> half;
    MakeTarget(2, 2, &half);
    ASSERT_EQ(device_->StretchRect(yuv.get(), &middle, half.get(), nullptr, D3DTEXF_POINT), D3D_OK);
    const std::vector<std::uint32_t> inner = ReadPixels(device_.get(), half.get());
    ASSERT_EQ(inner.size(), 4u);
    for (int row = 0; row < 2; ++row) {
      ExpectNear(inner[static_cast<std::size_t>(row * 2)], c.right, "odd start");
      ExpectNear(inner[static_cast<std::size_t>(row * 2 + 1)], c.left, "odd start");
    }
  }
}

TEST_F(D3D9TransferTest, StretchRectScalesARectangleByPointAndRefusesWhatDirect3D9Refuses) {
  Held<IDirect3DSurface9> source;
  MakeTarget(2, 1, &source);
  const RECT left{0, 0, 1, 1};
  const RECT right{1, 0, 2, 1};
  ASSERT_EQ(device_->ColorFill(source.get(), &left, 0xFF102030u), D3D_OK);
  ASSERT_EQ(device_->ColorFill(source.get(), &right, 0xFF405060u), D3D_OK);
  Held<IDirect3DSurface9> target;
  MakeTarget(4, 2, &target);
  ASSERT_EQ(device_->StretchRect(source.get(), nullptr, target.get(), nullptr, D3DTEXF_POINT), D3D_OK);
  const std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), target.get());
  ASSERT_EQ(pixels.size(), 8u);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(pixels[static_cast<std::size_t>(row * 4 + x)] & 0xFFFFFFu, x < 2 ? 0x102030u : 0x405060u)
          << x << "," << row;
    }
  }
  const RECT outside{0, 0, 3, 1};
  EXPECT_EQ(device_->StretchRect(source.get(), &outside, target.get(), nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->StretchRect(source.get(), nullptr, source.get(), nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->StretchRect(source.get(), nullptr, target.get(), nullptr, D3DTEXF_ANISOTROPIC),
            D3DERR_INVALIDCALL);
  Held<IDirect3DSurface9> memory;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 2, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, memory.out(), nullptr),
            D3D_OK);
  EXPECT_EQ(device_->StretchRect(memory.get(), nullptr, target.get(), nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
}

// A multisampled render target resolves into a single-sampled one: at its
// own size directly, stretched through a resolved copy.
TEST_F(D3D9TransferTest, AMultisampledTargetResolvesWhetherOrNotItIsStretched) {
  // Every OpenGL the tests run on (Mesa's llvmpipe among them) has 4-sample
  // targets: a renderer without them fails here instead of passing unseen.
  DWORD levels = 0;
  ASSERT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES, &levels),
            D3D_OK)
      << "the renderer has no 4-sample targets";
  Held<IDirect3DSurface9> multi;
  ASSERT_EQ(device_->CreateRenderTarget(4, 2, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, multi.out(),
                                        nullptr),
            D3D_OK);
  const RECT left{0, 0, 2, 2};
  const RECT right{2, 0, 4, 2};
  ASSERT_EQ(device_->ColorFill(multi.get(), &left, 0xFF204060u), D3D_OK);
  ASSERT_EQ(device_->ColorFill(multi.get(), &right, 0xFF80A0C0u), D3D_OK);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(multi->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
  struct Case {
    const char* name;
    UINT width, height;
  };
  for (const Case& c : {Case{"same size", 4, 2}, Case{"twice the size", 8, 4}}) {
    SCOPED_TRACE(c.name);
    Held<IDirect3DSurface9> single;
    MakeTarget(c.width, c.height, &single);
    ASSERT_EQ(device_->StretchRect(multi.get(), nullptr, single.get(), nullptr, D3DTEXF_POINT), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), single.get());
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.width) * c.height);
    for (UINT y = 0; y < c.height; ++y) {
      for (UINT x = 0; x < c.width; ++x) {
        EXPECT_EQ(pixels[y * c.width + x] & 0xFFFFFFu, x < c.width / 2 ? 0x204060u : 0x80A0C0u) << x << "," << y;
      }
    }
  }
}

// A render-target face of a cube texture takes fills and reads back alone.
TEST_F(D3D9TransferTest, ACubeFaceIsASurfaceOfItsOwn) {
  Held<IDirect3DCubeTexture9> cube;
  ASSERT_EQ(device_->CreateCubeTexture(2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, cube.out(),
                                       nullptr),
            D3D_OK);
  for (DWORD face = 0; face < 6; ++face) {
    Held<IDirect3DSurface9> surface;
    ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, surface.out()), D3D_OK);
    ASSERT_EQ(device_->ColorFill(surface.get(), nullptr, 0xFF000000u | (face * 0x101010u)), D3D_OK);
  }
  Held<IDirect3DSurface9> negativeY;
  ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, negativeY.out()), D3D_OK);
  for (std::uint32_t pixel : ReadPixels(device_.get(), negativeY.get())) EXPECT_EQ(pixel & 0xFFFFFFu, 0x303030u);
  Held<IDirect3DSurface9> none;
  EXPECT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(6), 0, none.out()), D3DERR_INVALIDCALL);
}

// A 4 x 4 system-memory texture is moved whole once (all grey); then its
// whole image is written without marking it changed (white), and a 2 x 2 box
// at (1, 1) is written through a locked rectangle. The next UpdateTexture
// moves only that box: the destination reads grey around four distinct
// pixels, the box's top row first.
TEST_F(D3D9TransferTest, UpdateTextureMovesTheChangedBoxTopRowFirst) {
  Held<IDirect3DTexture9> memory;
  Held<IDirect3DTexture9> target;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, memory.out(), nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out(),
                                   nullptr),
            D3D_OK);
  auto fill = [&](DWORD flags, std::uint32_t value) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(memory->LockRect(0, &locked, nullptr, flags), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < 4; ++x) row[x] = value;
    }
    ASSERT_EQ(memory->UnlockRect(0), D3D_OK);
  };
  fill(0, 0xFF808080u);
  ASSERT_EQ(device_->UpdateTexture(memory.get(), target.get()), D3D_OK);
  fill(D3DLOCK_NO_DIRTY_UPDATE, 0xFFFFFFFFu);
  const RECT box{1, 1, 3, 3};
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(memory->LockRect(0, &locked, &box, 0), D3D_OK);
  const std::uint32_t written[2][2] = {{0xFF110000u, 0xFF002200u}, {0xFF000033u, 0xFF444444u}};
  for (int y = 0; y < 2; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, written[y], 8);
  }
  ASSERT_EQ(memory->UnlockRect(0), D3D_OK);
  ASSERT_EQ(device_->UpdateTexture(memory.get(), target.get()), D3D_OK);
  Held<IDirect3DSurface9> level;
  ASSERT_EQ(target->GetSurfaceLevel(0, level.out()), D3D_OK);
  const std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), level.get());
  ASSERT_EQ(pixels.size(), 16u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool inBox = x >= 1 && x < 3 && y >= 1 && y < 3;
      const std::uint32_t expected = inBox ? written[y - 1][x - 1] : 0xFF808080u;
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 4 + x)] & 0xFFFFFFu, expected & 0xFFFFFFu) << x << "," << y;
    }
  }
  // Nothing changed since: a further update moves nothing (the white stays out).
  ASSERT_EQ(device_->UpdateTexture(memory.get(), target.get()), D3D_OK);
  EXPECT_EQ(ReadPixels(device_.get(), level.get())[0] & 0xFFFFFFu, 0x808080u);
  // The source must be system memory and the destination the default pool.
  EXPECT_EQ(device_->UpdateTexture(target.get(), memory.get()), D3DERR_INVALIDCALL);
}

TEST_F(D3D9TransferTest, UpdateSurfaceCopiesARectangleToAPoint) {
  Held<IDirect3DSurface9> memory;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(2, 2, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, memory.out(), nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(memory->LockRect(&locked, nullptr, 0), D3D_OK);
  const std::uint32_t written[2][2] = {{0x010203u, 0x040506u}, {0x070809u, 0x0A0B0Cu}};
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, written[y], 8);
  ASSERT_EQ(memory->UnlockRect(), D3D_OK);
  Held<IDirect3DSurface9> target;
  MakeTarget(4, 4, &target);
  ASSERT_EQ(device_->ColorFill(target.get(), nullptr, 0xFF000000u), D3D_OK);
  const RECT bottomRow{0, 1, 2, 2};
  const POINT at{2, 3};
  ASSERT_EQ(device_->UpdateSurface(memory.get(), &bottomRow, target.get(), &at), D3D_OK);
  const std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), target.get());
  ASSERT_EQ(pixels.size(), 16u);
  EXPECT_EQ(pixels[3 * 4 + 2] & 0xFFFFFFu, 0x070809u);
  EXPECT_EQ(pixels[3 * 4 + 3] & 0xFFFFFFu, 0x0A0B0Cu);
  EXPECT_EQ(pixels[2 * 4 + 2] & 0xFFFFFFu, 0u);
  const POINT tooFar{3, 3};
  EXPECT_EQ(device_->UpdateSurface(memory.get(), &bottomRow, target.get(), &tooFar), D3DERR_INVALIDCALL);
}

// The back buffer, cleared, reaches the observer at the window's client size;
// with rectangles, the right half of the back buffer lands on the left half
// of the window's picture, whose right half keeps what the first present
// showed.
TEST_F(D3D9TransferTest, PresentsHandTheWindowsPictureToTheObserver) {
  struct Frame {
    HWND window;
    int width, height;
    std::vector<std::uint32_t> pixels;
  };
  std::vector<Frame> frames;
  Platform::SetFrameObserver([&frames](const Platform::PresentedFrame& frame) {
    frames.push_back(Frame{frame.window, frame.width, frame.height,
                           std::vector<std::uint32_t>(frame.pixels, frame.pixels + frame.width * frame.height)});
  });
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].window, window_);
  EXPECT_EQ(frames[0].width, 32);
  EXPECT_EQ(frames[0].height, 16);
  for (std::uint32_t pixel : frames[0].pixels) ASSERT_EQ(pixel, 0x336699u);

  Held<IDirect3DSurface9> back;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
  const RECT leftHalf{0, 0, 16, 16};
  const RECT rightHalf{16, 0, 32, 16};
  ASSERT_EQ(device_->ColorFill(back.get(), &leftHalf, 0xFFFF0000u), D3D_OK);
  ASSERT_EQ(device_->ColorFill(back.get(), &rightHalf, 0xFF0000FFu), D3D_OK);
  ASSERT_EQ(device_->Present(&rightHalf, &leftHalf, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(frames.size(), 2u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The picture keeps what the first present showed outside the rectangle.
      ASSERT_EQ(frames[1].pixels[static_cast<std::size_t>(y * 32 + x)], x < 16 ? 0x0000FFu : 0x336699u)
          << x << "," << y;
    }
  }
  // GDI paints a strip beside the presented rectangle into the same picture.
  HDC dc = GetDC(window_);
  ASSERT_NE(dc, nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(255, 128, 0));
  const RECT strip{16, 0, 32, 4};
  EXPECT_NE(FillRect(dc, &strip, brush), 0);
  DeleteObject(brush);
  ReleaseDC(window_, dc);
  EXPECT_FALSE(Platform::Gdi::HasWindowRenderer(window_));
  ASSERT_EQ(frames.size(), 3u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::uint32_t expected = x < 16 ? 0x0000FFu : y < 4 ? 0xFF8000u : 0x336699u;
      ASSERT_EQ(frames[2].pixels[static_cast<std::size_t>(y * 32 + x)], expected) << x << "," << y;
    }
  }
  const RECT outside{16, 0, 33, 16};
  EXPECT_EQ(device_->Present(&outside, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  Platform::SetFrameObserver(nullptr);
}

// A tall picture reaches the observer whole: every row in its place, top row
// first, and the top byte of every pixel cleared whatever the back buffer's
// fourth byte holds.
TEST_F(D3D9TransferTest, ATallPictureReachesTheObserverRowByRow) {
  constexpr UINT kWidth = 8;
  constexpr UINT kHeight = 301;
  HWND tall = D3D9Test::MakeTestWindow(kWidth, kHeight);
  ASSERT_NE(tall, nullptr);
  {
    D3DPRESENT_PARAMETERS parameters = D3D9Test::WindowedParameters(tall, kWidth, kHeight);
    IDirect3DDevice9Ex* made = nullptr;
    ASSERT_EQ(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, tall, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, nullptr,
                                   &made),
              D3D_OK);
    Held<IDirect3DDevice9> device;
    *device.out() = made;
    Held<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    for (UINT y = 0; y < kHeight; ++y) {
      const RECT row{0, static_cast<LONG>(y), static_cast<LONG>(kWidth), static_cast<LONG>(y + 1)};
      ASSERT_EQ(device->ColorFill(back.get(), &row, 0xC0000011u | (y << 8)), D3D_OK);
    }
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    Platform::SetFrameObserver([&](const Platform::PresentedFrame& frame) {
      width = frame.width;
      height = frame.height;
      pixels.assign(frame.pixels, frame.pixels + frame.width * frame.height);
    });
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Platform::SetFrameObserver(nullptr);
    ASSERT_EQ(width, static_cast<int>(kWidth));
    ASSERT_EQ(height, static_cast<int>(kHeight));
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < kWidth; ++x) ASSERT_EQ(pixels[y * kWidth + x], 0x11u | (y << 8)) << x << "," << y;
    }
  }
  DestroyWindow(tall);
}

TEST_F(D3D9TransferTest, ClearKeepsToTheViewportAndItsRectangles) {
  Held<IDirect3DSurface9> target;
  MakeTarget(4, 4, &target);
  ASSERT_EQ(device_->SetRenderTarget(0, target.get()), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
  const D3DVIEWPORT9 viewport{1, 1, 3, 3, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
  // The rectangle reaches past the viewport's left and top edges.
  const D3DRECT rect{0, 0, 2, 3};
  ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
  const std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), target.get());
  ASSERT_EQ(pixels.size(), 16u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool cleared = x == 1 && (y == 1 || y == 2);
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 4 + x)] & 0xFFFFFFu, cleared ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
  // No depth surface: a depth clear is refused.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

// ---- the rasteriser ----

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

class D3D9DrawTest : public D3D9TransferTest {
 protected:
  void SetUp() override {
    D3D9TransferTest::SetUp();
    MakeTarget(8, 8, &target_);
    ASSERT_EQ(device_->SetRenderTarget(0, target_.get()), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  }

  void Draw(D3DPRIMITIVETYPE type, UINT primitives, const Vertex* vertices) {
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(type, primitives, vertices, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  }

  Held<IDirect3DSurface9> target_;
};

// Direct3D 9's pixel centres lie on whole coordinates: the usual quad from
// (-0.5, -0.5) to (3.5, 3.5) covers exactly pixels 0..3 in both directions,
// and with texture coordinates 0..1 maps texel (i, j) of a 4 x 4 texture onto
// pixel (i, j), top row first.
TEST_F(D3D9DrawTest, AQuadOffByHalfAPixelCoversWholePixelsAndMapsTexelsOneToOne) {
  Held<IDirect3DTexture9> texture;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(), nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
  for (int y = 0; y < 4; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch);
    for (int x = 0; x < 4; ++x) row[x] = 0xFF000000u | static_cast<std::uint32_t>((x * 0x40 + 0x10) << 16 | (y * 0x40 + 0x10) << 8);
  }
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  ASSERT_EQ(device_->SetTexture(0, texture.get()), D3D_OK);
  const Vertex quad[4] = {
      {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {3.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
      {-0.5f, 3.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
      {3.5f, 3.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
  };
  Draw(D3DPT_TRIANGLESTRIP, 2, quad);
  ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
  const std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), target_.get());
  ASSERT_EQ(pixels.size(), 64u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint32_t expected =
          x < 4 && y < 4 ? static_cast<std::uint32_t>((x * 0x40 + 0x10) << 16 | (y * 0x40 + 0x10) << 8) : 0u;
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 8 + x)] & 0xFFFFFFu, expected) << x << "," << y;
    }
  }
}

// A managed texture's lock writes its memory copy; the unlock sends the
// locked rectangle on to GL, where drawing samples it (a device made by
// CreateDevice, since an Ex device has no managed pool).
TEST_F(D3D9DrawTest, AManagedTexturesUnlockReachesWhatIsDrawn) {
  Held<IDirect3DDevice9> plain;
  ASSERT_EQ(MakeDevice(false, plain.out()), D3D_OK);
  Held<IDirect3DSurface9> target;
  ASSERT_EQ(plain->CreateRenderTarget(2, 2, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, target.out(), nullptr),
            D3D_OK);
  ASSERT_EQ(plain->SetRenderTarget(0, target.get()), D3D_OK);
  Held<IDirect3DTexture9> texture;
  ASSERT_EQ(plain->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
  const std::uint32_t texels[2][2] = {{0xFF0000FFu, 0xFF00FF00u}, {0xFFFF0000u, 0xFFFFFFFFu}};
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, texels[y], 8);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  ASSERT_EQ(plain->SetTexture(0, texture.get()), D3D_OK);
  ASSERT_EQ(plain->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
  const Vertex quad[4] = {
      {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {1.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
      {-0.5f, 1.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
      {1.5f, 1.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
  };
  ASSERT_EQ(plain->BeginScene(), D3D_OK);
  ASSERT_EQ(plain->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(plain->EndScene(), D3D_OK);
  const std::vector<std::uint32_t> pixels = ReadPixels(plain.get(), target.get());
  ASSERT_EQ(pixels.size(), 4u);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 2 + x)] & 0xFFFFFFu, texels[y][x] & 0xFFFFFFu) << x << "," << y;
    }
  }
}

// Edges through pixel centres follow Direct3D 9's top-left rule: a quad
// from (0, 0) to (4, 4) has the centres of row 0 and column 0 on its top and
// left edges (drawn) and those of row 4 and column 4 on its bottom and right
// edges (not drawn), so it covers pixels 0..3 as well.
TEST_F(D3D9DrawTest, EdgesThroughPixelCentresFollowTheTopLeftRule) {
  const Vertex quad[4] = {
      {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {4.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {0.0f, 4.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {4.0f, 4.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
  };
  Draw(D3DPT_TRIANGLESTRIP, 2, quad);
  const std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), target_.get());
  ASSERT_EQ(pixels.size(), 64u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 8 + x)] & 0xFFFFFFu, x < 4 && y < 4 ? 0xFFFFFFu : 0u)
          << x << "," << y;
    }
  }
}

// With the scissor test on, drawing and Clear keep to the scissor
// rectangle; off, the rectangle changes nothing.
TEST_F(D3D9DrawTest, TheScissorTestKeepsDrawingAndClearsToItsRectangle) {
  const Vertex cover[4] = {
      {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {7.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {-0.5f, 7.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {7.5f, 7.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
  };
  const RECT scissor{2, 1, 5, 3};
  ASSERT_EQ(device_->SetScissorRect(&scissor), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
  Draw(D3DPT_TRIANGLESTRIP, 2, cover);
  // Clear through the rectangle: (4, 2) turns grey, the rest stays white.
  const D3DRECT corner{4, 2, 8, 8};
  ASSERT_EQ(device_->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0), D3D_OK);
  std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), target_.get());
  ASSERT_EQ(pixels.size(), 64u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      const std::uint32_t expected = !inside ? 0u : x == 4 && y == 2 ? 0x808080u : 0xFFFFFFu;
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 8 + x)] & 0xFFFFFFu, expected) << x << "," << y;
    }
  }
  ASSERT_EQ(device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), D3D_OK);
  Draw(D3DPT_TRIANGLESTRIP, 2, cover);
  pixels = ReadPixels(device_.get(), target_.get());
  for (std::uint32_t pixel : pixels) EXPECT_EQ(pixel & 0xFFFFFFu, 0xFFFFFFu);
}

// A triangle A (0, 0), B (8, 0), C (0, 8) runs clockwise on the screen (y
// down); A, C, B runs counter-clockwise. Each cull mode drops its own winding.
TEST_F(D3D9DrawTest, EachCullModeDropsItsOwnWinding) {
  const Vertex clockwise[3] = {
      {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {8.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {0.0f, 8.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
  };
  const Vertex counterClockwise[3] = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    DWORD cull;
    const Vertex* triangle;
    bool drawn;
  };
  const Case cases[] = {
      {D3DCULL_NONE, clockwise, true},         {D3DCULL_NONE, counterClockwise, true},
      {D3DCULL_CW, clockwise, false},          {D3DCULL_CW, counterClockwise, true},
      {D3DCULL_CCW, clockwise, true},          {D3DCULL_CCW, counterClockwise, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cull " << c.cull << (c.triangle == clockwise ? " clockwise" : " counter"));
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, c.cull), D3D_OK);
    Draw(D3DPT_TRIANGLELIST, 1, c.triangle);
    EXPECT_EQ(ReadPixels(device_.get(), target_.get())[1 * 8 + 1] & 0xFFFFFFu, c.drawn ? 0xFFFFFFu : 0u);
  }
}

// Blending a colour (100, 50, 25) of alpha 128 over a cleared (200, 100, 50):
//   source alpha, inverse source alpha, add: 100 x 0.502 + 200 x 0.498 = 149.8
//   one, one, add: 300 (clamped to 255), 150, 75
//   one, one, reverse subtract: 200 - 100 = 100, 50, 25
//   one, one, subtract: 100 - 200 < 0 -> 0, 0, 0
//   one, one, min / max: (100, 50, 25) / (200, 100, 50)
TEST_F(D3D9DrawTest, BlendFactorsAndOperationsCombineAsDirect3D9Does) {
  struct Case {
    const char* name;
    DWORD source, dest, op;
    Rgb expected;
  };
  const Case cases[] = {
      {"alpha over", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, {150, 75, 37}},
      {"add", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, {255, 150, 75}},
      {"reverse subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, {100, 50, 25}},
      {"subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, {0, 0, 0}},
      {"min", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, {100, 50, 25}},
      {"max", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, {200, 100, 50}},
  };
  const D3DCOLOR colour = 0x80643219u;  // alpha 128, (100, 50, 25)
  const Vertex quad[4] = {
      {-0.5f, -0.5f, 0.0f, 1.0f, colour, 0.0f, 0.0f},
      {1.5f, -0.5f, 0.0f, 1.0f, colour, 0.0f, 0.0f},
      {-0.5f, 1.5f, 0.0f, 1.0f, colour, 0.0f, 0.0f},
      {1.5f, 1.5f, 0.0f, 1.0f, colour, 0.0f, 0.0f},
  };
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC86432u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_SRCBLEND, c.source), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_DESTBLEND, c.dest), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_BLENDOP, c.op), D3D_OK);
    Draw(D3DPT_TRIANGLESTRIP, 2, quad);
    ExpectNear(ReadPixels(device_.get(), target_.get())[0], c.expected, c.name);
  }
}

// Flat shading takes the first vertex's colour over the whole triangle;
// Gouraud shading blends the three.
TEST_F(D3D9DrawTest, FlatShadingTakesTheFirstVertexsColour) {
  const Vertex triangle[3] = {
      {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFF0000u, 0.0f, 0.0f},
      {7.5f, -0.5f, 0.0f, 1.0f, 0xFF00FF00u, 0.0f, 0.0f},
      {-0.5f, 7.5f, 0.0f, 1.0f, 0xFF0000FFu, 0.0f, 0.0f},
  };
  ASSERT_EQ(device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT), D3D_OK);
  Draw(D3DPT_TRIANGLELIST, 1, triangle);
  std::vector<std::uint32_t> pixels = ReadPixels(device_.get(), target_.get());
  ASSERT_EQ(pixels.size(), 64u);
  // Pixels whose centre lies inside (x + y < 7) are covered.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x + y < 7; ++x) {
      EXPECT_EQ(pixels[static_cast<std::size_t>(y * 8 + x)] & 0xFFFFFFu, 0xFF0000u) << x << "," << y;
    }
  }
  ASSERT_EQ(device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD), D3D_OK);
  Draw(D3DPT_TRIANGLELIST, 1, triangle);
  pixels = ReadPixels(device_.get(), target_.get());
  // At pixel (3, 0), a third of the way to the second vertex, green shows.
  EXPECT_GT((pixels[3] >> 8) & 0xFF, 0x40u);
}

TEST_F(D3D9DrawTest, DrawingNeedsASceneAndVerticesWithAPosition) {
  const Vertex point[1] = {{1.0f, 1.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f}};
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(Vertex)), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, 8), D3DERR_INVALIDCALL) << "stride below the layout";
  ASSERT_EQ(device_->SetFVF(D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);  // no position
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(Vertex)), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
}

}  // namespace
