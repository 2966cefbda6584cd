// A movie frame's colour conversion: one 1280 x 720 YV12 frame into XRGB8
// through DecodeYV12ToXRGB32, against libswscale's yuv420p to BGRA
// conversion of the same frame (full range, no scaling), in the same run.
// Goal: at most twice libswscale's time, and under 2.1 ms a frame (an eighth
// of a 60 fps frame).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "MdBaseImage.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A frame with detail in every plane: gradients with a sliding checker in
// luma, slow ramps in the chroma planes.
std::vector<std::uint8_t> MakeYv12Frame() {
  const std::size_t luma = static_cast<std::size_t>(kWidth) * kHeight;
  const std::size_t quarter = luma / 4;
  std::vector<std::uint8_t> frame(luma + 2 * quarter);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int checker = ((x / 16 + y / 16) & 1) * 40;
      frame[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>((x + y) / 8 + checker);
    }
  }
  std::uint8_t* v = frame.data() + luma;
  std::uint8_t* u = v + quarter;
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * (kWidth / 2) + x;
      u[i] = static_cast<std::uint8_t>(x * 255 / (kWidth / 2));
      v[i] = static_cast<std::uint8_t>(y * 255 / (kHeight / 2));
    }
  }
  return frame;
}

void BM_DecodeYV12ToXRGB32(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = MakeYv12Frame();
  MdLib::BASEIMAGE image{};
  if (MdLib::CreateXRGB8BaseImage(kWidth, kHeight, &image) != 0) {
    state.SkipWithError("no image");
    return;
  }
  for (auto _ : state) {
    MdLib::DecodeYV12ToXRGB32(frame.data(), kWidth, kHeight, &image);
    benchmark::DoNotOptimize(image.pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  MdLib::DisposeBaseImage(&image);
}
BENCHMARK(BM_DecodeYV12ToXRGB32)->Unit(benchmark::kMillisecond);

// The baseline: libswscale on the same planes (U and V swapped into
// yuv420p's order), full-range BT.601 as the library's rule.
void BM_SwscaleYuv420pToBgra(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = MakeYv12Frame();
  const std::size_t luma = static_cast<std::size_t>(kWidth) * kHeight;
  const std::uint8_t* planes[4] = {frame.data(), frame.data() + luma + luma / 4, frame.data() + luma, nullptr};
  const int sourceStrides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
  std::vector<std::uint8_t> out(luma * 4);
  std::uint8_t* outPlanes[4] = {out.data(), nullptr, nullptr, nullptr};
  const int outStrides[4] = {kWidth * 4, 0, 0, 0};
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                       SWS_POINT, nullptr, nullptr, nullptr);
  if (context == nullptr) {
    state.SkipWithError("no swscale context");
    return;
  }
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(context, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  for (auto _ : state) {
    sws_scale(context, planes, sourceStrides, 0, kHeight, outPlanes, outStrides);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  sws_freeContext(context);
}
BENCHMARK(BM_SwscaleYuv420pToBgra)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
