// The Gaussian blur: a table of normalised weights kept until the strength
// or kernel width changes, handed to the back end or used by a separable
// CPU blur in 16.16 fixed point.
//
// The CPU blur pairs its taps the way a shader pairs texels for bilinear
// sampling: weight j (j >= 1) covers the pixels 2j - 1 and 2j away on each
// side at half weight, so one multiply serves four pixels. Each pass runs
// over a whole row (or, vertically, a whole set of rows) at a time with the
// edges replicated beforehand, so the inner loops have no edge tests.
#include <cmath>
#include <cstring>
#include <vector>

#include "MdGraphFilterWork.h"

namespace MdLib {

using namespace filter_work;

GaussWeights GaussWeightTable = {{}, -10000000.0f, 0};

int GaussKernelWidth(int pixelWidth) { return pixelWidth <= 8 ? 8 : pixelWidth <= 16 ? 16 : 32; }

void UpdateGaussWeights(int kernel, float strength) {
  GaussWeights& table = GaussWeightTable;
  const float moved = table.strength - strength;
  if (!(moved > 0.0002f || moved < -0.0002f) && table.kernel == kernel) return;
  const int n = kernel / 2;
  const double variance = strength > 1e-10f ? static_cast<double>(strength) : 1e-10;
  double weights[16];
  double sum = 0.0;
  for (int j = 0; j < n; ++j) {
    weights[j] = std::exp((j * j * -0.5) / variance);
    sum += j == 0 ? weights[j] : 2.0 * weights[j];
  }
  for (int j = 0; j < 16; ++j) table.weights[j] = j < n ? static_cast<float>(weights[j] / sum) : 0.0f;
  table.strength = strength;
  table.kernel = kernel;
}

namespace {

// One output row of bytes from int sums: ((pairs >> 1) + W0 c) >> 16.
void FinishRow(const std::int32_t* pairs, const std::uint8_t* centre, int w0, int count, std::uint8_t* out) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(((pairs[i] >> 1) + w0 * centre[i]) >> 16);
}

void BlurHorizontal(BASEIMAGE& source, BASEIMAGE& dest, int width, int height, const int* fixed, int n) {
  const int reach = 2 * n - 2;
  const int count = width * 4;
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(width + 2 * reach) * 4);
  std::vector<std::int32_t> pairs(static_cast<std::size_t>(count));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = Row(source, y);
    std::uint8_t* p = padded.data();
    for (int k = 0; k < reach; ++k) std::memcpy(p + k * 4, row, 4);
    std::memcpy(p + reach * 4, row, static_cast<std::size_t>(count));
    for (int k = 0; k < reach; ++k) std::memcpy(p + (reach + width + k) * 4, row + (width - 1) * 4, 4);
    const std::uint8_t* c = p + reach * 4;
    std::int32_t* acc = pairs.data();
    std::memset(acc, 0, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    for (int j = 1; j < n; ++j) {
      const int weight = fixed[j];
      const std::uint8_t* a = c - (2 * j - 1) * 4;
      const std::uint8_t* b = c - (2 * j) * 4;
      const std::uint8_t* e = c + (2 * j - 1) * 4;
      const std::uint8_t* f = c + (2 * j) * 4;
      for (int i = 0; i < count; ++i) acc[i] += weight * (a[i] + b[i] + e[i] + f[i]);
    }
    FinishRow(acc, c, fixed[0], count, Row(dest, y));
  }
}

void BlurVertical(BASEIMAGE& source, BASEIMAGE& dest, int width, int height, const int* fixed, int n) {
  const int count = width * 4;
  std::vector<std::int32_t> pairs(static_cast<std::size_t>(count));
  auto row = [&](int y) -> const std::uint8_t* { return Row(source, y < 0 ? 0 : y >= height ? height - 1 : y); };
  for (int y = 0; y < height; ++y) {
    std::int32_t* acc = pairs.data();
    std::memset(acc, 0, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    for (int j = 1; j < n; ++j) {
      const int weight = fixed[j];
      const std::uint8_t* a = row(y - (2 * j - 1));
      const std::uint8_t* b = row(y - 2 * j);
      const std::uint8_t* e = row(y + (2 * j - 1));
      const std::uint8_t* f = row(y + 2 * j);
      for (int i = 0; i < count; ++i) acc[i] += weight * (a[i] + b[i] + e[i] + f[i]);
    }
    FinishRow(acc, row(y), fixed[0], count, Row(dest, y));
  }
}

}  // namespace

int ApplyGaussFilter(GraphFilterContext* context, int pixelWidth, float strength) {
  const int kernel = GaussKernelWidth(pixelWidth);
  UpdateGaussWeights(kernel, strength);
  if (ShadersReady()) {
    return DispatchFilterGauss(context, kernel, strength, GaussWeightTable.weights);
  }
  const int n = kernel / 2;
  int fixed[16];
  for (int j = 0; j < n; ++j) fixed[j] = static_cast<int>(GaussWeightTable.weights[j] * 65536.0f);

  if (BeginFilterWork(context, 1, -1, -1, nullptr) < 0) return -1;
  const int width = context->workWidth;
  const int height = context->workHeight;
  if (strength < 0.0000001f) {
    CopyBaseImageRect(0, 0, width, height, 0, 0, &context->sourceImage, &context->destImage);
    return EndFilterWork(context);
  }
  BASEIMAGE middle{};
  if (CreateARGB8BaseImage(width, height, &middle) < 0 || middle.pixels == nullptr) {
    // Without the intermediate image there is no result: nothing is written.
    if (middle.pixels != nullptr) DisposeBaseImage(&middle);
    DiscardFilterWork(context);
    return -1;
  }
  BlurHorizontal(context->sourceImage, middle, width, height, fixed, n);
  BlurVertical(middle, context->destImage, width, height, fixed, n);
  DisposeBaseImage(&middle);
  return EndFilterWork(context);
}

}  // namespace MdLib
