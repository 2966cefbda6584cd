// The layer's shader "bytecode": a small descriptor naming one of the layer's
// GLSL programs, the preprocessor definitions it is compiled with and, for a
// vertex program, its input signature. The device accepts nothing else, so a
// game's own compiled shaders are refused instead of misread.
//
// Bytes, all integers 32-bit little-endian:
//   magic "MDSD" (0x4453444D), version 1, stage (1 vertex, 2 pixel,
//   3 geometry), name length + name bytes, define count, per define its
//   length + bytes ("NAME" or "NAME=VALUE"), input count, per input the
//   semantic name's length + bytes, the semantic index and the component
//   count (1..4). Nothing may follow the last input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::D3D11 {

constexpr std::uint32_t kShaderDescriptorMagic = 0x4453444Du;  // "MDSD"
constexpr std::uint32_t kShaderDescriptorVersion = 1;

enum class ShaderStage : std::uint32_t { kVertex = 1, kPixel = 2, kGeometry = 3 };

struct ShaderInput {
  std::string semantic;  // "POSITION", "TEXCOORD", ...
  std::uint32_t index = 0;
  std::uint32_t components = 4;
};

struct ShaderDescriptor {
  ShaderStage stage = ShaderStage::kVertex;
  std::string program;               // a name of the program registry
  std::vector<std::string> defines;  // "NAME" or "NAME=VALUE"
  std::vector<ShaderInput> inputs;   // vertex programs only
};

// The bytes of a descriptor.
std::vector<unsigned char> BuildShaderDescriptor(const ShaderDescriptor& descriptor);

// Reads a descriptor; false for anything that is not one exactly (wrong
// magic or version, an unknown stage, a length running past the end, bytes
// left over, an input outside 1..4 components, or inputs on a stage other
// than vertex).
bool ParseShaderDescriptor(const void* bytes, std::size_t length, ShaderDescriptor* descriptor);

}  // namespace Platform::D3D11
