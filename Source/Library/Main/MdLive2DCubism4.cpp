// The Live2D module's start and end, the core loader and the shader archive.
// The decision that shapes it: every entry point of the core is required, and
// any failure on the way tears down the whole module, so that the library only
// ever sees Live2D as fully present or fully absent.
#include "MdLive2DCubism4.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "MdArchive_Codec.h"
#include "MdGraphics.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "Win32Kernel.h"

namespace MdLib {

CubismCoreState CubismCore{};
Live2DModuleState Live2DModule{};
Live2DShaderBlob Live2DShaderBlobD3D9{0, Live2DShaderBlobTextD3D9, Live2DShaderBlobTextD3D9Size};
Live2DShaderBlob Live2DShaderBlobD3D11{0, Live2DShaderBlobTextD3D11, Live2DShaderBlobTextD3D11Size};

namespace {

// One entry point: the name the core exports, the bytes of its arguments (the
// number in its decorated name) and the tabs that stand in its failure line.
struct CoreEntry {
  const char* name;
  int argumentBytes;
  int tabs;
  std::size_t offset;  // of its pointer in CubismCoreApi
};

#define MD_CORE_ENTRY(name, bytes, tabs) {#name, bytes, tabs, offsetof(CubismCoreApi, name)}
const CoreEntry kCoreEntries[kCubismCoreEntryCount] = {
    MD_CORE_ENTRY(csmGetVersion, 0, 5),
    MD_CORE_ENTRY(csmGetLatestMocVersion, 0, 3),
    MD_CORE_ENTRY(csmGetMocVersion, 8, 4),
    MD_CORE_ENTRY(csmGetLogFunction, 0, 4),
    MD_CORE_ENTRY(csmSetLogFunction, 4, 4),
    MD_CORE_ENTRY(csmReviveMocInPlace, 8, 4),
    MD_CORE_ENTRY(csmGetSizeofModel, 4, 4),
    MD_CORE_ENTRY(csmInitializeModelInPlace, 12, 2),
    MD_CORE_ENTRY(csmUpdateModel, 4, 5),
    MD_CORE_ENTRY(csmReadCanvasInfo, 16, 4),
    MD_CORE_ENTRY(csmGetParameterCount, 4, 3),
    MD_CORE_ENTRY(csmGetParameterIds, 4, 4),
    MD_CORE_ENTRY(csmGetParameterMinimumValues, 4, 1),
    MD_CORE_ENTRY(csmGetParameterMaximumValues, 4, 1),
    MD_CORE_ENTRY(csmGetParameterDefaultValues, 4, 1),
    MD_CORE_ENTRY(csmGetParameterValues, 4, 3),
    MD_CORE_ENTRY(csmGetPartCount, 4, 5),
    MD_CORE_ENTRY(csmGetPartIds, 4, 5),
    MD_CORE_ENTRY(csmGetPartOpacities, 4, 4),
    MD_CORE_ENTRY(csmGetPartParentPartIndices, 4, 2),
    MD_CORE_ENTRY(csmGetDrawableCount, 4, 4),
    MD_CORE_ENTRY(csmGetDrawableIds, 4, 4),
    MD_CORE_ENTRY(csmGetDrawableConstantFlags, 4, 2),
    MD_CORE_ENTRY(csmGetDrawableDynamicFlags, 4, 2),
    MD_CORE_ENTRY(csmGetDrawableTextureIndices, 4, 1),
    MD_CORE_ENTRY(csmGetDrawableDrawOrders, 4, 2),
    MD_CORE_ENTRY(csmGetDrawableRenderOrders, 4, 2),
    MD_CORE_ENTRY(csmGetDrawableOpacities, 4, 3),
    MD_CORE_ENTRY(csmGetDrawableMaskCounts, 4, 2),
    MD_CORE_ENTRY(csmGetDrawableMasks, 4, 4),
    MD_CORE_ENTRY(csmGetDrawableVertexCounts, 4, 2),
    MD_CORE_ENTRY(csmGetDrawableVertexPositions, 4, 1),
    MD_CORE_ENTRY(csmGetDrawableVertexUvs, 4, 3),
    MD_CORE_ENTRY(csmGetDrawableIndexCounts, 4, 2),
    MD_CORE_ENTRY(csmGetDrawableIndices, 4, 3),
    MD_CORE_ENTRY(csmResetDrawableDynamicFlags, 4, 1),
};
#undef MD_CORE_ENTRY
static_assert(sizeof(CubismCoreApi) == kCubismCoreEntryCount * sizeof(FARPROC),
              "every field of CubismCoreApi is one entry point");

// Every field of CubismCoreApi is a function pointer of FARPROC's size; the
// table's offsets say which.
void StoreEntry(CubismCoreApi* api, const CoreEntry& entry, FARPROC proc) {
  std::memcpy(reinterpret_cast<unsigned char*>(api) + entry.offset, &proc, sizeof(proc));
}

bool EntryPresent(const CubismCoreApi& api, const CoreEntry& entry) {
  FARPROC proc = nullptr;
  std::memcpy(&proc, reinterpret_cast<const unsigned char*>(&api) + entry.offset, sizeof(proc));
  return proc != nullptr;
}

// "Error : Live2D API _<name>@<bytes><tabs>を取得できませんでした\n"
void LogMissingEntry(const CoreEntry& entry) {
  std::u16string line = u"Error : Live2D API _";
  for (const char* c = entry.name; *c != '\0'; ++c) line += static_cast<char16_t>(*c);
  line += u'@';
  for (char c : std::to_string(entry.argumentBytes)) line += static_cast<char16_t>(c);
  line.append(static_cast<std::size_t>(entry.tabs), u'\t');
  line += u"を取得できませんでした\n";
  AddLogTextUTF16(line.c_str());
}

const WCHAR kCoreModuleName[] = u"Live2DCubismCore.dll";

}  // namespace

// ---- model handles --------------------------------------------------------

int InitLive2DModelHandle(HandleHeader* record) {
  Live2DModel* model = reinterpret_cast<Live2DModel*>(record);
  model->loaderValueA = 0;
  model->loaderValueB = 0;
  model->loaderScaleA = 1.0f;
  model->loaderScaleB = 1.0f;
  model->loaderValueC = 0;
  model->loaderIndex = -1;
  model->modelObject = nullptr;
  return 0;
}

int DeleteLive2DModelHandle(HandleHeader* record) {
  Live2DModel* model = reinterpret_cast<Live2DModel*>(record);
  if (model->modelObject != nullptr) {
    DeleteLive2DModelObject(model->modelObject);
    model->modelObject = nullptr;
  }
  return 0;
}

void DeleteLive2DModelObject(D_Live2DModelObject* object) { delete object; }

int DeleteAllLive2DModels() { return DeleteAllHandlesOfType(HANDLETYPE_LIVE2D_MODEL, nullptr); }

// ---- the core -------------------------------------------------------------

int LoadCubismCoreDll() {
  CubismCoreState& core = CubismCore;
  if (core.module != nullptr) return 0;

  const bool pathSet = core.corePath[0] != 0;
  core.module = LoadLibraryW(pathSet ? core.corePath : kCoreModuleName);
  if (core.module == nullptr) {
    if (pathSet) AddLogTextUTF16(u"Live2DCubismCore.dll の読み込みに失敗しました\n");
    return -1;
  }
  AddLogTextUTF16(u"Live2DCubismCore.dll の読み込みに成功しました\n");

  for (const CoreEntry& entry : kCoreEntries) StoreEntry(&core.api, entry, GetProcAddress(core.module, entry.name));
  for (const CoreEntry& entry : kCoreEntries) {
    if (!EntryPresent(core.api, entry)) {
      LogMissingEntry(entry);
      return -1;
    }
  }
  return 0;
}

int UnloadCubismCoreDll() {
  CubismCoreState& core = CubismCore;
  if (core.module != nullptr) {
    FreeLibrary(core.module);
    core.module = nullptr;
  }
  core.api = CubismCoreApi{};
  return 0;
}

// ---- the shader archive ---------------------------------------------------

int SetupLive2DShaderArchive(Live2DShaderBlob* blob) {
  Live2DModuleState& m = Live2DModule;
  if (blob == nullptr || blob->bytes == nullptr || blob->size == 0) return -1;
  if (!blob->decoded) {
    // The decoded bytes take the text's place for the rest of the process.
    blob->decoded = 1;
    if (DecodeBase64Blob(blob->bytes, blob->size - 1, blob->bytes, blob->size) < 0) return -1;
  }

  // A start after a failed one finds nothing left over; release defensively.
  ReleaseAndClearArchive(&m.shaderArchive);
  FreeMemoryBlock(m.shaderArchiveImage);
  m.shaderArchiveImage = nullptr;

  const std::int64_t size = DecodeArchiveLZ(blob->bytes, blob->size, nullptr, 0);
  if (size <= 0) return -1;
  m.shaderArchiveImage = MD_ALLOC(static_cast<std::size_t>(size));
  if (m.shaderArchiveImage == nullptr) return -1;
  const bool unpacked =
      DecodeArchiveLZ(blob->bytes, blob->size, m.shaderArchiveImage, static_cast<std::size_t>(size)) == size;
  ClearArchive(&m.shaderArchive);
  if (!unpacked ||
      OpenArchiveImage(&m.shaderArchive, m.shaderArchiveImage, static_cast<std::uint64_t>(size), 0, 0, nullptr,
                       nullptr) != 0) {
    FreeMemoryBlock(m.shaderArchiveImage);
    m.shaderArchiveImage = nullptr;
    return -1;
  }
  return 0;
}

// ---- platform start and end -----------------------------------------------

int InitLive2DPlatform() {
  if (LoadCubismCoreDll() < 0) return -1;
  Live2DModule.useDirect3D11Shaders = GraphicsApiType == 2 ? 1 : 0;
  switch (GraphicsApiType) {
    case 1:
      return SetupLive2DShaderArchive(&Live2DShaderBlobD3D9) < 0 ? -1 : 0;
    case 2:
      return SetupLive2DShaderArchive(&Live2DShaderBlobD3D11) < 0 ? -1 : 0;
    default:
      return -1;  // no Live2D renderer draws in software
  }
}

int TermLive2DPlatform() { return UnloadCubismCoreDll(); }

// ---- module start and end -------------------------------------------------

int InitLive2DModule() {
  Live2DModuleState& m = Live2DModule;
  if (m.initialised) return 0;
  RegisterHandleType(HANDLETYPE_LIVE2D_MODEL, static_cast<int>(sizeof(Live2DModel)), kLive2DModelMaxCount,
                     InitLive2DModelHandle, DeleteLive2DModelHandle, nullptr, u"Live2DModel");
  CreateJsonStaticValues();
  m.idRegistry = CreateLive2DIdRegistry();
  if (InitLive2DPlatform() < 0) {
    TermLive2DModule();
    return -1;
  }
  m.initialised = 1;
  return 0;
}

int TermLive2DModule() {
  Live2DModuleState& m = Live2DModule;
  // Both answer -1 when the type is not registered (no start, or a second
  // end): nothing to release then.
  DeleteAllHandlesOfType(HANDLETYPE_LIVE2D_MODEL, nullptr);
  UnregisterHandleType(HANDLETYPE_LIVE2D_MODEL);
  if (TermLive2DPlatform() < 0) return -1;
  ReleaseJsonStaticValues();
  DestroyLive2DIdRegistry(m.idRegistry);
  m.idRegistry = nullptr;
  ReleaseLive2DRendererStatics();
  ReleaseAndClearArchive(&m.shaderArchive);
  FreeMemoryBlock(m.shaderArchiveImage);
  m.shaderArchiveImage = nullptr;
  m.initialised = 0;
  return 0;
}

// ---- installation ---------------------------------------------------------

void InstallLive2D() {
  LibraryComponents.startLive2D = InitLive2DModule;
  LibraryComponents.endLive2D = TermLive2DModule;
}

}  // namespace MdLib
