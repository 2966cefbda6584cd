// The table of the Direct3D 11 back end's built-in shaders, expanded number by
// number without OpenGL: every number names a program of the layer of the
// right stage, the numbering decodes each index into its own variant, and
// chosen numbers give the variant worked out by hand from the indexing rules
// ([kind][ignore colour][ignore texture alpha][custom alpha test] in the 2-D
// sets; specular, light combination, kind and alpha test in Normal3D).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ShaderDescriptor.h"
#include "ShaderPrograms.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using Platform::D3D11::ShaderDescriptor;
using Platform::D3D11::ShaderStage;

std::string Base(int index) {
  ShaderDescriptor descriptor;
  return MdShaderTool::BaseShaderEntry(index, &descriptor) ? MdShaderTool::DescribeShader(descriptor) : "";
}

std::string Normal3D(int index) {
  ShaderDescriptor descriptor;
  return MdShaderTool::Normal3DShaderEntry(index, &descriptor) ? MdShaderTool::DescribeShader(descriptor) : "";
}

// Every number expands to a descriptor of a program the layer has, of the
// program's own stage, that survives its byte form; no two numbers of a set
// give the same variant; numbers past the ends give nothing.
TEST(ShaderTableTest, EveryNumberExpandsToItsOwnProgramVariant) {
  struct Set {
    const char* name;
    int count;
    bool (*entry)(int, ShaderDescriptor*);
  };
  for (const Set& set : {Set{"base", 258, MdShaderTool::BaseShaderEntry},
                         Set{"Normal3D", 2822, MdShaderTool::Normal3DShaderEntry}}) {
    std::set<std::string> texts;
    for (int i = 0; i < set.count; ++i) {
      SCOPED_TRACE(std::string(set.name) + " " + std::to_string(i));
      ShaderDescriptor descriptor;
      ASSERT_TRUE(set.entry(i, &descriptor));
      const Platform::D3D11::EmbeddedProgram* program = Platform::D3D11::FindProgram(descriptor.program);
      ASSERT_NE(program, nullptr) << descriptor.program;
      EXPECT_EQ(program->stage, descriptor.stage);
      const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(descriptor);
      EXPECT_LE(bytes.size(), 0xFFFFu);
      ShaderDescriptor parsed;
      ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(bytes.data(), bytes.size(), &parsed));
      EXPECT_EQ(MdShaderTool::DescribeShader(parsed), MdShaderTool::DescribeShader(descriptor));
      EXPECT_TRUE(texts.insert(MdShaderTool::DescribeShader(descriptor)).second) << "a repeated variant";
    }
    ShaderDescriptor descriptor;
    EXPECT_FALSE(set.entry(-1, &descriptor));
    EXPECT_FALSE(set.entry(set.count, &descriptor));
  }
}

TEST(ShaderTableTest, BaseNumbersFollowTheSetsAndTheirIndexing) {
  struct Case {
    int index;
    const char* text;
  };
  const Case cases[] = {
      {0, "vertex BaseVertexShader VERTEX_TYPE=0 | POSITION0:4 COLOR0:4"},
      {2, "vertex BaseVertexShader VERTEX_TYPE=2 | POSITION0:4 COLOR0:4 COLOR1:4 TEXCOORD0:2 TEXCOORD1:2"},
      {6, "vertex BaseVertexShader VERTEX_TYPE=6 | POSITION0:3 POSITION1:4 NORMAL0:3 TANGENT0:3 BINORMAL0:3 "
          "COLOR0:4 COLOR1:4 TEXCOORD0:2 TEXCOORD1:2"},
      // 7 + kind x 2 + test
      {7, "pixel BasePixelShader SET=0 KIND=0 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=0"},
      {12, "pixel BasePixelShader SET=0 KIND=2 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=1"},
      {20, "pixel BasePixelShader SET=0 KIND=6 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=1"},
      // 21 + set x 56 + kind x 8 + colour x 4 + alpha x 2 + test
      {21, "pixel BasePixelShader SET=1 KIND=0 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=0"},
      {21 + 8 * 5 + 2, "pixel BasePixelShader SET=1 KIND=5 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=1 CUSTOM_ALPHA_TEST=0"},
      {21 + 56 + 8 * 3 + 4 + 1,
       "pixel BasePixelShader SET=2 KIND=3 IGNORE_COLOR=1 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=1"},
      {21 + 112, "pixel BasePixelShader SET=3 KIND=0 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=0"},
      {244, "pixel BasePixelShader SET=4 KIND=6 IGNORE_COLOR=1 IGNORE_TEXTURE_ALPHA=1 CUSTOM_ALPHA_TEST=1"},
      {245, "pixel MaskPixelShader REVERSE=0 CHANNEL=-1"},
      {246, "pixel MaskPixelShader REVERSE=1 CHANNEL=-1"},
      {247, "pixel MaskPixelShader REVERSE=0 CHANNEL=0"},
      {250, "pixel MaskPixelShader REVERSE=0 CHANNEL=3"},
      {251, "pixel MaskPixelShader REVERSE=1 CHANNEL=0"},
      {254, "pixel MaskPixelShader REVERSE=1 CHANNEL=3"},
      {255, "vertex SimpleTransferVertexShader | POSITION0:2 TEXCOORD0:2 TEXCOORD1:2"},
      {256, "vertex SimpleTransfer8VertexShader | POSITION0:2 TEXCOORD0:2 TEXCOORD1:2 TEXCOORD2:2 TEXCOORD3:2 "
            "TEXCOORD4:2 TEXCOORD5:2 TEXCOORD6:2 TEXCOORD7:2"},
      {257, "pixel SimpleTransferPixelShader"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base(c.index), c.text) << "base " << c.index;
}

// Light combinations in loop order, first kind outermost: of three slots
// (000) 0, (100) 1, (110) 2, (111) 3, (200) 4, (210) 5, ..., (333) 19; of six,
// (111111) is 6 and (333333) the last, 83; of three reduced kinds, (222) is
// the last, 9, its kind 2 standing for light kind 3.
TEST(ShaderTableTest, Normal3DNumbersFollowTheLightCombinationsAndKinds) {
  const std::string lit3 = " | POSITION0:3 NORMAL0:3 COLOR0:4 COLOR1:4 TEXCOORD0:2 TEXCOORD1:2";
  struct Case {
    int index;
    std::string text;
  };
  const Case cases[] = {
      // Per-pixel vertex programs: fog kind + 4 x specular.
      {0, "vertex Normal3DVertexShader MODE=2 FOG_KIND=0 SPECULAR=0 LIGHT_COUNT=0" + lit3},
      {7, "vertex Normal3DVertexShader MODE=2 FOG_KIND=3 SPECULAR=1 LIGHT_COUNT=0" + lit3},
      // Per-pixel: 8 + ((specular x 84 + combination) x 7 + kind) x 2 + test.
      {8, "pixel Normal3DPixelShader MODE=2 SPECULAR=0 KIND=0 CUSTOM_ALPHA_TEST=0 LIGHT_COUNT=6 LIGHT_KIND0=0 "
          "LIGHT_KIND1=0 LIGHT_KIND2=0 LIGHT_KIND3=0 LIGHT_KIND4=0 LIGHT_KIND5=0"},
      {8 + 1267, "pixel Normal3DPixelShader MODE=2 SPECULAR=1 KIND=3 CUSTOM_ALPHA_TEST=1 LIGHT_COUNT=6 "
                 "LIGHT_KIND0=1 LIGHT_KIND1=1 LIGHT_KIND2=1 LIGHT_KIND3=1 LIGHT_KIND4=1 LIGHT_KIND5=1"},
      {2359, "pixel Normal3DPixelShader MODE=2 SPECULAR=1 KIND=6 CUSTOM_ALPHA_TEST=1 LIGHT_COUNT=6 LIGHT_KIND0=3 "
             "LIGHT_KIND1=3 LIGHT_KIND2=3 LIGHT_KIND3=3 LIGHT_KIND4=3 LIGHT_KIND5=3"},
      {2360, "vertex Normal3DVertexShader MODE=3 FOG_KIND=0 SPECULAR=0 LIGHT_COUNT=0 SHADOW_VARIANT=0" + lit3},
      {2361, "vertex Normal3DVertexShader MODE=3 FOG_KIND=0 SPECULAR=0 LIGHT_COUNT=0 SHADOW_VARIANT=1" + lit3},
      {2362, "vertex Normal3DVertexShader MODE=0 FOG_KIND=0 SPECULAR=0 LIGHT_COUNT=0" + lit3},
      {2365, "vertex Normal3DVertexShader MODE=0 FOG_KIND=3 SPECULAR=0 LIGHT_COUNT=0" + lit3},
      // Per-vertex: 2366 + combination + 20 x (fog kind + 4 x specular).
      {2366, "vertex Normal3DVertexShader MODE=1 FOG_KIND=0 SPECULAR=0 LIGHT_COUNT=3 LIGHT_KIND0=0 LIGHT_KIND1=0 "
             "LIGHT_KIND2=0" + lit3},
      {2366 + 5 + 20 * (2 + 4), "vertex Normal3DVertexShader MODE=1 FOG_KIND=2 SPECULAR=1 LIGHT_COUNT=3 "
                                "LIGHT_KIND0=2 LIGHT_KIND1=1 LIGHT_KIND2=0" + lit3},
      {2525, "vertex Normal3DVertexShader MODE=1 FOG_KIND=3 SPECULAR=1 LIGHT_COUNT=3 LIGHT_KIND0=3 LIGHT_KIND1=3 "
             "LIGHT_KIND2=3" + lit3},
      {2526, "pixel Normal3DPixelShader MODE=3 SPECULAR=0 KIND=0 CUSTOM_ALPHA_TEST=0 LIGHT_COUNT=0"},
      {2527, "pixel Normal3DPixelShader MODE=3 SPECULAR=0 KIND=0 CUSTOM_ALPHA_TEST=1 LIGHT_COUNT=0"},
      // Unlit: 2528 + kind x 2 + test.
      {2528 + 4 * 2 + 1, "pixel Normal3DPixelShader MODE=0 SPECULAR=0 KIND=4 CUSTOM_ALPHA_TEST=1 LIGHT_COUNT=0"},
      // Per-vertex pixel programs: 2542 + ((specular x 10 + reduced combination) x 7 + kind) x 2 + test.
      {2542 + ((0 * 10 + 5) * 7 + 2) * 2 + 0,
       "pixel Normal3DPixelShader MODE=1 SPECULAR=0 KIND=2 CUSTOM_ALPHA_TEST=0 LIGHT_COUNT=3 LIGHT_KIND0=3 "
       "LIGHT_KIND1=1 LIGHT_KIND2=0"},
      {2821, "pixel Normal3DPixelShader MODE=1 SPECULAR=1 KIND=6 CUSTOM_ALPHA_TEST=1 LIGHT_COUNT=3 LIGHT_KIND0=3 "
             "LIGHT_KIND1=3 LIGHT_KIND2=3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Normal3D(c.index), c.text) << "Normal3D " << c.index;
}

// The members of the filter shader archive, filter and blend side: each
// names a pixel program the layer has, survives its byte form, and no file
// name appears twice (the loader finds a member by its name alone).
TEST(ShaderTableTest, EveryFilterArchiveMemberIsAPixelProgramUnderItsOwnName) {
  std::vector<MdShaderTool::FilterShaderMember> members = MdShaderTool::FilterShaderMembers();
  for (MdShaderTool::FilterShaderMember& member : MdShaderTool::BlendShaderMembers()) members.push_back(member);
  std::set<std::string> names;
  for (const MdShaderTool::FilterShaderMember& member : members) {
    SCOPED_TRACE(member.name);
    EXPECT_TRUE(names.insert(member.name).second) << "a repeated name";
    const Platform::D3D11::EmbeddedProgram* program = Platform::D3D11::FindProgram(member.descriptor.program);
    ASSERT_NE(program, nullptr) << member.descriptor.program;
    EXPECT_EQ(member.descriptor.stage, ShaderStage::kPixel);
    EXPECT_EQ(program->stage, ShaderStage::kPixel);
    const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(member.descriptor);
    ShaderDescriptor parsed;
    ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(bytes.data(), bytes.size(), &parsed));
    EXPECT_EQ(MdShaderTool::DescribeShader(parsed), MdShaderTool::DescribeShader(member.descriptor));
  }
}

// Every colour filter and basic blend file name of the back end's tables
// is a member, and its variant is the one its name spells: Fill, Greater,
// Rev, HLOCK and _PMA switch FILL, GREATER, REVERSE, HLOCK and PMA; a
// blend's TYPE is its blend type (Normal 0, Multiple 2, ..., Exclusion 13,
// Normal_AlphaCh 14, Add_AlphaCh 15, Multiple_AOnly 16).
TEST(ShaderTableTest, TheColourFilterAndBlendNamesSpellTheirVariants) {
  std::map<std::string, std::string> described;
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::FilterShaderMembers()) {
    described[member.name] = MdShaderTool::DescribeShader(member.descriptor);
  }
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::BlendShaderMembers()) {
    described[member.name] = MdShaderTool::DescribeShader(member.descriptor);
  }
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"Mono.pso", "pixel FilterMono"},
      {"BrightClipLess.pso", "pixel FilterBrightClip FILL=0 GREATER=0 PMA=0"},
      {"BrightClipLess_PMA.pso", "pixel FilterBrightClip FILL=0 GREATER=0 PMA=1"},
      {"BrightClipFillLess.pso", "pixel FilterBrightClip FILL=1 GREATER=0 PMA=0"},
      {"BrightClipFillLess_PMA.pso", "pixel FilterBrightClip FILL=1 GREATER=0 PMA=1"},
      {"BrightClipGreater.pso", "pixel FilterBrightClip FILL=0 GREATER=1 PMA=0"},
      {"BrightClipGreater_PMA.pso", "pixel FilterBrightClip FILL=0 GREATER=1 PMA=1"},
      {"BrightClipFillGreater.pso", "pixel FilterBrightClip FILL=1 GREATER=1 PMA=0"},
      {"BrightClipFillGreater_PMA.pso", "pixel FilterBrightClip FILL=1 GREATER=1 PMA=1"},
      {"BrightnessScale.pso", "pixel FilterBrightnessScale PMA=0"},
      {"BrightnessScale_PMA.pso", "pixel FilterBrightnessScale PMA=1"},
      {"Hsb_HSB_BASE.pso", "pixel FilterHsb HLOCK=0 PMA=0"},
      {"Hsb_HSB_BASE_PMA.pso", "pixel FilterHsb HLOCK=0 PMA=1"},
      {"Hsb_HSB_HLOCK.pso", "pixel FilterHsb HLOCK=1 PMA=0"},
      {"Hsb_HSB_HLOCK_PMA.pso", "pixel FilterHsb HLOCK=1 PMA=1"},
      {"Invert.pso", "pixel FilterInvert PMA=0"},
      {"Invert_PMA.pso", "pixel FilterInvert PMA=1"},
      {"Level.pso", "pixel FilterLevel PMA=0"},
      {"Level_PMA.pso", "pixel FilterLevel PMA=1"},
      {"TwoColor.pso", "pixel FilterTwoColor PMA=0"},
      {"TwoColor_PMA.pso", "pixel FilterTwoColor PMA=1"},
      {"GradientMap.pso", "pixel FilterGradientMap REVERSE=0 PMA=0"},
      {"GradientMap_PMA.pso", "pixel FilterGradientMap REVERSE=0 PMA=1"},
      {"GradientMapRev.pso", "pixel FilterGradientMap REVERSE=1 PMA=0"},
      {"GradientMapRev_PMA.pso", "pixel FilterGradientMap REVERSE=1 PMA=1"},
      {"Replacement.pso", "pixel FilterReplacement PMA=0"},
      {"Replacement_PMA.pso", "pixel FilterReplacement PMA=1"},
      {"PremultipliedAlpha.pso", "pixel FilterPremultipliedAlpha"},
      {"InterpolatedAlpha.pso", "pixel FilterInterpolatedAlpha"},
      {"FloatColorScale.pso", "pixel FilterFloatColorScale"},
      {"BasBF_Normal.pso", "pixel FilterBlend TYPE=0 PMA=0"},
      {"BasBF_Multiple.pso", "pixel FilterBlend TYPE=2 PMA=0"},
      {"BasBF_Difference.pso", "pixel FilterBlend TYPE=3 PMA=0"},
      {"BasBF_Add.pso", "pixel FilterBlend TYPE=4 PMA=0"},
      {"BasBF_Screen.pso", "pixel FilterBlend TYPE=5 PMA=0"},
      {"BasBF_Overlay.pso", "pixel FilterBlend TYPE=6 PMA=0"},
      {"BasBF_Dodge.pso", "pixel FilterBlend TYPE=7 PMA=0"},
      {"BasBF_Burn.pso", "pixel FilterBlend TYPE=8 PMA=0"},
      {"BasBF_Darken.pso", "pixel FilterBlend TYPE=9 PMA=0"},
      {"BasBF_Lighten.pso", "pixel FilterBlend TYPE=10 PMA=0"},
      {"BasBF_SoftLight.pso", "pixel FilterBlend TYPE=11 PMA=0"},
      {"BasBF_HardLight.pso", "pixel FilterBlend TYPE=12 PMA=0"},
      {"BasBF_Exclusion.pso", "pixel FilterBlend TYPE=13 PMA=0"},
      {"BasBF_Normal_AlphaCh.pso", "pixel FilterBlend TYPE=14 PMA=0"},
      {"BasBF_Add_AlphaCh.pso", "pixel FilterBlend TYPE=15 PMA=0"},
      {"BasBF_Multiple_AOnly.pso", "pixel FilterBlend TYPE=16 PMA=0"},
      {"BasBF_Normal_PMA.pso", "pixel FilterBlend TYPE=0 PMA=1"},
      {"BasBF_Multiple_PMA.pso", "pixel FilterBlend TYPE=2 PMA=1"},
      {"BasBF_Difference_PMA.pso", "pixel FilterBlend TYPE=3 PMA=1"},
      {"BasBF_Add_PMA.pso", "pixel FilterBlend TYPE=4 PMA=1"},
      {"BasBF_Screen_PMA.pso", "pixel FilterBlend TYPE=5 PMA=1"},
      {"BasBF_Overlay_PMA.pso", "pixel FilterBlend TYPE=6 PMA=1"},
      {"BasBF_Dodge_PMA.pso", "pixel FilterBlend TYPE=7 PMA=1"},
      {"BasBF_Burn_PMA.pso", "pixel FilterBlend TYPE=8 PMA=1"},
      {"BasBF_Darken_PMA.pso", "pixel FilterBlend TYPE=9 PMA=1"},
      {"BasBF_Lighten_PMA.pso", "pixel FilterBlend TYPE=10 PMA=1"},
      {"BasBF_SoftLight_PMA.pso", "pixel FilterBlend TYPE=11 PMA=1"},
      {"BasBF_HardLight_PMA.pso", "pixel FilterBlend TYPE=12 PMA=1"},
      {"BasBF_Exclusion_PMA.pso", "pixel FilterBlend TYPE=13 PMA=1"},
      {"BasBF_Normal_AlphaCh_PMA.pso", "pixel FilterBlend TYPE=14 PMA=1"},
      {"BasBF_Add_AlphaCh_PMA.pso", "pixel FilterBlend TYPE=15 PMA=1"},
      {"BasBF_Multiple_AOnly_PMA.pso", "pixel FilterBlend TYPE=16 PMA=1"},
  };
  for (const Case& c : cases) {
    const auto found = described.find(c.name);
    ASSERT_NE(found, described.end()) << c.name;
    EXPECT_EQ(found->second, c.text) << c.name;
  }
}

}  // namespace
