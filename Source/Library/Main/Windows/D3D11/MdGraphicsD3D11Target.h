// The Direct3D 11 back end's drawable graphs and the handle resources whose
// device objects it owns: filling a drawable graph, copying a rectangle of
// the draw screen into a graph, reading one pixel and locking the draw
// screen for the CPU, the draw-target alpha flag, the depth buffer that goes
// with the draw target, the projection upload of the draw area, the sub back
// buffer in full screen; user shaders, constant-buffer handles, shadow maps,
// vertex and index buffers; and the release and re-creation of all of them
// around a device change.
//
// The handle records are the front end's; this module fills their object
// holders: a shader's or a buffer's object in slot 0, a constant-buffer
// handle's ConstantBufferD3D11 in slot 1, a shadow map's five objects in
// slots 0..4 (see ShadowMapObjectsD3D11).
//
// Main thread only, except the shader and shadow-map creations, whose device
// calls a loading worker hands to the main thread (async 1).
#pragma once

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "Win32D3D11.h"

namespace MdLib {

// What the module keeps between calls.
struct D3D11TargetStateInfo {
  // The staging texture a draw-screen lock left mapped, until the unlock.
  ID3D11Texture2D* DrawScreenLockTexture;
  // The staging texture of the screen's locks, kept between them (a game
  // that reads the screen every frame would otherwise make one per frame),
  // and whether the current lock mapped it.
  ID3D11Texture2D* ScreenLockStaging;
  int ScreenLockMapped;
  // 1 while the draw target is a graph with an alpha channel (and no
  // further target is set); the blend choice reads it.
  int DrawTargetHasAlpha;
};
extern D3D11TargetStateInfo D3D11Target;

// The holder slots of a shadow map's device objects.
enum ShadowMapObjectsD3D11 : int {
  SHADOWMAP_OBJECT_TEXTURE = 0,      // ID3D11Texture2D
  SHADOWMAP_OBJECT_SHADER_VIEW = 1,  // ID3D11ShaderResourceView
  SHADOWMAP_OBJECT_TARGET_VIEW = 2,  // ID3D11RenderTargetView
  SHADOWMAP_OBJECT_DEPTH_TEXTURE = 3,
  SHADOWMAP_OBJECT_DEPTH_VIEW = 4,   // ID3D11DepthStencilView
};

// ---- drawable graphs and read-back -------------------------------------------

// Clears every tile of a drawable graph to (r, g, b, a) / 255. 0; 2 without
// a device or for a graph that is not drawable (the caller then uploads an
// image of the colour).
int FillGraphD3D11(GraphRecord* graph, int red, int green, int blue, int alpha);
// Copies sourceRect of the source graph (null: the draw screen) to (destX,
// destY) of dest: through a CPU lock for a plain graph, drawn for a drawable
// one. 0 (-1 when the plain path cannot lock the source).
int CopyRectToGraphD3D11(GraphRecord* source, GraphRecord* dest, const BaseImageRect* sourceRect, int destX,
                         int destY, int passA, int passB);
// The draw target's pixel at (x, y) as 0xFFRRGGBB; float channels are
// clamped into 0..255. -1 when the pixel cannot be locked.
int GetPixelColorD3D11(int x, int y);
// Maps rect of the graph's tile (graphHandle a graph) or of the screen into
// image; the staging texture stays mapped until UnlockDrawScreenD3D11. 0 / -1.
int LockDrawScreenD3D11(const BaseImageRect* rect, BASEIMAGE* image, int graphHandle, int surface, int mipLevel,
                        int tile);
int UnlockDrawScreenD3D11();
// Releases the kept staging texture of the screen's locks (the device's end). 0.
int ReleaseDrawScreenLockCacheD3D11();
// Recomputes the draw-target alpha flag; a change asks for the blend
// settings to be chosen again before the next draw. 0.
int UpdateDrawTargetAlphaFlagD3D11();
// The depth buffer that goes with the draw target (or `view` when given). 0.
int ApplyDepthStencilForDrawTargetD3D11(ID3D11DepthStencilView* view);
int SelectDepthSurfaceD3D11();
// The 2-D projection (or projection x viewport) times the inverse draw-area
// viewport onto the device. The status of the write.
int UploadProjectionConstantsD3D11();
// In full screen with a resolution mode other than 0: the sub back buffer. 0.
int EnsureSubBackBufferD3D11();
// 500 at feature level 11_x, 400 at 10_x, 200 at 9_x, else 0 (also without a device).
int QueryShaderModelLevelD3D11();

// ---- handle resources -----------------------------------------------------------

// Writes count elements of data into the buffer at element `first`. 0, also
// for nothing to write or no device buffer; -1 for null data or a range
// outside the buffer.
int WriteVertexBufferD3D11(BufferObjectRecord* buffer, int first, const void* data, int count);
int ReleaseBufferObjectD3D11(BufferObjectRecord* buffer);
// The device shader of kind 0 (vertex), 1 (pixel) or 2 (geometry) from the
// byte code, with a private copy of the code in the record. Another kind
// creates nothing (0). -1 (logged) when the device refuses the code.
int CreateUserShaderD3D11(ShaderRecord* shader, int kind, const void* byteCode, int size, int freeCode, int async);
int ReleaseUserShaderD3D11(ShaderRecord* shader);
int ReleaseConstantBufferHandleD3D11(ShaderConstantBufferRecord* buffer);
// The shadow map's colour texture, views and depth buffer (those missing). 0 / -1.
int CreateShadowMapTexturesD3D11(ShadowMapRecord* shadowMap, int async);
int UploadShadowMapParamsD3D11();
int UploadShadowMapMatricesD3D11();
int ReleaseShadowMapD3D11(ShadowMapRecord* shadowMap);

// ---- around a device change ------------------------------------------------------

// Lets go of every graph texture, shadow map, buffer and shader object (the
// records keep what re-creates them) and forgets the cache's bindings. 0.
int ReleaseDeviceResourcesD3D11();
// Makes them again on the new device, refilling buffers from their system
// copies; failures are logged and the walk goes on. 0.
int RecreateHandleResourcesD3D11();
// The mask screen's surfaces, the device resources above, then the device. 0.
int ReleaseDeviceObjectsForResetD3D11();

// Fills the front end's entries that this module serves. Called by
// InstallDirect3D11. 0.
int InstallDirect3D11Target();

}  // namespace MdLib
