// The Direct3D 11 back end's built-in shader code without a device: the
// blobs compiled into the library unpack into their tables, a size table
// that runs past its data is refused, the light combinations and the
// Normal3D choice give the numbers the indexing rules give by hand, and the
// brightness arithmetic and its volume texels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11/MdGraphicsD3D11Shader.h"
#include "MdGraphicsHwBrightness.h"
#include "MdGraphicsHwShaderCode.h"
#include "ShaderDescriptor.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Sizes (16-bit little-endian) followed by the codes.
std::vector<unsigned char> Table(const std::vector<int>& sizes, std::size_t codeBytes) {
  std::vector<unsigned char> bytes;
  for (int size : sizes) {
    bytes.push_back(static_cast<unsigned char>(size & 0xFF));
    bytes.push_back(static_cast<unsigned char>(size >> 8));
  }
  bytes.resize(bytes.size() + codeBytes, 0xAB);
  return bytes;
}

TEST(D3D11ShaderCodeTest, ASizeTableSplitsItsCodesAndRefusesAnOverrun) {
  // Sizes 3, 0, 2 over exactly 5 code bytes: entries at 6 and 9, the middle one empty.
  std::vector<unsigned char> exact = Table({3, 0, 2}, 5);
  ShaderCodeEntryD3D11 entries[3];
  ASSERT_EQ(ReadShaderCodeTableD3D11(exact.data(), exact.size(), 3, entries), 0);
  EXPECT_EQ(entries[0].Code, exact.data() + 6);
  EXPECT_EQ(entries[0].Size, 3u);
  EXPECT_EQ(entries[1].Code, nullptr);
  EXPECT_EQ(entries[1].Size, 0u);
  EXPECT_EQ(entries[2].Code, exact.data() + 9);
  EXPECT_EQ(entries[2].Size, 2u);

  // One code byte short, a table cut inside its sizes, no data: all refused
  // with every entry empty.
  std::vector<unsigned char> shortData = Table({3, 0, 2}, 4);
  std::vector<unsigned char> cutTable = Table({3, 0}, 0);
  struct Case {
    const unsigned char* data;
    std::size_t size;
  };
  for (const Case& c : {Case{shortData.data(), shortData.size()}, Case{cutTable.data(), cutTable.size()},
                        Case{nullptr, 0}}) {
    for (ShaderCodeEntryD3D11& entry : entries) entry = {exact.data(), 1};
    EXPECT_EQ(ReadShaderCodeTableD3D11(c.data, c.size, 3, entries), -1);
    for (const ShaderCodeEntryD3D11& entry : entries) {
      EXPECT_EQ(entry.Code, nullptr);
      EXPECT_EQ(entry.Size, 0u);
    }
  }
}

// Every base, Normal3D and RGBA-mix entry holds a descriptor of the layer. A second set-up is
// answered at once; termination empties the tables.
TEST(D3D11ShaderCodeTest, TheCompiledBlobsUnpackIntoTheirTables) {
  ASSERT_EQ(SetupShaderCodeD3D11(), 1);
  ASSERT_EQ(SetupShaderCodeD3D11(), 1);
  ASSERT_EQ(SetupNormal3DShaderCodeD3D11(), 1);
  const auto programOf = [](const ShaderCodeEntryD3D11& entry) {
    Platform::D3D11::ShaderDescriptor descriptor;
    return Platform::D3D11::ParseShaderDescriptor(entry.Code, entry.Size, &descriptor) ? descriptor.program
                                                                                        : std::string("?");
  };
  for (int i = 0; i < BASE_SHADER_CODE_NUM; ++i) EXPECT_NE(programOf(ShaderCodeD3D11.Base[i]), "?") << i;
  for (int i = 0; i < NORMAL3D_SHADER_CODE_NUM; ++i) EXPECT_NE(programOf(ShaderCodeD3D11.Normal3D[i]), "?") << i;
  for (int i = 0; i < RGBA_MIX_SHADER_CODE_NUM; ++i) EXPECT_EQ(programOf(ShaderCodeD3D11.RgbaMix[i]), "FilterRgbaMix") << i;
  EXPECT_EQ(ShaderCodeD3D11.FilterArchiveOpen, 1);
  // The group boundaries land where the tables say.
  EXPECT_EQ(programOf(ShaderCodeD3D11.Base[BASE_CODE_VERTEX + 6]), "BaseVertexShader");
  EXPECT_EQ(programOf(ShaderCodeD3D11.Base[BASE_CODE_UNTEXTURED]), "BasePixelShader");
  EXPECT_EQ(programOf(ShaderCodeD3D11.Base[BASE_CODE_MASK - 1]), "BasePixelShader");
  EXPECT_EQ(programOf(ShaderCodeD3D11.Base[BASE_CODE_MASK]), "MaskPixelShader");
  EXPECT_EQ(programOf(ShaderCodeD3D11.Base[BASE_CODE_SIMPLE_TRANSFER_VS]), "SimpleTransferVertexShader");
  EXPECT_EQ(programOf(ShaderCodeD3D11.Base[BASE_CODE_SIMPLE_TRANSFER_PS]), "SimpleTransferPixelShader");

  EXPECT_EQ(TerminateShaderCodeD3D11(), 1);
  EXPECT_EQ(ShaderCodeD3D11.Base[0].Code, nullptr);
  EXPECT_EQ(ShaderCodeD3D11.FilterArchiveOpen, 0);
  EXPECT_EQ(TerminateShaderCodeD3D11(), 1);  // nothing left to free
  // The text was decoded once; a second set-up unpacks the kept stream.
  ASSERT_EQ(SetupShaderCodeD3D11(), 1);
  EXPECT_EQ(programOf(ShaderCodeD3D11.Base[0]), "BaseVertexShader");
  TerminateShaderCodeD3D11();
  EXPECT_EQ(TerminateNormal3DShaderCodeD3D11(), 1);
  EXPECT_EQ(ShaderCodeD3D11.Normal3DSetup, 0);
}

// Numbers in loop order, first kind outermost, each later kind from 0 up to
// the one before it: of three slots (000) 0, (100) 1, (110) 2, (111) 3,
// (200) 4, (210) 5, (211) 6, (220) 7, (221) 8, (222) 9, (300) 10, (310) 11,
// (311) 12, (320) 13, (321) 14, ... (333) 19.
TEST(D3D11ShaderCodeTest, LightCombinationsAreNumberedInLoopOrder) {
  SetupLightComboTablesD3D11();
  const LightComboTablesD3D11Info& t = LightComboTablesD3D11;
  const auto six = [&](int a, int b, int c, int d, int e, int f) {
    return t.LightCombo6[((((a * 4 + b) * 4 + c) * 4 + d) * 4 + e) * 4 + f];
  };
  EXPECT_EQ(six(0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(six(1, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(six(1, 1, 1, 1, 1, 1), 6);
  EXPECT_EQ(six(2, 0, 0, 0, 0, 0), 7);
  EXPECT_EQ(six(3, 3, 3, 3, 3, 3), 83);
  EXPECT_EQ(t.LightCombo3[(2 * 4 + 1) * 4 + 0], 5);
  EXPECT_EQ(t.LightCombo3[(3 * 4 + 2) * 4 + 1], 14);
  EXPECT_EQ(t.LightCombo3[(3 * 4 + 3) * 4 + 3], 19);
  EXPECT_EQ(t.LightCombo3NoSpot[2 * 9 + 1 * 3 + 1], 6);
  EXPECT_EQ(t.LightCombo3NoSpot[2 * 9 + 2 * 3 + 2], 9);
  // The lists give the tuples back; the reduced list keeps kind 2 as 3.
  EXPECT_EQ(t.LightCombo6List[6][5], 1);
  EXPECT_EQ(t.LightCombo6List[7][0], 2);
  EXPECT_EQ(t.LightCombo3List[14][1], 2);
  EXPECT_EQ(t.LightCombo3NoSpotList[5][0], 3);
  EXPECT_EQ(t.LightCombo3NoSpotList[5][1], 1);
  const int reduced[4] = {ReduceLightKindD3D11(0), ReduceLightKindD3D11(1), ReduceLightKindD3D11(2),
                          ReduceLightKindD3D11(3)};
  EXPECT_EQ(reduced[0], 0);
  EXPECT_EQ(reduced[1], 1);
  EXPECT_EQ(reduced[2], 1);
  EXPECT_EQ(reduced[3], 2);
}

TEST(D3D11ShaderCodeTest, TheNormal3DChoiceFollowsLightsKindFogAndSpecular) {
  ASSERT_EQ(SetupNormal3DShaderCodeD3D11(), 1);
  using Set = Normal3DShaderSetD3D11;
  struct Case {
    const char* name;
    Normal3DShaderChoiceD3D11 state;  // shadow, lighting, kinds, device lights, K, A, F, S
    Set set;
    int vertexShader;
    int pixelShader;
  };
  const Case cases[] = {
      // Six point lights on four or more slots: ((84 + 6) x 7 + 3) x 2 + 1.
      {"per pixel", {0, 1, {1, 1, 1, 1, 1, 1}, 4, 3, 1, 2, 1}, Set::PixelLit, 2 + 4, 1267},
      // Three slots: combination (3, 2, 1) is 14, + 20 x (3 + 0) = 74; reduced
      // (2, 1, 1) is 6: ((0 + 6) x 7 + 1) x 2 + 0 = 86.
      {"per vertex", {0, 1, {3, 2, 1, 0, 0, 0}, 3, 1, 0, 3, 0}, Set::VertexLit, 74, 86},
      // Slots beyond the third do not count per vertex.
      {"per vertex, first three", {0, 1, {3, 2, 1, 3, 0, 0}, 2, 1, 0, 3, 0}, Set::VertexLit, 74, 86},
      {"unlit", {0, 0, {1, 1, 0, 0, 0, 0}, 4, 4, 1, 2, 1}, Set::Unlit, 2, 9},
      {"shadow map", {1, 1, {1, 1, 1, 1, 0, 0}, 4, 2, 1, 3, 1}, Set::ShadowMap, 0, 1},
  };
  for (const Case& c : cases) {
    Normal3DShaderPickD3D11 pick{};
    ASSERT_EQ(ChooseNormal3DShadersD3D11(c.state, &pick), 0) << c.name;
    EXPECT_EQ(pick.Set, c.set) << c.name;
    EXPECT_EQ(pick.VertexShader, c.vertexShader) << c.name;
    EXPECT_EQ(pick.PixelShader, c.pixelShader) << c.name;
  }
  // The slots of a pick are the objects of its set.
  Normal3DShaderPickD3D11 pick{Set::PixelLit, 6, 1267};
  const ShaderCodeEntryD3D11* entry = nullptr;
  EXPECT_EQ(GetNormal3DPixelShaderSlotD3D11(pick, &entry), &ShaderObjectsD3D11.Normal3DPixelLitPS[1267]);
  EXPECT_EQ(entry, &ShaderCodeD3D11.Normal3D[8 + 1267]);
  EXPECT_EQ(GetNormal3DVertexShaderSlotD3D11(pick, &entry), &ShaderObjectsD3D11.Normal3DPixelLitVS[6]);
  EXPECT_EQ(entry, &ShaderCodeD3D11.Normal3D[6]);

  // Out of range: refused, the pick untouched.
  const Normal3DShaderChoiceD3D11 bad[] = {
      {0, 1, {4, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 0}, {0, 1, {0, 0, 0, 0, 0, 0}, 1, 7, 0, 0, 0},
      {0, 1, {0, 0, 0, 0, 0, 0}, 1, 0, 2, 0, 0}, {0, 1, {0, 0, 0, 0, 0, 0}, 1, 0, 0, 4, 0},
      {0, 1, {0, 0, 0, 0, 0, -1}, 1, 0, 0, 0, 0}, {0, 0, {0, 0, 0, 0, 0, 0}, 1, 0, 0, 0, 2},
  };
  for (const Normal3DShaderChoiceD3D11& state : bad) {
    Normal3DShaderPickD3D11 untouched{Set::Unlit, 99, 99};
    EXPECT_EQ(ChooseNormal3DShadersD3D11(state, &untouched), -1);
    EXPECT_EQ(untouched.VertexShader, 99);
  }

  // Without the Normal3D code the per-pixel entries are absent: per vertex
  // with the first three slots (combination (1, 1, 1) is 3, + 20 x 6 = 123;
  // reduced (1, 1, 1) is 3: ((10 + 3) x 7 + 3) x 2 + 1 = 189).
  TerminateNormal3DShaderCodeD3D11();
  Normal3DShaderPickD3D11 fallback{};
  ASSERT_EQ(ChooseNormal3DShadersD3D11({0, 1, {1, 1, 1, 1, 1, 1}, 4, 3, 1, 2, 1}, &fallback), 0);
  EXPECT_EQ(fallback.Set, Set::VertexLit);
  EXPECT_EQ(fallback.VertexShader, 123);
  EXPECT_EQ(fallback.PixelShader, 189);
}

TEST(D3D11ShaderCodeTest, ACustomAlphaTestIsAnEnabledTestOtherThanGreater) {
  struct Case {
    int enabled, comparison, expected;
  };
  for (const Case& c : {Case{0, 7, 0}, Case{1, 5, 0}, Case{1, 7, 1}, Case{1, 1, 1}, Case{2, 8, 1}}) {
    EXPECT_EQ(IsCustomAlphaTestD3D11(c.enabled, c.comparison), c.expected) << c.enabled << " " << c.comparison;
  }
}

// Full brightness with hue and saturation kept, in integers:
// s = (max - min) x 255 / max; the max channel 255, the min 255 - s, the
// middle 255 - ((255 + (min - mid) x 255 / (max - min)) x s) / 255.
TEST(D3D11ShaderCodeTest, ColoursGoToFullBrightness) {
  struct Case {
    int r, g, b;
    int er, eg, eb;
  };
  const Case cases[] = {
      {128, 64, 0, 255, 127, 0},     // s 255; t = (255 - 127) x 255 / 255 = 128
      {40, 40, 40, 255, 255, 255},   // grey
      {0, 0, 0, 255, 255, 255},      // black
      {255, 0, 0, 255, 0, 0},
      {0, 64, 128, 0, 127, 255},     // the first with red and blue exchanged
      {200, 100, 50, 255, 128, 64},  // s = 150 x 255 / 200 = 191; t = ((255 - 85) x 191) / 255 = 127
      {255, 255, 0, 255, 255, 0},    // two maxima alike
      {300, -5, 0, 255, 0, 0},       // out of range: clamped to 0..255
  };
  for (const Case& c : cases) {
    std::uint8_t r = 1, g = 1, b = 1;
    ConvertRgbToMaxBrightness(c.r, c.g, c.b, &r, &g, &b);
    EXPECT_EQ(r, c.er) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(g, c.eg) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(b, c.eb) << c.r << "," << c.g << "," << c.b;
  }
}

// Texel (x, y, z) holds the colour (2x, 2y, 2z) at full brightness, blue in
// byte 0, red in byte 2, 255 in byte 3; all three below 16 give white.
TEST(D3D11ShaderCodeTest, TheBrightnessVolumeHoldsEachColourAtFullBrightness) {
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(128) * 128 * 128 * 4);
  FillBrightnessVolumeD3D11(texels.data());
  struct Case {
    int x, y, z;
    std::uint8_t b0, b1, b2, b3;
  };
  const Case cases[] = {
      {64, 32, 0, 0, 127, 255, 255},  // (128, 64, 0) -> (255, 127, 0)
      {7, 7, 7, 255, 255, 255, 255},  // (14, 14, 14): all below 16
      {7, 0, 0, 255, 255, 255, 255},  // (14, 0, 0): all below 16 too
      {8, 0, 0, 0, 0, 255, 255},      // (16, 0, 0) -> red
      {0, 0, 8, 255, 0, 0, 255},      // (0, 0, 16) -> blue
      {127, 127, 127, 255, 255, 255, 255},
  };
  for (const Case& c : cases) {
    const std::uint8_t* texel = &texels[((static_cast<std::size_t>(c.z) * 128 + c.y) * 128 + c.x) * 4];
    EXPECT_EQ(texel[0], c.b0) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(texel[1], c.b1) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(texel[2], c.b2) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(texel[3], c.b3) << c.x << "," << c.y << "," << c.z;
  }
  // Every texel is the single-colour conversion of its colour.
  int mismatches = 0;
  for (int z = 0; z < 128; ++z) {
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        std::uint8_t r = 255, g = 255, b = 255;
        if (x >= 8 || y >= 8 || z >= 8) ConvertRgbToMaxBrightness(x * 2, y * 2, z * 2, &r, &g, &b);
        const std::uint8_t* texel = &texels[((static_cast<std::size_t>(z) * 128 + y) * 128 + x) * 4];
        if (texel[0] != b || texel[1] != g || texel[2] != r || texel[3] != 255) {
          if (++mismatches <= 5) ADD_FAILURE() << "texel " << x << "," << y << "," << z;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
