// Every service of the Direct3D 11 back end that the front end relies on is
// reachable once the back end is installed: each through an entry of the
// front end's tables (the back-end hooks with their filter entries, the mask
// screen's, the device restore's, the graphics start's or the window's), or
// as a helper of the body of such an entry. Tables start empty here, so an
// entry is non-null only because the installation filled it; where the entry
// is the service itself, it is that very function, not a stand-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Draw.h"
#include "D3D11/MdGraphicsD3D11Filter.h"
#include "D3D11/MdGraphicsD3D11Mask.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "DispatchTableSupport.h"
#include "MdGraphFilter.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdMask.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using DispatchTableSupport::Address;
using DispatchTableSupport::Row;

// Fixture that lets each test install the Direct3D 11 back end from scratch and leaves the
// process's tables as it found them. The five front-end hook tables are emptied for the test. The
// screen, state, batch and component tables are only saved and put back, so installation runs on
// whatever they already held.
class D3D11DispatchTableTest : public testing::Test {
 protected:
  // Every table is copied before any is cleared. Clearing first would lose the values that
  // TearDown must restore.
  void SetUp() override {
    // Save copies, not references, because the globals are overwritten right after.
    backEnd_ = Direct3D11BackEnd;
    mask_ = Direct3D11MaskBackEnd;
    restore_ = Direct3D11Restore;
    start_ = GraphicsStart;
    window_ = WindowGraphics;
    screen_ = D3D11Screen;
    state_ = D3D11StateServices;
    batch_ = D3D11BatchServices;
    components_ = LibraryComponents;
    // Value-initialising each hook table nulls every entry. This is what lets the test read a
    // non-null entry as proof that InstallDirect3D11 wrote it.
    Direct3D11BackEnd = GraphicsBackEndHooks{};
    Direct3D11MaskBackEnd = MaskBackEndHooks{};
    Direct3D11Restore = GraphicsRestoreBackEndHooks{};
    GraphicsStart = GraphicsStartHooks{};
    WindowGraphics = WindowGraphicsHooks{};
  }
  // Google Test runs TearDown even after a failed ASSERT in the test body, so the tables are
  // restored whether or not installation or a row check failed.
  void TearDown() override {
    // All nine saved tables are written back, including the four SetUp never cleared, since
    // installation may have changed any of them.
    Direct3D11BackEnd = backEnd_;
    Direct3D11MaskBackEnd = mask_;
    Direct3D11Restore = restore_;
    GraphicsStart = start_;
    WindowGraphics = window_;
    D3D11Screen = screen_;
    D3D11StateServices = state_;
    D3D11BatchServices = batch_;
    LibraryComponents = components_;
  }

 private:
  // One field per saved table, value-initialised so each is in a known state before SetUp
  // overwrites it.
  GraphicsBackEndHooks backEnd_{};
  MaskBackEndHooks mask_{};
  GraphicsRestoreBackEndHooks restore_{};
  GraphicsStartHooks start_{};
  WindowGraphicsHooks window_{};
  // The screen, state, batch and component copies exist only for restoring; SetUp leaves those
  // globals as they were.
  D3D11ScreenHooks screen_{};
  D3D11StateHooks state_{};
  D3D11BatchHooks batch_{};
  LibraryComponentHooks components_{};
};

// Every Direct3D 11 service the front end uses is checked against the tables in a single test,
// after one call to InstallDirect3D11.
TEST_F(D3D11DispatchTableTest, EveryServiceIsReachedThroughAnInstalledEntry) {
  // Installation must answer 0. Otherwise the test stops here and never reads tables that are
  // still empty.
  ASSERT_EQ(InstallDirect3D11(), 0);
  // The five aliases are const references, so each row reads the live table as installation left
  // it, not a snapshot taken earlier.
  const GraphicsBackEndHooks& b = Direct3D11BackEnd;
  const MaskBackEndHooks& m = Direct3D11MaskBackEnd;
  const GraphicsRestoreBackEndHooks& r = Direct3D11Restore;
  const GraphicsStartHooks& s = GraphicsStart;
  const WindowGraphicsHooks& w = WindowGraphics;
  // A generic lambda, so every member's own function-pointer type is deduced and turned into a
  // DispatchTableSupport::Address. Without it, each row would have to spell out the conversion.
  auto A = [](auto* function) { return Address(function); };
  // Each row has five columns: the service's name, the label of the entry that reaches it, that
  // entry's current value, the service's own address where the entry must be the service itself,
  // and the address of a helper where the service is reached through the entry's body. A zero
  // marks a column that does not apply. One entry can appear in several rows. For example,
  // initializeFirstStage is compared with InitializeFirstStageD3D11 and also hosts
  // InitializeDeviceD3D11 and CreateBaseShadersD3D11. restoreGraphicsSystem hosts four helpers,
  // and writeIndexBuffer is expected to hold the same function as writeVertexBuffer.
  const std::vector<Row> rows = {
      {"IsD3D11DeviceCreated", "isDeviceCreated", A(b.isDeviceCreated), A(&IsD3D11DeviceCreated), 0},
      {"InitializeFirstStageD3D11", "initializeFirstStage", A(b.initializeFirstStage),
       A(&InitializeFirstStageD3D11), 0},
      {"InitializeSecondStageD3D11", "initializeSecondStage", A(b.initializeSecondStage),
       A(&InitializeSecondStageD3D11), 0},
      {"InitializeDeviceD3D11", "initializeFirstStage", A(b.initializeFirstStage), 0, A(&InitializeDeviceD3D11)},
      {"InitializeDeviceD3D11 (restore)", "Direct3D11Restore.restoreGraphicsSystem", A(r.restoreGraphicsSystem), 0,
       A(&InitializeDeviceD3D11)},
      {"RecreateHandleResourcesD3D11", "Direct3D11Restore.restoreGraphicsSystem", A(r.restoreGraphicsSystem), 0,
       A(&RecreateHandleResourcesD3D11)},
      {"ResizeOutputWindowBufferD3D11", "Direct3D11Restore.restoreGraphicsSystem", A(r.restoreGraphicsSystem), 0,
       A(&ResizeOutputWindowBufferD3D11)},
      {"RecreateOutputWindowD3D11", "Direct3D11Restore.restoreGraphicsSystem", A(r.restoreGraphicsSystem), 0,
       A(&RecreateOutputWindowD3D11)},
      {"ReleaseDeviceResourcesD3D11", "Direct3D11Restore.releaseDeviceObjects", A(r.releaseDeviceObjects), 0,
       A(&ReleaseDeviceResourcesD3D11)},
      {"TerminateDeviceD3D11", "GraphicsStart.terminateHardwareGraphics", A(s.terminateHardwareGraphics), 0,
       A(&TerminateDeviceD3D11)},
      {"TerminateGraphicsD3D11", "GraphicsStart.terminateHardwareGraphics", A(s.terminateHardwareGraphics), 0,
       A(&TerminateGraphicsD3D11)},
      {"ReapplyDeviceStatesD3D11", "initializeSecondStage", A(b.initializeSecondStage), 0,
       A(&ReapplyDeviceStatesD3D11)},
      {"ReapplyDeviceDrawStateD3D11", "reapplyDeviceDrawState", A(b.reapplyDeviceDrawState),
       A(&ReapplyDeviceDrawStateD3D11), 0},
      {"ReapplyDeviceStatesD3D11 (after a present)", "reapplyDeviceDrawState", A(b.reapplyDeviceDrawState), 0,
       A(&ReapplyDeviceStatesD3D11)},
      {"SetDrawBlendModeD3D11", "reapplyDeviceDrawState", A(b.reapplyDeviceDrawState), 0,
       A(&SetDrawBlendModeD3D11)},
      {"PrepareDrawStateD3D11", "drawGraphUnscaled", A(b.drawGraphUnscaled), 0, A(&PrepareDrawStateD3D11)},
      {"SetDrawTextureD3D11", "drawGraphUnscaled", A(b.drawGraphUnscaled), 0, A(&SetDrawTextureD3D11)},
      {"SetDrawBlendTextureD3D11", "drawGraphUnscaled", A(b.drawGraphUnscaled), 0, A(&SetDrawBlendTextureD3D11)},
      {"SetDrawBlendGraphParamD3D11", "setBlendGraph", A(b.setBlendGraph), 0, A(&SetDrawBlendGraphParamD3D11)},
      {"UpdateDrawDiffuseColorD3D11", "applyDrawColorState", A(b.applyDrawColorState), 0,
       A(&UpdateDrawDiffuseColorD3D11)},
      {"FlushVertexBatchD3D11", "flushVertexBatch", A(b.flushVertexBatch), 0, A(&FlushVertexBatchD3D11)},
      {"DrawPrimitiveByCommonBufferD3D11", "drawPrimitive2D", A(b.drawPrimitive2D), 0,
       A(&DrawPrimitiveByCommonBufferD3D11)},
      {"TransferImageToTextureD3D11", "uploadImageToTexture", A(b.uploadImageToTexture), 0,
       A(&TransferImageToTextureD3D11)},
      {"CreateGraphTexturesD3D11", "createGraphTextures", A(b.createGraphTextures), A(&CreateGraphTexturesD3D11), 0},
      {"ReleaseGraphTexturesD3D11", "releaseGraphTextures", A(b.releaseGraphTextures),
       A(&ReleaseGraphTexturesD3D11), 0},
      {"ClearDrawScreenD3D11", "clearDrawTarget", A(b.clearDrawTarget), 0, A(&ClearDrawScreenD3D11)},
      {"FillGraphD3D11", "fillGraph", A(b.fillGraph), A(&FillGraphD3D11), 0},
      {"CopyRectToGraphD3D11", "copyRectToGraph", A(b.copyRectToGraph), 0, A(&CopyRectToGraphD3D11)},
      {"GetPixelColorD3D11", "readPixel", A(b.readPixel), A(&GetPixelColorD3D11), 0},
      {"LockDrawScreenD3D11", "lockDrawScreen", A(b.lockDrawScreen), 0, A(&LockDrawScreenD3D11)},
      {"IsDrawScreenRenderTextureD3D11", "isDrawScreenRenderTexture", A(b.isDrawScreenRenderTexture), 0, 0},
      {"EnsureSubBackBufferD3D11", "ensureSubBackBuffer", A(b.ensureSubBackBuffer), 0, A(&EnsureSubBackBufferD3D11)},
      {"UploadAddColorConstantD3D11", "uploadAddColor", A(b.uploadAddColor), A(&UploadAddColorConstantD3D11), 0},
      {"ApplyDrawAreaD3D11", "applyDrawArea", A(b.applyDrawArea), 0, A(&ApplyDrawAreaD3D11)},
      {"SetDrawModeHwD3D11", "setDrawMode", A(b.setDrawMode), A(&SetDrawModeHwD3D11), 0},
      {"SetRenderTargetSlotD3D11", "setRenderTargetSlot", A(b.setRenderTargetSlot), 0, A(&SetRenderTargetSlotD3D11)},
      {"AfterDrawScreenChangeD3D11", "afterDrawScreenChange", A(b.afterDrawScreenChange),
       A(&AfterDrawScreenChangeD3D11), 0},
      {"SetFogColorHwD3D11", "setFogColor", A(b.setFogColor), A(&SetFogColorHwD3D11), 0},
      {"SetFogEnableHwD3D11", "setFogEnable", A(b.setFogEnable), A(&SetFogEnableHwD3D11), 0},
      {"SetFogVertexModeHwD3D11", "setFogVertexMode", A(b.setFogVertexMode), A(&SetFogVertexModeHwD3D11), 0},
      {"SetFogStartEndHwD3D11", "setFogStartEnd", A(b.setFogStartEnd), A(&SetFogStartEndHwD3D11), 0},
      {"SetCachedFogEnableD3D11", "applyFogEnableToDevice", A(b.applyFogEnableToDevice), 0,
       A(&SetCachedFogEnableD3D11)},
      {"SetCachedLightingEnableD3D11", "setLightingEnable", A(b.setLightingEnable), 0,
       A(&SetCachedLightingEnableD3D11)},
      {"SetLightEnableHwD3D11", "setLightEnable", A(b.setLightEnable), A(&SetCachedLightEnableD3D11), 0},
      {"SetLightStateHwD3D11", "setLightState", A(b.setLightState), A(&SetCachedLightStateD3D11), 0},
      {"BindGraphAsRenderTargetD3D11", "bindGraphAsRenderTarget", A(b.bindGraphAsRenderTarget),
       A(&BindGraphAsRenderTargetD3D11), 0},
      {"SetTextureAddressUVHwD3D11", "setTextureAddressUV", A(b.setTextureAddressUV),
       A(&SetTextureAddressUVHwD3D11), 0},
      {"SetTextureTransformHwD3D11", "setTextureTransform", A(b.setTextureTransform), 0,
       A(&SetTextureTransformHwD3D11)},
      {"UploadCombinedMatrixD3D11", "uploadCombinedMatrix", A(b.uploadCombinedMatrix), 0,
       A(&UploadCombinedMatrixD3D11)},
      {"SetViewMatrixD3D11", "setViewMatrix", A(b.setViewMatrix), 0, A(&SetViewMatrixD3D11)},
      {"SetWorldMatrixD3D11", "setWorldMatrix", A(b.setWorldMatrix), 0, A(&SetWorldMatrixD3D11)},
      {"SetViewMatrixHwD3D11", "setViewMatrixState", A(b.setViewMatrixState), A(&SetViewMatrixHwD3D11), 0},
      {"SetWorldMatrixHwD3D11", "setWorldMatrixState", A(b.setWorldMatrixState), A(&SetWorldMatrixHwD3D11), 0},
      {"SelectDepthSurfaceD3D11", "selectDepthSurface", A(b.selectDepthSurface), A(&SelectDepthSurfaceD3D11), 0},
      {"ReleaseConstantBufferHandleD3D11", "releaseConstantBuffer", A(b.releaseConstantBuffer),
       A(&ReleaseConstantBufferHandleD3D11), 0},
      {"CreateUserShaderD3D11", "createUserShader", A(b.createUserShader), A(&CreateUserShaderD3D11), 0},
      {"ReleaseUserShaderD3D11", "releaseUserShader", A(b.releaseUserShader), A(&ReleaseUserShaderD3D11), 0},
      {"WriteVertexBufferD3D11", "writeVertexBuffer", A(b.writeVertexBuffer), A(&WriteVertexBufferD3D11), 0},
      {"WriteVertexBufferD3D11 (index buffers)", "writeIndexBuffer", A(b.writeIndexBuffer),
       A(&WriteVertexBufferD3D11), 0},
      {"ReleaseBufferObjectD3D11", "releaseBufferObject", A(b.releaseBufferObject), A(&ReleaseBufferObjectD3D11), 0},
      {"UploadShadowMapParamsD3D11", "uploadShadowMapParams", A(b.uploadShadowMapParams),
       A(&UploadShadowMapParamsD3D11), 0},
      {"UploadShadowMapMatricesD3D11", "uploadShadowMapMatrices", A(b.uploadShadowMapMatrices),
       A(&UploadShadowMapMatricesD3D11), 0},
      {"ReleaseShadowMapD3D11", "releaseShadowMap", A(b.releaseShadowMap), A(&ReleaseShadowMapD3D11), 0},
      {"ScreenFlipD3D11", "GraphicsStart.flipHardwareScreen", A(s.flipHardwareScreen), 0, A(&ScreenFlipD3D11)},
      {"SetFullscreenStateD3D11", "WindowGraphics.setFullscreenStateD3D11", A(w.setFullscreenStateD3D11), 0, 0},
      {"CreateMaskScreenStage1D3D11", "Direct3D11MaskBackEnd.createMaskScreenStage1", A(m.createMaskScreenStage1),
       A(&CreateMaskScreenStage1D3D11), 0},
      {"CreateMaskScreenStage2D3D11", "Direct3D11MaskBackEnd.createMaskScreenStage2", A(m.createMaskScreenStage2),
       A(&CreateMaskScreenStage2D3D11), 0},
      {"ApplyMaskScreenD3D11", "Direct3D11MaskBackEnd.applyMaskScreen", A(m.applyMaskScreen),
       A(&ApplyMaskScreenD3D11), 0},
      {"RedirectDrawToMaskBufferD3D11", "Direct3D11MaskBackEnd.redirectDrawToMaskBuffer",
       A(m.redirectDrawToMaskBuffer), A(&RedirectDrawToMaskBufferD3D11), 0},
      {"UploadWholeMaskImageD3D11", "Direct3D11MaskBackEnd.fillMaskScreen", A(m.fillMaskScreen), 0,
       A(&UploadWholeMaskImageD3D11)},
      {"BindDrawTargetForMaskD3D11", "Direct3D11MaskBackEnd.bindDrawTargetForMask", A(m.bindDrawTargetForMask),
       A(&BindDrawTargetForMaskD3D11), 0},
      {"UploadMaskImageRectD3D11", "Direct3D11MaskBackEnd.uploadMaskImageRect", A(m.uploadMaskImageRect),
       A(&UploadMaskImageRectD3D11), 0},
      {"DrawGraphUnscaledD3D11", "drawGraphUnscaled", A(b.drawGraphUnscaled), A(&DrawGraphUnscaledD3D11), 0},
      {"DrawGraphStretchedD3D11", "drawGraphStretched", A(b.drawGraphStretched), A(&DrawGraphStretchedD3D11), 0},
      {"DrawGraphQuadD3D11", "drawGraphQuad", A(b.drawGraphQuad), A(&DrawGraphQuadD3D11), 0},
      {"DrawGraphRotatedD3D11", "drawGraphRotated", A(b.drawGraphRotated), 0, A(&DrawGraphRotatedD3D11)},
      {"DrawGraphRotatedFastD3D11", "drawGraphRotatedFast", A(b.drawGraphRotatedFast), 0,
       A(&DrawGraphRotatedFastD3D11)},
      {"DrawQuadrangleD3D11", "drawQuadrangle", A(b.drawQuadrangle), A(&DrawQuadrangleD3D11), 0},
      {"DispatchFilterRectBltSetup", "filterRectBltSetup", A(b.filterRectBltSetup), A(&SetupFilterPassesD3D11), 0},
      {"DispatchFilterDrawPass", "filterDrawPass", A(b.filterDrawPass), A(&PrepareFilterPassD3D11), 0},
      {"DispatchFilterRestoreDrawParams", "filterRestoreDrawParams", A(b.filterRestoreDrawParams), 0, 0},
      {"DispatchFilterCopyBack", "filterCopyBack", A(b.filterCopyBack), A(&CopyFilterResultD3D11), 0},
      {"DispatchFilterMono", "filterMono", A(b.filterMono), A(&ApplyFilterMonoD3D11), 0},
      {"DispatchFilterGauss", "filterGauss", A(b.filterGauss), A(&ApplyFilterGaussD3D11), 0},
      {"DispatchFilterDownScale", "filterDownScale", A(b.filterDownScale), A(&ApplyFilterDownScaleD3D11), 0},
      {"DispatchFilterBrightClip", "filterBrightClip", A(b.filterBrightClip), A(&ApplyFilterBrightClipD3D11), 0},
      {"DispatchFilterBrightScale", "filterBrightScale", A(b.filterBrightScale), A(&ApplyFilterBrightScaleD3D11),
       0},
      {"DispatchFilterHsb", "filterHsb", A(b.filterHsb), A(&ApplyFilterHsbD3D11), 0},
      {"DispatchFilterInvert", "filterInvert", A(b.filterInvert), A(&ApplyFilterInvertD3D11), 0},
      {"DispatchFilterLevel", "filterLevel", A(b.filterLevel), A(&ApplyFilterLevelD3D11), 0},
      {"DispatchFilterTwoColor", "filterTwoColor", A(b.filterTwoColor), A(&ApplyFilterTwoColorD3D11), 0},
      {"DispatchFilterGradientMap", "filterGradientMap", A(b.filterGradientMap), A(&ApplyFilterGradientMapD3D11),
       0},
      {"DispatchFilterReplacement", "filterReplacement", A(b.filterReplacement), A(&ApplyFilterReplacementD3D11),
       0},
      {"DispatchFilterPremulAlpha", "filterPremulAlpha", A(b.filterPremulAlpha), A(&ApplyFilterPremulAlphaD3D11),
       0},
      {"DispatchFilterInterpAlpha", "filterInterpAlpha", A(b.filterInterpAlpha), A(&ApplyFilterInterpAlphaD3D11),
       0},
      {"DispatchFilterYuvToRgb", "filterYuvToRgb", A(b.filterYuvToRgb), A(&ApplyFilterYuvToRgbD3D11), 0},
      {"DispatchFilterBicubic", "filterBicubic", A(b.filterBicubic), A(&ApplyFilterBicubicD3D11), 0},
      {"DispatchFilterLanczos3", "filterLanczos3", A(b.filterLanczos3), A(&ApplyFilterLanczos3D3D11), 0},
      {"DispatchFilterSsao", "filterSsao", A(b.filterSsao), A(&ApplyFilterSsaoD3D11), 0},
      {"DispatchFilterFloatColorScale", "filterFloatColorScale", A(b.filterFloatColorScale),
       A(&ApplyFilterFloatColorScaleD3D11), 0},
      {"DispatchBlendBasic", "blendBasic", A(b.blendBasic), A(&ApplyBlendBasicD3D11), 0},
      {"DispatchBlendRgbaMix", "blendRgbaMix", A(b.blendRgbaMix), A(&ApplyBlendRgbaMixD3D11), 0},
      // The shader flag: the base shaders' set-up, part of the first stage.
      {"GraphicsSystemState shader flag", "initializeFirstStage", A(b.initializeFirstStage), 0,
       A(&CreateBaseShadersD3D11)},
      // The filter shader handles are reset first when the device's states are set up.
      {"FilterShaderHandleTable", "initHardwareGraphics", A(b.initHardwareGraphics), 0,
       A(&ResetFilterShaderHandles)},
  };
  // The rows are checked only after the whole vector has been built from the installed tables.
  DispatchTableSupport::ExpectRowsInstalled(rows);
}

}  // namespace
