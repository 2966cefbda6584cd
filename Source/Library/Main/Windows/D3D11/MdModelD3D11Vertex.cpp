// The Direct3D 11 model vertex: its size per vertex type and the writer that
// lays one out, and the back end's common work buffer. Every model vertex
// buffer, CPU-skinned copy and shape refresh goes through this one writer,
// so the layout the model input layouts describe exists in one place:
//
//   0 position (3 floats)   12 normal (3 floats)   24 diffuse   28 specular
//   32 texture set 0 (u, v, 1, 1)   48 texture set 1 (u, v, 1, 1)
//   then with tangents: tangent, binormal (3 floats each)
//   then for skinned vertices: 4 bone bytes, 4 weights; for eight bones a
//   second such group.
//
// Colours arrive as D3DCOLOR (blue first) and leave in the R8G8B8A8 order
// of the layouts. Main thread only.
#include <cstring>

#include "D3D11/MdModelD3D11.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

constexpr int kRigidSize = 64;
constexpr int kBoneGroupSize = 20;     // 4 bone bytes and 4 weights
constexpr int kTangentSize = 24;
constexpr std::size_t kCommonBufferSlack = 16384;

std::uint8_t* Put(std::uint8_t* cursor, const void* data, std::size_t bytes) {
  std::memcpy(cursor, data, bytes);
  return cursor + bytes;
}

std::uint8_t* PutColor(std::uint8_t* cursor, const std::uint8_t color[4]) {
  const std::uint8_t swapped[4] = {color[2], color[1], color[0], color[3]};
  return Put(cursor, swapped, 4);
}

std::uint8_t* PutTextureSet(std::uint8_t* cursor, const float* uv) {
  const float set[4] = {uv != nullptr ? uv[0] : 0.0f, uv != nullptr ? uv[1] : 0.0f, 1.0f, 1.0f};
  return Put(cursor, set, sizeof(set));
}

std::uint8_t* PutBoneGroup(std::uint8_t* cursor, const std::int32_t* bones, const float* weights) {
  std::uint8_t rows[4];
  // The byte is the bone's first row in the skinning constants; a draw
  // holds at most 54 bones (162 rows), so it never wraps for a real bone.
  for (int i = 0; i < 4; ++i) rows[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(bones[i]) * 3u);
  cursor = Put(cursor, rows, 4);
  const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  return Put(cursor, weights != nullptr ? weights : none, 16);
}

}  // namespace

int MV1SetupCommonBufferD3D11(int bytes) {
  if (bytes < 0) return -1;
  ModelWorkBufferD3D11& work = ModelWorkD3D11;
  if (work.data != nullptr && work.size >= static_cast<std::size_t>(bytes)) return 0;
  if (work.data != nullptr) FreeMemoryBlock(work.data);
  work.data = nullptr;
  work.size = 0;
  const std::size_t size = (static_cast<std::size_t>(bytes) + kCommonBufferSlack + 15) / 16 * 16;
  work.data = AllocMemoryBlock(size, "MdModelD3D11", 87);
  if (work.data == nullptr) {
    AddLogFormatUTF16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n", bytes);
    return -1;
  }
  work.size = size;
  return 0;
}

int MV1VertexSizeD3D11(int bump, int vertexType) {
  int size = 0;
  switch (vertexType) {
    case MODEL_VERTEX_RIGID:
    case MODEL_VERTEX_SKIN_FREE:
      size = kRigidSize;
      break;
    case MODEL_VERTEX_SKIN_4:
      size = kRigidSize + kBoneGroupSize;
      break;
    case MODEL_VERTEX_SKIN_8:
      size = kRigidSize + 2 * kBoneGroupSize;
      break;
    default:
      return -1;
  }
  return bump != 0 ? size + kTangentSize : size;
}

std::uint8_t* MV1WriteVertexD3D11(std::uint8_t* cursor, const Vec3F& position, const Vec3F& normal,
                                  const std::uint8_t diffuse[4], const std::uint8_t specular[4],
                                  const float* coords0, const float* coords1, const Vec3F* tangent,
                                  const Vec3F* binormal, const std::int32_t* bones0, const float* weights0,
                                  const std::int32_t* bones1, const float* weights1) {
  cursor = Put(cursor, &position, 12);
  cursor = Put(cursor, &normal, 12);
  cursor = PutColor(cursor, diffuse);
  cursor = PutColor(cursor, specular);
  cursor = PutTextureSet(cursor, coords0);
  cursor = PutTextureSet(cursor, coords1);
  if (tangent != nullptr) cursor = Put(cursor, tangent, 12);
  if (binormal != nullptr) cursor = Put(cursor, binormal, 12);
  if (bones0 != nullptr) cursor = PutBoneGroup(cursor, bones0, weights0);
  if (bones1 != nullptr) cursor = PutBoneGroup(cursor, bones1, weights1);
  return cursor;
}

}  // namespace MdLib
