// The Direct3D 11 layer over OpenGL against bare OpenGL in the same context,
// headless (SDL's dummy video driver, EGL surfaceless, whatever rasteriser
// the machine gives; scripts/test's environment picks llvmpipe):
//  - 1,000 textured 32 x 32 quads into a 640 x 480 target: one dynamic vertex
//    buffer mapped with discard, one Draw, through the layer's device and
//    context; against the same quads with the same GLSL program, an orphaned
//    buffer and one glDrawArrays;
//  - a 640 x 480 read-back: CopyResource into a staging texture and Map;
//    against glReadPixels from the same texture into memory.
// Every drawing iteration ends with glFinish on both sides, so the work is
// measured and not only queued; times are wall-clock times, since the
// rasteriser may draw on threads of its own.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BareGlQuads.h"
#include "GlCore.h"
#include "LayerTextures.h"
#include "PlatformPresent.h"
#include "ShaderDescriptor.h"
#include "ShaderPrograms.h"
#include "Win32D3D11.h"

namespace {

// The 640 x 480 target holds 20 columns by 15 rows of 32 x 32 quads, which is 300 cells, so the
// 1,000 quads wrap around the grid more than three times and draw over cells already drawn.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuads = 1000;
constexpr int kQuadSize = 32;
constexpr int kVerticesPerQuad = 6;
// The two texture coordinate pairs make 24 bytes per vertex. The input layout and the GL attribute
// pointers read the three pairs at offsets 0, 8 and 16, and one frame's buffer is 1000 * 6 * 24 =
// 144,000 bytes.
constexpr int kVertexFloats = 6;  // position, two texture coordinates
constexpr std::size_t kVertexBytes = kVertexFloats * sizeof(float);

template <typename T>
void ReleaseAll(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The quads' vertices: a grid of 32 x 32 squares walking the target, in clip
// space, each with the texture's full square.
void FillQuads(float* out) {
  for (int quad = 0; quad < kQuads; ++quad) {
    // Example: quad 21 gives column 21 % 20 = 1 and row (21 / 20) % 15 = 1. Quad 300 gives column
    // 0 and row 20 % 15 = 0, so it lands back on the first cell.
    const int column = quad % (kWidth / kQuadSize);
    const int row = (quad / (kWidth / kQuadSize)) % (kHeight / kQuadSize);
    const float x0 = -1.0f + 2.0f * static_cast<float>(column * kQuadSize) / kWidth;
    const float x1 = x0 + 2.0f * kQuadSize / kWidth;
    // Rows count down from the top while clip-space y grows upward, so y falls by 2 * 32 / 480
    // (about 0.133) for each row. For row 1, y0 is about 0.867 and y1 about 0.733.
    const float y0 = 1.0f - 2.0f * static_cast<float>(row * kQuadSize) / kHeight;
    const float y1 = y0 - 2.0f * kQuadSize / kHeight;
    // Each quad is two triangles sharing the diagonal from (x1, y0) to (x0, y1). Each corner holds
    // x, y, u, v, with v growing downward like the rows.
    const float corners[kVerticesPerQuad][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1},
                                                {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const auto& corner : corners) {
      out[0] = corner[0];
      out[1] = corner[1];
      out[2] = corner[2];
      out[3] = corner[3];
      // The second texture coordinate pair repeats the first, so TEXCOORD0 and TEXCOORD1 carry the
      // same u and v. The shaders declare three two-float inputs, so every 24-byte vertex must be
      // filled.
      out[4] = corner[2];
      out[5] = corner[3];
      out += kVertexFloats;
    }
  }
}

std::vector<std::uint32_t> MakeTexels(int width, int height) {
  std::vector<std::uint32_t> texels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Opaque texels with the low byte x * 8 and the next byte y * 8. Read as R8G8B8A8 on a
      // little-endian machine, red grows with x and green with y. For the 32 x 32 texture, x * 8
      // reaches at most 248, so the & 0xFF mask never wraps.
      texels[static_cast<std::size_t>(y) * width + x] =
          0xFF000000u | static_cast<std::uint32_t>((x * 8) & 0xFF) | (static_cast<std::uint32_t>((y * 8) & 0xFF) << 8);
    }
  }
  return texels;
}

std::vector<unsigned char> Descriptor(Platform::D3D11::ShaderStage stage, const char* program,
                                      std::vector<Platform::D3D11::ShaderInput> inputs = {}) {
  // The returned bytes stand in for shader bytecode. The same bytes go to CreateVertexShader or
  // CreatePixelShader, and the vertex ones also go to CreateInputLayout, so the signature given
  // here must match the input elements.
  Platform::D3D11::ShaderDescriptor descriptor;
  descriptor.stage = stage;
  descriptor.program = program;
  descriptor.inputs = std::move(inputs);
  return Platform::D3D11::BuildShaderDescriptor(descriptor);
}

// The layer's objects for both cases, made once per process.
struct Layer {
  // ready becomes true only once every creation step has returned S_OK. Otherwise why holds the
  // reason, which each benchmark passes to SkipWithError.
  bool ready = false;
  std::string why;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* textureView = nullptr;
  ID3D11Texture2D* target = nullptr;
  ID3D11RenderTargetView* targetView = nullptr;
  ID3D11Texture2D* staging = nullptr;
  ID3D11Buffer* vertices = nullptr;
  ID3D11VertexShader* vertexShader = nullptr;
  ID3D11PixelShader* pixelShader = nullptr;
  ID3D11InputLayout* layout = nullptr;
  ID3D11SamplerState* sampler = nullptr;
  ID3D11BlendState* blend = nullptr;
  ID3D11RasterizerState* rasterizer = nullptr;
  ID3D11DepthStencilState* depth = nullptr;
};

Layer& TheLayer() {
  // A function-local static, so the lambda runs once, on the first benchmark that asks. A failed
  // start is kept and not retried, so every later benchmark skips with the same reason.
  static Layer layer = [] {
    Layer made;
    // OpenGL is started before the device is created, since the layer's device works in that
    // context.
    const Platform::Gl::StartResult started = Platform::Gl::Start();
    if (!started.started) {
      made.why = "no OpenGL: " + started.reason;
      return made;
    }
    // The count 2 passed below must match the length of this array.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL level{};
    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &made.device,
                          &level, &made.context) != S_OK) {
      made.why = "no device";
      return made;
    }
    const std::vector<std::uint32_t> texels = MakeTexels(kQuadSize, kQuadSize);
    D3D11_TEXTURE2D_DESC texture{};
    texture.Width = kQuadSize;
    texture.Height = kQuadSize;
    texture.MipLevels = 1;
    texture.ArraySize = 1;
    texture.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    texture.SampleDesc.Count = 1;
    texture.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The row pitch is 32 texels * 4 bytes = 128 bytes. The slice pitch is left 0 because a 2D
    // texture has only one slice.
    const D3D11_SUBRESOURCE_DATA initial{texels.data(), kQuadSize * 4, 0};
    // The target copies the texture's format, one mip and one sample, then changes only the size
    // and binding. The staging texture copies the target in turn, because CopyResource needs
    // matching size and format.
    D3D11_TEXTURE2D_DESC target = texture;
    target.Width = kWidth;
    target.Height = kHeight;
    target.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    D3D11_TEXTURE2D_DESC staging = target;
    // Staging resources cannot be bound to the pipeline, so the bind flags are cleared and only
    // CPU reads are allowed.
    staging.BindFlags = 0;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    D3D11_BUFFER_DESC buffer{};
    buffer.ByteWidth = static_cast<UINT>(kQuads * kVerticesPerQuad * kVertexBytes);
    // Dynamic usage with CPU write access is what makes Map with WRITE_DISCARD possible on this
    // buffer each frame.
    buffer.Usage = D3D11_USAGE_DYNAMIC;
    buffer.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    buffer.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    using Platform::D3D11::ShaderStage;
    const std::vector<unsigned char> vs = Descriptor(ShaderStage::kVertex, "SimpleTransferVertexShader",
                                                     {{"POSITION", 0, 2}, {"TEXCOORD", 0, 2}, {"TEXCOORD", 1, 2}});
    const std::vector<unsigned char> ps = Descriptor(ShaderStage::kPixel, "SimpleTransferPixelShader");
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    // With a single mip level, this largest LOD only keeps sampling unclamped; point filtering
    // reads one texel.
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    // BlendEnable stays FALSE from zero-initialisation, and ONE/ZERO/ADD would replace the target
    // anyway. This matches glDisable(GL_BLEND) on the bare side.
    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_ZERO;
    blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    D3D11_RASTERIZER_DESC rasterizer{};
    rasterizer.FillMode = D3D11_FILL_SOLID;
    // With no culling, the winding of the two triangles does not matter.
    rasterizer.CullMode = D3D11_CULL_NONE;
    rasterizer.DepthClipEnable = TRUE;
    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    ID3D11Device* device = made.device;
    // All thirteen creation calls run, in initialiser order, while the array is being built,
    // before any result is checked. The loop below then reports only the first step that failed.
    const struct {
      const char* what;
      HRESULT result;
    } steps[] = {
        {"texture", device->CreateTexture2D(&texture, &initial, &made.texture)},
        {"texture view", device->CreateShaderResourceView(made.texture, nullptr, &made.textureView)},
        {"target", device->CreateTexture2D(&target, nullptr, &made.target)},
        {"target view", device->CreateRenderTargetView(made.target, nullptr, &made.targetView)},
        {"staging texture", device->CreateTexture2D(&staging, nullptr, &made.staging)},
        {"vertex buffer", device->CreateBuffer(&buffer, nullptr, &made.vertices)},
        {"vertex shader", device->CreateVertexShader(vs.data(), vs.size(), nullptr, &made.vertexShader)},
        {"pixel shader", device->CreatePixelShader(ps.data(), ps.size(), nullptr, &made.pixelShader)},
        {"input layout", device->CreateInputLayout(elements, 3, vs.data(), vs.size(), &made.layout)},
        {"sampler", device->CreateSamplerState(&sampler, &made.sampler)},
        {"blend state", device->CreateBlendState(&blend, &made.blend)},
        {"rasterizer state", device->CreateRasterizerState(&rasterizer, &made.rasterizer)},
        {"depth-stencil state", device->CreateDepthStencilState(&depth, &made.depth)},
    };
    for (const auto& step : steps) {
      if (step.result != S_OK) {
        made.why = std::string("the layer refused the ") + step.what;
        return made;
      }
    }
    made.ready = true;
    return made;
  }();
  return layer;
}

// Binds everything the quads need on the layer's context.
void BindLayerState(Layer& layer) {
  ID3D11DeviceContext* context = layer.context;
  // No depth-stencil view is bound, so depth testing has nothing to act on.
  context->OMSetRenderTargets(1, &layer.targetView, nullptr);
  const D3D11_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
  context->RSSetViewports(1, &viewport);
  context->RSSetState(layer.rasterizer);
  context->OMSetDepthStencilState(layer.depth, 0);
  // The blend factor is never read under ONE/ZERO. The mask of all ones keeps every sample.
  const float factor[4] = {0, 0, 0, 0};
  context->OMSetBlendState(layer.blend, factor, 0xFFFFFFFFu);
  context->IASetInputLayout(layer.layout);
  // The 24-byte stride walks the buffer one interleaved vertex at a time.
  const UINT stride = kVertexBytes;
  const UINT offset = 0;
  context->IASetVertexBuffers(0, 1, &layer.vertices, &stride, &offset);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(layer.vertexShader, nullptr, 0);
  context->PSSetShader(layer.pixelShader, nullptr, 0);
  // The texture and the sampler both go to slot 0 of the pixel stage.
  context->PSSetShaderResources(0, 1, &layer.textureView);
  context->PSSetSamplers(0, 1, &layer.sampler);
}

void BM_LayerQuads(benchmark::State& state) {
  Layer& layer = TheLayer();
  if (!layer.ready) {
    state.SkipWithError(layer.why.c_str());
    return;
  }
  // State is bound once, before the loop. Each iteration only refills the buffer and draws, so the
  // loop measures upload and drawing, not binding.
  BindLayerState(layer);
  for (auto _ : state) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard gives fresh storage each frame, so the CPU does not wait for the previous draw. If
    // Map fails, the loop stops and the benchmark is reported as failed.
    if (layer.context->Map(layer.vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
      state.SkipWithError("Map failed");
      break;
    }
    FillQuads(static_cast<float*>(mapped.pData));
    layer.context->Unmap(layer.vertices, 0);
    // 1,000 quads * 6 = 6,000 vertices, or 2,000 triangles.
    layer.context->Draw(kQuads * kVerticesPerQuad, 0);
    glFinish();
  }
  // Items are quads: for example, 500 iterations report 500,000.
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_LayerQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same quads in bare GL: the layer's own GLSL texts, one VAO, one buffer
// orphaned and mapped each frame, the same texture and target.
void BM_BareGlQuads(benchmark::State& state) {
  Layer& layer = TheLayer();
  Platform::D3D11::GlTexture texture;
  Platform::D3D11::GlTexture target;
  // The GL names behind the layer's texture and target, so both sides sample and write the same
  // storage.
  if (!layer.ready || !Platform::D3D11::GlTextureOf(layer.texture, &texture) ||
      !Platform::D3D11::GlTextureOf(layer.target, &target)) {
    state.SkipWithError(layer.ready ? "no GL texture" : layer.why.c_str());
    return;
  }
  const std::string header = "#version 330 core\n";
  const Platform::D3D11::EmbeddedProgram* vertex = Platform::D3D11::FindProgram("SimpleTransferVertexShader");
  const Platform::D3D11::EmbeddedProgram* pixel = Platform::D3D11::FindProgram("SimpleTransferPixelShader");
  if (vertex == nullptr || pixel == nullptr) {
    state.SkipWithError("the simple-transfer programs are missing");
    return;
  }
  // Each embedded text is compiled after a GLSL 3.30 core version line. A result of 0 means it
  // failed to compile on its own.
  const GLuint vs = bench_gl::CompileShader(GL_VERTEX_SHADER, (header + vertex->source).c_str());
  const GLuint fs = bench_gl::CompileShader(GL_FRAGMENT_SHADER, (header + pixel->source).c_str());
  if (vs == 0 || fs == 0) {
    state.SkipWithError("the GLSL texts did not compile alone");
    return;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // These fixed locations 0 to 2 match the attribute loop below and must be bound before
  // glLinkProgram for GL to apply them.
  glBindAttribLocation(program, 0, "in_POSITION0");
  glBindAttribLocation(program, 1, "in_TEXCOORD0");
  glBindAttribLocation(program, 2, "in_TEXCOORD1");
  glBindFragDataLocation(program, 0, "o_Target0");
  glLinkProgram(program);
  // Once linked, the program keeps what it needs, so the shader objects can be released at once.
  glDeleteShader(vs);
  glDeleteShader(fs);
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(kQuads * kVerticesPerQuad * kVertexBytes);
  // The layer's point filter with mips: the same sampling work as its sampler state.
  const bench_gl::BareGlQuadDraw draw(program, texture, target, bytes, GL_NEAREST_MIPMAP_NEAREST, "Texture0", kWidth,
                                      kHeight);
  for (GLuint attribute = 0; attribute < 3; ++attribute) {
    glEnableVertexAttribArray(attribute);
    // The offsets attribute * 8 give 0, 8 and 16, the same offsets as the layer's input elements,
    // with the same 24-byte stride.
    glVertexAttribPointer(attribute, 2, GL_FLOAT, GL_FALSE, kVertexBytes,
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(attribute * 8)));
  }
  glDisable(GL_BLEND);
  for (auto _ : state) {
    // Passing null to glBufferData orphans the old storage, and the invalidating map then asks for
    // no copy. This is the GL counterpart of WRITE_DISCARD.
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    void* data = glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    FillQuads(static_cast<float*>(data));
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glDrawArrays(GL_TRIANGLES, 0, kQuads * kVerticesPerQuad);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BareGlQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The read-back through the layer: copy into the staging texture and map it,
// after which the rows are readable where the map points.
void BM_LayerReadBack(benchmark::State& state) {
  Layer& layer = TheLayer();
  if (!layer.ready) {
    state.SkipWithError(layer.why.c_str());
    return;
  }
  for (auto _ : state) {
    // The staging texture shares the target's description, so the whole 640 x 480 image is copied.
    // The read map then waits for that copy.
    layer.context->CopyResource(layer.staging, layer.target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (layer.context->Map(layer.staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
      state.SkipWithError("Map failed");
      break;
    }
    // The pixels are not read. The pointer is only kept live, so the time is the copy plus the
    // map.
    benchmark::DoNotOptimize(mapped.pData);
    layer.context->Unmap(layer.staging, 0);
  }
  // 640 * 480 * 4 = 1,228,800 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_LayerReadBack)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareGlReadPixels(benchmark::State& state) {
  Layer& layer = TheLayer();
  Platform::D3D11::GlTexture target;
  // The skip message tells a failed layer start apart from a target the layer cannot name in GL.
  if (!layer.ready || !Platform::D3D11::GlTextureOf(layer.target, &target)) {
    state.SkipWithError(layer.ready ? "no GL texture" : layer.why.c_str());
    return;
  }
  bench_gl::BareReadPixels(state, target, kWidth, kHeight);
}
BENCHMARK(BM_BareGlReadPixels)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Headless unless the caller names a video driver.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows, so any argument left over ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
