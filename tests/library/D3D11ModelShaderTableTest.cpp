// The model shader set as the shader writer numbers it, without a device:
// the layout's tables follow the group order of the set, every number
// expands to a model program of its table's stage (its own variant where a
// choice reaches it), and chosen numbers give the variant worked out by hand
// from their table's axes, outermost first.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "D3D11/MdModelD3D11ShaderLayout.h"
#include "ShaderDescriptor.h"
#include "ShaderPrograms.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using Platform::D3D11::ShaderDescriptor;
using Platform::D3D11::ShaderStage;

std::string Model(int index) {
  ShaderDescriptor descriptor;
  if (!MdShaderTool::ModelShaderEntry(index, &descriptor)) return "(outside)";
  return descriptor.program.empty() ? "" : MdShaderTool::DescribeShader(descriptor);
}

// The model set's groups in code order, as stage and size, the halves of a
// shared group merged: PS 2, VS 48, PS 192, PS 72, PS 240, PS 18, VS 6, VS
// 24, VS 6, VS 24, VS 960, PS 24, PS 2, PS 8, PS 10, PS 320, PS 120, PS 400,
// 2,476 in all, with no gap or overlap between the tables.
TEST(D3D11ModelShaderTableTest, ModelTablesFollowTheGroupOrder) {
  struct Group {
    bool vertex;
    int count;
  };
  const std::vector<Group> expected = {{false, 2},   {true, 48},   {false, 192}, {false, 72},  {false, 240},
                                       {false, 18},  {true, 6},    {true, 24},   {true, 6},    {true, 24},
                                       {true, 960},  {false, 24},  {false, 2},   {false, 8},   {false, 10},
                                       {false, 320}, {false, 120}, {false, 400}};
  // Tables whose group is the second half of the one before them.
  const std::set<MdLib::ModelShaderTableD3D11> secondHalves = {MdLib::ModelShaderTableD3D11::PSNoLightToon2,
                                                               MdLib::ModelShaderTableD3D11::PSNoLightToon1};
  std::vector<Group> groups;
  int next = 0;
  for (int t = 0; t < MdLib::MODEL_SHADER_TABLE_NUM; ++t) {
    const MdLib::ModelShaderTableInfoD3D11& info = MdLib::kModelShaderTablesD3D11[t];
    EXPECT_EQ(info.first, next) << "table " << t;
    next = info.first + info.count;
    if (secondHalves.count(static_cast<MdLib::ModelShaderTableD3D11>(t)) != 0) {
      ASSERT_FALSE(groups.empty());
      EXPECT_EQ(groups.back().vertex, info.vertex) << "table " << t;
      groups.back().count += info.count;
    } else {
      groups.push_back({info.vertex, info.count});
    }
  }
  EXPECT_EQ(next, MdLib::MODEL_SHADER_CODE_NUM);
  EXPECT_EQ(MdShaderTool::kModelShaderCount, 2476);
  ASSERT_EQ(groups.size(), expected.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].vertex, expected[i].vertex) << "group " << i;
    EXPECT_EQ(groups[i].count, expected[i].count) << "group " << i;
  }
}

// The entry of its table that a number no choice reaches stands for:
// - a special table entry of rows 0..2 (ordinary and toon materials never
//   choose that table): the entry of type 3 with its A;
// - a toon type 2 shadow-map entry A + 2 + 4 x Sp: the entry A + 4 x Sp;
// - an unlit toon type 2 entry past 1: the entry of its A.
// A reached number stands for itself.
int StandsFor(MdLib::ModelShaderTableD3D11 table, int at) {
  using Table = MdLib::ModelShaderTableD3D11;
  if (table == Table::PSSpecial && at < 6) return 6 + at % 2;
  if (table == Table::PSShadowToon2 && at % 4 >= 2) return at - 2;
  if (table == Table::PSNoLightToon2 && at >= 2) return at % 2;
  return at;
}

// Every model number holds a model program of its table's stage. Within a
// table every reached number is its own variant (no two alike) and every
// other number the variant of the one it stands for; the special materials
// draw as the unlit ordinary material does, so each special entry is the
// unlit entry without second texture of its A.
TEST(D3D11ModelShaderTableTest, EveryModelNumberHoldsAProgramOfItsTable) {
  using Table = MdLib::ModelShaderTableD3D11;
  const int unlit = MdLib::ModelShaderTableInfo(Table::PSNoLight).first;
  int present = 0;
  for (int t = 0; t < MdLib::MODEL_SHADER_TABLE_NUM; ++t) {
    const Table table = static_cast<Table>(t);
    const MdLib::ModelShaderTableInfoD3D11& info = MdLib::kModelShaderTablesD3D11[t];
    // Within a table; the outline-shadow programs are the outline ones
    // without fog, since both only move the surface out along its normal.
    std::set<std::string> texts;
    for (int i = info.first; i < info.first + info.count; ++i) {
      SCOPED_TRACE("model " + std::to_string(i));
      const int at = i - info.first;
      ShaderDescriptor descriptor;
      ASSERT_TRUE(MdShaderTool::ModelShaderEntry(i, &descriptor));
      ASSERT_FALSE(descriptor.program.empty());
      ++present;
      EXPECT_EQ(descriptor.stage, info.vertex ? ShaderStage::kVertex : ShaderStage::kPixel);
      const Platform::D3D11::EmbeddedProgram* program = Platform::D3D11::FindProgram(descriptor.program);
      ASSERT_NE(program, nullptr) << descriptor.program;
      EXPECT_EQ(program->stage, descriptor.stage);
      const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(descriptor);
      ShaderDescriptor parsed;
      ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(bytes.data(), bytes.size(), &parsed));
      const std::string text = MdShaderTool::DescribeShader(descriptor);
      if (table == Table::PSSpecial) {
        EXPECT_EQ(text, Model(unlit + at % 2));
      } else if (StandsFor(table, at) != at) {
        EXPECT_EQ(text, Model(info.first + StandsFor(table, at)));
      } else {
        EXPECT_TRUE(texts.insert(text).second) << "a repeated variant";
      }
    }
  }
  EXPECT_EQ(present, MdLib::MODEL_SHADER_CODE_NUM);
  ShaderDescriptor descriptor;
  EXPECT_FALSE(MdShaderTool::ModelShaderEntry(-1, &descriptor));
  EXPECT_FALSE(MdShaderTool::ModelShaderEntry(2476, &descriptor));
}

// Chosen model numbers, each worked from its group's start and its table's
// axes. Light kinds of a combination of three: (000) 0, ..., (210) 5, ...,
// (321) 14; classes of three: (000) 0, (100) 1, (110) 2, (111) 3, (200) 4,
// (210) 5.
TEST(D3D11ModelShaderTableTest, ModelNumbersDecodeIntoTheirTablesAxes) {
  const std::string rigid = " | POSITION0:3 NORMAL0:3 COLOR0:4 COLOR1:4 TEXCOORD0:4 TEXCOORD1:4";
  const std::string bumped = rigid + " TANGENT0:3 BINORMAL0:3";
  const std::string one = " BLENDINDICES0:4 BLENDWEIGHT0:4";
  const std::string two = one + " BLENDINDICES1:4 BLENDWEIGHT1:4";
  const std::string noLights = " LIGHT_KIND0=0 LIGHT_KIND1=0 LIGHT_KIND2=0";
  const std::string noClasses = " LIGHT_CLASS0=0 LIGHT_CLASS1=0 LIGHT_CLASS2=0";
  struct Case {
    int index;
    std::string text;
  };
  const Case cases[] = {
      // The special mode from 0, by B: the unlit ordinary program.
      {0, "pixel ModelPixelShader MODE=0 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" +
              noClasses + " CUSTOM_ALPHA_TEST=0"},
      {1, "pixel ModelPixelShader MODE=0 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=1 SHADOW=0 LIGHT_COUNT=0" +
              noClasses + " CUSTOM_ALPHA_TEST=0"},
      // Per-pixel vertex programs from 2: ((S x 3 + V) x 2 + B) x 4 + F.
      {2, "vertex ModelVertexShader MODE=2 VERTEX_TYPE=0 BUMP=0 FOG_KIND=0 SHADOW=0" + noLights + rigid},
      {49, "vertex ModelVertexShader MODE=2 VERTEX_TYPE=2 BUMP=1 FOG_KIND=3 SHADOW=1" + noLights + bumped + two},
      // Toon type 1 per pixel from 50: ((((S x 2 + Tg) x 2 + Ts) x 2 + B) x 6 + N - 1) x 2 + A; S 0, Tg 1,
      // Ts 0, B 1, N 2, A 0 -> 62.
      {50 + 62, "pixel ModelPixelShader MODE=2 MATERIAL=1 TOON_GRADATION=1 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 "
                 "BUMP=1 SHADOW=0 LIGHT_COUNT=2" + noClasses + " CUSTOM_ALPHA_TEST=0"},
      // Toon type 2 per pixel from 242: ((S x 3 + Sp) x 6 + N - 1) x 2 + A; S 1, Sp 2, N 3, A 1 -> 65.
      {242 + 65, "pixel ModelPixelShader MODE=2 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=2 SECOND_TEXTURE=0 BUMP=0 SHADOW=1 LIGHT_COUNT=3" +
                     noClasses + " CUSTOM_ALPHA_TEST=1"},
      {313, "pixel ModelPixelShader MODE=2 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=2 SECOND_TEXTURE=0 BUMP=0 SHADOW=1 LIGHT_COUNT=6" +
                noClasses + " CUSTOM_ALPHA_TEST=1"},
      // Per-pixel pixel programs from 314: (((S x 5 + T2) x 2 + B) x 6 + N - 1) x 2 + A;
      // S 1, T2 2, B 1, N 4, A 1 -> 187.
      {314, "pixel ModelPixelShader MODE=2 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=1" + noClasses +
                " CUSTOM_ALPHA_TEST=0"},
      {314 + 187, "pixel ModelPixelShader MODE=2 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=2 BUMP=1 SHADOW=1 LIGHT_COUNT=4" + noClasses +
                      " CUSTOM_ALPHA_TEST=1"},
      // Special materials from 554: type x 2 + A, each the unlit ordinary program of its A; type 5, A 1 -> 11.
      {554 + 11, "pixel ModelPixelShader MODE=0 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" +
                     noClasses + " CUSTOM_ALPHA_TEST=1"},
      // Shadow-map drawing from 572: V x 2 + B.
      {572 + 3, "vertex ModelVertexShader MODE=3 VERTEX_TYPE=1 BUMP=1 FOG_KIND=0 SHADOW=0" + noLights + bumped + one},
      // Unlit from 578: (V x 2 + B) x 4 + F.
      {578 + 6, "vertex ModelVertexShader MODE=0 VERTEX_TYPE=0 BUMP=1 FOG_KIND=2 SHADOW=0" + noLights + bumped},
      {602, "vertex ModelVertexShader MODE=4 VERTEX_TYPE=0 BUMP=0 FOG_KIND=0 SHADOW=0" + noLights + rigid},
      {631, "vertex ModelVertexShader MODE=4 VERTEX_TYPE=2 BUMP=1 FOG_KIND=3 SHADOW=0" + noLights + bumped + two},
      // Per-vertex from 632: (((S x 3 + V) x 2 + B) x 4 + F) x 20 + K; S 0, V 1, B 0, F 2, K 14 -> 214.
      {632 + 214, "vertex ModelVertexShader MODE=1 VERTEX_TYPE=1 BUMP=0 FOG_KIND=2 SHADOW=0 LIGHT_KIND0=3 "
                  "LIGHT_KIND1=2 LIGHT_KIND2=1" + rigid + one},
      {1591, "vertex ModelVertexShader MODE=1 VERTEX_TYPE=2 BUMP=1 FOG_KIND=3 SHADOW=1 LIGHT_KIND0=3 LIGHT_KIND1=3 "
             "LIGHT_KIND2=3" + bumped + two},
      // Toon type 2 into a shadow map from 1592: A + 4 x Sp; Sp 2, A 1 -> 9.
      {1592 + 9, "pixel ModelPixelShader MODE=3 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=2 "
                 "SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" + noClasses + " CUSTOM_ALPHA_TEST=1"},
      // Never chosen: A + 2 + 4 x Sp holds the program of A + 4 x Sp; Sp 0, A 0.
      {1592 + 2, "pixel ModelPixelShader MODE=3 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 "
                 "SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" + noClasses + " CUSTOM_ALPHA_TEST=0"},
      // Toon type 2 unlit from 1604: A; the rest of its half group is never chosen and holds the program of
      // its A.
      {1604, "pixel ModelPixelShader MODE=0 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" +
                 noClasses + " CUSTOM_ALPHA_TEST=0"},
      {1606, "pixel ModelPixelShader MODE=0 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" +
                 noClasses + " CUSTOM_ALPHA_TEST=0"},
      {1615, "pixel ModelPixelShader MODE=0 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" +
                 noClasses + " CUSTOM_ALPHA_TEST=1"},
      {1616, "pixel ModelPixelShader MODE=3 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" + noClasses +
                 " CUSTOM_ALPHA_TEST=0"},
      {1617, "pixel ModelPixelShader MODE=3 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" + noClasses +
                 " CUSTOM_ALPHA_TEST=1"},
      // Toon type 1 into a shadow map from 1618: Tg x 2 + A.
      {1618 + 2, "pixel ModelPixelShader MODE=3 MATERIAL=1 TOON_GRADATION=1 TOON_SPECULAR=0 SPHERE=0 "
                 "SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0" + noClasses + " CUSTOM_ALPHA_TEST=0"},
      // Toon type 1 unlit from 1622: Tg x 2 + A.
      {1622 + 3, "pixel ModelPixelShader MODE=0 MATERIAL=1 TOON_GRADATION=1 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=0 "
                 "BUMP=0 SHADOW=0 LIGHT_COUNT=0" + noClasses + " CUSTOM_ALPHA_TEST=1"},
      // Unlit from 1626: T2 x 2 + A.
      {1626 + 7, "pixel ModelPixelShader MODE=0 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=3 BUMP=0 SHADOW=0 LIGHT_COUNT=0" + noClasses +
                     " CUSTOM_ALPHA_TEST=1"},
      // Toon type 1 per vertex from 1636: ((((S x 2 + Tg) x 2 + Ts) x 2 + B) x 10 + L) x 2 + A; S 1, Tg 0,
      // Ts 1, B 0, L 3, A 1 -> 207.
      {1636 + 207, "pixel ModelPixelShader MODE=1 MATERIAL=1 TOON_GRADATION=0 TOON_SPECULAR=1 SPHERE=0 "
                   "SECOND_TEXTURE=0 BUMP=0 SHADOW=1 LIGHT_COUNT=0 LIGHT_CLASS0=1 LIGHT_CLASS1=1 LIGHT_CLASS2=1 "
                   "CUSTOM_ALPHA_TEST=1"},
      // Toon type 2 per vertex from 1956: ((S x 3 + Sp) x 10 + L) x 2 + A; S 0, Sp 1, L 9, A 0 -> 38.
      {1956 + 38, "pixel ModelPixelShader MODE=1 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=1 SECOND_TEXTURE=0 BUMP=0 SHADOW=0 LIGHT_COUNT=0 "
                  "LIGHT_CLASS0=2 LIGHT_CLASS1=2 LIGHT_CLASS2=2 CUSTOM_ALPHA_TEST=0"},
      {2075, "pixel ModelPixelShader MODE=1 MATERIAL=2 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=2 SECOND_TEXTURE=0 BUMP=0 SHADOW=1 LIGHT_COUNT=0 "
             "LIGHT_CLASS0=2 LIGHT_CLASS1=2 LIGHT_CLASS2=2 CUSTOM_ALPHA_TEST=1"},
      // Per-vertex pixel programs from 2076: (((S x 5 + T2) x 2 + B) x 10 + L) x 2 + A; S 1, T2 4, B 1, L 5,
      // A 0 -> 390.
      {2076 + 390, "pixel ModelPixelShader MODE=1 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=4 BUMP=1 SHADOW=1 LIGHT_COUNT=0 LIGHT_CLASS0=2 "
                   "LIGHT_CLASS1=1 LIGHT_CLASS2=0 CUSTOM_ALPHA_TEST=0"},
      {2475, "pixel ModelPixelShader MODE=1 MATERIAL=0 TOON_GRADATION=0 TOON_SPECULAR=0 SPHERE=0 SECOND_TEXTURE=4 BUMP=1 SHADOW=1 LIGHT_COUNT=0 LIGHT_CLASS0=2 "
             "LIGHT_CLASS1=2 LIGHT_CLASS2=2 CUSTOM_ALPHA_TEST=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Model(c.index), c.text) << "model " << c.index;
}

}  // namespace
