// The Direct3D 11 model shader set and the model input layouts. The set is
// the largest of the back end's blobs and most of its variants are never
// drawn by a given game, so it is unpacked only when a model first asks for
// a shader, and every object is made one at a time when its combination is
// first drawn; the tables then answer every later draw by index.
#include <cstring>

#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "D3D11/MdModelD3D11.h"
#include "MdGraphics.h"
#include "MdHandle.h"
#include "MdLog.h"

namespace MdLib {

// Unpacked state of the model shader set. Setup is 1 only after a successful unpack. Image holds
// the unpacked block. Code has one entry per code number, and SlotOf reads it at a table's first
// code number plus the entry index.
ModelShaderCodeD3D11Info ModelShaderCodeD3D11;

// Each object array is as long as its table's count in kModelShaderTablesD3D11 (2, 48, 192, and so
// on). Every slot starts null, is filled when its entry is first requested, and is emptied again
// by ReleaseModelShaderObjectsD3D11.
ID3D11PixelShader* ModelPSSpecialModeD3D11[2];
ID3D11VertexShader* ModelVSPixelLightD3D11[48];
ID3D11PixelShader* ModelPSPixelLightToon1D3D11[192];
ID3D11PixelShader* ModelPSPixelLightToon2D3D11[72];
ID3D11PixelShader* ModelPSPixelLightD3D11[240];
ID3D11PixelShader* ModelPSSpecialD3D11[18];
ID3D11VertexShader* ModelVSShadowD3D11[6];
ID3D11VertexShader* ModelVSNoLightD3D11[24];
ID3D11VertexShader* ModelVSOutlineShadowD3D11[6];
ID3D11VertexShader* ModelVSOutlineD3D11[24];
ID3D11VertexShader* ModelVSVertexLightD3D11[960];
ID3D11PixelShader* ModelPSShadowToon2D3D11[12];
ID3D11PixelShader* ModelPSNoLightToon2D3D11[12];
ID3D11PixelShader* ModelPSShadowD3D11[2];
ID3D11PixelShader* ModelPSShadowToon1D3D11[4];
ID3D11PixelShader* ModelPSNoLightToon1D3D11[4];
ID3D11PixelShader* ModelPSNoLightD3D11[10];
ID3D11PixelShader* ModelPSVertexLightToon1D3D11[320];
ID3D11PixelShader* ModelPSVertexLightToon2D3D11[120];
ID3D11PixelShader* ModelPSVertexLightD3D11[400];

// Indexed [skinningKind 0..2][bump 0/1], the same pair that
// Graphics_D3D11_InputLayout_Model_Create takes.
ID3D11InputLayout* ModelInputLayouts[3][2];

namespace {

// The object array of each table, in table order; null for the tables of
// the other stage.
ID3D11VertexShader** const kVertexTables[MODEL_SHADER_TABLE_NUM] = {
    nullptr, ModelVSPixelLightD3D11, nullptr, nullptr, nullptr, nullptr, ModelVSShadowD3D11, ModelVSNoLightD3D11,
    ModelVSOutlineShadowD3D11, ModelVSOutlineD3D11, ModelVSVertexLightD3D11, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr};
// For every table, exactly one of the two lists is non-null, so each table belongs to one stage
// only.
ID3D11PixelShader** const kPixelTables[MODEL_SHADER_TABLE_NUM] = {
    ModelPSSpecialModeD3D11, nullptr, ModelPSPixelLightToon1D3D11, ModelPSPixelLightToon2D3D11, ModelPSPixelLightD3D11,
    ModelPSSpecialD3D11, nullptr, nullptr, nullptr, nullptr, nullptr, ModelPSShadowToon2D3D11,
    ModelPSNoLightToon2D3D11, ModelPSShadowD3D11, ModelPSShadowToon1D3D11, ModelPSNoLightToon1D3D11,
    ModelPSNoLightD3D11, ModelPSVertexLightToon1D3D11, ModelPSVertexLightToon2D3D11, ModelPSVertexLightD3D11};

// Maps a table and an index to the object slot and, when asked, to the code entry. For example,
// VSVertexLight (table 10) with index 5 gives Code[632 + 5] and &ModelVSVertexLightD3D11[5].
template <typename Shader>
Shader** SlotOf(Shader** const (&tables)[MODEL_SHADER_TABLE_NUM], ModelShaderTableD3D11 table, int index,
                const ShaderCodeEntryD3D11** entry) {
  const int t = static_cast<int>(table);
  // A null list entry means the table belongs to the other stage, so asking the vertex lookup for
  // a pixel table returns null.
  if (t < 0 || t >= MODEL_SHADER_TABLE_NUM || tables[t] == nullptr) return nullptr;
  const ModelShaderTableInfoD3D11& info = kModelShaderTablesD3D11[t];
  if (index < 0 || index >= info.count) return nullptr;
  // The entry is written only when the slot is valid; on any null return the caller's pointer
  // keeps its value.
  if (entry != nullptr) *entry = &ModelShaderCodeD3D11.Code[info.first + index];
  return &tables[t][index];
}

}  // namespace

// Can be called again and again: after one success it returns 1 at once. A failed unpack returns 0
// and leaves Setup at 0, so the next call tries again. The lock covers the test and the unpack
// together.
int SetupModelShaderCodeD3D11() {
  GraphTypeLock held;
  ModelShaderCodeD3D11Info& c = ModelShaderCodeD3D11;
  if (c.Setup) return 1;
  // Fills all MODEL_SHADER_CODE_NUM entries of c.Code from the packed blob. A null image means
  // failure.
  c.Image = UnpackShaderCodeTable(ModelShaderBlobD3D11, ModelShaderBlobD3D11Size, &c.Decoded, MODEL_SHADER_CODE_NUM,
                                  c.Code);
  if (c.Image == nullptr) return 0;
  c.Setup = 1;
  return 1;
}

// Frees only the code image and its entries. Shader objects already made stay in the tables until
// ReleaseModelShaderObjectsD3D11 runs.
int TerminateModelShaderCodeD3D11() {
  GraphTypeLock held;
  ModelShaderCodeD3D11Info& c = ModelShaderCodeD3D11;
  FreeShaderBlock(&c.Image);
  // Zeroed so that no entry keeps its old values once the image is freed.
  std::memset(c.Code, 0, sizeof c.Code);
  c.Setup = 0;
  return 1;
}

ID3D11VertexShader** ModelVertexShaderSlotD3D11(ModelShaderTableD3D11 table, int index,
                                                const ShaderCodeEntryD3D11** entry) {
  return SlotOf(kVertexTables, table, index, entry);
}

ID3D11PixelShader** ModelPixelShaderSlotD3D11(ModelShaderTableD3D11 table, int index,
                                              const ShaderCodeEntryD3D11** entry) {
  return SlotOf(kPixelTables, table, index, entry);
}

// Returns null when there is no device, the unpack fails, the table is a pixel table or the index
// is out of range, or creation fails. Otherwise the first call for a slot makes its object and
// later calls return the same one.
ID3D11VertexShader* GetModelVertexShaderD3D11(ModelShaderTableD3D11 table, int index) {
  if (D3D11Interfaces.Device == nullptr || SetupModelShaderCodeD3D11() == 0) return nullptr;
  const ShaderCodeEntryD3D11* entry = nullptr;
  ID3D11VertexShader** slot = ModelVertexShaderSlotD3D11(table, index, &entry);
  if (slot == nullptr) return nullptr;
  // Makes the one object (count 1) from its code entry straight into the slot. A nonzero result
  // counts as failure.
  if (*slot == nullptr && CreateVertexShaderListD3D11(entry, slot, 1) != 0) return nullptr;
  return *slot;
}

// Same path as the vertex lookup, for the pixel tables.
ID3D11PixelShader* GetModelPixelShaderD3D11(ModelShaderTableD3D11 table, int index) {
  if (D3D11Interfaces.Device == nullptr || SetupModelShaderCodeD3D11() == 0) return nullptr;
  const ShaderCodeEntryD3D11* entry = nullptr;
  ID3D11PixelShader** slot = ModelPixelShaderSlotD3D11(table, index, &entry);
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr && CreatePixelShaderListD3D11(entry, slot, 1) != 0) return nullptr;
  return *slot;
}

// Walks all 20 tables by their counts and releases every object made so far. Each slot is cleared,
// so a later Get call makes it again from the code, which this leaves unpacked.
int ReleaseModelShaderObjectsD3D11() {
  for (int t = 0; t < MODEL_SHADER_TABLE_NUM; ++t) {
    const int count = kModelShaderTablesD3D11[t].count;
    for (int i = 0; i < count; ++i) {
      if (kVertexTables[t] != nullptr && kVertexTables[t][i] != nullptr) {
        D3D11VertexShaderRelease(kVertexTables[t][i]);
        kVertexTables[t][i] = nullptr;
      }
      if (kPixelTables[t] != nullptr && kPixelTables[t][i] != nullptr) {
        D3D11PixelShaderRelease(kPixelTables[t][i]);
        kPixelTables[t][i] = nullptr;
      }
    }
  }
  return 0;
}

// ---- input layouts ---------------------------------------------------------------

int ModelInputElementsD3D11(int skinningKind, int bump, D3D11_INPUT_ELEMENT_DESC* elements) {
  // Describes the layout that the vertex writer lays out. skinningKind is the number of bone
  // groups. Returns 0 on bad arguments and otherwise the element count. For example, kind 2 with
  // bump 1 gives 6 + 2 + 4 = 12 elements, with bone groups at offsets 88/92 and 108/112, a stride
  // of 128. The caller's array must hold that many.
  if (elements == nullptr || skinningKind < 0 || skinningKind > 2 || bump < 0 || bump > 1) return 0;
  constexpr D3D11_INPUT_CLASSIFICATION kPerVertex = D3D11_INPUT_PER_VERTEX_DATA;
  int count = 0;
  // Every element reads stream slot 0 per vertex.
  const auto add = [&](const char* semantic, UINT semanticIndex, DXGI_FORMAT format, UINT offset) {
    elements[count++] = {semantic, semanticIndex, format, 0, offset, kPerVertex, 0};
  };
  add("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0);
  add("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12);
  add("COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 24);
  add("COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 28);
  // Four floats each, because the writer stores texture sets as (u, v, 1, 1).
  add("TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 32);
  add("TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 48);
  // The offset after the fixed 64 bytes; the tangent and binormal push it to 88.
  UINT next = 64;
  if (bump) {
    add("TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 64);
    add("BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 76);
    next = 88;
  }
  // Each group of bones: four index bytes, then four weights.
  for (int group = 0; group < skinningKind; ++group) {
    add("BLENDINDICES", static_cast<UINT>(group), DXGI_FORMAT_R8G8B8A8_UINT, next);
    add("BLENDWEIGHT", static_cast<UINT>(group), DXGI_FORMAT_R32G32B32A32_FLOAT, next + 4);
    // 4 index bytes plus 16 bytes of weights.
    next += 20;
  }
  return count;
}

// Note the argument order (bump, skinningKind), the reverse of ModelInputElementsD3D11. Returns 0
// when the layout exists or is made, and -1 otherwise.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinningKind) {
  if (D3D11Interfaces.Device == nullptr) return -1;
  D3D11_INPUT_ELEMENT_DESC elements[MODEL_INPUT_ELEMENT_MAX];
  const int count = ModelInputElementsD3D11(skinningKind, bump, elements);
  // This check also keeps skinningKind and bump in range before they index ModelInputLayouts
  // below, so it must stay ahead of that line.
  if (count == 0) return -1;
  ID3D11InputLayout*& layout = ModelInputLayouts[skinningKind][bump];
  if (layout != nullptr) return 0;
  if (SetupModelShaderCodeD3D11() == 0) return -1;
  // The per-vertex-lit shader of this vertex type and bump without shadow
  // maps, fog or lights reads exactly these elements.
  const int index = ModelVSVertexLightIndex(0, skinningKind, bump, 0, 0);
  // Getting the shader also unpacks the code and proves that the table and index are valid. The
  // log line names this function and a vertex shader creation failure.
  if (GetModelVertexShaderD3D11(ModelShaderTableD3D11::VSVertexLight, index) == nullptr) {
    AddLogTextUTF16(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  const ShaderCodeEntryD3D11* signature = nullptr;
  // Looked up again only for the code entry. Its bytes are the input signature that the layout is
  // checked against, and the same table and index have just succeeded.
  ModelVertexShaderSlotD3D11(ModelShaderTableD3D11::VSVertexLight, index, &signature);
  if (D3D11DeviceCreateInputLayout(elements, static_cast<UINT>(count), signature->Code, signature->Size, &layout) !=
      S_OK) {
    // Cleared so that a later call tries again rather than reading a partial result.
    layout = nullptr;
    return -1;
  }
  return 0;
}

// Releases all six layouts and clears each slot; shader objects and code are left alone.
int TerminateModelInputLayoutsD3D11() {
  for (auto& row : ModelInputLayouts) {
    for (ID3D11InputLayout*& layout : row) {
      if (layout != nullptr) D3D11InputLayoutRelease(layout);
      layout = nullptr;
    }
  }
  return 0;
}

}  // namespace MdLib
