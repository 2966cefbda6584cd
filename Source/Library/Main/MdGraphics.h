// The graphics front end: graph handles and their records, the choice of
// back end and the dispatch of every device operation to it, and the small
// helpers that the drawing paths share.
//
// The front end never asks a dispatcher whether a device exists: it decides
// between the device path and the MEMIMG path by GraphicsHardwareActive and
// the graph's own kind, and a dispatcher with no back end running does
// nothing and reports 0.
#pragma once

#include <cstdint>

#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdHandle.h"
#include "MdMemImg.h"
#include "MdMovie.h"
#include "Win32Gdi.h"

namespace MdLib {

// ---- back-end selection ---------------------------------------------------

// 0 software (MEMIMG, presented through GDI), 1 Direct3D 9, 2 Direct3D 11.
// Written only by SelectAndStartBackEnd.
extern int GraphicsApiType;
// 1 while a hardware device is up; set by the back end's start-up.
extern int GraphicsHardwareActive;
extern int HardwareForbiddenFlag;
extern int Direct3D11ForbiddenFlag;
extern int GdiCompatibleFlag;

struct GraphRecord;
struct GraphSourceBlock;

// Largest texture sides and the shape rules of the device's textures; the
// back end fills them when it starts.
struct TextureDeviceCaps {
  int maxTextureSize;          // largest side the device accepts: the smaller of the two below
  int maxTextureWidth;         // the widest and highest texture
  int maxTextureHeight;
  int powerOfTwoRequired;      // sides must be powers of two ...
  int powerOfTwoConditional;   // ... unless the device allows others conditionally
  int squareRequired;          // width must equal height
};
extern TextureDeviceCaps GraphTextureCaps;

// What the device can do, written by the back end when it creates its
// device; all 0 on the software path.
struct GraphicsDeviceCapsInfo {
  int subtractBlend;          // blend mode 3 runs natively; else the front end emulates it
  int noHalfPixelOffset;      // 0: quad corners move half a pixel up and left (Direct3D 9)
  int renderTargetNum;        // render targets drawn at once, 8 at most
  int maxPrimitiveCount;      // primitives in one draw call
  int maxVertexIndex;
  int separateAlphaBlend;     // alpha blends with its own factors
  int blendOperations;        // blend operations other than add
  int vertexColorBGRA;        // vertex colours in B, G, R, A byte order
  int multiSampleCount;       // as fitted to the device
  int multiSampleQuality;
  int displayRect[4];         // the display in use in full screen: left, top, right, bottom
  char deviceName[512];       // the adapter's description, in the library character code
  char apiName[64];           // "DirectX 11" or the Direct3D 9 text
};
extern GraphicsDeviceCapsInfo GraphicsDeviceCaps;

// One textured quad list: four vertices (x, y, u, v) per quad, top-left,
// top-right, bottom-left, bottom-right; u and v address the graph's texture
// (0..1).
struct GraphVertex {
  float x, y, u, v;
};
struct GraphVertexQuadList {
  std::int32_t count;
  const GraphVertex* vertices;
  std::int32_t graph;
  std::int32_t trans;
};

// The vertex of a 2-D primitive list.
struct ScreenVertex {
  float x, y, z, rhw;
  std::uint8_t blue, green, red, alpha;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "primitive vertices are 28 bytes");

// Records that some dispatchers take: the shader, buffer and shadow-map
// records and the light parameters are defined in MdGraphicsResource.h; the
// movie frame by the movie subsystem.
struct ShaderRecord;
struct ShaderConstantBufferRecord;
struct BufferObjectRecord;
struct ShadowMapRecord;
struct LightParams;
struct MovieFrameSource;
struct GraphFilterContext;
struct GraphFilterParams;

// The operations of one back end as the front end calls them. Each back end
// fills its own table; every entry is optional, and a
// null entry answers as the back end's side "does nothing" would: 0 (null
// for pointers). The start-up entries say their own null answers.
struct GraphicsBackEndHooks {
  // First stage of the device start. Null: the back end is not available (-1).
  int (*initializeFirstStage)();
  int (*isDeviceCreated)();
  int (*initHardwareGraphics)();
  int (*initializeSecondStage)();
  int (*releaseSysMemCaches)();
  int (*reapplyDeviceDrawState)();

  int (*checkCompressedFormatMismatch)(GraphSourceBlock* block, int kind, int* mismatch, int secondKind,
                                       int* secondMismatch);
  int (*uploadImageToTexture)(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                              const BASEIMAGE* image, const BASEIMAGE* alphaImage, int selection1,
                              int selection2, int selection3, int loadingThread);
  int (*createGraphTextures)(GraphSourceBlock* block, int loadingThread);
  int (*releaseGraphTextures)(GraphSourceBlock* block);
  int (*fillGraph)(GraphRecord* graph, int red, int green, int blue, int alpha);  // 2: caller uploads the colour
  int (*copyRectToGraph)(GraphRecord* source, GraphRecord* dest, const BaseImageRect* sourceRect, int destX,
                         int destY, int passA, int passB);
  int (*readPixel)(int x, int y);
  int (*lockDrawScreen)(const BaseImageRect* rect, BASEIMAGE* image, int graphHandle, int surface, int mipLevel,
                        int passA, int passB);
  int (*unlockDrawScreen)();

  int (*drawGraphUnscaled)(int x, int y, float xF, float yF, GraphRecord* graph, GraphRecord* blendGraph,
                           int transFlag, int intPosFlag);
  int (*drawGraphStretched)(int left, int top, int right, int bottom, float leftF, float topF, float rightF,
                            float bottomF, GraphRecord* graph, GraphRecord* blendGraph, int transFlag,
                            int intPosFlag);
  int (*drawGraphQuad)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int intPosFlag);
  int (*drawGraphRotated)(int x, int y, float xF, float yF, double scale, double angle, GraphRecord* graph,
                          GraphRecord* blendGraph, int transFlag, int turnFlag, int reverseYFlag,
                          int intPosFlag);
  int (*drawGraphRotatedFast)(int x, int y, float xF, float yF, float scale, float angle,
                              GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int turnFlag,
                              int reverseYFlag, int intPosFlag);
  int (*drawCircleFilled)(int x, int y, int radius, std::uint32_t color, int fillFlag);
  int (*drawCircleRing)(int x, int y, int radius, std::uint32_t color, int thickness);
  int (*drawOvalFilled)(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag);
  int (*drawOvalRing)(int x, int y, int radiusX, int radiusY, std::uint32_t color, int thickness);
  int (*drawBoxFilled)(int left, int top, int right, int bottom, std::uint32_t color);
  int (*drawBoxFrame)(int left, int top, int right, int bottom, std::uint32_t color);
  int (*drawLine)(int x1, int y1, int x2, int y2, std::uint32_t color);
  int (*drawTriangle)(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag);
  int (*drawQuadrangle)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        std::uint32_t color, int fillFlag);
  int (*drawVertexQuads)(const GraphVertexQuadList* list, GraphRecord* graph, GraphRecord* blendGraph);
  int (*drawPrimitive2D)(const ScreenVertex* vertices, int count, int primitiveType, GraphRecord* graph,
                         int transFlag, int zero1, int zero2, int zero3, int zero4);
  int (*copyMovieFrameToGraph)(const MovieFrameSource* frame, GraphRecord* graph);
  int (*clearDrawTarget)(const BaseImageRect* rect);
  int (*flushVertexBatch)(int loadingThread);

  int (*applyDrawColorState)();
  int (*setBlendGraph)(GraphRecord* graph, int blendParam, int borderParam, int borderRange);
  int (*uploadAddColor)(int red, int green, int blue);
  int (*applyDrawArea)(int left, int top, int right, int bottom);
  int (*setDrawMode)(int mode);
  int (*setFogEnable)(int flag);
  int (*setFogVertexMode)(int mode);
  int (*setFogColor)(std::uint32_t color);
  int (*setFogStartEnd)(float start, float end);
  int (*applyFogEnableToDevice)();
  int (*setMaxAnisotropy)(int value);
  int (*setTextureAddressUV)(int modeU, int modeV, int sampler);
  int (*setLightEnable)(int slot, int flag);
  int (*setLightingEnable)(int flag);
  int (*setLightState)(int slot, const LightParams* light);
  int (*setTextureTransform)(int useFlag, const float* matrix4x4, int sampler);

  int (*invalidateShaderState)();
  int (*refreshShaderUseIndex)();
  int (*queryShaderModelLevel)();

  int (*setViewMatrixState)(const float* matrix4x4);
  int (*setWorldMatrixState)(const float* matrix4x4);
  int (*setViewMatrix)(const float* matrix4x4);
  int (*setWorldMatrix)(const float* matrix4x4);
  int (*uploadCombinedMatrix)(const float* matrix4x4);

  int (*bindGraphAsRenderTarget)(int slot, int graphHandle, int surface, int mipLevel);
  int (*isDrawScreenRenderTexture)();
  int (*checkRenderTargetGraph)(int target, GraphRecord* graph);
  int (*ensureSubBackBuffer)(int flag);
  int (*selectDepthSurface)();
  int (*afterDrawScreenChange)(int target);
  int (*setRenderTargetSlot)(int target, int oldSurface, int oldMipLevel, GraphRecord* newGraph,
                             GraphRecord* oldGraph, ShadowMapRecord* newShadowMap, ShadowMapRecord* oldShadowMap);

  int (*createUserShader)(ShaderRecord* shader, int kind, const void* byteCode, int size, int passA, int passB);
  int (*releaseUserShader)(ShaderRecord* shader);
  // Null: constant-buffer handles do not exist on this back end (-1).
  int (*releaseConstantBuffer)(ShaderConstantBufferRecord* buffer);
  int (*writeVertexBuffer)(BufferObjectRecord* buffer, int first, const void* data, int count);
  int (*writeIndexBuffer)(BufferObjectRecord* buffer, int first, const void* data, int count);
  int (*releaseBufferObject)(BufferObjectRecord* buffer);
  int (*uploadShadowMapParams)();
  int (*uploadShadowMapMatrices)();
  int (*releaseShadowMap)(ShadowMapRecord* shadowMap);

  // Graph filters (MdGraphFilter.h). A null entry answers as the software
  // back end: the set-up gives one pass and a work target only for a
  // filter that moves the rectangle, the pass step targets the caller's
  // destination, the restore and copy-back do nothing, and each operation
  // does nothing (0). The operations are called only while
  // GraphicsSystem.shadersReady is 1.
  int (*filterRectBltSetup)(GraphFilterContext* context, const GraphFilterParams* params);
  int (*filterDrawPass)(GraphFilterContext* context, int* sourceHandle, int* targetHandle);
  int (*filterRestoreDrawParams)();
  int (*filterCopyBack)(GraphFilterContext* context, int lastTarget, int lastResult);
  int (*filterMono)(GraphFilterContext* context, float cb, float cr);
  int (*filterGauss)(GraphFilterContext* context, int kernel, float strength, const float* weights);
  int (*filterDownScale)(GraphFilterContext* context, int divisor);
  int (*filterBrightClip)(GraphFilterContext* context, int compare, float threshold, int fillFlag,
                          const ColorF* fillColor, int premultiplied);
  int (*filterBrightScale)(GraphFilterContext* context, int minimum, int maximum, int premultiplied);
  int (*filterHsb)(GraphFilterContext* context, int hueType, float hue, float saturation, float brightness,
                   int premultiplied);
  int (*filterInvert)(GraphFilterContext* context, int premultiplied);
  int (*filterLevel)(GraphFilterContext* context, float minimum, float maximum, float gamma, float outMin,
                     float outMax, int premultiplied);
  int (*filterTwoColor)(GraphFilterContext* context, float threshold, const ColorF* low, const ColorF* high,
                        int premultiplied);
  int (*filterGradientMap)(GraphFilterContext* context, int gradientGraph, int reverse, int premultiplied);
  int (*filterReplacement)(GraphFilterContext* context, std::uint32_t find, std::uint32_t put, int premultiplied);
  int (*filterPremulAlpha)(GraphFilterContext* context);
  int (*filterInterpAlpha)(GraphFilterContext* context);
  int (*filterYuvToRgb)(GraphFilterContext* context, int uvGraph);
  int (*filterBicubic)(GraphFilterContext* context, int param1, int param2);
  int (*filterLanczos3)(GraphFilterContext* context, int param1, int param2);
  int (*filterSsao)(GraphFilterContext* context, int int1, const float* reals4, int int2, float real5, int int3);
  int (*filterFloatColorScale)(GraphFilterContext* context, const ColorF* scales2);
  int (*blendBasic)(GraphFilterContext* context, int premultiplied);
  int (*blendRgbaMix)(GraphFilterContext* context, int selectR, int selectG, int selectB, int selectA,
                      int premultiplied);
};

extern GraphicsBackEndHooks Direct3D9BackEnd;
extern GraphicsBackEndHooks Direct3D11BackEnd;

// What the software path needs of the window and the display at start-up.
struct SoftwareDisplayHooks {
  // Creates the DirectDraw object used for vertical-blank waits. Null: none.
  int (*createDirectDrawObject)();
  // Releases it again. Null: nothing to release.
  int (*releaseDirectDrawObject)();
  // In full screen with a resolution mode in effect, changes the display
  // mode; negative on failure. Null: 0, no display mode to change.
  int (*changeDisplayModeNow)();
  // Measures the vertical-blank interval. Null: nothing measured.
  int (*measureVSyncInterval)();
};
extern SoftwareDisplayHooks SoftwareDisplay;

int SelectAndStartBackEnd();
int ToggleHardwareRendering(int flag);
int SetDirect3D11Allowed(int flag);
int ConfigureHardwareRendering(int flag);
int SetGdiCompatibleFlag(int flag);
// Before the library starts: 0 no hardware drawing; 1 Direct3D 9 without
// its Ex object; 2 Direct3D 9 with it; 3 Direct3D 11 first. -1 for any other
// type or once the library runs.
int SelectGraphicsApiType(int type);
// Switches the Direct3D 9 device's dialog-box mode; nothing without one. 0.
int SetD3D9DialogBoxMode(int flag);
int GetGdiCompatibleFlag();

// ---- dispatch (0 and nothing done when no back end runs) -----------------

int IsDeviceCreated();
int InitHardwareGraphics();
int InitializeSecondStageHw();
int ReleaseSysMemCachesHw();
int ReapplyDeviceDrawState();
int CheckCompressedFormatMismatchHw(GraphSourceBlock* block, int kind, int* mismatch, int secondKind,
                                    int* secondMismatch);
int UploadImageToTextureHw(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                           const BASEIMAGE* image, const BASEIMAGE* alphaImage, int selection1, int selection2,
                           int selection3, int loadingThread);
int CreateGraphTextures(GraphSourceBlock* block, int loadingThread);
int ReleaseGraphTextures(GraphSourceBlock* block);
int FillGraphHw(GraphRecord* graph, int red, int green, int blue, int alpha);
int CopyRectToGraphHw(GraphRecord* source, GraphRecord* dest, const BaseImageRect* sourceRect, int destX,
                      int destY, int passA, int passB);
int ReadPixelHw(int x, int y);
int LockDrawScreenHw(const BaseImageRect* rect, BASEIMAGE* image, int graphHandle, int surface, int mipLevel,
                     int passA, int passB);
int UnlockDrawScreenHw();
int DrawGraphUnscaledHw(int x, int y, float xF, float yF, GraphRecord* graph, GraphRecord* blendGraph,
                        int transFlag, int intPosFlag);
int DrawGraphStretchedHw(int left, int top, int right, int bottom, float leftF, float topF, float rightF,
                         float bottomF, GraphRecord* graph, GraphRecord* blendGraph, int transFlag,
                         int intPosFlag);
int DrawGraphQuadHw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                    GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int intPosFlag);
int DrawGraphRotatedHw(int x, int y, float xF, float yF, double scale, double angle, GraphRecord* graph,
                       GraphRecord* blendGraph, int transFlag, int turnFlag, int reverseYFlag, int intPosFlag);
int DrawGraphRotatedFastHw(int x, int y, float xF, float yF, float scale, float angle, GraphRecord* graph,
                           GraphRecord* blendGraph, int transFlag, int turnFlag, int reverseYFlag,
                           int intPosFlag);
int DrawCircleFilledHw(int x, int y, int radius, std::uint32_t color, int fillFlag);
int DrawCircleRingHw(int x, int y, int radius, std::uint32_t color, int thickness);
int DrawOvalFilledHw(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag);
int DrawOvalRingHw(int x, int y, int radiusX, int radiusY, std::uint32_t color, int thickness);
int DrawBoxFilledHw(int left, int top, int right, int bottom, std::uint32_t color);
int DrawBoxFrameHw(int left, int top, int right, int bottom, std::uint32_t color);
int DrawLineHw(int x1, int y1, int x2, int y2, std::uint32_t color);
int DrawTriangleHw(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag);
int DrawQuadrangleHw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     std::uint32_t color, int fillFlag);
int DrawVertexQuadsHw(const GraphVertexQuadList* list, GraphRecord* graph, GraphRecord* blendGraph);
int DrawPrimitive2DHw(const ScreenVertex* vertices, int count, int primitiveType, GraphRecord* graph, int transFlag,
                      int zero1, int zero2, int zero3, int zero4);
int CopyMovieFrameToGraphHw(const MovieFrameSource* frame, GraphRecord* graph);
int ClearDrawTargetHw(const BaseImageRect* rect);
// Empties the back end's vertex batch; every front-end caller passes 0.
int FlushVertexBatch(int loadingThread);
int ApplyDrawColorState();
int SetBlendGraphHw(GraphRecord* graph, int blendParam, int borderParam, int borderRange);
int UploadAddColorHw(int red, int green, int blue);
int ApplyDrawAreaHw(int left, int top, int right, int bottom);
int SetDrawModeHw(int mode);
int SetFogEnableHw(int flag);
int SetFogVertexModeHw(int mode);
int SetFogColorHw(std::uint32_t color);
int SetFogStartEndHw(float start, float end);
int ApplyFogEnableToDevice();
int SetMaxAnisotropyHw(int value);
int SetTextureAddressUVHw(int modeU, int modeV, int sampler);
int SetLightEnableHw(int slot, int flag);
int SetLightingEnableHw(int flag);
int SetLightStateHw(int slot, const LightParams* light);
int SetTextureTransformHw(int useFlag, const float* matrix4x4, int sampler);

int InvalidateShaderStateHw();
int RefreshShaderUseIndexHw();
int QueryShaderModelLevel();
int SetViewMatrixStateHw(const float* matrix4x4);
int SetWorldMatrixStateHw(const float* matrix4x4);
int SetViewMatrixHw(const float* matrix4x4);
int SetWorldMatrixHw(const float* matrix4x4);
int UploadCombinedMatrixHw(const float* matrix4x4);
int BindGraphAsRenderTargetHw(int slot, int graphHandle, int surface, int mipLevel);
int IsDrawScreenRenderTextureHw();
int CheckRenderTargetGraphHw(int target, GraphRecord* graph);
int EnsureSubBackBufferHw(int flag);
int SelectDepthSurfaceHw();
int AfterDrawScreenChangeHw(int target);
// After a draw-target change: the new target code, the old target's surface
// and mip level, the new and old graph records and shadow maps (or null).
int SetRenderTargetSlotHw(int target, int oldSurface, int oldMipLevel, GraphRecord* newGraph,
                          GraphRecord* oldGraph, ShadowMapRecord* newShadowMap, ShadowMapRecord* oldShadowMap);
int CreateUserShaderHw(ShaderRecord* shader, int kind, const void* byteCode, int size, int passA, int passB);
int ReleaseUserShaderHw(ShaderRecord* shader);
// -1 without a back end that has constant-buffer handles.
int ReleaseConstantBufferHw(ShaderConstantBufferRecord* buffer);
int WriteVertexBufferHw(BufferObjectRecord* buffer, int first, const void* data, int count);
int WriteIndexBufferHw(BufferObjectRecord* buffer, int first, const void* data, int count);
int ReleaseBufferObjectHw(BufferObjectRecord* buffer);
int UploadShadowMapParamsHw();
int UploadShadowMapMatricesHw();
int ReleaseShadowMapHw(ShadowMapRecord* shadowMap);


// ---- small utilities -------------------------------------------------------

// The blend graph with the border type: SetBlendGraphParam(graph, 1, border, range).
int SelectBlendGraphBorder(int graph, int border, int range);

// Clips rect (right and bottom exclusive) in place into area: an inverted
// rectangle first becomes empty at its left / top coordinate, then each edge
// is clamped into the area on its own axis, so a rectangle wholly outside
// ends with zero width or height on the area's nearest edge. Returns 0.
int ClipRectToArea(BaseImageRect* rect, const BaseImageRect& area);

// ---- graph records ---------------------------------------------------------

// Limits of one source block's tile grid.
constexpr int GRAPH_TILE_AXIS_MAX = 32;
constexpr int GRAPH_TILE_MAX = 256;
// Tile pieces held in the record itself; more grow the record.
constexpr int GRAPH_RECORD_TILE_INFO_NUM = 4;
// Handles of type Graph at most.
constexpr int GRAPH_HANDLE_MAX = 32768;

// Source-block format codes of memory-image graphs.
constexpr int GRAPH_MEMIMG_FORMAT_16 = 51;
constexpr int GRAPH_MEMIMG_FORMAT_16_ALPHA = 52;
constexpr int GRAPH_MEMIMG_FORMAT_32 = 53;
constexpr int GRAPH_MEMIMG_FORMAT_32_ALPHA = 54;

struct GraphFormatDesc {
  std::uint8_t isTexture;
  std::uint8_t cubeMap;
  std::uint8_t alpha;
  std::uint8_t drawable;
  std::uint8_t memImage;
  std::uint8_t textureManaged;
  std::uint8_t option1;
  std::uint8_t option2;
  std::uint8_t blockKind;
  std::uint8_t mipCount;
  std::uint8_t keyAlpha;
  std::uint8_t floatFormat;
  std::uint8_t colorBits;
  std::uint8_t channelCount;
  std::uint8_t channelBits;
  std::uint8_t blendGraph;
  std::uint8_t paletteImage;
  std::uint8_t msCount;
  std::uint8_t msQuality;
};

// How a graph is to be created.
struct GraphSetupParam {
  std::int32_t transColor;         // 0x00RRGGBB
  std::int32_t colorBits;          // 0: the screen's depth (32 for a texture with alpha)
  std::int32_t floatFormat;
  std::int32_t channelCount;
  std::int32_t channelBits;
  std::int32_t keyAlpha;
  std::int32_t alpha;
  std::int32_t cubeMap;
  std::int32_t blendGraph;
  std::int32_t textureManaged;
  std::int32_t option1;            // the back end's option bytes, copied into the description
  std::int32_t option2;
  std::int32_t drawable;
  std::int32_t screenAlpha;
  std::int32_t screenFloat;
  std::int32_t screenDepthBuffer;
  std::int32_t screenMipCount;
  std::int32_t screenChannelCount;
  std::int32_t depthBits;
  std::int32_t msCount;
  std::int32_t msQuality;
  std::int32_t mipRequest;         // -1 full chain, 0 one level, n levels
  std::int32_t maxTileSize;        // 0: the device limit
  std::int32_t fixedSetup;
  std::int32_t noAlphaImage;       // 1: loading looks for no separate alpha image
  std::int32_t noPalette;          // 1: loading makes no palette textures
  std::int32_t keepAlways;
  std::int32_t keepOnReleaseAll;
  std::int32_t reserved[3];
  std::int32_t singleTexture;
};

// The back end's record of one tile's device texture; its layout is the
// back end's own.
struct GraphBackEndTexture {
  void* slots[9];
};

// One texture tile of a source block, row-major.
struct GraphTextureTile {
  GraphBackEndTexture* texture;
  std::int32_t x, y;                        // position in the whole image
  std::int32_t width, height;               // the part of the image the tile holds
  std::int32_t textureWidth, textureHeight; // the device texture
};

// One tile piece that a graph's rectangle covers.
struct GraphTileDrawInfo {
  std::int32_t dstX, dstY;          // where the piece starts inside the graph
  float dstXF, dstYF;
  std::int32_t srcX, srcY;          // where it starts inside the tile
  float srcXF, srcYF;
  std::int32_t width, height;
  float widthF, heightF;
  float corners[4][4];              // TL, TR, BL, BR: x, y, u, v
  std::uint8_t aboveDiagonal[4];    // on or above the graph's bottom-left to top-right line
  GraphTextureTile* tile;
};

// The image that one or more graphs show; freed with its last graph.
struct GraphSourceBlock {
  std::int32_t refCount;
  std::int32_t formatCode;
  GraphFormatDesc format;
  std::uint32_t transColor;
  std::int32_t imageWidth, imageHeight;
  std::int32_t depthBuffer;
  std::int32_t depthBits;           // 0 16 bits, 1 24 bits, 2 32 bits
  std::int32_t restored;
  std::int32_t singleTexture;
  std::int32_t movie;               // feeding movie handle, -1 none
  // Texture graphs: the tiles, and one back-end record per tile, in the same
  // allocation after the block.
  std::int32_t mipCount;
  std::int32_t tileCount;
  GraphTextureTile* tiles;
  // Memory-image graphs: the pixels.
  MEMIMG memImg;
};

struct GraphReloadSource;

// The record of a Graph handle.
struct GraphRecord {
  HandleHeader header;
  int* lostFlag;                    // receives 1 when the graph is deleted
  GraphReloadSource* reloadSource;  // shared, reference-counted; null when not loaded
  std::int32_t srcPosX, srcPosY;
  float srcPosXF, srcPosYF;
  GraphSourceBlock* source;
  std::int32_t usePosX, usePosY;    // this graph's corner inside the source image
  float usePosXF, usePosYF;
  std::int32_t width, height;
  float widthF, heightF;
  void* ownedBuffers[2];            // freed on deletion when set
  std::int32_t keepAlways;
  std::int32_t keepOnReleaseAll;
  std::int32_t deviceBound;
  // Memory-image graphs: the view of this graph's rectangle.
  MEMIMG view;
  // Texture graphs: the pieces; a record for more than four is enlarged.
  std::int32_t tileInfoCount;
  GraphTileDrawInfo tileInfo[GRAPH_RECORD_TILE_INFO_NUM];
};

// The record's pieces: the array continues past the declared four into the
// enlarged record, so pieces are reached through this pointer, never by a
// constant index into the member.
inline GraphTileDrawInfo* GraphTilePieces(GraphRecord* graph) { return graph->tileInfo; }
inline const GraphTileDrawInfo* GraphTilePieces(const GraphRecord* graph) { return graph->tileInfo; }

// Bytes of a record holding `count` pieces.
constexpr int GraphRecordSizeFor(int count) {
  return static_cast<int>(sizeof(GraphRecord) - sizeof(GraphTileDrawInfo) * GRAPH_RECORD_TILE_INFO_NUM +
                          sizeof(GraphTileDrawInfo) * (count > GRAPH_RECORD_TILE_INFO_NUM
                                                           ? count
                                                           : GRAPH_RECORD_TILE_INFO_NUM));
}

// What a graph was loaded from, shared by the graphs cut from one load and
// freed with the last of them.
struct GraphReloadSource {
  WCHAR* fileName;                  // the absolute path, or null
  BASEIMAGE* image;                 // copied base images (pixels with them), or null
  BASEIMAGE* alphaImage;
  void* memory;                     // copied image-file memory, or null
  std::int32_t memorySize;
  void* alphaMemory;
  std::int32_t alphaMemorySize;
  std::int32_t reverse;
  std::int32_t premultiply;
  std::int32_t loadOption;
  std::int32_t refCount;
};
// A record holding a copy of the first source given (file name, memory
// images, base images), refCount 1; null when memory runs out (logged).
GraphReloadSource* CreateGraphReloadSource(const WCHAR* fileName, const void* memory, int memorySize,
                                           const void* alphaMemory, int alphaMemorySize, const BASEIMAGE* image,
                                           const BASEIMAGE* alphaImage);
void RetainGraphReloadSource(GraphReloadSource* source);
void ReleaseGraphReloadSource(GraphReloadSource* source);

// The process-wide creation settings that new graphs capture (changed by the
// graph settings setters); ResetGraphCreateSettings gives the start-up values.
extern GraphSetupParam GraphCreateSettings;
int ResetGraphCreateSettings();
// The screen's colour depth; 16 while none is known.
int GraphScreenBitDepth();

// Subsystems that arrive later; every entry is optional.
struct GraphHandleHooks {
  // The draw state lets go of a graph being deleted: a draw target or
  // render-target slot holding it switches away, a depth graph reverts to
  // the screen's. Null: no draw state holds graphs.
  int (*releaseGraphFromDrawState)(int graphHandle);
  // Deletes the movie handle feeding a source block. Null: no movies exist.
  int (*deleteMovieHandle)(int movieHandle);
  // Opens a file (or image-file memory) that no image loader accepts as a
  // movie feeding the graph handle, set up from the load job; 0 or -1 (the
  // loader then clears the graph to transparent black). Null: no movies, the
  // file is not a graph (-1).
  int (*openMovieGraph)(struct GraphLoadJob* job, int graphHandle, const WCHAR* fileName, const void* memory,
                        int memorySize, int flag, int movieOption, void* asyncContext);
  // The play state, frame count and frame time (microseconds) of a movie
  // handle. Null: no movies exist, so none is attached (0).
  int (*getMoviePlayState)(int movieHandle);
  int (*queryMovieFrameCount)(int movieHandle);
  std::int64_t (*queryMovieFrameTime)(int movieHandle);
  // Brings the movie's current frame into the graphs it feeds before a draw.
  // Null: no movies exist, so none is attached.
  int (*updateMovieFrame)(int movieHandle, int flag);
};
extern GraphHandleHooks GraphHandleServices;

// Registers and unregisters the Graph handle type (graphics start and end).
int InitializeGraphHandles();
int TerminateGraphHandles();

int CaptureGraphSetupParam(GraphSetupParam* param);
int InitScreenSetupParam(GraphSetupParam* param, int bitDepth, int alpha);
int InitTextureSetupParam(GraphSetupParam* param, int bitDepth, int alpha, int keyAlpha);
int BuildGraphFormatDesc(GraphFormatDesc* desc, const GraphSetupParam* setup, int width, int height, int alpha,
                         int paletteFlag, int paletteBits, int blockKind, int mipRequest);
int SetupGraphSourceBlock(const GraphSetupParam* setup, int handle, int width, int height, int ignored,
                          int alpha, int paletteFlag, int paletteBits, int blockKind, int mipRequest,
                          void* asyncContext);
int CreateEmptyGraphHandle(const GraphSetupParam* setup, int width, int height, int flag, int paletteFlag,
                           int paletteBits, int asyncRequested, void* asyncContext);
int MakeBlankGraph(int width, int height, int flag);
int MakeRenderTargetGraph(int width, int height, int alpha);
// Validates the handle; unless noWait, first completes a pending load.
GraphRecord* LookupGraphRecord(int handle, int noWait);
int IsValidGraphHandle(int handle);
int IsGraphMultiSampled(int handle);
int DeleteGraph(int handle);

// ---- texture tiles and derived graphs ----

// Tile sizes along one axis of `extent` pixels for a device with `caps`:
// the number of tiles (at most GRAPH_TILE_AXIS_MAX), -1 when more would be
// needed; sizes, when given, receive them.
int ListTextureTileSizesFor(const TextureDeviceCaps& caps, int extent, std::uint16_t* sizes, int maxSize,
                            int blockFormat);
int ListTextureTileSizes(int extent, std::uint16_t* sizes, int one, int zero, int maxSize, int blockFormat);
// The tile grid of a width x height image, row by row, square-split when
// the device demands square textures; tiles must hold GRAPH_TILE_MAX. The
// tile count, or -1 past the limits.
int LayOutTextureTiles(const TextureDeviceCaps& caps, int width, int height, int maxSize, int blockFormat,
                       GraphTextureTile* tiles);
int ComputeMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);
// Fills the graph's pieces (at most capacity); their number, -1 past capacity.
int FillGraphTileDrawInfo(GraphRecord* graph, int floatMode, int capacity);
int BuildGraphTileDrawInfo(int handle, int floatMode, void* asyncContext);
int ClipBlitRectToTexture(const GraphTileDrawInfo* drawInfo, int originX, int originY, int width, int height,
                          int x, int y, BaseImageRect* tileRect, BaseImageRect* imageRect, int blockFormat);
int ClipBlitRectToTextureTile(const GraphTextureTile* tile, int originX, int originY, int width, int height,
                              int x, int y, BaseImageRect* tileRect, BaseImageRect* imageRect,
                              int blockFormat);
int InitDerivedGraph(int newHandle, int floatMode, int x, float xF, int y, float yF, int width, float widthF,
                     int height, float heightF, GraphRecord* source, void* asyncContext);
int DeriveGraphFromSource(int newHandle, int floatMode, int x, float xF, int y, float yF, int width, float widthF,
                          int height, float heightF, int sourceHandle, void* asyncContext);
int DeriveSubGraphF(int floatMode, int x, float xF, int y, float yF, int width, float widthF, int height,
                    float heightF, int sourceHandle, void* asyncContext);
int DeriveSubGraph(int x, int y, int width, int height, int sourceHandle);

// ---- image transfer ----

// Copies rect of the image (and alpha image) to (x, y) of the graph: relative
// to the graph, or with wholeBlock to its whole source block. 0 or -1; an
// empty rectangle is 0.
int TransferImageToGraph(const BaseImageRect* rect, int x, int y, int handle, const BASEIMAGE* image,
                         const BASEIMAGE* alphaImage, int blendGraph, int keyFlag, int wholeBlock,
                         void* asyncContext);
// The image from (srcX, srcY) to the graph's corner; the graph remembers the offset.
int TransferImageToGraphFromOffset(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int srcX, int srcY,
                                   int handle, int keyFlag, void* asyncContext);
int TransferImageToGraphAt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, const BaseImageRect* rect, int x,
                           int y, int handle, int keyFlag, void* asyncContext);
int TransferImageToDivGraphs(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int count, int columns, int rows,
                             int floatMode, int stepX, float stepXF, int stepY, float stepYF, const int* handles,
                             int reverse, int keyFlag, void* asyncContext);
const ColorFormat* GetStandardColorFormat(int index);
// Fills the whole graph (only its own rectangle of a shared image) with the
// colour, each channel clamped to 0..255. 0 or -1.
int FillGraph(int handle, int red, int green, int blue, int alpha, void* asyncContext);
// Copies (left, top)-(right, bottom) of the graph srcHandle (the draw target
// when srcHandle is not a valid graph) to (dstX, dstY) of dstHandle. 0 or -1.
int CopyGraphRectToGraph(int srcHandle, int passA, int passB, int left, int top, int right, int bottom, int dstX,
                         int dstY, int dstHandle);
// Views rect of the graph (-1: the draw target) as a BASEIMAGE for reading
// until UnlockGraphPixels. 0 or -1.
int LockGraphPixelsForRead(const BaseImageRect* rect, BASEIMAGE* image, int handle, int surface, int mipLevel,
                           int passA, int passB);
int UnlockGraphPixels();

// ---- loading ----

struct GraphLoadParam {
  ImageLoadParams imageParams;
  MovieOpenSettings movieSettings;
  GraphSetupParam setup;
  std::int32_t alphaImageFlag;     // handed to the image load; 0 applies the colour key
  std::int32_t reserved[3];
};

// One load request, run at once or as an asynchronous job. Exactly one
// source is used: file name, then memory image, then base-image pair.
struct GraphLoadJob {
  GraphLoadParam load;
  std::int32_t refill;             // fill the handle below instead of creating one
  std::int32_t handle;
  std::int32_t divBaseHandle;
  const WCHAR* fileName;
  const void* memory;
  std::int32_t memorySize;
  const void* alphaMemory;
  std::int32_t alphaMemorySize;
  const BITMAPINFO* bitmapInfo;    // a DIB pair: header and rows (the caller's until the job ran)
  const void* bitmapBits;
  const BITMAPINFO* alphaBitmapInfo;
  const void* alphaBitmapBits;
  BASEIMAGE* image;
  BASEIMAGE* alphaImage;
  std::int32_t divCount, divColumns, divRows, divFloatMode;
  std::int32_t cellWidth;
  float cellWidthF;
  std::int32_t cellHeight;
  float cellHeightF;
  std::int32_t stepX;              // 0: the cell width
  float stepXF;
  std::int32_t stepY;              // 0: the cell height
  float stepYF;
  std::int32_t* divHandles;
  std::int32_t flag;
  std::int32_t reverse;            // mirror the images left to right
  std::int32_t movieOption;
};

// The images of one job: loaded from the file or memory (freed by
// ReleaseGraphJobImages), or the caller's pair (mirrored in place for a
// reversed load, and mirrored back by ReleaseGraphJobImages).
struct GraphJobImages {
  BASEIMAGE loaded;
  BASEIMAGE loadedAlpha;
  BASEIMAGE* image;
  BASEIMAGE* alphaImage;
  int own;
  int mirroredCaller;
};
// 0 when the job's source gave an image, else -1.
int LoadGraphJobImages(GraphLoadJob* job, GraphJobImages* images);
void ReleaseGraphJobImages(GraphJobImages* images);
// Packs the job (with its absolute file name, the caller's image headers and
// the divided-load handle array) into an asynchronous job running body,
// counts one pending load on each of the handles and queues it. 0 or -1.
int QueueGraphLoadJob(GraphLoadJob* job, void (*body)(struct AsyncLoadJob*), const int* handles, int handleCount);
// The job of a queued body: the name points into the packed parameters, the
// image headers into images. The packed handle array (unaligned) is given
// through packedHandles, and divHandles is left null for the body to point
// at an aligned copy.
void UnpackGraphLoadJob(struct AsyncLoadJob* asyncJob, GraphLoadJob* job, BASEIMAGE (&images)[2],
                        const void** packedHandles);
// The absolute form of a file name (of the current folder for null) in a
// buffer of 2048 characters.
void MakeGraphLoadPath(const WCHAR* name, WCHAR (&out)[2048]);

// The load option that new loads capture as their alphaImageFlag (0 at start-up).
extern int GraphLoadAlphaImageFlag;
int InitGraphLoadParam(GraphLoadParam* param);
int StartGraphLoadJob(GraphLoadJob* job, int asyncRequested, void* asyncContext);
int LoadGraphFromJob(GraphLoadJob* job, void* asyncContext);
int CreateGraphFromImagePair(const GraphSetupParam* setup, int refill, int handle, BASEIMAGE* image,
                             BASEIMAGE* alphaImage, int flag, int loadOption, void* asyncContext);
int SetupGraphForImage(const GraphSetupParam* setup, int handle, const BASEIMAGE* image,
                       const BASEIMAGE* alphaImage, int flag, void* asyncContext);
// A Windows bitmap pair (bitmap non-null) is kept as the base images its
// pixels make in bitmapFormat; the first source present is copied.
int AttachGraphReloadSource(int handle, const WCHAR* fileName, const ColorFormat* bitmapFormat, HBITMAP bitmap,
                            HBITMAP alphaBitmap, const void* memory, int memorySize, const void* alphaMemory,
                            int alphaMemorySize, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int reverse,
                            int premultiply, int loadOption, int sourceHandle);
// The header of a bitmap object's pixels as a base image in the given format
// (the bitmap's rows raised to a multiple of 4 bytes as the pitch; the pixels
// stay the bitmap's); false when the bitmap cannot be described.
bool ViewBitmapAsBaseImage(const ColorFormat* format, HBITMAP bitmap, BASEIMAGE* image);
int ShareGraphReloadSource(int handle, int sourceHandle);

// name in the library's character code.
int LoadGraphFromFile(const char* name, int flag);
int LoadGraphFromFileEx(const char* name, int flag, int reverse, int movieOption);
int LoadGraphFromFileW(const WCHAR* name, int flag, int reverse, int movieOption);
int LoadBlendGraphFile(const WCHAR* name);
int RefillGraphFromFile(const WCHAR* name, int handle, int reverse);
int RefillGraphFromMemImage(const void* memory, int size, int handle, const void* alphaMemory, int alphaSize,
                            int flag, int reverse);
int MakeGraphFromMemWithParamEx(const GraphLoadParam* param, int refill, int handle, const void* memory, int size,
                                const void* alphaMemory, int alphaSize, int flag, int reverse, int asyncRequested);
int MakeGraphFromBaseImageWithParam(const GraphLoadParam* param, int refill, int handle, BASEIMAGE* image,
                                    BASEIMAGE* alphaImage, int flag, int reverse, int asyncRequested,
                                    void* asyncContext);
int MakeGraphFromBaseImage(BASEIMAGE* image, BASEIMAGE* alphaImage, int flag, void* asyncContext);
// Built-in graphs, made on first use and again after they were deleted
// (they are device-bound, so a device reset deletes them).
int GetWhiteGraph8x8();
int GetSsaoNoiseGraph();

// ---- divided graphs ----

int BuildDivGraphMemJob(GraphLoadJob* job, const GraphLoadParam* param, int refill, const void* memory, int size,
                        int count, int columns, int rows, int floatMode, int width, float widthF, int height,
                        float heightF, int* handles, const void* alphaMemory, int alphaSize, int flag,
                        int reverse, int asyncRequested, void* asyncContext);
// 0 or -1; the cells' handles go into the job's array.
int StartDivGraphLoadJob(GraphLoadJob* job, int asyncRequested, void* asyncContext);
int LoadDivGraphsFromJob(GraphLoadJob* job, void* asyncContext);

// ---- queries and texture colour formats ----

constexpr int TEXTURE_FORMAT_NUM = 49;
// The table entry, null above 48 (or below 0).
const ColorFormat* GetTextureColorFormatByIndex(int index);
int SelectTextureFormatIndex(const GraphFormatDesc* desc);
const ColorFormat* LookupTextureColorFormat(int alpha, int keyAlpha, int bits32, int drawable);
// 1 when a hardware back end draws (before start-up: unless hardware is forbidden).
int IsHardwareRenderingActive();
// 1 in full screen with a resolution mode other than 0 in effect, else 0.
int IsFullScreenResolutionModeActive();
// The back end's flag that vertices need no half-pixel offset (0 in software).
int GetNoHalfPixelOffsetFlag();
int CountGraphHandles();
// Screen codes -4 and -2 give the screen size; a graph its size; else -1.
int QueryGraphSize(int handle, int* width, int* height);
int QueryGraphTextureSize(int handle, int* width, int* height);
// Of the movie feeding the graph's image: 0 when none is attached, -1 for an
// invalid graph.
int GetGraphMoviePlayState(int handle);
int QueryGraphMovieFrameCount(int handle);
std::int64_t QueryGraphMovieFrameTime(int handle);
// The draw target's pixel value at (x, y); -1 outside the target.
int ReadDrawTargetPixel(int x, int y);
int QueryDrawTarget();
int QueryDrawArea(BaseImageRect* rect);
// The screen's colour depth, 16 while none is known.
int QueryScreenBitDepth();
// Each output may be null. 0.
int QueryScreenDimensions(int* width, int* height, int* colorBits);
int QueryRequestedScreenSize(int* width, int* height);
// 1 when graphs created from now on may be released by a release-all.
int GetGraphReleasableFlag();
// The transparent colour's channels; -1 (outputs untouched) in 8-bit screen mode.
int GetTransparentKeyColor(int* red, int* green, int* blue);
// Copies (left, top)-(right, bottom) of the draw target into the image at
// (destX, destY). 0 or -1.
int CopyDrawTargetRectToBaseImage(int left, int top, int right, int bottom, BASEIMAGE* image, int destX,
                                  int destY);
int CopyDrawTargetToBaseImage(int left, int top, int right, int bottom, BASEIMAGE* image);

// ---- saving to image files ----

// The file formats of the savers below.
enum : int {
  GRAPH_SAVE_FORMAT_BMP = 0,
  GRAPH_SAVE_FORMAT_JPEG = 1,   // with quality and an option flag
  GRAPH_SAVE_FORMAT_PNG = 2,    // with a compression level
  GRAPH_SAVE_FORMAT_DDS = 3,
};

// Saves (left, top)-(right, bottom) of the draw target in `format`. -1 for a
// rectangle outside the target, a format without a saver (on the software
// path a graph saves as one image; DDS has none here), a failed lock or a
// saver that failed; else 0.
int SaveDrawTargetRect(int left, int top, int right, int bottom, const WCHAR* name, int format, int quality,
                       int option, int pngLevel);
// JPEG of the draw target; names in the library's character code.
int SaveScreenAreaToImageFile(int left, int top, int right, int bottom, const char* name, int quality, int option);
int SaveScreenAreaToImageFileEx(int left, int top, int right, int bottom, const char* name, int format, int quality,
                                int option, int pngLevel);
// The same for a rectangle of a graph (waiting for a pending load first).
int SaveGraphRectToFile(int handle, int left, int top, int right, int bottom, const WCHAR* name, int format,
                        int quality, int option, int pngLevel);
// PNG of a graph (quality 80 and option 1 go along and change nothing).
int SaveGraphToImageFile(int handle, int left, int top, int right, int bottom, const char* name, int pngLevel);
int SaveGraphToImageFileEx(int handle, int left, int top, int right, int bottom, const char* name, int format,
                           int quality, int option, int pngLevel);

// The record of a valid graph handle, after waiting for a pending
// asynchronous load (null for an invalid handle or one that vanished while
// loading).
GraphRecord* GetGraphRecord(int graphHandle);
// The MEMIMG view of a memory-image graph's rectangle; null for a texture graph.
MEMIMG* GetGraphMemImg(GraphRecord* graph);

}  // namespace MdLib

// The draw state that every drawing call reads.
#include "MdGraphicsState.h"
#include "MdGraphicsSoft.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsResource.h"
