// The Direct3D 9 back end's shaders: the members of its base archive and of
// its filter archive, by file name, and its precompiled RGBA mixes. They are
// the Direct3D 11 back end's programs, compiled with D3D9_REGISTERS where
// they read constants, so that they take them from the Direct3D 9 constant
// registers; the relative hue, saturation and brightness filter alone has a
// form of its own there, in two passes.
#include <string>
#include <vector>

#include "ShaderTable.h"

namespace MdShaderTool {

using Platform::D3D11::ShaderDescriptor;
using Platform::D3D11::ShaderStage;

namespace {

constexpr const char* kD3D9Registers = "D3D9_REGISTERS=1";

// The 2-D pixel program of set `set` (0 untextured, 1 textured, 2..4 with a
// blend texture of blend-graph type 0..2) and kind 0..6.
ShaderDescriptor D3D9BasePixel(int set, int kind, int ignoreColor, int ignoreTextureAlpha, int alphaTestVariant) {
  return PixelProgram("BasePixelShader", {Define("SET", set), Define("KIND", kind), Define("IGNORE_COLOR", ignoreColor),
                                          Define("IGNORE_TEXTURE_ALPHA", ignoreTextureAlpha),
                                          Define("CUSTOM_ALPHA_TEST", alphaTestVariant), kD3D9Registers});
}

// A Direct3D 11 filter or blend program as the Direct3D 9 back end's: the
// same program reading the Direct3D 9 registers.
FilterShaderMember WithD3D9Registers(FilterShaderMember member) {
  member.descriptor.defines.push_back(kD3D9Registers);
  return member;
}

// Whether a Direct3D 11 filter program's file name is in the Direct3D 9
// back end's filter table too: all but the one-pass relative hue,
// saturation and brightness filter, SSAO and the float colour scale.
bool SharedWithD3D9(const std::string& name) {
  return !name.starts_with("Hsb_HSB_BASE") && !name.starts_with("SSAO") && name != "FloatColorScale.pso";
}

}  // namespace

std::vector<FilterShaderMember> D3D9FilterShaderMembers() {
  std::vector<FilterShaderMember> members;
  for (FilterShaderMember& member : FilterShaderMembers()) {
    if (SharedWithD3D9(member.name)) members.push_back(WithD3D9Registers(std::move(member)));
  }
  // The relative hue, saturation and brightness filter's two passes: into
  // the model's bytes (step 1) and back to a colour (step 2).
  for (int step = 1; step <= 2; ++step) {
    for (int pma = 0; pma < 2; ++pma) {
      members.push_back({std::string(step == 1 ? "Hsb_RGB_TO_HSB" : "Hsb_HSB_TO_RGB") + (pma ? "_PMA" : "") + ".pso",
                         PixelProgram("FilterHsb", {Define("HLOCK", 0), Define("PMA", pma), Define("STEP", step),
                                                    kD3D9Registers})});
    }
  }
  for (FilterShaderMember& member : BlendShaderMembers()) members.push_back(WithD3D9Registers(std::move(member)));
  return members;
}

bool D3D9RgbaMixShaderEntry(int index, ShaderDescriptor* descriptor) {
  if (!RgbaMixShaderEntry(index, descriptor)) return false;
  descriptor->defines.push_back(kD3D9Registers);
  return true;
}

std::vector<FilterShaderMember> D3D9BaseShaderMembers() {
  std::vector<FilterShaderMember> members;
  ShaderDescriptor vertex;
  vertex.stage = ShaderStage::kVertex;
  vertex.program = "BaseVertexShader";
  vertex.defines = {Define("VERTEX_TYPE", 2), kD3D9Registers};
  vertex.inputs = BaseVertexInputs(2);
  members.push_back({"Base2DVertexShader.vso", vertex});

  for (int type = 0; type < 7; ++type) {
    for (int test = 0; test < 2; ++test) {
      members.push_back({"ps_nonetex_type" + std::to_string(type) + "_ach" + std::to_string(test) + ".pso",
                         D3D9BasePixel(0, type, 0, 0, test)});
    }
  }
  for (int blend = 0; blend < 4; ++blend) {
    for (int type = 0; type < 7; ++type) {
      for (int colour = 0; colour < 2; ++colour) {
        for (int alpha = 0; alpha < 2; ++alpha) {
          for (int test = 0; test < 2; ++test) {
            members.push_back({"ps_blend" + std::to_string(blend) + "_type" + std::to_string(type) + "_igcolor" +
                                   std::to_string(colour) + "_igtalpha" + std::to_string(alpha) + "_ach" +
                                   std::to_string(test) + ".pso",
                               D3D9BasePixel(1 + blend, type, colour, alpha, test)});
          }
        }
      }
    }
  }

  // The mask programs read no constants.
  members.push_back({"ps_mask_blend.pso",
                     PixelProgram("MaskPixelShader", {Define("REVERSE", 0), Define("CHANNEL", -1)})});
  struct Channel {
    char letter;
    int component;  // of the mask graph's texel: 0 red .. 3 alpha
  };
  const Channel channels[] = {{'a', 3}, {'r', 0}, {'g', 1}, {'b', 2}};
  for (int reverse = 0; reverse < 2; ++reverse) {
    for (const Channel& channel : channels) {
      members.push_back({std::string("ps_mask_blend_use_grhandle_ch") + channel.letter +
                             (reverse != 0 ? "_reverse" : "") + ".pso",
                         PixelProgram("MaskPixelShader", {Define("REVERSE", reverse),
                                                          Define("CHANNEL", channel.component)})});
    }
  }
  return members;
}

}  // namespace MdShaderTool
