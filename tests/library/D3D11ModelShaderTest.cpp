// The Direct3D 11 model shader set on a started library (headless, the
// layer's modules offered through the test seam):
// - the compiled blob unpacks into 2,476 entries, each holding the model
//   program of its table's stage;
// - every program present compiles and links, without drawing, with a
//   partner of the table it meets at a draw whose varyings it shares (the
//   same SHADOW and BUMP, or an unlit or shadow-map pixel program, which
//   reads only what every vertex program writes);
// - objects are made on first request only, and go with the other shader
//   objects;
// - the six input layouts hold the model vertex format's elements (offsets
//   worked from the format: 12-byte position and normal, two colours of 4
//   bytes, two coordinate sets of 16, tangent and binormal of 12, and 20
//   bytes per bone group: four index bytes, four weights), made once each
//   over their signature shader, and a missing signature logs its line.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D11Objects.h"
#include "D3D11RunSupport.h"
#include "ShaderDescriptor.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using Platform::D3D11::ShaderDescriptor;
using Table = ModelShaderTableD3D11;

class D3D11ModelShaderTest : public d3d11_run::D3D11RunTest {};

bool Describe(const ShaderCodeEntryD3D11& entry, ShaderDescriptor* descriptor) {
  return entry.Code != nullptr && Platform::D3D11::ParseShaderDescriptor(entry.Code, entry.Size, descriptor);
}

bool HasDefine(const ShaderDescriptor& descriptor, const std::string& define) {
  for (const std::string& d : descriptor.defines) {
    if (d == define) return true;
  }
  return false;
}

// The define NAME=value of a descriptor, "" without it.
std::string DefineOf(const ShaderDescriptor& descriptor, const std::string& name) {
  for (const std::string& d : descriptor.defines) {
    if (d.rfind(name + "=", 0) == 0) return d;
  }
  return "";
}

// Each table and the table its programs are drawn with.
const std::map<Table, Table> kPartners = {
    {Table::PSSpecial, Table::VSNoLight},         {Table::PSSpecialMode, Table::VSPixelLight},
    {Table::VSPixelLight, Table::PSPixelLight},   {Table::PSPixelLight, Table::VSPixelLight},
    {Table::VSVertexLight, Table::PSVertexLight}, {Table::PSVertexLight, Table::VSVertexLight},
    {Table::VSNoLight, Table::PSNoLight},         {Table::PSNoLight, Table::VSNoLight},
    {Table::VSOutline, Table::PSNoLight},         {Table::VSShadow, Table::PSShadow},
    {Table::VSOutlineShadow, Table::PSShadow},    {Table::PSShadow, Table::VSShadow},
    {Table::PSPixelLightToon2, Table::VSPixelLight}, {Table::PSVertexLightToon2, Table::VSVertexLight},
    {Table::PSNoLightToon2, Table::VSNoLight},       {Table::PSPixelLightToon1, Table::VSPixelLight},
    {Table::PSVertexLightToon1, Table::VSVertexLight}, {Table::PSNoLightToon1, Table::VSNoLight},
    {Table::PSShadowToon1, Table::VSShadow},         {Table::PSShadowToon2, Table::VSShadow},
};

TEST_F(D3D11ModelShaderTest, TheBlobUnpacksIntoAProgramForEveryEntry) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_EQ(SetupModelShaderCodeD3D11(), 1);
  ASSERT_EQ(SetupModelShaderCodeD3D11(), 1);  // once
  int present = 0;
  for (int t = 0; t < MODEL_SHADER_TABLE_NUM; ++t) {
    const ModelShaderTableInfoD3D11& info = kModelShaderTablesD3D11[t];
    for (int i = info.first; i < info.first + info.count; ++i) {
      ShaderDescriptor descriptor;
      ASSERT_TRUE(Describe(ModelShaderCodeD3D11.Code[i], &descriptor)) << i;
      EXPECT_EQ(descriptor.program, info.vertex ? "ModelVertexShader" : "ModelPixelShader") << i;
      ++present;
    }
  }
  EXPECT_EQ(present, MODEL_SHADER_CODE_NUM);
  ASSERT_EQ(ShutdownLibrary(), 0);
  // The end of the graphics frees the code.
  EXPECT_EQ(ModelShaderCodeD3D11.Setup, 0);
  EXPECT_EQ(ModelShaderCodeD3D11.Image, nullptr);
  EXPECT_EQ(ModelShaderCodeD3D11.Code[2].Code, nullptr);
}

TEST_F(D3D11ModelShaderTest, EveryModelProgramCompilesAndLinks) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_EQ(SetupModelShaderCodeD3D11(), 1);
  std::map<int, std::vector<int>> byTable;  // present code numbers per table
  std::vector<ShaderDescriptor> descriptors(MODEL_SHADER_CODE_NUM);
  for (int t = 0; t < MODEL_SHADER_TABLE_NUM; ++t) {
    const ModelShaderTableInfoD3D11& info = kModelShaderTablesD3D11[t];
    for (int i = info.first; i < info.first + info.count; ++i) {
      if (Describe(ModelShaderCodeD3D11.Code[i], &descriptors[i])) byTable[t].push_back(i);
    }
  }
  // Each link takes a program not linked yet and, where one is left, a
  // partner not linked yet either, so that every program is linked once
  // with as few links as the pairs allow.
  std::set<int> linked;
  for (const auto& [table, partnerTable] : kPartners) {
    const bool vertex = ModelShaderTableInfo(table).vertex;
    for (int i : byTable[static_cast<int>(table)]) {
      if (linked.count(i) != 0) continue;
      const ShaderDescriptor& own = descriptors[i];
      int partner = -1;
      for (int p : byTable[static_cast<int>(partnerTable)]) {
        const ShaderDescriptor& other = descriptors[p];
        const ShaderDescriptor& pixel = vertex ? other : own;
        // The unlit and shadow-map pixel programs read only what every
        // vertex program writes; the lit ones share SHADOW and BUMP.
        const bool fits = DefineOf(other, "SHADOW") == DefineOf(own, "SHADOW") &&
                          (DefineOf(other, "BUMP") == DefineOf(own, "BUMP") || HasDefine(pixel, "MODE=0") ||
                           HasDefine(pixel, "MODE=3"));
        if (!fits) continue;
        if (partner < 0) partner = p;
        if (linked.count(p) == 0) {
          partner = p;
          break;
        }
      }
      ASSERT_GE(partner, 0) << "no partner for model " << i;
      const ShaderDescriptor& vs = vertex ? own : descriptors[partner];
      const ShaderDescriptor& ps = vertex ? descriptors[partner] : own;
      EXPECT_NE(Platform::D3D11::ProgramFor(Platform::D3D11::InternShader(vs), nullptr,
                                            Platform::D3D11::InternShader(ps), true),
                0u)
          << "model " << i << " with " << partner;
      linked.insert(i);
      linked.insert(partner);
    }
  }
  EXPECT_EQ(linked.size(), static_cast<std::size_t>(MODEL_SHADER_CODE_NUM));
}

TEST_F(D3D11ModelShaderTest, ObjectsAreMadeOnceOnDemandAndReleasedWithTheOthers) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const int vertexBefore = GetD3D11ObjectCount(D3D11ObjectType::VertexShader);
  const int pixelBefore = GetD3D11ObjectCount(D3D11ObjectType::PixelShader);
  // S 0, V 1, B 0, F 2, K 14 of the per-vertex table; S 1, T2 2, B 1, N 4, A 1 of the per-pixel one.
  const int vertexIndex = ModelVSVertexLightIndex(0, 1, 0, 2, 14);
  const int pixelIndex = ModelPSPixelLightIndex(1, 2, 1, 4, 1);
  EXPECT_EQ(vertexIndex, 214);
  EXPECT_EQ(pixelIndex, 187);
  ID3D11VertexShader* vs = GetModelVertexShaderD3D11(Table::VSVertexLight, vertexIndex);
  ID3D11PixelShader* ps = GetModelPixelShaderD3D11(Table::PSPixelLight, pixelIndex);
  ASSERT_NE(vs, nullptr);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ModelVSVertexLightD3D11[214], vs);
  EXPECT_EQ(ModelPSPixelLightD3D11[187], ps);
  EXPECT_EQ(GetModelVertexShaderD3D11(Table::VSVertexLight, vertexIndex), vs);
  EXPECT_EQ(GetModelPixelShaderD3D11(Table::PSPixelLight, pixelIndex), ps);
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::VertexShader), vertexBefore + 1);
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::PixelShader), pixelBefore + 1);

  // A special material's program (type 3, A 0) is made like the others.
  ID3D11PixelShader* special = GetModelPixelShaderD3D11(Table::PSSpecial, ModelPSSpecialIndex(3, 0));
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(ModelPSSpecialD3D11[6], special);
  EXPECT_EQ(GetModelPixelShaderD3D11(Table::PSSpecial, 6), special);

  // Refused: an index past its table, a table of the other stage; nothing is made.
  struct Refused {
    const char* name;
    Table table;
    int index;
  };
  for (const Refused& r : {Refused{"past the table", Table::PSNoLight, 10},
                           Refused{"before the table", Table::PSNoLight, -1},
                           Refused{"a vertex table", Table::VSNoLight, 0}}) {
    EXPECT_EQ(GetModelPixelShaderD3D11(r.table, r.index), nullptr) << r.name;
  }
  EXPECT_EQ(GetModelVertexShaderD3D11(Table::PSNoLight, 0), nullptr);
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::VertexShader), vertexBefore + 1);
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::PixelShader), pixelBefore + 2);

  ASSERT_EQ(ReleaseModelShaderObjectsD3D11(), 0);
  EXPECT_EQ(ModelVSVertexLightD3D11[214], nullptr);
  EXPECT_EQ(ModelPSPixelLightD3D11[187], nullptr);
  EXPECT_EQ(ModelPSSpecialD3D11[6], nullptr);
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::VertexShader), vertexBefore);
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::PixelShader), pixelBefore);

  // The release of all shader objects takes the model ones too.
  ASSERT_NE(GetModelPixelShaderD3D11(Table::PSShadow, 1), nullptr);
  ASSERT_EQ(ReleaseShaderObjectsD3D11(), 0);
  EXPECT_EQ(ModelPSShadowD3D11[1], nullptr);
}

// Element rows: semantic, index, format, offset.
struct Element {
  std::string semantic;
  unsigned index;
  DXGI_FORMAT format;
  unsigned offset;
};

TEST_F(D3D11ModelShaderTest, InputLayoutsHoldTheModelVertexFormat) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const DXGI_FORMAT f3 = DXGI_FORMAT_R32G32B32_FLOAT, f4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
  const DXGI_FORMAT colour = DXGI_FORMAT_R8G8B8A8_UNORM, bytes = DXGI_FORMAT_R8G8B8A8_UINT;
  const std::vector<Element> common = {{"POSITION", 0, f3, 0},  {"NORMAL", 0, f3, 12},   {"COLOR", 0, colour, 24},
                                       {"COLOR", 1, colour, 28}, {"TEXCOORD", 0, f4, 32}, {"TEXCOORD", 1, f4, 48}};
  const auto with = [&](std::vector<Element> more) {
    std::vector<Element> all = common;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Element tangent{"TANGENT", 0, f3, 64}, binormal{"BINORMAL", 0, f3, 76};
  struct Case {
    int skinning, bump;
    std::vector<Element> elements;
  };
  const Case cases[] = {
      {0, 0, common},
      {0, 1, with({tangent, binormal})},
      {1, 0, with({{"BLENDINDICES", 0, bytes, 64}, {"BLENDWEIGHT", 0, f4, 68}})},
      {1, 1, with({tangent, binormal, {"BLENDINDICES", 0, bytes, 88}, {"BLENDWEIGHT", 0, f4, 92}})},
      {2, 0, with({{"BLENDINDICES", 0, bytes, 64}, {"BLENDWEIGHT", 0, f4, 68}, {"BLENDINDICES", 1, bytes, 84},
                   {"BLENDWEIGHT", 1, f4, 88}})},
      {2, 1, with({tangent, binormal, {"BLENDINDICES", 0, bytes, 88}, {"BLENDWEIGHT", 0, f4, 92},
                   {"BLENDINDICES", 1, bytes, 108}, {"BLENDWEIGHT", 1, f4, 112}})},
  };
  const int layoutsBefore = GetD3D11ObjectCount(D3D11ObjectType::InputLayout);
  for (const Case& c : cases) {
    SCOPED_TRACE("skinning " + std::to_string(c.skinning) + " bump " + std::to_string(c.bump));
    D3D11_INPUT_ELEMENT_DESC table[MODEL_INPUT_ELEMENT_MAX];
    const int count = ModelInputElementsD3D11(c.skinning, c.bump, table);
    ASSERT_EQ(count, static_cast<int>(c.elements.size()));
    ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(c.bump, c.skinning), 0);
    auto* layout = static_cast<Platform::D3D11::InputLayout*>(ModelInputLayouts[c.skinning][c.bump]);
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->elements.size(), c.elements.size());
    for (std::size_t e = 0; e < c.elements.size(); ++e) {
      const Element& want = c.elements[e];
      EXPECT_EQ(std::string(table[e].SemanticName), want.semantic) << e;
      EXPECT_EQ(table[e].SemanticIndex, want.index) << e;
      EXPECT_EQ(table[e].Format, want.format) << e;
      EXPECT_EQ(table[e].AlignedByteOffset, want.offset) << e;
      EXPECT_EQ(layout->elements[e].semantic, want.semantic) << e;
      EXPECT_EQ(layout->elements[e].semanticIndex, want.index) << e;
      EXPECT_EQ(layout->elements[e].offset, want.offset) << e;
    }
    // Its signature: per-vertex entry (skinning x 2 + bump) x 80, made on the way.
    EXPECT_NE(ModelVSVertexLightD3D11[(c.skinning * 2 + c.bump) * 80], nullptr);
    // Kept: asked again, nothing new.
    ID3D11InputLayout* made = ModelInputLayouts[c.skinning][c.bump];
    ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(c.bump, c.skinning), 0);
    EXPECT_EQ(ModelInputLayouts[c.skinning][c.bump], made);
  }
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::InputLayout), layoutsBefore + 6);
  for (const auto& bad : {std::pair{0, 3}, std::pair{2, 0}, std::pair{-1, 0}, std::pair{0, -1}}) {
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(bad.first, bad.second), -1);
  }
  ASSERT_EQ(TerminateModelInputLayoutsD3D11(), 0);
  for (const auto& row : ModelInputLayouts) {
    for (ID3D11InputLayout* layout : row) EXPECT_EQ(layout, nullptr);
  }
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::InputLayout), layoutsBefore);
}

// A signature entry that is empty fails the layout with its log line and
// makes nothing; the device end releases a layout that was made.
TEST_F(D3D11ModelShaderTest, AMissingSignatureShaderIsLoggedAndTheEndReleasesTheLayouts) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_EQ(SetupModelShaderCodeD3D11(), 1);
  ShaderCodeEntryD3D11& signature =
      ModelShaderCodeD3D11.Code[ModelShaderTableInfo(Table::VSVertexLight).first + ModelVSVertexLightIndex(0, 2, 1, 0, 0)];
  const ShaderCodeEntryD3D11 kept = signature;
  signature = ShaderCodeEntryD3D11{nullptr, 0};
  const int layoutsBefore = GetD3D11ObjectCount(D3D11ObjectType::InputLayout);
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 2), -1);
  signature = kept;
  EXPECT_EQ(ModelInputLayouts[2][1], nullptr);
  EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectType::InputLayout), layoutsBefore);
  EXPECT_TRUE(LogHas("Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\r\n")) << ReadLog();

  ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 1), 0);
  ASSERT_NE(ModelInputLayouts[1][0], nullptr);
  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  EXPECT_EQ(ModelInputLayouts[1][0], nullptr);
  EXPECT_EQ(ModelVSVertexLightD3D11[160], nullptr);
  EXPECT_EQ(ModelShaderCodeD3D11.Setup, 0);
  EXPECT_TRUE(LogHas("Direct3D11 のオブジェクト合計数 : 0")) << ReadLog();
  ASSERT_EQ(ShutdownLibrary(), 0);
}

}  // namespace
