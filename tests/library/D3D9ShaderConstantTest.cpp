// The Direct3D 9 shader-constant store: which area's value reaches the
// device, and when. The device's six setters are replaced by a recorder;
// the tests that need a device start the library on the Direct3D 9 back end
// (headless), so that the store's device check is the real one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// One recorded setter call. `kind` is the setter's position in Recorder (0 to 5), `first` and
// `count` are the register run, and `bytes` holds the values exactly as the store passed them.
struct DeviceCall {
  int kind;
  UINT first, count;
  std::vector<std::uint8_t> bytes;
};
// Shared by every test in this file. SetUp and TearDown clear it, so each test sees only the calls
// that its own steps cause.
std::vector<DeviceCall> Calls;

template <int Kind, typename T>
HRESULT Record(UINT first, const T* values, UINT count) {
  // Kinds 2 and 5 are the BOOL setters, at 4 bytes a register. The others carry four floats or
  // four ints, 16 bytes a register. A float run of count 3 therefore copies 48 bytes.
  const std::size_t unit = static_cast<std::size_t>(Kind == 2 || Kind == 5 ? 4 : 16);
  const auto* p = reinterpret_cast<const std::uint8_t*>(values);
  Calls.push_back(DeviceCall{Kind, first, count, std::vector<std::uint8_t>(p, p + unit * count)});
  return D3D_OK;
}

// The order of the six entries fixes the kind numbers that the store uses. Judging by the
// capacities checked below, 0 to 2 are the vertex float, int and bool setters, and 3 to 5 the
// pixel ones. Each entry answers D3D_OK, so the store always sees the send succeed.
const ShaderConstantDeviceD3D9 Recorder{Record<0, float>, Record<1, int>, Record<2, BOOL>,
                                         Record<3, float>, Record<4, int>, Record<5, BOOL>};

// Raw bytes of the floats in order, for comparing with recorded bytes and mirror contents.
std::vector<std::uint8_t> Floats(std::initializer_list<float> v) {
  std::vector<std::uint8_t> b(v.size() * sizeof(float));
  std::memcpy(b.data(), v.begin(), b.size());
  return b;
}

// Reads the store's copy of what the device was last sent. With kind 0's 16-byte unit, register 5
// starts at byte 80 of Values.
std::vector<std::uint8_t> MirrorOf(const ShaderConstantStoreD3D9& s, int kind, int reg, int count) {
  const int unit = ShaderConstantUnitSizeD3D9[kind];
  const std::uint8_t* p = s.Device[kind].Values + reg * unit;
  return std::vector<std::uint8_t>(p, p + unit * count);
}

// A started library with a fresh store (area 0 active, as the back end's
// start leaves it) and the recorder in place of the device setters.
class D3D9ShaderConstantTest : public d3d9_run::D3D9RunTest {
 protected:
  // The order matters. The library must start before the device check, and the recorder must
  // replace the hooks before the store exists. Activating area 0 may reach the device, so Calls is
  // cleared last and no test counts that set-up traffic. shadersReady is forced to 1 so that sends
  // are not skipped.
  void SetUp() override {
    D3D9RunTest::SetUp();
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(IsDirect3DDevice9Created(), 1);
    savedReady_ = GraphicsSystem.shadersReady;
    GraphicsSystem.shadersReady = 1;
    savedHooks_ = ShaderConstantDeviceD3D9Hooks;
    ShaderConstantDeviceD3D9Hooks = Recorder;
    store_ = std::make_unique<ShaderConstantStoreD3D9>();
    ASSERT_EQ(CreateShaderConstantStoreD3D9(store_.get()), 0);
    ASSERT_EQ(SetShaderConstantAreaMaskD3D9(store_.get(), 1), 0);
    Calls.clear();
  }
  // Puts back the hooks and readiness before the base tear-down stops the library.
  void TearDown() override {
    ShaderConstantDeviceD3D9Hooks = savedHooks_;
    GraphicsSystem.shadersReady = savedReady_;
    Calls.clear();
    D3D9RunTest::TearDown();
  }
  ShaderConstantStoreD3D9& S() { return *store_; }

  // The store is held on the heap; 255 register owners for each of six kinds make it large.
  std::unique_ptr<ShaderConstantStoreD3D9> store_;
  std::int32_t savedReady_ = 0;
  ShaderConstantDeviceD3D9 savedHooks_{};
};

// Under mask 1 area 2 is inactive, so writing it sends nothing. Owner 255 marks a register that no
// active area holds.
TEST_F(D3D9ShaderConstantTest, AnInactiveAreasUsedRegisterReachesTheDeviceWhenTheAreaIsActivated) {
  const auto v = Floats({1, 2, 3, 4});
  ASSERT_EQ(SetShaderConstantsD3D9(&S(), 0, 2, 5, v.data(), 1, 1), 0);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(S().Owner[0][5], 255);

  // Mask 0b101 activates areas 0 and 2. The flagged register 5 of area 2 is sent as a one-register
  // run, and area 2 becomes its owner.
  ASSERT_EQ(SetShaderConstantAreaMaskD3D9(&S(), 0b101), 0);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].kind, 0);
  EXPECT_EQ(Calls[0].first, 5u);
  EXPECT_EQ(Calls[0].count, 1u);
  EXPECT_EQ(Calls[0].bytes, v);
  EXPECT_EQ(MirrorOf(S(), 0, 5, 1), v);
  EXPECT_EQ(S().Owner[0][5], 2);

  // The same mask again changes nothing.
  ASSERT_EQ(SetShaderConstantAreaMaskD3D9(&S(), 0b101), 0);
  EXPECT_EQ(Calls.size(), 1u);
}

// A use flag of 0 stores the value and its set flag but adds no used run. Activation has nothing
// to send, and the register stays without an owner.
TEST_F(D3D9ShaderConstantTest, AValueWrittenWithoutTheUseFlagIsNotSentOnActivation) {
  const auto v = Floats({1, 2, 3, 4});
  ASSERT_EQ(SetShaderConstantsD3D9(&S(), 0, 2, 5, v.data(), 1, 0), 0);
  ASSERT_EQ(SetShaderConstantAreaMaskD3D9(&S(), 0b101), 0);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(S().Owner[0][5], 255);
  EXPECT_EQ(S().SetFlags[0][2][5], 1);
}

// With areas 0 and 2 both active, area 2's write to register 5 takes that register from area 0.
// The higher area wins.
TEST_F(D3D9ShaderConstantTest, WithdrawingAHigherAreasRegisterSendsTheLowerAreasValue) {
  ASSERT_EQ(SetShaderConstantAreaMaskD3D9(&S(), 0b101), 0);
  const auto low = Floats({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});  // registers 4, 5, 6
  const auto high = Floats({9, 8, 7, 6});
  ASSERT_EQ(SetShaderConstantsD3D9(&S(), 0, 0, 4, low.data(), 3, 1), 0);
  ASSERT_EQ(SetShaderConstantsD3D9(&S(), 0, 2, 5, high.data(), 1, 1), 0);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[1].bytes, high);
  EXPECT_EQ(S().Owner[0][5], 2);

  // Area 0 written again over the run: register 5 stays area 2's, so the run
  // is sent from the owners.
  ASSERT_EQ(SetShaderConstantsD3D9(&S(), 0, 0, 4, low.data(), 3, 1), 0);
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[2].first, 4u);
  // The run 4..6 is assembled from each register's owner: 1s and 3s from area 0, and area 2's 9,
  // 8, 7, 6 in the middle.
  EXPECT_EQ(Calls[2].bytes, Floats({1, 1, 1, 1, 9, 8, 7, 6, 3, 3, 3, 3}));

  Calls.clear();
  // Withdrawing area 2's register 5 hands it back to area 0. Only that register is re-sent, with
  // area 0's 2, 2, 2, 2.
  ASSERT_EQ(ResetShaderConstantsD3D9(&S(), 0, 2, 5, 1), 0);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].first, 5u);
  EXPECT_EQ(Calls[0].count, 1u);
  EXPECT_EQ(Calls[0].bytes, Floats({2, 2, 2, 2}));
  EXPECT_EQ(MirrorOf(S(), 0, 4, 3), low);
  EXPECT_EQ(S().Owner[0][5], 0);
  EXPECT_EQ(S().Areas[0][2].RunCount, 0);

  // Withdrawing what area 0 alone held leaves no owner: nothing is sent, the
  // device keeps its values.
  Calls.clear();
  // No lower area holds 4..6, so the owners become 255 and nothing is sent. The mirror still shows
  // area 0's last values.
  ASSERT_EQ(ResetShaderConstantsD3D9(&S(), 0, 0, 4, 3), 0);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(S().Owner[0][4], 255);
  EXPECT_EQ(MirrorOf(S(), 0, 4, 3), low);
}

// Each kind is checked on its last register: 15 for ints and bools, 223 for pixel floats. The byte
// counts confirm the 16- and 4-byte units.
TEST_F(D3D9ShaderConstantTest, EachKindReachesItsOwnSetter) {
  const int ints[4] = {1, -2, 3, -4};
  const BOOL b = 1;
  ASSERT_EQ(SetShaderConstantsD3D9(&S(), 1, 0, 15, ints, 1, 1), 0);
  ASSERT_EQ(SetShaderConstantsD3D9(&S(), 5, 0, 15, &b, 1, 1), 0);
  ASSERT_EQ(SetShaderConstantsD3D9(&S(), 3, 0, 223, ints, 1, 1), 0);
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[0].kind, 1);
  EXPECT_EQ(Calls[0].bytes.size(), 16u);
  EXPECT_EQ(Calls[1].kind, 5);
  EXPECT_EQ(Calls[1].bytes.size(), 4u);
  EXPECT_EQ(Calls[2].kind, 3);
  EXPECT_EQ(Calls[2].first, 223u);
}

// With shadersReady 0 the upload updates only the mirror and skips the device.
TEST_F(D3D9ShaderConstantTest, UploadWithoutUsableShadersOnlyWritesTheMirror) {
  GraphicsSystem.shadersReady = 0;
  const auto v = Floats({5, 6, 7, 8});
  ASSERT_EQ(UploadShaderConstantsD3D9(&S(), 3, 10, v.data(), 1), 0);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(MirrorOf(S(), 3, 10, 1), v);

  // Without values a register without owner is sent as zeros.
  GraphicsSystem.shadersReady = 1;
  // A null values pointer sends the owners' values. Register 10 of kind 3 has no owner, so four
  // zero floats go out.
  ASSERT_EQ(UploadShaderConstantsD3D9(&S(), 3, 10, nullptr, 1), 0);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].bytes, Floats({0, 0, 0, 0}));
}

TEST_F(D3D9ShaderConstantTest, RunsOutsideTheKindAreLoggedAndRefused) {
  // At 300 float registers of 16 bytes, the buffer covers the largest run listed, so a refusal is
  // never a read past its end.
  std::vector<std::uint8_t> big(300 * 16, 0x5A);
  const auto before = std::make_unique<ShaderConstantStoreD3D9>(S());
  struct Case {
    int kind, area, first, count;
  } const cases[] = {
      {0, 0, 0, 300},    // 300 float registers
      {0, 0, 250, 10},   // past register 255
      {3, 0, 220, 5},    // pixel floats end at 224
      {2, 0, 16, 1},     // vertex bools end at 16
      {0, 0, -1, 2},     // negative first
      {0, 0, 0, -1},     // negative count
      {6, 0, 0, 1},      // no kind 6
      {0, 4, 0, 1},      // no area 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.area << " " << c.first << " " << c.count);
    EXPECT_EQ(SetShaderConstantsD3D9(&S(), c.kind, c.area, c.first, big.data(), c.count, 1), -1);
    EXPECT_EQ(ResetShaderConstantsD3D9(&S(), c.kind, c.area, c.first, c.count), -1);
    if (c.area == 0) {
      // Upload takes no area, so it runs only for the cases whose sole fault is not the area.
      EXPECT_EQ(UploadShaderConstantsD3D9(&S(), c.kind, c.first, big.data(), c.count), -1);
    }
  }
  // Bit 4 names area 4, which the store refuses like the area-4 case above.
  EXPECT_EQ(SetShaderConstantAreaMaskD3D9(&S(), 0x10), -1);
  EXPECT_TRUE(Calls.empty());
  EXPECT_TRUE(LogHas("SetShaderConstantsD3D9: register run first 0 count 300 of kind 0 is outside its 256 "
                     "registers; refused"))
      << ReadLog();
  // Byte-for-byte equality with the copy shows that no refused call touched the store.
  EXPECT_EQ(std::memcmp(before.get(), &S(), sizeof(S())), 0);
}

TEST(D3D9ShaderConstantStore, CreationClearsAndLeavesNoOwner) {
  auto s = std::make_unique<ShaderConstantStoreD3D9>();
  // Filling the store with 0x77 first shows that creation itself writes each field checked below.
  std::memset(s.get(), 0x77, sizeof(*s));
  ASSERT_EQ(CreateShaderConstantStoreD3D9(s.get()), 0);
  EXPECT_EQ(s->AreaMask, 0u);
  // Register counts and byte units per kind, in Recorder's order.
  const int capacity[6] = {256, 16, 16, 224, 16, 16};
  const int unit[6] = {16, 16, 4, 16, 16, 4};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(s->Areas[k][3].RunCount, 0);
    EXPECT_EQ(s->Areas[k][3].Capacity, capacity[k]);
    EXPECT_EQ(s->Device[k].UnitSize, unit[k]);
    EXPECT_EQ(s->Owner[k][0], 255);
    EXPECT_EQ(s->Owner[k][255], 255);
    EXPECT_EQ(s->SetFlags[k][1][7], 0);
  }
}

TEST(D3D9ShaderConstantStore, WithoutADeviceMaskAndUploadAnswerMinusOne) {
  // No fixture starts the library here, so no device exists.
  ASSERT_EQ(IsDirect3DDevice9Created(), 0);
  auto s = std::make_unique<ShaderConstantStoreD3D9>();
  ASSERT_EQ(CreateShaderConstantStoreD3D9(s.get()), 0);
  const float v[4] = {1, 2, 3, 4};
  EXPECT_EQ(SetShaderConstantAreaMaskD3D9(s.get(), 1), -1);
  EXPECT_EQ(s->AreaMask, 0u);
  EXPECT_EQ(UploadShaderConstantsD3D9(s.get(), 0, 0, v, 1), -1);
  // The refused upload left the mirror untouched.
  EXPECT_EQ(s->Device[0].Values[0], 0);
  // Writing into an inactive area needs no device.
  EXPECT_EQ(SetShaderConstantsD3D9(s.get(), 0, 1, 0, v, 1, 1), 0);
  EXPECT_EQ(s->SetFlags[0][1][0], 1);
}

// Used runs: each case applies its steps to an empty float area and lists
// the runs that must remain, worked from "sorted, disjoint, never touching".
TEST(D3D9ShaderConstantStore, UsedRunsJoinSplitAndShrink) {
  // `add` 1 adds the half-open range [first, first + count) and 0 removes it. Expected runs are
  // (First, End) pairs. For example, removing [2, 3) from [0, 8) leaves (0, 2) and (3, 8).
  struct Step {
    int add, first, count;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int, int>> runs;
  } const cases[] = {
      {"touching runs join", {{1, 0, 4}, {1, 4, 4}}, {{0, 8}}},
      {"a removal inside splits", {{1, 0, 4}, {1, 4, 4}, {0, 2, 1}}, {{0, 2}, {3, 8}}},
      {"a gap keeps two runs, sorted", {{1, 10, 2}, {1, 0, 2}}, {{0, 2}, {10, 12}}},
      {"a run bridging two absorbs both", {{1, 0, 2}, {1, 10, 2}, {1, 1, 10}}, {{0, 12}}},
      {"a contained run changes nothing", {{1, 0, 8}, {1, 2, 3}}, {{0, 8}}},
      {"a containing run swallows", {{1, 3, 2}, {1, 7, 1}, {1, 0, 20}}, {{0, 20}}},
      {"touching from the left joins", {{1, 4, 4}, {1, 0, 4}}, {{0, 8}}},
      {"removing the start cuts it back", {{1, 0, 8}, {0, 0, 3}}, {{3, 8}}},
      {"removing past the end cuts it back", {{1, 0, 8}, {0, 6, 5}}, {{0, 6}}},
      {"removing over two runs cuts both", {{1, 0, 4}, {1, 6, 4}, {0, 2, 6}}, {{0, 2}, {8, 10}}},
      {"removing a whole run drops it", {{1, 0, 2}, {1, 4, 2}, {1, 8, 2}, {0, 3, 4}}, {{0, 2}, {8, 10}}},
      {"removing what is not there", {{1, 4, 2}, {0, 0, 4}, {0, 6, 2}}, {{4, 6}}},
      {"a count of 0 does nothing", {{1, 4, 0}}, {}},
      {"up to the last register", {{1, 250, 6}, {1, 0, 250}}, {{0, 256}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto area = std::make_unique<ShaderConstantAreaD3D9>();
    *area = ShaderConstantAreaD3D9{};
    // Set up as a float area: 256 registers of 16 bytes.
    area->Capacity = 256;
    area->UnitSize = 16;
    for (const Step& s : c.steps) ASSERT_EQ(AddShaderConstantUseRangeD3D9(area.get(), s.add, s.first, s.count), 0);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < area->RunCount; ++i) got.emplace_back(area->Runs[i].First, area->Runs[i].End);
    EXPECT_EQ(got, c.runs);
  }
}

TEST(D3D9ShaderConstantStore, AUseRunOutsideTheKindIsRefused) {
  auto area = std::make_unique<ShaderConstantAreaD3D9>();
  *area = ShaderConstantAreaD3D9{};
  // A bool-sized area of 16 registers. A run of 10 + 7 = 17 passes its end and is refused.
  area->Capacity = 16;
  area->UnitSize = 4;
  ASSERT_EQ(AddShaderConstantUseRangeD3D9(area.get(), 1, 2, 2), 0);
  EXPECT_EQ(AddShaderConstantUseRangeD3D9(area.get(), 1, 10, 7), -1);
  EXPECT_EQ(AddShaderConstantUseRangeD3D9(area.get(), 0, -1, 2), -1);
  EXPECT_EQ(AddShaderConstantUseRangeD3D9(nullptr, 1, 0, 1), -1);
  // None of the refused calls changed the one run [2, 4).
  ASSERT_EQ(area->RunCount, 1);
  EXPECT_EQ(area->Runs[0].First, 2);
  EXPECT_EQ(area->Runs[0].End, 4);
}

// The device makes every declaration of the table and of the fixed lists,
// and the release lets go of all of them; the back end's end releases them
// too.
using D3D9DeclarationTest = d3d9_run::D3D9RunTest;

TEST_F(D3D9DeclarationTest, EveryDeclarationIsMadeAndReleased) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(IsDirect3DDevice9Created(), 1);
  // Needs the started device from InitializeLibrary; every table and fixed entry must then hold a
  // declaration.
  ASSERT_EQ(CreateVertexDeclarationsD3D9(), 0);
  for (int i = 0; i < VertexDeclarationTableSizeD3D9; ++i) EXPECT_NE(VertexDeclarationsD3D9.Table[i], nullptr) << i;
  for (int n = 0; n < FixedVertexDeclarationCountD3D9; ++n) EXPECT_NE(VertexDeclarationsD3D9.Fixed[n], nullptr) << n;
  ASSERT_EQ(ReleaseVertexDeclarationsD3D9(), 0);
  for (IDirect3DVertexDeclaration9* d : VertexDeclarationsD3D9.Table) EXPECT_EQ(d, nullptr);
  for (IDirect3DVertexDeclaration9* d : VertexDeclarationsD3D9.Fixed) EXPECT_EQ(d, nullptr);

  // Made again so that TerminateGraphicsSystem, not the explicit release, is what empties the
  // table.
  ASSERT_EQ(CreateVertexDeclarationsD3D9(), 0);
  ASSERT_EQ(TerminateGraphicsSystem(), 0);
  for (IDirect3DVertexDeclaration9* d : VertexDeclarationsD3D9.Table) EXPECT_EQ(d, nullptr);
  ASSERT_EQ(ShutdownLibrary(), 0);
}

}  // namespace
