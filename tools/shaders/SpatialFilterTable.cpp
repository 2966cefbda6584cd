// The filter programs that sample more than the pixel they write: blur,
// down-scale, YUV to RGB, bicubic and Lanczos-3 scaling and SSAO.
#include "ShaderTable.h"

namespace MdShaderTool {

using Platform::D3D11::ShaderDescriptor;
using Platform::D3D11::ShaderStage;

namespace {

ShaderDescriptor Pixel(const char* program, std::vector<std::string> defines = {}) {
  ShaderDescriptor descriptor;
  descriptor.stage = ShaderStage::kPixel;
  descriptor.program = program;
  descriptor.defines = std::move(defines);
  return descriptor;
}

std::string Define(const char* name, int value) { return std::string(name) + "=" + std::to_string(value); }

}  // namespace

std::vector<FilterShaderMember> SpatialFilterMembers() {
  std::vector<FilterShaderMember> members;
  members.push_back({"Gauss_08Pixel_PS.pso", Pixel("FilterGauss", {Define("KERNEL", 8)})});
  members.push_back({"Gauss_16Pixel_PS.pso", Pixel("FilterGauss", {Define("KERNEL", 16)})});
  members.push_back({"Gauss_32Pixel_PS.pso", Pixel("FilterGauss", {Define("KERNEL", 32)})});
  for (int factor : {2, 4, 8}) {
    members.push_back(
        {"DownScaleX" + std::to_string(factor) + ".pso", Pixel("FilterDownScale", {Define("FACTOR", factor)})});
  }
  // "Y2uv2" reads the chroma from the source itself, "Y2uv1" from a UV graph;
  // "_RRA" adds the alpha picture of the right half.
  for (int alphaHalf = 0; alphaHalf < 2; ++alphaHalf) {
    const std::string suffix = alphaHalf ? "_RRA" : "";
    members.push_back({"Y2uv2ToRgb" + suffix + ".pso",
                       Pixel("FilterYuvToRgb", {Define("UV_GRAPH", 0), Define("ALPHA_HALF", alphaHalf)})});
    members.push_back({"Y2uv1ToRgb" + suffix + ".pso",
                       Pixel("FilterYuvToRgb", {Define("UV_GRAPH", 1), Define("ALPHA_HALF", alphaHalf)})});
  }
  members.push_back({"Bicubic.pso", Pixel("FilterBicubic")});
  members.push_back({"Lanczos3.pso", Pixel("FilterLanczos3")});
  members.push_back({"SSAO.pso", Pixel("FilterSsao", {Define("STAGE", 0)})});
  members.push_back({"SSAO_Blur.pso", Pixel("FilterSsao", {Define("STAGE", 1)})});
  members.push_back({"SSAO_MIX.pso", Pixel("FilterSsao", {Define("STAGE", 2)})});
  return members;
}

}  // namespace MdShaderTool
