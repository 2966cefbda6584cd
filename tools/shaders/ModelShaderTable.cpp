// The Direct3D 11 model shader set as descriptors: every code number of the
// model layout (MdModelD3D11ShaderLayout.h) decoded into its table and axes,
// and the axes handed to the model GLSL programs as definitions. Every entry
// holds a program: the ordinary-material and toon tables (unlit, lit per
// vertex, lit per pixel, shadow-map drawing and the outline) their own, the
// special-material table (types 3..8) and the special-mode table the unlit
// ordinary program, texture times colour. Entries that no choice reaches
// (special rows 0..2, the unused entries of the toon-2 group) repeat the
// program of a reached entry of their table (type 3's, or the one of the
// same A and sphere map), so that no number is left without code.
#include "ShaderTable.h"

#include "D3D11/MdModelD3D11ShaderLayout.h"

namespace MdShaderTool {

using MdLib::ModelShaderTableD3D11;
using Platform::D3D11::ShaderDescriptor;
using Platform::D3D11::ShaderInput;
using Platform::D3D11::ShaderStage;

namespace {

// The programs' MODE.
constexpr int kUnlit = 0;
constexpr int kVertexLit = 1;
constexpr int kPixelLit = 2;
constexpr int kShadowMap = 3;
constexpr int kOutline = 4;

ShaderDescriptor ModelVertex(int mode, int vertexType, int bump, int fog, int shadow, const std::vector<int>& kinds) {
  ShaderDescriptor descriptor;
  descriptor.stage = ShaderStage::kVertex;
  descriptor.program = "ModelVertexShader";
  descriptor.defines = {Define("MODE", mode),     Define("VERTEX_TYPE", vertexType), Define("BUMP", bump),
                        Define("FOG_KIND", fog),  Define("SHADOW", shadow)};
  for (std::size_t i = 0; i < 3; ++i) {
    descriptor.defines.push_back("LIGHT_KIND" + std::to_string(i) + "=" +
                                 std::to_string(i < kinds.size() ? kinds[i] : 0));
  }
  descriptor.inputs = ModelVertexInputs(vertexType, bump);
  return descriptor;
}

// lights: the per-pixel light count, or -1 with `classes` for the
// per-vertex programs.
// The toon axes of a pixel program: material 0 ordinary, 1 toon type 1
// (with its gradation and specular gradation switches), 2 toon type 2 (with
// its sphere map 0..2).
struct Toon {
  int material = 0;
  int gradation = 0;
  int specular = 0;
  int sphere = 0;
};

ShaderDescriptor ModelPixel(int mode, Toon toon, int secondTexture, int bump, int shadow, int lights,
                            const std::vector<int>& classes, int customAlphaTest) {
  std::vector<std::string> defines = {Define("MODE", mode),
                                      Define("MATERIAL", toon.material),
                                      Define("TOON_GRADATION", toon.gradation),
                                      Define("TOON_SPECULAR", toon.specular),
                                      Define("SPHERE", toon.sphere),
                                      Define("SECOND_TEXTURE", secondTexture),
                                      Define("BUMP", bump), Define("SHADOW", shadow),
                                      Define("LIGHT_COUNT", lights < 0 ? 0 : lights)};
  for (std::size_t i = 0; i < 3; ++i) {
    defines.push_back("LIGHT_CLASS" + std::to_string(i) + "=" + std::to_string(i < classes.size() ? classes[i] : 0));
  }
  defines.push_back(Define("CUSTOM_ALPHA_TEST", customAlphaTest));
  return PixelProgram("ModelPixelShader", std::move(defines));
}

// The table holding code number `index`, and the entry within it.
bool FindTable(int index, ModelShaderTableD3D11* table, int* at) {
  for (int t = 0; t < MdLib::MODEL_SHADER_TABLE_NUM; ++t) {
    const MdLib::ModelShaderTableInfoD3D11& info = MdLib::kModelShaderTablesD3D11[t];
    if (index >= info.first && index < info.first + info.count) {
      *table = static_cast<ModelShaderTableD3D11>(t);
      *at = index - info.first;
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<ShaderInput> ModelVertexInputs(int vertexType, int bump) {
  std::vector<ShaderInput> inputs = {{"POSITION", 0, 3}, {"NORMAL", 0, 3},   {"COLOR", 0, 4},
                                     {"COLOR", 1, 4},    {"TEXCOORD", 0, 4}, {"TEXCOORD", 1, 4}};
  if (bump) {
    inputs.push_back({"TANGENT", 0, 3});
    inputs.push_back({"BINORMAL", 0, 3});
  }
  for (unsigned group = 0; group < static_cast<unsigned>(vertexType); ++group) {
    inputs.push_back({"BLENDINDICES", group, 4});
    inputs.push_back({"BLENDWEIGHT", group, 4});
  }
  return inputs;
}

bool ModelShaderEntry(int index, ShaderDescriptor* descriptor) {
  ModelShaderTableD3D11 table{};
  int at = 0;
  if (descriptor == nullptr || !FindTable(index, &table, &at)) return false;
  *descriptor = ShaderDescriptor{};
  switch (table) {
    case ModelShaderTableD3D11::VSPixelLight:  // [S][V][B][F]
      *descriptor = ModelVertex(kPixelLit, (at / 8) % 3, (at / 4) % 2, at % 4, at / 24, {});
      break;
    case ModelShaderTableD3D11::PSPixelLight:  // [S][T2][B][N][A]
      *descriptor = ModelPixel(kPixelLit, {}, (at / 24) % 5, (at / 12) % 2, at / 120, (at / 2) % 6 + 1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::PSPixelLightToon2:  // [S][Sp][N][A]
      *descriptor = ModelPixel(kPixelLit, {2, 0, 0, (at / 12) % 3}, 0, 0, at / 36, (at / 2) % 6 + 1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::PSPixelLightToon1:  // [S][Tg][Ts][B][N][A]
      *descriptor = ModelPixel(kPixelLit, {1, (at / 48) % 2, (at / 24) % 2, 0}, 0, (at / 12) % 2, at / 96,
                               (at / 2) % 6 + 1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::VSShadow:  // [V][B]
      *descriptor = ModelVertex(kShadowMap, at / 2, at % 2, 0, 0, {});
      break;
    case ModelShaderTableD3D11::VSNoLight:  // [V][B][F]
      *descriptor = ModelVertex(kUnlit, at / 8, (at / 4) % 2, at % 4, 0, {});
      break;
    case ModelShaderTableD3D11::VSOutlineShadow:  // [V][B]
      *descriptor = ModelVertex(kOutline, at / 2, at % 2, 0, 0, {});
      break;
    case ModelShaderTableD3D11::VSOutline:  // [V][B][F]
      *descriptor = ModelVertex(kOutline, at / 8, (at / 4) % 2, at % 4, 0, {});
      break;
    case ModelShaderTableD3D11::VSVertexLight:  // [S][V][B][F][K]
      *descriptor = ModelVertex(kVertexLit, (at / 160) % 3, (at / 80) % 2, (at / 20) % 4, at / 480,
                                LightCombo(3, 3, at % 20));
      break;
    case ModelShaderTableD3D11::PSShadowToon1:  // [Tg][A]
      *descriptor = ModelPixel(kShadowMap, {1, at / 2, 0, 0}, 0, 0, 0, -1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::PSShadowToon2:  // A + 4 x Sp; A + 2 + 4 x Sp is never chosen
      *descriptor = ModelPixel(kShadowMap, {2, 0, 0, at / 4}, 0, 0, 0, -1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::PSShadow:  // [A]
      *descriptor = ModelPixel(kShadowMap, {}, 0, 0, 0, -1, {}, at);
      break;
    case ModelShaderTableD3D11::PSNoLight:  // [T2][A]
      *descriptor = ModelPixel(kUnlit, {}, at / 2, 0, 0, -1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::PSNoLightToon2:  // [A]; the entries past 1 are never chosen
      *descriptor = ModelPixel(kUnlit, {2, 0, 0, 0}, 0, 0, 0, -1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::PSSpecial:  // [material type][A]; types 0..2 never choose it
      *descriptor = ModelPixel(kUnlit, {}, 0, 0, 0, -1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::PSSpecialMode:  // [B]
      *descriptor = ModelPixel(kUnlit, {}, 0, at, 0, -1, {}, 0);
      break;
    case ModelShaderTableD3D11::PSNoLightToon1:  // [Tg][A]
      *descriptor = ModelPixel(kUnlit, {1, at / 2, 0, 0}, 0, 0, 0, -1, {}, at % 2);
      break;
    case ModelShaderTableD3D11::PSVertexLight:  // [S][T2][B][L][A]; classes are the reduced kinds
      *descriptor = ModelPixel(kVertexLit, {}, (at / 40) % 5, (at / 20) % 2, at / 200, -1,
                               LightCombo(3, 2, (at / 2) % 10), at % 2);
      break;
    case ModelShaderTableD3D11::PSVertexLightToon2:  // [S][Sp][L][A]
      *descriptor = ModelPixel(kVertexLit, {2, 0, 0, (at / 20) % 3}, 0, 0, at / 60, -1, LightCombo(3, 2, (at / 2) % 10),
                               at % 2);
      break;
    case ModelShaderTableD3D11::PSVertexLightToon1:  // [S][Tg][Ts][B][L][A]
      *descriptor = ModelPixel(kVertexLit, {1, (at / 80) % 2, (at / 40) % 2, 0}, 0, (at / 20) % 2, at / 160, -1,
                               LightCombo(3, 2, (at / 2) % 10), at % 2);
      break;
  }
  return true;
}

}  // namespace MdShaderTool
