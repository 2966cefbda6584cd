// The Direct3D 9 back end's shader constants, light-combination numbers,
// model shader slots and vertex declaration layouts.
//
// Every built-in and user shader constant reaches the device through one
// store, ShaderConstantStoreD3D9: each register kind keeps four use areas,
// and the highest active area that uses a register owns it, so that a caller
// that writes into a higher area (model set-up, user constants) overrides the
// base values without erasing them, and withdrawing its values or switching
// its area off brings the lower ones back. The store mirrors what it last
// sent, so the device is only told about registers whose owner changed.
//
// The store reaches the device's six constant setters through
// ShaderConstantDeviceD3D9Hooks, which the back end's installation fills; a
// null entry makes no device call (the mirror is still written).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdArchive_.h"
#include "MdGraphicsHwShaderCode.h"
#include "Win32D3D9.h"

namespace MdLib {

// ---- shader constants ---------------------------------------------------------

inline constexpr int ShaderConstantKindCountD3D9 = 6;  // vertex F, I, B, pixel F, I, B
inline constexpr int ShaderConstantAreaCountD3D9 = 4;
inline constexpr int ShaderConstantMaxRunsD3D9 = 256;
inline constexpr int ShaderConstantMaxRegistersD3D9 = 256;
inline constexpr std::uint8_t ShaderConstantNoOwnerD3D9 = 255;

// Registers per kind and bytes per register, in kind order.
inline constexpr int ShaderConstantCapacityD3D9[ShaderConstantKindCountD3D9] = {256, 16, 16, 224, 16, 16};
inline constexpr int ShaderConstantUnitSizeD3D9[ShaderConstantKindCountD3D9] = {16, 16, 4, 16, 16, 4};

struct ShaderConstantRunD3D9 {
  std::uint16_t First;
  std::uint16_t End;  // exclusive
};

// The registers of one kind in one use area (or, as a device mirror, what
// the device was last sent). Runs stay sorted, disjoint and never touching.
struct ShaderConstantAreaD3D9 {
  ShaderConstantRunD3D9 Runs[ShaderConstantMaxRunsD3D9];
  std::int32_t RunCount;
  std::int32_t Capacity;  // registers of the kind
  std::int32_t UnitSize;  // bytes per register
  std::uint8_t Values[ShaderConstantMaxRegistersD3D9 * 16];
};

struct ShaderConstantStoreD3D9 {
  std::int32_t AreaActive[ShaderConstantAreaCountD3D9];
  std::uint32_t AreaMask;  // bit i: area i active
  ShaderConstantAreaD3D9 Areas[ShaderConstantKindCountD3D9][ShaderConstantAreaCountD3D9];
  std::uint8_t SetFlags[ShaderConstantKindCountD3D9][ShaderConstantAreaCountD3D9][ShaderConstantMaxRegistersD3D9];
  ShaderConstantAreaD3D9 Device[ShaderConstantKindCountD3D9];
  // The area whose value the device holds, ShaderConstantNoOwnerD3D9 for none.
  std::uint8_t Owner[ShaderConstantKindCountD3D9][ShaderConstantMaxRegistersD3D9];
};
extern ShaderConstantStoreD3D9 ShaderConstantsD3D9;

// The device's six constant setters; a null entry makes no call.
struct ShaderConstantDeviceD3D9 {
  HRESULT (*setVertexF)(UINT first, const float* values, UINT count);
  HRESULT (*setVertexI)(UINT first, const int* values, UINT count);
  HRESULT (*setVertexB)(UINT first, const BOOL* values, UINT count);
  HRESULT (*setPixelF)(UINT first, const float* values, UINT count);
  HRESULT (*setPixelI)(UINT first, const int* values, UINT count);
  HRESULT (*setPixelB)(UINT first, const BOOL* values, UINT count);
};
extern ShaderConstantDeviceD3D9 ShaderConstantDeviceD3D9Hooks;

// Every call below checks its kind (0..5), area (0..3) and run (first >= 0,
// count >= 0, first + count within the kind's registers, and the area's
// 256-run room); a call that fails a check is logged and answers -1 with
// nothing written. "Without a device" is IsDirect3DDevice9Created.

// Clears the store: no runs, no values, no area active, no owners. 0.
int CreateShaderConstantStoreD3D9(ShaderConstantStoreD3D9* store);
// Writes `count` registers from `first` into an area (and its used runs when
// `addToUse`); sends them when the area is active. 0.
int SetShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int area, int first, const void* values,
                           int count, int addToUse);
// Withdraws registers from an area; registers this area owned go to the
// highest lower area that holds them, and are sent again. 0.
int ResetShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int area, int first, int count);
// Activates the areas of `mask` (bits 0..3) and sends every register whose
// owner changed to a real area. 0, -1 without a device.
int SetShaderConstantAreaMaskD3D9(ShaderConstantStoreD3D9* store, std::uint32_t mask);
// Sends a run (from the owners when `values` is null, zeros where none) and
// copies it into the device mirror. 0, -1 without a device.
int UploadShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int first, const void* values, int count);
// Adds [first, first + count) to an area's used runs, or removes it. 0.
int AddShaderConstantUseRangeD3D9(ShaderConstantAreaD3D9* area, int add, int first, int count);

// ---- light combinations and use indexes ---------------------------------------

// The light classes (a Direct3D 9 light type, 0 for no light) as numbered
// sorted combinations: only keys whose classes never increase get a number,
// in the order the keys are counted (first class outermost, each following
// class from 0 up to the one before it); every other key numbers 0.
struct LightCombinationTablesD3D9 {
  std::int16_t SixNumber[4096];  // key (((((c0*4+c1)*4+c2)*4+c3)*4+c4)*4+c5)
  std::uint8_t Six[84][6];
  std::int16_t ThreeNumber[64];  // key c0*16+c1*4+c2
  std::uint8_t Three[20][3];
  std::int16_t KindNumber[27];   // key k0*9+k1*3+k2, kinds 0..2
  std::uint8_t Kind[10][3];      // kind 2 (directional) written as class 3
  int SixCount, ThreeCount, KindCount;
};
extern LightCombinationTablesD3D9 LightCombinationsD3D9;
// Fills the three tables. 0.
int BuildLightCombinationTablesD3D9(LightCombinationTablesD3D9* tables);

// What the use indexes are computed from.
struct ShaderUseInputD3D9 {
  int LightingEnabled;
  int LightType[6];     // D3DLIGHT_POINT 1, SPOT 2, DIRECTIONAL 3
  int LightEnabled[6];
  int FogEnabled;
  int FogVertexMode;    // D3DFOG_NONE 0 .. D3DFOG_LINEAR 3
  int ShadowMapSet;     // F: a shadow-map slot of the draw state holds a handle
  int DrawingShadowMap; // S: the front end draws into a shadow map
};

// The indexes the 3-D and model drawing read.
struct ShaderUseIndexD3D9 {
  int VertexLighting;
  int Kind;
  int Fog;
  int SixLight;
  int MoreLights;  // one of lights 3..5 is enabled
};
extern ShaderUseIndexD3D9 ShaderUseD3D9;

// Where the use indexes are read from: the state cache's lighting, light
// and fog values and the front end's shadow-map state. Null while the back
// end keeps none of them: RefreshShaderUseIndexD3D9 then leaves the indexes
// as they are.
struct D3D9ShaderHooks {
  int (*readShaderUseInput)(ShaderUseInputD3D9* in) = nullptr;  // 0, or -1 when nothing could be read
};
extern D3D9ShaderHooks D3D9ShaderServices;

// Recomputes ShaderUseD3D9 from D3D9ShaderServices. 0; nothing (and 0)
// without usable shaders or a source, -1 when the source or its values fail.
int RefreshShaderUseIndexD3D9();

// The use indexes of `in` through `tables`. 0; -1 (logged, `out` untouched)
// for an enabled light whose type is not 1..3, a fog mode outside 0..3 or
// flags other than 0 and 1.
int ComputeShaderUseIndexD3D9(const LightCombinationTablesD3D9& tables, const ShaderUseInputD3D9& in,
                              ShaderUseIndexD3D9* out);

// ---- model shaders --------------------------------------------------------------

// The model shader tables, in this order. A model index is a mixed-radix
// number whose digits pick a table and a slot; what the digits mean is the
// model drawing's business.
enum ModelShaderTableIdD3D9 : int {
  ModelShaderPerPixelVertex = 0,    // B
  ModelShaderPerPixelPixelFull,     // D, family 1
  ModelShaderPerPixelPixel,         // D, family 0
  ModelShaderPixelSpecial,          // C, t = 3..8
  ModelShaderVertexUnlit,           // A, family 0, no lights
  ModelShaderVertexFamily1,         // A, family 1
  ModelShaderVertexFamily2,         // A, family 2
  ModelShaderVertexLit,             // A, family 0 with lights
  ModelShaderPixelU2,               // C, u = 2
  ModelShaderPixelU1Textured,       // C, u = 1, c8 = 1
  ModelShaderPixelU1,               // C, u = 1, c8 = 0
  ModelShaderPixelUnlitTextured,    // C, u = 0, c8 = 1, no lights
  ModelShaderPixelUnlit,            // C, u = 0, c8 = 0, no lights
  ModelShaderPixelLitTextured,      // C, u = 0, c8 = 1 with lights
  ModelShaderPixelLit,              // C, u = 0, c8 = 0 with lights
  ModelShaderTableCountD3D9
};
inline constexpr int ModelShaderTableSizeD3D9[ModelShaderTableCountD3D9] = {
    48, 32256, 6720, 9, 12, 3, 12, 3840, 1, 12, 1, 4, 5, 7680, 1600};
// The index ranges: A below 3 x 3840, B below 48, C below 9 x 230400, D
// below 2 x 161280.
inline constexpr int ModelVertexIndexLimitD3D9 = 3 * 3840;
inline constexpr int ModelPerPixelVertexIndexLimitD3D9 = 48;
inline constexpr int ModelPixelIndexLimitD3D9 = 9 * 230400;
inline constexpr int ModelPerPixelPixelIndexLimitD3D9 = 2 * 161280;

struct ModelShaderSlotD3D9 {
  int Table;  // -1: none (index below 0 or past its range)
  int Slot;
};
// `vs30` / `ps30`: shader model 3.0 of that stage is usable.
ModelShaderSlotD3D9 ModelVertexShaderSlotD3D9(int a, int vs30);
ModelShaderSlotD3D9 ModelPerPixelVertexShaderSlotD3D9(int b);
ModelShaderSlotD3D9 ModelPixelShaderSlotD3D9(int c, int ps30);
ModelShaderSlotD3D9 ModelPerPixelPixelShaderSlotD3D9(int d);

// One slot: its compiled code (none in this system: a model shader set
// fills it) and the device object made from it, a vertex shader in the
// tables of vertex indexes A and B, a pixel shader in those of C and D.
struct ModelShaderEntryD3D9 {
  const void* Code;
  std::uint32_t CodeSize;
  IDirect3DVertexShader9* VertexShader;
  IDirect3DPixelShader9* PixelShader;
};
// 1 for the tables that hold vertex shaders.
int IsVertexShaderTableD3D9(int table);
// The tables, ModelShaderTableSizeD3D9[t] entries each, all empty at start.
extern ModelShaderEntryD3D9* const ModelShadersD3D9[ModelShaderTableCountD3D9];

// Selects the model shaders of vertex index A, per-pixel vertex index B,
// pixel index C and per-pixel pixel index D (below 0: none), makes each from
// its code the first time and binds it through the state cache as a library
// shader. 1 when bound (or nothing asked); 0
// when shaders are not usable (GraphicsSystem.shadersReady), an index lies
// past its range, or a shader it needs has no code or is refused.
int SetupModelShaderD3D9(int a, int b, int c, int d);

// ---- vertex declarations ---------------------------------------------------------

// The layer's vertex element record, with short names for the codes our
// element lists use.
namespace D3D9Decl {
using VertexElement = D3DVERTEXELEMENT9;
inline constexpr std::uint8_t TypeFloat2 = D3DDECLTYPE_FLOAT2, TypeFloat3 = D3DDECLTYPE_FLOAT3,
                              TypeFloat4 = D3DDECLTYPE_FLOAT4, TypeColor = D3DDECLTYPE_D3DCOLOR,
                              TypeUByte4 = D3DDECLTYPE_UBYTE4, TypeUnused = D3DDECLTYPE_UNUSED;
inline constexpr std::uint8_t MethodDefault = D3DDECLMETHOD_DEFAULT;
inline constexpr std::uint8_t UsagePosition = D3DDECLUSAGE_POSITION, UsageBlendWeight = D3DDECLUSAGE_BLENDWEIGHT,
                              UsageBlendIndices = D3DDECLUSAGE_BLENDINDICES, UsageNormal = D3DDECLUSAGE_NORMAL,
                              UsageTexCoord = D3DDECLUSAGE_TEXCOORD, UsageTangent = D3DDECLUSAGE_TANGENT,
                              UsageBinormal = D3DDECLUSAGE_BINORMAL, UsageColor = D3DDECLUSAGE_COLOR;
// The record that ends a list.
inline constexpr VertexElement End = D3DDECL_END;
}  // namespace D3D9Decl

// Room enough for the longest list, end marker included.
inline constexpr int VertexDeclarationMaxElementsD3D9 = 20;
inline constexpr int VertexDeclarationTableSizeD3D9 = 2 * 3 * 9;  // [tangent space][skinning][texture sets]
inline constexpr int FixedVertexDeclarationCountD3D9 = 12;

// The element list of table entry t x 27 + s x 9 + n (tangent space t 0..1,
// skinning s 0 rigid, 1 four bones, 2 eight bones, n texture coordinate sets
// 0..8), end marker included, and the vertex size in bytes. The number of
// elements written with the marker; -1 (logged) for an index outside the
// table or too little room.
int VertexDeclarationElementsD3D9(int index, D3D9Decl::VertexElement* out, int room, int* size);
// The same for fixed declaration 1..12.
int FixedVertexDeclarationElementsD3D9(int number, D3D9Decl::VertexElement* out, int room, int* size);

// The device's declarations of the table (index t x 27 + s x 9 + n) and of
// the fixed lists 1..12 (index number - 1); null where none was made.
struct VertexDeclarationsD3D9Info {
  IDirect3DVertexDeclaration9* Table[VertexDeclarationTableSizeD3D9];
  IDirect3DVertexDeclaration9* Fixed[FixedVertexDeclarationCountD3D9];
};
extern VertexDeclarationsD3D9Info VertexDeclarationsD3D9;
// Releases the old declarations, then makes the table's and the fixed ones;
// a declaration the device refuses stays null. 0.
int CreateVertexDeclarationsD3D9();
// Nothing without a device; else unbinds the shaders and releases every
// declaration. 0.
int ReleaseVertexDeclarationsD3D9();

// ---- base shaders ------------------------------------------------------------------

inline constexpr int UntexturedPixelShaderCountD3D9 = 7 * 2;           // [type][alpha-test variant]
inline constexpr int TexturedPixelShaderCountD3D9 = 4 * 7 * 2 * 2 * 2;  // [blend][type][ig. colour][ig. alpha][variant]
inline constexpr int MaskChannelCountD3D9 = 4;                          // a, r, g, b
inline constexpr int BaseShaderCountD3D9 =
    1 + UntexturedPixelShaderCountD3D9 + TexturedPixelShaderCountD3D9 + 1 + 2 * MaskChannelCountD3D9;

// The shaders every 2-D draw and the mask screen use, made at start-up from
// the base archive; a member the archive lacks leaves its object null, which
// the drawing treats as "not available".
struct BaseShadersD3D9Info {
  IDirect3DVertexShader9* Vertex2D;
  IDirect3DPixelShader9* Untextured[UntexturedPixelShaderCountD3D9];  // type x 2 + variant
  IDirect3DPixelShader9* Textured[TexturedPixelShaderCountD3D9];      // TexturedPixelShaderIndexD3D9
  IDirect3DPixelShader9* Mask;
  IDirect3DPixelShader9* MaskWithGraph[MaskChannelCountD3D9];         // channels a, r, g, b
  IDirect3DPixelShader9* MaskWithGraphReverse[MaskChannelCountD3D9];
};
extern BaseShadersD3D9Info BaseShadersD3D9;

inline constexpr int TexturedPixelShaderIndexD3D9(int blend, int type, int ignoreColour, int ignoreTextureAlpha,
                                                  int alphaTestVariant) {
  return alphaTestVariant + 2 * ignoreTextureAlpha + 4 * ignoreColour + 8 * (type + 7 * blend);
}

// Releases the old shaders, then makes the base set when the device has
// vertex and pixel shader 2.0 (or both 3.0); GraphicsSystem.shadersReady
// says whether it was made. Register 0 of both float kinds gets its fixed
// value in area 0 either way. 1.
int CreateBaseShadersD3D9();
// Unbinds and releases every base and model shader object; shadersReady = 0.
// 0.
int ReleaseShadersD3D9();
// The objects made, of the BaseShaderCountD3D9 base shaders.
int CountBaseShadersD3D9();

// ---- shader code -------------------------------------------------------------------------

inline constexpr int FilterShaderCodeCountD3D9 = 512;

// The unpacked code: the base archive (shaders by file name), the filter
// code table (entry k: code and size, null for size 0) and the filter
// archive. It lives from the first start-up to the back end's termination.
struct ShaderCodeD3D9Info {
  int BaseDecoded;           // the blobs' Base64 text was decoded in place
  int FilterTableDecoded;
  int FilterArchiveDecoded;
  int Done;                  // 1 once all three are unpacked and opened
  void* BaseArchiveImage;
  int BaseArchiveOpen;       // 1 while BaseArchive holds the opened image
  MdaArchive BaseArchive;
  void* FilterTableImage;
  ShaderCodeEntryD3D11 Filter[FilterShaderCodeCountD3D9];
  void* FilterArchiveImage;
  int FilterArchiveOpen;
  MdaArchive FilterArchive;
};
extern ShaderCodeD3D9Info ShaderCodeD3D9;

// Builds the light-combination tables and unpacks the three blobs; 1 at once
// when done before. On any failure what was unpacked is freed again and 0
// returned.
int SetupShaderCodeD3D9();
// Closes both archives and frees the three blocks. 1.
int ReleaseShaderCodeD3D9();

// ---- the blobs compiled into the library ------------------------------------------------

// Written at build time by tools/shaders: Base64 text, NUL-terminated (the
// sizes count the NUL): the base shader archive, the filter size table with
// the filter codes after it, and the filter archive.
extern char BaseShaderArchiveBlobD3D9[];
extern const std::size_t BaseShaderArchiveBlobD3D9Size;
extern char FilterShaderBlobD3D9[];
extern const std::size_t FilterShaderBlobD3D9Size;
extern char FilterShaderArchiveBlobD3D9[];
extern const std::size_t FilterShaderArchiveBlobD3D9Size;

}  // namespace MdLib
