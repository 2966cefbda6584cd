// The one table of the Direct3D 11 back end's built-in shaders: for each
// number of each code table the descriptor it holds (the layer's GLSL
// program, its definitions and, for a vertex program, its inputs). The
// shader writer packs these; its test expands every number to text.
#pragma once

#include <string>
#include <vector>

#include "ShaderDescriptor.h"

namespace MdShaderTool {

constexpr int kBaseShaderCount = 258;
constexpr int kNormal3DShaderCount = 2822;
constexpr int kModelShaderCount = 2476;
constexpr int kRgbaMixShaderCount = 512;
// Entries of the Direct3D 9 back end's filter size table: its precompiled
// RGBA-mix variants, numbered as the Direct3D 11 ones.
constexpr int kD3D9FilterShaderCount = 512;

// The descriptor of entry `index` of the base set / the Normal3D set; false
// for an index outside the table.
bool BaseShaderEntry(int index, Platform::D3D11::ShaderDescriptor* descriptor);
bool Normal3DShaderEntry(int index, Platform::D3D11::ShaderDescriptor* descriptor);
// The descriptor of entry `index` of the model set (ModelShaderTable.cpp);
// false outside the table. Every entry has a program.
bool ModelShaderEntry(int index, Platform::D3D11::ShaderDescriptor* descriptor);

// One member of the filter shader archive: its file name ("Mono.pso") and
// the descriptor stored as its bytes.
struct FilterShaderMember {
  std::string name;
  Platform::D3D11::ShaderDescriptor descriptor;
};

// The named filter programs (FilterShaderTable.cpp), among them those of
// SpatialFilterTable.cpp.
std::vector<FilterShaderMember> FilterShaderMembers();
std::vector<FilterShaderMember> SpatialFilterMembers();
// The blend programs and the generic and named RGBA mixes
// (BlendShaderTable.cpp).
std::vector<FilterShaderMember> BlendShaderMembers();
// The members of the Direct3D 9 back end's base archive
// (D3D9ShaderTable.cpp): the 2-D vertex program, the 14 untextured and 224
// textured 2-D pixel programs and the 9 mask programs, under the file names
// that back end looks them up by.
std::vector<FilterShaderMember> D3D9BaseShaderMembers();
// The members of the Direct3D 9 back end's filter archive
// (D3D9ShaderTable.cpp): the 43 names of its filter table (the two-pass
// relative hue, saturation and brightness filter in place of the one-pass
// one; no SSAO, no float colour scale), the basic blends, the generic and
// the named RGBA mixes, all reading the Direct3D 9 registers.
std::vector<FilterShaderMember> D3D9FilterShaderMembers();
// Precompiled RGBA-mix variant `index` = red x 128 + green x 32 + blue x 8 +
// alpha x 2 + premultiplied, every selector naming a source channel 0..3;
// false outside 0..511. The Direct3D 9 form reads the Direct3D 9 registers.
bool RgbaMixShaderEntry(int index, Platform::D3D11::ShaderDescriptor* descriptor);
bool D3D9RgbaMixShaderEntry(int index, Platform::D3D11::ShaderDescriptor* descriptor);

// A pixel program's descriptor with its definitions, and one definition.
inline Platform::D3D11::ShaderDescriptor PixelProgram(const char* program, std::vector<std::string> defines = {}) {
  Platform::D3D11::ShaderDescriptor descriptor;
  descriptor.stage = Platform::D3D11::ShaderStage::kPixel;
  descriptor.program = program;
  descriptor.defines = std::move(defines);
  return descriptor;
}
inline std::string Define(const char* name, int value) { return std::string(name) + "=" + std::to_string(value); }

// A descriptor as one line of text: stage, program, definitions, inputs.
std::string DescribeShader(const Platform::D3D11::ShaderDescriptor& descriptor);

// The inputs of base vertex type 0..6, in element order.
std::vector<Platform::D3D11::ShaderInput> BaseVertexInputs(int type);
// The inputs of the model vertex format of vertex type 0..2, with or
// without bump, in element order.
std::vector<Platform::D3D11::ShaderInput> ModelVertexInputs(int vertexType, int bump);

// The light kinds of combination `number` of `count` slots with kinds up to
// maxKind, in the light-combination numbering.
std::vector<int> LightCombo(int count, int maxKind, int number);

}  // namespace MdShaderTool
