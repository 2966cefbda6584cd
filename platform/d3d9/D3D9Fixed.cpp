// The fixed pipeline: a draw without shaders runs a GLSL program generated
// from what its settings need (the vertex layout, the texture stages'
// operations, the lights' types, the material sources, the fog and the alpha
// test), cached by a key of just those settings (FixedKey in D3D9Objects.h).
// Colours, matrices, light parameters, the material, the fog range and the
// alpha reference are uniforms, sent at every draw, so a change of value
// never makes a new program and a key seen before costs one hash lookup.
//
// The programs compute as Direct3D 9's fixed pipeline does:
//  1. Untransformed positions go through world, view and projection (row
//     vectors times the matrices); pre-transformed ones are window pixels.
//  2. Lighting is per vertex in view space: each enabled light (at most
//     eight, lowest indices first) adds its ambient, its diffuse times N.L
//     (clamped at 0) and, with specular on, its specular times (N.H)^Power,
//     H the half vector between the light and the viewer, each times the
//     light's attenuation 1 / (a0 + a1 d + a2 d^2) (0 beyond Range) and its
//     spot factor (1 inside Theta, 0 outside Phi, ((rho - cos Phi/2) /
//     (cos Theta/2 - cos Phi/2))^Falloff between). The colour is emissive +
//     ambient material x (global ambient + light ambients) + diffuse
//     material x diffuse sum, clamped to [0, 1], with the diffuse
//     material's alpha.
//  3. Texture coordinates (a set padded with a 1 after its last float) go
//     through the stage's texture matrix when its transform flags ask.
//  4. Stages combine in order until the first whose colour operation is
//     DISABLE; each result is clamped to [0, 1] and goes to CURRENT or TEMP.
//     A stage without a texture passes CURRENT on where it would read one.
//  5. With specular on, the specular colour is added; then the alpha test
//     (the alpha as 0..255 against ALPHAREF); then fog, f x colour +
//     (1 - f) x fog colour, f linear (end - d) / (end - start) (fog whose
//     start equals its end: none before that depth, all from it),
//     exponential e^(-density d) or e^(-(density d)^2) of the view-space
//     depth d per vertex, or of the depth per pixel for table fog;
//     pre-transformed vertices take f from their specular alpha.
// A pixel shader without a vertex shader runs after the same vertex stage:
// the generated vertex program then writes the pixel program's inputs
// (v_COLOR0 the diffuse colour, v_COLOR1 the specular, v_TEXCOORDn stage n's
// coordinates, v_FOG the vertex fog factor), and the pixel program does what
// steps 4 and 5 do. The layer's pixel programs fog by themselves where they
// fog at all, so no fog is laid over their result.
// Vertex blending (blend weights are skipped), texture-coordinate generation
// and point sizes are not offered.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "D3D9Objects.h"
#include "GlCore.h"

namespace Platform::D3D9 {

namespace {

constexpr unsigned kMaxFixedLights = 8;

// Where a vertex input sits: `floats` components (0: absent) from `offset`,
// or a D3DCOLOR when `colour`.
struct FixedInput {
  unsigned floats = 0;
  bool colour = false;
  unsigned offset = 0;
  bool present() const { return floats != 0 || colour; }
};

struct FixedLayout {
  bool transformed = false;
  FixedInput position, normal, diffuse, specular;
  std::array<FixedInput, 8> coordinates;
  unsigned size = 0;  // bytes a vertex needs
};

// An FVF's layout; false for a layout the pipeline cannot draw.
bool LayoutOfFvf(DWORD fvf, FixedLayout* layout) {
  constexpr DWORD kKnown = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                           D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u;
  if ((fvf & ~kKnown) != 0) return false;
  unsigned offset = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position == D3DFVF_XYZRHW) {
    layout->transformed = true;
    layout->position = {4, false, 0};
    offset = 16;
  } else if (position == D3DFVF_XYZW) {
    layout->position = {4, false, 0};
    offset = 16;
  } else if (position >= D3DFVF_XYZ && position <= D3DFVF_XYZB5 && (position & 1) == 0 && position != D3DFVF_XYZRHW) {
    // XYZ, then the blend weights of XYZB1..5, which are skipped.
    layout->position = {3, false, 0};
    offset = 12 + (position == D3DFVF_XYZ ? 0 : ((position - D3DFVF_XYZB1) / 2 + 1) * 4);
  } else {
    return false;
  }
  if ((fvf & D3DFVF_NORMAL) != 0) {
    layout->normal = {3, false, offset};
    offset += 12;
  }
  if ((fvf & D3DFVF_PSIZE) != 0) offset += 4;
  if ((fvf & D3DFVF_DIFFUSE) != 0) {
    layout->diffuse = {0, true, offset};
    offset += 4;
  }
  if ((fvf & D3DFVF_SPECULAR) != 0) {
    layout->specular = {0, true, offset};
    offset += 4;
  }
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return false;
  for (DWORD set = 0; set < sets; ++set) {
    static constexpr unsigned kFloats[4] = {2, 3, 4, 1};
    const unsigned floats = kFloats[(fvf >> (set * 2 + 16)) & 3];
    layout->coordinates[set] = {floats, false, offset};
    offset += floats * 4;
  }
  layout->size = offset;
  return true;
}

// A declaration's layout: positions, normals, the two colours and the
// coordinate sets 0..7 it holds; other elements are not read.
bool LayoutOfDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements, FixedLayout* layout) {
  for (const D3DVERTEXELEMENT9& element : elements) {
    FixedInput input;
    input.offset = element.Offset;
    unsigned bytes = 0;
    switch (element.Type) {
      case D3DDECLTYPE_FLOAT1: case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_FLOAT3: case D3DDECLTYPE_FLOAT4:
        input.floats = static_cast<unsigned>(element.Type) + 1;
        bytes = input.floats * 4;
        break;
      case D3DDECLTYPE_D3DCOLOR:
        input.colour = true;
        bytes = 4;
        break;
      default:
        continue;
    }
    const bool isColour = input.colour;
    switch (element.Usage) {
      case D3DDECLUSAGE_POSITION:
      case D3DDECLUSAGE_POSITIONT:
        if (element.UsageIndex != 0) continue;
        if (isColour || input.floats < 2) return false;
        layout->transformed = element.Usage == D3DDECLUSAGE_POSITIONT;
        layout->position = input;
        break;
      case D3DDECLUSAGE_NORMAL:
        if (element.UsageIndex != 0 || isColour || input.floats < 3) continue;
        input.floats = 3;
        layout->normal = input;
        break;
      case D3DDECLUSAGE_COLOR:
        if (element.UsageIndex > 1) continue;
        (element.UsageIndex == 0 ? layout->diffuse : layout->specular) = input;
        break;
      case D3DDECLUSAGE_TEXCOORD:
        if (element.UsageIndex > 7 || isColour) continue;
        layout->coordinates[element.UsageIndex] = input;
        break;
      default:
        continue;
    }
    layout->size = std::max(layout->size, static_cast<unsigned>(element.Offset) + bytes);
  }
  return layout->position.present();
}

// ---- the key ---------------------------------------------------------------

bool KnownOperation(DWORD op) {
  switch (op) {
    case D3DTOP_DISABLE: case D3DTOP_SELECTARG1: case D3DTOP_SELECTARG2: case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X: case D3DTOP_MODULATE4X: case D3DTOP_ADD: case D3DTOP_SUBTRACT:
    case D3DTOP_BLENDDIFFUSEALPHA: case D3DTOP_BLENDTEXTUREALPHA: case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
      return true;
    default:
      return false;
  }
}

bool KnownArgument(DWORD argument) {
  return (argument & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0 &&
         (argument & D3DTA_SELECTMASK) <= D3DTA_TEMP;
}

// Which arguments an operation reads: bit 0 the first, bit 1 the second.
unsigned ArgumentsRead(DWORD op) {
  switch (op) {
    case D3DTOP_DISABLE: return 0;
    case D3DTOP_SELECTARG1: return 1;
    case D3DTOP_SELECTARG2: return 2;
    default: return 3;
  }
}

// What the key reads, gathered by the device.
struct FixedSettings {
  const FixedLayout* layout = nullptr;
  const FixedFunctionStates* fixed = nullptr;
  std::array<unsigned, kFixedStageCount> textureKinds{};  // 0 none, 1 plain, 2 cube, 3 volume
  std::array<DWORD, kMaxFixedLights> lightTypes{};        // of the enabled lights in use, 0 after them
  DWORD lighting = 0, specularEnable = 0, localViewer = 0, normalize = 0, colourVertex = 0;
  DWORD diffuseSource = 0, specularSource = 0, ambientSource = 0, emissiveSource = 0;
  DWORD fogEnable = 0, fogVertexMode = 0, fogTableMode = 0;
  DWORD alphaTest = 0, alphaFunction = 0, shadeMode = 0;
};

std::uint64_t Bits(std::uint64_t value, unsigned at) { return value << at; }
std::uint64_t Field(std::uint64_t word, unsigned at, unsigned bits) { return (word >> at) & ((1ull << bits) - 1); }


// The key of the settings; false when a stage holds an operation or
// argument the pipeline does not know. With `forPixelProgram` a pixel
// program stands in for the stages, the alpha test and the fog blend: the
// stages give only the coordinates they read (every stage's, with its set
// and transform), and the key keeps only what the vertex stage computes.
bool MakeFixedKey(const FixedSettings& settings, FixedKey* key, bool forPixelProgram = false) {
  const FixedLayout& layout = *settings.layout;
  std::uint64_t vertex = Bits(layout.transformed, 0) | Bits(layout.normal.present(), 1) |
                         Bits(layout.diffuse.present(), 2) | Bits(layout.specular.present(), 3) |
                         Bits(layout.position.floats, 4);
  for (unsigned set = 0; set < 8; ++set) vertex |= Bits(layout.coordinates[set].floats, 8 + set * 3);
  key->words[0] = vertex;

  std::uint64_t rest = 0;
  const bool lit = !layout.transformed && settings.lighting != 0;
  if (lit) {
    rest |= 1;
    for (unsigned i = 0; i < kMaxFixedLights; ++i) rest |= Bits(settings.lightTypes[i] & 3, 1 + i * 2);
    // A colour source counts only with COLORVERTEX on and the vertex holding
    // that colour; otherwise the material's colour is used.
    auto source = [&](DWORD value) -> std::uint64_t {
      if (settings.colourVertex == 0) return D3DMCS_MATERIAL;
      if (value == D3DMCS_COLOR1 && layout.diffuse.present()) return D3DMCS_COLOR1;
      if (value == D3DMCS_COLOR2 && layout.specular.present()) return D3DMCS_COLOR2;
      return D3DMCS_MATERIAL;
    };
    rest |= Bits(source(settings.diffuseSource), 17) | Bits(source(settings.specularSource), 19) |
            Bits(source(settings.ambientSource), 21) | Bits(source(settings.emissiveSource), 23);
    rest |= Bits(settings.localViewer != 0, 26) | Bits(settings.normalize != 0, 27);
  }
  rest |= Bits(settings.specularEnable != 0, 25);
  if (settings.fogEnable != 0) {
    std::uint64_t fog = 0;
    if (settings.fogTableMode >= D3DFOG_EXP && settings.fogTableMode <= D3DFOG_LINEAR) {
      fog = 4 + settings.fogTableMode;
    } else if (!layout.transformed && settings.fogVertexMode >= D3DFOG_EXP &&
               settings.fogVertexMode <= D3DFOG_LINEAR) {
      fog = settings.fogVertexMode;
    } else if (layout.specular.present()) {
      fog = 4;
    }
    rest |= Bits(fog, 28);
  }
  if (settings.alphaTest != 0 && settings.alphaFunction >= D3DCMP_NEVER && settings.alphaFunction < D3DCMP_ALWAYS) {
    rest |= Bits(settings.alphaFunction, 31);
  }
  rest |= Bits(settings.shadeMode == D3DSHADE_FLAT, 35);
  key->words[1] = rest;
  if (forPixelProgram) {
    // No alpha test and no table fog here; vertex fog still gives the
    // program its factor.
    rest &= ~(Bits(15, 31));
    if (Field(rest, 28, 3) >= 5) rest &= ~Bits(7, 28);
    key->words[1] = rest;
    for (unsigned stage = 0; stage < kFixedStageCount; ++stage) {
      const auto& st = settings.fixed->stages[stage];
      std::uint64_t word = Bits(1, 63) | Bits(st[D3DTSS_TEXCOORDINDEX] & 7, 35);
      const DWORD count = st[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
      if (count >= D3DTTFF_COUNT1 && count <= D3DTTFF_COUNT4) word |= Bits(count, 38);
      key->words[2 + stage] = word;
    }
    return true;
  }

  for (unsigned stage = 0; stage < kFixedStageCount; ++stage) {
    const auto& st = settings.fixed->stages[stage];
    const DWORD colourOp = st[D3DTSS_COLOROP];
    if (!KnownOperation(colourOp) || colourOp == D3DTOP_DISABLE) {
      if (colourOp != D3DTOP_DISABLE) return false;
      break;
    }
    DWORD alphaOp = st[D3DTSS_ALPHAOP];
    if (!KnownOperation(alphaOp)) return false;
    // Arguments an operation does not read do not change the program.
    auto argument = [&](DWORD op, unsigned which, DWORD value, bool* known) -> std::uint64_t {
      if ((ArgumentsRead(op) & (1u << which)) == 0) return 0;
      if (!KnownArgument(value)) *known = false;
      return value & 0x3F;
    };
    bool known = true;
    std::uint64_t word = Bits(colourOp, 0) | Bits(argument(colourOp, 0, st[D3DTSS_COLORARG1], &known), 5) |
                         Bits(argument(colourOp, 1, st[D3DTSS_COLORARG2], &known), 11) | Bits(alphaOp, 17) |
                         Bits(argument(alphaOp, 0, st[D3DTSS_ALPHAARG1], &known), 22) |
                         Bits(argument(alphaOp, 1, st[D3DTSS_ALPHAARG2], &known), 28);
    if (!known) return false;
    word |= Bits((st[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP, 34);
    word |= Bits(st[D3DTSS_TEXCOORDINDEX] & 7, 35);
    const DWORD flags = st[D3DTSS_TEXTURETRANSFORMFLAGS];
    const DWORD count = flags & 0xFF;
    if (count >= D3DTTFF_COUNT1 && count <= D3DTTFF_COUNT4) {
      word |= Bits(count, 38) | Bits((flags & D3DTTFF_PROJECTED) != 0, 41);
    }
    word |= Bits(settings.textureKinds[stage], 42);
    key->words[2 + stage] = word;
  }
  return true;
}

// ---- the generator ---------------------------------------------------------

std::string Number(unsigned value) { return std::to_string(value); }

// The uniforms a program may use, by name; locations are looked up once.
enum FixedUniform {
  kViewportOrigin, kViewportSize, kHalfPixel, kWorldView, kProjection, kNormalMatrix, kTextureMatrix,
  kLightDiffuse, kLightSpecular, kLightAmbient, kLightPosition, kLightDirection, kLightAttenuation, kLightSpot,
  kMaterialDiffuse, kMaterialAmbient, kMaterialSpecular, kMaterialEmissive, kMaterialPower, kGlobalAmbient,
  kFogParameters, kFogColour, kTextureFactor, kAlphaReference, kUniformCount
};
constexpr const char* kUniformNames[kUniformCount] = {
    "viewportOrigin", "viewportSize", "halfPixel", "worldView", "projection", "normalMatrix", "textureMatrix[0]",
    "lightDiffuse[0]", "lightSpecular[0]", "lightAmbient[0]", "lightPosition[0]", "lightDirection[0]",
    "lightAttenuation[0]", "lightSpot[0]", "materialDiffuse", "materialAmbient", "materialSpecular",
    "materialEmissive", "materialPower", "globalAmbient", "fogParameters", "fogColour", "textureFactor",
    "alphaReference"};

// The fog factor of a depth `d` for fog mode `mode` (fogParameters: start,
// end, density, 1 / (end - start)).
std::string FogFormula(unsigned mode, const std::string& d) {
  if (mode == D3DFOG_LINEAR) return "clamp((fogParameters.y - " + d + ") * fogParameters.w, 0.0, 1.0)";
  if (mode == D3DFOG_EXP) return "clamp(exp(-fogParameters.z * " + d + "), 0.0, 1.0)";
  return "clamp(exp(-(fogParameters.z * " + d + ") * (fogParameters.z * " + d + ")), 0.0, 1.0)";
}

// One input of a pixel program the fixed vertex stage feeds: its GLSL type
// (float, vec2, vec3 or vec4) and name.
struct PixelInput {
  std::string type, name;
};

// The inputs a pixel program declares at its top level ("in vec4 v_COLOR0;").
std::vector<PixelInput> PixelInputsOf(const std::string& source) {
  std::vector<PixelInput> inputs;
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(at, end - at);
    at = end + 1;
    std::size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos) continue;
    if (line.compare(p, 5, "flat ") == 0) p = line.find_first_not_of(" \t", p + 5);
    if (p == std::string::npos || line.compare(p, 3, "in ") != 0) continue;
    const std::size_t typeStart = line.find_first_not_of(" \t", p + 3);
    if (typeStart == std::string::npos) continue;
    const std::size_t typeEnd = line.find_first_of(" \t", typeStart);
    if (typeEnd == std::string::npos) continue;
    const std::size_t nameStart = line.find_first_not_of(" \t", typeEnd);
    const std::size_t nameEnd = line.find(';', typeEnd);
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd <= nameStart) continue;
    PixelInput input{line.substr(typeStart, typeEnd - typeStart), line.substr(nameStart, nameEnd - nameStart)};
    while (!input.name.empty() && (input.name.back() == ' ' || input.name.back() == '\t')) input.name.pop_back();
    if (input.type == "float" || input.type == "vec2" || input.type == "vec3" || input.type == "vec4") {
      inputs.push_back(input);
    }
  }
  return inputs;
}

// What the fixed vertex stage hands a pixel program's input, as a vec4: the
// diffuse and specular colours, the stages' coordinates, the fog factor and
// depth, the view-space position and normal; zeros for anything else.
std::string FeedOf(const std::string& name) {
  if (name == "v_COLOR0") return "vDiffuse";
  if (name == "v_COLOR1") return "vSpecular";
  if (name == "v_FOG") return "vec4(vFog)";
  if (name == "v_DEPTH") return "vec4(vDepth)";
  if (name == "v_VIEWPOSITION") return "vec4(vViewPosition, 1.0)";
  if (name == "v_VIEWNORMAL") return "vec4(vViewNormal, 0.0)";
  const std::string coordinate = "v_TEXCOORD";
  if (name.size() == coordinate.size() + 1 && name.compare(0, coordinate.size(), coordinate) == 0 &&
      name.back() >= '0' && name.back() <= '7') {
    return "vCoordinate" + name.substr(coordinate.size());
  }
  return "vec4(0.0)";
}

// The fixed vertex stage: with `feeds`, it hands its results to a pixel
// program's inputs instead of to the fixed pixel stage's.
std::string VertexSource(const FixedKey& key, const std::vector<PixelInput>* feeds = nullptr) {
  const std::uint64_t vertex = key.words[0];
  const std::uint64_t rest = key.words[1];
  const bool transformed = Field(vertex, 0, 1) != 0;
  const bool hasNormal = Field(vertex, 1, 1) != 0;
  const bool hasDiffuse = Field(vertex, 2, 1) != 0;
  const bool hasSpecular = Field(vertex, 3, 1) != 0;
  const bool lit = Field(rest, 0, 1) != 0;
  const unsigned fog = static_cast<unsigned>(Field(rest, 28, 3));
  const char* flat = Field(rest, 35, 1) != 0 ? "flat " : "";
  std::string s = "#version 330 core\n";
  s += "layout(location = 0) in vec4 inPosition;\n";
  if (hasNormal) s += "layout(location = 1) in vec3 inNormal;\n";
  if (hasDiffuse) s += "layout(location = 2) in vec4 inDiffuse;\n";
  if (hasSpecular) s += "layout(location = 3) in vec4 inSpecular;\n";
  for (unsigned set = 0; set < 8; ++set) {
    if (Field(vertex, 8 + set * 3, 3) != 0) {
      s += "layout(location = " + Number(4 + set) + ") in vec4 inCoordinate" + Number(set) + ";\n";
    }
  }
  s += "uniform vec2 viewportOrigin;\nuniform vec2 viewportSize;\nuniform vec2 halfPixel;\n";
  s += "uniform mat4 worldView;\nuniform mat4 projection;\nuniform mat3 normalMatrix;\n";
  s += "uniform mat4 textureMatrix[8];\n";
  s += "uniform vec4 lightDiffuse[8];\nuniform vec4 lightSpecular[8];\nuniform vec4 lightAmbient[8];\n";
  s += "uniform vec4 lightPosition[8];\nuniform vec4 lightDirection[8];\nuniform vec4 lightAttenuation[8];\n";
  s += "uniform vec4 lightSpot[8];\n";
  s += "uniform vec4 materialDiffuse;\nuniform vec4 materialAmbient;\nuniform vec4 materialSpecular;\n";
  s += "uniform vec4 materialEmissive;\nuniform float materialPower;\nuniform vec4 globalAmbient;\n";
  s += "uniform vec4 fogParameters;\n";
  if (feeds == nullptr) {
    s += std::string(flat) + "out vec4 vDiffuse;\n" + flat + "out vec4 vSpecular;\n";
    s += "out float vFog;\nout float vDepth;\n";
  } else {
    s += "vec4 vDiffuse;\nvec4 vSpecular;\nfloat vFog;\nfloat vDepth;\n";
    s += "vec3 vViewPosition = vec3(0.0);\nvec3 vViewNormal = vec3(0.0);\n";
    for (const PixelInput& input : *feeds) {
      const bool colour = input.name == "v_COLOR0" || input.name == "v_COLOR1";
      s += std::string(colour ? flat : "") + "out " + input.type + " " + input.name + ";\n";
    }
  }
  const char* coordinateKind = feeds == nullptr ? "out vec4 vCoordinate" : "vec4 vCoordinate";
  for (unsigned stage = 0; stage < kFixedStageCount && key.words[2 + stage] != 0; ++stage) {
    s += coordinateKind + Number(stage) + ";\n";
  }
  s += "void main() {\n";
  s += std::string("  vec4 diffuseIn = ") + (hasDiffuse ? "inDiffuse" : "vec4(1.0)") + ";\n";
  s += std::string("  vec4 specularIn = ") + (hasSpecular ? "inSpecular" : "vec4(0.0)") + ";\n";
  if (transformed) {
    s += "  vec2 window = inPosition.xy + vec2(0.5);\n"
         "  vec2 device = (window - viewportOrigin) / viewportSize * 2.0 - 1.0;\n"
         "  float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
         "  gl_Position = vec4(device * w, (inPosition.z * 2.0 - 1.0) * w, w);\n"
         "  vDepth = inPosition.z;\n";
  } else {
    s += Field(vertex, 4, 3) == 4 ? "  vec4 view = worldView * inPosition;\n"
                                  : "  vec4 view = worldView * vec4(inPosition.xyz, 1.0);\n";
    // Direct3D's clip space has y up and depth 0..1; GL's rows run the
    // other way (row 0 is Direct3D's top row) and depth is -1..1.
    s += "  vec4 p = projection * view;\n"
         "  gl_Position = vec4(p.x + halfPixel.x * p.w, -p.y + halfPixel.y * p.w, 2.0 * p.z - p.w, p.w);\n"
         "  vDepth = view.z;\n";
    if (feeds != nullptr) {
      s += "  vViewPosition = view.xyz;\n";
      if (hasNormal) s += "  vViewNormal = normalMatrix * inNormal;\n";
    }
  }
  if (lit) {
    static constexpr const char* kSources[3] = {"material", "diffuseIn", "specularIn"};
    auto source = [&](unsigned at, const char* material) {
      const unsigned value = static_cast<unsigned>(Field(rest, at, 2));
      return value == 0 ? std::string(material) : std::string(kSources[value]);
    };
    s += "  vec4 mDiffuse = " + source(17, "materialDiffuse") + ";\n";
    s += "  vec4 mSpecular = " + source(19, "materialSpecular") + ";\n";
    s += "  vec4 mAmbient = " + source(21, "materialAmbient") + ";\n";
    s += "  vec4 mEmissive = " + source(23, "materialEmissive") + ";\n";
    s += std::string("  vec3 N = ") + (hasNormal ? "normalMatrix * inNormal" : "vec3(0.0)") + ";\n";
    if (Field(rest, 27, 1) != 0) s += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
    s += Field(rest, 26, 1) != 0 ? "  vec3 V = length(view.xyz) > 0.0 ? normalize(-view.xyz) : vec3(0.0, 0.0, -1.0);\n"
                                 : "  vec3 V = vec3(0.0, 0.0, -1.0);\n";
    s += "  vec3 ambientSum = vec3(0.0);\n  vec3 diffuseSum = vec3(0.0);\n  vec3 specularSum = vec3(0.0);\n";
    for (unsigned i = 0; i < kMaxFixedLights; ++i) {
      const unsigned type = static_cast<unsigned>(Field(rest, 1 + i * 2, 2));
      if (type == 0) continue;
      const std::string n = Number(i);
      s += "  {\n    vec3 L;\n    float factor = 1.0;\n";
      if (type == D3DLIGHT_DIRECTIONAL) {
        s += "    L = -lightDirection[" + n + "].xyz;\n";
      } else {
        s += "    vec3 toLight = lightPosition[" + n + "].xyz - view.xyz;\n"
             "    float d = length(toLight);\n"
             "    L = d > 0.0 ? toLight / d : vec3(0.0);\n"
             "    vec4 a = lightAttenuation[" + n + "];\n"
             "    factor = d <= lightPosition[" + n + "].w ? 1.0 / max(a.x + a.y * d + a.z * d * d, 1e-20) : 0.0;\n";
        if (type == D3DLIGHT_SPOT) {
          s += "    float rho = dot(-L, lightDirection[" + n + "].xyz);\n"
               "    vec4 cone = lightSpot[" + n + "];\n"
               "    float spot = rho > cone.x ? 1.0 : rho <= cone.y ? 0.0\n"
               "        : pow(clamp((rho - cone.y) / max(cone.x - cone.y, 1e-7), 0.0, 1.0), cone.z);\n"
               "    factor *= spot;\n";
        }
      }
      s += "    float NdotL = max(dot(N, L), 0.0);\n"
           "    ambientSum += lightAmbient[" + n + "].rgb * factor;\n"
           "    diffuseSum += lightDiffuse[" + n + "].rgb * NdotL * factor;\n";
      if (Field(rest, 25, 1) != 0) {
        s += "    if (NdotL > 0.0) {\n"
             "      vec3 H = normalize(L + V);\n"
             "      float NdotH = max(dot(N, H), 0.0);\n"
             "      float shine = NdotH > 0.0 ? pow(NdotH, materialPower) : (materialPower == 0.0 ? 1.0 : 0.0);\n"
             "      specularSum += lightSpecular[" + n + "].rgb * shine * factor;\n"
             "    }\n";
      }
      s += "  }\n";
    }
    s += "  vDiffuse = vec4(clamp(mEmissive.rgb + mAmbient.rgb * (globalAmbient.rgb + ambientSum) +\n"
         "                        mDiffuse.rgb * diffuseSum, 0.0, 1.0), clamp(mDiffuse.a, 0.0, 1.0));\n"
         "  vSpecular = vec4(clamp(mSpecular.rgb * specularSum, 0.0, 1.0), clamp(mSpecular.a, 0.0, 1.0));\n";
  } else {
    s += "  vDiffuse = diffuseIn;\n  vSpecular = specularIn;\n";
  }
  if (fog >= 1 && fog <= 3) {
    s += "  vFog = " + FogFormula(fog, "view.z") + ";\n";
  } else if (fog == 4) {
    s += "  vFog = specularIn.a;\n";
  } else {
    s += "  vFog = 1.0;\n";
  }
  for (unsigned stage = 0; stage < kFixedStageCount && key.words[2 + stage] != 0; ++stage) {
    const std::uint64_t word = key.words[2 + stage];
    const unsigned set = static_cast<unsigned>(Field(word, 35, 3));
    const unsigned floats = static_cast<unsigned>(Field(vertex, 8 + set * 3, 3));
    const unsigned count = static_cast<unsigned>(Field(word, 38, 3));
    const std::string out = "vCoordinate" + Number(stage);
    const std::string in = "inCoordinate" + Number(set);
    // A set is padded with a 1 after its last float, so that the matrix row
    // after the set's own rows translates it.
    std::string padded;
    switch (floats) {
      case 0: padded = "vec4(0.0)"; break;
      case 1: padded = "vec4(" + in + ".x, 1.0, 0.0, 0.0)"; break;
      case 2: padded = "vec4(" + in + ".xy, 1.0, 0.0)"; break;
      case 3: padded = "vec4(" + in + ".xyz, 1.0)"; break;
      default: padded = in; break;
    }
    if (count != 0) {
      s += "  " + out + " = textureMatrix[" + Number(stage) + "] * " + padded + ";\n";
    } else {
      s += "  " + out + " = " + padded + ";\n";
    }
  }
  if (feeds != nullptr) {
    for (const PixelInput& input : *feeds) {
      static constexpr const char* kParts[] = {".x", ".xy", ".xyz", ""};
      const int part = input.type == "float" ? 0 : input.type == "vec2" ? 1 : input.type == "vec3" ? 2 : 3;
      s += "  " + input.name + " = (" + FeedOf(input.name) + ")" + kParts[part] + ";\n";
    }
  }
  s += "}\n";
  return s;
}

// An argument as a vec4 expression.
std::string ArgumentOf(unsigned argument, unsigned stage) {
  std::string value;
  switch (argument & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: value = "diffuse"; break;
    case D3DTA_CURRENT: value = "current"; break;
    case D3DTA_TEXTURE: value = "texel" + Number(stage); break;
    case D3DTA_TFACTOR: value = "textureFactor"; break;
    case D3DTA_SPECULAR: value = "specular"; break;
    default: value = "temp"; break;
  }
  if ((argument & D3DTA_COMPLEMENT) != 0) value = "(vec4(1.0) - " + value + ")";
  if ((argument & D3DTA_ALPHAREPLICATE) != 0) value = value + ".aaaa";
  return value;
}

// An operation on two arguments (expressions of one swizzle `part`).
std::string OperationOf(unsigned op, const std::string& a1, const std::string& a2, unsigned stage) {
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", texel" + Number(stage) + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", textureFactor.a)";
    default: return "mix(" + a2 + ", " + a1 + ", current.a)";  // BLENDCURRENTALPHA
  }
}

// Whether an operation with its arguments reads the stage's texture.
bool ReadsTexture(unsigned op, unsigned a1, unsigned a2) {
  const unsigned read = ArgumentsRead(op);
  return op == D3DTOP_BLENDTEXTUREALPHA || ((read & 1) != 0 && (a1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
         ((read & 2) != 0 && (a2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
}

std::string PixelSource(const FixedKey& key) {
  const std::uint64_t rest = key.words[1];
  const unsigned fog = static_cast<unsigned>(Field(rest, 28, 3));
  const unsigned alphaFunction = static_cast<unsigned>(Field(rest, 31, 4));
  const char* flat = Field(rest, 35, 1) != 0 ? "flat " : "";
  static constexpr const char* kSamplers[4] = {"", "sampler2D", "samplerCube", "sampler3D"};
  std::string s = "#version 330 core\n";
  s += std::string(flat) + "in vec4 vDiffuse;\n" + flat + "in vec4 vSpecular;\n";
  s += "in float vFog;\nin float vDepth;\n";
  s += "uniform vec4 textureFactor;\nuniform float alphaReference;\nuniform vec4 fogColour;\n";
  s += "uniform vec4 fogParameters;\n";
  unsigned stages = 0;
  while (stages < kFixedStageCount && key.words[2 + stages] != 0) ++stages;
  for (unsigned stage = 0; stage < stages; ++stage) {
    const unsigned kind = static_cast<unsigned>(Field(key.words[2 + stage], 42, 2));
    s += "in vec4 vCoordinate" + Number(stage) + ";\n";
    if (kind != 0) s += std::string("uniform ") + kSamplers[kind] + " stage" + Number(stage) + ";\n";
  }
  s += "out vec4 target;\nvoid main() {\n";
  s += "  vec4 diffuse = vDiffuse;\n  vec4 specular = vSpecular;\n";
  s += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n";
  for (unsigned stage = 0; stage < stages; ++stage) {
    const std::uint64_t word = key.words[2 + stage];
    const std::string n = Number(stage);
    const unsigned kind = static_cast<unsigned>(Field(word, 42, 2));
    const unsigned count = static_cast<unsigned>(Field(word, 38, 3));
    const bool projected = Field(word, 41, 1) != 0;
    if (kind != 0) {
      std::string coordinate = "vCoordinate" + n;
      if (projected && count >= 2) {
        static constexpr const char* kLast[5] = {"", ".x", ".y", ".z", ".w"};
        coordinate = "(" + coordinate + " / " + coordinate + kLast[count] + ")";
      }
      s += "  vec4 texel" + n + " = texture(stage" + n + ", " + coordinate + (kind == 1 ? ".xy" : ".xyz") + ");\n";
    }
    const auto colourOp = static_cast<unsigned>(Field(word, 0, 5));
    const auto colour1 = static_cast<unsigned>(Field(word, 5, 6));
    const auto colour2 = static_cast<unsigned>(Field(word, 11, 6));
    const auto alphaOp = static_cast<unsigned>(Field(word, 17, 5));
    const auto alpha1 = static_cast<unsigned>(Field(word, 22, 6));
    const auto alpha2 = static_cast<unsigned>(Field(word, 28, 6));
    std::string rgb = "current.rgb";
    if (kind != 0 || !ReadsTexture(colourOp, colour1, colour2)) {
      rgb = OperationOf(colourOp, ArgumentOf(colour1, stage) + ".rgb", ArgumentOf(colour2, stage) + ".rgb", stage);
    }
    std::string alpha = "current.a";
    if (alphaOp != D3DTOP_DISABLE && (kind != 0 || !ReadsTexture(alphaOp, alpha1, alpha2))) {
      alpha = OperationOf(alphaOp, ArgumentOf(alpha1, stage) + ".a", ArgumentOf(alpha2, stage) + ".a", stage);
    }
    const char* result = Field(word, 34, 1) != 0 ? "temp" : "current";
    s += std::string("  ") + result + " = clamp(vec4(" + rgb + ", " + alpha + "), 0.0, 1.0);\n";
  }
  if (Field(rest, 25, 1) != 0) s += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  if (alphaFunction != 0) {
    static constexpr const char* kCompare[8] = {"", "false", "value < alphaReference", "value == alphaReference",
                                                "value <= alphaReference", "value > alphaReference",
                                                "value != alphaReference", "value >= alphaReference"};
    s += "  float value = floor(current.a * 255.0 + 0.5);\n";
    s += std::string("  if (!(") + kCompare[alphaFunction] + ")) discard;\n";
  }
  if (fog != 0) {
    const std::string f = fog >= 5 ? FogFormula(fog - 4, "vDepth") : "clamp(vFog, 0.0, 1.0)";
    s += "  current.rgb = mix(fogColour.rgb, current.rgb, " + f + ");\n";
  }
  s += "  target = current;\n}\n";
  return s;
}

// ---- values ----------------------------------------------------------------

using Matrix = std::array<float, 16>;  // Direct3D's rows, one after the other

Matrix MatrixOf(const D3DMATRIX& m) {
  Matrix out{};
  std::memcpy(out.data(), m.m, sizeof out);
  return out;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[row * 4 + k] * b[k * 4 + column];
      out[row * 4 + column] = sum;
    }
  }
  return out;
}

// A row vector (x, y, z, w) times the matrix.
std::array<float, 4> Transform(const Matrix& m, float x, float y, float z, float w) {
  std::array<float, 4> out{};
  for (int column = 0; column < 4; ++column) {
    out[column] = x * m[column] + y * m[4 + column] + z * m[8 + column] + w * m[12 + column];
  }
  return out;
}

// The matrix that takes normals as the world-view matrix takes positions:
// the inverse transpose of its upper 3 x 3 (the 3 x 3 itself when that has
// no inverse), as Direct3D's rows.
std::array<float, 9> NormalMatrixOf(const Matrix& m) {
  const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float det = a * A + b * B + c * C;
  if (std::fabs(det) < 1e-20f) return {a, b, c, d, e, f, g, h, i};
  const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  // inverse = adjugate / det, adjugate = transpose of the cofactors; its
  // transpose is the cofactors over det.
  return {A / det, B / det, C / det, D / det, E / det, F / det, G / det, H / det, I / det};
}

void ColourOf(D3DCOLOR colour, float out[4]) {
  out[0] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(colour & 0xFF) / 255.0f;
  out[3] = static_cast<float>(colour >> 24) / 255.0f;
}

float FloatOf(DWORD bits) {
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Linear fog's scale 1 / (end - start). Fog that starts where it ends fogs
// nothing before that distance and everything from it, the limit of the
// formula: its range becomes a step of 2^-20 of the distances (at least
// 2^-20), narrower than the depths can tell apart, and so does any range
// narrower than that, so the scale stays finite however far the fog lies.
float LinearFogScale(float start, float end) {
  constexpr float kStepFraction = 1.0f / 1048576.0f;
  const float step = std::max({std::fabs(start), std::fabs(end), 1.0f}) * kStepFraction;
  const float range = end - start;
  return 1.0f / (std::fabs(range) < step ? step : range);
}

unsigned TextureKindOf(TextureStore* store) {
  if (store == nullptr || store->gl == 0) return 0;
  switch (store->type) {
    case D3DRTYPE_TEXTURE: return 1;
    case D3DRTYPE_CUBETEXTURE: return 2;
    case D3DRTYPE_VOLUMETEXTURE: return 3;
    default: return 0;
  }
}

}  // namespace

std::size_t FixedKeyHash::operator()(const FixedKey& key) const {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint64_t word : key.words) {
    hash ^= word;
    hash *= 0x100000001B3ull;
    hash ^= hash >> 29;
  }
  return static_cast<std::size_t>(hash);
}

FixedProgram* Device::FixedProgramFor(const FixedKey& key) {
  auto found = fixedPrograms_.find(key);
  if (found != fixedPrograms_.end()) return found->second.program != 0 ? &found->second : nullptr;
  // A key whose program does not link is remembered too, and not tried again.
  FixedProgram& made = fixedPrograms_[key];
  ++fixedProgramLinks_;
  const GLuint vertex = Gl::CompileShader(GL_VERTEX_SHADER, VertexSource(key), "of the Direct3D 9 fixed pipeline");
  const GLuint pixel = Gl::CompileShader(GL_FRAGMENT_SHADER, PixelSource(key), "of the Direct3D 9 fixed pipeline");
  if (vertex == 0 || pixel == 0) {
    if (vertex != 0) glDeleteShader(vertex);
    if (pixel != 0) glDeleteShader(pixel);
    return nullptr;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, pixel);
  glBindFragDataLocation(program, 0, "target");
  if (!Gl::LinkProgram(program, vertex, pixel, "of the Direct3D 9 fixed pipeline")) return nullptr;
  made.program = program;
  made.uniforms.resize(kUniformCount);
  for (int i = 0; i < kUniformCount; ++i) made.uniforms[i] = glGetUniformLocation(program, kUniformNames[i]);
  glUseProgram(program);
  for (unsigned stage = 0; stage < kFixedStageCount; ++stage) {
    const GLint location = glGetUniformLocation(program, ("stage" + Number(stage)).c_str());
    if (location >= 0) glUniform1i(location, static_cast<GLint>(stage));
  }
  return &made;
}

LinkedProgram* Device::FixedVertexProgramFor(const FixedKey& key, PixelShader* pixel) {
  const bool flat = Field(key.words[1], 35, 1) != 0;
  // Kept beside the shader pairs: no shader's byte code starts with a zero
  // byte, so the key of the fixed stage never meets a vertex shader's.
  std::string vertexKey(1, '\0');
  vertexKey.append(reinterpret_cast<const char*>(key.words.data()), sizeof key.words);
  const auto pair = std::make_pair(vertexKey, flat ? pixel->key() + "\nflat" : pixel->key());
  auto found = programs_.find(pair);
  if (found != programs_.end()) return found->second.program != 0 ? &found->second : nullptr;
  // A pair that does not link is remembered too, and not tried again.
  LinkedProgram& linked = programs_[pair];
  ++programLinks_;
  const std::string pixelSource = ProgramSourceOf(pixel->descriptor(), flat);
  if (pixelSource.empty()) return nullptr;
  const std::vector<PixelInput> feeds = PixelInputsOf(pixelSource);
  const std::string what = "of the Direct3D 9 fixed pipeline with " + pixel->descriptor().program;
  const GLuint vertex = Gl::CompileShader(GL_VERTEX_SHADER, VertexSource(key, &feeds), what);
  const GLuint fragment = Gl::CompileShader(GL_FRAGMENT_SHADER, pixelSource, pixel->descriptor().program);
  if (vertex == 0 || fragment == 0) {
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    return nullptr;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glBindFragDataLocation(program, 0, "o_Target0");
  if (!Gl::LinkProgram(program, vertex, fragment, what)) return nullptr;
  linked.program = program;
  LocateProgramUniforms(&linked);
  linked.fixedUniforms.resize(kUniformCount);
  for (int i = 0; i < kUniformCount; ++i) linked.fixedUniforms[i] = glGetUniformLocation(program, kUniformNames[i]);
  return &linked;
}

void Device::ReleaseFixed() {
  const bool gl = OnVideoThread() && Platform::Gl::IsStarted();
  for (auto& [key, made] : fixedPrograms_) {
    if (gl && made.program != 0) glDeleteProgram(made.program);
  }
  fixedPrograms_.clear();
}

HRESULT Device::DrawFixed(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
  FixedLayout layout;
  if (declarationLayout_ && declaration_ != nullptr) {
    if (!LayoutOfDeclaration(declaration_->elements(), &layout)) return D3DERR_INVALIDCALL;
  } else if (!LayoutOfFvf(fvf_, &layout)) {
    return D3DERR_INVALIDCALL;
  }
  if (stride < layout.size) return D3DERR_INVALIDCALL;

  auto state = [this](D3DRENDERSTATETYPE which) {
    DWORD value = 0;
    GetRenderState(which, &value);
    return value;
  };
  FixedSettings settings;
  settings.layout = &layout;
  settings.fixed = &fixed_;
  std::array<TextureStore*, kFixedStageCount> stores{};
  for (unsigned stage = 0; stage < kFixedStageCount; ++stage) {
    stores[stage] = textures_[stage] != nullptr ? StoreOf(textures_[stage]) : nullptr;
    settings.textureKinds[stage] = TextureKindOf(stores[stage]);
  }
  // The enabled lights in use, lowest indices first.
  std::array<const D3DLIGHT9*, kMaxFixedLights> lights{};
  unsigned lightCount = 0;
  for (const auto& [index, enabled] : fixed_.lightEnabled) {
    if (!enabled || lightCount == kMaxFixedLights) continue;
    const auto light = fixed_.lights.find(index);
    if (light == fixed_.lights.end()) continue;
    lights[lightCount] = &light->second;
    settings.lightTypes[lightCount] = light->second.Type;
    ++lightCount;
  }
  settings.lighting = state(D3DRS_LIGHTING);
  settings.specularEnable = state(D3DRS_SPECULARENABLE);
  settings.localViewer = state(D3DRS_LOCALVIEWER);
  settings.normalize = state(D3DRS_NORMALIZENORMALS);
  settings.colourVertex = state(D3DRS_COLORVERTEX);
  settings.diffuseSource = state(D3DRS_DIFFUSEMATERIALSOURCE);
  settings.specularSource = state(D3DRS_SPECULARMATERIALSOURCE);
  settings.ambientSource = state(D3DRS_AMBIENTMATERIALSOURCE);
  settings.emissiveSource = state(D3DRS_EMISSIVEMATERIALSOURCE);
  settings.fogEnable = state(D3DRS_FOGENABLE);
  settings.fogVertexMode = state(D3DRS_FOGVERTEXMODE);
  settings.fogTableMode = state(D3DRS_FOGTABLEMODE);
  settings.alphaTest = state(D3DRS_ALPHATESTENABLE);
  settings.alphaFunction = state(D3DRS_ALPHAFUNC);
  settings.shadeMode = state(D3DRS_SHADEMODE);
  const bool pixelProgram = pixelShader_ != nullptr;
  FixedKey key;
  if (!MakeFixedKey(settings, &key, pixelProgram)) return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;

  PrepareGl();
  GLuint program = 0;
  const std::vector<int>* uniforms = nullptr;
  LinkedProgram* linked = nullptr;
  if (pixelProgram) {
    linked = FixedVertexProgramFor(key, pixelShader_);
    if (linked != nullptr) program = linked->program, uniforms = &linked->fixedUniforms;
  } else if (FixedProgram* made = FixedProgramFor(key); made != nullptr) {
    program = made->program, uniforms = &made->uniforms;
  }
  if (program == 0 || !BindTargets(depth_ != nullptr)) {
    TouchedGl();
    return D3DERR_INVALIDCALL;
  }
  ApplyDrawState();
  glUseProgram(program);
  // A uniform the program lacks has location -1, which GL ignores.
  const std::vector<int>& u = *uniforms;

  // Positions.
  glUniform2f(u[kViewportOrigin], static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y));
  if (layout.transformed) {
    // Pre-transformed positions are window pixels, which the device must
    // place exactly: an edge given at a whole pixel must stay on it, or a
    // span that ends there gains or loses its last pixel. Through a
    // viewport whose sides are powers of two the trip to GL's device
    // coordinates and back is exact; the scissor keeps the draw inside the
    // real viewport.
    GLint largest[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    auto power = [](DWORD size, GLint limit) {
      DWORD side = 1;
      while (side < size) side <<= 1;
      return static_cast<GLint>(side) <= limit ? side : size;
    };
    const DWORD width = power(viewport_.Width, largest[0]);
    const DWORD height = power(viewport_.Height, largest[1]);
    glViewport(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height));
    LONG left = static_cast<LONG>(viewport_.X), top = static_cast<LONG>(viewport_.Y);
    LONG right = left + static_cast<LONG>(viewport_.Width), bottom = top + static_cast<LONG>(viewport_.Height);
    if (glIsEnabled(GL_SCISSOR_TEST)) {
      left = std::max(left, scissor_.left), top = std::max(top, scissor_.top);
      right = std::min(right, scissor_.right), bottom = std::min(bottom, scissor_.bottom);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, top, std::max<LONG>(right - left, 0), std::max<LONG>(bottom - top, 0));
    glUniform2f(u[kViewportSize], static_cast<float>(width), static_cast<float>(height));
  } else {
    glUniform2f(u[kViewportSize], static_cast<float>(viewport_.Width), static_cast<float>(viewport_.Height));
  }
  glUniform2f(u[kHalfPixel], 1.0f / static_cast<float>(std::max<DWORD>(viewport_.Width, 1)),
              1.0f / static_cast<float>(std::max<DWORD>(viewport_.Height, 1)));
  auto transform = [this](DWORD which) {
    D3DMATRIX m{};
    GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(which), &m);
    return MatrixOf(m);
  };
  const Matrix view = transform(D3DTS_VIEW);
  const Matrix worldView = Multiply(transform(D3DTS_WORLD), view);
  // Direct3D's rows read as GL's columns: GL's matrix times a column vector
  // is Direct3D's row vector times the matrix.
  glUniformMatrix4fv(u[kWorldView], 1, GL_FALSE, worldView.data());
  glUniformMatrix4fv(u[kProjection], 1, GL_FALSE, transform(D3DTS_PROJECTION).data());
  glUniformMatrix3fv(u[kNormalMatrix], 1, GL_FALSE, NormalMatrixOf(worldView).data());
  std::array<float, 16 * kFixedStageCount> textureMatrices{};
  for (unsigned stage = 0; stage < kFixedStageCount; ++stage) {
    const Matrix m = transform(D3DTS_TEXTURE0 + stage);
    std::copy(m.begin(), m.end(), textureMatrices.begin() + stage * 16);
  }
  glUniformMatrix4fv(u[kTextureMatrix], kFixedStageCount, GL_FALSE, textureMatrices.data());

  // Lights, in view space.
  if ((key.words[1] & 1) != 0) {
    std::array<std::array<float, 4 * kMaxFixedLights>, 7> values{};
    for (unsigned i = 0; i < lightCount; ++i) {
      const D3DLIGHT9& light = *lights[i];
      auto put = [&](int which, float a, float b, float c, float d) {
        values[which][i * 4] = a;
        values[which][i * 4 + 1] = b;
        values[which][i * 4 + 2] = c;
        values[which][i * 4 + 3] = d;
      };
      put(0, light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a);
      put(1, light.Specular.r, light.Specular.g, light.Specular.b, light.Specular.a);
      put(2, light.Ambient.r, light.Ambient.g, light.Ambient.b, light.Ambient.a);
      const auto position = Transform(view, light.Position.x, light.Position.y, light.Position.z, 1.0f);
      put(3, position[0], position[1], position[2], light.Range);
      auto direction = Transform(view, light.Direction.x, light.Direction.y, light.Direction.z, 0.0f);
      const float length =
          std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
      if (length > 0.0f) {
        for (int k = 0; k < 3; ++k) direction[k] /= length;
      }
      put(4, direction[0], direction[1], direction[2], 0.0f);
      put(5, light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f);
      put(6, std::cos(light.Theta / 2.0f), std::cos(light.Phi / 2.0f), light.Falloff, 0.0f);
    }
    const FixedUniform arrays[7] = {kLightDiffuse,   kLightSpecular,   kLightAmbient, kLightPosition,
                                    kLightDirection, kLightAttenuation, kLightSpot};
    for (int k = 0; k < 7; ++k) glUniform4fv(u[arrays[k]], kMaxFixedLights, values[k].data());
    const D3DMATERIAL9& m = fixed_.material;
    glUniform4f(u[kMaterialDiffuse], m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a);
    glUniform4f(u[kMaterialAmbient], m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a);
    glUniform4f(u[kMaterialSpecular], m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a);
    glUniform4f(u[kMaterialEmissive], m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a);
    glUniform1f(u[kMaterialPower], m.Power);
    float ambient[4];
    ColourOf(state(D3DRS_AMBIENT), ambient);
    glUniform4fv(u[kGlobalAmbient], 1, ambient);
  }

  // Fog, texture factor and alpha reference.
  const float fogStart = FloatOf(state(D3DRS_FOGSTART));
  const float fogEnd = FloatOf(state(D3DRS_FOGEND));
  glUniform4f(u[kFogParameters], fogStart, fogEnd, FloatOf(state(D3DRS_FOGDENSITY)),
              LinearFogScale(fogStart, fogEnd));
  float colour[4];
  ColourOf(state(D3DRS_FOGCOLOR), colour);
  glUniform4fv(u[kFogColour], 1, colour);
  ColourOf(state(D3DRS_TEXTUREFACTOR), colour);
  glUniform4fv(u[kTextureFactor], 1, colour);
  glUniform1f(u[kAlphaReference], static_cast<float>(state(D3DRS_ALPHAREF) & 0xFF));

  // The stages' textures on their units, with their samplers.
  if (pixelProgram) {
    BindPixelProgramInputs(linked);
  } else {
    for (unsigned stage = 0; stage < kFixedStageCount; ++stage) {
      const std::uint64_t word = key.words[2 + stage];
      if (word == 0 || Field(word, 42, 2) == 0) continue;
      TextureStore* store = stores[stage];
      BindStageTexture(stage, store->bindTarget, store->gl);
    }
    glActiveTexture(GL_TEXTURE0);
  }

  // The vertices, copied into GL's buffer as they are laid out.
  UploadVertices(vertices, count, stride);
  const auto glStride = static_cast<GLsizei>(stride);
  auto point = [&](GLuint location, const FixedInput& input) {
    if (!input.present()) {
      glDisableVertexAttribArray(location);
      return;
    }
    const void* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(input.offset));
    glEnableVertexAttribArray(location);
    if (input.colour) {
      // A D3DCOLOR's bytes are blue, green, red, alpha.
      glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, glStride, offset);
    } else {
      glVertexAttribPointer(location, static_cast<GLint>(input.floats), GL_FLOAT, GL_FALSE, glStride, offset);
    }
  };
  point(0, layout.position);
  point(1, layout.normal);
  point(2, layout.diffuse);
  point(3, layout.specular);
  for (unsigned set = 0; set < 8; ++set) point(4 + set, layout.coordinates[set]);
  glDrawArrays(GlModeOf(type), 0, static_cast<GLsizei>(count));
  for (GLuint location = 0; location < 12; ++location) glDisableVertexAttribArray(location);
  glBindVertexArray(0);
  for (unsigned stage = 0; stage < kFixedStageCount; ++stage) glBindSampler(stage, 0);
  EndGlDraw();
  return D3D_OK;
}

}  // namespace Platform::D3D9
