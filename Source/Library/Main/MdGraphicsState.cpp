// Draw settings: the setters, getters and start-up reset of DrawSettings.
// Each setter stores first and forwards second, so the stored record is
// always the truth that a restarted device or a later software draw reads;
// the forward goes to the back end's dispatcher when a device draws and to
// SoftDrawState otherwise.
#include "MdGraphicsState.h"

#include <algorithm>
#include <cstring>

#include "MdBaseImageLoad.h"
#include "MdGraphics.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

// Every other function in this file reads or writes this record; InitializeDrawSettings overwrites
// it as a whole before writing its defaults.
DrawSettingsInfo DrawSettings{};
// Set only by ChangeBlendGraph on the software path and cleared by InitializeDrawSettings;
// ValidateBlendGraphForDraw reads it to check sizes.
MEMIMG* SoftBlendGraphImage = nullptr;
// Value-initialised, so every hook starts null and each call site here checks its entry before
// calling it.
GraphicsStateHooks GraphicsStateServices{};

namespace {

// Keeps a colour or parameter in 0..255, e.g. 300 becomes 255 and -5 becomes 0.
int ClampByte(int value) { return std::clamp(value, 0, 255); }

// Packs as 0x00RRGGBB, e.g. (255, 128, 0) gives 0xFF8000; callers pass values already in 0..255 so
// no channel spills into the next.
std::uint32_t PackBright(int red, int green, int blue) {
  return (static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(green) << 8) |
         static_cast<std::uint32_t>(blue);
}

}  // namespace

// Normalises GraphicsHardwareActive to exactly 0 or 1.
int IsHardwareDrawing() { return GraphicsHardwareActive != 0 ? 1 : 0; }

int WaitIfWindowInactive() {
  // No wait while the window runs its own activation handling, so a setter called from there
  // returns at once.
  if (!MainWindow.activationHandling) WaitWhileInactive();
  return 0;
}

int FlushDrawBatch() {
  // The batched vertices go out first, then any held-back model draw, so both are drawn under the
  // state in force before the caller changes it.
  FlushVertexBatch(0);
  if (GraphicsStateServices.flushPendingModelDraw != nullptr) GraphicsStateServices.flushPendingModelDraw();
  return 0;
}

int InitializeDrawSettings() {
  DrawSettingsInfo& s = DrawSettings;
  DrawTransformsInfo& t = DrawTransforms;
  // Both records are reset to all-zero first, so every field not set below (Z tests, cull mode,
  // fog enable, add colour, ambient and emissive material) starts at 0.
  s = DrawSettingsInfo{};
  t = DrawTransformsInfo{};
  SoftBlendGraphImage = nullptr;

  for (int i = 0; i < DRAW_SAMPLER_COUNT; ++i) {
    s.addressU[i] = TEXADDRESS_CLAMP;
    s.addressV[i] = TEXADDRESS_CLAMP;
    s.addressW[i] = TEXADDRESS_CLAMP;
  }
  // -1 is the same "no blend graph" value that ChangeBlendGraph stores on deselect.
  s.blendGraph = -1;
  t.lightsChanged = 1;
  s.stateChanged = 1;
  s.z2D = 0.2f;
  s.zCompare3D = 4;
  s.zCompare2D = 4;
  GraphCreateSettings.keyAlpha = 1;
  SetImageLoadColorKeyFlag(1);
  s.drawMode = 0;
  s.maxAnisotropy = 1;
  s.fillMode = 3;
  s.blendMode = DRAW_BLEND_NONE;
  // -1 leaves alpha testing to the back end's default.
  s.alphaTestMode = -1;
  // The renderer's own state may hold another run's values: bring it in
  // line with the stored ones, which the setters' shortcuts trust.
  SetSoftDrawBlendMode(DRAW_BLEND_NONE, 0);

  // Full white, 0xFFFFFF; the device reads it through ApplyDrawColorState, the software renderer
  // gets it directly.
  s.drawBright = PackBright(255, 255, 255);
  if (IsHardwareDrawing()) {
    ApplyDrawColorState();
  } else {
    SetSoftDrawBright(s.drawBright);
  }

  // A flush precedes each fog value, so no batched vertex is drawn with a partly changed fog.
  FlushDrawBatch();
  s.fogMode = 3;
  FlushDrawBatch();
  s.fogColor = 0xFFFFFFFFu;
  FlushDrawBatch();
  s.fogStart = 0.0f;
  s.fogEnd = 1500.0f;
  // Fog values go only to a device; the software path keeps them in the record alone.
  if (IsHardwareDrawing()) {
    SetFogVertexModeHw(s.fogMode);
    SetFogColorHw(s.fogColor);
    SetFogStartEndHw(s.fogStart, s.fogEnd);
  }

  GraphCreateSettings.colorBits = 0;
  if (GraphicsStateServices.setMaskScreenUseFlag != nullptr) GraphicsStateServices.setMaskScreenUseFlag(1);

  // The view must be sane before the first target switch builds on it.
  t.aspectMultiplier = 1.0;
  t.viewportScale = 1.0f;
  SetIdentityMat4D(&t.world);
  SetIdentityMat4D(&t.view);
  SetIdentityMat4D(&t.projection);
  SetIdentityMat4D(&t.viewport);
  // Slot 0 must name a target and started must be 1 before ChangeDrawTarget, which refuses to act
  // until draw settings are started.
  s.targetSlots[0] = RenderTargetSlot{DRAW_TARGET_BACK, 0, 0};
  s.started = 1;
  // From here on, deleting a graph first detaches it from the blend graph and draw target.
  GraphHandleServices.releaseGraphFromDrawState = ReleaseGraphFromDrawState;
  // ChangeDrawTarget fills targetWidth and targetHeight, which the next line uses to make the draw
  // area the whole front screen.
  ChangeDrawTarget(DRAW_TARGET_FRONT);
  ChangeDrawArea(0, 0, s.targetWidth, s.targetHeight);

  // Stays -1 when no light table hook is installed.
  t.defaultLight = CreateDirectionalLightHandle(Vec3F{1.0f, -1.0f, 1.0f});

  // Every matrix identity; the draw-area viewport computed above is thereby
  // replaced until the next draw-area change.
  SetIdentityMat4F(&t.matrix2D);
  SetIdentityMat4D(&t.world);
  SetIdentityMat4D(&t.view);
  SetIdentityMat4D(&t.projection);
  SetIdentityMat4D(&t.viewport);
  SetIdentityMat4F(&t.worldF);
  SetIdentityMat4F(&t.viewF);
  SetIdentityMat4F(&t.projectionF);
  SetIdentityMat4F(&t.viewportF);
  SetIdentityMat4D(&s.areaViewport);
  SetIdentityMat4D(&s.areaViewportInverse);
  SetIdentityMat4F(&s.areaViewportF);
  SetIdentityMat4F(&s.areaViewportInverseF);
  SetIdentityMat4D(&t.viewProjectionViewport);
  SetIdentityMat4D(&t.combined);
  SetIdentityMat4F(&t.combinedF);
  SetIdentityMat4D(&t.combinedInverse);
  SetIdentityMat4F(&t.combinedInverseF);
  SetIdentityMat4F(&t.textureTransform);

  t.projectionMode = 0;
  // Near 10 and far 10000 are the defaults for the perspective mode chosen above.
  t.projectionNear = 10.0;
  t.projectionFar = 10000.0;
  t.aspectMultiplier = 1.0;
  t.fieldOfView = 1.0471975803375244;
  t.orthoSize = 1.0;
  SetIdentityMat4D(&t.projectionSource);

  t.lightingOff = 0;
  // Grey diffuse and specular with specular alpha 0; ambient and emissive stay zero from the
  // reset.
  const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  const float specular[4] = {0.8f, 0.8f, 0.8f, 0.0f};
  std::memcpy(t.materialDiffuse, diffuse, sizeof diffuse);
  std::memcpy(t.materialSpecular, specular, sizeof specular);
  t.materialPower = 20.0f;
  t.viewportScale = 1.0f;
  // Marked again so the back end re-applies everything written since the first mark.
  s.stateChanged = 1;
  return 0;
}

int ChangeBlendMode(int mode, int param) {
  DrawSettingsInfo& s = DrawSettings;
  // Compares the raw param with the stored clamped one, then clamps before storing.
  if (s.blendMode == mode && s.blendParam == param) return 0;
  WaitIfWindowInactive();
  const int clamped = ClampByte(param);
  // Only a mode change marks the state; a parameter change alone reaches the device through
  // ApplyDrawColorState.
  if (s.blendMode != mode) s.stateChanged = 1;
  s.blendMode = mode;
  s.blendParam = clamped;
  // The software renderer gets the value even when a device draws, keeping its state in step with
  // the record.
  SetSoftDrawBlendMode(mode, clamped);
  if (IsHardwareDrawing()) ApplyDrawColorState();
  return 0;
}

int ChangeDrawBright(int red, int green, int blue) {
  DrawSettingsInfo& s = DrawSettings;
  const std::uint32_t old = s.drawBright;
  // Unpacks each stored channel and compares it with the raw argument; e.g. stored 0xFF8000 and
  // (255, 128, 0) return at once.
  if (static_cast<int>((old >> 16) & 0xFF) == red && static_cast<int>((old >> 8) & 0xFF) == green &&
      static_cast<int>(old & 0xFF) == blue) {
    return 0;
  }
  s.drawBright = PackBright(ClampByte(red), ClampByte(green), ClampByte(blue));
  if (IsHardwareDrawing()) {
    ApplyDrawColorState();
  } else {
    SetSoftDrawBright(s.drawBright);
  }
  return 0;
}

int ChangeDrawMode(int mode) {
  DrawSettingsInfo& s = DrawSettings;
  // Draw mode is device state: the back end's next preparation or SetDrawModeHw applies it,
  // without a batch flush.
  if (s.drawMode == mode) return 0;
  s.drawMode = mode;
  s.stateChanged = 1;
  if (IsHardwareDrawing()) SetDrawModeHw(mode);
  return 0;
}

int ChangeAlphaTest(int mode, int reference) {
  DrawSettingsInfo& s = DrawSettings;
  if (s.alphaTestMode == mode && s.alphaTestRef == reference) return 0;
  WaitIfWindowInactive();
  s.alphaTestMode = mode;
  // The reference is clamped to 0..255 while the mode is stored as given.
  s.alphaTestRef = ClampByte(reference);
  s.stateChanged = 1;
  if (IsHardwareDrawing()) ApplyDrawColorState();
  return 0;
}

int SetAddColorRGB(int red, int green, int blue) {
  DrawSettingsInfo& s = DrawSettings;
  if (s.addColor[0] == red && s.addColor[1] == green && s.addColor[2] == blue) return 0;
  s.addColor[0] = red;
  s.addColor[1] = green;
  s.addColor[2] = blue;
  // The float copy is the integer over 255, e.g. 51 gives 0.2; values are not clamped, so 510
  // gives 2.0.
  for (int i = 0; i < 3; ++i) s.addColorF[i] = static_cast<float>(s.addColor[i]) / 255.0f;
  if (IsHardwareDrawing()) UploadAddColorHw(red, green, blue);
  return 0;
}

int ChangeFogEnable(int flag) {
  DrawSettingsInfo& s = DrawSettings;
  if (s.fogEnable == flag) return 0;
  // Vertices already batched are drawn with the old fog setting before it changes.
  FlushDrawBatch();
  s.fogEnable = flag;
  s.stateChanged = 1;
  if (IsHardwareDrawing()) SetFogEnableHw(flag);
  return 0;
}

int ChangeTextureAddressMode(int modeU, int modeV, int sampler) {
  DrawSettingsInfo& s = DrawSettings;
  int first;
  int last;
  // -1 covers samplers 0..15; any other out-of-range index returns 0 with nothing stored.
  if (sampler == -1) {
    first = 0;
    last = DRAW_SAMPLER_COUNT - 1;
  } else if (sampler >= 0 && sampler < DRAW_SAMPLER_COUNT) {
    first = last = sampler;
  } else {
    return 0;
  }
  bool unchanged = true;
  for (int i = first; i <= last; ++i) {
    // Unchanged only when every sampler in the range already matches; one differing sampler makes
    // the whole range be rewritten.
    if (s.addressU[i] != modeU || s.addressV[i] != modeV) unchanged = false;
  }
  if (unchanged) return 0;
  FlushDrawBatch();
  for (int i = first; i <= last; ++i) {
    s.addressU[i] = modeU;
    s.addressV[i] = modeV;
  }
  s.stateChanged = 1;
  // The sampler goes to the device as given, -1 included.
  if (IsHardwareDrawing()) SetTextureAddressUVHw(modeU, modeV, sampler);
  return 0;
}

int SetDepthTestFor2D(int flag) {
  DrawSettingsInfo& s = DrawSettings;
  if (s.zTest2D == flag) return 0;
  FlushDrawBatch();
  s.zTest2D = flag;
  // No device call: the back end reads zTest2D when it re-applies the changed state.
  s.stateChanged = 1;
  return 0;
}

int ChangeBlendGraph(int graph, int type, const int* params) {
  DrawSettingsInfo& s = DrawSettings;
  GraphRecord* record = nullptr;
  if (graph > 0) {
    record = GetGraphRecord(graph);
    // An invalid handle returns -1 before anything is stored.
    if (record == nullptr) return -1;
    s.blendGraph = graph;
    s.blendGraphType = type;
  } else {
    // Deselecting keeps the previous blendGraphType, border and range.
    s.blendGraph = -1;
  }
  WaitIfWindowInactive();

  int blendParam = 0;
  if (record != nullptr && params != nullptr) {
    // Type 0 passes its clamped parameter only to the device call; type 2 reads no parameters.
    if (type == 0) {
      blendParam = ClampByte(params[0]);
    } else if (type == 1) {
      s.blendGraphBorder = ClampByte(params[0]);
      s.blendGraphRange = ClampByte(params[1]);
      // On the software path the border and range reach the renderer here, before the image
      // pointer below.
      if (!IsHardwareDrawing()) SetSoftBlendGraphParam(s.blendGraphBorder, s.blendGraphRange);
    }
  }

  if (IsHardwareDrawing()) {
    // A null record deselects the blend graph on the device.
    SetBlendGraphHw(record, blendParam, s.blendGraphBorder, s.blendGraphRange);
  } else {
    // Every later software draw passes this image to the renderer, null when none is selected.
    SoftBlendGraphImage = record != nullptr ? GetGraphMemImg(record) : nullptr;
  }
  return 0;
}

int SetBlendGraphParam(int graph, int type, const int* params) {
  // Taken unsigned, so that negative types are refused too.
  if (static_cast<unsigned>(type) > 2u) return -1;
  return ChangeBlendGraph(graph, type, params);
}

int ValidateBlendGraphForDraw(int width, int height) {
  const MEMIMG* blend = SoftBlendGraphImage;
  if (IsHardwareDrawing() || blend == nullptr) return 0;
  // E.g. a 320 x 240 blend graph with a 640 x 480 draw gives -1; a device or no blend graph always
  // gives 0.
  if (blend->width < width || blend->height < height) return -1;
  return 0;
}

int ReleaseGraphFromDrawState(int graphHandle) {
  DrawSettingsInfo& s = DrawSettings;
  if (s.blendGraph == graphHandle) ChangeBlendGraph(-1, 0, nullptr);
  // Checks started because ChangeDrawTarget refuses to act before start; the target falls back to
  // the front screen.
  if (s.started && s.targetSlots[0].handle == graphHandle) ChangeDrawTarget(DRAW_TARGET_FRONT);
  return 0;
}

int SaveDrawSettings(DrawSettingsSnapshot* snapshot) {
  const DrawSettingsInfo& s = DrawSettings;
  const DrawTransformsInfo& t = DrawTransforms;
  DrawSettingsSnapshot& out = *snapshot;
  // Cleared first, so zero and any value whose hook is missing stay 0.
  out = DrawSettingsSnapshot{};
  // Before start the flag records whether hardware is allowed rather than whether a device draws.
  out.hardware = LibrarySystem.initialised ? IsHardwareDrawing() : (HardwareForbiddenFlag ? 0 : 1);
  if (GraphicsStateServices.getBackgroundColor != nullptr) {
    GraphicsStateServices.getBackgroundColor(&out.backgroundColor[0], &out.backgroundColor[1],
                                             &out.backgroundColor[2], &out.backgroundColor[3]);
  }
  out.blendMode = s.blendMode;
  out.blendParam = s.blendParam;
  out.drawMode = s.drawMode;
  out.vsyncWait = GraphicsStateServices.getVSyncWaitFlag != nullptr ? GraphicsStateServices.getVSyncWaitFlag() : 0;
  out.drawTarget = s.targetSlots[0].handle;
  out.view = t.view;
  out.projection = t.projection;
  out.viewport = t.viewport;
  out.world = t.world;
  out.projectionMode = t.projectionMode;
  out.fieldOfView = t.fieldOfView;
  out.orthoSize = t.orthoSize;
  out.projectionNear = t.projectionNear;
  out.projectionFar = t.projectionFar;
  out.aspectMultiplier = t.aspectMultiplier;
  out.explicitProjection = t.projectionSource;
  out.drawArea[0] = s.drawArea.left;
  out.drawArea[1] = s.drawArea.top;
  out.drawArea[2] = s.drawArea.right;
  out.drawArea[3] = s.drawArea.bottom;
  std::memcpy(out.addressU, s.addressU, sizeof out.addressU);
  std::memcpy(out.addressV, s.addressV, sizeof out.addressV);
  std::memcpy(out.addressW, s.addressW, sizeof out.addressW);
  out.maxAnisotropy = s.maxAnisotropy;
  out.cullMode = s.cullMode;
  return 0;
}

int RestoreDrawSettings(const DrawSettingsSnapshot* snapshot) {
  DrawSettingsInfo& s = DrawSettings;
  DrawTransformsInfo& t = DrawTransforms;
  const DrawSettingsSnapshot& in = *snapshot;
  if (GraphicsStateServices.setBackgroundColor != nullptr) {
    GraphicsStateServices.setBackgroundColor(in.backgroundColor[0], in.backgroundColor[1], in.backgroundColor[2],
                                             in.backgroundColor[3]);
  }
  // Goes through the setter, so an unchanged mode and parameter cost nothing.
  ChangeBlendMode(in.blendMode, in.blendParam);
  if (s.drawMode != in.drawMode) {
    s.drawMode = in.drawMode;
    s.stateChanged = 1;
    if (IsHardwareDrawing()) SetDrawModeHw(in.drawMode);
  }
  const bool beforeStart = LibrarySystem.initialised == 0;
  // The vsync flag and hardware flag are restored only before start.
  if (beforeStart && GraphicsStateServices.setVSyncWaitFlag != nullptr) {
    GraphicsStateServices.setVSyncWaitFlag(in.vsyncWait);
  }
  // The target goes before the draw area, since ChangeDrawArea clamps the area into the current
  // target.
  ChangeDrawTarget(in.drawTarget);
  if (beforeStart) HardwareForbiddenFlag = in.hardware ? 0 : 1;
  ChangeDrawArea(in.drawArea[0], in.drawArea[1], in.drawArea[2], in.drawArea[3]);
  SetWorldTransform(&in.world);
  SetViewTransform(&in.view);

  t.projectionMode = in.projectionMode;
  // Only the value belonging to the restored projection mode is written back.
  if (in.projectionMode == 0) {
    t.fieldOfView = in.fieldOfView;
  } else if (in.projectionMode == 1) {
    t.orthoSize = in.orthoSize;
  } else {
    t.projectionSource = in.explicitProjection;
  }
  // The projection is rebuilt after each group of values is restored.
  RebuildProjection();
  t.projectionNear = in.projectionNear;
  t.projectionFar = in.projectionFar;
  RebuildProjection();
  t.aspectMultiplier = in.aspectMultiplier;
  RebuildProjection();
  SetViewportTransform(&in.viewport);

  // Restored sampler by sampler through the setter; W address modes are saved but not restored.
  for (int i = 0; i < DRAW_SAMPLER_COUNT; ++i) ChangeTextureAddressMode(in.addressU[i], in.addressV[i], i);
  if (s.cullMode != in.cullMode) {
    // Cull mode has no device call here; the changed-state mark makes the back end apply it.
    s.cullMode = in.cullMode;
    s.stateChanged = 1;
  }
  if (s.maxAnisotropy != in.maxAnisotropy) {
    s.maxAnisotropy = in.maxAnisotropy;
    s.stateChanged = 1;
    if (IsHardwareDrawing()) SetMaxAnisotropyHw(in.maxAnisotropy);
  }
  return 0;
}

int QueryBlendMode(int* mode, int* param) {
  if (mode != nullptr) *mode = DrawSettings.blendMode;
  if (param != nullptr) *param = DrawSettings.blendParam;
  return 0;
}

int GetAddColorRGB(int* red, int* green, int* blue) {
  if (red != nullptr) *red = DrawSettings.addColor[0];
  if (green != nullptr) *green = DrawSettings.addColor[1];
  if (blue != nullptr) *blue = DrawSettings.addColor[2];
  return 0;
}

}  // namespace MdLib
