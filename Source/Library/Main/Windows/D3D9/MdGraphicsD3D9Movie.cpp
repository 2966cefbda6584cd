// The Theora frame surface on Direct3D 9. The decoder's frames hold full
// luma and, at half size both ways, U and V side by side (U first); the
// upload turns that into the surface's layout in one pass per row, so no
// intermediate copy of a frame is ever made.
#include "D3D9/MdGraphicsD3D9Movie.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MdGraphics.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdHandle.h"
#include "MdMovie.h"
#include "MdThreadWin.h"

namespace MdLib {

namespace {

constexpr int API_DIRECT3D9 = 1;
constexpr int API_DIRECT3D11 = 2;
constexpr int UPLOAD_ATTEMPTS = 3;

IDirect3DSurface9* SurfaceOf(const TheoraDecoder* d) { return static_cast<IDirect3DSurface9*>(d->surface); }

// The frame can be read as 4:2:0 with every row inside its buffers.
bool IsReadable420(const TheoraFrameStockEntry& f) {
  if (f.lumaBuffer == nullptr || f.chromaBuffer == nullptr) return false;
  if (f.lumaWidth <= 0 || f.lumaHeight <= 0) return false;
  if (f.chromaWidth * 2 != f.lumaWidth || f.chromaHeight * 2 != f.lumaHeight) return false;
  return f.lumaStride >= f.lumaWidth && f.chromaStride >= f.chromaWidth * 2;
}

// The part of the frame the surface holds: even both ways, so that every
// written pixel pair has its chroma.
struct Area {
  int width;
  int height;
};

Area Overlap(const TheoraFrameStockEntry& f, const D3DSURFACE_DESC& desc) {
  const int width = static_cast<int>(std::min<UINT>(static_cast<UINT>(f.lumaWidth), desc.Width)) & ~1;
  const int height = static_cast<int>(std::min<UINT>(static_cast<UINT>(f.lumaHeight), desc.Height)) & ~1;
  return {width, height};
}

const std::uint8_t* LumaRow(const TheoraFrameStockEntry& f, int row) {
  return f.lumaBuffer + static_cast<std::ptrdiff_t>(row) * f.lumaStride;
}
const std::uint8_t* ChromaRow(const TheoraFrameStockEntry& f, int row) {
  return f.chromaBuffer + static_cast<std::ptrdiff_t>(row) * f.chromaStride;
}

// The Y plane (pitch bytes a row, the surface's height of rows), then the
// V plane and the U plane at half the pitch and half the rows.
void WriteYv12(const TheoraFrameStockEntry& f, Area area, std::uint8_t* bits, std::size_t pitch,
               UINT surfaceHeight) {
  for (int row = 0; row < area.height; ++row) {
    std::memcpy(bits + static_cast<std::size_t>(row) * pitch, LumaRow(f, row), static_cast<std::size_t>(area.width));
  }
  const std::size_t chromaPitch = pitch / 2;
  std::uint8_t* vPlane = bits + pitch * surfaceHeight;
  std::uint8_t* uPlane = vPlane + chromaPitch * ((surfaceHeight + 1) / 2);
  for (int row = 0; row < area.height / 2; ++row) {
    const std::uint8_t* uv = ChromaRow(f, row);
    std::uint8_t* v = vPlane + static_cast<std::size_t>(row) * chromaPitch;
    std::uint8_t* u = uPlane + static_cast<std::size_t>(row) * chromaPitch;
    for (int x = 0; x < area.width / 2; ++x) {
      u[x] = uv[2 * x];
      v[x] = uv[2 * x + 1];
    }
  }
}

// Two pixels in four bytes: Y0 U Y1 V (YUY2) or U Y0 V Y1 (UYVY). Each
// chroma row serves the two luma rows below it.
void WritePacked(const TheoraFrameStockEntry& f, Area area, std::uint8_t* bits, std::size_t pitch, bool uyvy) {
  const int y0At = uyvy ? 1 : 0;
  const int uAt = uyvy ? 0 : 1;
  const int y1At = uyvy ? 3 : 2;
  const int vAt = uyvy ? 2 : 3;
  for (int row = 0; row < area.height; ++row) {
    const std::uint8_t* y = LumaRow(f, row);
    const std::uint8_t* uv = ChromaRow(f, row / 2);
    std::uint8_t* out = bits + static_cast<std::size_t>(row) * pitch;
    for (int pair = 0; pair < area.width / 2; ++pair) {
      out[4 * pair + y0At] = y[2 * pair];
      out[4 * pair + uAt] = uv[2 * pair];
      out[4 * pair + y1At] = y[2 * pair + 1];
      out[4 * pair + vAt] = uv[2 * pair + 1];
    }
  }
}

// Writes the frame into the locked surface; false when it is not written.
// The description is read, not changed, so it needs no hand-over.
bool WriteFrame(const TheoraDecoder* d, const TheoraFrameStockEntry& f, IDirect3DSurface9* surface,
                const D3DLOCKED_RECT& locked) {
  D3DSURFACE_DESC desc{};
  if (!IsReadable420(f) || locked.pBits == nullptr || locked.Pitch <= 0) return false;
  if (Direct3DSurface9GetDesc(surface, &desc) != D3D_OK) return false;
  if (static_cast<std::uint32_t>(desc.Format) != d->surfaceFormatCode) return false;
  const Area area = Overlap(f, desc);
  const auto pitch = static_cast<std::size_t>(locked.Pitch);
  auto* bits = static_cast<std::uint8_t*>(locked.pBits);
  // YV12 is no member of the format enumeration, so no switch.
  if (desc.Format == D3DFMT_YV12) {
    if (pitch < static_cast<std::size_t>(area.width)) return false;
    WriteYv12(f, area, bits, pitch, desc.Height);
    return true;
  }
  if (desc.Format == D3DFMT_YUY2 || desc.Format == D3DFMT_UYVY) {
    if (pitch < static_cast<std::size_t>(area.width) * 2) return false;
    WritePacked(f, area, bits, pitch, desc.Format == D3DFMT_UYVY);
    return true;
  }
  return false;
}

}  // namespace

int ResetTheoraSurfaceStateD3D9(TheoraDecoder* d) {
  if (d == nullptr) return -1;
  if (GraphicsApiType != API_DIRECT3D9 && GraphicsApiType != API_DIRECT3D11) return 0;
  d->surfaceFormat = 0;
  d->surfaceFormatCode = 0;
  return 0;
}

IDirect3DSurface9* GetTheoraSurfaceD3D9(TheoraDecoder* d) {
  if (d == nullptr || GraphicsApiType != API_DIRECT3D9) return nullptr;
  return SurfaceOf(d);
}

int ReleaseTheoraSurfaceD3D9(TheoraDecoder* d) {
  if (d == nullptr) return -1;
  if (GraphicsApiType != API_DIRECT3D9) return 0;
  d->surfaceMustRecreate = 0;
  if (IDirect3DSurface9* surface = SurfaceOf(d)) {
    ComObjectRelease(surface);
    d->surface = nullptr;
  }
  return 0;
}

int ReleaseMovieSurfacesD3D9() {
  ForEachHandleRecord(HANDLETYPE_MOVIE, [](HandleHeader* header) {
    const auto* movie = reinterpret_cast<const MovieRecord*>(header);
    if (movie->theora && movie->decoder != nullptr) ReleaseTheoraSurfaceD3D9(movie->decoder);
  });
  return 0;
}

int UploadTheoraFrameD3D9(TheoraDecoder* d, const TheoraFrameStockEntry* frame, int asyncFlag) {
  if (d == nullptr || frame == nullptr) return -1;
  if (GraphicsApiType != API_DIRECT3D9) return 0;
  IDirect3DSurface9* surface = nullptr;
  D3DLOCKED_RECT locked{};
  for (int attempt = 0;; ++attempt) {
    if (attempt == UPLOAD_ATTEMPTS) return 0;
    surface = SurfaceOf(d);
    if (d->surfaceFormat != 0 && !d->surfaceMustRecreate && surface != nullptr && IsDirect3DDevice9Created() &&
        Direct3DSurface9LockRectASync(surface, &locked, nullptr, 0, asyncFlag) == D3D_OK) {
      break;
    }
    CreateTheoraSurface(d, asyncFlag);
  }
  const bool written = WriteFrame(d, *frame, surface, locked);
  Direct3DSurface9UnlockRectASync(surface, asyncFlag);
  // An unwritten frame is not flagged: the surface would pass a stale
  // picture for the current one.
  if (written) {
    EnterCriticalLock(&d->lock, __FILE__, __LINE__);
    d->surfaceReady = 1;
    LeaveCriticalLock(&d->lock);
  }
  return 0;
}

int InstallDirect3D9Movie() {
  TheoraSurfaceHooks& h = TheoraSurfaceBackEnd;
  h.resetSurfaceState = ResetTheoraSurfaceStateD3D9;
  h.getSurface = [](TheoraDecoder* d) -> void* { return GetTheoraSurfaceD3D9(d); };
  h.releaseSurface = ReleaseTheoraSurfaceD3D9;
  h.uploadFrame = UploadTheoraFrameD3D9;
  return 0;
}

}  // namespace MdLib
