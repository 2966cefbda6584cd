// The objects of the layer's Direct3D 9 device, shared by its source files.
//
// What the device provides:
//  1. Pools as Direct3D 9 has them: a default-pool resource lives in a GL
//     texture; a managed one in a GL texture and a copy in memory, which its
//     locks write and their unlocks send on; system-memory and scratch ones
//     in memory only. YUV surfaces live in memory whatever their pool.
//  2. GL textures keep row 0 as Direct3D's top row, so Direct3D's window
//     coordinates are GL's own: viewports, scissors, rectangles and read-backs
//     need no flipping.
//  3. Surfaces of a texture, and the back buffer and the implicit depth
//     surface, count with their container (the texture, or the device), as
//     Direct3D 9's do; every other object keeps its device alive.
//  4. Every method of the Direct3D object and the device, and every lock of
//     an image in GL, runs on the video thread only (D3DERR_INVALIDCALL off
//     it); images and buffers in memory lock on any thread. A last Release
//     off the video thread leaves its GL textures to be deleted at the
//     device's next call there.
//  5. Shaders are the layer's shader descriptors; a vertex/pixel pair becomes
//     a GL program at its first draw, kept by the device (D3D9Shaders.cpp).
//  6. Without shaders a draw runs the fixed pipeline: a GL program generated
//     for the settings that shape it (FixedKey), made at the first draw with
//     those settings and kept by the device; values are uniforms
//     (D3D9Fixed.cpp). Vertex blending, texture-coordinate generation and
//     point sizes are left out.
// The GL context is the layer's one (Platform::Gl), current on the thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "D3D9Formats.h"
#include "GlWindowTarget.h"
#include "PlatformCom.h"
#include "PlatformPresent.h"
#include "ShaderDescriptor.h"
#include "Win32D3D9.h"

namespace Platform::D3D9 {

class Device;

// GL's wrap mode for a texture address mode, and GL's primitive mode for a
// primitive type: both draw paths, fixed and programmable, use them.
int GlWrapOf(DWORD address);
unsigned GlModeOf(D3DPRIMITIVETYPE type);

bool OnVideoThread();

// GL textures whose last holder went away off the video thread; deleted at
// the next call that runs there.
void DeleteTextureLater(unsigned name);
void DeleteLeftTextures();

// Before the layer's own GL work: whatever other users of the context left
// (the Direct3D 11 layer's clip control, discard, scissor, masks, sRGB
// writes, multisample and polygon settings) is set back to what Direct3D 9's
// operations assume, and names let go off the video thread are deleted.
void PrepareGl();
// After the layer's own GL work: the Direct3D 11 contexts apply their state
// again, and the transfer settings are back at GL's defaults.
void TouchedGl();
// How many times the layer has handed GL textures back: a framebuffer that
// remembers a texture by name may only trust the name while this stays the
// same, since GL gives a deleted name out again.
std::uint64_t TextureDeletions();

// One image of a resource: a level of a texture (of a cube face), or a
// stand-alone surface. `gl` names the GL texture (0: the image lives in
// `memory` only).
struct ImagePlace {
  unsigned gl = 0;
  unsigned target = 0;      // GL_TEXTURE_2D, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face
  unsigned bindTarget = 0;  // the target the texture binds to
  unsigned level = 0;
};

// Moves a rectangle of rows (top row first, `pitch` bytes apart; block rows
// for compressed formats) into the image, and reads a whole image out of it.
void UploadRect(const FormatInfo& format, const ImagePlace& place, const RECT& rect, const std::uint8_t* rows,
                std::size_t pitch);
void ReadImage(const FormatInfo& format, const ImagePlace& place, unsigned width, unsigned height,
               std::uint8_t* out);
// A framebuffer (the layer's one for transfers) with the image attached as
// its colour or depth attachment; false when GL refuses it.
bool AttachForTransfer(unsigned framebufferTarget, const FormatInfo& format, const ImagePlace& place);

class Surface;

// What the device's bindings (render targets, depth surface, textures) hold:
// a count that keeps the object but not its device alive, so that a device
// released with objects still bound goes, and lets go of them as it goes.
class Bindable {
 public:
  virtual void BindRef() = 0;
  virtual void BindRelease() = 0;

 protected:
  ~Bindable() = default;
};

// What the three kinds of texture share: the GL texture and the memory
// copies of their images.
class TextureStore {
 public:
  ~TextureStore();
  const FormatInfo* format = nullptr;
  D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  DWORD usage = 0;
  unsigned width = 0, height = 0, depth = 1, levels = 1, faces = 1;
  unsigned gl = 0;  // 0 in the memory pools
  unsigned bindTarget = 0;
  // Per face x level (face-major): the image in memory (managed and memory
  // pools), empty otherwise.
  std::vector<std::vector<std::uint8_t>> memory;
  // Part of a system-memory texture changed since the last UpdateTexture
  // (level-0 rectangle; whole when `allDirty`).
  bool dirty = true;
  bool allDirty = true;
  RECT dirtyRect{};

  unsigned LevelWidth(unsigned level) const { return width >> level == 0 ? 1 : width >> level; }
  unsigned LevelHeight(unsigned level) const { return height >> level == 0 ? 1 : height >> level; }
  unsigned LevelDepth(unsigned level) const { return depth >> level == 0 ? 1 : depth >> level; }
  bool InMemory() const { return pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH; }
  ImagePlace PlaceOf(unsigned face, unsigned level) const;
  void MarkDirty(unsigned level, const RECT* rect);
  // Makes the GL texture and the memory copies; false when GL refuses it.
  bool Make();
};

// A surface: the layer's object behind every IDirect3DSurface9.
class Surface final : public IDirect3DSurface9, public Bindable {
 public:
  // A surface of a texture (counting, and bound, with `container`).
  Surface(IUnknown* container, Bindable* binding, TextureStore* store, unsigned face, unsigned level);
  // A stand-alone surface; with `container` null it keeps `device` alive and
  // counts for itself, else it counts with the container.
  Surface(Device* device, IUnknown* container, const FormatInfo* format, const D3DSURFACE_DESC& desc, bool lockable);
  ~Surface();
  // Makes a stand-alone surface's storage; false when GL refuses it.
  bool Make();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  void BindRef() override;
  void BindRelease() override;

  const FormatInfo* format() const { return format_; }
  const D3DSURFACE_DESC& desc() const { return desc_; }
  ImagePlace place() const;
  bool InGl() const { return place().gl != 0; }
  bool IsRenderTarget() const { return (desc_.Usage & D3DUSAGE_RENDERTARGET) != 0; }
  bool IsDepth() const { return (desc_.Usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
  unsigned samples() const { return samples_; }
  bool locked() const { return locked_; }
  // The image in memory (memory and managed pools, YUV), or null.
  std::vector<std::uint8_t>* Memory();
  std::size_t Pitch() const { return RowBytes(*format_, desc_.Width); }
  // Sends the memory copy of a managed surface's rectangle to GL.
  void SendManaged(const RECT& rect);
  // The container's store, null for a stand-alone surface.
  TextureStore* store() const { return store_; }
  // What the surface counts with (null: itself).
  IUnknown* container() const { return container_; }

 private:
  std::atomic<ULONG> refs_{1};
  std::atomic<ULONG> binds_{0};
  Device* device_ = nullptr;       // stand-alone only; null once the last count went
  IUnknown* container_ = nullptr;  // counts instead of the surface
  Bindable* binding_ = nullptr;    // a texture surface's texture
  TextureStore* store_ = nullptr;
  unsigned face_ = 0;
  unsigned level_ = 0;
  const FormatInfo* format_ = nullptr;
  D3DSURFACE_DESC desc_{};
  bool lockable_ = false;
  unsigned samples_ = 1;
  // A stand-alone surface's own storage.
  unsigned gl_ = 0;
  unsigned glTarget_ = 0;
  std::vector<std::uint8_t> memory_;
  // The lock in progress.
  bool locked_ = false;
  RECT lockRect_{};
  DWORD lockFlags_ = 0;
  std::vector<std::uint8_t> staging_;
};

// The layer's object behind an interface it made, or null.
Surface* SurfaceOf(IDirect3DSurface9* surface);
TextureStore* StoreOf(IDirect3DBaseTexture9* texture);

// What buffers, shaders and declarations share: the caller's count, and the
// device's bindings (a count that keeps the object but not the device alive,
// as Bindable says). The caller's counts keep the device alive, counted with
// the object's pool.
template <typename Interface>
class DeviceBound : public Interface, public Bindable {
 public:
  explicit DeviceBound(Device* device, D3DPOOL pool = D3DPOOL_MANAGED);
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  void BindRef() override { ++binds_; }
  void BindRelease() override;

 protected:
  virtual ~DeviceBound() = default;

 private:
  std::atomic<ULONG> refs_{1};
  std::atomic<ULONG> binds_{0};
  Device* device_;
  D3DPOOL pool_;
};

// ---- buffers ----
template <typename Interface, typename Desc>
class Buffer final : public DeviceBound<Interface> {
 public:
  Buffer(Device* device, const Desc& desc, const IID* own);
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery<Interface>(this, iid, own_, object); }
  D3DRESOURCETYPE GetType() override { return desc_.Type; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(Desc* desc) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  const Desc& desc() const { return desc_; }

 private:
  Desc desc_;
  const IID* own_;
  std::vector<std::uint8_t> bytes_;
  bool locked_ = false;
};
using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// Makes the three kinds of texture; D3DERR_INVALIDCALL for what Direct3D 9
// refuses, D3DERR_OUTOFVIDEOMEMORY when GL refuses the texture.
HRESULT MakeTexture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                    D3DPOOL pool, IDirect3DTexture9** texture);
HRESULT MakeCubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DCubeTexture9** texture);
HRESULT MakeVolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture);

// ---- the Direct3D object's answers, shared with the device ----
// Whether the profile masks the format.
bool FormatMasked(D3DFORMAT format);
// Whether the profile masks the format for textures (not for surfaces).
bool TextureFormatMasked(D3DFORMAT format);
// The check of a format for a resource type and usage, as CheckDeviceFormat
// answers it (D3D_OK or D3DERR_NOTAVAILABLE).
HRESULT CheckFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);
// The capabilities of the layer's one adapter kind.
D3DCAPS9 MakeCaps(UINT adapter);
// The display mode an adapter (an SDL display) shows now.
bool CurrentDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
UINT AdapterCount();

// ---- shaders and vertex declarations ----
// A shader: the descriptor its byte code is, checked against the layer's
// programs when it is made; GL sees it only at the first draw that uses it.
template <typename Interface>
class Shader final : public DeviceBound<Interface> {
 public:
  Shader(Device* device, Platform::D3D11::ShaderDescriptor descriptor, const IID* own);
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery<Interface>(this, iid, own_, object); }
  const Platform::D3D11::ShaderDescriptor& descriptor() const { return descriptor_; }
  // The descriptor's bytes: equal shaders share a linked program.
  const std::string& key() const { return key_; }

 private:
  Platform::D3D11::ShaderDescriptor descriptor_;
  std::string key_;
  const IID* own_;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

class VertexDeclaration final : public DeviceBound<IDirect3DVertexDeclaration9> {
 public:
  VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }

 private:
  std::vector<D3DVERTEXELEMENT9> elements_;
};

// The shader constant registers of one stage.
struct ShaderConstants {
  explicit ShaderConstants(std::size_t floatRegisters) : floats(floatRegisters * 4, 0.0f) {}
  std::vector<float> floats;
  std::array<int, 16 * 4> ints{};
  std::array<int, 16> bools{};
  // Bumped at every change of the float, int and bool registers.
  std::array<std::uint64_t, 3> versions{1, 1, 1};
};

// A linked vertex/pixel pair and what it was last sent.
struct LinkedProgram {
  unsigned program = 0;
  // The uniform arrays of the constant registers: vertex float, int, bool,
  // then pixel float, int, bool (-1: the programs declare none).
  std::array<int, 6> constants{-1, -1, -1, -1, -1, -1};
  std::array<std::uint64_t, 6> uploaded{};
  int halfPixel = -1;
  int alphaFunction = -1;
  int alphaReference = -1;
  // A pixel program fed by the fixed vertex stage: the locations of that
  // stage's uniforms (D3D9Fixed.cpp); empty beside a vertex shader.
  std::vector<int> fixedUniforms;
};

// The GLSL of a shader's program with the layer's wrapper around its main;
// empty for a program the layer does not have.
std::string ProgramSourceOf(const Platform::D3D11::ShaderDescriptor& descriptor, bool flat);
// Looks up a freshly linked program's uniforms and ties its samplers to
// their units.
void LocateProgramUniforms(LinkedProgram* linked);

// ---- the device ----
class SwapChain;

struct RenderStates {
  std::map<DWORD, DWORD> values;
};

// Samplers: pixel samplers 0..15, then the four vertex samplers
// (D3DVERTEXTEXTURESAMPLER0..3) in slots 16..19.
inline constexpr DWORD kPixelSamplerCount = 16;
inline constexpr DWORD kSamplerSlotCount = kPixelSamplerCount + 4;
using SamplerStates = std::array<DWORD, D3DSAMP_MAXANISOTROPY + 1>;
// The slot of a sampler number, or kSamplerSlotCount for none.
DWORD SamplerSlot(DWORD sampler);
// Sets a GL sampler object as a Direct3D 9 sampler's states ask.
void ApplySamplerStates(unsigned sampler, const SamplerStates& states);

// The fixed pipeline's settings as the game last gave them.
inline constexpr DWORD kFixedStageCount = 8;
inline constexpr DWORD kStageStateCount = D3DTSS_RESULTARG + 1;
struct FixedFunctionStates {
  std::array<std::array<DWORD, kStageStateCount>, kFixedStageCount> stages{};
  std::map<DWORD, D3DMATRIX> transforms;   // absent: identity
  std::map<DWORD, D3DLIGHT9> lights;       // absent: a white directional light down +z
  std::map<DWORD, bool> lightEnabled;      // absent: off
  D3DMATERIAL9 material{};
  FixedFunctionStates();
};

// What makes one fixed-function program differ from another (the values
// that only feed its uniforms are not part of it):
//  word 0: the vertex layout: bit 0 pre-transformed, 1 normal, 2 diffuse,
//    3 specular, bits 4..6 position floats, then 3 bits per coordinate set
//    0..7 from bit 8 (its floats, 0 when absent);
//  word 1: bit 0 lighting, bits 1..16 the types of up to eight enabled lights
//    (2 bits each, 0 none), bits 17..24 the diffuse, specular, ambient and
//    emissive colour sources (2 bits each), 25 specular added, 26 local
//    viewer, 27 normalised normals, bits 28..30 the fog (0 none, 1..3 the
//    vertex fog mode, 4 the specular alpha, 5..7 the table fog mode), bits
//    31..34 the alpha-test function (0 no test), 35 flat shading;
//  words 2..9: per stage until the first disabled colour operation: bits
//    0..4 colour operation, 5..10 and 11..16 its arguments, 17..21 alpha
//    operation, 22..27 and 28..33 its arguments, 34 result to TEMP, 35..37
//    coordinate set, 38..40 transform count, 41 projected, 42..43 the texture
//    kind (0 none, 1 plain, 2 cube, 3 volume); zero after the last stage.
struct FixedKey {
  std::array<std::uint64_t, 2 + kFixedStageCount> words{};
  bool operator==(const FixedKey&) const = default;
};
struct FixedKeyHash {
  std::size_t operator()(const FixedKey& key) const;
};

// A linked fixed-function program and its uniforms' locations.
struct FixedProgram {
  unsigned program = 0;
  std::vector<int> uniforms;
};

class Device final : public IDirect3DDevice9Ex {
 public:
  Device(IDirect3D9* parent, bool ex, UINT adapter, HWND focus, DWORD behaviour);
  ~Device();
  // Makes the swap chain, its back buffer and the implicit depth surface.
  HRESULT Start(D3DPRESENT_PARAMETERS* parameters);
  // Counts the device, once started, among those made, with the default-pool
  // objects of the other devices alive at that moment.
  void CountAsMade() const;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  // A release that leaves the device held by its objects alone, some of
  // them in the default pool, says so on the debugger output: such objects
  // are what a Reset refuses and what a caller usually forgot.
  ULONG Release() override;
  // The counts the device's own objects (textures, buffers, stand-alone
  // surfaces) hold, kept apart from the callers'.
  void HeldBy(D3DPOOL pool);
  void LetGoBy(D3DPOOL pool);

  HRESULT TestCooperativeLevel() override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND windowOverride, const RGNDATA* dirtyRegion) override;
  HRESULT SetDialogBoxMode(BOOL enable) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            HANDLE* shared) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                             BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const POINT* destPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetMaximumFrameLatency(UINT maxLatency) override;
  HRESULT GetMaximumFrameLatency(UINT* maxLatency) override;
  HRESULT CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader) override;
  HRESULT CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT SetVertexShaderConstantF(UINT start, const float* values, UINT count) override;
  HRESULT SetVertexShaderConstantI(UINT start, const int* values, UINT count) override;
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count) override;
  HRESULT SetPixelShaderConstantF(UINT start, const float* values, UINT count) override;
  HRESULT SetPixelShaderConstantI(UINT start, const int* values, UINT count) override;
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* values, UINT count) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount, UINT primitiveCount,
                                 const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                 UINT stride) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex, UINT vertexCount,
                               UINT startIndex, UINT primitiveCount) override;

  // How many vertex/pixel pairs the device has linked into GL programs, and
  // how many uploads of a constant register array it made (for the tests).
  unsigned programLinks() const { return programLinks_; }
  // How many fixed-function programs the device has generated and linked.
  unsigned fixedProgramLinks() const { return fixedProgramLinks_; }
  unsigned constantUploads() const { return constantUploads_; }

  bool ex() const { return ex_; }
  // A present of swap chain 0: counts towards a scripted loss. Answers
  // whether the present fails for a loss (a loss scripted for after it
  // leaves this one to show).
  bool PresentLosesDevice();
  bool lost() const { return lost_; }
  // The layer's framebuffers for the source and the destination of transfers
  // (draws and clears go through a framebuffer of their own).
  unsigned ReadFramebuffer();
  unsigned DrawFramebuffer();

 private:
  // Binds the render targets and the depth surface to the drawing
  // framebuffer; false when GL finds it incomplete.
  bool BindTargets(bool withDepth);
  // One attachment point of the target framebuffer as BindTargets last set
  // it: GL's attachment, texture target, name and level (all 0 for none).
  struct TargetAttachment {
    unsigned attachment = 0;
    unsigned target = 0;
    unsigned name = 0;
    unsigned level = 0;
    bool operator==(const TargetAttachment&) const = default;
  };
  HRESULT StretchYuv(Surface* source, const RECT& sourceRect, Surface* dest, const RECT& destRect,
                     D3DTEXTUREFILTERTYPE filter);
  void ApplyDrawState();
  void EndGlDraw();
  // Binds `gl` (of `target`) on texture unit `stage` with the stage's
  // sampler states.
  void BindStageTexture(unsigned stage, unsigned target, unsigned gl);
  // Copies `count` vertices of `stride` bytes into the draw's vertex buffer,
  // bound with the draw's vertex array.
  void UploadVertices(const void* vertices, UINT count, UINT stride);
  // DrawPrimitiveUP without a vertex shader: a program made for the key of
  // the fixed pipeline's settings (D3D9Fixed.cpp), or, with a pixel shader,
  // the fixed vertex stage linked with the pixel shader's program.
  HRESULT DrawFixed(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride);
  // The key's program, made at its first use; null when it does not link.
  FixedProgram* FixedProgramFor(const FixedKey& key);
  // The fixed vertex stage of the key feeding the pixel shader's program,
  // linked at its first use; null when it does not link.
  LinkedProgram* FixedVertexProgramFor(const FixedKey& key, PixelShader* pixel);
  // A pixel program's constants, alpha test and textures for a draw.
  void BindPixelProgramInputs(LinkedProgram* linked);
  void ReleaseFixed();
  // DrawPrimitiveUP with shaders bound.
  HRESULT DrawProgrammable(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride);
  // The pair's program, linked at its first use; null when it does not link.
  // `flat`: D3DSHADE_FLAT, the colours of each primitive's first vertex.
  LinkedProgram* ProgramFor(VertexShader* vertex, PixelShader* pixel, bool flat);
  // Sends the constant registers changed since the program last had them.
  void UploadConstants(LinkedProgram* linked);
  void ReleaseProgrammable();

  std::atomic<ULONG> refs_{1};
  std::atomic<ULONG> heldByObjects_{0};
  std::atomic<ULONG> heldByDefaultPool_{0};
  IDirect3D9* parent_;
  bool ex_;
  UINT adapter_;
  HWND focus_;
  DWORD behaviour_;
  SwapChain* swapChain_ = nullptr;
  Surface* autoDepth_ = nullptr;
  // Holds a binding of a surface or texture (nothing for the device's own).
  void Bind(IUnknown* object);
  void Unbind(IUnknown* object);
  // Puts `given` (null: none) in `slot` when it is the layer's object of the
  // slot's kind, holding its binding in place of the old one's; false, and
  // nothing changed, when it is not or when called off the video thread.
  template <class Own, class Given>
  bool Rebind(Given* given, Own*& slot) {
    auto* own = dynamic_cast<Own*>(given);
    if (!OnVideoThread() || (given != nullptr && own == nullptr)) return false;
    Bind(own);
    Unbind(slot);
    slot = own;
    return true;
  }

  std::array<IDirect3DSurface9*, 4> targets_{};
  IDirect3DSurface9* depth_ = nullptr;
  std::array<IDirect3DBaseTexture9*, kSamplerSlotCount> textures_{};
  std::array<SamplerStates, kSamplerSlotCount> samplers_{};
  D3DVIEWPORT9 viewport_{};
  RECT scissor_{};
  bool inScene_ = false;
  RenderStates states_;
  FixedFunctionStates fixed_;
  DWORD fvf_ = 0;
  UINT maxLatency_ = 3;
  bool lost_ = false;
  unsigned lostAnswersLeft_ = 0;
  unsigned readFramebuffer_ = 0;
  unsigned drawFramebuffer_ = 0;
  // The framebuffer of draws and clears, which only BindTargets changes,
  // with what it holds (colour 0..3, then depth) and the texture deletion
  // count at that time.
  unsigned targetFramebuffer_ = 0;
  std::array<TargetAttachment, 5> targetAttachments_{};
  std::uint64_t targetDeletions_ = 0;
  bool targetsKnown_ = false;
  unsigned vertexArray_ = 0;
  unsigned vertexBuffer_ = 0;
  unsigned scratchTexture_ = 0;
  VertexShader* vertexShader_ = nullptr;
  PixelShader* pixelShader_ = nullptr;
  VertexDeclaration* declaration_ = nullptr;
  // Whether SetVertexDeclaration (rather than SetFVF) came last.
  bool declarationLayout_ = false;
  VertexBuffer* streamBuffer_ = nullptr;
  UINT streamOffset_ = 0;
  UINT streamStride_ = 0;
  IndexBuffer* indexBuffer_ = nullptr;
  ShaderConstants vertexConstants_{256};
  ShaderConstants pixelConstants_{224};
  std::map<std::pair<std::string, std::string>, LinkedProgram> programs_;
  unsigned programLinks_ = 0;
  unsigned constantUploads_ = 0;
  std::array<unsigned, 8> stageSamplers_{};
  std::unordered_map<FixedKey, FixedProgram, FixedKeyHash> fixedPrograms_;
  unsigned fixedProgramLinks_ = 0;
};

Device* DeviceOf(IDirect3DDevice9* device);

// Swap chain 0: the back buffer, and the picture of the window it presents
// to, which the observer sees and a desktop window shows. While the chain
// lives, the window is its GL window target: GDI's fills and DIB blits on the
// window draw into the picture, and GDI's presents show it.
class SwapChain final : public IDirect3DSwapChain9, public Platform::Gl::WindowTarget {
 public:
  SwapChain(Device* device, const D3DPRESENT_PARAMETERS& parameters, HWND window);
  ~SwapChain();
  HRESULT Start();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return device_->AddRef(); }
  ULONG Release() override { return device_->Release(); }
  HRESULT Present(const RECT* source, const RECT* dest, HWND windowOverride, const RGNDATA* dirtyRegion,
                  DWORD flags) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

  // The window target.
  bool Fill(const SDL_Rect& rect, std::uint32_t colorRef) override;
  bool DrawRows(const std::uint32_t* rows, int width, int height, const SDL_Rect& dest, SDL_RendererFlip flip,
                bool smooth) override;
  void Present() override;

  Surface* backBuffer() const { return backBuffer_; }

 private:
  // The window's picture, of its client size (made, or made again, black);
  // false when the window is gone or GL refuses the picture.
  bool PictureFor(HWND window);
  // Hands the picture to the observer and shows it on the window.
  void ShowPicture(HWND window);

  Device* device_;
  D3DPRESENT_PARAMETERS parameters_;
  HWND window_;
  Surface* backBuffer_ = nullptr;
  unsigned picture_ = 0;
  unsigned pictureFramebuffer_ = 0;
  HWND pictureWindow_ = nullptr;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  unsigned upload_ = 0;
  unsigned uploadFramebuffer_ = 0;
  bool exclusive_ = false;
  std::vector<std::uint32_t> frame_;
};

}  // namespace Platform::D3D9
