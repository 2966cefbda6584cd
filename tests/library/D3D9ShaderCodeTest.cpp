// The Direct3D 9 back end's shader code unpacked from the blobs compiled into
// the library: the base archive answers every base shader's file name with a
// descriptor of the right stage, the filter code table points at the 512
// precompiled RGBA mixes laid back to back after the sizes, and the filter
// archive answers the filter programs' file names.
// A second set-up is answered at once; a release empties everything, and a
// set-up after it unpacks the kept streams again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "D3D9/MdGraphicsD3D9Shader.h"
#include "MdChar.h"
#include "ShaderDescriptor.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// The descriptor of a base archive member: its program and stage, or "?" when
// the member is missing or no descriptor.
std::string MemberProgram(const char* name, Platform::D3D11::ShaderStage* stage, bool filter = false) {
  MdaArchive* archive = filter ? &ShaderCodeD3D9.FilterArchive : &ShaderCodeD3D9.BaseArchive;
  std::uint64_t position = 0, size = 0;
  if (LocateArchiveMember(archive, MD_CHARCODE_UTF8, name, &position, &size) < 0 || size == 0) {
    return "?";
  }
  const auto* image =
      static_cast<const std::uint8_t*>(filter ? ShaderCodeD3D9.FilterArchiveImage : ShaderCodeD3D9.BaseArchiveImage);
  Platform::D3D11::ShaderDescriptor descriptor;
  if (!Platform::D3D11::ParseShaderDescriptor(image + position, static_cast<std::size_t>(size), &descriptor)) {
    return "?";
  }
  *stage = descriptor.stage;
  return descriptor.program;
}

TEST(D3D9ShaderCodeTest, TheBlobsUnpackIntoTheArchivesAndTheFilterTable) {
  ASSERT_EQ(SetupShaderCodeD3D9(), 1);
  void* const baseImage = ShaderCodeD3D9.BaseArchiveImage;
  ASSERT_EQ(SetupShaderCodeD3D9(), 1);
  EXPECT_EQ(ShaderCodeD3D9.BaseArchiveImage, baseImage) << "a second set-up unpacked again";
  EXPECT_EQ(ShaderCodeD3D9.BaseArchiveOpen, 1);
  EXPECT_EQ(ShaderCodeD3D9.FilterArchiveOpen, 1);

  // First and last names of each group, and one from the middle.
  struct Member {
    const char* name;
    Platform::D3D11::ShaderStage stage;
  };
  const Member members[] = {
      {"Base2DVertexShader.vso", Platform::D3D11::ShaderStage::kVertex},
      {"ps_nonetex_type0_ach0.pso", Platform::D3D11::ShaderStage::kPixel},
      {"ps_nonetex_type6_ach1.pso", Platform::D3D11::ShaderStage::kPixel},
      {"ps_blend0_type0_igcolor0_igtalpha0_ach0.pso", Platform::D3D11::ShaderStage::kPixel},
      {"ps_blend2_type4_igcolor1_igtalpha0_ach0.pso", Platform::D3D11::ShaderStage::kPixel},
      {"ps_blend3_type6_igcolor1_igtalpha1_ach1.pso", Platform::D3D11::ShaderStage::kPixel},
      {"ps_mask_blend.pso", Platform::D3D11::ShaderStage::kPixel},
      {"ps_mask_blend_use_grhandle_cha.pso", Platform::D3D11::ShaderStage::kPixel},
      {"ps_mask_blend_use_grhandle_chb_reverse.pso", Platform::D3D11::ShaderStage::kPixel},
  };
  for (const Member& m : members) {
    Platform::D3D11::ShaderStage stage{};
    EXPECT_NE(MemberProgram(m.name, &stage), "?") << m.name;
    EXPECT_EQ(stage, m.stage) << m.name;
  }
  Platform::D3D11::ShaderStage ignored{};
  EXPECT_EQ(MemberProgram("ps_blend4_type0_igcolor0_igtalpha0_ach0.pso", &ignored), "?");
  const Member filters[] = {
      {"Mono.pso", Platform::D3D11::ShaderStage::kPixel},
      {"Hsb_RGB_TO_HSB.pso", Platform::D3D11::ShaderStage::kPixel},
      {"Lanczos3.pso", Platform::D3D11::ShaderStage::kPixel},
      {"BasBF_Multiple_AOnly_PMA.pso", Platform::D3D11::ShaderStage::kPixel},
      {"RGBAMix_SBSBSBBA_PMA.pso", Platform::D3D11::ShaderStage::kPixel},
  };
  for (const Member& m : filters) {
    Platform::D3D11::ShaderStage stage{};
    EXPECT_NE(MemberProgram(m.name, &stage, true), "?") << m.name;
    EXPECT_EQ(stage, m.stage) << m.name;
  }
  EXPECT_EQ(MemberProgram("SSAO.pso", &ignored, true), "?");
  // Entry k's code starts where entry k - 1's ends, the first right after the
  // 512 two-byte sizes.
  const auto* code = static_cast<const std::uint8_t*>(ShaderCodeD3D9.FilterTableImage) + 2 * FilterShaderCodeCountD3D9;
  for (int k = 0; k < FilterShaderCodeCountD3D9; ++k) {
    EXPECT_EQ(ShaderCodeD3D9.Filter[k].Code, code) << k;
    EXPECT_GT(ShaderCodeD3D9.Filter[k].Size, 0u) << k;
    code += ShaderCodeD3D9.Filter[k].Size;
  }
  Platform::D3D11::ShaderDescriptor last;
  ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(ShaderCodeD3D9.Filter[511].Code, ShaderCodeD3D9.Filter[511].Size,
                                                     &last));
  EXPECT_EQ(last.program, "FilterRgbaMix");

  EXPECT_EQ(ReleaseShaderCodeD3D9(), 1);
  EXPECT_EQ(ShaderCodeD3D9.Done, 0);
  EXPECT_EQ(ShaderCodeD3D9.BaseArchiveOpen, 0);
  EXPECT_EQ(ShaderCodeD3D9.BaseArchiveImage, nullptr);
  EXPECT_EQ(ShaderCodeD3D9.FilterArchiveOpen, 0);
  EXPECT_EQ(ReleaseShaderCodeD3D9(), 1);  // nothing left to free
  // The text was decoded once; a set-up after the release unpacks the kept stream.
  ASSERT_EQ(SetupShaderCodeD3D9(), 1);
  Platform::D3D11::ShaderStage stage{};
  EXPECT_NE(MemberProgram("Base2DVertexShader.vso", &stage), "?");
  ReleaseShaderCodeD3D9();
}

}  // namespace
