// The Direct3D 11 wrappers against a small test double of the device, the
// immediate context and a swap chain: the live-object counts and their dump,
// the multisample fitting, the resolve of a graph tile, the answers without a
// device, and the hand-over of the ASync forms from a loading worker to the
// main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AsyncJobTestSupport.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdASyncLoad.h"
#include "MdSystem.h"
#include "MdThreadWin.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// ---- the test double ----------------------------------------------------------

// A counted object of any interface; it deletes itself on its last Release.
template <class Interface>
class FakeObject : public Interface {
 public:
  FakeObject() = default;
  FakeObject(const FakeObject&) = delete;
  FakeObject& operator=(const FakeObject&) = delete;
  virtual ~FakeObject() = default;

  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  // Adds one reference and returns the new count, so a test can compare the count that a wrapper's
  // release returns.
  ULONG AddRef() override { return ++refs_; }
  // Returns the references left after this release and deletes the object when none remain. The
  // wrappers' release functions pass this value back: 0 means the last holder let go, and 1 means
  // another AddRef still holds the object.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1, so whoever news the object holds the first reference and must release it once.
  ULONG refs_ = 1;
};

class FakeTexture : public FakeObject<ID3D11Texture2D> {
 public:
  // Writes a zeroed description, so any wrapper that reads the size or format of a fake texture
  // sees zeros.
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = D3D11_TEXTURE2D_DESC{}; }
};

// Every create answers `createAnswer`, making an object for S_OK and S_FALSE
// (so that a count that wrongly took any success shows). The quality levels
// come from `levels` by (format, count); an absent pair is refused.
class FakeDevice : public FakeObject<ID3D11Device> {
 public:
  // The answer that every counted create returns. Setting it per case lets one test walk S_OK,
  // S_FALSE and the failures.
  HRESULT createAnswer = S_OK;
  // Atomic because the hand-over tests create from loading workers and read the count on the test
  // thread.
  std::atomic<int> creates{0};
  // The thread of the most recent create. The hand-over tests compare it with the main thread's id
  // or the worker's id.
  std::atomic<DWORD> createThread{0};
  // Maps each (format, sample count) pair to its quality levels. For example, {(kColour, 4) -> 3}
  // makes the pair (kColour, 4) answer 3 with S_OK.
  std::map<std::pair<DXGI_FORMAT, UINT>, UINT> levels;
  // Every (format, count) pair asked, in order. The fitting test compares it whole, so both extra
  // questions and missing ones show.
  std::vector<std::pair<DXGI_FORMAT, UINT>> asked;

  // Counts the call and records its thread. It makes an `Object` only when the answer is S_OK or
  // S_FALSE, and returns the answer unchanged. With S_FALSE, the caller therefore gets a live
  // object and a non-S_OK success, which the wrapper must not count.
  template <class Object, class Interface>
  HRESULT Make(Interface** out) {
    ++creates;
    createThread = GetCallingThreadId();
    const bool makes = createAnswer == S_OK || createAnswer == S_FALSE;
    if (out != nullptr) *out = makes ? new Object() : nullptr;
    return createAnswer;
  }

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer** out) override {
    return Make<FakeObject<ID3D11Buffer>>(out);
  }
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                          ID3D11Texture2D** out) override {
    return Make<FakeTexture>(out);
  }
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                          ID3D11Texture3D** out) override {
    return Make<FakeObject<ID3D11Texture3D>>(out);
  }
  HRESULT CreateShaderResourceView(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                   ID3D11ShaderResourceView**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                 ID3D11RenderTargetView**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                 ID3D11DepthStencilView**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                            ID3D11InputLayout**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateVertexShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11VertexShader**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11GeometryShader** out) override {
    return Make<FakeObject<ID3D11GeometryShader>>(out);
  }
  HRESULT CreatePixelShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11PixelShader** out) override {
    return Make<FakeObject<ID3D11PixelShader>>(out);
  }
  HRESULT CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState**) override { return E_NOTIMPL; }
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*, ID3D11DepthStencilState**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState** out) override {
    return Make<FakeObject<ID3D11SamplerState>>(out);
  }
  HRESULT CheckFormatSupport(DXGI_FORMAT, UINT*) override { return E_NOTIMPL; }
  // Records the question, then looks the pair up in `levels`. An absent pair writes 0 and returns
  // E_INVALIDARG. For example, with only (28, 4) -> 3 set, asking (28, 8) gives 0 and a refusal,
  // while asking (28, 4) gives 3 and S_OK.
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* out) override {
    asked.emplace_back(format, count);
    const auto found = levels.find({format, count});
    *out = found == levels.end() ? 0 : found->second;
    return found == levels.end() ? E_INVALIDARG : S_OK;
  }
};

// Records the last resolve and the thread of the last colour clear.
class FakeContext : public FakeObject<ID3D11DeviceContext> {
 public:
  // The arguments of the last ResolveSubresource call. Both subresources default to 99, so a
  // resolve that passed 0 can be told apart from no resolve at all.
  struct Resolve {
    ID3D11Resource* destination = nullptr;
    UINT destSubresource = 99;
    ID3D11Resource* source = nullptr;
    UINT sourceSubresource = 99;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  } resolved;
  // Atomic like the thread ids below, because a clear or draw may come from a worker while the
  // test thread reads them.
  std::atomic<int> clears{0};
  std::atomic<DWORD> clearThread{0};
  std::atomic<DWORD> drawThread{0};

  void VSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {}
  void PSSetShaderResources(UINT, UINT, ID3D11ShaderResourceView* const*) override {}
  void PSSetShader(ID3D11PixelShader*, ID3D11ClassInstance* const*, UINT) override {}
  void PSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {}
  void VSSetShader(ID3D11VertexShader*, ID3D11ClassInstance* const*, UINT) override {}
  void DrawIndexed(UINT, UINT, INT) override {}
  // Records only the calling thread. The batch-flush test checks this value to learn where the
  // draw ran.
  void Draw(UINT, UINT) override { drawThread = GetCallingThreadId(); }
  HRESULT Map(ID3D11Resource*, UINT, D3D11_MAP, UINT, D3D11_MAPPED_SUBRESOURCE*) override { return E_NOTIMPL; }
  void Unmap(ID3D11Resource*, UINT) override {}
  void PSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {}
  void IASetInputLayout(ID3D11InputLayout*) override {}
  void IASetVertexBuffers(UINT, UINT, ID3D11Buffer* const*, const UINT*, const UINT*) override {}
  void IASetIndexBuffer(ID3D11Buffer*, DXGI_FORMAT, UINT) override {}
  void GSSetShader(ID3D11GeometryShader*, ID3D11ClassInstance* const*, UINT) override {}
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY) override {}
  void OMSetRenderTargets(UINT, ID3D11RenderTargetView* const*, ID3D11DepthStencilView*) override {}
  void OMSetBlendState(ID3D11BlendState*, const float[4], UINT) override {}
  void OMSetDepthStencilState(ID3D11DepthStencilState*, UINT) override {}
  void RSSetState(ID3D11RasterizerState*) override {}
  void RSSetViewports(UINT, const D3D11_VIEWPORT*) override {}
  void CopyResource(ID3D11Resource*, ID3D11Resource*) override {}
  void UpdateSubresource(ID3D11Resource*, UINT, const D3D11_BOX*, const void*, UINT, UINT) override {}
  void ClearRenderTargetView(ID3D11RenderTargetView*, const float[4]) override {
    ++clears;
    clearThread = GetCallingThreadId();
  }
  void ClearDepthStencilView(ID3D11DepthStencilView*, UINT, float, BYTE) override {}
  // Overwrites `resolved` in full on each call, so only the latest resolve can be checked.
  void ResolveSubresource(ID3D11Resource* destination, UINT destSubresource, ID3D11Resource* source,
                          UINT sourceSubresource, DXGI_FORMAT format) override {
    resolved = {destination, destSubresource, source, sourceSubresource, format};
  }
  void CopySubresourceRegion(ID3D11Resource*, UINT, UINT, UINT, UINT, ID3D11Resource*, UINT,
                             const D3D11_BOX*) override {}
  void HSSetShader(ID3D11HullShader*, ID3D11ClassInstance* const*, UINT) override {}
  void DSSetShader(ID3D11DomainShader*, ID3D11ClassInstance* const*, UINT) override {}
  void CSSetShader(ID3D11ComputeShader*, ID3D11ClassInstance* const*, UINT) override {}
  void ClearState() override {}
  void Flush() override {}
};

// GetBuffer answers `bufferAnswer`, with a new texture on S_OK.
class FakeSwapChain : public FakeObject<IDXGISwapChain> {
 public:
  // The result of GetBuffer. Failure answers also write null through the out pointer.
  HRESULT bufferAnswer = S_OK;

  HRESULT Present(UINT, UINT) override { return E_NOTIMPL; }
  // Ignores the buffer index and the interface id. On S_OK it hands out a new FakeTexture with one
  // reference, which passes to the caller.
  HRESULT GetBuffer(UINT, REFIID, void** surface) override {
    *surface = bufferAnswer == S_OK ? static_cast<ID3D11Texture2D*>(new FakeTexture()) : nullptr;
    return bufferAnswer;
  }
  HRESULT SetFullscreenState(BOOL, IDXGIOutput*) override { return E_NOTIMPL; }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC*) override { return E_NOTIMPL; }
  HRESULT ResizeBuffers(UINT, UINT, UINT, DXGI_FORMAT, UINT) override { return E_NOTIMPL; }
  HRESULT GetContainingOutput(IDXGIOutput**) override { return E_NOTIMPL; }
};

// Installs a fresh device and context as the library's, and takes them away
// again; the log goes into a fresh folder.
class D3D11WrapTest : public memory_test::LogFolderTest {
 protected:
  // Clears the process-wide interface state before installing the fakes, so nothing from an
  // earlier test leaks in. The fixture holds the single starting reference of each fake.
  void SetUp() override {
    LogFolderTest::SetUp();
    device_ = new FakeDevice();
    context_ = new FakeContext();
    D3D11Interfaces = D3D11InterfaceState{};
    D3D11Interfaces.Device = device_;
    D3D11Interfaces.Context = context_;
  }
  // Empties the library's interface state before releasing the fakes, so the globals never point
  // at deleted objects. The two Release calls drop the fixture's references and delete the fakes.
  void TearDown() override {
    D3D11Interfaces = D3D11InterfaceState{};
    device_->Release();
    context_->Release();
    LogFolderTest::TearDown();
  }

  FakeDevice* device_ = nullptr;
  FakeContext* context_ = nullptr;
};

// The counts are process-wide and outlive a test, so each test compares against its own `before`
// value rather than a fixed number.
int Count(D3D11ObjectType type) { return GetD3D11ObjectCount(type); }

// The interface asked of a swap chain's buffer; the double does not look.
const IID kTextureIid = {0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}};

// ---- counts -------------------------------------------------------------------------

TEST_F(D3D11WrapTest, CreateCountsOnlyAnExactSuccessAndReleaseTakesItBack) {
  struct Case {
    HRESULT answer;
    int rise;
  };
  // Only S_OK raises the count. S_FALSE also yields an object from the fake, so a count that
  // accepted any success would rise by 1 there.
  const Case cases[] = {{S_OK, 1}, {S_FALSE, 0}, {E_OUTOFMEMORY, 0}, {E_INVALIDARG, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << std::hex << c.answer);
    device_->createAnswer = c.answer;
    // Taken fresh for each case, because an earlier case's failure could have left the count off.
    const int before = Count(D3D11ObjectType::Texture2D);
    D3D11_TEXTURE2D_DESC desc{};
    ID3D11Texture2D* texture = nullptr;
    // The wrapper returns the device's answer unchanged, failures included.
    EXPECT_EQ(D3D11DeviceCreateTexture2D(&desc, nullptr, &texture), c.answer);
    EXPECT_EQ(Count(D3D11ObjectType::Texture2D), before + c.rise);
    if (c.rise == 1) {
      EXPECT_EQ(D3D11Texture2DRelease(texture), 0);   // the library held the only reference
    } else if (texture != nullptr) {
      texture->Release();   // a success other than S_OK: not the library's to count
    }
    EXPECT_EQ(Count(D3D11ObjectType::Texture2D), before);
  }
}

// A buffer that someone else still holds: the wrapper's release returns 1, yet the Buffer count
// already falls back to `before`. The count therefore follows the wrapper's releases, not the
// object's destruction.
TEST_F(D3D11WrapTest, ReleaseLowersTheCountBeforeReleasingWhateverReferencesRemain) {
  ID3D11Buffer* buffer = nullptr;
  const int before = Count(D3D11ObjectType::Buffer);
  ASSERT_EQ(D3D11DeviceCreateBuffer(nullptr, nullptr, &buffer), S_OK);
  buffer->AddRef();   // someone else holds it too
  EXPECT_EQ(D3D11BufferRelease(buffer), 1);
  EXPECT_EQ(Count(D3D11ObjectType::Buffer), before);
  // Drops the extra reference, which deletes the fake buffer.
  buffer->Release();
}

TEST_F(D3D11WrapTest, SwapChainBufferCountsAsATextureUntilReleased) {
  FakeSwapChain* chain = new FakeSwapChain();
  const int before = Count(D3D11ObjectType::Texture2D);

  // The failing call first: `surface` starts as a non-null value, and the count must stay at
  // `before` when GetBuffer refuses.
  chain->bufferAnswer = DXGI_ERROR_INVALID_CALL;
  void* surface = reinterpret_cast<void*>(1);
  EXPECT_EQ(DXGISwapChainGetBuffer(chain, 0, kTextureIid, &surface), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(Count(D3D11ObjectType::Texture2D), before);

  chain->bufferAnswer = S_OK;
  // The swap chain's buffer joins the Texture2D count, and D3D11Texture2DRelease takes it out
  // again.
  ASSERT_EQ(DXGISwapChainGetBuffer(chain, 0, kTextureIid, &surface), S_OK);
  EXPECT_EQ(Count(D3D11ObjectType::Texture2D), before + 1);
  D3D11Texture2DRelease(static_cast<ID3D11Texture2D*>(surface));
  EXPECT_EQ(Count(D3D11ObjectType::Texture2D), before);
  // The chain was not made through a counting wrapper. ComObjectRelease returning 0 means its only
  // reference is gone.
  EXPECT_EQ(ComObjectRelease(chain), 0);
}

// ---- the dump -------------------------------------------------------------------------

const char kHeader[] = "Direct3D11 のオブジェクト数を出力";

// The dump reads the process-wide counts: every test releases what it made,
// so they start at 0 here unless an earlier test failed to.
void AssertNothingLive() {
  // Runs from 0 up to D3D11_OBJECT_TYPE_NUM - 1, which covers every counter the dump reads.
  for (int type = 0; type < D3D11_OBJECT_TYPE_NUM; ++type) {
    ASSERT_EQ(GetD3D11ObjectCount(static_cast<D3D11ObjectType>(type)), 0) << "type " << type << " left live";
  }
}

// Creates and releases a buffer and a geometry shader, so counters that have been used are back at
// 0. RestartLog leaves only the dump's own lines for the comparison.
TEST_F(D3D11WrapTest, DumpAfterEverythingIsReleasedShowsOnlyTheHeaderAndATotalOfZero) {
  AssertNothingLive();
  ID3D11Buffer* buffer = nullptr;
  ID3D11GeometryShader* shader = nullptr;
  ASSERT_EQ(D3D11DeviceCreateBuffer(nullptr, nullptr, &buffer), S_OK);
  ASSERT_EQ(D3D11DeviceCreateGeometryShader(nullptr, 0, nullptr, &shader), S_OK);
  D3D11BufferRelease(buffer);
  D3D11GeometryShaderRelease(shader);

  RestartLog();
  // The dump returns the total it wrote, 0 here.
  EXPECT_EQ(DumpD3D11ObjectCounts(), 0);
  const std::vector<std::string> expected = {kHeader, "Direct3D11 のオブジェクト合計数 : 0"};
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(D3D11WrapTest, DumpListsLiveTypesInOrderWithoutGeometryShaders) {
  // Live: 2 buffers, 1 texture (a swap chain's buffer), 1 geometry shader,
  // 1 pixel shader, 1 sampler state. Listed in counter order and summed
  // without the geometry shader: 2 + 1 + 1 + 1 = 5.
  AssertNothingLive();
  FakeSwapChain* chain = new FakeSwapChain();
  ID3D11Buffer* buffers[2] = {};
  void* texture = nullptr;
  ID3D11GeometryShader* geometry = nullptr;
  ID3D11PixelShader* pixel = nullptr;
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_EQ(D3D11DeviceCreateSamplerState(nullptr, &sampler), S_OK);   // made first, listed last
  ASSERT_EQ(D3D11DeviceCreatePixelShader(nullptr, 0, nullptr, &pixel), S_OK);
  ASSERT_EQ(D3D11DeviceCreateGeometryShader(nullptr, 0, nullptr, &geometry), S_OK);
  // A texture taken from a swap chain, which counts under Texture2D like a created one.
  ASSERT_EQ(DXGISwapChainGetBuffer(chain, 0, kTextureIid, &texture), S_OK);
  for (ID3D11Buffer*& buffer : buffers) ASSERT_EQ(D3D11DeviceCreateBuffer(nullptr, nullptr, &buffer), S_OK);

  RestartLog();
  DumpD3D11ObjectCounts();
  const std::vector<std::string> expected = {
      kHeader,
      "ID3D11Buffer : 2",
      "ID3D11Texture2D : 1",
      "ID3D11PixelShader : 1",
      "ID3D11SamplerState : 1",
      "Direct3D11 のオブジェクト合計数 : 5",
  };
  EXPECT_EQ(LogLines(), expected);

  // Releases everything made above, so the counts are back at 0 for the next test's
  // AssertNothingLive.
  for (ID3D11Buffer* buffer : buffers) D3D11BufferRelease(buffer);
  D3D11Texture2DRelease(static_cast<ID3D11Texture2D*>(texture));
  D3D11GeometryShaderRelease(geometry);
  D3D11PixelShaderRelease(pixel);
  D3D11SamplerStateRelease(sampler);
  ComObjectRelease(chain);
}

// ---- multisample fitting -----------------------------------------------------------------

constexpr DXGI_FORMAT kColour = DXGI_FORMAT_R8G8B8A8_UNORM;   // 28
// The depth format the fitting asks after the colour format, as the expected ask lists show.
constexpr DXGI_FORMAT kDepth = DXGI_FORMAT_D16_UNORM;         // 55

TEST_F(D3D11WrapTest, MultiSampleFittingLowersTheCountAndCapsTheQuality) {
  using Asks = std::vector<std::pair<DXGI_FORMAT, UINT>>;
  // Per case: the device's level table, the count and quality passed in, the failFlag, then the
  // expected return value, output count, output quality and ordered asks.
  struct Case {
    const char* name;
    std::map<std::pair<DXGI_FORMAT, UINT>, UINT> levels;
    int count, quality, failFlag;
    int result, countOut, qualityOut;
    Asks asks;
  };
  const Case cases[] = {
      // A count of 1 asks nothing.
      {"one sample", {{{kColour, 1}, 1}}, 1, 5, 0, 0, 1, 0, {}},
      // 8 down to 4, the first count the colour format takes (3 levels);
      // depth takes 4 with 2: quality 7 capped at min(3, 2) - 1 = 1.
      {"eight to four",
       {{{kColour, 4}, 3}, {{kColour, 2}, 1}, {{kDepth, 8}, 2}, {{kDepth, 4}, 2}},
       8, 7, 0, 0, 4, 1,
       {{kColour, 8}, {kColour, 7}, {kColour, 6}, {kColour, 5}, {kColour, 4}, {kDepth, 4}}},
      // The same with failFlag: the first refusal ends it.
      {"fail flag", {{{kColour, 4}, 3}, {{kDepth, 4}, 2}}, 8, 7, 1, -1, 8, 0, {{kColour, 8}}},
      // The depth format refuses 8: the colour format is asked again at
      // each lower count (its 4 levels at 8 say nothing about 4, where it
      // has 2): quality 9 capped at min(2, 3) - 1 = 1.
      {"depth lowers the count",
       {{{kColour, 8}, 4}, {{kColour, 4}, 2}, {{kDepth, 4}, 3}},
       8, 9, 0, 0, 4, 1,
       {{kColour, 8}, {kDepth, 8}, {kColour, 7}, {kColour, 6}, {kColour, 5}, {kColour, 4}, {kDepth, 4}}},
      // A quality below the cap stays; depth's 5 levels are the smaller.
      {"quality kept", {{{kColour, 4}, 8}, {{kDepth, 4}, 5}}, 4, 2, 0, 0, 4, 2, {{kColour, 4}, {kDepth, 4}}},
      {"quality capped by depth", {{{kColour, 4}, 8}, {{kDepth, 4}, 5}}, 4, 10, 0, 0, 4, 4,
       {{kColour, 4}, {kDepth, 4}}},
      // Nothing taken: down to 1 sample, quality 0.
      {"nothing taken", {}, 4, 3, 0, 0, 1, 0, {{kColour, 4}, {kColour, 3}, {kColour, 2}}},
      // No count at all is one sample.
      {"count zero", {}, 0, 3, 0, 0, 1, 0, {}},
  };
  // Each case replaces the level table and clears the ask log, so the cases do not depend on each
  // other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_->levels = c.levels;
    device_->asked.clear();
    int count = c.count;
    int quality = c.quality;
    EXPECT_EQ(FitMultiSampleSettingsD3D11(kColour, &count, &quality, c.failFlag), c.result);
    EXPECT_EQ(count, c.countOut);
    EXPECT_EQ(quality, c.qualityOut);
    EXPECT_EQ(device_->asked, c.asks);
  }
  // Either out pointer being null makes the fitting answer -1. The second call passes `count` in
  // the quality slot to have some valid pointer there.
  int count = 4;
  EXPECT_EQ(FitMultiSampleSettingsD3D11(kColour, &count, nullptr, 0), -1);
  EXPECT_EQ(FitMultiSampleSettingsD3D11(kColour, nullptr, &count, 0), -1);
}

// One subresource index, 3, is used for both ends. The resolve must pass the multisample texture
// as source, the plain one as destination, and the given format.
TEST_F(D3D11WrapTest, ResolveGoesFromTheMultisampleTextureIntoThePlainOne) {
  FakeTexture* msaa = new FakeTexture();
  FakeTexture* plain = new FakeTexture();
  EXPECT_EQ(ResolveGraphTextureD3D11(msaa, plain, 3, kColour), 0);
  EXPECT_EQ(context_->resolved.destination, static_cast<ID3D11Resource*>(plain));
  EXPECT_EQ(context_->resolved.destSubresource, 3u);
  EXPECT_EQ(context_->resolved.source, static_cast<ID3D11Resource*>(msaa));
  EXPECT_EQ(context_->resolved.sourceSubresource, 3u);
  EXPECT_EQ(context_->resolved.format, kColour);
  // These fakes were newed by the test, not installed in the fixture, so the test releases them
  // itself.
  msaa->Release();
  plain->Release();
}

// ---- without a device ---------------------------------------------------------------------

TEST_F(D3D11WrapTest, WithoutDeviceOrObjectEveryWrapperFailsWithoutCalling) {
  // Empties the library's interfaces, while the fixture still holds the fakes. Their counters then
  // show whether any wrapper reached them anyway.
  D3D11Interfaces = D3D11InterfaceState{};
  const int textures = Count(D3D11ObjectType::Texture2D);
  // Non-null starting value, so the test can see the wrapper writing null through the out pointer
  // on refusal.
  ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(1);
  EXPECT_EQ(D3D11DeviceCreateTexture2D(nullptr, nullptr, &texture), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(device_->creates.load(), 0);
  EXPECT_EQ(Count(D3D11ObjectType::Texture2D), textures);

  // pData starts non-null for the same reason: the refused map must clear it.
  D3D11_MAPPED_SUBRESOURCE mapped{reinterpret_cast<void*>(1), 4, 4};
  EXPECT_EQ(D3D11DeviceContextMap(nullptr, 0, D3D11_MAP_READ, 0, &mapped), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(mapped.pData, nullptr);
  const float colour[4] = {};
  // Wrappers of methods without a result answer -1 when there is nothing to call.
  EXPECT_EQ(D3D11DeviceContextClearRenderTargetView(nullptr, colour), -1);
  EXPECT_EQ(context_->clears.load(), 0);
  EXPECT_EQ(D3D11DeviceContextDraw(3, 0), -1);

  IDXGIAdapter* adapter = reinterpret_cast<IDXGIAdapter*>(1);
  EXPECT_EQ(DXGIFactoryEnumAdapters(0, &adapter), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(adapter, nullptr);
  EXPECT_EQ(DXGISwapChainPresent(nullptr, 1, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(D3D11Texture2DGetDesc(nullptr, nullptr), -1);
  // Releasing null answers 0 and leaves the Texture2D count unchanged.
  EXPECT_EQ(D3D11Texture2DRelease(nullptr), 0);
  EXPECT_EQ(Count(D3D11ObjectType::Texture2D), textures);

  // The fitting finds no level anywhere: one sample, or -1 with failFlag.
  int count = 4, quality = 2;
  // With no device, every level question fails. Without failFlag the fitting falls to 1 sample and
  // quality 0; with failFlag it answers -1 at the first refusal.
  EXPECT_EQ(FitMultiSampleSettingsD3D11(kColour, &count, &quality, 0), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(quality, 0);
  count = 4;
  EXPECT_EQ(FitMultiSampleSettingsD3D11(kColour, &count, &quality, 1), -1);
}

// ---- hand-over to the main thread -----------------------------------------------------------

DWORD MainId() { return GetCallingThreadId(); }

using AsyncJobTest::ContextOf;
using AsyncJobTest::MakeJob;

// Serves the workers' requests until no job is left: the main thread's wait.
void DrainJobs() {
  // Each pass runs whatever calls the workers have handed over to this thread. A job waiting on
  // such a call can then finish and the job count can fall. The 1 ms sleep keeps the loop from
  // spinning.
  while (GetAsyncLoadJobCount() > 0) {
    ServeMainThreadRequests();
    SleepMilliseconds(1);
  }
}

class D3D11HandOverTest : public D3D11WrapTest {
 protected:
  // Clears the preset thread-count fields left in the process-wide AsyncLoadData. It then
  // initialises async loading with the test thread's id as the main thread, which MainId returns.
  void SetUp() override {
    D3D11WrapTest::SetUp();
    AsyncLoadData.PresetThreadCountFlag = 0;
    AsyncLoadData.PresetThreadCount = 0;
    ASSERT_EQ(InitializeAsyncLoad(MainId()), 0);
  }
  // Ends the async loading before the base tear-down takes the device and context away and
  // releases them.
  void TearDown() override {
    TerminateAsyncLoad();
    D3D11WrapTest::TearDown();
  }
};

// What a job saw on its worker. `released` and `fitResult` start at -2 so that "never called"
// shows. `count` 8 and `quality` 7 are the fitting's input, overwritten by its output.
struct WorkerCall {
  int async = 1;
  FakeDevice* device = nullptr;
  HRESULT created = 0;
  DWORD createdOn = 0;
  int countDuringJob = 0;
  int released = -2;
  int fitResult = -2;
  int count = 8;
  int quality = 7;
  DWORD worker = 0;
};

// Runs as a queued job on a loading worker. It reads the device's createThread right after the
// create, before any other call can overwrite it. `countDuringJob` shows whether the texture is
// counted while the job still holds it.
void CreateOnWorker(AsyncLoadJob* job) {
  WorkerCall* call = ContextOf<WorkerCall>(job);
  call->worker = GetCallingThreadId();
  D3D11_TEXTURE2D_DESC desc{};
  ID3D11Texture2D* texture = nullptr;
  call->created = D3D11DeviceCreateTexture2DASync(&desc, nullptr, &texture, call->async);
  call->createdOn = call->device->createThread;
  call->countDuringJob = GetD3D11ObjectCount(D3D11ObjectType::Texture2D);
  // Releases only a texture that came back, so a failed create leaves `released` at -2.
  if (texture != nullptr) call->released = D3D11Texture2DReleaseASync(texture, call->async);
  // The fitting with the levels the test installs: colour is asked 8, 7, 6, 5, 4, and 4 has 3
  // levels; depth at 4 has 2. The result is count 4 and quality min(3, 2) - 1 = 1.
  call->fitResult = FitMultiSampleSettingsD3D11ASync(kColour, &call->count, &call->quality, 0, call->async);
}

TEST_F(D3D11HandOverTest, LoadingWorkersCallOnTheMainThreadWithAsyncOne) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  // Fitting 8: the colour format takes 4 with 3 levels, depth 4 with 2.
  device_->levels = {{{kColour, 4}, 3}, {{kDepth, 4}, 2}};
  struct Case {
    HRESULT answer;
    int rise;
  };
  // A success and a failure, both made on the main thread for a worker.
  const Case cases[] = {{S_OK, 1}, {E_OUTOFMEMORY, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << std::hex << c.answer);
    device_->createAnswer = c.answer;
    const int before = Count(D3D11ObjectType::Texture2D);
    WorkerCall call;
    call.device = device_;
    // QueueAsyncLoadJob answers a non-negative value once the job is queued. DrainJobs then waits
    // for it while serving its hand-overs.
    ASSERT_GE(QueueAsyncLoadJob(MakeJob(CreateOnWorker, &call)), 0);
    DrainJobs();
    EXPECT_NE(call.worker, MainId());
    EXPECT_EQ(call.created, c.answer);
    // With async 1 the device call ran on the main thread, even though the job itself ran on a
    // worker.
    EXPECT_EQ(call.createdOn, MainId());
    EXPECT_EQ(call.countDuringJob, before + c.rise);
    EXPECT_EQ(call.released, c.rise == 1 ? 0 : -2);
    EXPECT_EQ(Count(D3D11ObjectType::Texture2D), before);
    EXPECT_EQ(call.fitResult, 0);
    EXPECT_EQ(call.count, 4);
    EXPECT_EQ(call.quality, 1);
  }
}

// With async 0 the wrapper calls the device on the worker itself. DrainJobs is still needed to
// wait for the job to end.
TEST_F(D3D11HandOverTest, AsyncZeroCallsOnTheWorkerItself) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  WorkerCall call;
  call.async = 0;
  call.device = device_;
  ASSERT_GE(QueueAsyncLoadJob(MakeJob(CreateOnWorker, &call)), 0);
  DrainJobs();
  EXPECT_EQ(call.created, S_OK);
  EXPECT_EQ(call.createdOn, call.worker);
  EXPECT_NE(call.worker, MainId());
  EXPECT_EQ(call.released, 0);
}

// A thread started with StartWorkerThread is not one of the loading workers. Its ASync calls with
// async 1 answer -1, queue nothing, and never reach the device or the context.
TEST_F(D3D11HandOverTest, AThreadThatIsNoWorkerIsRefusedAndNothingRuns) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  const int before = Count(D3D11ObjectType::Texture2D);
  struct Outcome {
    std::atomic<int> done{0};
    HRESULT created = 0;
    int cleared = 0;
    ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(1);
  } outcome;
  WorkerThread thread{};
  ASSERT_EQ(StartWorkerThread(
                &thread,
                [](WorkerThread*, void* user) {
                  auto* o = static_cast<Outcome*>(user);
                  D3D11_TEXTURE2D_DESC desc{};
                  o->created = D3D11DeviceCreateTexture2DASync(&desc, nullptr, &o->texture, 1);
                  const float colour[4] = {};
                  o->cleared = D3D11DeviceContextClearRenderTargetViewASync(nullptr, colour, 1);
                  o->done = 1;
                },
                &outcome),
            0);
  while (ResumeWorkerThread(&thread) == 0) SleepMilliseconds(0);
  while (!outcome.done) SleepMilliseconds(1);
  // Closed only after the thread has set `done`, so its writes to `outcome` are finished when
  // checked.
  CloseWorkerThread(&thread);
  EXPECT_EQ(outcome.created, -1);
  EXPECT_EQ(outcome.cleared, -1);
  // ServeMainThreadRequests answers 0 here, the case the trailing comment ties to nothing queued.
  EXPECT_EQ(ServeMainThreadRequests(), 0);   // nothing was left queued to run later
  EXPECT_EQ(device_->creates.load(), 0);
  EXPECT_EQ(context_->clears.load(), 0);
  EXPECT_EQ(Count(D3D11ObjectType::Texture2D), before);
}

// A loading worker's batch flush runs on the main thread: the queued quad
// is drawn there, the batch takes the space kind the worker asked for, and
// the result comes back (-1: this device cannot map the buffer again).
TEST_F(D3D11HandOverTest, ALoadingWorkersBatchFlushRunsOnTheMainThread) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  // The batch, the state cache and endRequest are process-wide. They are saved here and restored
  // at the end, so later tests see them as before.
  const VertexBatchD3D11 saved = VertexBatch;
  const auto savedState = std::make_unique<D3D11StateCache>(D3D11State);
  const int savedEndRequest = LibrarySystem.endRequest;
  // Whatever ran before in this process: the library is not ending and the
  // cache holds nothing.
  LibrarySystem.endRequest = 0;
  D3D11State = D3D11StateCache{};
  // Zeroed storage that the batch treats as its mapped vertex data; six vertices are queued in it.
  unsigned char vertices[6 * 28] = {};
  VertexBatch = VertexBatchD3D11{};
  VertexBatch.Buffer = reinterpret_cast<ID3D11Buffer*>(vertices);   // only handed to the fake context
  VertexBatch.MappedBase = vertices;
  VertexBatch.VertexCount = 6;
  VertexBatch.TextureUse = 1;
  VertexBatch.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  struct Flush {
    int result = -2;
  } flush;
  // The job calls the flush from a loading worker and writes its answer into `flush.result` for
  // the checks after DrainJobs.
  ASSERT_GE(QueueAsyncLoadJob(MakeJob([](AsyncLoadJob* job) { ContextOf<Flush>(job)->result = FlushVertexBatchD3D11(1, 1); },
                                      &flush)),
            0);
  DrainJobs();
  EXPECT_EQ(context_->drawThread.load(), MainId());
  EXPECT_EQ(flush.result, -1);
  // The space kind is the first argument the worker passed to the flush. After the flush the
  // vertex count is back at 0.
  EXPECT_EQ(VertexBatch.SpaceKind, 1);
  EXPECT_EQ(VertexBatch.VertexCount, 0);
  VertexBatch = saved;
  D3D11State = *savedState;
  LibrarySystem.endRequest = savedEndRequest;
}

// On the main thread with async 1 the call runs at once: one clear on the test's own thread, with
// no worker started and nothing to drain.
TEST_F(D3D11HandOverTest, TheMainThreadWithAsyncOneCallsAtOnce) {
  const float colour[4] = {};
  EXPECT_EQ(D3D11DeviceContextClearRenderTargetViewASync(nullptr, colour, 1), 0);
  EXPECT_EQ(context_->clears.load(), 1);
  EXPECT_EQ(context_->clearThread.load(), MainId());
}

}  // namespace
