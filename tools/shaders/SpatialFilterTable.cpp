// The filter programs that sample more than the pixel they write: blur,
// down-scale, YUV to RGB, bicubic and Lanczos-3 scaling and SSAO.
#include "ShaderTable.h"

namespace MdShaderTool {

std::vector<FilterShaderMember> SpatialFilterMembers() {
  std::vector<FilterShaderMember> members;
  members.push_back({"Gauss_08Pixel_PS.pso", PixelProgram("FilterGauss", {Define("KERNEL", 8)})});
  members.push_back({"Gauss_16Pixel_PS.pso", PixelProgram("FilterGauss", {Define("KERNEL", 16)})});
  members.push_back({"Gauss_32Pixel_PS.pso", PixelProgram("FilterGauss", {Define("KERNEL", 32)})});
  for (int factor : {2, 4, 8}) {
    members.push_back(
        {"DownScaleX" + std::to_string(factor) + ".pso", PixelProgram("FilterDownScale", {Define("FACTOR", factor)})});
  }
  // "Y2uv2" reads the chroma from the source itself, "Y2uv1" from a UV graph;
  // "_RRA" adds the alpha picture of the right half.
  for (int alphaHalf = 0; alphaHalf < 2; ++alphaHalf) {
    const std::string suffix = alphaHalf ? "_RRA" : "";
    members.push_back({"Y2uv2ToRgb" + suffix + ".pso",
                       PixelProgram("FilterYuvToRgb", {Define("UV_GRAPH", 0), Define("ALPHA_HALF", alphaHalf)})});
    members.push_back({"Y2uv1ToRgb" + suffix + ".pso",
                       PixelProgram("FilterYuvToRgb", {Define("UV_GRAPH", 1), Define("ALPHA_HALF", alphaHalf)})});
  }
  members.push_back({"Bicubic.pso", PixelProgram("FilterBicubic")});
  members.push_back({"Lanczos3.pso", PixelProgram("FilterLanczos3")});
  members.push_back({"SSAO.pso", PixelProgram("FilterSsao", {Define("STAGE", 0)})});
  members.push_back({"SSAO_Blur.pso", PixelProgram("FilterSsao", {Define("STAGE", 1)})});
  members.push_back({"SSAO_MIX.pso", PixelProgram("FilterSsao", {Define("STAGE", 2)})});
  return members;
}

}  // namespace MdShaderTool
