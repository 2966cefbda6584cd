// The Direct3D 11 back end's built-in shaders: the code blobs compiled into
// the library, the shader objects made from them, the input layouts of the
// library's vertex types, the objects of the simple transfer and the
// brightness volume texture.
//
// The back end never compiles a shader: every code it hands the device comes
// from a blob of Base64 text over the library's LZ format, unpacked into a
// code table whose order fixes each shader's number. The base set is
// unpacked and made into objects at start-up; the thousands of Normal3D
// variants are unpacked on first use and each object is made only when a
// draw first asks for its combination, so that unused variants cost nothing.
//
// Main thread only, under the library's call lock; the on-demand unpacking of
// the Normal3D set may also come from a loading thread and takes the Graph
// handle type's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdArchive_.h"
#include "MdGraphicsHwBrightness.h"
#include "MdGraphicsHwShaderCode.h"
#include "MdHandle.h"
#include "Win32D3D11.h"
#include "Win32Dxgi.h"

namespace MdLib {

// The Graph handle type's lock, held while a shader set is unpacked: loading
// threads reach the set-ups too. Before the type exists no loader runs, so
// there is nothing to hold.
struct GraphTypeLock {
  CriticalLock* lock;
  GraphTypeLock()
      : lock(HandleTypeTable[HANDLETYPE_GRAPH].Initialized ? &HandleTypeTable[HANDLETYPE_GRAPH].Lock : nullptr) {
    if (lock != nullptr) EnterCriticalLock(lock, __FILE__, __LINE__);
  }
  ~GraphTypeLock() {
    if (lock != nullptr) LeaveCriticalLock(lock);
  }
  GraphTypeLock(const GraphTypeLock&) = delete;
  GraphTypeLock& operator=(const GraphTypeLock&) = delete;
};

// ---- code tables -------------------------------------------------------------

// The base set, in blob order.
constexpr int BASE_VERTEX_SHADER_NUM = 7;          // one per base vertex type 0..6
constexpr int UNTEXTURED_PIXEL_SHADER_NUM = 14;
constexpr int TEXTURED_PIXEL_SHADER_NUM = 224;
constexpr int MASK_PIXEL_SHADER_VARIANT_NUM = 4;
constexpr int BASE_SHADER_CODE_NUM = 258;
constexpr int BASE_CODE_VERTEX = 0;
constexpr int BASE_CODE_UNTEXTURED = 7;
constexpr int BASE_CODE_TEXTURED = 21;
constexpr int BASE_CODE_MASK = 245;
constexpr int BASE_CODE_REVERSE_MASK = 246;
constexpr int BASE_CODE_MASK_VARIANT = 247;
constexpr int BASE_CODE_REVERSE_MASK_VARIANT = 251;
constexpr int BASE_CODE_SIMPLE_TRANSFER_VS = 255;
constexpr int BASE_CODE_SIMPLE_TRANSFER8_VS = 256;
constexpr int BASE_CODE_SIMPLE_TRANSFER_PS = 257;

// The filters' precompiled RGBA-mix variants.
constexpr int RGBA_MIX_SHADER_CODE_NUM = 512;

// The Normal3D set, in blob order.
constexpr int NORMAL3D_SHADER_CODE_NUM = 2822;
constexpr int NORMAL3D_PIXEL_LIT_VS_NUM = 8;
constexpr int NORMAL3D_PIXEL_LIT_PS_NUM = 2352;
constexpr int NORMAL3D_SHADOW_MAP_VS_NUM = 2;
constexpr int NORMAL3D_UNLIT_VS_NUM = 4;
constexpr int NORMAL3D_VERTEX_LIT_VS_NUM = 160;
constexpr int NORMAL3D_SHADOW_MAP_PS_NUM = 2;
constexpr int NORMAL3D_UNLIT_PS_NUM = 14;
constexpr int NORMAL3D_VERTEX_LIT_PS_NUM = 280;
constexpr int NORMAL3D_CODE_PIXEL_LIT_VS = 0;
constexpr int NORMAL3D_CODE_PIXEL_LIT_PS = 8;
constexpr int NORMAL3D_CODE_SHADOW_MAP_VS = 2360;
constexpr int NORMAL3D_CODE_UNLIT_VS = 2362;
constexpr int NORMAL3D_CODE_VERTEX_LIT_VS = 2366;
constexpr int NORMAL3D_CODE_SHADOW_MAP_PS = 2526;
constexpr int NORMAL3D_CODE_UNLIT_PS = 2528;
constexpr int NORMAL3D_CODE_VERTEX_LIT_PS = 2542;

// The unpacked blobs. A blob's block is owned here from its set-up to its
// termination; the entries point into it. The Decoded flags say that the
// blob's text has been turned into its LZ stream in place (once per
// process).
struct ShaderCodeD3D11Info {
  int BaseDecoded;
  int RgbaMixDecoded;
  int FilterArchiveDecoded;
  int Normal3DDecoded;
  int BaseSetup;                 // 1 once the base set, the RGBA-mix table and the filter archive are unpacked
  void* BaseImage;
  ShaderCodeEntryD3D11 Base[BASE_SHADER_CODE_NUM];
  void* RgbaMixImage;
  ShaderCodeEntryD3D11 RgbaMix[RGBA_MIX_SHADER_CODE_NUM];
  void* FilterArchiveImage;
  int FilterArchiveOpen;         // 1 while FilterArchive holds the opened image
  MdaArchive FilterArchive;
  int Normal3DSetup;             // 1 once the Normal3D set is unpacked
  void* Normal3DImage;
  ShaderCodeEntryD3D11 Normal3D[NORMAL3D_SHADER_CODE_NUM];
};
extern ShaderCodeD3D11Info ShaderCodeD3D11;

// ---- shader objects ------------------------------------------------------------

// Every slot starts null; a slot is filled from the code entry of the same
// number and released by ReleaseShaderObjectsD3D11.
struct ShaderObjectsD3D11Info {
  ID3D11VertexShader* BaseVertexShaders[BASE_VERTEX_SHADER_NUM];
  ID3D11PixelShader* UntexturedPixelShaders[UNTEXTURED_PIXEL_SHADER_NUM];
  ID3D11PixelShader* TexturedPixelShaders[TEXTURED_PIXEL_SHADER_NUM];
  ID3D11PixelShader* MaskPixelShader;
  ID3D11PixelShader* ReverseMaskPixelShader;
  ID3D11PixelShader* MaskPixelShaderVariants[MASK_PIXEL_SHADER_VARIANT_NUM];
  ID3D11PixelShader* ReverseMaskPixelShaderVariants[MASK_PIXEL_SHADER_VARIANT_NUM];
  ID3D11VertexShader* SimpleTransferVertexShader;
  ID3D11VertexShader* SimpleTransfer8VertexShader;
  ID3D11PixelShader* SimpleTransferPixelShader;

  ID3D11VertexShader* Normal3DPixelLitVS[NORMAL3D_PIXEL_LIT_VS_NUM];
  ID3D11PixelShader* Normal3DPixelLitPS[NORMAL3D_PIXEL_LIT_PS_NUM];
  ID3D11VertexShader* Normal3DShadowMapVS[NORMAL3D_SHADOW_MAP_VS_NUM];
  ID3D11VertexShader* Normal3DUnlitVS[NORMAL3D_UNLIT_VS_NUM];
  ID3D11VertexShader* Normal3DVertexLitVS[NORMAL3D_VERTEX_LIT_VS_NUM];
  ID3D11PixelShader* Normal3DShadowMapPS[NORMAL3D_SHADOW_MAP_PS_NUM];
  ID3D11PixelShader* Normal3DUnlitPS[NORMAL3D_UNLIT_PS_NUM];
  ID3D11PixelShader* Normal3DVertexLitPS[NORMAL3D_VERTEX_LIT_PS_NUM];
};
extern ShaderObjectsD3D11Info ShaderObjectsD3D11;

// ---- input layouts -----------------------------------------------------------

constexpr int BASE_INPUT_ELEMENT_MAX = 10;  // the longest table (9) and its end mark

// The element tables of the base vertex types, each ended by a null
// semantic name. The colour elements' format follows the device: it is
// written again before every creation.
extern D3D11_INPUT_ELEMENT_DESC BaseInputElementsD3D11[BASE_VERTEX_SHADER_NUM][BASE_INPUT_ELEMENT_MAX];
extern const D3D11_INPUT_ELEMENT_DESC SimpleTransferInputElementsD3D11[3];
extern const D3D11_INPUT_ELEMENT_DESC SimpleTransfer8InputElementsD3D11[9];

struct InputLayoutsD3D11Info {
  ID3D11InputLayout* BaseInputLayouts[BASE_VERTEX_SHADER_NUM];
  ID3D11InputLayout* SimpleTransferInputLayout;    // 24-byte vertices
  ID3D11InputLayout* SimpleTransfer8InputLayout;   // 72-byte vertices
};
extern InputLayoutsD3D11Info InputLayoutsD3D11;

// ---- light combinations ----------------------------------------------------------

// Light kinds 0..3 (0: no light, 1..3 the front end's light types). A
// combination lists the kinds of consecutive light slots, largest first; its
// number counts the combinations in loop order (first kind outermost, each
// kind ascending from 0 up to the one before it).
constexpr int LIGHT_COMBO6_NUM = 84;
constexpr int LIGHT_COMBO3_NUM = 20;
constexpr int LIGHT_COMBO3_NOSPOT_NUM = 10;

struct LightComboTablesD3D11Info {
  int Built;
  // Number of (k0..k5) at ((((k0 x 4 + k1) x 4 + k2) x 4 + k3) x 4 + k4) x 4 + k5.
  std::uint16_t LightCombo6[4096];
  std::uint8_t LightCombo6List[LIGHT_COMBO6_NUM][6];
  // Number of (k0, k1, k2) at (k0 x 4 + k1) x 4 + k2.
  std::uint16_t LightCombo3[64];
  std::uint8_t LightCombo3List[LIGHT_COMBO3_NUM][3];
  // Number of the reduced kinds (m0, m1, m2), 0..2 each, at m0 x 9 + m1 x 3 +
  // m2; the list keeps reduced kind 2 as light kind 3.
  std::uint16_t LightCombo3NoSpot[27];
  std::uint8_t LightCombo3NoSpotList[LIGHT_COMBO3_NOSPOT_NUM][3];
};
extern LightComboTablesD3D11Info LightComboTablesD3D11;

// Builds the three tables (once). 0.
int SetupLightComboTablesD3D11();
// The reduced kind of a light kind: 0 stays 0, 1 and 2 become 1, 3 becomes 2.
int ReduceLightKindD3D11(int kind);

// ---- the Normal3D choice ----------------------------------------------------------

// What the choice of the Normal3D shaders reads of the draw state.
struct Normal3DShaderChoiceD3D11 {
  int ShadowMapDraw;      // the front end draws into a shadow map
  int LightingEnable;
  int LightKinds[6];      // the kind of each light slot, 0 when the slot is disabled
  int DeviceLightCount;   // device light slots in use
  int BlendKind;          // K: the kind column of the blend-mode row
  int AlphaTest;          // A: 1 for a custom alpha test
  int FogKind;            // F: 0..3
  int Specular;           // S: 0 / 1
};

// The chosen vertex and pixel shader, as numbers within their object
// tables.
enum class Normal3DShaderSetD3D11 : int { ShadowMap, PixelLit, VertexLit, Unlit };
struct Normal3DShaderPickD3D11 {
  Normal3DShaderSetD3D11 Set;
  int VertexShader;
  int PixelShader;
};

// The shaders a 3-D draw with that state takes. The per-pixel set needs
// more than three device light slots in use and both of its code entries
// present in the unpacked Normal3D code; otherwise the per-vertex set with
// the first three slots. 0, or -1 (pick untouched) with a value out of range.
int ChooseNormal3DShadersD3D11(const Normal3DShaderChoiceD3D11& state, Normal3DShaderPickD3D11* pick);

// The object slots of a pick, with their code entries (the Normal3D code
// must be unpacked).
ID3D11VertexShader** GetNormal3DVertexShaderSlotD3D11(const Normal3DShaderPickD3D11& pick,
                                                       const ShaderCodeEntryD3D11** entry);
ID3D11PixelShader** GetNormal3DPixelShaderSlotD3D11(const Normal3DShaderPickD3D11& pick,
                                                     const ShaderCodeEntryD3D11** entry);

// Makes the objects of a pick that are still missing, logging the failing
// stage. 1, or 0 when the code cannot be unpacked or an object cannot be
// made.
int CreateNormal3DShadersD3D11(const Normal3DShaderPickD3D11& pick);

// Makes the objects of a pick that are missing and binds them through the
// state cache as shaders of the draw (not the library's fixed ones): each
// only when it differs from the cached one or the cache is forced; a bound
// geometry shader is unbound with a new vertex shader. 1, or 0 as
// CreateNormal3DShadersD3D11 fails.
int BindNormal3DShadersD3D11(const Normal3DShaderPickD3D11& pick);

// ---- code and objects ----------------------------------------------------------------

// Builds the light-combination tables and unpacks the base set, the RGBA-mix
// table and the filter shader archive; 1 at once when done before. On any
// failure what was unpacked is freed again and 0 returned.
int SetupShaderCodeD3D11();
// Frees the base and RGBA-mix code, closes the filter archive and frees its
// image. 1, also when nothing was set up.
int TerminateShaderCodeD3D11();
// Unpacks the Normal3D set once, under the Graph handle type's lock. 1 / 0.
int SetupNormal3DShaderCodeD3D11();
// Frees the Normal3D code (the end of the graphics). 1.
int TerminateNormal3DShaderCodeD3D11();

// Creates count vertex (pixel) shaders from consecutive entries into
// consecutive slots; stops at the first failure with -1. 0.
int CreateVertexShaderListD3D11(const ShaderCodeEntryD3D11* entries, ID3D11VertexShader** objects, int count);
int CreatePixelShaderListD3D11(const ShaderCodeEntryD3D11* entries, ID3D11PixelShader** objects, int count);

// The start-up step that makes every base shader object; sets
// GraphicsSystem.shadersReady to 1 on success and to 0 on failure. 0 / -1.
int CreateBaseShadersD3D11();
// Releases every base, Normal3D and model shader object and clears
// GraphicsSystem.shadersReady. 0, -1 without a device.
int ReleaseShaderObjectsD3D11();

// 1 when the alpha test is enabled with a comparison other than GREATER (5).
int IsCustomAlphaTestD3D11(int enabled, int comparison);

// The input layouts of the base vertex types and of the two simple
// transfers. 0 / -1 (-1 without a device).
int CreateBaseInputLayoutsD3D11();
int TerminateBaseInputLayoutsD3D11();

// ---- the simple transfer ---------------------------------------------------------------

struct StretchRectObjectsD3D11Info {
  ID3D11BlendState* OpaqueBlendState;
  ID3D11BlendState* AlphaBlendState;
  ID3D11SamplerState* PointSampler;
  ID3D11SamplerState* BilinearSampler;
  ID3D11SamplerState* PointWrapSampler;
  ID3D11RasterizerState* RasterizerState;
  ID3D11DepthStencilState* DepthStencilState;
};
extern StretchRectObjectsD3D11Info StretchRectObjectsD3D11;

// Makes each missing object of the simple transfer. 0 / -1.
int InitStretchRectD3D11();
// Releases them. 0.
int TerminateStretchRectD3D11();

// One textured quad from a source texture rectangle onto a destination
// rectangle, drawn with direct context calls past the state cache, which is
// bound again afterwards. Null rectangles mean whole textures. bilinear
// picks the bilinear sampler (else point), alphaBlend the alpha blend (else
// opaque); vertexShader / pixelShader replace the transfer's own (null: the
// transfer's). A second texture goes to slot 1 with its rectangle as the
// second coordinates; a third to slot 2, sampled with point and WRAP when
// the low byte of thirdWrap is set. customVertices: four records of 21
// floats (x, y in destination pixels, three unread floats, eight coordinate
// pairs) drawn with the eight-coordinate transfer instead. 0, or -1 without
// a device, source or destination, without the transfer's objects (before
// InitStretchRectD3D11, the base shaders and their input layouts) or when
// the quad cannot be written.
int StretchRectD3D11(ID3D11Texture2D* srcTexture, ID3D11ShaderResourceView* srcView, const RECT* srcRect,
                     ID3D11Texture2D* dstTexture, ID3D11RenderTargetView* dstView, const RECT* dstRect, int bilinear,
                     int alphaBlend, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                     ID3D11Texture2D* secondTexture, ID3D11ShaderResourceView* secondView, const RECT* secondRect,
                     const float* customVertices, ID3D11Texture2D* thirdTexture, ID3D11ShaderResourceView* thirdView,
                     int thirdWrap);

// ---- grid meshes ----------------------------------------------------------------------------

// The 16-bit indices one grid draw takes at most.
constexpr int GRID_MESH_INDEX_MAX = 1000;
// The widest grid: one row pair's strip with its two joining copies must
// fit an empty index buffer.
constexpr int GRID_MESH_COLUMN_MAX = GRID_MESH_INDEX_MAX / 2 - 1;

// The indices of the next grid draw: the triangle strips of the row pairs
// from *row on (pair r runs (r + 1) x columns + c, r x columns + c for c =
// 0 .. columns - 1), as many as fit GRID_MESH_INDEX_MAX with their joins (a
// strip after the first repeats its first index before it, every strip but
// the grid's last repeats its last index after it). *row moves past them.
// The count written into `indices` (room for GRID_MESH_INDEX_MAX), 0 once no
// pair is left, -1 for a grid outside 2..GRID_MESH_COLUMN_MAX columns, fewer
// than 2 rows or more vertices than 16-bit indices reach.
int FillGridMeshIndicesD3D11(int columns, int rows, int* row, std::uint16_t* indices);

// Draws a grid of VERTEX2D vertices, `columns` per row and `rows` rows
// stored row after row, as indexed triangle strips through the common
// buffers with the built-in shaders, after flushing the pending draws. 0
// (also without a device), -1 for a bad grid or null vertices, or when a
// draw fails.
int DrawGridMeshD3D11(const void* vertices, int columns, int rows);

// ---- brightness ---------------------------------------------------------------------------

// The brightness volume (MdGraphicsHwBrightness) as a 3-D texture with its
// view.
struct BrightnessVolumeD3D11Info {
  ID3D11Texture3D* Texture;
  ID3D11ShaderResourceView* View;
};
extern BrightnessVolumeD3D11Info BrightnessVolumeD3D11;

// 0 / -1 (the texture and view are released on failure).
int CreateBrightnessVolumeTextureD3D11();
// Releases the view and the texture. 0.
int TerminateBrightnessVolumeTextureD3D11();

// ---- the blobs compiled into the library ------------------------------------------------

// Written at build time by tools/shaders: Base64 text, NUL-terminated (the
// sizes count the NUL), decoded in place once per process.
extern char BaseShaderBlobD3D11[];
extern const std::size_t BaseShaderBlobD3D11Size;
extern char RgbaMixShaderBlobD3D11[];
extern const std::size_t RgbaMixShaderBlobD3D11Size;
extern char FilterShaderArchiveBlobD3D11[];
extern const std::size_t FilterShaderArchiveBlobD3D11Size;
extern char Normal3DShaderBlobD3D11[];
extern const std::size_t Normal3DShaderBlobD3D11Size;

}  // namespace MdLib
