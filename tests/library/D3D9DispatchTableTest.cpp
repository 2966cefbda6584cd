// Every service of the Direct3D 9 back end that the front end, the movie
// decoder and the window layer rely on is reachable once the back end is
// installed: each through an entry of the tables the installation fills (the
// back-end hooks with their filter entries, the mask screen's, the device
// restore's, the graphics start's, the software display's, the Theora
// surface's and the library components'), as a helper of the body of such an
// entry, or called by the front end itself, with the installed entry that
// takes up what it set. Tables start empty here, so an entry is non-null only
// because the installation filled it; where the entry is the service itself,
// it is that very function, not a stand-in.
//
// The installation runs in parts, one per file of the back end; a part that
// fills an entry another part filled would leave whichever ran last, so
// every entry must come from one part, with the value that part gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9Filter.h"
#include "D3D9/MdGraphicsD3D9Image.h"
#include "D3D9/MdGraphicsD3D9Mask.h"
#include "D3D9/MdGraphicsD3D9Movie.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9/MdModelD3D9.h"
#include "DispatchTableSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsHardware.h"
#include "MdGraphicsScreen.h"
#include "MdMask.h"
#include "MdModel.h"
#include "MdSystem.h"
#include "MdTheora.h"
#include "MdWindow.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using DispatchTableSupport::Address;
using DispatchTableSupport::Row;

// A table the installation fills, seen as the pointer-sized words it holds.
struct Table {
  // Label used as the first half of every key Filled builds and in failure messages, so no two
  // tables may share it.
  const char* name;
  // Address of the global table itself; SetUp, TearDown, ClearTables and Filled all read or write
  // through it, never through a copy.
  void* data;
  // Byte size taken with sizeof on the table object, so the whole object, padding included, is
  // saved, zeroed and restored.
  std::size_t size;
};

// Gives each test zeroed tables and puts their previous bytes back afterwards; gtest builds a
// fresh fixture for each test, so saved_ is empty every time SetUp runs.
class D3D9DispatchTableTest : public testing::Test {
 protected:
  // The snapshot must be taken before ClearTables; in the other order saved_ would hold only
  // zeros, and TearDown would leave every table empty for later tests in the same binary.
  void SetUp() override {
    // saved_ is appended in the order of tables_, and TearDown relies on that order when it pairs
    // the two by index.
    for (const Table& t : tables_) saved_.emplace_back(Bytes(t));
    ClearTables();
  }
  // gtest runs this after the test body even when an ASSERT has ended it early, so the globals are
  // put back whatever the test did.
  void TearDown() override {
    // Restores by position: saved_[i] is the snapshot of tables_[i] because SetUp walked tables_
    // in the same order.
    for (std::size_t i = 0; i < tables_.size(); ++i) {
      // Copies back exactly the byte count captured, so each table returns to its state before
      // SetUp even if the test's installation filled it.
      std::memcpy(tables_[i].data, saved_[i].data(), tables_[i].size);
    }
  }

  // The ownership test calls this before each part and before the full installation, so each
  // Filled result shows only what the run just made wrote.
  void ClearTables() {
    for (const Table& t : tables_) std::memset(t.data, 0, t.size);
  }

  // Plain copy of the table's bytes, used only for the snapshot SetUp keeps.
  static std::vector<unsigned char> Bytes(const Table& t) {
    const auto* bytes = static_cast<const unsigned char*>(t.data);
    return std::vector<unsigned char>(bytes, bytes + t.size);
  }

  // Every non-empty word of every table: (table, word index) -> value.
  std::map<std::pair<std::string, std::size_t>, std::uintptr_t> Filled() const {
    // Keyed by table name and word index, so the same index in two tables gives two keys, and
    // results of separate runs can be compared slot by slot.
    std::map<std::pair<std::string, std::size_t>, std::uintptr_t> filled;
    for (const Table& t : tables_) {
      // Tables are read as whole pointer-sized words; with 8-byte words a 24-byte table yields
      // indices 0, 1 and 2.
      for (std::size_t word = 0; word < t.size / sizeof(std::uintptr_t); ++word) {
        std::uintptr_t value = 0;
        // memcpy reads the word from raw bytes, so reading a table needs neither uintptr_t
        // alignment nor an access through a uintptr_t lvalue.
        std::memcpy(&value, static_cast<const unsigned char*>(t.data) + word * sizeof value, sizeof value);
        // Zero words are left out, so after ClearTables the map holds only the words the last
        // installation wrote.
        if (value != 0) filled[{t.name, word}] = value;
      }
    }
    return filled;
  }

  // Built as a default member initializer, so it is ready before SetUp runs.
  // Direct3D9ModelBackEnd, D3D9ShaderServices and ShaderConstantDeviceD3D9Hooks are not read by
  // the rows of the first test, yet they are still zeroed, restored and scanned for ownership in
  // the second.
  const std::vector<Table> tables_ = {
      {"Direct3D9BackEnd", &Direct3D9BackEnd, sizeof Direct3D9BackEnd},
      {"Direct3D9MaskBackEnd", &Direct3D9MaskBackEnd, sizeof Direct3D9MaskBackEnd},
      {"Direct3D9Restore", &Direct3D9Restore, sizeof Direct3D9Restore},
      {"Direct3D9ModelBackEnd", &Direct3D9ModelBackEnd, sizeof Direct3D9ModelBackEnd},
      {"GraphicsStart", &GraphicsStart, sizeof GraphicsStart},
      {"SoftwareDisplay", &SoftwareDisplay, sizeof SoftwareDisplay},
      {"WindowGraphics", &WindowGraphics, sizeof WindowGraphics},
      {"TheoraSurfaceBackEnd", &TheoraSurfaceBackEnd, sizeof TheoraSurfaceBackEnd},
      {"D3D9ShaderServices", &D3D9ShaderServices, sizeof D3D9ShaderServices},
      {"ShaderConstantDeviceD3D9Hooks", &ShaderConstantDeviceD3D9Hooks, sizeof ShaderConstantDeviceD3D9Hooks},
      {"LibraryComponents", &LibraryComponents, sizeof LibraryComponents},
  };

 private:
  // One snapshot per entry of tables_, in the same order; filled by SetUp and written back by
  // TearDown.
  std::vector<std::vector<unsigned char>> saved_;
};

// Installs the whole back end once, then checks, service by service, the entry that reaches it.
TEST_F(D3D9DispatchTableTest, EveryServiceIsReachedThroughAnInstalledEntry) {
  // ASSERT ends the test on failure, so the rows below are never built from tables that SetUp left
  // all zero.
  ASSERT_EQ(InstallDirect3D9(), 0);
  // References to the globals rather than copies, so each read below sees the entries exactly as
  // InstallDirect3D9 left them.
  const GraphicsBackEndHooks& b = Direct3D9BackEnd;
  const MaskBackEndHooks& m = Direct3D9MaskBackEnd;
  const GraphicsRestoreBackEndHooks& r = Direct3D9Restore;
  const GraphicsStartHooks& s = GraphicsStart;
  const SoftwareDisplayHooks& d = SoftwareDisplay;
  const TheoraSurfaceHooks& t = TheoraSurfaceBackEnd;
  const LibraryComponentHooks& c = LibraryComponents;
  const WindowGraphicsHooks& w = WindowGraphics;
  // Generic lambda, so function pointers of every signature pass through Address and all rows fit
  // one vector whatever the entry's type.
  auto A = [](auto* function) { return Address(function); };
  // Each row gives a service, the label of the entry that reaches it and that entry's installed
  // address, then two function addresses, either of which may be zero; the isDeviceCreated row,
  // for example, supplies both IsDeviceCreatedD3D9 and IsDirect3DDevice9Created. One entry can
  // appear in several rows, as initializeFirstStage and reapplyDeviceDrawState each do three
  // times, because its body reaches more than one service.
  const std::vector<Row> rows = {
      {"FillGraphD3D9", "fillGraph", A(b.fillGraph), 0, A(&FillGraphD3D9)},
      {"SetRenderTargetSlotD3D9", "setRenderTargetSlot", A(b.setRenderTargetSlot), 0, A(&SetRenderTargetSlotD3D9)},
      {"AfterDrawScreenChangeD3D9", "afterDrawScreenChange", A(b.afterDrawScreenChange),
       A(&AfterDrawScreenChangeD3D9), 0},
      {"BindGraphAsRenderTargetD3D9", "bindGraphAsRenderTarget", A(b.bindGraphAsRenderTarget), 0,
       A(&BindGraphAsRenderTargetD3D9)},
      {"CreateUserShaderD3D9", "createUserShader", A(b.createUserShader), A(&CreateUserShaderD3D9), 0},
      {"FlushVertexBatchD3D9", "flushVertexBatch", A(b.flushVertexBatch), A(&FlushVertexBatchD3D9), 0},
      {"IsDirect3DDevice9Created", "isDeviceCreated", A(b.isDeviceCreated), A(&IsDeviceCreatedD3D9),
       A(&IsDirect3DDevice9Created)},
      {"IsDirect3D9Created", "Direct3D9Restore.endOpenScene", A(r.endOpenScene), 0, A(&IsDirect3D9Created)},
      {"IsDirect3DDevice9Lost", "Direct3D9Restore.isDeviceLost", A(r.isDeviceLost), A(&IsDirect3DDevice9Lost), 0},
      {"Direct3DDevice9EndScene", "Direct3D9Restore.endOpenScene", A(r.endOpenScene), 0,
       A(&Direct3DDevice9EndScene)},
      // The front end calls these two by name (SetGdiCompatibleFlag,
      // SetD3D9DialogBoxMode); the mode they set reaches the window only
      // through the entry the installation puts there.
      {"Direct3DDevice9SetDialogBoxMode", "WindowGraphics.getDialogBoxMode", A(w.getDialogBoxMode), 0,
       A(&Direct3DDevice9SetDialogBoxMode)},
      {"SetDialogBoxModeD3D9", "WindowGraphics.getDialogBoxMode", A(w.getDialogBoxMode), 0,
       A(&SetDialogBoxModeD3D9)},
      {"InitializeFirstStageD3D9", "initializeFirstStage", A(b.initializeFirstStage),
       A(&InitializeFirstStageD3D9), 0},
      {"InitializeSecondStageD3D9", "initializeSecondStage", A(b.initializeSecondStage),
       A(&InitializeSecondStageD3D9), 0},
      // SelectGraphicsApiType calls it by name before the start; what it
      // allows is taken by the start the installation puts in place.
      {"SetAllowDirect3D9ExD3D9", "initializeFirstStage", A(b.initializeFirstStage), A(&InitializeFirstStageD3D9),
       A(&SetAllowDirect3D9ExD3D9)},
      {"RestoreGraphicsSystemD3D9", "Direct3D9Restore.restoreGraphicsSystem", A(r.restoreGraphicsSystem),
       A(&RestoreGraphicsSystemD3D9), 0},
      {"ReleaseDeviceResourcesD3D9", "Direct3D9Restore.releaseDeviceObjects", A(r.releaseDeviceObjects), 0,
       A(&ReleaseDeviceResourcesD3D9)},
      {"TerminateGraphicsD3D9", "GraphicsStart.terminateHardwareGraphics", A(s.terminateHardwareGraphics), 0,
       A(&TerminateGraphicsD3D9)},
      {"ScreenFlipD3D9", "GraphicsStart.flipHardwareScreen", A(s.flipHardwareScreen), 0, A(&ScreenFlipD3D9)},
      {"ReleaseIdleSysMemTexturesD3D9", "LibraryComponents.releaseD3D9AuxObjects", A(c.releaseD3D9AuxObjects), 0,
       A(&ReleaseIdleSysMemTexturesD3D9)},
      {"ReleaseIdleSysMemSurfacesD3D9", "LibraryComponents.releaseD3D9AuxObjects", A(c.releaseD3D9AuxObjects), 0,
       A(&ReleaseIdleSysMemSurfacesD3D9)},
      {"ReleaseSysMemCachesD3D9", "releaseSysMemCaches", A(b.releaseSysMemCaches), A(&ReleaseSysMemCachesD3D9), 0},
      {"CheckCompressedFormatMismatchD3D9", "checkCompressedFormatMismatch", A(b.checkCompressedFormatMismatch),
       A(&CheckCompressedFormatMismatchD3D9), 0},
      {"CheckRenderTargetGraphD3D9", "checkRenderTargetGraph", A(b.checkRenderTargetGraph), 0,
       A(&CheckRenderTargetGraphD3D9)},
      {"SetMaxAnisotropyHwD3D9", "setMaxAnisotropy", A(b.setMaxAnisotropy), A(&SetMaxAnisotropyHwD3D9), 0},
      {"SetBlendGraphD3D9", "setBlendGraph", A(b.setBlendGraph), 0, A(&SetBlendGraphD3D9)},
      {"UploadAddColorConstantD3D9", "uploadAddColor", A(b.uploadAddColor), 0, A(&UploadAddColorConstantD3D9)},
      {"ApplyDrawAreaD3D9", "applyDrawArea", A(b.applyDrawArea), 0, A(&ApplyDrawAreaD3D9)},
      {"RefreshShaderUseIndexHwD3D9", "refreshShaderUseIndex", A(b.refreshShaderUseIndex),
       A(&RefreshShaderUseIndexHwD3D9), 0},
      {"InvalidateShaderStateD3D9", "invalidateShaderState", A(b.invalidateShaderState),
       A(&InvalidateShaderStateD3D9), 0},
      {"CopyMovieFrameToGraphD3D9", "copyMovieFrameToGraph", A(b.copyMovieFrameToGraph),
       A(&CopyMovieFrameToGraphD3D9), 0},
      {"SetLightHwD3D9", "setLightState", A(b.setLightState), A(&SetLightHwD3D9), 0},
      {"CreateDirectDraw7Object", "SoftwareDisplay.createDirectDrawObject", A(d.createDirectDrawObject),
       A(&CreateDirectDraw7Object), 0},
      {"CreateDirectDraw7Object (device start)", "initializeFirstStage", A(b.initializeFirstStage), 0,
       A(&CreateDirectDraw7Object)},
      {"ReleaseDirectDraw7Object", "SoftwareDisplay.releaseDirectDrawObject", A(d.releaseDirectDrawObject),
       A(&ReleaseDirectDraw7Object), 0},
      {"MeasureVSyncIntervalDirectDraw7", "SoftwareDisplay.measureVSyncInterval", A(d.measureVSyncInterval),
       A(&MeasureVSyncIntervalDirectDraw7), 0},
      {"WaitVSyncDirectDraw7", "GraphicsStart.flipHardwareScreen", A(s.flipHardwareScreen), 0,
       A(&WaitVSyncDirectDraw7)},
      {"CreateMaskScreenStage1D3D9", "Direct3D9MaskBackEnd.createMaskScreenStage1", A(m.createMaskScreenStage1),
       A(&CreateMaskScreenStage1D3D9), 0},
      {"CreateMaskScreenStage2D3D9", "Direct3D9MaskBackEnd.createMaskScreenStage2", A(m.createMaskScreenStage2),
       A(&CreateMaskScreenStage2D3D9), 0},
      {"ApplyMaskScreenD3D9", "Direct3D9MaskBackEnd.applyMaskScreen", A(m.applyMaskScreen),
       A(&ApplyMaskScreenD3D9), 0},
      {"RedirectDrawToMaskBufferD3D9", "Direct3D9MaskBackEnd.redirectDrawToMaskBuffer",
       A(m.redirectDrawToMaskBuffer), A(&RedirectDrawToMaskBufferD3D9), 0},
      {"UploadWholeMaskImageD3D9", "Direct3D9MaskBackEnd.fillMaskScreen", A(m.fillMaskScreen),
       A(&UploadWholeMaskImageD3D9), 0},
      {"BindDrawTargetForMaskD3D9", "Direct3D9MaskBackEnd.bindDrawTargetForMask", A(m.bindDrawTargetForMask),
       A(&BindDrawTargetForMaskD3D9), 0},
      {"UploadMaskImageRectD3D9", "Direct3D9MaskBackEnd.uploadMaskImageRect", A(m.uploadMaskImageRect),
       A(&UploadMaskImageRectD3D9), 0},
      {"DrawGraphUnscaledD3D9", "drawGraphUnscaled", A(b.drawGraphUnscaled), A(&DrawGraphUnscaledD3D9), 0},
      {"DrawGraphStretchedD3D9", "drawGraphStretched", A(b.drawGraphStretched), A(&DrawGraphStretchedD3D9), 0},
      {"DrawGraphQuadD3D9", "drawGraphQuad", A(b.drawGraphQuad), A(&DrawGraphQuadD3D9), 0},
      {"DrawGraphRotatedD3D9", "drawGraphRotated", A(b.drawGraphRotated), A(&DrawGraphRotatedD3D9), 0},
      {"DrawGraphRotatedFastD3D9", "drawGraphRotatedFast", A(b.drawGraphRotatedFast), 0,
       A(&DrawGraphRotatedFastD3D9)},
      {"DrawQuadrangleD3D9", "drawQuadrangle", A(b.drawQuadrangle), A(&DrawQuadrangleD3D9), 0},
      {"TransferImageToTextureD3D9", "uploadImageToTexture", A(b.uploadImageToTexture), 0,
       A(&TransferImageToTextureD3D9)},
      {"CreateGraphTexturesD3D9", "createGraphTextures", A(b.createGraphTextures), A(&CreateGraphTexturesD3D9), 0},
      {"ReleaseGraphTexturesD3D9", "releaseGraphTextures", A(b.releaseGraphTextures), A(&ReleaseGraphTexturesD3D9),
       0},
      {"ClearDrawScreenD3D9", "clearDrawTarget", A(b.clearDrawTarget), A(&ClearDrawScreenD3D9), 0},
      {"CopyRectToGraphD3D9", "copyRectToGraph", A(b.copyRectToGraph), A(&CopyRectToGraphD3D9), 0},
      {"GetPixelColorD3D9", "readPixel", A(b.readPixel), A(&GetPixelColorD3D9), 0},
      {"LockDrawScreenD3D9", "lockDrawScreen", A(b.lockDrawScreen), 0, A(&LockDrawScreenD3D9)},
      {"IsDrawScreenRenderTextureD3D9", "isDrawScreenRenderTexture", A(b.isDrawScreenRenderTexture),
       A(&IsDrawScreenAlphaTextureD3D9), 0},
      {"EnsureSubBackBufferD3D9", "ensureSubBackBuffer", A(b.ensureSubBackBuffer), 0, A(&EnsureSubBackBufferD3D9)},
      {"SetDrawModeHwD3D9", "setDrawMode", A(b.setDrawMode), A(&SetDrawModeHwD3D9), 0},
      {"SetFogColorHwD3D9", "setFogColor", A(b.setFogColor), A(&SetFogColorHwD3D9), 0},
      {"SetFogEnableHwD3D9", "setFogEnable", A(b.setFogEnable), A(&SetFogEnableHwD3D9), 0},
      {"SetFogVertexModeHwD3D9", "setFogVertexMode", A(b.setFogVertexMode), A(&SetFogVertexModeHwD3D9), 0},
      {"SetFogStartEndHwD3D9", "setFogStartEnd", A(b.setFogStartEnd), A(&SetFogStartEndHwD3D9), 0},
      {"SetCachedFogEnableD3D9", "applyFogEnableToDevice", A(b.applyFogEnableToDevice), A(&SyncFogEnableD3D9),
       A(&SetCachedFogEnableD3D9)},
      {"SetCachedLightingEnableD3D9", "setLightingEnable", A(b.setLightingEnable),
       A(&SetCachedLightingEnableD3D9), 0},
      {"SetLightEnableHwD3D9", "setLightEnable", A(b.setLightEnable), A(&SetLightEnableHwD3D9), 0},
      {"SetTextureAddressUVHwD3D9", "setTextureAddressUV", A(b.setTextureAddressUV),
       A(&SetTextureAddressUVHwD3D9), 0},
      {"SetTextureTransformHwD3D9", "setTextureTransform", A(b.setTextureTransform),
       A(&SetTextureTransformHwD3D9), 0},
      {"UploadCombinedMatrixD3D9", "uploadCombinedMatrix", A(b.uploadCombinedMatrix), 0,
       A(&UploadCombinedMatrixD3D9)},
      {"SetViewMatrixD3D9", "setViewMatrixState", A(b.setViewMatrixState), A(&SetViewMatrixD3D9), 0},
      {"SetWorldMatrixD3D9", "setWorldMatrixState", A(b.setWorldMatrixState), A(&SetWorldMatrixD3D9), 0},
      {"SetWorldMatrixD3D9 (setter)", "setWorldMatrix", A(b.setWorldMatrix), A(&SetWorldMatrixD3D9), 0},
      {"SetViewMatrixHwD3D9", "setViewMatrix", A(b.setViewMatrix), A(&SetViewMatrixHwD3D9), 0},
      {"SelectDepthSurfaceD3D9", "selectDepthSurface", A(b.selectDepthSurface), A(&SelectDepthSurfaceD3D9), 0},
      {"ReleaseUserShaderD3D9", "releaseUserShader", A(b.releaseUserShader), A(&ReleaseUserShaderD3D9), 0},
      {"WriteVertexBufferD3D9", "writeVertexBuffer", A(b.writeVertexBuffer), A(&WriteVertexBufferD3D9), 0},
      {"WriteIndexBufferD3D9", "writeIndexBuffer", A(b.writeIndexBuffer), A(&WriteIndexBufferD3D9), 0},
      {"ReleaseBufferObjectD3D9", "releaseBufferObject", A(b.releaseBufferObject), A(&ReleaseBufferObjectD3D9), 0},
      {"UploadShadowMapParamsD3D9", "uploadShadowMapParams", A(b.uploadShadowMapParams),
       A(&UploadShadowMapParamsD3D9), 0},
      {"UploadShadowMapMatricesD3D9", "uploadShadowMapMatrices", A(b.uploadShadowMapMatrices),
       A(&UploadShadowMapMatricesD3D9), 0},
      {"ReleaseShadowMapD3D9", "releaseShadowMap", A(b.releaseShadowMap), A(&ReleaseShadowMapD3D9), 0},
      {"PrepareDrawStateD3D9", "drawGraphUnscaled", A(b.drawGraphUnscaled), 0, A(&PrepareDrawStateD3D9)},
      // The reapplying entry is the one that pushes the cache and prepares
      // the draw state again, not the one that also drops pending vertices.
      {"ReapplyDeviceDrawStateD3D9", "reapplyDeviceDrawState", A(b.reapplyDeviceDrawState),
       A(&ReapplyDeviceDrawStateD3D9), 0},
      {"SetDrawBlendModeD3D9", "reapplyDeviceDrawState", A(b.reapplyDeviceDrawState), 0,
       A(&SetDrawBlendModeD3D9)},
      {"ReapplyDeviceStatesD3D9", "initializeSecondStage", A(b.initializeSecondStage), 0,
       A(&ReapplyDeviceStatesD3D9)},
      {"ReapplyDeviceStatesD3D9 (reapplying entry)", "reapplyDeviceDrawState", A(b.reapplyDeviceDrawState), 0,
       A(&ReapplyDeviceStatesD3D9)},
      {"DrawCircleD3D9", "drawCircleFilled", A(b.drawCircleFilled), 0, A(&DrawCircleD3D9)},
      {"DrawCircleThickD3D9", "drawCircleRing", A(b.drawCircleRing), A(&DrawCircleThickD3D9), 0},
      {"DrawOvalD3D9", "drawOvalFilled", A(b.drawOvalFilled), 0, A(&DrawOvalD3D9)},
      {"DrawOvalThickD3D9", "drawOvalRing", A(b.drawOvalRing), A(&DrawOvalThickD3D9), 0},
      {"DrawFillBoxD3D9", "drawBoxFilled", A(b.drawBoxFilled), A(&DrawFillBoxD3D9), 0},
      {"DrawBoxPrimitiveD3D9", "drawBoxFrame", A(b.drawBoxFrame), A(&DrawBoxFrameD3D9), 0},
      {"DrawLineD3D9", "drawLine", A(b.drawLine), A(&DrawLineD3D9), 0},
      {"DrawTriangleD3D9", "drawTriangle", A(b.drawTriangle), A(&DrawTriangleD3D9), 0},
      {"DrawPrimitiveWithGraphD3D9", "drawPrimitive2D", A(b.drawPrimitive2D), 0, A(&DrawPrimitiveWithGraphD3D9)},
      {"DrawTexturedVerticesD3D9", "drawVertexQuads", A(b.drawVertexQuads), A(&DrawTexturedVerticesD3D9), 0},
      // The movie decoder's Theora frame surface.
      {"GetTheoraSurfaceD3D9", "TheoraSurfaceBackEnd.getSurface", A(t.getSurface), 0, A(&GetTheoraSurfaceD3D9)},
      {"ReleaseTheoraSurfaceD3D9", "TheoraSurfaceBackEnd.releaseSurface", A(t.releaseSurface),
       A(&ReleaseTheoraSurfaceD3D9), 0},
      {"ResetTheoraSurfaceStateD3D9", "TheoraSurfaceBackEnd.resetSurfaceState", A(t.resetSurfaceState),
       A(&ResetTheoraSurfaceStateD3D9), 0},
      {"UploadTheoraFrameD3D9", "TheoraSurfaceBackEnd.uploadFrame", A(t.uploadFrame), A(&UploadTheoraFrameD3D9), 0},
      // The filters and blends.
      {"SetupFilterPassesD3D9", "filterRectBltSetup", A(b.filterRectBltSetup), A(&SetupFilterPassesD3D9), 0},
      {"PrepareFilterPassD3D9", "filterDrawPass", A(b.filterDrawPass), A(&PrepareFilterPassD3D9), 0},
      {"EndFilterPassesD3D9", "filterRestoreDrawParams", A(b.filterRestoreDrawParams), A(&EndFilterPassesD3D9), 0},
      {"CopyFilterResultD3D9", "filterCopyBack", A(b.filterCopyBack), A(&CopyFilterResultD3D9), 0},
      {"ApplyFilterMonoD3D9", "filterMono", A(b.filterMono), A(&ApplyFilterMonoD3D9), 0},
      {"ApplyFilterGaussD3D9", "filterGauss", A(b.filterGauss), A(&ApplyFilterGaussD3D9), 0},
      {"ApplyFilterDownScaleD3D9", "filterDownScale", A(b.filterDownScale), A(&ApplyFilterDownScaleD3D9), 0},
      {"ApplyFilterBrightClipD3D9", "filterBrightClip", A(b.filterBrightClip), A(&ApplyFilterBrightClipD3D9), 0},
      {"ApplyFilterBrightScaleD3D9", "filterBrightScale", A(b.filterBrightScale), A(&ApplyFilterBrightScaleD3D9),
       0},
      {"ApplyFilterHsbD3D9", "filterHsb", A(b.filterHsb), A(&ApplyFilterHsbD3D9), 0},
      {"ApplyFilterInvertD3D9", "filterInvert", A(b.filterInvert), A(&ApplyFilterInvertD3D9), 0},
      {"ApplyFilterLevelD3D9", "filterLevel", A(b.filterLevel), A(&ApplyFilterLevelD3D9), 0},
      {"ApplyFilterTwoColorD3D9", "filterTwoColor", A(b.filterTwoColor), A(&ApplyFilterTwoColorD3D9), 0},
      {"ApplyFilterGradientMapD3D9", "filterGradientMap", A(b.filterGradientMap), A(&ApplyFilterGradientMapD3D9),
       0},
      {"ApplyFilterReplacementD3D9", "filterReplacement", A(b.filterReplacement), A(&ApplyFilterReplacementD3D9),
       0},
      {"ApplyFilterPremulAlphaD3D9", "filterPremulAlpha", A(b.filterPremulAlpha), A(&ApplyFilterPremulAlphaD3D9),
       0},
      {"ApplyFilterInterpAlphaD3D9", "filterInterpAlpha", A(b.filterInterpAlpha), A(&ApplyFilterInterpAlphaD3D9),
       0},
      {"ApplyFilterYuvToRgbD3D9", "filterYuvToRgb", A(b.filterYuvToRgb), A(&ApplyFilterYuvToRgbD3D9), 0},
      {"ApplyFilterBicubicD3D9", "filterBicubic", A(b.filterBicubic), A(&ApplyFilterBicubicD3D9), 0},
      {"ApplyFilterLanczos3D3D9", "filterLanczos3", A(b.filterLanczos3), A(&ApplyFilterLanczos3D3D9), 0},
      {"ApplyBlendBasicD3D9", "blendBasic", A(b.blendBasic), A(&ApplyBlendBasicD3D9), 0},
      {"ApplyBlendRgbaMixD3D9", "blendRgbaMix", A(b.blendRgbaMix), A(&ApplyBlendRgbaMixD3D9), 0},
  };
  // The entry addresses were captured when rows was built, so every row is checked against the
  // tables as they stood right after installation, all in one call.
  DispatchTableSupport::ExpectRowsInstalled(rows);
  // What only Direct3D 11 has stays empty, so that the dispatch answers as
  // the front end says.
  EXPECT_EQ(b.releaseConstantBuffer, nullptr);
  // Like the entry above, these stay null only if no part of the installation writes them, since
  // SetUp started every table at zero.
  EXPECT_EQ(b.filterSsao, nullptr);
  EXPECT_EQ(b.filterFloatColorScale, nullptr);
}

// Runs each part alone on cleared tables to learn which words it writes, then runs the whole
// installation and checks that each such word still holds the value its part wrote.
TEST_F(D3D9DispatchTableTest, EachEntryComesFromOnePartOfTheInstallation) {
  struct Part {
    const char* name;
    // A plain function taking nothing; a return of 0 counts as success, as the ASSERT below
    // demands.
    int (*install)();
  };
  // The order here only decides which part is named first when two parts write the same word.
  const Part parts[] = {
      {"InstallHardwareBackEndDispatch", InstallHardwareBackEndDispatch},
      {"InstallDirect3D9Screen", InstallDirect3D9Screen},
      {"InstallD3D9State", InstallD3D9State},
      {"InstallDirect3D9Prepare", InstallDirect3D9Prepare},
      {"InstallDirect3D9Draw", InstallDirect3D9Draw},
      {"InstallDirect3D9Image", InstallDirect3D9Image},
      {"InstallDirect3D9Textures", InstallDirect3D9Textures},
      {"InstallDirect3D9Target", InstallDirect3D9Target},
      {"InstallDirect3D9Filter", InstallDirect3D9Filter},
      {"InstallDirect3D9Mask", InstallDirect3D9Mask},
      {"InstallDirect3D9Movie", InstallDirect3D9Movie},
      {"InstallDirect3D9Model", InstallDirect3D9Model},
  };
  // The first part that wrote a slot and the value it wrote there.
  struct Owner {
    std::string part;
    std::uintptr_t value;
  };
  std::map<std::pair<std::string, std::size_t>, Owner> owners;
  for (const Part& part : parts) {
    // Clearing before each part keeps words from earlier parts out of this part's Filled result,
    // so every word found is one this part wrote itself.
    ClearTables();
    // A failing part ends the whole test, with the part's name streamed into the failure message.
    ASSERT_EQ(part.install(), 0) << part.name;
    for (const auto& [slot, value] : Filled()) {
      // emplace leaves an existing key untouched: added is false and at points to the earlier
      // owner, which is kept. If InstallDirect3D9Draw and then InstallDirect3D9Filter both wrote
      // Direct3D9BackEnd word 40, the report would read "Direct3D9BackEnd word 40 is filled by
      // InstallDirect3D9Draw and by InstallDirect3D9Filter".
      const auto [at, added] = owners.emplace(slot, Owner{part.name, value});
      // EXPECT rather than ASSERT, so every clash across all parts is reported in one run.
      EXPECT_TRUE(added) << slot.first << " word " << slot.second << " is filled by " << at->second.part
                         << " and by " << part.name;
    }
  }
  // Cleared again, so words left by the last part run above cannot pass for words the full
  // installation wrote.
  ClearTables();
  ASSERT_EQ(InstallDirect3D9(), 0);
  // Every word the complete installation writes, compared below against each part's own result.
  const auto whole = Filled();
  // Only slots that some part wrote are compared; a word the full installation writes that no part
  // wrote alone is not examined by this loop.
  for (const auto& [slot, owner] : owners) {
    const auto found = whole.find(slot);
    // A slot the full run leaves empty reads as 0, so it fails against the owning part's non-zero
    // value: a part that wrote X into word 5 yields the failed expectation that 0 equals X.
    const std::uintptr_t value = found != whole.end() ? found->second : 0;
    // Any other mismatch means the full installation left something in that word other than what
    // the owning part wrote when run alone.
    EXPECT_EQ(value, owner.value) << slot.first << " word " << slot.second << " of " << owner.part
                                  << " is not what that part put there";
  }
}

}  // namespace
