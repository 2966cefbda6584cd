// The Direct3D 9 back end's filter and blend programs on the Direct3D 9
// layer, drawn the way the filter passes draw them: the program as the pixel
// shader alone, after the layer's fixed vertex stage, over a pre-transformed
// quad (position, diffuse, specular and two coordinate sets; eight sets for
// the scaling filters), its constants in the pixel float registers from c0.
// Every program of the filter archive and a sample of the precompiled RGBA
// mixes is made by the layer and links once; the programs whose Direct3D 9
// register layout differs from the Direct3D 11 one read it, on pixels worked
// by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9Objects.h"
#include "D3D9TestSupport.h"
#include "ShaderDescriptor.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using D3D9Test::Held;
using Platform::D3D11::ShaderDescriptor;

// The bytes of a descriptor as byte code: whole DWORDs, zero-padded.
std::vector<DWORD> ByteCode(const ShaderDescriptor& descriptor) {
  const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(descriptor);
  std::vector<DWORD> words((bytes.size() + 3) / 4 + 1, 0);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

std::vector<DWORD> FilterByteCode(const std::string& name) {
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9FilterShaderMembers()) {
    if (member.name == name) return ByteCode(member.descriptor);
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

// The pass quad's vertex: FVF 0x2C4, and the scaling filters' one: 0x844.
struct QuadVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(QuadVertex) == 40);
constexpr DWORD kQuadFvf = 0x2C4;
struct ScaleVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float uv[8][2];
};
static_assert(sizeof(ScaleVertex) == 84);
constexpr DWORD kScaleFvf = 0x844;

// A strip of four corners covering the target's pixels 0..width and
// 0..height (edges half a pixel out, where Direct3D 9 puts them), both
// coordinate sets running over the whole source.
std::array<QuadVertex, 4> Quad(int width, int height) {
  const float right = static_cast<float>(width) - 0.5f, bottom = static_cast<float>(height) - 0.5f;
  const D3DCOLOR white = 0xFFFFFFFFu;
  return {{{-0.5f, -0.5f, 0, 1, white, 0, 0, 0, 0, 0},
           {right, -0.5f, 0, 1, white, 0, 1, 0, 1, 0},
           {-0.5f, bottom, 0, 1, white, 0, 0, 1, 0, 1},
           {right, bottom, 0, 1, white, 0, 1, 1, 1, 1}}};
}

// A register's four floats.
using Register = std::array<float, 4>;

class D3D9FilterProgramTest : public D3D9Test::D3D9DeviceTest {
 protected:
  Platform::D3D9::Device* Layer() { return Platform::D3D9::DeviceOf(device_.get()); }

  // A texture of the given pixels (0xAARRGGBB, top row first).
  void MakeTexture(int width, int height, const std::vector<std::uint32_t>& pixels, Held<IDirect3DTexture9>* texture) {
    ASSERT_EQ(device_->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_DYNAMIC,
                                     D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture->out(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ((*texture)->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    for (int y = 0; y < height; ++y) {
      std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                  &pixels[static_cast<std::size_t>(y * width)], static_cast<std::size_t>(width) * 4);
    }
    ASSERT_EQ((*texture)->UnlockRect(0), D3D_OK);
  }

  // One pass: `program` reads `source` (slot 0) and `second` (slot 1, or
  // null) with point or linear sampling and writes the whole width x height
  // render target; registers from c0 are `constants`, and every register
  // after them up to c31 a marker that shows where a program reads the
  // wrong one. Answers the target's pixels, 0xAARRGGBB, top row first.
  std::vector<std::uint32_t> Pass(const std::string& program, IDirect3DTexture9* source, IDirect3DTexture9* second,
                                  bool linear, const std::vector<Register>& constants, int width, int height,
                                  Held<IDirect3DTexture9>* target = nullptr) {
    Held<IDirect3DTexture9> own;
    Held<IDirect3DTexture9>* made = target != nullptr ? target : &own;
    EXPECT_EQ(device_->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
                                     D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, made->out(), nullptr),
              D3D_OK);
    Held<IDirect3DSurface9> surface;
    Held<IDirect3DPixelShader9> shader;
    if (made->get() == nullptr || (*made)->GetSurfaceLevel(0, surface.out()) != D3D_OK ||
        device_->CreatePixelShader(FilterByteCode(program).data(), shader.out()) != D3D_OK) {
      ADD_FAILURE() << "no target or no program " << program;
      return {};
    }
    std::vector<Register> registers(32, Register{0.375f, 0.375f, 0.375f, 0.375f});
    for (std::size_t i = 0; i < constants.size(); ++i) registers[i] = constants[i];
    EXPECT_EQ(device_->SetPixelShaderConstantF(0, registers.front().data(), 32), D3D_OK);
    EXPECT_EQ(device_->SetRenderTarget(0, surface.get()), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device_->SetVertexShader(nullptr), D3D_OK);
    EXPECT_EQ(device_->SetPixelShader(shader.get()), D3D_OK);
    IDirect3DTexture9* textures[2] = {source, second};
    for (DWORD stage = 0; stage < 2; ++stage) {
      EXPECT_EQ(device_->SetTexture(stage, textures[stage]), D3D_OK);
      const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
      EXPECT_EQ(device_->SetSamplerState(stage, D3DSAMP_MINFILTER, filter), D3D_OK);
      EXPECT_EQ(device_->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter), D3D_OK);
      EXPECT_EQ(device_->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK);
      EXPECT_EQ(device_->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP), D3D_OK);
    }
    EXPECT_EQ(device_->SetFVF(kQuadFvf), D3D_OK);
    const std::array<QuadVertex, 4> quad = Quad(width, height);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(QuadVertex)), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    for (DWORD stage = 0; stage < 2; ++stage) EXPECT_EQ(device_->SetTexture(stage, nullptr), D3D_OK);
    std::vector<std::uint32_t> pixels = D3D9Test::ReadPixels(device_.get(), surface.get());
    Held<IDirect3DSurface9> back;
    EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    EXPECT_EQ(device_->SetRenderTarget(0, back.get()), D3D_OK);
    return pixels;
  }
};

// Every filter archive program and a sample of the precompiled mixes (both
// premultiplied forms, in order and reversed selectors, one channel four
// times) is made by the layer and draws beside the fixed vertex stage: one
// link each, none again for a second draw. The scaling programs take the
// eight-set quad, the others the two-set one.
TEST_F(D3D9FilterProgramTest, EveryFilterProgramLinksBesideTheFixedVertexStageOnce) {
  std::vector<std::pair<std::string, ShaderDescriptor>> programs;
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9FilterShaderMembers()) {
    programs.emplace_back(member.name, member.descriptor);
  }
  for (int k : {0, 1, 54, 55, 170, 341, 456, 511}) {
    ShaderDescriptor descriptor;
    ASSERT_TRUE(MdShaderTool::D3D9RgbaMixShaderEntry(k, &descriptor));
    programs.emplace_back("precompiled mix " + std::to_string(k), descriptor);
  }
  const std::array<QuadVertex, 4> quad = Quad(4, 4);
  std::array<ScaleVertex, 4> scale{};
  for (std::size_t i = 0; i < scale.size(); ++i) {
    scale[i] = {quad[i].x, quad[i].y, 0, 1, quad[i].diffuse, {}};
    for (auto& pair : scale[i].uv) pair[0] = quad[i].u0, pair[1] = quad[i].v0;
  }
  Platform::D3D9::Device* layer = Layer();
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->SetVertexShader(nullptr), D3D_OK);
  Held<IDirect3DPixelShader9> first;
  for (const auto& [name, descriptor] : programs) {
    SCOPED_TRACE(name);
    Held<IDirect3DPixelShader9> shader;
    ASSERT_EQ(device_->CreatePixelShader(ByteCode(descriptor).data(), shader.out()), D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(shader.get()), D3D_OK);
    const unsigned links = layer->programLinks();
    if (name == "Bicubic.pso" || name == "Lanczos3.pso") {
      ASSERT_EQ(device_->SetFVF(kScaleFvf), D3D_OK);
      EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, scale.data(), sizeof(ScaleVertex)), D3D_OK);
    } else {
      ASSERT_EQ(device_->SetFVF(kQuadFvf), D3D_OK);
      EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(QuadVertex)), D3D_OK);
    }
    EXPECT_EQ(layer->programLinks(), links + 1);
    if (first.get() == nullptr) std::swap(first.object, shader.object);
  }
  ASSERT_NE(first.get(), nullptr);
  const unsigned links = layer->programLinks();
  ASSERT_EQ(device_->SetPixelShader(first.get()), D3D_OK);
  ASSERT_EQ(device_->SetFVF(kQuadFvf), D3D_OK);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(QuadVertex)), D3D_OK);
  EXPECT_EQ(layer->programLinks(), links);
  ASSERT_EQ(device_->SetPixelShader(nullptr), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
}

// The relative hue, saturation and brightness filter in its two passes, on
// one pixel (a 1 x 1 source under a 4 x 4 quad), both passes with
// c0 = (hue / 60 degrees, saturation (x 5 above 0), brightness, 0),
// c1 = 0.5 x 4, c2 = 1 x 4. Pass 1 brightens each channel (v + (255 - v) x
// b >> 8 above 0), measures max, min and the own hue (d = (max - channel) x
// 256 / (max - min); red largest: d.b - d.g, green: d.r - d.b + 512, blue:
// d.g - d.r + 1024) and writes (hue + 3) / 6, max - min, max, alpha. Pass 2
// rebuilds: lightness (max + min) >> 1, saturation (max - min) x 256 /
// (max + min) at lightness <= 128, else / (512 - max - min), hue byte x 6
// plus hue x 256, saturation x (256 + s x 256) >> 8, the pure colour of the
// hue, each channel p finished as q = p + ((128 - p)(256 - s) >> 8), then
// 2 l q >> 8 at l <= 128, else q + ((255 - q)(l - 128) 2 >> 8).
TEST_F(D3D9FilterProgramTest, TheHueSaturationBrightnessFilterRunsInTwoPassesThroughBytes) {
  struct Case {
    const char* what;
    std::uint32_t source;
    Register c0;
    std::uint32_t model;
    std::uint32_t result;
  };
  const Case cases[] = {
      // (200, 100, 50): max 200, min 50, d.g = 100 x 256 / 150 = 170, own
      // hue 256 - 170 = 86, byte 89 / 6 = 14. Back: l 125, s = 150 x 256 /
      // 250 = 153, hue 84 + 256 = 340: pure (255 - 84, 255, 0) = (171, 255,
      // 0); q = 171 + (-43 x 103 >> 8 = -18) = 153, 255 - 52 = 203, 0 + 51;
      // 250 q >> 8 = 149, 198, 49. (The CPU's exact hue 342 gives 148 for
      // red: within 3.)
      {"turned by 60 degrees", 0xFFC86432u, {1.0f, 0.0f, 0.0f, 0.0f}, 0xFF0E96C8u, 0xFF95C631u},
      // (40, 80, 120) brightened by 128: 40 + 107, 80 + 87, 120 + 67 =
      // (147, 167, 187); blue largest, d.r = 256, d.g = 128, own hue 896,
      // byte 899 / 6 = 149; spread 40, max 187. Back: l = 334 >> 1 = 167,
      // s = 40 x 256 / 178 = 57, hue 894 - 128 = 766: pure (0, 255, 254);
      // saturation 128 x 57 >> 8 = 28; q = 0 + 114, 255 - 114, 254 - 113;
      // q + ((255 - q) 78 >> 8) = 156, 175, 175; alpha 128 kept.
      {"brightened, turned back and desaturated", 0x80285078u, {-0.5f, -0.5f, 0.5f, 0.0f}, 0x809528BBu,
       0x809CAFAFu},
      // A grey has no hue: byte 0, spread 0; saturation 0 makes every
      // channel q = 128, lit at l = 90: 2 x 90 x 128 >> 8 = 90.
      {"grey", 0xFF5A5A5Au, {2.0f, 1.0f, 0.0f, 0.0f}, 0xFF00005Au, 0xFF5A5A5Au},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Held<IDirect3DTexture9> source;
    MakeTexture(1, 1, {c.source}, &source);
    const std::vector<Register> constants = {c.c0, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}};
    Held<IDirect3DTexture9> model;
    const std::vector<std::uint32_t> bytes = Pass("Hsb_RGB_TO_HSB.pso", source.get(), nullptr, false, constants, 4, 4,
                                                  &model);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[5], c.model) << std::hex << bytes[5];
    const std::vector<std::uint32_t> result =
        Pass("Hsb_HSB_TO_RGB.pso", model.get(), nullptr, false, constants, 4, 4);
    ASSERT_EQ(result.size(), 16u);
    for (std::uint32_t pixel : result) EXPECT_EQ(pixel, c.result) << std::hex << pixel;
  }
}

// The Gaussian's Direct3D 9 registers: c0 = (width, height), the weights in
// c1..c4, one offset to a register from c5 (0, then 1.5, 3.5, 5.5 texels,
// (x / width, 0) across or (0, y / height) down). A 16 x 16 source
// transparent black but for one texel (254, 254, 254, 254) at (8, 8) (even,
// so that the mean of it and a black texel is a whole byte, 127, however the
// sampler rounds), the 8-pixel kernel with weights 0.5, 0.125, 0.0625,
// 0.03125, sampled linearly: the centre keeps 0.5 x 254 = 127; a fetch 1.5
// texels away is the mean of the texels 1 and 2 away, so distances 1 and 2
// get 0.125 x 127 = 15.9 -> 15, distances 3 and 4 get 0.0625 x 127 = 7.9 ->
// 7, 5 and 6 get 0.03125 x 127 = 3.97 -> 3; the rest of the line and every
// other line stay 0. Alpha is blurred alike.
TEST_F(D3D9FilterProgramTest, TheGaussianReadsTheDirect3D9RegisterLayout) {
  std::vector<std::uint32_t> texels(256, 0);
  texels[8 * 16 + 8] = 0xFEFEFEFEu;
  Held<IDirect3DTexture9> source;
  MakeTexture(16, 16, texels, &source);
  const int kByDistance[] = {127, 15, 15, 7, 7, 3, 3};
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "across" : "down");
    std::vector<Register> constants = {{16, 16, 0, 0}, {0.5f, 0.125f, 0.0625f, 0.03125f}, {}, {}, {}};
    for (const float texelsAway : {0.0f, 1.5f, 3.5f, 5.5f}) {
      constants.push_back(across ? Register{texelsAway / 16, 0, 0, 0} : Register{0, texelsAway / 16, 0, 0});
    }
    const std::vector<std::uint32_t> pixels = Pass("Gauss_08Pixel_PS.pso", source.get(), nullptr, true, constants, 16, 16);
    ASSERT_EQ(pixels.size(), 256u);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int along = across ? x : y, other = across ? y : x;
        const int distance = along > 8 ? along - 8 : 8 - along;
        const std::uint32_t v = other == 8 && distance < 7 ? static_cast<std::uint32_t>(kByDistance[distance]) : 0u;
        EXPECT_EQ(pixels[static_cast<std::size_t>(y * 16 + x)], v * 0x01010101u) << "at " << x << ", " << y;
      }
    }
  }
}

// The down-scale's Direct3D 9 registers: one offset to a register. By 4, an
// 8 x 8 source whose red is 16 x + 2 y (green, blue 0, alpha 255) becomes
// 2 x 2 pixels, each the truncated mean of its 4 x 4 block from fetches at
// (-1, -1), (1, -1), (-1, 1), (1, 1) texels around the block's centre: a
// block from (x0, y0) has the mean 16 (x0 + 1.5) + 2 (y0 + 1.5): 27, 91 on
// top, 35, 99 below.
TEST_F(D3D9FilterProgramTest, TheDownScaleReadsOneOffsetPerRegister) {
  std::vector<std::uint32_t> texels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) texels.push_back(0xFF000000u | static_cast<std::uint32_t>(16 * x + 2 * y) << 16);
  }
  Held<IDirect3DTexture9> source;
  MakeTexture(8, 8, texels, &source);
  const float t = 1.0f / 8;
  const std::vector<Register> constants = {{-t, -t, 0, 0}, {t, -t, 0, 0}, {-t, t, 0, 0}, {t, t, 0, 0}};
  const std::vector<std::uint32_t> pixels = Pass("DownScaleX4.pso", source.get(), nullptr, true, constants, 2, 2);
  EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0xFF1B0000u, 0xFF5B0000u, 0xFF230000u, 0xFF630000u}));
}

// The generic RGBA mix takes its selectors from c1 (c0 holds the blend
// ratio): c1 = (7.5, 0.5, 5.5, 2.5) picks the blend graph's alpha, the
// source's red, the blend graph's green and the source's blue. Source
// (10, 20, 30, 40), blend graph (50, 60, 70, 80): (80, 10, 60, 30).
TEST_F(D3D9FilterProgramTest, TheGenericRgbaMixReadsItsSelectorsFromTheSecondRegister) {
  Held<IDirect3DTexture9> source, blend;
  MakeTexture(1, 1, {0x280A141Eu}, &source);
  MakeTexture(1, 1, {0x50323C46u}, &blend);
  const std::vector<Register> constants = {{0.5f, 0.5f, 0.5f, 0.5f}, {7.5f, 0.5f, 5.5f, 2.5f}};
  const std::vector<std::uint32_t> pixels = Pass("RGBAMix_Base.pso", source.get(), blend.get(), false, constants, 2, 2);
  EXPECT_EQ(pixels, std::vector<std::uint32_t>(4, 0x1E500A3Cu));
}

}  // namespace
