// mdlive2dshaders OUTPUT.cpp: writes the library's two built-in Live2D shader
// archives (Direct3D 9 and Direct3D 11) as Base64 text of LZ streams of
// keyless archive images, version 8, names in code page 932, header block
// raw, the ten members in the root and stored plain.
//
// The members hold a line naming the program each stands for: the library
// contains no Live2D renderer that would read them, and one put in its place
// brings its own shader code under these names.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ArchiveEncoders.h"
#include "ArchiveWriter.h"

namespace {

const char* const kShaderNames[] = {
    "Live2DShader_PixelMasked.pso",
    "Live2DShader_PixelMaskedInverted.pso",
    "Live2DShader_PixelMaskedInvertedPremult.pso",
    "Live2DShader_PixelMaskedPremult.pso",
    "Live2DShader_PixelNormal.pso",
    "Live2DShader_PixelNormalPremult.pso",
    "Live2DShader_PixelSetupMask.pso",
    "Live2DShader_VertMasked.vso",
    "Live2DShader_VertNormal.vso",
    "Live2DShader_VertSetupMask.vso",
};

bool BuildBlob(const char* api, std::string* blob, std::string* error) {
  MdArchiveTool::ArchiveWriteOptions options;
  options.keyless = true;
  options.compressHeader = false;
  options.compression = MdArchiveTool::MemberCompression::None;
  options.codePage = 932;
  MdArchiveTool::ArchiveWriter writer(options);
  for (const char* name : kShaderNames) {
    const std::string line = std::string("Live2D ") + api + " shader program \"" + name +
                             "\": a placeholder; a Live2D renderer brings its own code.\n";
    if (!writer.AddFile(name, std::vector<std::uint8_t>(line.begin(), line.end()), 0,
                        MdArchiveTool::MemberCompression::None)) {
      *error = writer.error();
      return false;
    }
  }
  const std::vector<std::uint8_t> image = writer.Build();
  if (image.empty()) {
    *error = writer.error();
    return false;
  }
  *blob = MdArchiveTool::EncodeLZBlobText(image);
  if (blob->empty()) *error = "the LZ encoder refused the archive image";
  return !blob->empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mdlive2dshaders OUTPUT.cpp\n");
    return 2;
  }
  std::string d3d9, d3d11, error;
  if (!BuildBlob("Direct3D 9", &d3d9, &error) || !BuildBlob("Direct3D 11", &d3d11, &error)) {
    std::fprintf(stderr, "mdlive2dshaders: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// The Live2D module's built-in shader archives, written at build time by\n"
         "// mdlive2dshaders (tools/archive); do not edit.\n"
         "#include \"MdLive2DCubism4.h\"\n\n"
         "namespace MdLib {\n\n";
  MdArchiveTool::WriteBlobTextArray(out, "Live2DShaderBlobTextD3D9", d3d9);
  MdArchiveTool::WriteBlobTextArray(out, "Live2DShaderBlobTextD3D11", d3d11);
  out << "}  // namespace MdLib\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "mdlive2dshaders: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
