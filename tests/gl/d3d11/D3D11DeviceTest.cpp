// The Direct3D 11 device of the layer: creation and its feature level, the
// profile of the graphics options, format support, shader descriptors and
// input layouts, reference counts, the main-thread rule and "d3d11.dll".
#include <gtest/gtest.h>

#include <thread>

#include "D3D11TestSupport.h"
#include "LayerTextures.h"
#include "Win32Kernel.h"

namespace MD_FILE_LOCAL {

using D3D11Test::DeviceTest;
using D3D11Test::Held;

// Sets graphics options for one test and puts the defaults back after it.
struct ScopedOptions {
  // The options given apply from construction onwards, and the destructor puts default-constructed
  // options back, so a failing expectation cannot leave options in force for the next test.
  explicit ScopedOptions(const Platform::GraphicsOptions& options) { Platform::SetGraphicsOptions(options); }
  ~ScopedOptions() { Platform::SetGraphicsOptions({}); }
};

// Runs first in this file: nothing has loaded "d3d11.dll" in the process yet.
TEST(D3D11ModuleTest, RefusesToLoadUntilOfferedThenLoads) {
  // The layer's renderer has to be started first; every later check in this test depends on it.
  ASSERT_TRUE(Platform::Gl::Start().started);
  // Default options do not offer Direct3D 11, so neither loading the module nor looking it up
  // finds it.
  Platform::SetGraphicsOptions({});
  EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleA("d3d11.dll"), nullptr);

  Platform::GraphicsOptions offered;
  offered.offerDirect3D11 = Platform::Direct3DOffer::Always;
  ScopedOptions scoped(offered);
  // The upper-case name still loads the module, so the name is matched without regard to case.
  HMODULE module = LoadLibraryA("D3D11.DLL");
  ASSERT_NE(module, nullptr);
  // Only D3D11CreateDevice is exported; the swap-chain variant is not, and looking it up gives
  // null.
  EXPECT_NE(GetProcAddress(module, "D3D11CreateDevice"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "D3D11CreateDeviceAndSwapChain"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));

  // Freed by its last holder, it is not offered again once the options stop offering it.
  Platform::SetGraphicsOptions({});
  EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleA("d3d11.dll"), nullptr);
}

// The highest level the renderer can give depends on the OpenGL version it reports, and a profile
// cap lowers it further.
TEST(D3D11CreateDeviceTest, FeatureLevelsFollowTheListAndTheProfileCap) {
  ASSERT_TRUE(Platform::Gl::Start().started);
  Platform::Gl::ContextInfo info;
  ASSERT_TRUE(Platform::Gl::Query(&info));
  // The version is compared as major * 10 + minor: 4.5 gives 45 >= 43 and so 11_0, while 3.3 gives
  // 33 and so 10_0.
  const D3D_FEATURE_LEVEL top = info.major * 10 + info.minor >= 43 ? D3D_FEATURE_LEVEL_11_0 : D3D_FEATURE_LEVEL_10_0;
  const D3D_FEATURE_LEVEL only111[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  const D3D_FEATURE_LEVEL from110[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
  const D3D_FEATURE_LEVEL just111[] = {D3D_FEATURE_LEVEL_11_1};
  struct Case {
    const char* name;
    unsigned cap;
    const D3D_FEATURE_LEVEL* levels;
    UINT count;
    HRESULT result;
    D3D_FEATURE_LEVEL level;
  };
  // In the refused cases the expected level, 9_1, is the value set before the call, so a refused
  // creation leaves the level untouched. The cap in these cases is the value of level 10_0, as the
  // case names say.
  const Case cases[] = {
      {"default list, no cap", 0, nullptr, 0, S_OK, top},
      {"cap 10_0 refuses 11_1 and 11_0", 0xa000, only111, 2, DXGI_ERROR_UNSUPPORTED, D3D_FEATURE_LEVEL_9_1},
      {"cap 10_0 takes 10_0 from 11_0, 10_0", 0xa000, from110, 2, S_OK, D3D_FEATURE_LEVEL_10_0},
      {"cap 10_0, default list", 0xa000, nullptr, 0, S_OK, D3D_FEATURE_LEVEL_10_0},
      {"11_1 alone is above the renderer", 0, just111, 1, DXGI_ERROR_UNSUPPORTED, D3D_FEATURE_LEVEL_9_1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::GraphicsOptions options;
    options.profile.levelCap = c.cap;
    ScopedOptions scoped(options);
    Held<ID3D11Device> device;
    Held<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_9_1;
    // A null list with a count of 0 asks for the default list of levels.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, c.levels, c.count, D3D11_SDK_VERSION,
                                device.out(), &level, context.out()),
              c.result);
    EXPECT_EQ(level, c.level);
    // The device and context come back only on S_OK; on any refusal both stay null.
    EXPECT_EQ(device.get() != nullptr, c.result == S_OK);
    EXPECT_EQ(context.get() != nullptr, c.result == S_OK);
  }
}

TEST(D3D11CreateDeviceTest, BadArgumentsAreRefused) {
  ASSERT_TRUE(Platform::Gl::Start().started);
  const D3D_FEATURE_LEVEL unknown[] = {static_cast<D3D_FEATURE_LEVEL>(0x1234)};
  const D3D_FEATURE_LEVEL valid[] = {D3D_FEATURE_LEVEL_10_0};
  Held<ID3D11Device> device;
  // Only hardware devices are made, so the reference driver type is refused.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                              device.out(), nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, unknown, 1, D3D11_SDK_VERSION,
                              device.out(), nullptr, nullptr),
            E_INVALIDARG);
  // A level list with a count of 0 is refused, unlike a null list with 0, which means the default
  // list.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, valid, 0, D3D11_SDK_VERSION,
                              device.out(), nullptr, nullptr),
            E_INVALIDARG);
  // None of the three refused calls wrote a device.
  EXPECT_EQ(device.get(), nullptr);
  // A probe without out-pointers answers whether a device could be made.
  D3D_FEATURE_LEVEL level{};
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, valid, 1, D3D11_SDK_VERSION, nullptr,
                              &level, nullptr),
            S_FALSE);
  // In the probe the level is still written: it is the first listed level that could be made.
  EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_0);
}

TEST_F(DeviceTest, TheDeviceAnswersItsInterfacesAndIsALayerDevice) {
  // Each answered interface is released right away, so the fixture's device keeps its count.
  const IID* answered[] = {&IID_ID3D11Device, &IID_IDXGIDevice, &IID_IDXGIDevice1, &IID_IUnknown};
  for (const IID* iid : answered) {
    void* object = nullptr;
    EXPECT_EQ(device->QueryInterface(*iid, &object), S_OK);
    ASSERT_NE(object, nullptr);
    static_cast<IUnknown*>(object)->Release();
  }
  void* unknown = nullptr;
  // An unanswered interface gives E_NOINTERFACE and sets the out pointer to null.
  EXPECT_EQ(device->QueryInterface(IID_ID3D11Texture2D, &unknown), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  // Only the device counts as a layer device; its context and a null pointer do not.
  EXPECT_TRUE(Platform::D3D11::IsLayerDevice(device.get()));
  EXPECT_FALSE(Platform::D3D11::IsLayerDevice(context.get()));
  EXPECT_FALSE(Platform::D3D11::IsLayerDevice(nullptr));
}

// Objects count their holders as Direct3D's do: the view holds its texture,
// every object holds the device.
TEST_F(DeviceTest, AViewKeepsItsTextureAndEveryObjectItsDevice) {
  // Raw pointers are used here so that each Release result shows the reference count at that step.
  ID3D11Texture2D* texture = nullptr;
  D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
  // Ours, the view's: two. Dropping ours leaves the view's.
  EXPECT_EQ(texture->Release(), 1u);
  ID3D11Resource* resource = nullptr;
  // GetResource adds a reference and returns the texture itself, which is why the Release below
  // returns 1.
  view->GetResource(&resource);
  EXPECT_EQ(resource, static_cast<ID3D11Resource*>(texture));
  EXPECT_EQ(resource->Release(), 1u);
  Platform::D3D11::GlTexture gl;
  // The resource maps back to its OpenGL texture, whose width and format follow the description.
  EXPECT_TRUE(Platform::D3D11::GlTextureOf(resource, &gl));
  EXPECT_EQ(gl.width, 4u);
  EXPECT_EQ(gl.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  // The device: ours, the context's, the view's and the texture's.
  EXPECT_EQ(device->AddRef(), 5u);
  EXPECT_EQ(device->Release(), 4u);
  // Dropping the view's last reference frees the view, and with it the texture it held. The device
  // loses both holders and is left with ours and the context's: the AddRef shows 3.
  EXPECT_EQ(view->Release(), 0u);
  EXPECT_EQ(device->AddRef(), 3u);
  EXPECT_EQ(device->Release(), 2u);
}

TEST_F(DeviceTest, AMaskedFormatHasNoSupportAndCannotBeCreated) {
  UINT support = 0;
  // On the fixture's default device, B5G6R5 is supported as a 2-D texture.
  EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT_B5G6R5_UNORM, &support), S_OK);
  EXPECT_NE(support & D3D11_FORMAT_SUPPORT_TEXTURE2D, 0u);
  UINT levels = 0;
  // Single sampling reports one quality level.
  EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 1, &levels), S_OK);
  EXPECT_EQ(levels, 1u);

  Platform::GraphicsOptions options;
  // Masking applies to devices made while these options are set, here the device named masked.
  options.profile.maskedFormats = {DXGI_FORMAT_B5G6R5_UNORM};
  options.profile.maskedSampleCounts = {4};
  ScopedOptions scoped(options);
  Held<ID3D11Device> masked;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                              masked.out(), nullptr, nullptr),
            S_OK);
  // The output is preset to non-zero values so that the checks below show a refusal clears it to
  // 0.
  support = 0xFFFF;
  EXPECT_EQ(masked->CheckFormatSupport(DXGI_FORMAT_B5G6R5_UNORM, &support), E_FAIL);
  EXPECT_EQ(support, 0u);
  levels = 7;
  EXPECT_EQ(masked->CheckMultisampleQualityLevels(DXGI_FORMAT_B5G6R5_UNORM, 1, &levels), S_OK);
  EXPECT_EQ(levels, 0u);
  // A masked sample count gives 0 quality levels even for a format that is not masked.
  EXPECT_EQ(masked->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
  EXPECT_EQ(levels, 0u);
  D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_B5G6R5_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // The out pointer is preset to a non-null value so that the next check shows a refused creation
  // writes null.
  ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(&desc);
  EXPECT_EQ(masked->CreateTexture2D(&desc, nullptr, &texture), E_INVALIDARG);
  EXPECT_EQ(texture, nullptr);
  // The device made before keeps the profile it was made with.
  Held<ID3D11Texture2D> before;
  // The fixture's device was made under the default options, so the masked format still creates
  // there.
  EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, before.out()), S_OK);
}

TEST_F(DeviceTest, TextureDescriptionsOutsideDirect3DsRulesAreRefused) {
  const D3D11_TEXTURE2D_DESC good{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
  struct Case {
    const char* name;
    void (*change)(D3D11_TEXTURE2D_DESC*);
  };
  // Each case changes one field of the good description. An 8 x 8 texture has 4 mip levels, so 5
  // is too many. Staging, depth and immutable all clash with the shader-resource binding or the
  // colour format of good. A cube needs a whole number of faces, and 5 is not one.
  const Case cases[] = {
      {"zero width", [](D3D11_TEXTURE2D_DESC* d) { d->Width = 0; }},
      {"more mips than the chain", [](D3D11_TEXTURE2D_DESC* d) { d->MipLevels = 5; }},
      {"unknown format", [](D3D11_TEXTURE2D_DESC* d) { d->Format = static_cast<DXGI_FORMAT>(5000); }},
      {"no samples", [](D3D11_TEXTURE2D_DESC* d) { d->SampleDesc.Count = 0; }},
      {"staging with bindings", [](D3D11_TEXTURE2D_DESC* d) { d->Usage = D3D11_USAGE_STAGING; }},
      {"depth format bound for sampling", [](D3D11_TEXTURE2D_DESC* d) { d->Format = DXGI_FORMAT_D32_FLOAT; }},
      {"colour format bound for depth", [](D3D11_TEXTURE2D_DESC* d) { d->BindFlags = D3D11_BIND_DEPTH_STENCIL; }},
      {"cube of 5 faces", [](D3D11_TEXTURE2D_DESC* d) {
         d->ArraySize = 5;
         d->MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
       }},
      {"immutable without data", [](D3D11_TEXTURE2D_DESC* d) { d->Usage = D3D11_USAGE_IMMUTABLE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D11_TEXTURE2D_DESC desc = good;
    c.change(&desc);
    Held<ID3D11Texture2D> texture;
    // Every refusal leaves the out pointer null.
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.out()), E_INVALIDARG);
    EXPECT_EQ(texture.get(), nullptr);
  }
  Held<ID3D11Texture2D> texture;
  EXPECT_EQ(device->CreateTexture2D(&good, nullptr, texture.out()), S_OK);
  D3D11_TEXTURE2D_DESC full = good;
  // A mip count of 0 asks for the whole chain down to 1 x 1.
  full.MipLevels = 0;
  Held<ID3D11Texture2D> chain;
  ASSERT_EQ(device->CreateTexture2D(&full, nullptr, chain.out()), S_OK);
  D3D11_TEXTURE2D_DESC read{};
  chain->GetDesc(&read);
  EXPECT_EQ(read.MipLevels, 4u);  // 8, 4, 2, 1
}

// Shader bytes are the layer's descriptors: anything else is refused.
TEST_F(DeviceTest, ForeignOrDamagedShaderBytesAreRefused) {
  const std::vector<unsigned char> vertex = D3D11Test::VertexDescriptor("SimpleTransferVertexShader", 2);
  const std::vector<unsigned char> pixel = D3D11Test::PixelDescriptor("SimpleTransferPixelShader");
  const std::vector<unsigned char> unknown = D3D11Test::PixelDescriptor("NoSuchProgram");
  // These bytes begin like compiled Direct3D bytecode; the layer accepts only its own descriptors.
  const unsigned char dxbc[] = {'D', 'X', 'B', 'C', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 0, 0, 0};
  // A single extra byte after a valid descriptor is refused, so the length given must match the
  // descriptor exactly.
  std::vector<unsigned char> trailing = vertex;
  trailing.push_back(0);
  Held<ID3D11VertexShader> vs;
  Held<ID3D11PixelShader> ps;
  EXPECT_EQ(device->CreateVertexShader(vertex.data(), vertex.size(), nullptr, vs.out()), S_OK);
  EXPECT_EQ(device->CreatePixelShader(pixel.data(), pixel.size(), nullptr, ps.out()), S_OK);
  struct Case {
    const char* name;
    const void* bytes;
    std::size_t length;
  };
  const Case vertexCases[] = {
      {"compiled bytecode of a game", dxbc, sizeof dxbc},
      {"cut short", vertex.data(), vertex.size() - 3},
      {"bytes after the end", trailing.data(), trailing.size()},
      {"a pixel program", pixel.data(), pixel.size()},
      {"no bytes", nullptr, 0},
  };
  for (const Case& c : vertexCases) {
    SCOPED_TRACE(c.name);
    Held<ID3D11VertexShader> shader;
    EXPECT_EQ(device->CreateVertexShader(c.bytes, c.length, nullptr, shader.out()), E_INVALIDARG);
    EXPECT_EQ(shader.get(), nullptr);
  }
  Held<ID3D11PixelShader> shader;
  // A descriptor naming an unknown program is refused, as is one whose stage is not the stage
  // being created.
  EXPECT_EQ(device->CreatePixelShader(unknown.data(), unknown.size(), nullptr, shader.out()), E_INVALIDARG);
  EXPECT_EQ(device->CreatePixelShader(vertex.data(), vertex.size(), nullptr, shader.out()), E_INVALIDARG);
}

TEST_F(DeviceTest, InputLayoutsMatchTheSignatureBySemantic) {
  const std::vector<unsigned char> signature = D3D11Test::VertexDescriptor("SimpleTransferVertexShader", 2);
  // The third element's semantic is in lower case, and the layout is still accepted against the
  // signature's TEXCOORD1. Semantics are therefore matched without regard to case. APPEND_ALIGNED
  // places that element after the one at offset 8, at 16.
  const D3D11_INPUT_ELEMENT_DESC transfer[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"texcoord", 1, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  const D3D11_INPUT_ELEMENT_DESC withColour[] = {
      transfer[0], transfer[1], transfer[2],
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  const unsigned char foreign[] = {'D', 'X', 'B', 'C', 0, 0, 0, 0};
  Held<ID3D11InputLayout> layout;
  EXPECT_EQ(device->CreateInputLayout(transfer, 3, signature.data(), signature.size(), layout.out()), S_OK);
  Held<ID3D11InputLayout> refused;
  // A COLOR element that the signature does not name makes the whole layout refused.
  EXPECT_EQ(device->CreateInputLayout(withColour, 4, signature.data(), signature.size(), refused.out()),
            E_INVALIDARG);
  EXPECT_EQ(device->CreateInputLayout(transfer, 2, signature.data(), signature.size(), refused.out()),
            E_INVALIDARG);  // TEXCOORD1 of the signature is fed by nothing
  // A signature that is not a layer descriptor is refused.
  EXPECT_EQ(device->CreateInputLayout(transfer, 3, foreign, sizeof foreign, refused.out()), E_INVALIDARG);
  // None of the refused calls wrote a layout.
  EXPECT_EQ(refused.get(), nullptr);
}

// Every method answers DXGI_ERROR_INVALID_CALL off the main thread (void
// methods do nothing) and makes nothing.
TEST_F(DeviceTest, CallsFromAnotherThreadAreRefused) {
  Held<ID3D11Buffer> buffer;
  D3D11_BUFFER_DESC bufferDesc{64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  // The buffer is made on the main thread, so only its use from the other thread is tested.
  ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, buffer.out()), S_OK);
  HRESULT create = S_OK, support = S_OK, map = S_OK, make = S_OK;
  ID3D11Texture2D* texture = nullptr;
  ID3D11Device* otherDevice = nullptr;
  // The lambda writes its results through captured references; they are read only after join.
  std::thread other([&] {
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    create = device->CreateTexture2D(&desc, nullptr, &texture);
    UINT bits = 0;
    support = device->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, &bits);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    map = context->Map(buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    const float colour[4] = {1, 1, 1, 1};
    // A void method called off the main thread does nothing, even with a null view.
    context->ClearRenderTargetView(nullptr, colour);
    make = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                             &otherDevice, nullptr, nullptr);
  });
  other.join();
  EXPECT_EQ(create, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(support, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(map, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(make, DXGI_ERROR_INVALID_CALL);
  // Device creation off the main thread is refused as well, and no device is written.
  EXPECT_EQ(otherDevice, nullptr);
  // The buffer was not left mapped: the main thread maps it now.
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(context->Map(buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  context->Unmap(buffer.get(), 0);
}

TEST(ShaderDescriptorTest, WrittenDescriptorsReadBackAndEveryCutIsRefused) {
  Platform::D3D11::ShaderDescriptor descriptor;
  descriptor.stage = Platform::D3D11::ShaderStage::kVertex;
  // The name is 27 characters, counted in the byte total below as 4 + 27.
  descriptor.program = "SimpleTransfer8VertexShader";
  descriptor.defines = {"EIGHT", "SCALE=2"};
  descriptor.inputs = {{"POSITION", 0, 2}, {"TEXCOORD", 7, 2}};
  const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(descriptor);
  // Magic, version, stage: 12; name: 4 + 27; define count: 4; the defines:
  // 4 + 5 and 4 + 7; input count: 4; each input: 4 + 8 + 4 + 4.
  EXPECT_EQ(bytes.size(), 12u + 31u + 4u + 9u + 11u + 4u + 20u + 20u);
  Platform::D3D11::ShaderDescriptor read;
  // Parsing the built bytes gives back the program, the defines and the inputs in the order they
  // were written.
  ASSERT_TRUE(Platform::D3D11::ParseShaderDescriptor(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.program, descriptor.program);
  EXPECT_EQ(read.defines, descriptor.defines);
  ASSERT_EQ(read.inputs.size(), 2u);
  EXPECT_EQ(read.inputs[1].semantic, "TEXCOORD");
  EXPECT_EQ(read.inputs[1].index, 7u);
  // Every shorter length, including 0, is refused, so no field can be read past the given length.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(Platform::D3D11::ParseShaderDescriptor(bytes.data(), length, &read)) << length;
  }
}


// State descriptions are checked where they are used: a blend description
// without independent blending uses only its first target (the rest is often
// left zeroed), and stencil operations count only with stencil on.
TEST_F(DeviceTest, StateDescriptionsAreCheckedWhereTheyAreUsed) {
  D3D11_BLEND_DESC blend{};
  // Only the first target is filled in, with blending off and every colour channel written.
  blend.RenderTarget[0] = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                           D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  Held<ID3D11BlendState> firstOnly;
  EXPECT_EQ(device->CreateBlendState(&blend, firstOnly.out()), S_OK);
  blend.IndependentBlendEnable = TRUE;  // now the zeroed targets are used, and invalid
  Held<ID3D11BlendState> independent;
  EXPECT_EQ(device->CreateBlendState(&blend, independent.out()), E_INVALIDARG);
  EXPECT_EQ(independent.get(), nullptr);

  D3D11_DEPTH_STENCIL_DESC depth{};
  // Only the depth function is set; with stencil off, the zeroed stencil operations are not
  // checked.
  depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
  Held<ID3D11DepthStencilState> stencilOff;
  EXPECT_EQ(device->CreateDepthStencilState(&depth, stencilOff.out()), S_OK);
  depth.StencilEnable = TRUE;  // zeroed stencil operations are not operations
  Held<ID3D11DepthStencilState> stencilOn;
  EXPECT_EQ(device->CreateDepthStencilState(&depth, stencilOn.out()), E_INVALIDARG);
}


// The count an object holds now: one AddRef and Release around the asking.
ULONG HeldCount(IUnknown* object) {
  // Release returns the count after its own decrement, which is the count the object held before
  // this call.
  object->AddRef();
  return object->Release();
}

TEST_F(DeviceTest, ClearStateLetsGoOfEveryBindingAndFlushKeepsThem) {
  Held<ID3D11Texture2D> texture;
  // The texture is bindable both as a target and for sampling, so the views below can both be made
  // on it.
  MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, nullptr, 0,
              &texture);
  Held<ID3D11RenderTargetView> target;
  ASSERT_EQ(device->CreateRenderTargetView(texture.get(), nullptr, target.out()), S_OK);
  Held<ID3D11ShaderResourceView> view;
  ASSERT_EQ(device->CreateShaderResourceView(texture.get(), nullptr, view.out()), S_OK);
  D3D11_BUFFER_DESC bufferDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  Held<ID3D11Buffer> buffer;
  ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, buffer.out()), S_OK);

  // Only our Held pointers hold them before binding.
  const ULONG targetAlone = HeldCount(target.get());
  const ULONG viewAlone = HeldCount(view.get());
  const ULONG bufferAlone = HeldCount(buffer.get());
  ID3D11RenderTargetView* targets[] = {target.get()};
  context->OMSetRenderTargets(1, targets, nullptr);
  ID3D11ShaderResourceView* views[] = {view.get()};
  // Slot 3 is used so that ClearState is shown to release bindings beyond slot 0.
  context->PSSetShaderResources(3, 1, views);
  ID3D11Buffer* buffers[] = {buffer.get()};
  const UINT stride = 16, offset = 0;
  context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
  // Each binding adds exactly one reference to what it binds.
  EXPECT_EQ(HeldCount(target.get()), targetAlone + 1);
  EXPECT_EQ(HeldCount(view.get()), viewAlone + 1);
  EXPECT_EQ(HeldCount(buffer.get()), bufferAlone + 1);

  // Flush keeps every binding and so every reference it holds.
  context->Flush();
  EXPECT_EQ(HeldCount(target.get()), targetAlone + 1);

  context->ClearState();
  // ClearState releases every binding, bringing each count back to what only the Held pointers
  // hold.
  EXPECT_EQ(HeldCount(target.get()), targetAlone);
  EXPECT_EQ(HeldCount(view.get()), viewAlone);
  EXPECT_EQ(HeldCount(buffer.get()), bufferAlone);
  // Binding again after a clear works as before.
  context->OMSetRenderTargets(1, targets, nullptr);
  EXPECT_EQ(HeldCount(target.get()), targetAlone + 1);
  // The second binding is cleared too, so the context holds nothing when the Held pointers release
  // their objects.
  context->ClearState();
}

TEST_F(DeviceTest, TheFrameLatencyTakesOneToSixteenAndZeroMeansThree) {
  Held<IDXGIDevice1> dxgi;
  // The frame latency is set and read through the device's IDXGIDevice1 interface.
  ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(dxgi.out())), S_OK);
  struct Case {
    UINT set;
    HRESULT result;
    UINT read;
  };
  // The cases depend on their order. 17 is refused and the value set by the previous case, 16,
  // stays. 0 is accepted and reads back as 3.
  const Case cases[] = {{1, S_OK, 1}, {16, S_OK, 16}, {17, E_INVALIDARG, 16}, {0, S_OK, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(dxgi->SetMaximumFrameLatency(c.set), c.result);
    UINT read = 0;
    EXPECT_EQ(dxgi->GetMaximumFrameLatency(&read), S_OK);
    EXPECT_EQ(read, c.read);
  }
  // Reading the latency into a null pointer is refused.
  EXPECT_EQ(dxgi->GetMaximumFrameLatency(nullptr), E_INVALIDARG);
}

}  // namespace
