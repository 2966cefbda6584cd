// The Direct3D 9 back end's built-in shader blobs as the library carries them,
// unpacked with the library's own Base64, LZ and archive readers: the base
// archive opens without a key and holds exactly the 2-D and mask programs
// under the file names the back end looks them up by, each a descriptor of a
// program the layer has; the filter archive holds exactly the filter and
// blend programs the Direct3D 9 bodies look up by name, and the filter size
// table the 512 precompiled RGBA mixes, each reading the Direct3D 9
// registers. Every base program compiles and links with the 2-D vertex
// program on the process's GL context, and draws with the Direct3D 9
// registers: the 2-D matrix from vertex registers 2..5, the add colour from
// pixel register 22 and the texture factor from pixel register 5, held as
// (blue, green, red, alpha).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../d3d11/D3D11TestSupport.h"
#include "D3D11Objects.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "MdArchive_.h"
#include "MdArchive_Codec.h"
#include "MdArchive_Format.h"
#include "MdChar.h"
#include "ShaderDescriptor.h"
#include "ShaderPrograms.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using Platform::D3D11::ShaderDescriptor;
using Platform::D3D11::ShaderStage;

// A blob's unpacked bytes: Base64 decoded (into a copy, the blob itself stays
// text), then LZ sized with a null destination and unpacked, as the back end
// does it.
std::vector<std::uint8_t> Unpack(const char* text, std::size_t textSize) {
  std::vector<std::uint8_t> stream(textSize);
  const std::int64_t streamSize = MdLib::DecodeBase64Blob(text, textSize - 1, stream.data(), stream.size());
  EXPECT_GT(streamSize, 0);
  if (streamSize <= 0) return {};
  const std::int64_t size = MdLib::DecodeArchiveLZ(stream.data(), static_cast<std::size_t>(streamSize), nullptr, 0);
  EXPECT_GT(size, 0);
  if (size <= 0) return {};
  std::vector<std::uint8_t> unpacked(static_cast<std::size_t>(size));
  EXPECT_EQ(MdLib::DecodeArchiveLZ(stream.data(), static_cast<std::size_t>(streamSize), unpacked.data(),
                                   unpacked.size()),
            size);
  return unpacked;
}

// An unpacked archive opened in memory with no key string, as the back end
// opens it; released at the end of the scope.
struct OpenedArchive {
  explicit OpenedArchive(std::vector<std::uint8_t> bytes) : image(std::move(bytes)) {
    MdLib::ClearArchive(&archive);
    opened = MdLib::OpenArchiveImage(&archive, image.data(), image.size(), 0, 0, nullptr, nullptr) == 0;
  }
  ~OpenedArchive() {
    if (opened) MdLib::ReleaseAndClearArchive(&archive);
  }
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  // The stored names of the root folder's entries; false when a table entry
  // lies outside the header block.
  bool RootNames(std::vector<std::string>* names) const {
    MdLib::ArchiveDirectoryEntry root;
    if (MdLib::ReadArchiveDirectoryEntryAt(archive.Block, 0, &root) != 0) return false;
    for (std::uint64_t i = 0; i < root.entryCount; ++i) {
      MdLib::ArchiveFileEntry file;
      MdLib::ArchiveNameEntryView name;
      if (MdLib::ReadArchiveFileEntryAt(archive.Block, root.firstFileEntryOffset + i * 72, &file) != 0 ||
          MdLib::ReadArchiveNameEntry(archive.Block, file.nameOffset, &name) != 0) {
        return false;
      }
      names->emplace_back(reinterpret_cast<const char*>(name.storedName), name.storedNameBytes);
    }
    return true;
  }

  // The bytes of the member of that name, found as the back end finds it.
  bool Member(const std::string& name, std::vector<std::uint8_t>* bytes) {
    std::uint64_t position = 0, size = 0;
    if (MdLib::LocateArchiveMember(&archive, MdLib::MD_CHARCODE_UTF8, name.c_str(), &position, &size) != 0 ||
        position + size > image.size()) {
      return false;
    }
    bytes->assign(image.begin() + static_cast<std::ptrdiff_t>(position),
                  image.begin() + static_cast<std::ptrdiff_t>(position + size));
    return true;
  }

  std::vector<std::uint8_t> image;
  MdLib::MdaArchive archive{};
  bool opened = false;
};

// The base archive's names, spelt out from the back end's naming rules.
std::vector<std::string> ExpectedBaseNames() {
  std::vector<std::string> names = {"Base2DVertexShader.vso", "ps_mask_blend.pso"};
  for (int type = 0; type < 7; ++type) {
    for (int test = 0; test < 2; ++test) {
      names.push_back("ps_nonetex_type" + std::to_string(type) + "_ach" + std::to_string(test) + ".pso");
      for (int blend = 0; blend < 4; ++blend) {
        for (int colour = 0; colour < 2; ++colour) {
          for (int alpha = 0; alpha < 2; ++alpha) {
            names.push_back("ps_blend" + std::to_string(blend) + "_type" + std::to_string(type) + "_igcolor" +
                            std::to_string(colour) + "_igtalpha" + std::to_string(alpha) + "_ach" +
                            std::to_string(test) + ".pso");
          }
        }
      }
    }
  }
  for (const char* channel : {"a", "r", "g", "b"}) {
    names.push_back(std::string("ps_mask_blend_use_grhandle_ch") + channel + ".pso");
    names.push_back(std::string("ps_mask_blend_use_grhandle_ch") + channel + "_reverse.pso");
  }
  return names;
}

std::string Describe(const ShaderDescriptor& descriptor) {
  std::string text = descriptor.stage == ShaderStage::kVertex ? "vertex " : "pixel ";
  text += descriptor.program;
  for (const std::string& define : descriptor.defines) text += " " + define;
  return text;
}

// The descriptors of the whole base archive by name.
bool BaseDescriptors(std::vector<std::pair<std::string, ShaderDescriptor>>* descriptors) {
  OpenedArchive base(Unpack(MdLib::BaseShaderArchiveBlobD3D9, MdLib::BaseShaderArchiveBlobD3D9Size));
  if (!base.opened) return false;
  for (const std::string& name : ExpectedBaseNames()) {
    std::vector<std::uint8_t> bytes;
    ShaderDescriptor descriptor;
    if (!base.Member(name, &bytes) || !Platform::D3D11::ParseShaderDescriptor(bytes.data(), bytes.size(), &descriptor)) {
      ADD_FAILURE() << name;
      return false;
    }
    descriptors->emplace_back(name, descriptor);
  }
  return true;
}

TEST(D3D9ShaderBlobTest, TheBaseArchiveHoldsEveryBaseProgramUnderItsFileName) {
  OpenedArchive base(Unpack(MdLib::BaseShaderArchiveBlobD3D9, MdLib::BaseShaderArchiveBlobD3D9Size));
  ASSERT_TRUE(base.opened);
  EXPECT_NE(base.archive.NoKey, 0);

  const std::vector<std::string> expected = ExpectedBaseNames();
  ASSERT_EQ(expected.size(), 248u);
  std::vector<std::string> names;
  ASSERT_TRUE(base.RootNames(&names));
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
            std::multiset<std::string>(expected.begin(), expected.end()));

  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(base.Member(name, &bytes));
    ShaderDescriptor descriptor;
    ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(bytes.data(), bytes.size(), &descriptor));
    const Platform::D3D11::EmbeddedProgram* program = Platform::D3D11::FindProgram(descriptor.program);
    ASSERT_NE(program, nullptr) << descriptor.program;
    EXPECT_EQ(program->stage, descriptor.stage);
    EXPECT_EQ(descriptor.stage, name.ends_with(".vso") ? ShaderStage::kVertex : ShaderStage::kPixel);
  }
}

// Chosen names give the variant their digits spell: blend B is set B + 1 of
// the 2-D pixel program (0 no blend texture, 1..3 blend-graph types 0..2),
// type T its kind; the mask channels a, r, g, b read texel components 3, 0,
// 1, 2; every program that reads constants reads the Direct3D 9 registers.
TEST(D3D9ShaderBlobTest, TheFileNamesSpellTheirVariants) {
  std::vector<std::pair<std::string, ShaderDescriptor>> descriptors;
  ASSERT_TRUE(BaseDescriptors(&descriptors));
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"Base2DVertexShader.vso", "vertex BaseVertexShader VERTEX_TYPE=2 D3D9_REGISTERS=1"},
      {"ps_nonetex_type0_ach0.pso",
       "pixel BasePixelShader SET=0 KIND=0 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=0 D3D9_REGISTERS=1"},
      {"ps_nonetex_type6_ach1.pso",
       "pixel BasePixelShader SET=0 KIND=6 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=1 D3D9_REGISTERS=1"},
      {"ps_blend0_type0_igcolor0_igtalpha0_ach0.pso",
       "pixel BasePixelShader SET=1 KIND=0 IGNORE_COLOR=0 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=0 D3D9_REGISTERS=1"},
      {"ps_blend2_type3_igcolor1_igtalpha0_ach1.pso",
       "pixel BasePixelShader SET=3 KIND=3 IGNORE_COLOR=1 IGNORE_TEXTURE_ALPHA=0 CUSTOM_ALPHA_TEST=1 D3D9_REGISTERS=1"},
      {"ps_blend3_type6_igcolor1_igtalpha1_ach0.pso",
       "pixel BasePixelShader SET=4 KIND=6 IGNORE_COLOR=1 IGNORE_TEXTURE_ALPHA=1 CUSTOM_ALPHA_TEST=0 D3D9_REGISTERS=1"},
      {"ps_mask_blend.pso", "pixel MaskPixelShader REVERSE=0 CHANNEL=-1"},
      {"ps_mask_blend_use_grhandle_cha.pso", "pixel MaskPixelShader REVERSE=0 CHANNEL=3"},
      {"ps_mask_blend_use_grhandle_chr.pso", "pixel MaskPixelShader REVERSE=0 CHANNEL=0"},
      {"ps_mask_blend_use_grhandle_chg_reverse.pso", "pixel MaskPixelShader REVERSE=1 CHANNEL=1"},
      {"ps_mask_blend_use_grhandle_chb_reverse.pso", "pixel MaskPixelShader REVERSE=1 CHANNEL=2"},
  };
  for (const Case& c : cases) {
    bool found = false;
    for (const auto& [name, descriptor] : descriptors) {
      if (name != c.name) continue;
      found = true;
      EXPECT_EQ(Describe(descriptor), c.text) << name;
    }
    EXPECT_TRUE(found) << c.name;
  }
  // The vertex program takes every input a 2-D vertex of Direct3D 9 carries.
  const ShaderDescriptor& vertex = descriptors.front().second;
  ASSERT_EQ(descriptors.front().first, "Base2DVertexShader.vso");
  std::string inputs;
  for (const Platform::D3D11::ShaderInput& input : vertex.inputs) {
    inputs += input.semantic + std::to_string(input.index) + ":" + std::to_string(input.components) + " ";
  }
  EXPECT_EQ(inputs, "POSITION0:4 COLOR0:4 COLOR1:4 TEXCOORD0:2 TEXCOORD1:2 ");
}

// The filter archive's names, spelt out from the back end's tables: the 43
// of the Direct3D 9 filter table, the 32 basic blends (types 0 and 2..16,
// plain and premultiplied), the generic RGBA mix and its named variants: red,
// green and blue from the source in order, or one source colour channel
// three times, with the alpha from any blend-graph channel.
std::vector<std::string> ExpectedFilterNames() {
  std::vector<std::string> names = {
      "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
      "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso",
      "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso",
      "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso", "BrightnessScale.pso",
      "BrightnessScale_PMA.pso", "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
      "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", "Invert.pso", "Invert_PMA.pso",
      "Level.pso", "Level_PMA.pso", "TwoColor.pso", "TwoColor_PMA.pso", "GradientMap.pso", "GradientMap_PMA.pso",
      "GradientMapRev.pso", "GradientMapRev_PMA.pso", "Replacement.pso", "Replacement_PMA.pso",
      "PremultipliedAlpha.pso", "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
      "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso"};
  EXPECT_EQ(names.size(), 43u);
  const char* const blends[] = {"Normal",    "Multiple",  "Difference", "Add",       "Screen",
                                "Overlay",   "Dodge",     "Burn",       "Darken",    "Lighten",
                                "SoftLight", "HardLight", "Exclusion",  "Normal_AlphaCh", "Add_AlphaCh",
                                "Multiple_AOnly"};
  const char* const letters[] = {"R", "G", "B", "A"};
  for (const char* suffix : {"", "_PMA"}) {
    for (const char* blend : blends) names.push_back(std::string("BasBF_") + blend + suffix + ".pso");
    names.push_back(std::string("RGBAMix_Base") + suffix + ".pso");
    for (const char* alpha : letters) {
      names.push_back(std::string("RGBAMix_SRSGSBB") + alpha + suffix + ".pso");
      for (int colour = 0; colour < 3; ++colour) {
        const std::string s = std::string("S") + letters[colour];
        names.push_back("RGBAMix_" + s + s + s + "B" + alpha + suffix + ".pso");
      }
    }
  }
  return names;
}

TEST(D3D9ShaderBlobTest, TheFilterArchiveHoldsEveryFilterAndBlendProgramUnderItsFileName) {
  OpenedArchive filters(Unpack(MdLib::FilterShaderArchiveBlobD3D9, MdLib::FilterShaderArchiveBlobD3D9Size));
  ASSERT_TRUE(filters.opened);
  EXPECT_NE(filters.archive.NoKey, 0);
  const std::vector<std::string> expected = ExpectedFilterNames();
  std::vector<std::string> names;
  ASSERT_TRUE(filters.RootNames(&names));
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
            std::multiset<std::string>(expected.begin(), expected.end()));
  // No Direct3D 11 only program slipped in.
  std::vector<std::uint8_t> bytes;
  for (const char* absent : {"SSAO.pso", "FloatColorScale.pso", "Hsb_HSB_BASE.pso"}) {
    EXPECT_FALSE(filters.Member(absent, &bytes)) << absent;
  }

  // Each member is the generator's program of that name, a pixel program the
  // layer has, reading the Direct3D 9 registers.
  std::map<std::string, ShaderDescriptor> table;
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9FilterShaderMembers()) {
    table[member.name] = member.descriptor;
  }
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(filters.Member(name, &bytes));
    ShaderDescriptor descriptor;
    ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(bytes.data(), bytes.size(), &descriptor));
    const Platform::D3D11::EmbeddedProgram* program = Platform::D3D11::FindProgram(descriptor.program);
    ASSERT_NE(program, nullptr) << descriptor.program;
    EXPECT_EQ(descriptor.stage, ShaderStage::kPixel);
    EXPECT_EQ(program->stage, ShaderStage::kPixel);
    EXPECT_EQ(descriptor.defines.back(), "D3D9_REGISTERS=1");
    ASSERT_EQ(table.count(name), 1u);
    EXPECT_EQ(Describe(descriptor), Describe(table[name]));
  }
}

// Chosen names give the variant their words spell, and the relative hue,
// saturation and brightness filter its two steps.
TEST(D3D9ShaderBlobTest, TheFilterNamesSpellTheirVariants) {
  OpenedArchive filters(Unpack(MdLib::FilterShaderArchiveBlobD3D9, MdLib::FilterShaderArchiveBlobD3D9Size));
  ASSERT_TRUE(filters.opened);
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"Mono.pso", "pixel FilterMono D3D9_REGISTERS=1"},
      {"Gauss_16Pixel_PS.pso", "pixel FilterGauss KERNEL=16 D3D9_REGISTERS=1"},
      {"DownScaleX8.pso", "pixel FilterDownScale FACTOR=8 D3D9_REGISTERS=1"},
      {"BrightClipFillGreater_PMA.pso", "pixel FilterBrightClip FILL=1 GREATER=1 PMA=1 D3D9_REGISTERS=1"},
      {"Hsb_RGB_TO_HSB.pso", "pixel FilterHsb HLOCK=0 PMA=0 STEP=1 D3D9_REGISTERS=1"},
      {"Hsb_RGB_TO_HSB_PMA.pso", "pixel FilterHsb HLOCK=0 PMA=1 STEP=1 D3D9_REGISTERS=1"},
      {"Hsb_HSB_TO_RGB.pso", "pixel FilterHsb HLOCK=0 PMA=0 STEP=2 D3D9_REGISTERS=1"},
      {"Hsb_HSB_TO_RGB_PMA.pso", "pixel FilterHsb HLOCK=0 PMA=1 STEP=2 D3D9_REGISTERS=1"},
      {"Hsb_HSB_HLOCK_PMA.pso", "pixel FilterHsb HLOCK=1 PMA=1 D3D9_REGISTERS=1"},
      {"GradientMapRev.pso", "pixel FilterGradientMap REVERSE=1 PMA=0 D3D9_REGISTERS=1"},
      {"Y2uv1ToRgb_RRA.pso", "pixel FilterYuvToRgb UV_GRAPH=1 ALPHA_HALF=1 D3D9_REGISTERS=1"},
      {"Lanczos3.pso", "pixel FilterLanczos3 D3D9_REGISTERS=1"},
      {"BasBF_Multiple_AOnly_PMA.pso", "pixel FilterBlend TYPE=16 PMA=1 D3D9_REGISTERS=1"},
      {"RGBAMix_Base.pso", "pixel FilterRgbaMix GENERIC=1 RED=0 GREEN=0 BLUE=0 ALPHA=0 PMA=0 D3D9_REGISTERS=1"},
      {"RGBAMix_SRSGSBBA.pso", "pixel FilterRgbaMix GENERIC=0 RED=0 GREEN=1 BLUE=2 ALPHA=7 PMA=0 D3D9_REGISTERS=1"},
      {"RGBAMix_SGSGSGBR_PMA.pso",
       "pixel FilterRgbaMix GENERIC=0 RED=1 GREEN=1 BLUE=1 ALPHA=4 PMA=1 D3D9_REGISTERS=1"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    ShaderDescriptor descriptor;
    ASSERT_TRUE(filters.Member(c.name, &bytes)) << c.name;
    ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(bytes.data(), bytes.size(), &descriptor)) << c.name;
    EXPECT_EQ(Describe(descriptor), c.text) << c.name;
  }
}

// Entry k of the size table is the mix whose selectors k spells: red k >> 7,
// green (k >> 5) & 3, blue (k >> 3) & 3, alpha (k >> 1) & 3, premultiplied
// k & 1; the codes follow the 512 sizes back to back.
TEST(D3D9ShaderBlobTest, TheFilterSizeTableHoldsThe512PrecompiledMixes) {
  const std::vector<std::uint8_t> table = Unpack(MdLib::FilterShaderBlobD3D9, MdLib::FilterShaderBlobD3D9Size);
  ASSERT_GE(table.size(), 1024u);
  std::size_t at = 1024;
  for (int k = 0; k < 512; ++k) {
    SCOPED_TRACE(k);
    const std::size_t size = table[2 * k] | (static_cast<std::size_t>(table[2 * k + 1]) << 8);
    ASSERT_GT(size, 0u);
    ASSERT_LE(at + size, table.size());
    ShaderDescriptor descriptor;
    ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(table.data() + at, size, &descriptor));
    const std::string expected = "pixel FilterRgbaMix GENERIC=0 RED=" + std::to_string(k >> 7) +
                                 " GREEN=" + std::to_string((k >> 5) & 3) + " BLUE=" + std::to_string((k >> 3) & 3) +
                                 " ALPHA=" + std::to_string((k >> 1) & 3) + " PMA=" + std::to_string(k & 1) +
                                 " D3D9_REGISTERS=1";
    EXPECT_EQ(Describe(descriptor), expected);
    at += size;
  }
  EXPECT_EQ(at, table.size());
}

// Every pixel program of the archive compiles as GLSL 3.30 core and links
// with the 2-D vertex program, as the Direct3D 9 layer will pair them.
class D3D9ShaderBlobGlTest : public D3D11Test::DeviceTest {};

TEST_F(D3D9ShaderBlobGlTest, EveryBaseProgramLinksWithThe2DVertexProgram) {
  std::vector<std::pair<std::string, ShaderDescriptor>> descriptors;
  ASSERT_TRUE(BaseDescriptors(&descriptors));
  ASSERT_EQ(descriptors.front().first, "Base2DVertexShader.vso");
  const Platform::D3D11::ShaderCode* vertex = Platform::D3D11::InternShader(descriptors.front().second);
  ASSERT_NE(vertex, nullptr);
  for (std::size_t i = 1; i < descriptors.size(); ++i) {
    const Platform::D3D11::ShaderCode* pixel = Platform::D3D11::InternShader(descriptors[i].second);
    ASSERT_NE(pixel, nullptr) << descriptors[i].first;
    EXPECT_NE(Platform::D3D11::ProgramFor(vertex, nullptr, pixel, true), 0u) << descriptors[i].first;
  }
}

// Draws a 4 x 4 target full with one base pixel program and the 2-D vertex
// program on raw GL, the constant registers set as the uniform arrays the
// Direct3D 9 layer fills, and reads one pixel back. The GL state the layer
// keeps is put back afterwards.
class D3D9RegisterDraw {
 public:
  D3D9RegisterDraw() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
    for (int unit = 0; unit < 2; ++unit) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &textureBindings_[unit]);
    }
    for (std::size_t i = 0; i < kCapabilities.size(); ++i) enabled_[i] = glIsEnabled(kCapabilities[i]);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment_);

    glGenTextures(3, textures_);
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[0], 0);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    // Two triangles over the screen pixels 0..4, (x, y, z, rhw) each.
    const float corners[] = {0, 0, 0, 1, 4, 0, 0, 1, 0, 4, 0, 1, 4, 0, 0, 1, 4, 4, 0, 1, 0, 4, 0, 1};
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    for (const GLenum capability : kCapabilities) glDisable(capability);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glViewport(0, 0, 4, 4);
  }

  ~D3D9RegisterDraw() {
    glDeleteBuffers(1, &buffer_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(3, textures_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
    glBindVertexArray(static_cast<GLuint>(vertexArray_));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
    glUseProgram(static_cast<GLuint>(program_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    for (int unit = 0; unit < 2; ++unit) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textureBindings_[unit]));
    }
    glActiveTexture(static_cast<GLenum>(activeTexture_));
    for (std::size_t i = 0; i < kCapabilities.size(); ++i) {
      if (enabled_[i]) glEnable(kCapabilities[i]);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment_);
  }
  D3D9RegisterDraw(const D3D9RegisterDraw&) = delete;
  D3D9RegisterDraw& operator=(const D3D9RegisterDraw&) = delete;

  // Texture unit `unit` (0 or 1) holds one texel.
  void SetTexel(int unit, std::array<unsigned char, 4> texel) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, textures_[1 + unit]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }

  // Draws with `program`, the vertex colour `diffuse`, vertex registers
  // `vertex` and pixel registers `pixel` (each register four floats), and
  // answers the pixel at (1, 1).
  std::array<unsigned char, 4> Draw(unsigned program, const float diffuse[4], const std::vector<float>& vertex,
                                    const std::vector<float>& pixel) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glUniform4fv(glGetUniformLocation(program, "VsConstF"), static_cast<GLsizei>(vertex.size() / 4), vertex.data());
    glUniform4fv(glGetUniformLocation(program, "PsConstF"), static_cast<GLsizei>(pixel.size() / 4), pixel.data());
    glVertexAttrib4fv(1, diffuse);  // COLOR0
    glVertexAttrib4f(2, 0, 0, 0, 0);  // COLOR1
    glVertexAttrib4f(3, 0.5f, 0.5f, 0, 1);  // TEXCOORD0
    glVertexAttrib4f(4, 0.5f, 0.5f, 0, 1);  // TEXCOORD1
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    std::array<unsigned char, 4> pixelAt{};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixelAt.data());
    return pixelAt;
  }

 private:
  static constexpr std::array<GLenum, 5> kCapabilities = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE,
                                                          GL_STENCIL_TEST};
  GLint drawFramebuffer_ = 0, readFramebuffer_ = 0, vertexArray_ = 0, arrayBuffer_ = 0, program_ = 0;
  GLint activeTexture_ = GL_TEXTURE0, packAlignment_ = 4, unpackAlignment_ = 4;
  std::array<GLint, 4> viewport_{};
  GLint textureBindings_[2] = {};
  std::array<GLboolean, 5> enabled_{};
  GLuint textures_[3] = {};
  GLuint framebuffer_ = 0, vao_ = 0, buffer_ = 0;
};

// `count` registers as a flat array, every register set to a marker value that
// would show in the picture if a program read the wrong register.
std::vector<float> Registers(int count) { return std::vector<float>(static_cast<std::size_t>(count) * 4, 0.125f); }

void SetRegister(std::vector<float>* registers, int index, std::array<float, 4> value) {
  std::memcpy(registers->data() + index * 4, value.data(), sizeof(float) * 4);
}

TEST_F(D3D9ShaderBlobGlTest, TheProgramsReadTheDirect3D9Registers) {
  std::vector<std::pair<std::string, ShaderDescriptor>> descriptors;
  ASSERT_TRUE(BaseDescriptors(&descriptors));
  auto program = [&](const std::string& name) -> unsigned {
    for (const auto& [member, descriptor] : descriptors) {
      if (member == name) {
        return Platform::D3D11::ProgramFor(Platform::D3D11::InternShader(descriptors.front().second), nullptr,
                                           Platform::D3D11::InternShader(descriptor), false);
      }
    }
    return 0;
  };
  const unsigned untextured = program("ps_nonetex_type0_ach0.pso");
  const unsigned wipe = program("ps_blend2_type0_igcolor0_igtalpha0_ach0.pso");
  ASSERT_NE(untextured, 0u);
  ASSERT_NE(wipe, 0u);

  // Screen pixels 0..4 to clip space -1..1: x' = x / 2 - 1, y' = y / 2 - 1.
  std::vector<float> vertex = Registers(256);
  SetRegister(&vertex, 2, {0.5f, 0, 0, -1});
  SetRegister(&vertex, 3, {0, 0.5f, 0, -1});
  SetRegister(&vertex, 4, {0, 0, 0, 0});
  SetRegister(&vertex, 5, {0, 0, 0, 1});
  D3D9RegisterDraw draw;

  // Untextured kind 0: the diffuse colour plus the add colour of register
  // 22, saturated: (0.5 + 0.25, 0.25 + 0.5, 1 + 0) x 255 = 191.25, 191.25,
  // 255 -> 191, 191, 255; alpha the diffuse alpha 0.5 -> 127.5 -> 128.
  std::vector<float> pixel = Registers(224);
  SetRegister(&pixel, 0, {0, 0.5f, 1, 2});
  SetRegister(&pixel, 22, {0.25f, 0.5f, 0, 0});
  const float diffuse[4] = {0.5f, 0.25f, 1, 0.5f};
  EXPECT_EQ(draw.Draw(untextured, diffuse, vertex, pixel), (std::array<unsigned char, 4>{191, 191, 255, 128}));

  // The wipe (blend 2): the texel's alpha x clamp(clamp(blend alpha + factor
  // alpha) x factor blue), the factor in register 5 as (blue, green, red,
  // alpha) = (1, 0, 0, 0.25): blend alpha 102 / 255 = 0.4, so 0.65 x 1 = 0.65
  // -> 165.75 -> 166. Read as (red, green, blue, alpha) the blue would be 0
  // and the alpha 0. The add colour is 0 here.
  SetRegister(&pixel, 22, {0, 0, 0, 0});
  SetRegister(&pixel, 5, {1, 0, 0, 0.25f});
  draw.SetTexel(0, {200, 100, 50, 255});
  draw.SetTexel(1, {0, 0, 0, 102});
  const float white[4] = {1, 1, 1, 1};
  EXPECT_EQ(draw.Draw(wipe, white, vertex, pixel), (std::array<unsigned char, 4>{200, 100, 50, 166}));
}

}  // namespace
