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
constexpr int kRgbaMixShaderCount = 512;

// The descriptor of entry `index` of the base set / the Normal3D set; false
// for an index outside the table.
bool BaseShaderEntry(int index, Platform::D3D11::ShaderDescriptor* descriptor);
bool Normal3DShaderEntry(int index, Platform::D3D11::ShaderDescriptor* descriptor);

// A descriptor as one line of text: stage, program, definitions, inputs.
std::string DescribeShader(const Platform::D3D11::ShaderDescriptor& descriptor);

// The inputs of base vertex type 0..6, in element order.
std::vector<Platform::D3D11::ShaderInput> BaseVertexInputs(int type);

}  // namespace MdShaderTool
