// The Direct3D 9 back end's drawing surfaces and the handle resources whose
// device objects it owns: clearing the draw screen, filling and copying into
// drawable graphs, reading one pixel and locking a rectangle of the draw
// screen for the CPU, the screen flip, the shader-model level, user shaders,
// shadow maps with their shader constants, vertex- and index-buffer writes,
// and the copy of a decoded movie frame into a graph.
//
// Every operation that touches a surface first sends the pending vertices
// and ends an open scene: the next draw opens a new one.
//
// The handle records are the front end's; this module fills their object
// holders: a shader's or a buffer's object in slot 0, a shadow map's three
// objects in the slots of ShadowMapObjectsD3D9.
//
// Main thread only; the shader and shadow-map creations and the graph fill
// take an async flag that hands their device calls to the main thread.
#pragma once

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "Win32D3D9.h"

namespace MdLib {

// A decoded movie frame as this back end receives it: the decoder's
// Direct3D 9 surface holding the current frame (null: none yet).
struct MovieFrameSource {
  IDirect3DSurface9* Surface;
};

// The holder slots of a shadow map's device objects.
enum ShadowMapObjectsD3D9 : int {
  SHADOWMAP_OBJECT_TEXTURE_D3D9 = 0,  // IDirect3DTexture9, one level, render target
  SHADOWMAP_OBJECT_SURFACE_D3D9 = 1,  // its level-0 surface
  SHADOWMAP_OBJECT_DEPTH_D3D9 = 2,    // IDirect3DSurface9, depth
};

// What a draw-screen lock left for its unlock: the system-memory copy with
// its staging index (-1: a surface made for this lock alone), or the
// surface locked in place.
struct DrawScreenLockD3D9Info {
  IDirect3DSurface9* StagingSurface;
  int StagingIndex;
  IDirect3DSurface9* DirectSurface;
};
extern DrawScreenLockD3D9Info DrawScreenLockD3D9;

// ---- the draw screen -------------------------------------------------------------

// The surface the front end draws into now: the shadow map's, the graph's
// (its first tile, the face in use), else the sub back buffer or the back
// buffer. Null when it has none.
IDirect3DSurface9* DrawScreenSurfaceD3D9();

// Clears `rect` of the draw screen (null: all of it) to the background
// colour, and the depth buffer to 1.0, with the viewport on the whole
// screen; the viewport then goes back to the draw area. 0 (also without a
// device).
int ClearDrawScreenD3D9(const BaseImageRect* rect);
// Fills the graph's area of every tile with ARGB (alpha, red, green, blue).
// 0; -1 without a device; 2 for a graph that is not a drawable texture
// (nothing changes; the caller uploads an image of the colour instead).
int FillGraphD3D9(GraphRecord* graph, int red, int green, int blue, int alpha, int async);
// Copies sourceRect of the source graph (null: the draw screen) to (destX,
// destY) of dest: a surface copy for a drawable graph, a CPU lock and upload
// for another. 0; -1 for a missing destination or a failed lock.
int CopyRectToGraphD3D9(GraphRecord* source, GraphRecord* dest, const BaseImageRect* sourceRect, int destX,
                        int destY, int passA, int passB);
// The draw screen's pixel at (x, y) as 0xFFRRGGBB: float channels clamped
// into 0..255, channels a float format lacks read as 255, integer pixels of
// other than 16 or 32 bits read black. -1 when the pixel cannot be locked.
int GetPixelColorD3D9(int x, int y);
// Makes `rect` of the draw screen (graph: that graph's tile `tile`, its face
// `face`) readable through `image` until UnlockDrawScreenD3D9: locked in
// place where the back buffer allows it, else through a system-memory copy.
// 0 / -1 (logged).
int LockDrawScreenD3D9(const BaseImageRect* rect, BASEIMAGE* image, GraphRecord* graph, int face, int readOnly,
                       int tile);
// Ends the lock; a copy's surface goes back to where it came from. 0.
int UnlockDrawScreenD3D9();
// 1 when the draw screen is exactly one graph, a texture with alpha; else 0.
int IsDrawScreenAlphaTextureD3D9();
// 300 when both shader stages reach 3.0, 0 when both are below 2.0, else
// 200; 0 without a device or without usable shaders.
int QueryShaderModelLevelD3D9();
// Presents the frame (making the sub back buffer first where the mode needs
// it); 0 without presenting while the window is inactive and shows its
// pause picture. 0, -1 without a device, or the present's result.
int ScreenFlipD3D9();
// In full screen with a resolution mode other than 0: the sub back buffer. 0.
int EnsureSubBackBufferD3D9();

// ---- handle resources -----------------------------------------------------------

// The device shader of kind 0 (vertex) or 1 (pixel) from the byte code, with
// a zero-padded copy of the code in the record, and its constant table when
// the code carries one. -1 (logged) for another kind, missing code or code
// the device refuses; the record is left as it was. With freeCode the
// caller's block (a library memory block) is freed in every case.
int CreateUserShaderD3D9(ShaderRecord* shader, int kind, const void* byteCode, int size, int freeCode, int async);
int ReleaseUserShaderD3D9(ShaderRecord* shader);
// The constant table a shader's code carries: its entry count and the first
// entry (null and 0 when there is none). Read only from code whose second
// token is a comment and that holds the table's 40-byte head and every one
// of its 20-byte entries: a count the code cannot hold gives no table.
const void* UserShaderConstantTableD3D9(const ShaderRecord* shader, int* count);

// The shadow map's depth surface, texture and level surface (those
// missing). 0 / -1 (logged; what was made stays for the release).
int CreateShadowMapTextureD3D9(ShadowMapRecord* shadowMap, int async);
int ReleaseShadowMapD3D9(ShadowMapRecord* shadowMap);
// Pixel-shader registers 18..21: per bound shadow map its depth adjust,
// gradation and the three light entries; r21.w the shadow flag. 0.
int UploadShadowMapParamsD3D9();
// Vertex-shader registers 44, 48, 52: each bound map's view-projection, one
// column per register; rows (0, 0, 0, -1) for a slot without a map. 0.
int UploadShadowMapMatricesD3D9();

// Writes count elements of data at element `first`. 0 (also for a record
// without a device buffer or nothing to write); -1 (logged for a failed
// lock) for a range outside the buffer.
int WriteVertexBufferD3D9(BufferObjectRecord* buffer, int first, const void* data, int count);
int WriteIndexBufferD3D9(BufferObjectRecord* buffer, int first, const void* data, int count);
int ReleaseBufferObjectD3D9(BufferObjectRecord* buffer);
// The device buffer of a vertex- or index-buffer handle that has none
// (count x element size bytes, write-only, in the default pool; a vertex
// buffer of type 0 carries the 3-D vertex's FVF, an index buffer of type 1
// takes 32-bit indexes), filled again from the handle's copy through the
// front end's write. 0 (also when the handle has its buffer); -1 for a
// record of another type, no device, an empty or oversized buffer, or a
// creation the device refuses (logged).
int CreateBufferObjectD3D9(BufferObjectRecord* buffer);

// Copies the frame's surface into the used rectangle of the graph's first
// tile. 0 (nothing copied without a frame or a level surface); -1 without a
// device.
int CopyMovieFrameToGraphD3D9(const MovieFrameSource* frame, GraphRecord* graph);

// Fills the front end's entries that this module serves. InstallDirect3D9
// calls it. 0.
int InstallDirect3D9Target();

}  // namespace MdLib
