// The Live2D module: the handle type of Live2D models, the Live2D Cubism core
// loaded at start-up when the user supplies one, and the shader archive of the
// active graphics API.
//
// The library holds no Live2D model loader and no renderer: no model handle is
// ever made, so at run time the module starts, fails quietly when there is no
// core (or no hardware back end), and ends. A failed start tears everything
// down again and the library goes on without Live2D.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdArchive_.h"
#include "MdExtLibLive2DCubism4.h"
#include "MdHandle.h"
#include "Win32Types.h"

namespace MdLib {

// ---- the core's entry points ----------------------------------------------
using CubismLogFunction = void (*)(const char* message);

// One pointer per entry point of the core, in the core's table order; all null
// while no core is loaded. Pointers to the core's model and moc data are
// opaque here.
struct CubismCoreApi {
  std::uint32_t (*csmGetVersion)();
  std::uint32_t (*csmGetLatestMocVersion)();
  std::uint32_t (*csmGetMocVersion)(const void* address, std::uint32_t size);
  CubismLogFunction (*csmGetLogFunction)();
  void (*csmSetLogFunction)(CubismLogFunction handler);
  void* (*csmReviveMocInPlace)(void* address, std::uint32_t size);
  std::uint32_t (*csmGetSizeofModel)(const void* moc);
  void* (*csmInitializeModelInPlace)(const void* moc, void* address, std::uint32_t size);
  void (*csmUpdateModel)(void* model);
  void (*csmReadCanvasInfo)(const void* model, float* sizeInPixels, float* originInPixels, float* pixelsPerUnit);
  std::int32_t (*csmGetParameterCount)(const void* model);
  const char** (*csmGetParameterIds)(const void* model);
  const float* (*csmGetParameterMinimumValues)(const void* model);
  const float* (*csmGetParameterMaximumValues)(const void* model);
  const float* (*csmGetParameterDefaultValues)(const void* model);
  float* (*csmGetParameterValues)(void* model);
  std::int32_t (*csmGetPartCount)(const void* model);
  const char** (*csmGetPartIds)(const void* model);
  float* (*csmGetPartOpacities)(void* model);
  const std::int32_t* (*csmGetPartParentPartIndices)(const void* model);
  std::int32_t (*csmGetDrawableCount)(const void* model);
  const char** (*csmGetDrawableIds)(const void* model);
  const std::uint8_t* (*csmGetDrawableConstantFlags)(const void* model);
  const std::uint8_t* (*csmGetDrawableDynamicFlags)(const void* model);
  const std::int32_t* (*csmGetDrawableTextureIndices)(const void* model);
  const std::int32_t* (*csmGetDrawableDrawOrders)(const void* model);
  const std::int32_t* (*csmGetDrawableRenderOrders)(const void* model);
  const float* (*csmGetDrawableOpacities)(const void* model);
  const std::int32_t* (*csmGetDrawableMaskCounts)(const void* model);
  const std::int32_t** (*csmGetDrawableMasks)(const void* model);
  const std::int32_t* (*csmGetDrawableVertexCounts)(const void* model);
  const float* const* (*csmGetDrawableVertexPositions)(const void* model);
  const float* const* (*csmGetDrawableVertexUvs)(const void* model);
  const std::int32_t* (*csmGetDrawableIndexCounts)(const void* model);
  const std::uint16_t** (*csmGetDrawableIndices)(const void* model);
  void (*csmResetDrawableDynamicFlags)(void* model);
};

constexpr int kCubismCoreEntryCount = 36;

// The core module: its handle (null when none is loaded), the path the
// program may set for it (empty: the module's own name, found by the system's
// search), and the resolved entry points.
struct CubismCoreState {
  HMODULE module;
  WCHAR corePath[1024];
  CubismCoreApi api;
};
extern CubismCoreState CubismCore;

// ---- model handles --------------------------------------------------------

// The model object a loader would attach to a handle. The handle owns it.
class D_Live2DModelObject : public D_LibraryHeapObject {
 public:
  virtual ~D_Live2DModelObject() = default;
};

// The record behind a Live2D model handle. The six values belong to a model
// loader (which the library does not contain); the create callback gives them
// their starting values.
struct Live2DModel {
  HandleHeader header;
  std::int32_t loaderValueA;      // 0
  std::int32_t loaderValueB;      // 0
  float loaderScaleA;             // 1.0
  float loaderScaleB;             // 1.0
  std::int32_t loaderValueC;      // 0
  std::int32_t loaderIndex;       // -1
  D_Live2DModelObject* modelObject;  // owned; null until a model is loaded
};

constexpr int kLive2DModelMaxCount = 32768;

// ---- module state ---------------------------------------------------------
struct Live2DModuleState {
  int initialised;
  int useDirect3D11Shaders;       // the shader code chosen is Direct3D 11's
  D_Live2DIdRegistry* idRegistry;
  MdaArchive shaderArchive;
  void* shaderArchiveImage;       // the unpacked archive, owned by the module
};
extern Live2DModuleState Live2DModule;

// The built-in shader blobs: Base64 text of an LZ stream of an archive image,
// decoded in place at first use. `decoded` is never reset, so the text is
// decoded once per process.
struct Live2DShaderBlob {
  int decoded;
  char* bytes;
  std::size_t size;  // of the array
};
extern Live2DShaderBlob Live2DShaderBlobD3D9;
extern Live2DShaderBlob Live2DShaderBlobD3D11;

// The blobs' text, written at build time.
extern char Live2DShaderBlobTextD3D9[];
extern const std::size_t Live2DShaderBlobTextD3D9Size;
extern char Live2DShaderBlobTextD3D11[];
extern const std::size_t Live2DShaderBlobTextD3D11Size;

// ---- interfaces -----------------------------------------------------------

// 0 when started or already started; -1 when the start failed (everything is
// released again).
int InitLive2DModule();
// 0 (-1 only when unloading the core fails, which it does not). Safe without
// a start and when called twice.
int TermLive2DModule();
// Deletes every Live2D model handle; the result of DeleteAllHandlesOfType.
int DeleteAllLive2DModels();

// The handle type's create and delete callbacks; 0.
int InitLive2DModelHandle(HandleHeader* record);
int DeleteLive2DModelHandle(HandleHeader* record);
// Destroys a model object and frees its memory.
void DeleteLive2DModelObject(D_Live2DModelObject* object);

// The core, then the shader archive of GraphicsApiType; 0 or -1.
int InitLive2DPlatform();
int TermLive2DPlatform();

// 0 when a core is loaded with all 36 entry points (or was loaded already),
// else -1 (a core found without every entry point stays loaded for the caller
// to unload).
int LoadCubismCoreDll();
int UnloadCubismCoreDll();

// Decodes the blob once, unpacks it into a buffer of the library heap and
// opens that as the module's shader archive; 0 or -1.
int SetupLive2DShaderArchive(Live2DShaderBlob* blob);

// Fills the library's start and end steps of the Live2D module, and the
// graphics end's deletion of models with the Live2D models' deletion. Called
// once before the library starts.
void InstallLive2D();

}  // namespace MdLib
