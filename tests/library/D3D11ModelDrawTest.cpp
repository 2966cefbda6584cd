// Model meshes drawn on the library's Direct3D 11 device (llvmpipe, 640 x
// 480 back screen), through the model draw or the mesh draw, read back as
// pixels, as the device calls a recording context saw, and as the state and
// constants they leave.
//
// The scene, unless a test says otherwise: the camera at (0, 0, -10) looks
// at the origin with y up, a 60-degree vertical field (near 1, far 100); the
// viewport puts the origin at (320, 240). At view depth D one unit spans
// 240 / (D tan 30) pixels: 41.569 at D = 10. A quad of corners (+-1, +-1, 0)
// thus covers about x 278..362, y 198..282. Depth test off, culling off.
//
// Lighting worked by hand: one directional light of direction (0.6, 0, 0.8),
// white diffuse, no ambient; the quads' normal (0, 0, -1) faces the camera,
// so L = (-0.6, 0, -0.8) and N . L = 0.8. The material is white (diffuse 1,
// ambient, specular and emissive 0) without texture (the white graph), so a
// lit pixel is 0.8 x 255 = 204 in every channel, over a black background.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "D3D11RunSupport.h"
#include "MdBaseImage.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdMath.h"
#include "MdModel.h"
#include "ModelFixture.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using model_fixture::BaseSpec;
using model_fixture::FrameSpec;
using model_fixture::ListSpec;
using model_fixture::MaterialSpec;
using model_fixture::MeshSpec;
using model_fixture::ModelSpec;

// Forwards every call to the device's own context and keeps the indexed
// draws and the buffer uploads it was asked for.
class RecordingContext final : public ID3D11DeviceContext {
 public:
  struct IndexedDraw {
    UINT indexCount;
    UINT startIndex;
    INT baseVertex;
    bool operator==(const IndexedDraw&) const = default;
  };

  explicit RecordingContext(ID3D11DeviceContext* real) : real_(real) {}

  std::vector<IndexedDraw> draws;
  std::vector<ID3D11Resource*> uploads;  // UpdateSubresource destinations

  HRESULT QueryInterface(REFIID iid, void** object) override { return real_->QueryInterface(iid, object); }
  ULONG AddRef() override { return real_->AddRef(); }
  ULONG Release() override { return real_->Release(); }
  void VSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) override { real_->VSSetConstantBuffers(s, n, b); }
  void PSSetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView* const* v) override {
    real_->PSSetShaderResources(s, n, v);
  }
  void PSSetShader(ID3D11PixelShader* p, ID3D11ClassInstance* const* c, UINT n) override {
    real_->PSSetShader(p, c, n);
  }
  void PSSetSamplers(UINT s, UINT n, ID3D11SamplerState* const* v) override { real_->PSSetSamplers(s, n, v); }
  void VSSetShader(ID3D11VertexShader* p, ID3D11ClassInstance* const* c, UINT n) override {
    real_->VSSetShader(p, c, n);
  }
  void DrawIndexed(UINT count, UINT start, INT base) override {
    draws.push_back({count, start, base});
    real_->DrawIndexed(count, start, base);
  }
  void Draw(UINT count, UINT start) override { real_->Draw(count, start); }
  HRESULT Map(ID3D11Resource* r, UINT s, D3D11_MAP t, UINT f, D3D11_MAPPED_SUBRESOURCE* m) override {
    return real_->Map(r, s, t, f, m);
  }
  void Unmap(ID3D11Resource* r, UINT s) override { real_->Unmap(r, s); }
  void PSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) override { real_->PSSetConstantBuffers(s, n, b); }
  void IASetInputLayout(ID3D11InputLayout* l) override { real_->IASetInputLayout(l); }
  void IASetVertexBuffers(UINT s, UINT n, ID3D11Buffer* const* b, const UINT* st, const UINT* o) override {
    real_->IASetVertexBuffers(s, n, b, st, o);
  }
  void IASetIndexBuffer(ID3D11Buffer* b, DXGI_FORMAT f, UINT o) override { real_->IASetIndexBuffer(b, f, o); }
  void GSSetShader(ID3D11GeometryShader* p, ID3D11ClassInstance* const* c, UINT n) override {
    real_->GSSetShader(p, c, n);
  }
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override { real_->IASetPrimitiveTopology(t); }
  void OMSetRenderTargets(UINT n, ID3D11RenderTargetView* const* v, ID3D11DepthStencilView* d) override {
    real_->OMSetRenderTargets(n, v, d);
  }
  void OMSetBlendState(ID3D11BlendState* s, const float f[4], UINT m) override { real_->OMSetBlendState(s, f, m); }
  void OMSetDepthStencilState(ID3D11DepthStencilState* s, UINT r) override { real_->OMSetDepthStencilState(s, r); }
  void RSSetState(ID3D11RasterizerState* s) override { real_->RSSetState(s); }
  void RSSetViewports(UINT n, const D3D11_VIEWPORT* v) override { real_->RSSetViewports(n, v); }
  void CopyResource(ID3D11Resource* d, ID3D11Resource* s) override { real_->CopyResource(d, s); }
  void UpdateSubresource(ID3D11Resource* d, UINT s, const D3D11_BOX* b, const void* data, UINT rp, UINT dp) override {
    uploads.push_back(d);
    real_->UpdateSubresource(d, s, b, data, rp, dp);
  }
  void ClearRenderTargetView(ID3D11RenderTargetView* v, const float c[4]) override {
    real_->ClearRenderTargetView(v, c);
  }
  void ClearDepthStencilView(ID3D11DepthStencilView* v, UINT f, float d, BYTE s) override {
    real_->ClearDepthStencilView(v, f, d, s);
  }
  void ResolveSubresource(ID3D11Resource* d, UINT ds, ID3D11Resource* s, UINT ss, DXGI_FORMAT f) override {
    real_->ResolveSubresource(d, ds, s, ss, f);
  }
  void CopySubresourceRegion(ID3D11Resource* d, UINT ds, UINT x, UINT y, UINT z, ID3D11Resource* s, UINT ss,
                             const D3D11_BOX* b) override {
    real_->CopySubresourceRegion(d, ds, x, y, z, s, ss, b);
  }
  void HSSetShader(ID3D11HullShader* p, ID3D11ClassInstance* const* c, UINT n) override { real_->HSSetShader(p, c, n); }
  void DSSetShader(ID3D11DomainShader* p, ID3D11ClassInstance* const* c, UINT n) override {
    real_->DSSetShader(p, c, n);
  }
  void CSSetShader(ID3D11ComputeShader* p, ID3D11ClassInstance* const* c, UINT n) override {
    real_->CSSetShader(p, c, n);
  }
  void ClearState() override { real_->ClearState(); }
  void Flush() override { real_->Flush(); }

  int UploadsTo(ID3D11Buffer* buffer) const {
    int n = 0;
    for (ID3D11Resource* r : uploads) n += r == buffer ? 1 : 0;
    return n;
  }

 private:
  ID3D11DeviceContext* real_;
};

// The recording context stands in for the device's own while it lives.
class Recording {
 public:
  Recording() : saved_(D3D11Interfaces.Context), context_(saved_) { D3D11Interfaces.Context = &context_; }
  ~Recording() { D3D11Interfaces.Context = saved_; }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  RecordingContext& operator*() { return context_; }
  RecordingContext* operator->() { return &context_; }

 private:
  ID3D11DeviceContext* saved_;
  RecordingContext context_;
};

using Draw = RecordingContext::IndexedDraw;

float Unit(ConstantBufferD3D11* buffer, int unit) { return *ConstantUnitsD3D11(buffer, unit); }

constexpr float kPixelsPerUnitAt10 = 41.569219f;  // 240 / (10 tan 30)

// A quad of half-size h around (x, y) in the plane z = 0, wound clockwise as
// the camera sees it, as list positions and indices.
std::vector<Vec3F> QuadPositions(float h, float x = 0.0f, float y = 0.0f) {
  return {{x - h, y - h, 0.0f}, {x + h, y - h, 0.0f}, {x - h, y + h, 0.0f}, {x + h, y + h, 0.0f}};
}
const std::vector<std::uint16_t> kQuadIndices = {0, 2, 1, 2, 3, 1};

ListSpec QuadList(float h = 1.0f, float x = 0.0f, float y = 0.0f) {
  ListSpec list;
  list.vertexType = MODEL_VERTEX_RIGID;
  list.vertices = 4;
  list.indices = kQuadIndices;
  list.positions = QuadPositions(h, x, y);
  return list;
}

// One frame of the given meshes, every normal record facing the camera.
BaseSpec OneFrame(std::vector<MeshSpec> meshes) {
  BaseSpec spec;
  FrameSpec frame;
  frame.meshes = std::move(meshes);
  frame.normals = {{0.0f, 0.0f, -1.0f}};
  spec.frames = {frame};
  spec.materials = {MaterialSpec{}};
  return spec;
}

MeshSpec MeshOf(std::vector<ListSpec> lists) {
  MeshSpec mesh;
  mesh.lists = std::move(lists);
  return mesh;
}

// RGB of a pixel of the back screen, 0xRRGGBB.
std::uint32_t Pixel(int x, int y) { return static_cast<std::uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFFu; }

// Every channel of the pixel within tolerance of the colour's, 0xRRGGBB.
::testing::AssertionResult IsColour(int x, int y, std::uint32_t colour, int tolerance) {
  const std::uint32_t p = Pixel(x, y);
  for (int shift = 0; shift <= 16; shift += 8) {
    const int channel = static_cast<int>((p >> shift) & 0xFF);
    if (std::abs(channel - static_cast<int>((colour >> shift) & 0xFF)) > tolerance) {
      char rgb[16], want[16];
      std::snprintf(rgb, sizeof rgb, "%06X", static_cast<unsigned>(p));
      std::snprintf(want, sizeof want, "%06X", static_cast<unsigned>(colour));
      return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << rgb << ", not " << want << " +- "
                                           << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsGrey(int x, int y, int level, int tolerance) {
  return IsColour(x, y, static_cast<std::uint32_t>(level) * 0x010101u, tolerance);
}

// The pixels of a rectangle of the back screen, read in one lock.
std::vector<std::uint32_t> Region(int left, int top, int right, int bottom) {
  BASEIMAGE image{};
  const BaseImageRect rect{left, top, right, bottom};
  std::vector<std::uint32_t> out;
  if (LockGraphPixelsForRead(&rect, &image, -1, -1, -1, 0, 0) < 0) return out;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t pixel = 0;
      const auto* row = static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch;
      std::memcpy(&pixel, row + x * image.format.bytesPerPixel, image.format.bytesPerPixel);
      int r = 0, g = 0, b = 0, a = 0;
      SplitFormatColorCodeF(&image.format, pixel, &r, &g, &b, &a);
      out.push_back(static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
                    static_cast<std::uint32_t>(b));
    }
  }
  UnlockGraphPixels();
  return out;
}

// The channels of two pictures of one size more than one step apart.
int ChannelsApart(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int apart = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    for (int shift = 0; shift <= 16; shift += 8) {
      if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) > 1) ++apart;
    }
  }
  return apart;
}

using d3d11_run::DeviceStateBytes;

class D3D11ModelDrawTest : public d3d11_run::D3D11RunTest {
 protected:
  void TearDown() override {
    SetMatrixDoublePrecisionFlag(0);
    if (ModelModule.started) MV1TermModule();
    D3D11RunTest::TearDown();
  }

  // The library on Direct3D 11 drawing into the back screen, cleared
  // black, the model module started, the camera and the light of the scene.
  void StartScene() {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
    ASSERT_EQ(MV1InitModule(), 0);
    DrawTransforms.projectionMode = 0;
    DrawTransforms.fieldOfView = 1.0471975511965976;  // 60 degrees
    DrawTransforms.aspectMultiplier = 1.0;
    DrawTransforms.projectionNear = 1.0;
    DrawTransforms.projectionFar = 100.0;
    ASSERT_EQ(RebuildProjection(), 0);
    LookAt(Vec3D{0, 0, -10}, Vec3D{0, 0, 0});
    light_ = LookupLightRecord(DrawTransforms.defaultLight);
    ASSERT_NE(light_, nullptr);
    SetLight(light_, Vec3F{0.6f, 0.0f, 0.8f}, 1.0f);
    Clear();
  }

  static void LookAt(Vec3D eye, Vec3D target) {
    ASSERT_EQ(SetCameraPositionAndTargetAndUpVecD(eye, target, Vec3D{0, 1, 0}), 0);
  }

  // A directional light of this direction and grey diffuse, nothing else.
  static void SetLight(LightRecord* light, Vec3F direction, float diffuse) {
    LightParams& p = light->params;
    p.type = LIGHT_TYPE_DIRECTIONAL;
    p.direction = direction;
    for (int c = 0; c < 3; ++c) {
      p.diffuse[c] = diffuse;
      p.specular[c] = 0.0f;
      p.ambient[c] = 0.0f;
    }
    light->enabled = 1;
    light->changed = 1;
    DrawTransforms.lightsChanged = 1;
  }

  static void Clear() {
    SetBackgroundColor(0, 0, 0, 255);
    EraseDrawTarget();
  }

  // A model built from `spec`, with its vertex buffers made; depth test off.
  Model* MakeModel(const BaseSpec& spec, const ModelSpec& modelSpec = {}) {
    base_ = model_fixture::CreateModelBase(spec);
    EXPECT_GE(base_, 0);
    if (base_ < 0) return nullptr;
    MV1SetupModelBaseVertexBuffers(base_, 1, 0);
    EXPECT_EQ(MV1GetModelBase(base_)->vertexBuffersSetUp, 1);
    const int handle = model_fixture::CreateModel(base_, modelSpec);
    EXPECT_GE(handle, 0);
    Model* model = MV1GetModel(handle);
    if (model == nullptr) return nullptr;
    model->zEnable = 0;
    model->zWriteEnable = 0;
    model->zFunc = D3D11_COMPARISON_LESS_EQUAL;
    return model;
  }

  // Draws the model and flushes; the draw calls it took.
  static int DrawModel(Model* model) {
    const int before = GraphicsSystem.drawCallCount;
    EXPECT_EQ(MV1DrawModelNow(model), 0);
    FlushPendingDraws();
    return GraphicsSystem.drawCallCount - before;
  }

  LightRecord* light_ = nullptr;
  int base_ = -1;
};

// ---- one lit mesh ----------------------------------------------------------------------

TEST_F(D3D11ModelDrawTest, AMeshFacingTheCameraUnderOneLightDrawsTheHandWorkedGrey) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  Model* model = MakeModel(OneFrame({MeshOf({QuadList()})}));
  ASSERT_NE(model, nullptr);
  const ModelBaseTriangleList& list = model->base->triangleLists[0];

  Recording recording;
  EXPECT_EQ(DrawModel(model), 1);
  EXPECT_EQ(recording->draws, (std::vector<Draw>{{6, static_cast<UINT>(list.firstIndexInNode),
                                                  list.firstVertexInNode}}));
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{320, 240}, {290, 210}, {350, 270}, {290, 270}}) {
    EXPECT_TRUE(IsGrey(x, y, 204, 2));
  }
  // Outside the quad (41.6 pixels either way) the background is left.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{270, 240}, {370, 240}, {320, 190}, {320, 290}}) {
    EXPECT_TRUE(IsGrey(x, y, 0, 0));
  }
}

// ---- special materials -----------------------------------------------------------------

// A quad of each special material type (3 to 8), textured by an 8 x 8 graph
// of (200, 100, 240) and coloured (1, 0.5, 0.25): drawn unlit as an
// ordinary material is, whatever the light, texel times colour: (200, 50,
// 60). With the custom alpha test (alpha 255 against reference 100) the
// material's comparison decides, not the "always" a 2-D draw left in the
// cache: "less" throws every pixel away, "greater or equal" keeps them. No
// line of a program that could not be made reaches the log.
TEST_F(D3D11ModelDrawTest, SpecialMaterialsDrawTheirTextureTimesTheirColourUnlit) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  const int texture = MakeRenderTargetGraph(8, 8, 1);
  ASSERT_GE(texture, 0);
  ASSERT_EQ(FillGraph(texture, 200, 100, 240, 255, nullptr), 0);
  BaseSpec spec = OneFrame({MeshOf({QuadList()})});
  spec.textures = {model_fixture::TextureSpec{texture}};
  spec.materials[0].texture = 0;
  Model* model = MakeModel(spec);
  ASSERT_NE(model, nullptr);
  ModelMaterial& material = model->materials[0];
  material.diffuse[1] = 0.5f;
  material.diffuse[2] = 0.25f;
  material.alphaRef = 100;
  constexpr std::uint32_t kTextureTimesColour = 0xC8323C;
  struct Case {
    int type;
    int alphaFunc;  // 0: no alpha test
    std::uint32_t expected;
  } cases[] = {
      {3, 0, kTextureTimesColour},
      {4, 0, kTextureTimesColour},
      {5, 0, kTextureTimesColour},
      {6, 0, kTextureTimesColour},
      {7, 0, kTextureTimesColour},
      {8, 0, kTextureTimesColour},
      {5, D3D11_COMPARISON_LESS, 0},
      {8, D3D11_COMPARISON_GREATER_EQUAL, kTextureTimesColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SCOPED_TRACE(c.alphaFunc);
    model->base->materials[0].type = c.type;
    material.alphaTestEnable = c.alphaFunc != 0 ? 1 : 0;
    material.alphaFunc = c.alphaFunc;
    SetCachedAlphaFuncD3D11(D3D11_COMPARISON_ALWAYS);
    Clear();
    EXPECT_EQ(DrawModel(model), 1);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{320, 240}, {290, 210}, {350, 270}}) {
      EXPECT_TRUE(IsColour(x, y, c.expected, 2));
    }
    EXPECT_TRUE(IsGrey(370, 240, 0, 0));
  }
  EXPECT_FALSE(LogHas("MV1_D3D11_ShaderSetup")) << ReadLog();
}

// ---- multi-instance drawing ------------------------------------------------------------

// Ten copies of a quad of half-size 0.4, four per draw. Copy c sits at
// x = -4 + 2 (c % 5), y = 1.5 for c < 5 and -1.5 after: on screen, centres
// at 320 + 41.57 x = 153.7, 236.9, 320, 403.1, 486.3 and 240 -+ 62.4 = 177.6
// and 302.4, each about 16.6 pixels either way. The draws take copies 0-3,
// 4-7 and 8-9, each chunk's matrices packed from the start of the local
// matrix constants, so after the last the constants hold copies 8, 9, 6, 7.
TEST_F(D3D11ModelDrawTest, TenCopiesAtFourPerDrawTakeThreeDrawsAndLandWhereTheirMatricesPutThem) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  ListSpec quad = QuadList(0.4f);
  quad.maxCopies = 4;
  quad.outlineIndices = {0, 2, 1};
  BaseSpec spec = OneFrame({MeshOf({quad})});
  spec.multiInstance = true;
  spec.matricesPerCopy = 1;
  ModelSpec modelSpec;
  modelSpec.multiInstanceCapacity = 10;
  Model* model = MakeModel(spec, modelSpec);
  ASSERT_NE(model, nullptr);
  const auto copyX = [](int c) { return -4.0f + 2.0f * static_cast<float>(c % 5); };
  const auto copyY = [](int c) { return c < 5 ? 1.5f : -1.5f; };
  for (int c = 0; c < 10; ++c) {
    model->multiInstanceMatrices[c].m[0][3] = copyX(c);
    model->multiInstanceMatrices[c].m[1][3] = copyY(c);
  }
  model->multiInstanceCopies = 10;
  const ModelBaseTriangleList& list = model->base->triangleLists[0];
  const auto first = static_cast<UINT>(list.firstIndexInNode);

  Recording recording;
  EXPECT_EQ(DrawModel(model), 3);
  EXPECT_EQ(recording->draws, (std::vector<Draw>{{24, first, list.firstVertexInNode},
                                                  {24, first, list.firstVertexInNode},
                                                  {12, first, list.firstVertexInNode}}));
  const int expectedCopy[4] = {8, 9, 6, 7};
  for (int m = 0; m < 4; ++m) {
    const int c = expectedCopy[m];
    EXPECT_EQ(Unit(LocalMatrixConstantsD3D11, 12 * m + 3), copyX(c)) << "matrix " << m;
    EXPECT_EQ(Unit(LocalMatrixConstantsD3D11, 12 * m + 7), copyY(c)) << "matrix " << m;
    EXPECT_EQ(Unit(LocalMatrixConstantsD3D11, 12 * m + 0), 1.0f) << "matrix " << m;
  }
  EXPECT_EQ(model->multiInstanceCopies, 0);

  for (int c = 0; c < 10; ++c) {
    SCOPED_TRACE(c);
    const int x = static_cast<int>(std::lround(320.0f + kPixelsPerUnitAt10 * copyX(c)));
    const int y = static_cast<int>(std::lround(240.0f - kPixelsPerUnitAt10 * copyY(c)));
    EXPECT_TRUE(IsGrey(x, y, 204, 2));
    EXPECT_TRUE(IsGrey(x + 10, y - 10, 204, 2));
    // Halfway to the next column, and the middle row, stay black.
    EXPECT_TRUE(IsGrey(x + 42, y, 0, 0));
    EXPECT_TRUE(IsGrey(x, 240, 0, 0));
  }
  // The rigid list went through the four-bone programs and layout.
  EXPECT_EQ(D3D11State.inputLayout, ModelInputLayouts[1][0]);

  // As a toon mesh the outline goes in the same chunks, from the first
  // outline index (three outline indices per copy).
  model->base->materials[0].type = 2;
  model->materials[0].outlineWidth = 0.05f;
  model->multiInstanceCopies = 10;
  recording->draws.clear();
  EXPECT_EQ(DrawModel(model), 6);
  const auto outline = static_cast<UINT>(list.firstOutlineIndexInNode);
  EXPECT_EQ(recording->draws, (std::vector<Draw>{{24, first, list.firstVertexInNode},
                                                  {24, first, list.firstVertexInNode},
                                                  {12, first, list.firstVertexInNode},
                                                  {12, outline, list.firstVertexInNode},
                                                  {12, outline, list.firstVertexInNode},
                                                  {6, outline, list.firstVertexInNode}}));
}

// ---- skinning in the shader ------------------------------------------------------------

// A four-bone quad: every vertex takes bones 0..3 at 0.5, 0.25, 0.125 and
// 0.125. Bone 0 moves by (2, 0, 0), bones 1..3 by (2, 2, 0): the quad moves
// by (1, 0) + (0.5, 0.5) + 2 (0.25, 0.25) = (2, 1, 0), its centre on screen
// at (320 + 83.1, 240 - 41.6) = (403, 198), lit as before (the bones do not
// turn it). The same with everything 10^7 out in double precision: the
// bones go up relative to the camera and the picture is the same; the view
// constants are the front end's again after the draw.
TEST_F(D3D11ModelDrawTest, FourBoneListsAreSkinnedInTheShaderNearAndFarOut) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  ListSpec quad = QuadList();
  quad.vertexType = MODEL_VERTEX_SKIN_4;
  quad.boneCount = 4;
  BaseSpec spec = OneFrame({MeshOf({quad})});
  spec.frames[0].boneCount = 4;
  Model* model = MakeModel(spec);
  ASSERT_NE(model, nullptr);
  const double moves[4][2] = {{2, 0}, {2, 2}, {2, 2}, {2, 2}};

  std::vector<std::vector<std::uint32_t>> pictures;
  for (const double out : {0.0, 1.0e7 + 0.375}) {
    SCOPED_TRACE(out);
    SetMatrixDoublePrecisionFlag(out > 0.0 ? 1 : 0);
    for (int b = 0; b < 4; ++b) {
      ModelBoneMatrix& bone = model->boneMatrices[b];
      bone.matrixD.m[0][3] = out + moves[b][0];
      bone.matrixD.m[1][3] = moves[b][1];
      ConvertMat3x4DToF(&bone.matrix, &bone.matrixD);
    }
    // The frame goes along: its box is what the model draw tests against the view.
    model->frames[0].localToWorldD.m[0][3] = out;
    model->frames[0].localToWorld.m[0][3] = static_cast<float>(out);
    LookAt(Vec3D{out, 0, -10}, Vec3D{out, 0, 0});
    Clear();
    Recording recording;
    EXPECT_EQ(DrawModel(model), 1);
    ASSERT_EQ(recording->draws.size(), 1u);
    EXPECT_EQ(recording->draws[0].indexCount, 6u);
    EXPECT_TRUE(IsGrey(403, 198, 204, 2));
    EXPECT_TRUE(IsGrey(380, 220, 204, 2));
    EXPECT_TRUE(IsGrey(320, 240, 0, 0));
    EXPECT_TRUE(IsGrey(403, 250, 0, 0));
    pictures.push_back(Region(340, 140, 470, 260));
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Unit(TransformConstantsD3D11, 32 + 4 * r + c), DrawTransforms.viewF.m[c][r]) << r << ", " << c;
      }
    }
  }
  ASSERT_EQ(pictures.size(), 2u);
  ASSERT_EQ(pictures[0].size(), 130u * 120u);
  EXPECT_EQ(ChannelsApart(pictures[0], pictures[1]), 0);
}

// ---- CPU-skinned toon mesh -------------------------------------------------------------

// A free-weight quad whose every vertex takes bones 0 and 1 at 0.5 each;
// bone 0 moves by (3, 0, 0), bone 1 by (1, 0, 0): the quad is drawn moved
// by (2, 0, 0), over x 1..3, on screen about 361.6..444.7, so its rest
// place (320, 240) stays black. The toon type 2 material without gradation
// texture has the white graph as ramp: the light's colour, 255.
TEST_F(D3D11ModelDrawTest, AFreeWeightToonMeshIsSkinnedOnceAndDrawnTwice) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  ListSpec quad = QuadList();
  quad.vertexType = MODEL_VERTEX_SKIN_FREE;
  quad.maxBoneWeights = 2;
  quad.boneCount = 2;
  quad.normals.assign(4, Vec3F{0.0f, 0.0f, -1.0f});
  quad.outlineIndices = kQuadIndices;
  BaseSpec spec = OneFrame({MeshOf({quad})});
  spec.frames[0].boneCount = 2;
  Model* model = MakeModel(spec);
  ASSERT_NE(model, nullptr);
  model->base->materials[0].type = 2;
  model->materials[0].outlineWidth = 0.1f;
  ModelBoneMatrix& b0 = model->boneMatrices[0];
  ModelBoneMatrix& b1 = model->boneMatrices[1];
  b0.matrix.m[0][3] = 3.0f;
  b1.matrix.m[0][3] = 1.0f;
  const ModelBaseTriangleList& list = model->base->triangleLists[0];
  ASSERT_NE(list.node, nullptr);

  Recording recording;
  EXPECT_EQ(DrawModel(model), 2);
  EXPECT_EQ(recording->draws,
            (std::vector<Draw>{{6, static_cast<UINT>(list.firstIndexInNode), list.firstVertexInNode},
                               {6, static_cast<UINT>(list.firstOutlineIndexInNode), list.firstVertexInNode}}));
  EXPECT_EQ(recording->UploadsTo(list.node->api.d3d11.vertexBuffer), 1);
  EXPECT_EQ(static_cast<ModelTriangleListD3D11*>(model->triangleLists[0].api)->skinned, 1);

  EXPECT_TRUE(IsGrey(403, 240, 255, 2));
  EXPECT_TRUE(IsGrey(380, 260, 255, 2));
  EXPECT_TRUE(IsGrey(320, 240, 0, 0));
  EXPECT_TRUE(IsGrey(300, 220, 0, 0));

  // The next draw skins again, from the bones as they are then.
  b0.matrix.m[0][3] = -3.0f;
  b1.matrix.m[0][3] = -1.0f;
  Clear();
  recording->uploads.clear();
  EXPECT_EQ(DrawModel(model), 2);
  EXPECT_EQ(recording->UploadsTo(list.node->api.d3d11.vertexBuffer), 1);
  EXPECT_TRUE(IsGrey(237, 240, 255, 2));
  EXPECT_TRUE(IsGrey(403, 240, 0, 0));
}

// ---- a mesh that comes to nothing ------------------------------------------------------

TEST_F(D3D11ModelDrawTest, AMeshWithDiffuseAlphaZeroIsSkippedBeforeAnyStateIsSet) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  BaseSpec spec = OneFrame({MeshOf({QuadList()})});
  spec.materials[0].diffuseAlpha = 0.0f;
  Model* model = MakeModel(spec);
  ASSERT_NE(model, nullptr);
  ModelMesh* mesh = &model->meshes[0];
  mesh->effective = mesh->drawMaterial;
  ASSERT_EQ(MV1BeginModelDraw(model), 0);
  D3D11State.topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  const std::vector<unsigned char> before = DeviceStateBytes();
  const int calls = GraphicsSystem.drawCallCount;

  Recording recording;
  MV1DrawMesh(mesh, -1);
  EXPECT_TRUE(recording->draws.empty());
  EXPECT_EQ(GraphicsSystem.drawCallCount, calls);
  EXPECT_TRUE(DeviceStateBytes() == before);
  MV1EndModelDraw();
}

// ---- lights ---------------------------------------------------------------------------

// Every light of direction (0.6, 0, 0.8) and diffuse 0.2: n lights give
// n x 0.2 x 0.8 x 255 = 40.8 n, 122.4 for three, 163.2 for four. Three
// directional lights are the per-vertex pair VSVertexLight 19 (kinds
// (3, 3, 3) are combination 19) and PSVertexLight 18 ((2, 2, 2) is class
// combination 9, times 2); four are the per-pixel pair VSPixelLight 0 and
// PSPixelLight (4 - 1) x 2 = 6.
TEST_F(D3D11ModelDrawTest, FourLightsDrawPerPixelAndThreeNever) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  Model* model = MakeModel(OneFrame({MeshOf({QuadList()})}));
  ASSERT_NE(model, nullptr);
  SetLight(light_, Vec3F{0.6f, 0.0f, 0.8f}, 0.2f);
  std::vector<int> extra;
  struct Case {
    int lights;
    bool perPixel;
    int level;
  } cases[] = {{3, false, 122}, {4, true, 163}, {3, false, 122}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lights);
    while (static_cast<int>(extra.size()) + 1 < c.lights) {
      extra.push_back(CreateDirectionalLightHandle(Vec3F{0.6f, 0.0f, 0.8f}));
      LightRecord* light = LookupLightRecord(extra.back());
      ASSERT_NE(light, nullptr);
      SetLight(light, Vec3F{0.6f, 0.0f, 0.8f}, 0.2f);
    }
    while (static_cast<int>(extra.size()) + 1 > c.lights) {
      ASSERT_EQ(DeleteLightHandle(extra.back()), 0);
      extra.pop_back();
    }
    Clear();
    EXPECT_EQ(DrawModel(model), 1);
    if (c.perPixel) {
      EXPECT_NE(ModelVSPixelLightD3D11[0], nullptr);
      EXPECT_EQ(D3D11State.vertexShader, ModelVSPixelLightD3D11[0]);
      EXPECT_EQ(D3D11State.pixelShader, ModelPSPixelLightD3D11[6]);
    } else {
      EXPECT_NE(ModelVSVertexLightD3D11[19], nullptr);
      EXPECT_EQ(D3D11State.vertexShader, ModelVSVertexLightD3D11[19]);
      EXPECT_EQ(D3D11State.pixelShader, ModelPSVertexLightD3D11[18]);
    }
    EXPECT_TRUE(IsGrey(320, 240, c.level, 2));
    EXPECT_TRUE(IsGrey(300, 260, c.level, 2));
  }
}

// ---- camera-relative drawing -----------------------------------------------------------

// The camera stands 10 units before the frame's origin P on the x axis and
// looks along +x: the view is turned a quarter about y. The quad lies in
// the frame's y-z plane (corners (0, +-1, +-1)) with normal (-1, 0, 0),
// towards the camera; the light of direction (0.8, 0, 0.6) gives
// N . L = 0.8, so 204 again. A light left in world space while the normals
// went into view space (or the other way) would see N . L = 0.6: 153.
// P = (0.375, 0, 0) in single precision and P = (10^7 + 0.375, 0, 0) in
// double precision (no shadow map: camera-relative) draw the same picture;
// afterwards the view constants are the front end's view again.
TEST_F(D3D11ModelDrawTest, CameraRelativeDrawingFarOutMatchesTheSameMeshNearTheOrigin) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  ListSpec quad = QuadList();
  quad.positions = {{0, -1, -1}, {0, -1, 1}, {0, 1, -1}, {0, 1, 1}};
  BaseSpec spec = OneFrame({MeshOf({quad})});
  spec.frames[0].normals = {{-1.0f, 0.0f, 0.0f}};
  Model* model = MakeModel(spec);
  ASSERT_NE(model, nullptr);
  SetLight(light_, Vec3F{0.8f, 0.0f, 0.6f}, 1.0f);
  ModelFrame& frame = model->frames[0];

  std::vector<std::vector<std::uint32_t>> pictures;
  for (const double x : {0.375, 1.0e7 + 0.375}) {
    SCOPED_TRACE(x);
    const bool far = x > 1.0;
    SetMatrixDoublePrecisionFlag(far ? 1 : 0);
    frame.localToWorldD.m[0][3] = x;
    frame.localToWorld.m[0][3] = static_cast<float>(x);
    LookAt(Vec3D{x - 10.0, 0, 0}, Vec3D{x, 0, 0});
    Clear();
    EXPECT_EQ(DrawModel(model), 1);
    EXPECT_TRUE(IsGrey(320, 240, 204, 2));
    EXPECT_TRUE(IsGrey(300, 260, 204, 2));
    EXPECT_TRUE(IsGrey(250, 240, 0, 0));
    pictures.push_back(Region(260, 180, 380, 300));
    ASSERT_EQ(pictures.back().size(), 120u * 120u);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Unit(TransformConstantsD3D11, 32 + 4 * r + c), DrawTransforms.viewF.m[c][r]) << r << ", " << c;
      }
    }
  }
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(ChannelsApart(pictures[0], pictures[1]), 0);
}

// ---- which lists a mesh draw takes -----------------------------------------------------

// A toon mesh of two quads (list 0 at x = -2 with six indices, list 1 at
// x = 2 with three) with outlines (three indices for list 0, six for list
// 1), and a one-list mesh. Each draw shows which list it came from by its
// index count and first index.
TEST_F(D3D11ModelDrawTest, TheListArgumentAndListsWithoutBuffersDecideWhatIsDrawn) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  ListSpec left = QuadList(1.0f, -2.0f);
  left.outlineIndices = {0, 2, 1};
  ListSpec right = QuadList(1.0f, 2.0f);
  right.indices = {0, 2, 1};
  right.outlineIndices = kQuadIndices;
  Model* model = MakeModel(OneFrame({MeshOf({left, right}), MeshOf({QuadList()})}));
  ASSERT_NE(model, nullptr);
  model->base->materials[0].type = 1;
  model->materials[0].outlineWidth = 0.1f;
  ModelBaseTriangleList* lists = model->base->triangleLists;
  const auto main = [&](int l) {
    return Draw{static_cast<UINT>(lists[l].indexCount), static_cast<UINT>(lists[l].firstIndexInNode),
                lists[l].firstVertexInNode};
  };
  const auto outline = [&](int l) {
    return Draw{static_cast<UINT>(lists[l].outlineIndexCount), static_cast<UINT>(lists[l].firstOutlineIndexInNode),
                lists[l].firstVertexInNode};
  };
  ASSERT_EQ(main(0).indexCount, 6u);
  ASSERT_EQ(main(1).indexCount, 3u);

  // The one-list mesh has no outline indices: its outline pass draws nothing.
  struct Case {
    const char* name;
    int mesh, list;
    bool dropRightNode, skipMainPass, outlineOff;
    std::vector<Draw> expected;
  } cases[] = {
      {"AllLists", 0, -1, false, false, false, {main(0), main(1), outline(0), outline(1)}},
      {"FirstList", 0, 0, false, false, false, {main(0), outline(0)}},
      {"SecondList", 0, 1, false, false, false, {main(1), outline(1)}},
      {"NoSuchList", 0, 2, false, false, false, {}},
      {"NegativeButNotAll", 0, -2, false, false, false, {}},
      {"SecondOfAOneListMesh", 1, 2, false, false, false, {}},
      {"OneListMesh", 1, -1, false, false, false, {main(2)}},
      {"ListWithoutANode", 0, -1, true, false, false, {main(0), outline(0)}},
      {"OnlyTheListWithoutANode", 0, 1, true, false, false, {}},
      {"OutlinesOnly", 0, -1, false, true, false, {outline(0), outline(1)}},
      {"OutlineOff", 0, -1, false, false, true, {main(0), main(1)}},
  };
  ModelVertexBufferNode* const node = lists[1].node;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lists[1].node = c.dropRightNode ? nullptr : node;
    model->skipMainPass = c.skipMainPass ? 1 : 0;
    model->outlineOff[0] = c.outlineOff ? 1 : 0;
    ModelMesh* mesh = &model->meshes[c.mesh];
    mesh->effective = mesh->drawMaterial;
    ASSERT_EQ(MV1BeginModelDraw(model), 0);
    const int calls = GraphicsSystem.drawCallCount;
    Recording recording;
    MV1DrawMesh(mesh, c.list);
    EXPECT_EQ(recording->draws, c.expected);
    EXPECT_EQ(GraphicsSystem.drawCallCount - calls, static_cast<int>(c.expected.size()));
    MV1EndModelDraw();
  }
  lists[1].node = node;
}

// ---- outline width ---------------------------------------------------------------------

// The outline width that reaches the outline constants (transform units
// 56..59). Measured on screen from the frame's origin along the camera's
// right axis: a unit spans 41.569 pixels at depth 10, 20.785 at depth 20.
// - 0.1 wide, minimum 2: 4.157 pixels, kept.
// - 0.01 wide, minimum 2: 0.4157 pixels, widened by 2 / 0.4157 to 0.048113.
// - the same at depth 20: 0.2078 pixels, widened to 2 / 20.785 = 0.096225.
// - 0.01 wide without a minimum (0, or 5e-8, below 1e-7): 1.125 pixels
//   stand in, 1.125 / 41.569 = 0.027063.
// - 1e-12 wide, minimum 2: 4.2e-11 pixels, below 1e-8: x 1e7, 1e-5.
TEST_F(D3D11ModelDrawTest, AnOutlineNarrowerOnScreenThanItsMinimumIsWidened) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  ListSpec quad = QuadList();
  quad.outlineIndices = kQuadIndices;
  BaseSpec spec = OneFrame({MeshOf({quad})});
  const int texture = MakeRenderTargetGraph(8, 8, 1);
  ASSERT_GE(texture, 0);
  spec.textures = {model_fixture::TextureSpec{texture}};
  spec.materials[0].texture = 0;
  Model* model = MakeModel(spec);
  ASSERT_NE(model, nullptr);
  model->base->materials[0].type = 1;
  ModelMaterial& material = model->materials[0];
  ModelFrame& frame = model->frames[0];
  struct Case {
    const char* name;
    float width, minimum, z;
    float expected;
  } cases[] = {
      {"WideEnough", 0.1f, 2.0f, 0.0f, 0.1f},
      {"Widened", 0.01f, 2.0f, 0.0f, 0.048113f},
      {"WidenedFartherAway", 0.01f, 2.0f, 10.0f, 0.096225f},
      {"NoMinimum", 0.01f, 0.0f, 0.0f, 0.027063f},
      {"MinimumBelowItsFloor", 0.01f, 5.0e-8f, 0.0f, 0.027063f},
      {"VanishingWidth", 1.0e-12f, 2.0f, 0.0f, 1.0e-5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    material.outlineWidth = c.width;
    material.outlineMinWidth = c.minimum;
    frame.localToWorld.m[2][3] = c.z;
    frame.localToWorldD.m[2][3] = c.z;
    EXPECT_EQ(DrawModel(model), 2);
    for (int u = 56; u < 60; ++u) EXPECT_NEAR(Unit(TransformConstantsD3D11, u), c.expected, c.expected * 1e-4f) << u;
    // The outline is drawn plain: the white graph in place of the texture.
    ASSERT_NE(Tile(ModelModule.whiteGraph), nullptr);
    EXPECT_EQ(D3D11State.psShaderResources[0], Tile(ModelModule.whiteGraph)->ShaderView);
  }
  // Neither a width nor a minimum: no outline pass, the constants untouched
  // and the texture left in slot 0.
  material.outlineWidth = 0.0f;
  material.outlineMinWidth = 0.0f;
  frame.localToWorld.m[2][3] = 0.0f;
  frame.localToWorldD.m[2][3] = 0.0f;
  EXPECT_EQ(DrawModel(model), 1);
  EXPECT_NEAR(Unit(TransformConstantsD3D11, 56), 1.0e-5f, 1.0e-9f);
  ASSERT_NE(Tile(texture), nullptr);
  EXPECT_EQ(D3D11State.psShaderResources[0], Tile(texture)->ShaderView);
}

// The outline is drawn plain, the white graph its texture. When the device
// refuses the first texture made for that graph (the fault seam refuses one
// 2-D texture), the graph is made once more and the outline shows its
// colour, red, where a missing texture would leave it black. The quad is
// drawn as its outline alone, wound the other way round so that the
// outline's front culling keeps it; textured by a graph of its own and
// specular-mapped by it, so that nothing before the outline asks for the
// white graph.
TEST_F(D3D11ModelDrawTest, AnOutlineWhoseWhiteGraphIsRefusedOnceMakesItAgain) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  const int texture = MakeRenderTargetGraph(8, 8, 1);
  ASSERT_GE(texture, 0);
  ListSpec quad = QuadList();
  quad.outlineIndices = {0, 1, 2, 2, 1, 3};
  BaseSpec spec = OneFrame({MeshOf({quad})});
  spec.textures = {model_fixture::TextureSpec{texture}};
  spec.materials[0].texture = 0;
  Model* model = MakeModel(spec);
  ASSERT_NE(model, nullptr);
  model->base->materials[0].type = 1;
  model->skipMainPass = 1;
  ModelMaterial& material = model->materials[0];
  material.specularMapCount = 1;
  material.specularMap = 0;
  material.outlineWidth = 0.1f;
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  std::memcpy(material.outlineColor, red, sizeof red);
  // Everything the draw uses but the white graph is there already.
  ASSERT_GE(MV1GetBuiltinToonGraph(-1), 0);
  ASSERT_EQ(MV1CreatePlainTextureGraphs(), 0);
  ASSERT_EQ(DisposeGraph(ModelModule.whiteGraph), 0);
  ASSERT_EQ(ModelModule.whiteGraph, -1);

  D3D11WrapFaultSeam.FailTexture2DCreates = 1;
  EXPECT_EQ(DrawModel(model), 1);
  EXPECT_EQ(D3D11WrapFaultSeam.FailTexture2DCreates, 0);
  D3D11WrapFaultSeam.FailTexture2DCreates = 0;
  ASSERT_NE(Tile(ModelModule.whiteGraph), nullptr);
  EXPECT_EQ(D3D11State.psShaderResources[0], Tile(ModelModule.whiteGraph)->ShaderView);
  EXPECT_TRUE(IsColour(320, 240, 0xFF0000, 2));
}

}  // namespace
