// The blend programs of the filter shader archive and the RGBA-mix
// variants: the basic blends by file name (one program, the blend type and
// the premultiplied form as definitions), the generic and named RGBA mixes,
// and the 512 precompiled mixes of source channels.
#include "ShaderTable.h"

namespace MdShaderTool {

using Platform::D3D11::ShaderDescriptor;

namespace {

ShaderDescriptor RgbaMix(int generic, int red, int green, int blue, int alpha, int premultiplied) {
  return PixelProgram("FilterRgbaMix", {Define("GENERIC", generic), Define("RED", red), Define("GREEN", green),
                                        Define("BLUE", blue), Define("ALPHA", alpha), Define("PMA", premultiplied)});
}

}  // namespace

std::vector<FilterShaderMember> BlendShaderMembers() {
  std::vector<FilterShaderMember> members;
  // Blend types 0 and 2..16 by name; type 1 is the RGBA mix.
  static const char* const kBlendNames[17] = {
      "Normal",  "",         "Multiple",  "Difference", "Add",       "Screen",         "Overlay",
      "Dodge",   "Burn",     "Darken",    "Lighten",    "SoftLight", "HardLight",      "Exclusion",
      "Normal_AlphaCh",      "Add_AlphaCh",             "Multiple_AOnly"};
  for (int pma = 0; pma < 2; ++pma) {
    for (int type = 0; type < 17; ++type) {
      if (type == 1) continue;
      members.push_back({std::string("BasBF_") + kBlendNames[type] + (pma ? "_PMA" : "") + ".pso",
                         PixelProgram("FilterBlend", {Define("TYPE", type), Define("PMA", pma)})});
    }
  }
  static const char* const kLetters[4] = {"R", "G", "B", "A"};
  for (int pma = 0; pma < 2; ++pma) {
    const std::string suffix = pma ? "_PMA" : "";
    members.push_back({"RGBAMix_Base" + suffix + ".pso", RgbaMix(1, 0, 0, 0, 0, pma)});
    // Red, green and blue from the source in order, alpha from the blend graph.
    for (int alpha = 4; alpha < 8; ++alpha) {
      members.push_back({std::string("RGBAMix_SRSGSBB") + kLetters[alpha - 4] + suffix + ".pso",
                         RgbaMix(0, 0, 1, 2, alpha, pma)});
    }
    // One source colour channel repeated, alpha from the blend graph.
    for (int colour = 0; colour < 3; ++colour) {
      for (int alpha = 4; alpha < 8; ++alpha) {
        const std::string s = std::string("S") + kLetters[colour];
        members.push_back({"RGBAMix_" + s + s + s + "B" + kLetters[alpha - 4] + suffix + ".pso",
                           RgbaMix(0, colour, colour, colour, alpha, pma)});
      }
    }
  }
  return members;
}

bool RgbaMixShaderEntry(int index, ShaderDescriptor* descriptor) {
  if (index < 0 || index >= kRgbaMixShaderCount) return false;
  *descriptor = RgbaMix(0, (index >> 7) & 3, (index >> 5) & 3, (index >> 3) & 3, (index >> 1) & 3, index & 1);
  return true;
}

}  // namespace MdShaderTool
