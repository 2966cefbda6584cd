// Every built-in shader number of the Direct3D 11 back end as a descriptor.
// The numbering is the back end's lookup: a pixel shader of the 2-D sets is
// [kind][ignore colour][ignore texture alpha][custom alpha test] inside its
// set, and the Normal3D variants follow their light combinations, blend kind,
// fog kind and specular switch in the order the back end indexes them. The
// GLSL programs read the same numbers as definitions.
#include "ShaderTable.h"

#include "MdGraphicsHwLightCombo.h"

namespace MdShaderTool {

using Platform::D3D11::ShaderDescriptor;
using Platform::D3D11::ShaderInput;
using Platform::D3D11::ShaderStage;

namespace {

// Builds a vertex-stage descriptor, moving the given definitions and input list into it unchanged.
ShaderDescriptor Vertex(const char* program, std::vector<std::string> defines, std::vector<ShaderInput> inputs) {
  ShaderDescriptor descriptor;
  descriptor.stage = ShaderStage::kVertex;
  descriptor.program = program;
  descriptor.defines = std::move(defines);
  descriptor.inputs = std::move(inputs);
  return descriptor;
}

// The 2-D pixel shader sets: 0 untextured, 1 textured, 2..4 with a blend
// texture of blend-graph type 0..2.
ShaderDescriptor BasePixel(int set, int kind, int ignoreColor, int ignoreTextureAlpha, int customAlphaTest) {
  return PixelProgram("BasePixelShader", {Define("SET", set), Define("KIND", kind), Define("IGNORE_COLOR", ignoreColor),
                                   Define("IGNORE_TEXTURE_ALPHA", ignoreTextureAlpha),
                                   Define("CUSTOM_ALPHA_TEST", customAlphaTest)});
}

// Channel -1 is passed for the two whole-mask entries (245 plain, 246 reversed); the per-channel
// entries pass 0..3.
ShaderDescriptor MaskPixel(int reverse, int channel) {
  return PixelProgram("MaskPixelShader", {Define("REVERSE", reverse), Define("CHANNEL", channel)});
}

// LIGHT_COUNT is the number of kinds given, so an empty list yields LIGHT_COUNT=0 and no
// LIGHT_KIND definitions, as the per-pixel vertex, shadow and unlit callers pass.
void AddLightKinds(const std::vector<int>& kinds, std::vector<std::string>* defines) {
  defines->push_back(Define("LIGHT_COUNT", static_cast<int>(kinds.size())));
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    defines->push_back("LIGHT_KIND" + std::to_string(i) + "=" + std::to_string(kinds[i]));
  }
}

// Normal3D modes.
constexpr int kUnlit = 0;
constexpr int kVertexLit = 1;
constexpr int kPixelLit = 2;
constexpr int kShadowMap = 3;

// Every Normal3D vertex program reads base vertex type 5: position, normal, two colours and two
// texture coordinates.
ShaderDescriptor Normal3DVertex(int mode, int fogKind, int specular, const std::vector<int>& lights) {
  std::vector<std::string> defines = {Define("MODE", mode), Define("FOG_KIND", fogKind), Define("SPECULAR", specular)};
  AddLightKinds(lights, &defines);
  return Vertex("Normal3DVertexShader", std::move(defines), BaseVertexInputs(5));
}

ShaderDescriptor Normal3DPixel(int mode, int specular, const std::vector<int>& lights, int kind, int customAlphaTest) {
  std::vector<std::string> defines = {Define("MODE", mode), Define("SPECULAR", specular), Define("KIND", kind),
                                      Define("CUSTOM_ALPHA_TEST", customAlphaTest)};
  AddLightKinds(lights, &defines);
  return PixelProgram("Normal3DPixelShader", std::move(defines));
}

}  // namespace

// Walks the combinations in the library's order, counting each one, and copies the one at position
// `number` (0 is the first). A negative or too large number leaves the result empty. The callers
// keep number in range with moduli 20 for (3, 3), 84 for (6, 3) and 10 for (3, 2).
std::vector<int> LightCombo(int count, int maxKind, int number) {
  std::vector<int> found;
  int at = 0;
  MdLib::ForEachLightCombo(count, maxKind, [&](const int* kinds) {
    if (at++ == number) found.assign(kinds, kinds + count);
  });
  return found;
}

// Types 0..2 carry a four-component position and types 3..6 a three-component one; any type
// outside 0..6 yields an empty list.
std::vector<ShaderInput> BaseVertexInputs(int type) {
  switch (type) {
    case 0: return {{"POSITION", 0, 4}, {"COLOR", 0, 4}};
    case 1: return {{"POSITION", 0, 4}, {"COLOR", 0, 4}, {"TEXCOORD", 0, 2}};
    case 2: return {{"POSITION", 0, 4}, {"COLOR", 0, 4}, {"COLOR", 1, 4}, {"TEXCOORD", 0, 2}, {"TEXCOORD", 1, 2}};
    case 3: return {{"POSITION", 0, 3}, {"COLOR", 0, 4}};
    case 4: return {{"POSITION", 0, 3}, {"COLOR", 0, 4}, {"TEXCOORD", 0, 2}};
    case 5:
      return {{"POSITION", 0, 3}, {"NORMAL", 0, 3},   {"COLOR", 0, 4},
              {"COLOR", 1, 4},    {"TEXCOORD", 0, 2}, {"TEXCOORD", 1, 2}};
    case 6:
      return {{"POSITION", 0, 3}, {"POSITION", 1, 4}, {"NORMAL", 0, 3}, {"TANGENT", 0, 3}, {"BINORMAL", 0, 3},
              {"COLOR", 0, 4},    {"COLOR", 1, 4},    {"TEXCOORD", 0, 2}, {"TEXCOORD", 1, 2}};
    default: return {};
  }
}

// The 258 numbers run as: 0..6 the base vertex types, 7..20 the untextured pixel set, 21..244 the
// four textured sets of 56 each, 245..254 the mask programs, 255 and 256 the transfer vertex
// programs, and 257 the transfer pixel program.
bool BaseShaderEntry(int index, ShaderDescriptor* descriptor) {
  if (index < 0 || index >= kBaseShaderCount) return false;
  if (index < 7) {
    *descriptor = Vertex("BaseVertexShader", {Define("VERTEX_TYPE", index)}, BaseVertexInputs(index));
  } else if (index < 21) {
    // 14 entries are 7 kinds times the alpha-test switch; index 20 gives at 13, kind 6, custom
    // alpha test 1.
    const int at = index - 7;  // [kind][custom alpha test]
    *descriptor = BasePixel(0, at / 2, 0, 0, at % 2);
  } else if (index < 245) {
    const int at = index - 21;
    // Index 100 gives at 79, set 1 + 1 = 2, inSet 23: kind 2, ignore colour 1, ignore texture
    // alpha 1, custom alpha test 1.
    const int inSet = at % 56;  // [kind][ignore colour][ignore texture alpha][custom alpha test]
    *descriptor = BasePixel(1 + at / 56, inSet / 8, (inSet / 4) % 2, (inSet / 2) % 2, inSet % 2);
  } else if (index == 245) {
    *descriptor = MaskPixel(0, -1);
  } else if (index == 246) {
    *descriptor = MaskPixel(1, -1);
  } else if (index < 251) {
    *descriptor = MaskPixel(0, index - 247);
  } else if (index < 255) {
    *descriptor = MaskPixel(1, index - 251);
  } else if (index == 255) {
    *descriptor = Vertex("SimpleTransferVertexShader", {}, {{"POSITION", 0, 2}, {"TEXCOORD", 0, 2}, {"TEXCOORD", 1, 2}});
  } else if (index == 256) {
    std::vector<ShaderInput> inputs = {{"POSITION", 0, 2}};
    // Eight two-component TEXCOORD slots, semantic indices 0..7.
    for (unsigned i = 0; i < 8; ++i) inputs.push_back({"TEXCOORD", i, 2});
    *descriptor = Vertex("SimpleTransfer8VertexShader", {}, std::move(inputs));
  } else {
    *descriptor = PixelProgram("SimpleTransferPixelShader", {});
  }
  return true;
}

bool Normal3DShaderEntry(int index, ShaderDescriptor* descriptor) {
  if (index < 0 || index >= kNormal3DShaderCount) return false;
  // Entries 0..7 are 2 specular times 4 fog kinds; the pixel range that follows spans 2 x 84 x 14
  // = 2352 numbers.
  if (index < 8) {  // [specular][fog kind], six lights
    *descriptor = Normal3DVertex(kPixelLit, index % 4, index / 4, {});
  } else if (index < 2360) {  // [specular][combination of six][kind][custom alpha test]
    const int at = index - 8;
    // Index 1000 gives at 992: specular 992 / 1176 = 0, combination 70, kind 496 % 7 = 6, custom
    // alpha test 0.
    const int combination = (at / 14) % 84;
    *descriptor = Normal3DPixel(kPixelLit, at / (14 * 84), LightCombo(6, 3, combination), (at / 2) % 7, at % 2);
  } else if (index < 2362) {
    *descriptor = Normal3DVertex(kShadowMap, 0, 0, {});
    // The variant definition is appended after the light definitions, so it is the last definition
    // of entries 2360 and 2361.
    descriptor->defines.push_back(Define("SHADOW_VARIANT", index - 2360));
  } else if (index < 2366) {  // [fog kind]
    *descriptor = Normal3DVertex(kUnlit, index - 2362, 0, {});
  } else if (index < 2526) {  // [specular][fog kind][combination of three]
    const int at = index - 2366;
    // 160 entries are 2 specular x 4 fog x 20 combinations; index 2400 gives at 34, outer 1, so
    // fog 1, specular 0, combination 14.
    const int outer = at / 20;
    *descriptor = Normal3DVertex(kVertexLit, outer % 4, outer / 4, LightCombo(3, 3, at % 20));
  } else if (index < 2528) {  // [custom alpha test]
    *descriptor = Normal3DPixel(kShadowMap, 0, {}, 0, index - 2526);
  } else if (index < 2542) {  // [kind][custom alpha test]
    const int at = index - 2528;
    *descriptor = Normal3DPixel(kUnlit, 0, {}, at / 2, at % 2);
  } else {  // [specular][combination of three reduced kinds][kind][custom alpha test]
    // The last 280 entries are 2 specular x 10 combinations x 14. Index 2700 gives at 158:
    // specular 1, combination 1, kind 79 % 7 = 2, custom alpha test 0.
    const int at = index - 2542;
    std::vector<int> lights = LightCombo(3, 2, (at / 14) % 10);
    for (int& kind : lights) kind = kind == 2 ? 3 : kind;  // reduced kind 2 is a directional light
    *descriptor = Normal3DPixel(kVertexLit, at / 140, lights, (at / 2) % 7, at % 2);
  }
  // Every index inside the count reaches one branch, so only the range check can return false.
  return true;
}

std::string DescribeShader(const ShaderDescriptor& descriptor) {
  // Any stage other than vertex or pixel prints as "geometry".
  std::string text = descriptor.stage == ShaderStage::kVertex  ? "vertex "
                     : descriptor.stage == ShaderStage::kPixel ? "pixel "
                                                               : "geometry ";
  text += descriptor.program;
  for (const std::string& define : descriptor.defines) text += " " + define;
  // Inputs are listed only when present, so a pixel program's line ends with its definitions. A
  // vertex line ends like "| POSITION0:4 COLOR0:4", each input written as semantic, index, colon
  // and component count.
  if (!descriptor.inputs.empty()) {
    text += " |";
    for (const ShaderInput& input : descriptor.inputs) {
      text += " " + input.semantic + std::to_string(input.index) + ":" + std::to_string(input.components);
    }
  }
  return text;
}

}  // namespace MdShaderTool
