// The registry of the layer's GLSL programs: a program name of a shader
// descriptor names one of these. The sources live as files in glsl/ and are
// embedded at build time; the table stays open for more programs.
#pragma once

#include <cstddef>

#include "ShaderDescriptor.h"

namespace Platform::D3D11 {

struct EmbeddedProgram {
  const char* name;
  ShaderStage stage;
  const char* source;  // GLSL without its #version line
};

extern const EmbeddedProgram kEmbeddedPrograms[];
extern const std::size_t kEmbeddedProgramCount;

// The program of that name, or null.
const EmbeddedProgram* FindProgram(const std::string& name);

}  // namespace Platform::D3D11
