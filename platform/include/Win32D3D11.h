// Direct3D 11 as the library's back end calls it: the device, its immediate
// context, resources, views, shaders, input layouts and state objects. Only
// what the back end uses. The layer's "d3d11.dll" (platform/d3d11/) renders
// them over OpenGL; the interface identifiers are the layer's own.
//
// Shader "bytecode" given to the layer is its own descriptor naming one of its
// GLSL programs (platform/d3d11/ShaderDescriptor.h); anything else is refused
// with E_INVALIDARG.
#pragma once

#include "Win32Dxgi.h"
#include "Win32Ole.h"
#include "Win32Types.h"

// ---- device creation ----
enum D3D_DRIVER_TYPE : UINT {
  // Direct3D 11 expects UNKNOWN whenever an explicit adapter is passed to D3D11CreateDevice, and
  // HARDWARE or WARP only with a null adapter.
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};

// The codes grow with the version, the top hex digit the major number and the next the minor
// (0xa100 is 10_1), so levels compare with plain < and >. A GraphicsProfile::levelCap of 0xa000
// leaves 10_0 and the 9_x levels reachable and rules out 10_1 and above.
enum D3D_FEATURE_LEVEL : UINT {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_2 = 0x9200,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xa000,
  D3D_FEATURE_LEVEL_10_1 = 0xa100,
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
  D3D_FEATURE_LEVEL_11_1 = 0xb100,
};

constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
constexpr UINT D3D11_CREATE_DEVICE_DEBUG = 0x2;
constexpr UINT D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
constexpr UINT D3D11_SDK_VERSION = 7;

// Direct3D 11's answer from the Create*State methods when a device already holds too many distinct
// state objects of one kind.
constexpr HRESULT D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS = static_cast<HRESULT>(0x887C0001u);

// ---- resources ----
enum D3D11_USAGE : UINT {
  // Usage decides who may write. DEFAULT is written by the GPU and by UpdateSubresource. IMMUTABLE
  // is written only by its initial data at creation, so that data is required. DYNAMIC is written
  // through Map with D3D11_CPU_ACCESS_WRITE. STAGING is a copy target read back through Map.
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
};

// Bind flags combine by OR. In Direct3D 11 a constant buffer's ByteWidth must be a multiple of 16,
// so a 20-byte block is rounded up to 32.
constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;

// CPU access must agree with usage: DYNAMIC takes WRITE, STAGING takes READ, WRITE or both, and
// DEFAULT and IMMUTABLE take neither.
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

// In Direct3D 11, GENERATE_MIPS also needs the render-target and shader-resource binds.
// TEXTURECUBE needs a 2-D texture whose ArraySize is a multiple of 6, one slice per face.
constexpr UINT D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1;
constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;

enum D3D11_RESOURCE_DIMENSION : UINT {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// ByteWidth is the whole size in bytes, not an element count. StructureByteStride matters only for
// structured buffers; vertex, index and constant buffers leave it 0.
struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};

// MipLevels 0 asks for the full chain down to 1×1: a 256×64 texture gets 9 levels, 256, 128, … 1
// wide. A SampleDesc.Count above 1 makes the texture multisampled, which then needs MipLevels 1.
struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// A 3-D texture has no array slices and no multisampling. Each mip level halves width, height and
// depth, never below 1.
struct D3D11_TEXTURE3D_DESC {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// Initial contents: rows top row first, `SysMemPitch` bytes apart; for a 3-D
// texture slices `SysMemSlicePitch` apart.
struct D3D11_SUBRESOURCE_DATA {
  // For a row of 100 four-byte texels SysMemPitch is at least 400; a larger pitch skips padding at
  // each row end. When several subresources are filled, there is one entry per subresource, in
  // subresource order.
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

// right, bottom and back lie one past the last texel, so left 2 with right 6 covers four columns.
// For a 2-D texture, front 0 with back 1 covers its one slice.
struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

// READ needs a STAGING resource with CPU read access. WRITE_DISCARD, used with DYNAMIC, hands out
// memory whose old contents are gone, so the whole region must be written again.
// WRITE_NO_OVERWRITE keeps the contents; the caller promises not to touch parts that earlier draws
// still use.
enum D3D11_MAP : UINT {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// RowPitch may exceed the bytes of one row, so copies go row by row at that pitch rather than as
// one block. DepthPitch is the step between slices of a 3-D texture.
struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};

// ---- views ----
enum D3D11_SRV_DIMENSION : UINT {
  // This value picks which union member of the view description is read. Buffer, 1-D and
  // multisampled-array views have no union member here.
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_BUFFER = 1,
  D3D11_SRV_DIMENSION_TEXTURE1D = 2,
  D3D11_SRV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_SRV_DIMENSION_TEXTURE3D = 8,
  D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
};

// In Direct3D 11, MipLevels with all bits set takes every level from MostDetailedMip down.
// MostDetailedMip 1 with MipLevels 2 on a 9-level texture exposes levels 1 and 2.
struct D3D11_TEX2D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};
// FirstArraySlice and ArraySize pick a run of slices: 2 and 3 view slices 2, 3 and 4.
struct D3D11_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
};
// Multisampled views have no mip or slice to choose; the field only gives the struct a member.
struct D3D11_TEX2DMS_SRV {
  UINT UnusedField_NothingToDefine;
};
struct D3D11_TEX3D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};
struct D3D11_TEXCUBE_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};

// The union member read must match ViewDimension. In Direct3D 11, passing a null description
// instead of this struct views the whole resource in its own format.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
    D3D11_TEX2DMS_SRV Texture2DMS;
    D3D11_TEX3D_SRV Texture3D;
    D3D11_TEXCUBE_SRV TextureCube;
  };
};

// The render-target codes match the shader-resource codes (2-D is 4, 2-D array 5, multisampled 6,
// 3-D 8). The depth-stencil codes below do not (2-D is 3 there), so a dimension value must not be
// copied from one view kind to another.
enum D3D11_RTV_DIMENSION : UINT {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_RTV_DIMENSION_TEXTURE3D = 8,
};

// A render target view writes one mip level; MipSlice 0 is the full-size level.
struct D3D11_TEX2D_RTV {
  UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_RTV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_TEX2DMS_RTV {
  UINT UnusedField_NothingToDefine;
};
// FirstWSlice and WSize choose the depth slices of that level. In Direct3D 11, WSize with all bits
// set takes every slice from FirstWSlice on.
struct D3D11_TEX3D_RTV {
  UINT MipSlice;
  UINT FirstWSlice;
  UINT WSize;
};

struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    D3D11_TEX2DMS_RTV Texture2DMS;
    D3D11_TEX3D_RTV Texture3D;
  };
};

// There is no 3-D code, because a 3-D texture cannot be a depth-stencil target.
enum D3D11_DSV_DIMENSION : UINT {
  D3D11_DSV_DIMENSION_UNKNOWN = 0,
  D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
  D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
};

struct D3D11_TEX2D_DSV {
  UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_DSV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_TEX2DMS_DSV {
  UINT UnusedField_NothingToDefine;
};

// In Direct3D 11, Flags takes read-only depth and stencil bits. No such constant is declared here,
// so callers pass 0.
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  UINT Flags;
  union {
    D3D11_TEX2D_DSV Texture2D;
    D3D11_TEX2D_ARRAY_DSV Texture2DArray;
    D3D11_TEX2DMS_DSV Texture2DMS;
  };
};

// OR both flags (giving 3) into the flags of ClearDepthStencilView to clear depth and stencil at
// once. With CLEAR_DEPTH alone, the stencil argument has no effect.
constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

// ---- input assembly and the rasteriser ----
enum D3D11_INPUT_CLASSIFICATION : UINT {
  // A per-instance element advances once every InstanceDataStepRate instances. A per-vertex
  // element takes a rate of 0.
  D3D11_INPUT_PER_VERTEX_DATA = 0,
  D3D11_INPUT_PER_INSTANCE_DATA = 1,
};
// Given as AlignedByteOffset, this places the element right after the previous one in the same
// slot: a 12-byte position at offset 0 puts an appended texture coordinate at 12.
constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xffffffffu;

struct D3D11_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
};

// A list takes separate groups of vertices, a strip shares them. Two triangles take 4 vertices as
// TRIANGLESTRIP but 6 as TRIANGLELIST.
enum D3D11_PRIMITIVE_TOPOLOGY : UINT {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

// The position and size are in render-target pixels. MinDepth 0 with MaxDepth 1 passes clip depth
// through unchanged.
struct D3D11_VIEWPORT {
  float TopLeftX;
  float TopLeftY;
  float Width;
  float Height;
  float MinDepth;
  float MaxDepth;
};

// ---- state objects ----
enum D3D11_BLEND : UINT {
  // The blend, blend-op, comparison, stencil-op, fill, cull and address enums all start above 0,
  // so a zero-filled description holds no valid value for them. Set each such field before a
  // Create*State call.
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  // SRC_ALPHA with INV_SRC_ALPHA and OP_ADD gives source × a + destination × (1 − a). With a =
  // 0.25, a white source over black yields 0.25.
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11,
  // These two take the blendFactor passed to OMSetBlendState, not a value from the description.
  D3D11_BLEND_BLEND_FACTOR = 14,
  D3D11_BLEND_INV_BLEND_FACTOR = 15,
};

// In Direct3D 11, MIN and MAX ignore the blend factors and compare source and destination
// directly. REV_SUBTRACT is destination minus source.
enum D3D11_BLEND_OP : UINT {
  D3D11_BLEND_OP_ADD = 1,
  D3D11_BLEND_OP_SUBTRACT = 2,
  D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4,
  D3D11_BLEND_OP_MAX = 5,
};

// ALL is RED|GREEN|BLUE|ALPHA (1 + 2 + 4 + 8 = 15). A mask of 7 writes colour but keeps the
// target's alpha.
constexpr BYTE D3D11_COLOR_WRITE_ENABLE_RED = 1;
constexpr BYTE D3D11_COLOR_WRITE_ENABLE_GREEN = 2;
constexpr BYTE D3D11_COLOR_WRITE_ENABLE_BLUE = 4;
constexpr BYTE D3D11_COLOR_WRITE_ENABLE_ALPHA = 8;
constexpr BYTE D3D11_COLOR_WRITE_ENABLE_ALL = 15;

struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  BYTE RenderTargetWriteMask;
};

// With IndependentBlendEnable false, only RenderTarget[0] is used, and it applies to every bound
// target. Set it true to give each of the eight targets its own blend.
struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

// The test passes when the incoming value compares as named against the stored one: with LESS, a
// fragment at depth 0.3 passes over a stored 0.5.
enum D3D11_COMPARISON_FUNC : UINT {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8,
};

// With ZERO the depth test still runs, but the depth buffer is left unchanged.
enum D3D11_DEPTH_WRITE_MASK : UINT {
  D3D11_DEPTH_WRITE_MASK_ZERO = 0,
  D3D11_DEPTH_WRITE_MASK_ALL = 1,
};

enum D3D11_STENCIL_OP : UINT {
  D3D11_STENCIL_OP_KEEP = 1,
  D3D11_STENCIL_OP_ZERO = 2,
  D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4,
  D3D11_STENCIL_OP_DECR_SAT = 5,
  D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7,
  D3D11_STENCIL_OP_DECR = 8,
};

struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
};

// StencilReadMask is ANDed with both the reference and the stored value before StencilFunc
// compares them. StencilWriteMask limits which bits an op may change. FrontFace or BackFace
// applies according to each triangle's winding.
struct D3D11_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  BYTE StencilReadMask;
  BYTE StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};

enum D3D11_FILL_MODE : UINT {
  D3D11_FILL_WIREFRAME = 2,
  D3D11_FILL_SOLID = 3,
};

enum D3D11_CULL_MODE : UINT {
  D3D11_CULL_NONE = 1,
  D3D11_CULL_FRONT = 2,
  D3D11_CULL_BACK = 3,
};

// With FrontCounterClockwise FALSE, clockwise triangles are front-facing, so CULL_BACK drops the
// counter-clockwise ones.
struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  float DepthBiasClamp;
  float SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};

// The codes are bit sets: 0x1 is linear mip, 0x4 linear magnification, 0x10 linear minification
// and 0x80 comparison. So 0x15 = 0x10|0x4|0x1 is fully linear, and 0x94 = 0x80|0x10|0x4 is its
// comparing form with point mip.
enum D3D11_FILTER : UINT {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
  D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
  D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
  D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
  D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D11_FILTER_ANISOTROPIC = 0x55,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
  D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
};

// WRAP repeats the texture (u = 1.25 reads as 0.25). MIRROR flips each repeat, CLAMP holds the
// edge texel, and BORDER returns the sampler's BorderColor.
enum D3D11_TEXTURE_ADDRESS_MODE : UINT {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4,
  D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

// Used as MaxLOD, this leaves the mip range unclamped; with MinLOD 0, every level may be sampled.
constexpr float D3D11_FLOAT32_MAX = 3.402823466e+38f;

// ComparisonFunc is read only by the comparison filters, MaxAnisotropy only by ANISOTROPIC, and
// BorderColor only with ADDRESS_BORDER.
struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  float MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  float BorderColor[4];
  float MinLOD;
  float MaxLOD;
};

// ---- format support ----
constexpr UINT D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
// CheckFormatSupport answers an OR of these bits, each tested with &. A format listed in
// GraphicsProfile::maskedFormats answers none of them, and 0 quality levels.
constexpr UINT D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2;
constexpr UINT D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER = 0x4;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80;
constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
constexpr UINT D3D11_FORMAT_SUPPORT_MIP = 0x1000;
constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
constexpr UINT D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
constexpr UINT D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000;

// This is the highest sample count worth asking CheckMultisampleQualityLevels about. A probe over
// 1 to 32 treats an answer of 0 levels as unsupported; that is also the answer for a count in
// GraphicsProfile::maskedSampleCounts.
constexpr UINT D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT = 32;

// ---- interfaces ----
struct ID3D11Device;

// The protected destructors stop any caller from deleting an object through an interface pointer;
// an object ends only through Release.
struct ID3D11DeviceChild : IUnknown {
 protected:
  ~ID3D11DeviceChild() = default;
};

struct ID3D11Resource : ID3D11DeviceChild {
 protected:
  ~ID3D11Resource() = default;
};

struct ID3D11Buffer : ID3D11Resource {
 protected:
  ~ID3D11Buffer() = default;
};

// GetDesc fills in the texture's description, so a caller holding only a view can read the
// texture's size, format and mip count.
struct ID3D11Texture2D : ID3D11Resource {
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;

 protected:
  ~ID3D11Texture2D() = default;
};

struct ID3D11Texture3D : ID3D11Resource {
 protected:
  ~ID3D11Texture3D() = default;
};

// A caller of GetResource owns the reference it receives and must Release it, even when it only
// reads the resource's description.
struct ID3D11View : ID3D11DeviceChild {
  // The resource viewed, counted.
  virtual void GetResource(ID3D11Resource** resource) = 0;

 protected:
  ~ID3D11View() = default;
};

struct ID3D11ShaderResourceView : ID3D11View {
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11ShaderResourceView() = default;
};

struct ID3D11RenderTargetView : ID3D11View {
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11RenderTargetView() = default;
};

struct ID3D11DepthStencilView : ID3D11View {
 protected:
  ~ID3D11DepthStencilView() = default;
};

struct ID3D11InputLayout : ID3D11DeviceChild {
 protected:
  ~ID3D11InputLayout() = default;
};

struct ID3D11VertexShader : ID3D11DeviceChild {
 protected:
  ~ID3D11VertexShader() = default;
};

struct ID3D11GeometryShader : ID3D11DeviceChild {
 protected:
  ~ID3D11GeometryShader() = default;
};

struct ID3D11PixelShader : ID3D11DeviceChild {
 protected:
  ~ID3D11PixelShader() = default;
};

struct ID3D11HullShader : ID3D11DeviceChild {
 protected:
  ~ID3D11HullShader() = default;
};

struct ID3D11DomainShader : ID3D11DeviceChild {
 protected:
  ~ID3D11DomainShader() = default;
};

struct ID3D11ComputeShader : ID3D11DeviceChild {
 protected:
  ~ID3D11ComputeShader() = default;
};

struct ID3D11ClassInstance : ID3D11DeviceChild {
 protected:
  ~ID3D11ClassInstance() = default;
};

struct ID3D11ClassLinkage : ID3D11DeviceChild {
 protected:
  ~ID3D11ClassLinkage() = default;
};

struct ID3D11BlendState : ID3D11DeviceChild {
 protected:
  ~ID3D11BlendState() = default;
};

struct ID3D11DepthStencilState : ID3D11DeviceChild {
 protected:
  ~ID3D11DepthStencilState() = default;
};

struct ID3D11RasterizerState : ID3D11DeviceChild {
 protected:
  ~ID3D11RasterizerState() = default;
};

struct ID3D11SamplerState : ID3D11DeviceChild {
 protected:
  ~ID3D11SamplerState() = default;
};

// The immediate context. Every method runs on the main thread only; a call
// from another thread does nothing (HRESULT methods answer
// DXGI_ERROR_INVALID_CALL).
struct ID3D11DeviceContext : ID3D11DeviceChild {
  // The slot methods bind count entries from startSlot on and leave the other slots alone; a null
  // entry unbinds its slot.
  virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  // baseVertex is added to each index before the vertex is fetched, so index 3 with baseVertex 100
  // reads vertex 103. startIndex counts indices, not bytes.
  virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
  virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
  // subresource is mip + slice × MipLevels, so mip 1 of slice 2 in a 4-level array is 9. Each
  // successful Map needs its Unmap before the resource is drawn with or mapped again.
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  virtual void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  // strides and offsets run parallel to buffers, one entry each, in bytes. A stride of 20 with an
  // offset of 40 starts at the third vertex.
  virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) = 0;
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                  ID3D11DepthStencilView* depthView) = 0;
  // A null blendFactor counts as (1, 1, 1, 1). A sampleMask of 0xffffffff keeps every sample of a
  // multisampled target.
  virtual void OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask) = 0;
  // stencilRef is the value StencilFunc compares against and the value that STENCIL_OP_REPLACE
  // writes.
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  // Both resources must have the same kind, size and format; the whole contents are copied.
  virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
  // A null box updates the whole subresource. rowPitch and depthPitch are the byte steps between
  // source rows and slices, as in D3D11_SUBRESOURCE_DATA.
  virtual void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                 const void* data, UINT rowPitch, UINT depthPitch) = 0;
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) = 0;
  // Averages a multisampled subresource into a single-sampled one of the same size; format names
  // the layout both are read as.
  virtual void ResolveSubresource(ID3D11Resource* destination, UINT destSubresource, ID3D11Resource* source,
                                  UINT sourceSubresource, DXGI_FORMAT format) = 0;
  // Copies one whole subresource into one of the same size at (0, 0, 0); a
  // box, when given, covers the whole source subresource. Single-sampled
  // textures of one texel layout only; anything else does nothing.
  virtual void CopySubresourceRegion(ID3D11Resource* destination, UINT destSubresource, UINT destX, UINT destY,
                                     UINT destZ, ID3D11Resource* source, UINT sourceSubresource,
                                     const D3D11_BOX* sourceBox) = 0;
  virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  // Unbinds every shader, buffer, view, sampler, target and state object and
  // returns the viewport, topology, blend factor, sample mask and stencil
  // reference to their defaults.
  virtual void ClearState() = 0;
  // Hands the commands recorded so far to the renderer.
  virtual void Flush() = 0;

 protected:
  ~ID3D11DeviceContext() = default;
};

// The device; QueryInterface also answers IDXGIDevice and IDXGIDevice1.
// Every method runs on the main thread only (DXGI_ERROR_INVALID_CALL else).
struct ID3D11Device : IUnknown {
  // Each Create* method hands back, through its last pointer, a new object holding one reference
  // that the caller must Release. After a failure, that pointer must not be used.
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                               ID3D11Buffer** buffer) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                  ID3D11Texture2D** texture) = 0;
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                  ID3D11Texture3D** texture) = 0;
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT elementCount,
                                    const void* shaderBytecode, SIZE_T bytecodeLength,
                                    ID3D11InputLayout** layout) = 0;
  virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                       ID3D11GeometryShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                          ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
  // A qualityLevels answer of 0 means the sample count is unsupported; an answer of n allows
  // Quality 0 through n − 1 in DXGI_SAMPLE_DESC.
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels) = 0;

 protected:
  ~ID3D11Device() = default;
};

// These are the identifiers QueryInterface compares. A resource from GetResource becomes a 2-D
// texture through QueryInterface with IID_ID3D11Texture2D, which fails for a buffer.
extern const IID IID_ID3D11Device;
extern const IID IID_ID3D11DeviceContext;
extern const IID IID_ID3D11Resource;
extern const IID IID_ID3D11Buffer;
extern const IID IID_ID3D11Texture2D;
extern const IID IID_ID3D11Texture3D;
extern const IID IID_ID3D11View;
extern const IID IID_ID3D11ShaderResourceView;
extern const IID IID_ID3D11RenderTargetView;
extern const IID IID_ID3D11DepthStencilView;

// ---- "d3d11.dll" ----
// Makes the device and its immediate context on `adapter` (null: the first
// adapter) at the first feature level of `levels` (null: 11_0, 10_1, 10_0,
// 9_3, 9_2, 9_1) that the adapter reaches. DXGI_ERROR_UNSUPPORTED when none
// is reached; E_INVALIDARG for a driver type other than hardware, unknown or
// WARP (all three mean the layer's one renderer); DXGI_ERROR_INVALID_CALL off
// the main thread. Null out-pointers are allowed, as a probe.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);
