// A DirectShow renderer under test, fed by hand: samples over bytes the
// test owns and video types of a given subtype and size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "DShowBase.h"
#include "MdUseCStrmBaseFilterMovie.h"

namespace movie_render_test {

using namespace MdLib;

// A sample over bytes the test owns; only what a renderer reads answers.
class TestSample final : public IMediaSample {
 public:
  explicit TestSample(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed and nothing is ever freed, so the sample lives exactly as long as the
  // test that owns it, whatever the renderer does with references.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The pointer is into the owned vector and stays valid only while the sample lives.
  HRESULT GetPointer(BYTE** buffer) override {
    *buffer = bytes_.data();
    return S_OK;
  }
  LONG GetSize() override { return static_cast<LONG>(bytes_.size()); }
  // No stream time is ever set, so a renderer sees each sample as untimed.
  HRESULT GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_TIME_NOT_SET; }
  HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  // Every sample reads as a sync point that is neither preroll nor a discontinuity.
  HRESULT IsSyncPoint() override { return S_OK; }
  HRESULT SetSyncPoint(BOOL) override { return E_NOTIMPL; }
  HRESULT IsPreroll() override { return S_FALSE; }
  HRESULT SetPreroll(BOOL) override { return E_NOTIMPL; }
  LONG GetActualDataLength() override { return static_cast<LONG>(bytes_.size()); }
  HRESULT SetActualDataLength(LONG) override { return E_NOTIMPL; }
  // S_FALSE with a null type tells the renderer the sample keeps the connection's media type.
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override {
    *type = nullptr;
    return S_FALSE;
  }
  HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT IsDiscontinuity() override { return S_FALSE; }
  HRESULT SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
  HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A video type with a VIDEOINFO block (header and palette) of w x h.
inline D_CMediaType VideoType(const GUID& subtype, int width, int height, const GUID& formatType = FORMAT_VideoInfo,
                       const GUID& major = MEDIATYPE_Video, ULONG formatBytes = sizeof(VIDEOINFO)) {
  D_CMediaType type;
  type.SetType(&major);
  type.SetSubtype(&subtype);
  type.SetFormatType(&formatType);
  // The header is written only when the block can hold a VIDEOINFOHEADER; a smaller formatBytes
  // yields a format block without one.
  BYTE* block = type.AllocFormatBuffer(formatBytes);
  if (block != nullptr && formatBytes >= sizeof(VIDEOINFOHEADER)) {
    VIDEOINFOHEADER header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    std::memcpy(block, &header, sizeof(header));
  }
  return type;
}

struct RendererDeleter {
  void operator()(D_CMovieRender* renderer) const { renderer->Release(); }
};
using RendererPtr = std::unique_ptr<D_CMovieRender, RendererDeleter>;

inline RendererPtr MakeRenderer() {
  // hr starts as a failure, so a create that never writes it fails the S_OK check.
  HRESULT hr = E_FAIL;
  D_CMovieRender* renderer = CreateMovieRenderer(nullptr, &hr);
  EXPECT_NE(renderer, nullptr);
  EXPECT_EQ(hr, S_OK);
  // The EXPECTs do not stop the test; a null renderer is still wrapped, and unique_ptr never calls
  // the deleter on null.
  return RendererPtr(renderer);
}

}  // namespace movie_render_test
