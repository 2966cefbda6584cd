// The draw state: the one process-wide record that every drawing call reads
// (blending, sampling, colour modulation, the blend graph, fog and Z
// settings), the draw target with its draw area, and the 3-D transforms,
// camera and lights kept for the target.
//
// Every setter compares first and returns at once for an unchanged value, so
// that callers may set state before each draw without cost. A setter whose
// value becomes device state flushes the vertex batch first, or marks the
// state as changed for the back end's next draw preparation; on the software
// path the value goes straight into SoftDrawState. This header stays free of
// MdGraphics.h (which includes it): graph records are only named here.
#pragma once

#include <cstdint>

#include "MdMath.h"
#include "MdMemImg.h"

namespace MdLib {

struct GraphRecord;

constexpr int DRAW_SAMPLER_COUNT = 16;
constexpr int RENDER_TARGET_SLOT_COUNT = 8;

// Draw-target codes; any other value is a drawable graph's handle.
constexpr int DRAW_TARGET_FRONT = -4;
constexpr int DRAW_TARGET_BACK = -2;
constexpr int DRAW_TARGET_SCREEN_3 = -3;    // accepted, interpreted by the back ends
constexpr int DRAW_TARGET_SCREEN_16 = -16;  // accepted, interpreted by the back ends
constexpr int DRAW_TARGET_STORED = -6;      // the stored target size (ChangeDrawArea only)

// Texture address modes.
constexpr int TEXADDRESS_WRAP = 1;
constexpr int TEXADDRESS_MIRROR = 2;
constexpr int TEXADDRESS_CLAMP = 3;
constexpr int TEXADDRESS_BORDER = 4;

// Blend modes with a fixed role in the front end; the renderer and the back
// ends define what every code does to pixels.
constexpr int DRAW_BLEND_NONE = 0;
constexpr int DRAW_BLEND_SUB = 3;

// Left, top, right, bottom; right and bottom exclusive.
struct DrawArea {
  std::int32_t left, top, right, bottom;
};

struct RenderTargetSlot {
  std::int32_t handle;
  std::int32_t surface;
  std::int32_t mipLevel;
};

struct DrawSettingsInfo {
  // Z, fog and raster settings the back ends read.
  std::int32_t zTest3D, zWrite3D, zCompare3D;
  std::int32_t zTest2D, zWrite2D, zCompare2D;
  std::int32_t fillMode;
  std::int32_t cullMode;              // 0 none, 1 counter-clockwise, 2 clockwise
  std::int32_t addressU[DRAW_SAMPLER_COUNT];
  std::int32_t addressV[DRAW_SAMPLER_COUNT];
  std::int32_t addressW[DRAW_SAMPLER_COUNT];
  std::int32_t fogEnable, fogMode;
  std::uint32_t fogColor;
  float fogStart, fogEnd;
  float z2D;                          // the Z every 2-D vertex gets

  // Sampling, blending and colour.
  std::int32_t drawMode;              // 0 nearest, 1 bilinear, 2 anisotropic
  std::int32_t maxAnisotropy;
  std::int32_t blendMode;             // open code, stored as given
  std::int32_t blendParam;            // 0..255
  std::int32_t alphaAlways;           // vertex alpha is the blend parameter even in blend mode 0
  std::int32_t textDrawing;           // set by the font drawing while it draws text
  std::int32_t transform2D;           // 2-D vertices go through the vertex shader: no clipping on the CPU
  std::int32_t vertexShader2D;        // 2-D draws use the built-in 2-D vertex shader
  std::int32_t blendGraph;            // graph handle, -1 none
  std::int32_t blendGraphType;        // 0 crossfade by ratio, 1 wipe with a border, 2 the graph's own alpha
  std::int32_t blendGraphBorder;      // 0..255
  std::int32_t blendGraphRange;       // 0..255
  std::int32_t alphaTestMode;         // -1 the back end's default
  std::int32_t alphaTestRef;          // 0..255
  std::uint32_t drawBright;           // 0x00RRGGBB
  std::int32_t addColor[3];           // red, green, blue, unclamped
  float addColorF[3];                 // the same / 255

  // Draw target and draw area.
  RenderTargetSlot targetSlots[RENDER_TARGET_SLOT_COUNT];  // slot 0 = the draw target
  std::int32_t targetWidth, targetHeight;
  DrawArea drawArea;
  float drawAreaF[4];
  std::int32_t drawingSuspended;      // 1 while the draw area is empty
  std::int32_t targetHasAlpha;        // the draw target is a graph with an alpha channel (set by the back end)
  Mat4D areaViewport, areaViewportInverse;
  Mat4F areaViewportF, areaViewportInverseF;

  std::int32_t stateChanged;          // cleared by the back end once it has re-applied the state
  std::int32_t started;               // set by InitializeDrawSettings: targets may be changed
};

// The 3-D view of the draw target. Matrices are row-vector (v' = v x M) with
// a float copy beside each double one.
struct DrawTransformsInfo {
  Mat4D world, view, projection, viewport;
  Mat4F worldF, viewF, projectionF, viewportF;
  std::int32_t worldApplied, viewApplied, projectionApplied;
  Mat4F matrix2D;                     // what the device uses in 2-D mode
  std::int32_t device2DMode;
  std::int32_t screenMatrixApplied;   // the back end has the draw area's screen matrix
  std::int32_t applied3D;             // Enter3DDrawMode applied everything

  std::int32_t projectionMode;        // 0 perspective, 1 orthographic, 2 explicit matrix
  double projectionNear, projectionFar, aspectMultiplier, fieldOfView, orthoSize;
  Mat4D projectionSource;             // the explicit matrix (mode 2) or the last built one

  std::int32_t combinedValid;
  Mat4D viewProjectionViewport;       // view x projection x viewport
  Mat4D combined;                     // world x view x projection x viewport
  Mat4F combinedF;
  std::int32_t inverseValid;
  Mat4D combinedInverse;
  Mat4F combinedInverseF;

  Vec3D frustumCorners[8];            // near P0..P3, far P4..P7
  PlaneD frustumPlanes[6];            // left, right, bottom, top, near, far

  std::int32_t textureTransformUse;
  Mat4F textureTransform;
  std::int32_t textureTransformApplied;

  float viewportScale;                // multiplies the target size in SetCameraScreenCenterD
  Vec3D cameraPosition, cameraTarget, cameraUp;
  double screenCenterX, screenCenterY;

  std::int32_t defaultLight;          // -1 while there is no light table
  std::int32_t lightsChanged;
  std::int32_t lightingOff;
  float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4];
  float materialPower;
};

extern DrawTransformsInfo DrawTransforms;

// What SaveDrawSettings keeps and RestoreDrawSettings re-applies, in order.
struct DrawSettingsSnapshot {
  std::int32_t hardware;              // started: a device draws; before start: hardware not forbidden
  std::int32_t zero;
  std::int32_t backgroundColor[4];    // red, green, blue, alpha
  std::int32_t blendMode, blendParam, drawMode;
  std::int32_t vsyncWait;
  std::int32_t drawTarget;
  Mat4D view, projection, viewport, world;
  std::int32_t projectionMode;
  double fieldOfView, orthoSize, projectionNear, projectionFar, aspectMultiplier;
  Mat4D explicitProjection;
  std::int32_t drawArea[4];
  std::int32_t addressU[DRAW_SAMPLER_COUNT];
  std::int32_t addressV[DRAW_SAMPLER_COUNT];
  std::int32_t addressW[DRAW_SAMPLER_COUNT];
  std::int32_t maxAnisotropy;
  std::int32_t cullMode;
};

// The one instance; zero until InitializeDrawSettings.
extern DrawSettingsInfo DrawSettings;

// The MEMIMG of the selected blend graph while drawing in software, else
// null; every software draw passes it as the renderer's last argument.
extern MEMIMG* SoftBlendGraphImage;

// Subsystems that arrive later. Every entry is optional; null gives the
// answer written at the entry.
struct GraphicsStateHooks {
  // Draws a model draw held back by the model system. Null: none is pending.
  int (*flushPendingModelDraw)();

  // The mask layer. getMaskScreenUseFlag null: 0; setMaskScreenUseFlag
  // null: nothing to route.
  int (*getMaskScreenUseFlag)();
  int (*setMaskScreenUseFlag)(int flag);
  // Re-creates an existing mask screen for a target of this size. Null: no
  // mask screen exists.
  int (*recreateMaskScreen)(int width, int height);
  // The mask screen's image while the mask is active. Null: not active.
  MEMIMG* (*activeMaskImage)();
  // Ends a masked draw that the mask layer left open over the given area.
  // Null: none is ever left open.
  int (*endPendingMaskedDraw)(const DrawArea* area);

  // Shows what was drawn on the front screen. Null: nothing is presented.
  int (*screenFlip)();

  // The screen settings. getBackgroundColor null: 0, 0, 0, 0;
  // setBackgroundColor null: nothing kept; getVSyncWaitFlag null: 0;
  // setVSyncWaitFlag null: nothing kept.
  int (*getBackgroundColor)(int* red, int* green, int* blue, int* alpha);
  int (*setBackgroundColor)(int red, int green, int blue, int alpha);
  int (*getVSyncWaitFlag)();
  int (*setVSyncWaitFlag)(int flag);

  // The light table. createDirectionalLight null: -1 (no light);
  // deleteLight null: -1; deleteAllLights null: 0.
  int (*createDirectionalLight)(Vec3F direction);
  int (*deleteLight)(int handle);
  int (*deleteAllLights)();
};
extern GraphicsStateHooks GraphicsStateServices;

// 1 when a hardware back end draws (the device path), 0 on the MEMIMG path.
int IsHardwareDrawing();

// FlushVertexBatch(0), then any held-back model draw. 0.
int FlushDrawBatch();
// Waits while the window is inactive, unless the window is inside its own
// activation handling. 0.
int WaitIfWindowInactive();

// ---- draw settings ----------------------------------------------------------

// The start-up reset that graphics start runs once the back end is up. 0.
int InitializeDrawSettings();

int ChangeBlendMode(int mode, int param);
int ChangeDrawBright(int red, int green, int blue);
int ChangeDrawMode(int mode);
int ChangeAlphaTest(int mode, int reference);
int SetAddColorRGB(int red, int green, int blue);
int ChangeFogEnable(int flag);
// sampler -1: all 16 samplers; any other value outside 0..15 changes nothing.
int ChangeTextureAddressMode(int modeU, int modeV, int sampler);
int SetDepthTestFor2D(int flag);
// graph above 0 selects it as the blend graph (-1, nothing changed, for an
// invalid handle); 0 or below selects none. type 0 takes one parameter,
// type 1 the border and its range (each clamped to 0..255); params may be
// null when type takes none.
int ChangeBlendGraph(int graph, int type, const int* params);
// The public entry: types above 2 are refused (-1).
int SetBlendGraphParam(int graph, int type, const int* params);
// -1 when a blend graph is selected in software and is narrower or lower
// than a graph of width x height about to be drawn (the renderer reads the
// blend graph at the drawn graph's positions); else 0.
int ValidateBlendGraphForDraw(int width, int height);

// Lets go of a graph being deleted: a blend graph holding it is deselected
// and a draw target holding it switches to the back screen, so that no
// software draw reaches its freed image. Installed as the graph handles'
// releaseGraphFromDrawState by InitializeDrawSettings. 0.
int ReleaseGraphFromDrawState(int graphHandle);

// Keeps the draw state that FillGraphRect and a repaint of a lost screen
// change, and puts it back through the setters (W address modes excepted). 0.
int SaveDrawSettings(DrawSettingsSnapshot* snapshot);
int RestoreDrawSettings(const DrawSettingsSnapshot* snapshot);

// Each output may be null. 0.
int QueryBlendMode(int* mode, int* param);
int GetAddColorRGB(int* red, int* green, int* blue);

// ---- draw target and draw area ----------------------------------------------

// Installs the screen images that software drawing writes to: back for the
// back screen (-2) and the back ends' screen codes (-3, -16), front for the
// front screen (-4); a null front shares the back image. Graphics start
// installs them when it creates the screen, tests install their own. The
// screens' size is the back image's, 640 x 480 while none is installed.
// Neither image is owned. 0.
int SetSoftwareScreenImages(MEMIMG* back, MEMIMG* front);
// The MEMIMG that software drawing currently writes to, or null.
MEMIMG* GetSoftwareDrawTargetImage();

// 0, or -1 (nothing changed) when draw settings are not initialised, the
// target is neither a screen code nor a valid drawable graph, or software
// drawing cannot draw into the graph (its image holds alpha).
int ChangeDrawTarget(int target);
// Sets the draw area, normalised and clamped into the target; an empty area
// suspends drawing. 0, or -1 when the current target has no size.
int ChangeDrawArea(int left, int top, int right, int bottom);
// Slot 0 with surface 0 and mip 0 is ChangeDrawTarget(graph); other slots
// need a hardware back end. 0 or -1.
int AttachRenderTargetSlot(int slot, int graph, int surface, int mipLevel);
// Width and height of the current target's screen or graph; -1 when it has none.
int QueryDrawTargetSize(int target, int* width, int* height);

// ---- transforms, camera and lights -------------------------------------------

int SetWorldTransform(const Mat4D* matrix);
int SetWorldTransformF(const Mat4F* matrix);
int SetViewTransform(const Mat4D* matrix);
int SetViewTransformF(const Mat4F* matrix);
int SetViewportTransform(const Mat4D* matrix);
int SetProjectionTransform(const Mat4D* matrix);
int ApplyProjectionMatrix(const Mat4D* matrix);
int RebuildProjection();
int ApplyWorldMatrixDirect(const Mat4F* matrix);
int SetTextureCoordTransform(int useFlag, const Mat4F* matrix, int sampler);
int Enter2DDrawMode();
int Enter3DDrawMode(int keepWorld);
int SetCameraPositionAndTargetAndUpVec(Vec3F position, Vec3F target, Vec3F up);
int SetCameraPositionAndTargetAndUpVecD(Vec3D position, Vec3D target, Vec3D up);
int SetCameraScreenCenterD(double x, double y);
// Screen point (x, y, depth 0..1) to world space; (-1, -1, -1) when the
// combined matrix cannot be inverted. Returns out.
Vec3D* UnprojectScreenPoint(Vec3D* out, Vec3D point);
// World point through the combined matrix, divided by w. Returns out.
Vec3D* ProjectPointHomogeneous(Vec3D* out, Vec3D point);
// 1 when the box of eight corners lies wholly outside one frustum plane.
int TestBoxOutsideFrustum(const Vec3F corners[8]);
int CreateDirectionalLightHandle(Vec3F direction);
int DeleteLightHandle(int handle);
int DeleteAllLightHandles();
int SetLightingEnable(int flag);
// Sine and cosine from the library's sine table (angles beyond +-10 are
// computed directly).
void TableSinCos(float angle, float* sine, float* cosine);
// Resets world, camera and projection to the view of a target of this size.
int ResetViewForTarget(int width, int height);
// Recomputes the combined matrices and the frustum. 0.
int UpdateCombinedMatrices();

}  // namespace MdLib
