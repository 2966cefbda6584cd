// The Direct3D 9 draw preparation on the layer's device: which shaders a
// draw keeps, which path (texture stages or the built-in pixel shaders) it
// takes, the vertex-colour decision, the Z rules of 2-D and 3-D draws, the
// immediate primitive draw and the front screen's refresh timer. States are
// read back from the layer; expected values follow from the rules by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "ShaderDescriptor.h"
#include "ShaderTable.h"
#include "Win32User.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr std::uint32_t kNoBlend = 0x100, kSpecular = 0x400, kZ3D = 0x800, kKeep = 0x2000;

DWORD RenderState(D3DRENDERSTATETYPE state) {
  DWORD value = 0xDEADBEEF;
  EXPECT_EQ(D3D9Interfaces.Device->GetRenderState(state, &value), D3D_OK);
  return value;
}

std::vector<unsigned char> MemberCode(const std::string& name) {
  for (const MdShaderTool::FilterShaderMember& member : MdShaderTool::D3D9BaseShaderMembers()) {
    if (member.name == name) return Platform::D3D11::BuildShaderDescriptor(member.descriptor);
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

class D3D9PrepareTest : public d3d9_run::D3D9RunTest {
 protected:
  void SetUp() override {
    D3D9RunTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartWithShaders());
    saved_ = DrawSettings;
    // Settle the draw settings so that a later preparation changes only
    // what a test changes.
    PrepareDrawStateD3D9(0);
  }
  void TearDown() override {
    DrawSettings = saved_;
    D3D9RunTest::TearDown();
  }
  DrawSettingsInfo saved_{};
};

// Without a device the recorders and the routines refuse.
class D3D9PrepareNoDeviceTest : public d3d9_run::D3D9RunTest {};

TEST_F(D3D9PrepareNoDeviceTest, EveryPreparationStepRefuses) {
  ASSERT_EQ(IsDirect3DDevice9Created(), 0);
  const int custom[7] = {};
  const ScreenVertex v[3] = {};
  EXPECT_EQ(SetDrawTextureD3D9(nullptr), -1);
  EXPECT_EQ(SetDrawBlendModeD3D9(1, custom, 0, 0), -1);
  EXPECT_EQ(SetDrawAlphaTestD3D9(-1, 0), -1);
  EXPECT_EQ(SetDrawUseVertexColorD3D9(1), -1);
  EXPECT_EQ(PrepareDrawStateD3D9(0), -1);
  EXPECT_EQ(DrawUserPrimitiveD3D9(v, 3, 4, nullptr, 0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(DrawPrimitiveWithGraphD3D9(v, 3, 4, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(ApplyDrawAreaD3D9(), -1);
  EXPECT_EQ(ReapplyDeviceDrawStateD3D9(), -1);
  EXPECT_EQ(SetupBaseVertexFormatD3D9(0), -1);
}

TEST(D3D9PrimitiveCountTest, CountsFollowTheListKind) {
  struct Case {
    int type, vertices, primitives;
  };
  const Case cases[] = {
      {1, 5, 5},    // points: one each
      {2, 5, 2},    // line list: the odd vertex is left over
      {3, 5, 4},    // line strip: n - 1
      {4, 12, 4},   // triangle list: n / 3
      {4, 14, 4},   // two vertices left over
      {5, 5, 3},    // strip: n - 2
      {6, 5, 3},    // fan: n - 2
      {5, 1, 0},    // too few for one
      {7, 12, 0},   // no such kind
      {0, 12, 0},
      {4, -3, 0},   // a negative count draws nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrimitiveCountD3D9(c.type, c.vertices), c.primitives) << c.type << " " << c.vertices;
  }
}

// A user's vertex and pixel shader (objects made from test descriptors) stay
// bound through a draw that keeps shaders and go without it; the library
// then binds its own pixel shader for the 2-D path.
TEST_F(D3D9PrepareTest, KeepShadersFlagDecidesWhetherUserShadersStay) {
  const std::vector<unsigned char> vsCode = MemberCode("Base2DVertexShader.vso");
  const std::vector<unsigned char> psCode = MemberCode("ps_nonetex_type0_ach0.pso");
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(Direct3DDevice9CreateVertexShader(reinterpret_cast<const DWORD*>(vsCode.data()), &vs), D3D_OK);
  ASSERT_EQ(Direct3DDevice9CreatePixelShader(reinterpret_cast<const DWORD*>(psCode.data()), &ps), D3D_OK);
  struct Case {
    std::uint32_t flags;
    bool kept;
  };
  const Case cases[] = {{kKeep | kNoBlend, true}, {kKeep, true}, {kNoBlend, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(SetCachedVertexShaderD3D9(vs, 0), 0);
    ASSERT_EQ(SetCachedPixelShaderD3D9(ps, 0), 0);
    PrepareDrawStateD3D9(c.flags);
    if (c.kept) {
      EXPECT_EQ(D3D9State.vertexShader, vs);
      EXPECT_EQ(D3D9State.pixelShader, ps);
      EXPECT_EQ(D3D9State.psIsLibraryShader, 0);
    } else {
      EXPECT_EQ(D3D9State.vertexShader, nullptr);
      EXPECT_NE(D3D9State.pixelShader, ps);
      // The 2-D draw that follows takes the built-in shader path.
      EXPECT_NE(D3D9State.pixelShader, nullptr);
      EXPECT_EQ(D3D9State.psIsLibraryShader, 1);
    }
  }
  ResetCachedVertexShaderD3D9(0);
  ResetCachedPixelShaderD3D9(0);
  vs->Release();
  ps->Release();
}

// The built-in pixel shaders know no specular: a 3-D draw with specular
// takes the texture stages, every other draw the shaders; with the blend
// part skipped the switch still happens.
TEST_F(D3D9PrepareTest, SpecularIn3DTakesTheStagesEverythingElseTheShaders) {
  struct Case {
    std::uint32_t flags;
    bool stages;
    DWORD specular;
  };
  const Case cases[] = {
      {kZ3D | kSpecular, true, 1},
      {kZ3D, false, 0},
      {kSpecular, false, 1},  // 2-D with specular: still the shaders
      {0, false, 0},
      {kZ3D | kSpecular | kNoBlend, true, 1},
      {kNoBlend, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Start from the other path each time.
    PrepareDrawStateD3D9(c.stages ? 0u : (kZ3D | kSpecular));
    ASSERT_EQ(D3D9State.pixelShader == nullptr, !c.stages);
    PrepareDrawStateD3D9(c.flags);
    if (c.stages) {
      EXPECT_EQ(D3D9State.pixelShader, nullptr);
    } else {
      EXPECT_NE(D3D9State.pixelShader, nullptr);
      EXPECT_EQ(D3D9State.psIsLibraryShader, 1);
    }
    EXPECT_EQ(RenderState(D3DRS_SPECULARENABLE), c.specular);
  }
}

// The vertex colour takes part for an untextured primitive, a draw bright
// other than white, and any text, even in white.
TEST_F(D3D9PrepareTest, VertexColourTakesPartForTextTintAndPrimitives) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t bright;
    int text;
    int expected;
  };
  const Case cases[] = {
      {0, 0xFFFFFF, 0, 0},
      {0, 0xFFFFFF, 1, 1},
      {0, 0xFFFF7F, 0, 1},
      {0x20, 0xFFFFFF, 0, 1},
      {kNoBlend, 0xFFFFFF, 1, 0},  // the blend part skipped: untouched from the row before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.bright << " " << c.text);
    if ((c.flags & kNoBlend) != 0) {
      ASSERT_EQ(SetDrawUseVertexColorD3D9(0), 0);
    }
    DrawSettings.drawBright = c.bright;
    DrawSettings.textDrawing = c.text;
    PrepareDrawStateD3D9(c.flags);
    EXPECT_EQ(D3D9State.drawUseVertexColor, c.expected);
  }
}

// With the Z test off a 2-D draw stops writing Z; a 3-D draw leaves the write
// as it was. With the test on, enable and write follow the settings.
TEST_F(D3D9PrepareTest, ZTestOffTurnsWritesOffOnlyIn2D) {
  struct Case {
    std::uint32_t flags;
    int test, write;
    DWORD zEnable, zWrite;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 0},     // 2-D, test off: write off too
      {kZ3D, 0, 1, 0, 1},  // 3-D, test off: write kept
      {0, 1, 1, 1, 1},
      {kZ3D, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(SetCachedZEnableD3D9(1), 0);
    ASSERT_EQ(SetCachedZWriteEnableD3D9(1), 0);
    DrawSettings.zTest2D = DrawSettings.zTest3D = c.test;
    DrawSettings.zWrite2D = DrawSettings.zWrite3D = c.write;
    DrawSettings.zCompare2D = DrawSettings.zCompare3D = D3DCMP_LESSEQUAL;
    PrepareDrawStateD3D9(c.flags);
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), c.zEnable);
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), c.zWrite);
  }
}

// Twelve vertices as a triangle list are four triangles in one draw call;
// the same array as primitive type 7 draws nothing and costs no call.
TEST_F(D3D9PrepareTest, UserPrimitiveDrawsWholeTrianglesOfAKnownKindOnly) {
  const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  ScreenVertex v[12] = {};
  for (int k = 0; k < 4; ++k) {
    const float x = 20.0f + 60.0f * static_cast<float>(k);
    const float corners[3][2] = {{x, 20.0f}, {x + 40.0f, 20.0f}, {x, 60.0f}};
    for (int i = 0; i < 3; ++i) {
      ScreenVertex& p = v[3 * k + i];
      p.x = corners[i][0];
      p.y = corners[i][1];
      p.rhw = 1.0f;
      p.red = colours[k][0];
      p.green = colours[k][1];
      p.blue = colours[k][2];
      p.alpha = 255;
    }
  }
  struct Case {
    int type;
    bool drawn;
  };
  for (const Case c : {Case{7, false}, Case{4, true}}) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(Direct3DDevice9Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    const int calls = GraphicsSystem.drawCallCount;
    EXPECT_EQ(DrawUserPrimitiveD3D9(v, 12, c.type, nullptr, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(GraphicsSystem.drawCallCount - calls, c.drawn ? 1 : 0);
    const d3d9_run::Readback target = d3d9_run::ReadTarget();
    ASSERT_GE(target.width, 300);
    for (int k = 0; k < 4; ++k) {
      // (x + 5, 25) lies inside triangle k, (x + 35, 55) outside every one.
      const int x = 20 + 60 * k;
      const std::uint32_t inside = c.drawn ? (static_cast<std::uint32_t>(colours[k][0]) << 16 |
                                              static_cast<std::uint32_t>(colours[k][1]) << 8 | colours[k][2])
                                           : 0u;
      EXPECT_EQ(target.At(x + 5, 25), inside) << k;
      EXPECT_EQ(target.At(x + 35, 55), 0u) << k;
    }
  }
  // A graph is refused while graphs have no device texture; so are missing vertices.
  GraphRecord graph{};
  EXPECT_EQ(DrawUserPrimitiveD3D9(v, 12, 4, &graph, 0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(DrawPrimitiveWithGraphD3D9(v, 12, 4, &graph, 0, 0, 0), -1);
  EXPECT_EQ(DrawUserPrimitiveD3D9(nullptr, 12, 4, nullptr, 0, 0, 0, 0, 0, 0, 0), -1);
}

// Drawing to the front screen (-4) runs the 32 ms refresh timer; any other
// target stops it, so that it cannot flip the front screen over a new target.
TEST_F(D3D9PrepareTest, RefreshTimerRunsOnlyForTheFrontScreen) {
  ASSERT_NE(GetMainHwnd(), nullptr);
  struct Case {
    int target;
    BOOL running;
  };
  for (const Case c : {Case{-4, TRUE}, Case{-2, FALSE}, Case{0, FALSE}}) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(AfterDrawScreenChangeD3D9(-4), 0);
    EXPECT_EQ(AfterDrawScreenChangeD3D9(c.target), 0);
    // Killing the timer answers whether it was still there.
    EXPECT_EQ(KillTimer(GetMainHwnd(), SCREEN_REFRESH_TIMER_ID), c.running);
  }
}

// Drawing with the user's shaders: the alpha test is always on (GREATER 0
// for the default function, else the user's), the blend states come from
// the front end's mode (subtraction through the reversed operation), every
// stage reads its own coordinate set, and a 3-D draw without a declaration
// takes the 3-D vertex format. No user shader is selected, so binding the
// pixel shader answers -1.
TEST_F(D3D9PrepareTest, UserShaderDrawTakesBlendAndAlphaTestFromTheFrontEnd) {
  ASSERT_EQ(D3D9Start.BlendOp, 1);
  struct Case {
    int alphaFunc, alphaRef;
    DWORD func, ref;
  };
  const Case cases[] = {{-1, 0, D3DCMP_GREATER, 0}, {D3DCMP_GREATEREQUAL, 128, D3DCMP_GREATEREQUAL, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alphaFunc);
    DrawSettings.blendMode = DRAW_BLEND_SUB;
    DrawSettings.alphaTestMode = c.alphaFunc;
    DrawSettings.alphaTestRef = c.alphaRef;
    EXPECT_EQ(PrepareShaderDrawStateD3D9(0, -1, 0, 0), -1);
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), c.func);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), c.ref);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(RenderState(D3DRS_BLENDOP), static_cast<DWORD>(D3DBLENDOP_REVSUBTRACT));
    for (int stage = 0; stage < 8; ++stage) {
      DWORD index = 0xDEADBEEF;
      ASSERT_EQ(D3D9Interfaces.Device->GetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXCOORDINDEX, &index),
                D3D_OK);
      EXPECT_EQ(index, static_cast<DWORD>(stage)) << stage;
    }
    EXPECT_EQ(D3D9State.fvf, 0x2D2u);
    EXPECT_EQ(D3D9State.vertexShader, nullptr);
    // Cull, keep shaders, addressing, specular and no blend part were added.
    EXPECT_EQ(D3D9State.lastPrepareFlags, 0x7500u);
  }
}

// A user-shader draw blends only in modes that blend: after a draw that
// left blending on with additive factors, modes 0 (no blend), 6 and 7 turn
// it off, modes 2 (add) and 1 (alpha) keep it on with their own factors.
TEST_F(D3D9PrepareTest, UserShaderDrawBlendsOnlyInModesThatBlend) {
  struct Case {
    int mode;
    DWORD enable;
  };
  const Case cases[] = {{0, 0}, {6, 0}, {7, 0}, {2, 1}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DrawSettings.blendMode = 2;
    PrepareShaderDrawStateD3D9(0, -1, 0, 0);
    ASSERT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
    ASSERT_EQ(RenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    DrawSettings.blendMode = c.mode;
    PrepareShaderDrawStateD3D9(0, -1, 0, 0);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), c.enable);
  }
  // Alpha blending takes its own factors.
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
}

}  // namespace
