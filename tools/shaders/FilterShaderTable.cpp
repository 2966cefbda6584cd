// The filter programs of the filter shader archive, by file name: each name
// of the back end's filter table is one program of the layer with the
// definitions of its variant. The colour filters are listed here, the
// filters that sample around the pixel in SpatialFilterTable.cpp.
#include "ShaderTable.h"

namespace MdShaderTool {

using Platform::D3D11::ShaderDescriptor;

namespace {

const char* Suffix(int premultiplied) { return premultiplied ? "_PMA" : ""; }

// A filter with a plain and a premultiplied form: "<name>.pso" and
// "<name>_PMA.pso" of one program, told apart by PMA.
void AddPlainAndPremultiplied(std::vector<FilterShaderMember>& members, const std::string& name,
                              const char* program) {
  for (int pma = 0; pma < 2; ++pma) {
    members.push_back({name + Suffix(pma) + ".pso", PixelProgram(program, {Define("PMA", pma)})});
  }
}

}  // namespace

std::vector<FilterShaderMember> FilterShaderMembers() {
  std::vector<FilterShaderMember> members;
  members.push_back({"Mono.pso", PixelProgram("FilterMono")});
  for (int greater = 0; greater < 2; ++greater) {
    for (int fill = 0; fill < 2; ++fill) {
      for (int pma = 0; pma < 2; ++pma) {
        const std::string name = std::string("BrightClip") + (fill ? "Fill" : "") + (greater ? "Greater" : "Less");
        members.push_back({name + Suffix(pma) + ".pso",
                           PixelProgram("FilterBrightClip", {Define("FILL", fill), Define("GREATER", greater),
                                                      Define("PMA", pma)})});
      }
    }
  }
  AddPlainAndPremultiplied(members, "BrightnessScale", "FilterBrightnessScale");
  for (int hueLock = 0; hueLock < 2; ++hueLock) {
    for (int pma = 0; pma < 2; ++pma) {
      members.push_back({std::string(hueLock ? "Hsb_HSB_HLOCK" : "Hsb_HSB_BASE") + Suffix(pma) + ".pso",
                         PixelProgram("FilterHsb", {Define("HLOCK", hueLock), Define("PMA", pma)})});
    }
  }
  AddPlainAndPremultiplied(members, "Invert", "FilterInvert");
  AddPlainAndPremultiplied(members, "Level", "FilterLevel");
  AddPlainAndPremultiplied(members, "TwoColor", "FilterTwoColor");
  for (int reverse = 0; reverse < 2; ++reverse) {
    for (int pma = 0; pma < 2; ++pma) {
      members.push_back({std::string(reverse ? "GradientMapRev" : "GradientMap") + Suffix(pma) + ".pso",
                         PixelProgram("FilterGradientMap", {Define("REVERSE", reverse), Define("PMA", pma)})});
    }
  }
  AddPlainAndPremultiplied(members, "Replacement", "FilterReplacement");
  members.push_back({"PremultipliedAlpha.pso", PixelProgram("FilterPremultipliedAlpha")});
  members.push_back({"InterpolatedAlpha.pso", PixelProgram("FilterInterpolatedAlpha")});
  members.push_back({"FloatColorScale.pso", PixelProgram("FilterFloatColorScale")});
  for (FilterShaderMember& member : SpatialFilterMembers()) members.push_back(std::move(member));
  return members;
}

}  // namespace MdShaderTool
