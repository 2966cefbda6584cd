// Bare OpenGL in the Direct3D 11 layer's own context, for the benchmarks that
// set the layer's drawing beside the same quads drawn without it: a shader
// compiled alone, and the GL objects and state of a textured quad draw into
// one of the layer's textures.
#pragma once

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "LayerTextures.h"

namespace bench_gl {

// One GLSL text compiled; 0 when it does not compile.
inline GLuint CompileShader(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// A program of the two GLSL texts; 0 when either does not compile or they
// do not link.
inline GLuint LinkProgram(const char* vertexSource, const char* fragmentSource) {
  const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource);
  const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource);
  if (vs == 0 || fs == 0) {
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// A quad draw into `target` reading `texture`: a framebuffer on the target,
// a vertex array with one stream buffer of `bytes` left bound to
// GL_ARRAY_BUFFER, a clamped sampler (magnifying by the nearest texel,
// minifying by `minFilter`) on unit 0, the linked `program` (owned from here
// on) in use with its sampler uniform `samplerName` on unit 0, the viewport
// width x height, and depth, culling and scissor off. The caller sets the
// vertex attributes and the blend. Its end deletes the objects and tells the
// layer that its GL state was touched.
class BareGlQuadDraw {
 public:
  BareGlQuadDraw(GLuint program, const Platform::D3D11::GlTexture& texture, const Platform::D3D11::GlTexture& target,
                 GLsizeiptr bytes, GLint minFilter, const char* samplerName, int width, int height)
      : program_(program) {
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.name, 0);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, samplerName), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glBindSampler(0, sampler_);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
  }
  ~BareGlQuadDraw() {
    glBindSampler(0, 0);
    glDeleteSamplers(1, &sampler_);
    glDeleteBuffers(1, &buffer_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteProgram(program_);
    Platform::D3D11::GlStateTouched();
  }
  BareGlQuadDraw(const BareGlQuadDraw&) = delete;
  BareGlQuadDraw& operator=(const BareGlQuadDraw&) = delete;

 private:
  GLuint program_;
  GLuint framebuffer_ = 0;
  GLuint vao_ = 0;
  GLuint buffer_ = 0;
  GLuint sampler_ = 0;
};

// The bare read-back the layer's and the library's read-backs are measured
// against: glReadPixels of `target` (width x height, RGBA bytes) through a
// framebuffer of its own, one read per iteration.
inline void BareReadPixels(benchmark::State& state, const Platform::D3D11::GlTexture& target, int width,
                           int height) {
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.name, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) * height);
  for (auto _ : state) {
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(state.iterations() * width * height * 4);
  glDeleteFramebuffers(1, &framebuffer);
  Platform::D3D11::GlStateTouched();
}

}  // namespace bench_gl
