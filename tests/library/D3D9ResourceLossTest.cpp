// The Direct3D 9 handle resources across a lost device: vertex and index
// buffers, a shadow map and user shaders made before a scripted loss are
// made again once the restore has a new device, the buffers holding their
// handles' bytes, and the old device ends with none of its default-pool
// objects alive. Buffers come back only on a device with shader model 2.0.
//
// The layer has no way to ask an object for its device. That the objects
// after the restore are new ones is shown by their slots: the release
// empties every slot before the old device goes (the old device, when the
// library lets go of it while default-pool objects still hold it, says so on
// the debug output, which the tests read), so an object found afterwards
// was made on the new device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdHandle.h"
#include "MdSystem.h"
#include "ShaderDescriptor.h"
#include "ShaderTable.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

std::vector<unsigned char> MemberCode(const std::string& name) {
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9BaseShaderMembers()) {
    if (member.name == name) return Platform::D3D11::BuildShaderDescriptor(member.descriptor);
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

// A buffer handle with its own copy of known bytes: byte i is 7i + 3 (mod
// 256), so that no two neighbouring bytes are equal and no element is zero.
struct BufferHandle {
  int handle = -1;
  std::vector<std::uint8_t> copy;
  BufferObjectRecord* Record() const {
    const int type = (handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT;
    return type == HANDLETYPE_VERTEX_BUFFER ? LookupVertexBufferRecord(handle, 0) : LookupIndexBufferRecord(handle, 0);
  }
};

BufferHandle MakeBuffer(int type, int elementType, int elementSize, int count) {
  BufferHandle b;
  b.handle = CreateHandle(type, 0, -1);
  if (b.handle < 0) return b;
  b.copy.assign(static_cast<std::size_t>(elementSize) * count, 0);
  for (std::size_t i = 0; i < b.copy.size(); ++i) b.copy[i] = static_cast<std::uint8_t>(7 * i + 3);
  BufferObjectRecord* r = b.Record();
  r->elementType = elementType;
  r->elementSize = elementSize;
  r->elementCount = count;
  r->data = b.copy.data();
  r->dataBytes = b.copy.size();
  return b;
}

// The device buffer's bytes, read through a lock (the layer lets a
// default-pool buffer be read); empty without a buffer.
std::vector<std::uint8_t> DeviceBytes(const BufferObjectRecord* r) {
  std::vector<std::uint8_t> bytes;
  void* object = r->device.slots[0];
  if (object == nullptr) return bytes;
  const UINT length = static_cast<UINT>(r->elementSize * r->elementCount);
  void* mapped = nullptr;
  if (((r->header.Handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT) == HANDLETYPE_VERTEX_BUFFER) {
    auto* vb = static_cast<IDirect3DVertexBuffer9*>(object);
    if (Direct3DVertexBuffer9Lock(vb, 0, length, &mapped, D3DLOCK_READONLY) != D3D_OK) return bytes;
    bytes.assign(static_cast<std::uint8_t*>(mapped), static_cast<std::uint8_t*>(mapped) + length);
    Direct3DVertexBuffer9Unlock(vb);
  } else {
    auto* ib = static_cast<IDirect3DIndexBuffer9*>(object);
    if (Direct3DIndexBuffer9Lock(ib, 0, length, &mapped, D3DLOCK_READONLY) != D3D_OK) return bytes;
    bytes.assign(static_cast<std::uint8_t*>(mapped), static_cast<std::uint8_t*>(mapped) + length);
    Direct3DIndexBuffer9Unlock(ib);
  }
  return bytes;
}

class D3D9ResourceLossTest : public d3d9_run::D3D9RunTest {
 protected:
  void TearDown() override {
    unsetenv("MD_DEBUG_OUTPUT");
    D3D9RunTest::TearDown();
  }
  static void Start() {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  }
};

// Before the loss: a vertex buffer of each type, an index buffer of each
// type (each made on the device and written through the front end), a
// 16-bit 64 x 32 shadow map and a vertex and a pixel shader from the
// layer's descriptors. After it: every object is there again, the buffers'
// descriptions follow their types (type 0 vertices carry position, normal,
// two colours and two coordinate sets, 0x2D2; type 1 indexes are 32-bit),
// their bytes are the handles' copies, the shadow map's surfaces have its
// size, and the shaders keep their code.
TEST_F(D3D9ResourceLossTest, HandleResourcesComeBackOnTheNewDeviceAndNoneOfTheOldDeviceOutlivesIt) {
  Platform::Direct3D9Profile profile;
  profile.loseAtPresent = 4;  // the start presents three times
  Offer(profile);
  Start();
  ASSERT_EQ(D3D9Start.VertexShader20, 1);

  struct BufferCase {
    int type, elementType, elementSize, count;
    DWORD fvf;            // vertex buffers
    D3DFORMAT format;     // index buffers
  };
  const BufferCase cases[] = {
      {HANDLETYPE_VERTEX_BUFFER, 0, 48, 3, 0x2D2, D3DFMT_UNKNOWN},
      {HANDLETYPE_VERTEX_BUFFER, 1, 8, 5, 0, D3DFMT_UNKNOWN},
      {HANDLETYPE_INDEX_BUFFER, 0, 2, 7, 0, D3DFMT_INDEX16},
      {HANDLETYPE_INDEX_BUFFER, 1, 4, 6, 0, D3DFMT_INDEX32},
  };
  std::vector<BufferHandle> buffers;
  for (const BufferCase& c : cases) {
    buffers.push_back(MakeBuffer(c.type, c.elementType, c.elementSize, c.count));
    BufferHandle& b = buffers.back();
    ASSERT_GT(b.handle, 0);
    ASSERT_EQ(CreateBufferObjectD3D9(b.Record()), 0);
    const std::vector<std::uint8_t> bytes = b.copy;
    const int written = c.type == HANDLETYPE_VERTEX_BUFFER ? WriteVertexBufferData(0, bytes.data(), c.count, b.handle)
                                                           : WriteIndexBufferData(0, bytes.data(), c.count, b.handle);
    ASSERT_EQ(written, 0);
    ASSERT_EQ(DeviceBytes(b.Record()), b.copy);
  }

  const int shadowHandle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GT(shadowHandle, 0);
  ShadowMapRecord* shadow = LookupShadowMapRecord(shadowHandle, 0);
  shadow->width = 64;
  shadow->height = 32;
  shadow->bitDepth = 16;
  ASSERT_EQ(CreateShadowMapTextureD3D9(shadow, 0), 0);

  const std::vector<unsigned char> vsCode = MemberCode("Base2DVertexShader.vso");
  const std::vector<unsigned char> psCode = MemberCode("ps_nonetex_type0_ach0.pso");
  const int vs = CreateShaderHandleFromMem(SHADER_KIND_VERTEX, vsCode.data(), static_cast<int>(vsCode.size()), 0, 0,
                                           nullptr);
  const int ps = CreateShaderHandleFromMem(SHADER_KIND_PIXEL, psCode.data(), static_cast<int>(psCode.size()), 0, 0,
                                           nullptr);
  ASSERT_GT(vs, 0);
  ASSERT_GT(ps, 0);

  const std::string debug = d3d9_run::LoseAndRestore();
  EXPECT_EQ(debug.find("default-pool"), std::string::npos) << debug;

  for (std::size_t i = 0; i < buffers.size(); ++i) {
    SCOPED_TRACE(i);
    const BufferCase& c = cases[i];
    const BufferObjectRecord* r = buffers[i].Record();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->device.slots[0], nullptr);
    const UINT size = static_cast<UINT>(c.elementSize * c.count);
    if (c.type == HANDLETYPE_VERTEX_BUFFER) {
      D3DVERTEXBUFFER_DESC desc{};
      ASSERT_EQ(static_cast<IDirect3DVertexBuffer9*>(r->device.slots[0])->GetDesc(&desc), D3D_OK);
      EXPECT_EQ(desc.FVF, c.fvf);
      EXPECT_EQ(desc.Size, size);
      EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
      EXPECT_EQ(desc.Usage & D3DUSAGE_WRITEONLY, D3DUSAGE_WRITEONLY);
    } else {
      D3DINDEXBUFFER_DESC desc{};
      ASSERT_EQ(static_cast<IDirect3DIndexBuffer9*>(r->device.slots[0])->GetDesc(&desc), D3D_OK);
      EXPECT_EQ(desc.Format, c.format);
      EXPECT_EQ(desc.Size, size);
      EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
      EXPECT_EQ(desc.Usage & D3DUSAGE_WRITEONLY, D3DUSAGE_WRITEONLY);
    }
    EXPECT_EQ(DeviceBytes(r), buffers[i].copy);
  }

  shadow = LookupShadowMapRecord(shadowHandle, 0);
  ASSERT_NE(shadow, nullptr);
  ASSERT_NE(shadow->device.slots[SHADOWMAP_OBJECT_TEXTURE_D3D9], nullptr);
  for (const int slot : {SHADOWMAP_OBJECT_SURFACE_D3D9, SHADOWMAP_OBJECT_DEPTH_D3D9}) {
    auto* surface = static_cast<IDirect3DSurface9*>(shadow->device.slots[slot]);
    ASSERT_NE(surface, nullptr) << slot;
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(Direct3DSurface9GetDesc(surface, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
  }

  struct ShaderCase {
    int handle, kind;
    const std::vector<unsigned char>* code;
  };
  for (const ShaderCase& c : {ShaderCase{vs, SHADER_KIND_VERTEX, &vsCode}, ShaderCase{ps, SHADER_KIND_PIXEL, &psCode}}) {
    SCOPED_TRACE(c.kind);
    const ShaderRecord* shader = LookupShaderRecord(c.handle, 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->kind, c.kind);
    EXPECT_NE(shader->device.slots[0], nullptr);
    ASSERT_EQ(shader->codeSize, static_cast<int>(c.code->size()));
    EXPECT_EQ(std::memcmp(shader->code, c.code->data(), c.code->size()), 0);
  }

  for (const BufferHandle& b : buffers) DestroyHandle(b.handle);
  DestroyHandle(shadowHandle);
  DestroyHandle(vs);
  DestroyHandle(ps);
}

// Buffer handles come back only when the new device reaches shader model
// 2.0 in either stage; the release takes them in every case.
TEST_F(D3D9ResourceLossTest, BuffersComeBackOnlyWhereEitherShaderStageReachesModelTwo) {
  Start();
  struct Case {
    DWORD vs, ps;
    bool remade;
  };
  const Case cases[] = {
      {D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0), true},
      {D3DVS_VERSION(2, 0), D3DPS_VERSION(1, 4), true},
      {D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), false},
  };
  BufferHandle vertices = MakeBuffer(HANDLETYPE_VERTEX_BUFFER, 1, 8, 4);
  BufferHandle indexes = MakeBuffer(HANDLETYPE_INDEX_BUFFER, 0, 2, 4);
  ASSERT_GT(vertices.handle, 0);
  ASSERT_GT(indexes.handle, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remade);
    for (const BufferHandle* b : {&vertices, &indexes}) {
      ASSERT_EQ(CreateBufferObjectD3D9(b->Record()), 0);
      ASSERT_NE(b->Record()->device.slots[0], nullptr);
    }
    Platform::Direct3D9Profile profile;
    profile.vertexShaderVersion = c.vs;
    profile.pixelShaderVersion = c.ps;
    profile.loseAtPresent = 1;  // counted again from this offer
    Offer(profile);
    const std::string debug = d3d9_run::LoseAndRestore();
    EXPECT_EQ(debug.find("default-pool"), std::string::npos) << debug;
    for (const BufferHandle* b : {&vertices, &indexes}) {
      const BufferObjectRecord* r = b->Record();
      if (c.remade) {
        EXPECT_EQ(DeviceBytes(r), b->copy);
      } else {
        EXPECT_EQ(r->device.slots[0], nullptr);
      }
    }
  }
  DestroyHandle(vertices.handle);
  DestroyHandle(indexes.handle);
}

// A record that cannot have a buffer is refused: none, one of another
// handle type, an empty one, one whose size passes 32 bits. The last two
// log the kind's creation failure; nothing is made.
TEST_F(D3D9ResourceLossTest, ABufferThatCannotBeMadeIsRefusedAndLeftEmpty) {
  Start();
  EXPECT_EQ(CreateBufferObjectD3D9(nullptr), -1);
  struct Case {
    const char* what;
    int type, elementSize, count;
    const char* message;  // null: nothing logged
  };
  const Case cases[] = {
      {"a shader's record", HANDLETYPE_SHADER, 4, 4, nullptr},
      {"no elements", HANDLETYPE_VERTEX_BUFFER, 8, 0, "頂点バッファの作成に失敗しました"},
      {"8 GiB of vertices", HANDLETYPE_VERTEX_BUFFER, 8, 0x40000000, "頂点バッファの作成に失敗しました"},
      {"4 GiB of indexes", HANDLETYPE_INDEX_BUFFER, 4, 0x40000000, "インデックスバッファの作成に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BufferObjectRecord r{};
    r.header.Handle = (c.type << HANDLE_TYPE_SHIFT) | 1;
    r.elementSize = c.elementSize;
    r.elementCount = c.count;
    const int before = c.message != nullptr ? LogCount(c.message) : 0;
    EXPECT_EQ(CreateBufferObjectD3D9(&r), -1);
    if (c.message != nullptr) {
      EXPECT_EQ(LogCount(c.message), before + 1);
    }
    EXPECT_EQ(r.device.slots[0], nullptr);
  }
}

}  // namespace
