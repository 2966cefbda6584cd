// Back-end selection and dispatch, and the rectangle clip that the drawing
// paths share.
//
// Each dispatcher is its own function with the same choice: the table of the
// back end that GraphicsApiType names, or nothing at all when no back end
// runs. A back end's table is filled by the code that builds it; an entry it
// leaves null answers 0 (null for pointers), as a side without an operation
// of its own does.
#include "MdGraphics.h"

#include <cstring>
#include <initializer_list>

#include "MdASyncLoad.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Screen.h"

namespace MdLib {

// The back-end selector: 1 picks the Direct3D 9 table, 2 the Direct3D 11 table, and any other
// value leaves every dispatcher without a table. TryBackEnd writes it before each first stage, and
// StartAnyBackEnd puts it back to 0 when both hardware tries fail.
int GraphicsApiType = 0;
// Read when a graph's format is built: nonzero gives new graphs device textures, zero gives them
// memory images. SelectAndStartBackEnd also hands it to SetScreenColorCodeMode.
int GraphicsHardwareActive = 0;
// Nonzero skips both hardware tries in StartAnyBackEnd, so the software display starts directly.
// Its setters refuse any change once LibrarySystem.initialised is set, because selection happens
// only at start.
int HardwareForbiddenFlag = 0;
// Nonzero skips only the Direct3D 11 try; Direct3D 9 is still tried unless HardwareForbiddenFlag
// is also set.
int Direct3D11ForbiddenFlag = 0;
int GdiCompatibleFlag = 0;
TextureDeviceCaps GraphTextureCaps = {};
GraphicsDeviceCapsInfo GraphicsDeviceCaps = {};
GraphicsBackEndHooks Direct3D9BackEnd = {};
GraphicsBackEndHooks Direct3D11BackEnd = {};
// Every entry of this table is checked for null before each call, both here and in the restore
// path, so a missing entry is simply skipped.
SoftwareDisplayHooks SoftwareDisplay = {};

namespace {

// The table of the running back end, or null with none.
inline const GraphicsBackEndHooks* RunningBackEnd() {
  // The table is returned even when its entries are still null; Dispatch checks each entry on its
  // own.
  if (GraphicsApiType == 1) return &Direct3D9BackEnd;
  if (GraphicsApiType == 2) return &Direct3D11BackEnd;
  return nullptr;
}

// Entry is a pointer to a member of GraphicsBackEndHooks, and the arguments are forwarded
// unchanged. Example: with GraphicsApiType 1, Dispatch<&H::drawLine>(1, 2, 3, 4, c) calls
// Direct3D9BackEnd.drawLine(1, 2, 3, 4, c). When no back end runs or the entry is null, the answer
// is 0, so a caller cannot tell a missing entry from a back end that answered 0.
template <auto Entry, typename... Args>
inline int Dispatch(Args... args) {
  const GraphicsBackEndHooks* backEnd = RunningBackEnd();
  if (backEnd == nullptr || backEnd->*Entry == nullptr) return 0;
  return (backEnd->*Entry)(args...);
}

// Runs a back end's first stage under its selector value; -1 when the back
// end is absent or fails.
int TryBackEnd(int apiType, const GraphicsBackEndHooks& backEnd) {
  // The selector is set before the null check, so even a failed try leaves it at apiType until
  // StartAnyBackEnd resets it.
  GraphicsApiType = apiType;
  if (backEnd.initializeFirstStage == nullptr) return -1;
  // Only a negative answer from the first stage counts as failure; every value of 0 or more
  // becomes 0.
  return backEnd.initializeFirstStage() >= 0 ? 0 : -1;
}

}  // namespace

// ---- selection ----

namespace {

// Only a failed mode change fails the start, and in that case the display object made just before
// is released first. A failed creation of that object is not checked here.
int StartSoftwareDisplay() {
  if (SoftwareDisplay.createDirectDrawObject != nullptr) SoftwareDisplay.createDirectDrawObject();
  if (SoftwareDisplay.changeDisplayModeNow != nullptr && SoftwareDisplay.changeDisplayModeNow() < 0) {
    if (SoftwareDisplay.releaseDirectDrawObject != nullptr) SoftwareDisplay.releaseDirectDrawObject();
    return -1;
  }
  if (SoftwareDisplay.measureVSyncInterval != nullptr) SoftwareDisplay.measureVSyncInterval();
  return 0;
}

// The order is Direct3D 11 (unless forbidden), then Direct3D 9, then the software display. The
// software display is the last fallback, so it also runs when every hardware try fails.
int StartAnyBackEnd() {
  if (HardwareForbiddenFlag == 0) {
    // The selector is set before each first stage, which already runs under it.
    if (Direct3D11ForbiddenFlag == 0 && TryBackEnd(2, Direct3D11BackEnd) == 0) return 0;
    if (TryBackEnd(1, Direct3D9BackEnd) == 0) return 0;
    // Back to 0 so that every dispatcher finds no table while the software display runs.
    GraphicsApiType = 0;
  }
  return StartSoftwareDisplay();
}

}  // namespace

// Returns -1 only when the software display cannot start, because a hardware failure falls through
// to software.
int SelectAndStartBackEnd() {
  if (StartAnyBackEnd() < 0) return -1;
  // Colour codes made from now on are the running back end's: 0xFFRRGGBB for
  // a device, the software screen's own pixel values otherwise.
  SetScreenColorCodeMode(GraphicsHardwareActive, QueryScreenBitDepth());
  return 0;
}

// The flag's sense is inverted: 0 forbids hardware, and any nonzero value allows it. The call is
// refused with -1 after initialisation.
int ToggleHardwareRendering(int flag) {
  if (LibrarySystem.initialised) return -1;
  HardwareForbiddenFlag = flag == 0 ? 1 : 0;
  return 0;
}

// Also inverted: flag 0 sets Direct3D11ForbiddenFlag, and any nonzero value clears it. Refused
// after initialisation.
int SetDirect3D11Allowed(int flag) {
  if (LibrarySystem.initialised) return -1;
  Direct3D11ForbiddenFlag = flag == 0 ? 1 : 0;
  return 0;
}

// Has the same effect as ToggleHardwareRendering: flag 0 forbids hardware, and the call is refused
// after initialisation.
int ConfigureHardwareRendering(int flag) {
  if (LibrarySystem.initialised) return -1;
  HardwareForbiddenFlag = flag == 0 ? 1 : 0;
  return 0;
}

// The flag is always stored. It is applied at once only to a running Direct3D 9 device. Dialog-box
// mode is first switched off and switched on again only when flag is nonzero, and
// PresentD3D9.DialogBoxMode mirrors the result. With no running Direct3D 9 device, the stored flag
// is only kept.
int SetGdiCompatibleFlag(int flag) {
  GdiCompatibleFlag = flag;
  if (GraphicsHardwareActive && GraphicsApiType == 1 && IsDirect3DDevice9Created()) {
    Direct3DDevice9SetDialogBoxMode(FALSE);
    if (flag) Direct3DDevice9SetDialogBoxMode(TRUE);
    PresentD3D9.DialogBoxMode = flag ? 1 : 0;
  }
  return 0;
}

// Only types 0 to 3 are accepted, and only before initialisation. Types 1 and 2 allow hardware and
// pass 0 or 1 to SetAllowDirect3D9ExD3D9, but leave Direct3D11ForbiddenFlag as it was. A Direct3D
// 11 ban set by an earlier type 0 therefore survives them; only type 3 clears both bans.
int SelectGraphicsApiType(int type) {
  if (LibrarySystem.initialised || type < 0 || type > 3) return -1;
  switch (type) {
    case 0:
      // No hardware at all: neither back end is tried, and it stays so.
      HardwareForbiddenFlag = 1;
      Direct3D11ForbiddenFlag = 1;
      return 0;
    case 1:
      HardwareForbiddenFlag = 0;
      return SetAllowDirect3D9ExD3D9(0);
    case 2:
      HardwareForbiddenFlag = 0;
      return SetAllowDirect3D9ExD3D9(1);
    default:
      HardwareForbiddenFlag = 0;
      Direct3D11ForbiddenFlag = 0;
      return 0;
  }
}

int SetD3D9DialogBoxMode(int flag) { return SetDialogBoxModeD3D9(flag); }

int GetGdiCompatibleFlag() { return GdiCompatibleFlag; }

// ---- dispatch ----

using H = GraphicsBackEndHooks;

int IsDeviceCreated() { return Dispatch<&H::isDeviceCreated>(); }
int InitHardwareGraphics() { return Dispatch<&H::initHardwareGraphics>(); }
// Any negative answer is folded to -1, and every other answer to 0.
int InitializeSecondStageHw() { return Dispatch<&H::initializeSecondStage>() < 0 ? -1 : 0; }
int ReleaseSysMemCachesHw() { return Dispatch<&H::releaseSysMemCaches>(); }
int ReapplyDeviceDrawState() { return Dispatch<&H::reapplyDeviceDrawState>(); }

// Always returns 0, whatever the back end answers. The outcome travels only through mismatch and
// secondMismatch, which stay untouched when no entry runs.
int CheckCompressedFormatMismatchHw(GraphSourceBlock* block, int kind, int* mismatch, int secondKind,
                                    int* secondMismatch) {
  Dispatch<&H::checkCompressedFormatMismatch>(block, kind, mismatch, secondKind, secondMismatch);
  return 0;
}

int UploadImageToTextureHw(const BaseImageRect* sourceRect, int destX, int destY, int graphHandle,
                           const BASEIMAGE* image, const BASEIMAGE* alphaImage, int selection1, int selection2,
                           int selection3, int loadingThread) {
  return Dispatch<&H::uploadImageToTexture>(sourceRect, destX, destY, graphHandle, image, alphaImage, selection1,
                                            selection2, selection3, loadingThread);
}

// loadingThread is 1 when SetupGraphSourceBlock runs with an asynchronous context and 0 from the
// restore's re-creation, so the back end learns which thread makes the textures.
int CreateGraphTextures(GraphSourceBlock* block, int loadingThread) {
  return Dispatch<&H::createGraphTextures>(block, loadingThread);
}
// The delete callback calls this for each texture block, that is, every block that is not a memory
// image, once the block's last graph is gone.
int ReleaseGraphTextures(GraphSourceBlock* block) { return Dispatch<&H::releaseGraphTextures>(block); }
int FillGraphHw(GraphRecord* graph, int red, int green, int blue, int alpha) {
  return Dispatch<&H::fillGraph>(graph, red, green, blue, alpha);
}
int CopyRectToGraphHw(GraphRecord* source, GraphRecord* dest, const BaseImageRect* sourceRect, int destX,
                      int destY, int passA, int passB) {
  return Dispatch<&H::copyRectToGraph>(source, dest, sourceRect, destX, destY, passA, passB);
}
int ReadPixelHw(int x, int y) { return Dispatch<&H::readPixel>(x, y); }
int LockDrawScreenHw(const BaseImageRect* rect, BASEIMAGE* image, int graphHandle, int surface, int mipLevel,
                     int passA, int passB) {
  return Dispatch<&H::lockDrawScreen>(rect, image, graphHandle, surface, mipLevel, passA, passB);
}
int UnlockDrawScreenHw() { return Dispatch<&H::unlockDrawScreen>(); }

// The integer and the float forms of the position both reach the back end unchanged, together with
// intPosFlag.
int DrawGraphUnscaledHw(int x, int y, float xF, float yF, GraphRecord* graph, GraphRecord* blendGraph,
                        int transFlag, int intPosFlag) {
  return Dispatch<&H::drawGraphUnscaled>(x, y, xF, yF, graph, blendGraph, transFlag, intPosFlag);
}
int DrawGraphStretchedHw(int left, int top, int right, int bottom, float leftF, float topF, float rightF,
                         float bottomF, GraphRecord* graph, GraphRecord* blendGraph, int transFlag,
                         int intPosFlag) {
  return Dispatch<&H::drawGraphStretched>(left, top, right, bottom, leftF, topF, rightF, bottomF, graph,
                                          blendGraph, transFlag, intPosFlag);
}
int DrawGraphQuadHw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                    GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int intPosFlag) {
  return Dispatch<&H::drawGraphQuad>(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transFlag, intPosFlag);
}
int DrawGraphRotatedHw(int x, int y, float xF, float yF, double scale, double angle, GraphRecord* graph,
                       GraphRecord* blendGraph, int transFlag, int turnFlag, int reverseYFlag, int intPosFlag) {
  return Dispatch<&H::drawGraphRotated>(x, y, xF, yF, scale, angle, graph, blendGraph, transFlag, turnFlag,
                                        reverseYFlag, intPosFlag);
}
int DrawGraphRotatedFastHw(int x, int y, float xF, float yF, float scale, float angle, GraphRecord* graph,
                           GraphRecord* blendGraph, int transFlag, int turnFlag, int reverseYFlag,
                           int intPosFlag) {
  return Dispatch<&H::drawGraphRotatedFast>(x, y, xF, yF, scale, angle, graph, blendGraph, transFlag, turnFlag,
                                            reverseYFlag, intPosFlag);
}
// The colour reaches the back end as the colour code made under the mode that
// SelectAndStartBackEnd set.
int DrawCircleFilledHw(int x, int y, int radius, std::uint32_t color, int fillFlag) {
  return Dispatch<&H::drawCircleFilled>(x, y, radius, color, fillFlag);
}
int DrawCircleRingHw(int x, int y, int radius, std::uint32_t color, int thickness) {
  return Dispatch<&H::drawCircleRing>(x, y, radius, color, thickness);
}
int DrawOvalFilledHw(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag) {
  return Dispatch<&H::drawOvalFilled>(x, y, radiusX, radiusY, color, fillFlag);
}
int DrawOvalRingHw(int x, int y, int radiusX, int radiusY, std::uint32_t color, int thickness) {
  return Dispatch<&H::drawOvalRing>(x, y, radiusX, radiusY, color, thickness);
}
int DrawBoxFilledHw(int left, int top, int right, int bottom, std::uint32_t color) {
  return Dispatch<&H::drawBoxFilled>(left, top, right, bottom, color);
}
int DrawBoxFrameHw(int left, int top, int right, int bottom, std::uint32_t color) {
  return Dispatch<&H::drawBoxFrame>(left, top, right, bottom, color);
}
int DrawLineHw(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return Dispatch<&H::drawLine>(x1, y1, x2, y2, color);
}
int DrawTriangleHw(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag) {
  return Dispatch<&H::drawTriangle>(x1, y1, x2, y2, x3, y3, color, fillFlag);
}
int DrawQuadrangleHw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     std::uint32_t color, int fillFlag) {
  return Dispatch<&H::drawQuadrangle>(x1, y1, x2, y2, x3, y3, x4, y4, color, fillFlag);
}
int ClearDrawTargetHw(const BaseImageRect* rect) { return Dispatch<&H::clearDrawTarget>(rect); }
int FlushVertexBatch(int loadingThread) { return Dispatch<&H::flushVertexBatch>(loadingThread); }

int ApplyDrawColorState() { return Dispatch<&H::applyDrawColorState>(); }
int SetBlendGraphHw(GraphRecord* graph, int blendParam, int borderParam, int borderRange) {
  return Dispatch<&H::setBlendGraph>(graph, blendParam, borderParam, borderRange);
}
int UploadAddColorHw(int red, int green, int blue) { return Dispatch<&H::uploadAddColor>(red, green, blue); }
int ApplyDrawAreaHw(int left, int top, int right, int bottom) {
  return Dispatch<&H::applyDrawArea>(left, top, right, bottom);
}
int SetDrawModeHw(int mode) { return Dispatch<&H::setDrawMode>(mode); }
int SetFogEnableHw(int flag) { return Dispatch<&H::setFogEnable>(flag); }
int SetFogVertexModeHw(int mode) { return Dispatch<&H::setFogVertexMode>(mode); }
int SetFogColorHw(std::uint32_t color) { return Dispatch<&H::setFogColor>(color); }
int SetFogStartEndHw(float start, float end) { return Dispatch<&H::setFogStartEnd>(start, end); }
int ApplyFogEnableToDevice() { return Dispatch<&H::applyFogEnableToDevice>(); }
int SetMaxAnisotropyHw(int value) { return Dispatch<&H::setMaxAnisotropy>(value); }
int SetTextureAddressUVHw(int modeU, int modeV, int sampler) {
  return Dispatch<&H::setTextureAddressUV>(modeU, modeV, sampler);
}
int SetLightEnableHw(int slot, int flag) { return Dispatch<&H::setLightEnable>(slot, flag); }
int SetLightingEnableHw(int flag) { return Dispatch<&H::setLightingEnable>(flag); }
int InvalidateShaderStateHw() { return Dispatch<&H::invalidateShaderState>(); }
int RefreshShaderUseIndexHw() { return Dispatch<&H::refreshShaderUseIndex>(); }
int QueryShaderModelLevel() { return Dispatch<&H::queryShaderModelLevel>(); }

// Each matrix is passed as a pointer to 16 floats, which the back end reads.
int SetViewMatrixStateHw(const float* matrix4x4) { return Dispatch<&H::setViewMatrixState>(matrix4x4); }
int SetWorldMatrixStateHw(const float* matrix4x4) { return Dispatch<&H::setWorldMatrixState>(matrix4x4); }
int SetViewMatrixHw(const float* matrix4x4) { return Dispatch<&H::setViewMatrix>(matrix4x4); }
int SetWorldMatrixHw(const float* matrix4x4) { return Dispatch<&H::setWorldMatrix>(matrix4x4); }
int UploadCombinedMatrixHw(const float* matrix4x4) { return Dispatch<&H::uploadCombinedMatrix>(matrix4x4); }

int BindGraphAsRenderTargetHw(int slot, int graphHandle, int surface, int mipLevel) {
  return Dispatch<&H::bindGraphAsRenderTarget>(slot, graphHandle, surface, mipLevel);
}
int IsDrawScreenRenderTextureHw() { return Dispatch<&H::isDrawScreenRenderTexture>(); }
int CheckRenderTargetGraphHw(int target, GraphRecord* graph) {
  return Dispatch<&H::checkRenderTargetGraph>(target, graph);
}
int EnsureSubBackBufferHw(int flag) { return Dispatch<&H::ensureSubBackBuffer>(flag); }
int SelectDepthSurfaceHw() { return Dispatch<&H::selectDepthSurface>(); }
int AfterDrawScreenChangeHw(int target) { return Dispatch<&H::afterDrawScreenChange>(target); }
// Both the old and the new graph or shadow map of the slot are passed, so the back end sees the
// change as one step.
int SetRenderTargetSlotHw(int target, int oldSurface, int oldMipLevel, GraphRecord* newGraph,
                          GraphRecord* oldGraph, ShadowMapRecord* newShadowMap, ShadowMapRecord* oldShadowMap) {
  return Dispatch<&H::setRenderTargetSlot>(target, oldSurface, oldMipLevel, newGraph, oldGraph, newShadowMap,
                                           oldShadowMap);
}

int DrawVertexQuadsHw(const GraphVertexQuadList* list, GraphRecord* graph, GraphRecord* blendGraph) {
  return Dispatch<&H::drawVertexQuads>(list, graph, blendGraph);
}
int DrawPrimitive2DHw(const ScreenVertex* vertices, int count, int primitiveType, GraphRecord* graph, int transFlag,
                      int zero1, int zero2, int zero3, int zero4) {
  return Dispatch<&H::drawPrimitive2D>(vertices, count, primitiveType, graph, transFlag, zero1, zero2, zero3,
                                       zero4);
}
int CopyMovieFrameToGraphHw(const MovieFrameSource* frame, GraphRecord* graph) {
  return Dispatch<&H::copyMovieFrameToGraph>(frame, graph);
}
int SetLightStateHw(int slot, const LightParams* light) { return Dispatch<&H::setLightState>(slot, light); }
int SetTextureTransformHw(int useFlag, const float* matrix4x4, int sampler) {
  return Dispatch<&H::setTextureTransform>(useFlag, matrix4x4, sampler);
}

int CreateUserShaderHw(ShaderRecord* shader, int kind, const void* byteCode, int size, int passA, int passB) {
  return Dispatch<&H::createUserShader>(shader, kind, byteCode, size, passA, passB);
}
int ReleaseUserShaderHw(ShaderRecord* shader) { return Dispatch<&H::releaseUserShader>(shader); }
// Unlike the dispatchers above, this answers -1 rather than 0 when no back end runs or the entry
// is null.
int ReleaseConstantBufferHw(ShaderConstantBufferRecord* buffer) {
  const GraphicsBackEndHooks* backEnd = RunningBackEnd();
  if (backEnd == nullptr || backEnd->releaseConstantBuffer == nullptr) return -1;
  return backEnd->releaseConstantBuffer(buffer);
}
int WriteVertexBufferHw(BufferObjectRecord* buffer, int first, const void* data, int count) {
  return Dispatch<&H::writeVertexBuffer>(buffer, first, data, count);
}
int WriteIndexBufferHw(BufferObjectRecord* buffer, int first, const void* data, int count) {
  return Dispatch<&H::writeIndexBuffer>(buffer, first, data, count);
}
int ReleaseBufferObjectHw(BufferObjectRecord* buffer) { return Dispatch<&H::releaseBufferObject>(buffer); }
int UploadShadowMapParamsHw() { return Dispatch<&H::uploadShadowMapParams>(); }
int UploadShadowMapMatricesHw() { return Dispatch<&H::uploadShadowMapMatrices>(); }
int ReleaseShadowMapHw(ShadowMapRecord* shadowMap) { return Dispatch<&H::releaseShadowMap>(shadowMap); }

// ---- utilities ----

int ClipRectToArea(BaseImageRect* rect, const BaseImageRect& area) {
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  // The upper bound is tested first, then the lower one; for an area with left no greater than
  // right, the clamp keeps an ordered pair ordered.
  auto clamp = [](std::int32_t value, std::int32_t low, std::int32_t high) {
    if (value > high) return high;
    if (value < low) return low;
    return value;
  };
  rect->bottom = clamp(rect->bottom, area.top, area.bottom);
  rect->top = clamp(rect->top, area.top, area.bottom);
  rect->right = clamp(rect->right, area.left, area.right);
  rect->left = clamp(rect->left, area.left, area.right);
  return 0;
}

// Border and range travel as a two-entry array under parameter kind 1 of SetBlendGraphParam.
int SelectBlendGraphBorder(int graph, int border, int range) {
  const int params[2] = {border, range};
  return SetBlendGraphParam(graph, 1, params);
}

// ---- graph handles ----
//
// A graph record points at a shared source block (the pixels or the device
// textures) and names the rectangle of it that the graph shows; the block
// lives until its last graph is deleted.

GraphHandleHooks GraphHandleServices = {};
// The settings that CaptureGraphSetupParam copies for each new graph; ResetGraphCreateSettings
// restores their defaults.
GraphSetupParam GraphCreateSettings = {};

namespace {

// Declared ahead because InitializeGraphHandles registers both callbacks before their definitions
// below.
int DeleteGraphRecordCallback(HandleHeader* header);
int DumpGraphRecordCallback(HandleHeader* header);

}  // namespace

// Every field goes back to zero except keyAlpha, which is 1.
int ResetGraphCreateSettings() {
  GraphCreateSettings = GraphSetupParam{};
  GraphCreateSettings.keyAlpha = 1;
  return 0;
}

// Both a missing hook and a reported depth of 0 give 16.
int GraphScreenBitDepth() {
  const int depth = WindowGraphics.queryScreenBitDepth != nullptr ? WindowGraphics.queryScreenBitDepth() : 0;
  return depth == 0 ? 16 : depth;
}

// Each record is sized for GRAPH_RECORD_TILE_INFO_NUM tile entries, and at most GRAPH_HANDLE_MAX
// handles exist. DeleteGraphRecordCallback runs on each destroy, and DumpGraphRecordCallback
// writes one log line per graph.
int InitializeGraphHandles() {
  return RegisterHandleType(HANDLETYPE_GRAPH, GraphRecordSizeFor(GRAPH_RECORD_TILE_INFO_NUM), GRAPH_HANDLE_MAX,
                            nullptr, DeleteGraphRecordCallback, DumpGraphRecordCallback, u"Graph");
}

int TerminateGraphHandles() { return UnregisterHandleType(HANDLETYPE_GRAPH); }

// A zero textureManaged or screenDepthBuffer becomes 1, so these settings cannot ask for 0 through
// this path. The float format, channel count and reserved words are always cleared.
int CaptureGraphSetupParam(GraphSetupParam* param) {
  *param = GraphCreateSettings;
  param->floatFormat = 0;
  param->channelCount = 0;
  if (param->textureManaged == 0) param->textureManaged = 1;
  if (param->screenDepthBuffer == 0) param->screenDepthBuffer = 1;
  param->reserved[0] = param->reserved[1] = param->reserved[2] = 0;
  return 0;
}

// drawable 1 sends BuildGraphFormatDesc into its draw-target branch, and screenAlpha follows
// alpha.
int InitScreenSetupParam(GraphSetupParam* param, int bitDepth, int alpha) {
  *param = GraphSetupParam{};
  param->transColor = 0xFF00FF;
  param->colorBits = bitDepth;
  param->alpha = alpha;
  param->screenAlpha = alpha;
  param->drawable = 1;
  param->mipRequest = 1;
  param->fixedSetup = 1;
  param->noAlphaImage = 1;
  return 0;
}

// Unlike the screen setup, this one is not drawable: it asks for a managed texture, with keyAlpha
// taken from the caller.
int InitTextureSetupParam(GraphSetupParam* param, int bitDepth, int alpha, int keyAlpha) {
  *param = GraphSetupParam{};
  param->transColor = 0xFF00FF;
  param->colorBits = bitDepth;
  param->keyAlpha = keyAlpha;
  param->alpha = alpha;
  param->textureManaged = 1;
  param->mipRequest = 1;
  param->fixedSetup = 1;
  param->noAlphaImage = 1;
  return 0;
}

// The unnamed int is not read. isTexture follows GraphicsHardwareActive. The mip count is settled
// next, then the drawable settings, then the settings for textures or for memory images, and each
// later step may override an earlier one.
int BuildGraphFormatDesc(GraphFormatDesc* desc, const GraphSetupParam* setup, int width, int height, int alpha,
                         int paletteFlag, int, int blockKind, int mipRequest) {
  *desc = GraphFormatDesc{};
  auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
  desc->isTexture = u8(GraphicsHardwareActive ? 1 : 0);
  desc->textureManaged = u8(setup->textureManaged);
  desc->cubeMap = u8(setup->cubeMap);
  desc->option1 = u8(setup->option1);
  desc->option2 = u8(setup->option2);
  desc->blockKind = u8(blockKind);

  // A mipRequest of -1 defers to the setup. A setup value of -1 asks for the full chain and 0
  // means 1. Example: an 8x3 image goes 8x3, then 4x1, 2x1 and 1x1, which gives 4 levels.
  int levels = mipRequest;
  if (levels == -1) {
    if (setup->mipRequest == -1) {
      levels = 1;
      int w = width, h = height;
      while (w > 1 || h > 1) {
        w = w / 2 < 1 ? 1 : w / 2;
        h = h / 2 < 1 ? 1 : h / 2;
        ++levels;
      }
    } else {
      levels = setup->mipRequest == 0 ? 1 : setup->mipRequest;
    }
  }
  // Each field is a byte, so u8 keeps only the low 8 bits of the value.
  desc->mipCount = u8(levels);

  // A draw target always gets one level and is never managed. keyAlpha and blendGraph stay 0 from
  // the zeroed desc.
  if (setup->drawable == 1) {
    desc->drawable = 1;
    desc->alpha = u8(setup->screenAlpha);
    desc->mipCount = 1;
    desc->textureManaged = 0;
  } else {
    desc->alpha = u8(alpha);
    desc->keyAlpha = u8(setup->keyAlpha);
    desc->blendGraph = u8(setup->blendGraph);
  }

  if (desc->isTexture) {
    // Example: with colour bits 0 and alpha 0, the screen's depth is used, which is 16 when the
    // query reports nothing; alpha 1 always gives 32.
    desc->colorBits = u8(setup->colorBits != 0 ? setup->colorBits : (desc->alpha == 1 ? 32 : GraphScreenBitDepth()));
    desc->channelCount = u8(setup->channelCount);
    desc->channelBits = u8(setup->channelCount > 0 ? setup->channelBits : 0);
    desc->floatFormat = u8(setup->floatFormat);
    // A graph with an alpha channel never keeps the colour-key alpha as well.
    if (desc->alpha) desc->keyAlpha = 0;
    // A blend graph is forced to a 32-bit, alpha-carrying, non-drawable texture, whatever the
    // setup asked.
    if (desc->blendGraph) {
      desc->colorBits = 32;
      desc->keyAlpha = 0;
      desc->alpha = 1;
      desc->drawable = 0;
    } else if (desc->drawable) {
      // For texture draw targets this replaces the single level set above with screenMipCount,
      // still falling back to 1.
      desc->mipCount = u8(setup->screenMipCount > 0 ? setup->screenMipCount : 1);
      desc->channelCount = u8(setup->screenChannelCount);
      desc->channelBits = u8(setup->channelBits);
      desc->floatFormat = u8(setup->screenFloat);
      desc->msCount = u8(setup->msCount);
      desc->msQuality = u8(setup->msQuality);
    } else if (paletteFlag) {
      desc->colorBits = 8;
    }
  } else {
    // Memory images drop every texture-only field. They are drawable unless they are blend graphs.
    desc->blockKind = 0;
    desc->colorBits = u8(setup->colorBits != 0 ? setup->colorBits : GraphScreenBitDepth());
    desc->paletteImage = u8(paletteFlag);
    desc->channelCount = desc->channelBits = desc->keyAlpha = desc->floatFormat = 0;
    desc->textureManaged = desc->cubeMap = desc->mipCount = desc->msCount = desc->msQuality = 0;
    desc->memImage = 1;
    desc->drawable = desc->blendGraph ? 0 : 1;
  }
  return 0;
}

// The lookup does not wait, because RunCreateEmptyGraphJob calls this while the handle's own
// asynchronous load is still open and ends that load only afterwards. A width or height of 0 or
// less fails.
int SetupGraphSourceBlock(const GraphSetupParam* setup, int handle, int width, int height, int, int alpha,
                          int paletteFlag, int paletteBits, int blockKind, int mipRequest, void* asyncContext) {
  GraphRecord* graph = LookupGraphRecord(handle, 1);
  if (graph == nullptr || width <= 0 || height <= 0) return -1;
  GraphFormatDesc desc;
  BuildGraphFormatDesc(&desc, setup, width, height, alpha, paletteFlag, paletteBits, blockKind, mipRequest);
  // Block kinds 1 to 7 count as block-compressed for the tile layout.
  const int blockCompressed = blockKind >= 1 && blockKind <= 7 ? 1 : 0;

  GraphTextureTile layout[GRAPH_TILE_MAX];
  int tileCount = 0;
  if (desc.isTexture) {
    tileCount = LayOutTextureTiles(GraphTextureCaps, width, height, setup->maxTileSize, blockCompressed, layout);
    if (tileCount < 0) return -1;
    // A draw target must fit in a single tile; a layout that splits it fails.
    if (desc.drawable && tileCount > 1) return -1;
  }

  // One zeroed allocation holds the block, then tileCount tiles, then tileCount back-end texture
  // slots. Memory images have tileCount 0, so the allocation holds only the block.
  const std::size_t tilesBytes = sizeof(GraphTextureTile) * static_cast<std::size_t>(tileCount);
  const std::size_t bytes =
      sizeof(GraphSourceBlock) + tilesBytes + sizeof(GraphBackEndTexture) * static_cast<std::size_t>(tileCount);
  auto* block = static_cast<GraphSourceBlock*>(AllocMemoryBlockZeroed(bytes, __FILE__, __LINE__));
  if (block == nullptr) {
    AddLogTextUTF16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  // From here on a failure returns -1 with the block already attached. The callers destroy the
  // handle on a negative result, and the delete callback then drops the block through its
  // refCount.
  graph->source = block;
  // -1 means no movie; the delete callback calls deleteMovieHandle only for another value.
  block->movie = -1;
  block->format = desc;
  block->transColor = static_cast<std::uint32_t>(setup->transColor);
  block->singleTexture = setup->singleTexture;
  graph->keepOnReleaseAll = setup->keepOnReleaseAll;
  graph->keepAlways = setup->keepAlways;
  graph->width = width;
  graph->height = height;
  graph->widthF = static_cast<float>(width);
  graph->heightF = static_cast<float>(height);
  graph->usePosX = graph->usePosY = 0;
  graph->usePosXF = graph->usePosYF = 0.0f;
  block->imageWidth = width;
  block->imageHeight = height;
  // This graph is the block's first holder; the delete callback frees the block once the count
  // falls to 0.
  block->refCount = 1;

  if (desc.isTexture) {
    block->formatCode = SelectTextureFormatIndex(&desc);
    block->tileCount = tileCount;
    block->mipCount = desc.mipCount;
    // The tiles start right after the block and the texture slots right after the tiles; each
    // copied tile is pointed at its own slot.
    block->tiles = reinterpret_cast<GraphTextureTile*>(block + 1);
    auto* textures = reinterpret_cast<GraphBackEndTexture*>(reinterpret_cast<std::uint8_t*>(block->tiles) + tilesBytes);
    for (int i = 0; i < tileCount; ++i) {
      block->tiles[i] = layout[i];
      block->tiles[i].texture = &textures[i];
    }
    if (desc.drawable && setup->screenDepthBuffer) {
      block->depthBuffer = 1;
      // Example: depthBits 24 stores code 1, 32 stores code 2, and any other value, such as 16,
      // stores 0.
      block->depthBits = setup->depthBits == 24 ? 1 : setup->depthBits == 32 ? 2 : 0;
    }
    // Only an answer of exactly -1 counts as failure here.
    if (CreateGraphTextures(block, asyncContext != nullptr ? 1 : 0) == -1) return -1;
  } else if (desc.blendGraph) {
    // A blend graph is a one-byte-per-pixel memory image with no colour key.
    if (SetupMemImg(&block->memImg, width, height, -1, 0, MEMIMG_COLORTYPE_BYTE, 0, 0, 0, nullptr) < 0) {
      AddLogTextUTF16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
      return -1;
    }
  } else {
    const bool is16 = desc.colorBits == 16;
    // The memory-image format code is the 16- or 32-bit base, plus 1 when the image has alpha.
    block->formatCode = (is16 ? GRAPH_MEMIMG_FORMAT_16 : GRAPH_MEMIMG_FORMAT_32) + (alpha ? 1 : 0);
    // Palette images keep key 0xFFFF. Otherwise the key is built from bits 16-23, 8-15 and 0-7 of
    // transColor, with alpha 255. Example: 0x123456 gives 0x12, 0x34, 0x56.
    std::uint32_t key = 0xFFFF;
    if (!paletteFlag) {
      const int colorType = is16 ? MEMIMG_COLORTYPE_R5G6B5 : MEMIMG_COLORTYPE_XRGB8;
      const std::uint32_t t = static_cast<std::uint32_t>(GraphCreateSettings.transColor);
      key = MakeFormatColorCode(GetMemImgColorFormat(colorType, 0, 0), static_cast<int>((t >> 16) & 0xFF),
                                static_cast<int>((t >> 8) & 0xFF), static_cast<int>(t & 0xFF), 255);
    }
    // Graph images keep the premultiplied copy and the run-length lines that
    // the renderer's fast paths read.
    if (SetupMemImg(&block->memImg, width, height, -1, key, is16 ? 0 : 1, paletteFlag, alpha, 1, nullptr) < 0) {
      AddLogTextUTF16(u"メモリイメージの作成に失敗しました\n");
      return -1;
    }
  }
  // The tile draw info is built last, once textures or memory images exist.
  return BuildGraphTileDrawInfo(handle, 0, asyncContext);
}

namespace {

// The fields are read back in exactly the order PackEmptyGraphParams writes them: the setup block,
// then handle, width, height, flag, paletteFlag, paletteBits and alpha. A change to one of the two
// must be mirrored in the other.
void RunCreateEmptyGraphJob(AsyncLoadJob* job) {
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int cursor = 0;
  GraphSetupParam setup;
  std::memcpy(&setup, UnpackAsyncParamBlock(params, &cursor), sizeof(setup));
  const int handle = UnpackAsyncParamInt(params, &cursor);
  const int width = UnpackAsyncParamInt(params, &cursor);
  const int height = UnpackAsyncParamInt(params, &cursor);
  const int flag = UnpackAsyncParamInt(params, &cursor);
  const int paletteFlag = UnpackAsyncParamInt(params, &cursor);
  const int paletteBits = UnpackAsyncParamInt(params, &cursor);
  const int alpha = UnpackAsyncParamInt(params, &cursor);
  // The job itself is the asynchronous context, so the textures are made with loadingThread 1.
  const int result =
      SetupGraphSourceBlock(&setup, handle, width, height, !flag, alpha, paletteFlag, paletteBits, 0, -1, job);
  // The result is stored before the load is ended, so anything waiting on the handle finds it. The
  // record may already be gone, in which case nothing is stored.
  if (HandleHeader* header = GetHandleRecord(handle)) header->AsyncResult = result < 0 ? -1 : 0;
  EndHandleAsyncLoad(handle);
  // The handle is destroyed only after its load has ended; LookupGraphRecord then finds no record,
  // which tells the waiter that the load failed.
  if (result < 0) DestroyHandle(handle);
}

// CreateEmptyGraphHandle first calls this with a null area to learn the byte count, then again to
// write into the job's parameter area.
int PackEmptyGraphParams(void* area, const GraphSetupParam* setup, int handle, int width, int height, int flag,
                         int paletteFlag, int paletteBits) {
  int cursor = 0;
  PackAsyncParamBlock(area, &cursor, setup, static_cast<int>(sizeof(*setup)));
  // alpha is taken from setup->alpha rather than passed separately.
  for (int v : {handle, width, height, flag, paletteFlag, paletteBits, setup->alpha}) PackAsyncParamInt(area, &cursor, v);
  return cursor;
}

}  // namespace

// The graph is set up at once when no asynchronous load is asked for, or when the call already
// runs inside a job (asyncContext set). Otherwise a job is queued and the handle is returned
// before its block exists; lookups that wait then hold until the job ends.
int CreateEmptyGraphHandle(const GraphSetupParam* setup, int width, int height, int flag, int paletteFlag,
                           int paletteBits, int asyncRequested, void* asyncContext) {
  // Only calls outside a loading job wait while the application is inactive.
  if (asyncContext == nullptr) WaitWhileInactive();
  const int handle = CreateHandle(HANDLETYPE_GRAPH, asyncContext != nullptr ? 1 : 0, -1);
  if (handle == -1) return -1;

  if (!asyncRequested || asyncContext != nullptr) {
    const int result = SetupGraphSourceBlock(setup, handle, width, height, !flag, setup->alpha, paletteFlag,
                                             paletteBits, 0, -1, asyncContext);
    // Inside a job, the handle's load is ended whatever the result, before a failed handle is
    // destroyed.
    if (asyncContext != nullptr) EndHandleAsyncLoad(handle);
    if (result < 0) {
      DestroyHandle(handle);
      return -1;
    }
    return handle;
  }

  const int size = PackEmptyGraphParams(nullptr, setup, handle, width, height, flag, paletteFlag, paletteBits);
  AsyncLoadJob* job = AllocateAsyncLoadJob(size);
  if (job == nullptr) {
    DestroyHandle(handle);
    return -1;
  }
  PackEmptyGraphParams(AsyncLoadJobParams(job), setup, handle, width, height, flag, paletteFlag, paletteBits);
  job->Function = RunCreateEmptyGraphJob;
  // When the job cannot be queued, the handle is destroyed so that no record is left still
  // loading.
  if (QueueHandleAsyncLoadJob(job, &handle, 1) < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

int MakeBlankGraph(int width, int height, int flag) {
  GraphSetupParam setup;
  CaptureGraphSetupParam(&setup);
  // Whether the graph loads asynchronously follows LibrarySystem.asyncLoadEnabled.
  return CreateEmptyGraphHandle(&setup, width, height, flag, 0, 0, LibrarySystem.asyncLoadEnabled, nullptr);
}

int MakeRenderTargetGraph(int width, int height, int alpha) {
  // A draw target with alpha needs a hardware back end; on the software path the call returns -1.
  if (alpha && !GraphicsHardwareActive) return -1;
  GraphSetupParam setup;
  CaptureGraphSetupParam(&setup);
  setup.drawable = 1;
  setup.screenAlpha = alpha;
  return CreateEmptyGraphHandle(&setup, width, height, 1, 0, 0, LibrarySystem.asyncLoadEnabled, nullptr);
}

GraphRecord* LookupGraphRecord(int handle, int noWait) {
  if (!HandleTypeTable[HANDLETYPE_GRAPH].Initialized) return nullptr;
  auto* graph = reinterpret_cast<GraphRecord*>(GetHandleRecord(handle));
  // The handle's type bits must name the graph type; a handle of another type yields null even
  // when a record exists for it.
  if (graph == nullptr || (handle & HANDLE_TYPE_MASK) != (HANDLETYPE_GRAPH << HANDLE_TYPE_SHIFT)) return nullptr;
  // noWait returns the record even while its load is pending; a count of 0 or less means no load
  // is pending.
  if (noWait || graph->header.AsyncLoadCount <= 0) return graph;
  // The job may end on its worker between reading its index and asking for
  // it, so the run-now result says nothing about the graph: the wait and the
  // validation after it do (a failed load has deleted the handle).
  const int job = graph->header.AsyncJobIndex;
  // The job is run at once only on the main thread, and only when the record names a job.
  if (job >= 0 && IsMainThread()) RunAsyncLoadJobNow(job);
  if (WaitHandleAsyncLoad(handle) < 0) return nullptr;
  return reinterpret_cast<GraphRecord*>(GetHandleRecord(handle));
}

GraphRecord* GetGraphRecord(int graphHandle) { return LookupGraphRecord(graphHandle, 0); }

// Returns null for texture graphs and for graphs whose view was never set up, which the magic
// value tells apart.
MEMIMG* GetGraphMemImg(GraphRecord* graph) {
  if (graph == nullptr || graph->source == nullptr || !graph->source->format.memImage) return nullptr;
  return graph->view.magic == MEMIMG_MAGIC ? &graph->view : nullptr;
}

int IsValidGraphHandle(int handle) { return LookupGraphRecord(handle, 0) != nullptr ? 1 : 0; }

// Only texture graphs can be multisampled; memory-image graphs answer 0.
int IsGraphMultiSampled(int handle) {
  const GraphRecord* graph = LookupGraphRecord(handle, 0);
  if (graph == nullptr || graph->source == nullptr) return 0;
  return graph->source->format.isTexture && graph->source->format.msCount != 0 ? 1 : 0;
}

int DeleteGraph(int handle) {
  // The lookup does not wait, so a graph still loading is deleted without waiting for its load. An
  // unknown handle gives -1.
  if (LookupGraphRecord(handle, 1) == nullptr) return -1;
  return DestroyHandle(handle);
}

namespace {

// The graph is first released from the draw state, then its own view. The block's contents and
// memory are freed only by its last holder. After that the owned buffers and the reload source are
// freed, and the owner's lost flag is set.
int DeleteGraphRecordCallback(HandleHeader* header) {
  auto* graph = reinterpret_cast<GraphRecord*>(header);
  if (GraphHandleServices.releaseGraphFromDrawState != nullptr) {
    GraphHandleServices.releaseGraphFromDrawState(header->Handle);
  }
  if (GraphSourceBlock* block = graph->source) {
    if (graph->view.magic == MEMIMG_MAGIC) ReleaseMemImg(&graph->view);
    // Example: with refCount 3, deleting graphs lowers it to 2, then 1, and only the third
    // deletion frees the movie, the image data and the block.
    if (--block->refCount <= 0) {
      if (block->movie != -1 && GraphHandleServices.deleteMovieHandle != nullptr) {
        GraphHandleServices.deleteMovieHandle(block->movie);
      }
      // A memory-image block releases its image; every other block releases its device textures
      // through the dispatch.
      if (block->format.memImage) {
        if (block->memImg.magic == MEMIMG_MAGIC) ReleaseMemImg(&block->memImg);
      } else {
        ReleaseGraphTextures(block);
      }
      FreeMemoryBlock(block);
    }
    // Cleared so that the record no longer points at a block that may just have been freed.
    graph->source = nullptr;
  }
  for (void*& buffer : graph->ownedBuffers) {
    if (buffer != nullptr) FreeMemoryBlock(buffer);
    buffer = nullptr;
  }
  ReleaseGraphReloadSource(graph->reloadSource);
  graph->reloadSource = nullptr;
  // The owner's flag is set to 1, so the owner can see that this graph is gone.
  if (graph->lostFlag != nullptr) *graph->lostFlag = 1;
  return 0;
}

int DumpGraphRecordCallback(HandleHeader* header) {
  const auto* graph = reinterpret_cast<const GraphRecord*>(header);
  // Graphs loaded from memory or from a base image have no file name and log "None".
  const WCHAR* file = graph->reloadSource != nullptr && graph->reloadSource->fileName != nullptr
                          ? graph->reloadSource->fileName
                          : u"None";
  AddLogFormatUTF16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", header->Handle, graph->width, graph->height,
                    graph->usePosX, graph->usePosY, file);
  return 0;
}

}  // namespace

}  // namespace MdLib
