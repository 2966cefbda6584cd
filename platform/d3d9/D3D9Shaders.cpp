// Programmable drawing: shaders whose byte code is the layer's shader
// descriptor (the Direct3D 11 layer's format, naming one of the GLSL programs
// built into the layer), their constant registers, vertex declarations, and
// DrawPrimitiveUP through them.
//
// A vertex/pixel pair is compiled and linked at the first draw that uses it
// and kept per device, keyed by the two descriptors' bytes. Names tie the
// GLSL to Direct3D 9's registers: the float, int and bool registers of a
// stage are the uniform arrays VsConstF / VsConstI / VsConstB and PsConstF /
// PsConstI / PsConstB where a program declares them, vertex input
// in_<SEMANTIC><n> takes the attribute location of its place in the
// descriptor's input list, sampler TextureN reads stage N, and the pixel
// program writes o_Target0.
//
// The layer's wrapper around the programs' own mains does what Direct3D 9
// does after them and GL does not: clip positions turn to GL's (y up becomes
// GL's row order, where row 0 is Direct3D's top row; depth 0..1 becomes
// -1..1), moved by half a pixel since Direct3D 9 centres pixels on whole
// window coordinates and GL half a pixel further on; and the alpha test of
// the render states runs on the pixel program's result.
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "D3D9Objects.h"
#include "GlCore.h"
#include "ShaderPrograms.h"

namespace Platform::D3D9 {

using Platform::D3D11::ShaderDescriptor;
using Platform::D3D11::ShaderStage;

namespace {

// A descriptor's size, walked from its start the way the reader reads it
// (Direct3D 9 hands byte code over without a length); 0 when the bytes do not
// start as a descriptor. Names and counts larger than any descriptor of ours
// stop the walk before it reads far.
std::size_t DescriptorLength(const DWORD* byteCode) {
  constexpr std::uint32_t kMaxText = 4096;
  constexpr std::uint32_t kMaxItems = 256;
  const auto* bytes = reinterpret_cast<const unsigned char*>(byteCode);
  std::size_t at = 0;
  auto word = [&]() {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes + at, 4);  // little-endian, as the layer's hosts are
    at += 4;
    return value;
  };
  if (word() != Platform::D3D11::kShaderDescriptorMagic) return 0;
  if (word() != Platform::D3D11::kShaderDescriptorVersion) return 0;
  const std::uint32_t stage = word();
  if (stage < 1 || stage > 3) return 0;
  auto text = [&]() {
    const std::uint32_t length = word();
    if (length > kMaxText) return false;
    at += length;
    return true;
  };
  if (!text()) return 0;
  const std::uint32_t defines = word();
  if (defines > kMaxItems) return 0;
  for (std::uint32_t i = 0; i < defines; ++i) {
    if (!text()) return 0;
  }
  const std::uint32_t inputs = word();
  if (inputs > kMaxItems) return 0;
  for (std::uint32_t i = 0; i < inputs; ++i) {
    if (!text()) return 0;
    at += 8;
  }
  return at;
}

// The descriptor of a stage the byte code is, naming a program of the layer
// of that stage; false for anything else.
bool DescriptorOf(const DWORD* byteCode, ShaderStage stage, ShaderDescriptor* descriptor) {
  if (byteCode == nullptr) return false;
  const std::size_t length = DescriptorLength(byteCode);
  if (length == 0 || !Platform::D3D11::ParseShaderDescriptor(byteCode, length, descriptor)) return false;
  const Platform::D3D11::EmbeddedProgram* program = Platform::D3D11::FindProgram(descriptor->program);
  return descriptor->stage == stage && program != nullptr && program->stage == stage;
}

// The vertex program input that an element of a usage feeds, by name:
// POSITION / POSITIONT n -> in_POSITIONn, COLOR n -> in_COLORn (0 the
// diffuse, 1 the specular colour), TEXCOORD n -> in_TEXCOORDn, and so on.
// Null for a usage no program reads.
const char* SemanticOf(BYTE usage) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return "POSITION";
    case D3DDECLUSAGE_BLENDWEIGHT: return "BLENDWEIGHT";
    case D3DDECLUSAGE_BLENDINDICES: return "BLENDINDICES";
    case D3DDECLUSAGE_NORMAL: return "NORMAL";
    case D3DDECLUSAGE_PSIZE: return "PSIZE";
    case D3DDECLUSAGE_TEXCOORD: return "TEXCOORD";
    case D3DDECLUSAGE_TANGENT: return "TANGENT";
    case D3DDECLUSAGE_BINORMAL: return "BINORMAL";
    case D3DDECLUSAGE_COLOR: return "COLOR";
    default: return nullptr;
  }
}

bool SameSemantic(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// Bytes of an element type; 0 for a type the layer does not read.
unsigned TypeBytes(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4: return 4;
    default: return 0;
  }
}

// The elements an FVF lays out, by the rules the fixed pipeline draws it
// with: a pre-transformed position, then the diffuse and specular colours,
// then two-float texture coordinate sets; false for another FVF.
bool FvfElements(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* elements) {
  constexpr DWORD kKnown = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  if ((fvf & ~kKnown) != 0 || (fvf & 0x400E) != D3DFVF_XYZRHW) return false;
  const DWORD coordinateSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (coordinateSets > 8) return false;
  WORD offset = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index) {
    elements->push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
    offset = static_cast<WORD>(offset + TypeBytes(type));
  };
  add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
  if ((fvf & D3DFVF_DIFFUSE) != 0) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if ((fvf & D3DFVF_SPECULAR) != 0) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  for (DWORD set = 0; set < coordinateSets; ++set) {
    add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(set));
  }
  return true;
}

// Points attribute `location` at an element of the vertices in the array
// buffer bound.
void PointAttribute(GLuint location, const D3DVERTEXELEMENT9& element, GLsizei stride) {
  const void* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(element.Offset));
  glEnableVertexAttribArray(location);
  switch (element.Type) {
    case D3DDECLTYPE_D3DCOLOR:
      // A D3DCOLOR's bytes are blue, green, red, alpha.
      glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset);
      break;
    case D3DDECLTYPE_UBYTE4:
      glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, offset);
      break;
    default:
      glVertexAttribPointer(location, static_cast<GLint>(TypeBytes(element.Type) / 4), GL_FLOAT, GL_FALSE, stride,
                            offset);
      break;
  }
}

// The complete GLSL of a stage's program with the layer's wrapper around its
// main; empty when the program is unknown.
// Flat shading holds the colours of a primitive's first vertex: the colour
// varyings of both stages become flat (GL wants the two to agree).
std::string FlatColours(std::string text) {
  static const char* const kVaryings[] = {"out vec4 v_COLOR0;", "out vec4 v_COLOR1;", "in vec4 v_COLOR0;",
                                          "in vec4 v_COLOR1;"};
  for (const char* varying : kVaryings) {
    const std::string plain(varying);
    std::size_t at = text.find(plain);
    while (at != std::string::npos) {
      std::size_t next = at + plain.size();
      if (at == 0 || text[at - 1] == '\n') {
        text.insert(at, "flat ");
        next += 5;
      }
      at = text.find(plain, next);
    }
  }
  return text;
}

std::string SourceOf(const ShaderDescriptor& descriptor, bool flat) {
  const Platform::D3D11::EmbeddedProgram* program = Platform::D3D11::FindProgram(descriptor.program);
  if (program == nullptr) return {};
  std::string source = "#version 330 core\n";
  for (const std::string& define : descriptor.defines) {
    const std::size_t equals = define.find('=');
    source += "#define " +
              (equals == std::string::npos ? define : define.substr(0, equals) + " " + define.substr(equals + 1)) +
              "\n";
  }
  source += "#define main md_main\n#line 1\n";
  source += flat ? FlatColours(program->source) : program->source;
  source += "\n#undef main\n";
  if (descriptor.stage == ShaderStage::kVertex) {
    source +=
        "uniform vec2 md_HalfPixel;\n"
        "void main() {\n"
        "  md_main();\n"
        "  vec4 p = gl_Position;\n"
        "  gl_Position = vec4(p.x + md_HalfPixel.x * p.w, -p.y + md_HalfPixel.y * p.w, 2.0 * p.z - p.w, p.w);\n"
        "}\n";
  } else {
    // Comparison 1 never .. 8 always, on 0..255 values, as the render states
    // give it.
    source +=
        "uniform int md_AlphaFunction;\n"
        "uniform float md_AlphaReference;\n"
        "void main() {\n"
        "  md_main();\n"
        "  float value = floor(clamp(o_Target0.a, 0.0, 1.0) * 255.0 + 0.5);\n"
        "  bool passes = md_AlphaFunction == 1 ? false\n"
        "      : md_AlphaFunction == 2 ? value < md_AlphaReference\n"
        "      : md_AlphaFunction == 3 ? value == md_AlphaReference\n"
        "      : md_AlphaFunction == 4 ? value <= md_AlphaReference\n"
        "      : md_AlphaFunction == 5 ? value > md_AlphaReference\n"
        "      : md_AlphaFunction == 6 ? value != md_AlphaReference\n"
        "      : md_AlphaFunction == 7 ? value >= md_AlphaReference : true;\n"
        "  if (!passes) discard;\n"
        "}\n";
  }
  return source;
}


// Stores a run of registers; false when it runs past the last one.
template <typename T, typename Source>
bool StoreRun(T* registers, std::size_t capacity, std::size_t width, UINT start, const Source* values, UINT count,
              std::uint64_t* version) {
  if (values == nullptr && count != 0) return false;
  if (start > capacity || count > capacity - start) return false;
  if (count == 0) return true;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count) * width; ++i) {
    registers[start * width + i] = static_cast<T>(values[i]);
  }
  ++*version;
  return true;
}

}  // namespace

std::string ProgramSourceOf(const ShaderDescriptor& descriptor, bool flat) { return SourceOf(descriptor, flat); }

// ---- objects ----
template <typename Interface>
DeviceBound<Interface>::DeviceBound(Device* device, D3DPOOL pool) : device_(device), pool_(pool) {
  device_->HeldBy(pool_);
}

template <typename Interface>
ULONG DeviceBound<Interface>::Release() {
  const ULONG left = --refs_;
  if (left != 0) return left;
  Device* device = device_;
  const D3DPOOL pool = pool_;
  device_ = nullptr;
  // Still bound: the device's unbinding deletes it (perhaps as the device
  // goes, just below).
  const bool bound = binds_ != 0;
  if (!bound) delete this;
  device->LetGoBy(pool);
  return 0;
}

template <typename Interface>
void DeviceBound<Interface>::BindRelease() {
  if (--binds_ == 0 && refs_ == 0) delete this;
}

template class DeviceBound<IDirect3DVertexShader9>;
template class DeviceBound<IDirect3DPixelShader9>;
template class DeviceBound<IDirect3DVertexDeclaration9>;
template class DeviceBound<IDirect3DVertexBuffer9>;
template class DeviceBound<IDirect3DIndexBuffer9>;

template <typename Interface>
Shader<Interface>::Shader(Device* device, ShaderDescriptor descriptor, const IID* own)
    : DeviceBound<Interface>(device), descriptor_(std::move(descriptor)), own_(own) {
  const std::vector<unsigned char> bytes = Platform::D3D11::BuildShaderDescriptor(descriptor_);
  key_.assign(bytes.begin(), bytes.end());
}

template class Shader<IDirect3DVertexShader9>;
template class Shader<IDirect3DPixelShader9>;

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : DeviceBound<IDirect3DVertexDeclaration9>(device), elements_(std::move(elements)) {}

HRESULT VertexDeclaration::QueryInterface(REFIID iid, void** object) {
  return AnswerQuery<IDirect3DVertexDeclaration9>(this, iid, &IID_IDirect3DVertexDeclaration9, object);
}

// ---- the device's methods ----
HRESULT Device::CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader) {
  if (shader != nullptr) *shader = nullptr;
  if (!OnVideoThread() || shader == nullptr) return D3DERR_INVALIDCALL;
  ShaderDescriptor descriptor;
  if (!DescriptorOf(byteCode, ShaderStage::kVertex, &descriptor)) return D3DERR_INVALIDCALL;
  *shader = new VertexShader(this, std::move(descriptor), &IID_IDirect3DVertexShader9);
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader) {
  if (shader != nullptr) *shader = nullptr;
  if (!OnVideoThread() || shader == nullptr) return D3DERR_INVALIDCALL;
  ShaderDescriptor descriptor;
  if (!DescriptorOf(byteCode, ShaderStage::kPixel, &descriptor)) return D3DERR_INVALIDCALL;
  *shader = new PixelShader(this, std::move(descriptor), &IID_IDirect3DPixelShader9);
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  return Rebind(shader, vertexShader_) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  return Rebind(shader, pixelShader_) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* values, UINT count) {
  ShaderConstants& c = vertexConstants_;
  if (!OnVideoThread() || !StoreRun(c.floats.data(), c.floats.size() / 4, 4, start, values, count, &c.versions[0])) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantI(UINT start, const int* values, UINT count) {
  ShaderConstants& c = vertexConstants_;
  if (!OnVideoThread() || !StoreRun(c.ints.data(), c.ints.size() / 4, 4, start, values, count, &c.versions[1])) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count) {
  ShaderConstants& c = vertexConstants_;
  if (!OnVideoThread() || !StoreRun(c.bools.data(), c.bools.size(), 1, start, values, count, &c.versions[2])) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* values, UINT count) {
  ShaderConstants& c = pixelConstants_;
  if (!OnVideoThread() || !StoreRun(c.floats.data(), c.floats.size() / 4, 4, start, values, count, &c.versions[0])) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantI(UINT start, const int* values, UINT count) {
  ShaderConstants& c = pixelConstants_;
  if (!OnVideoThread() || !StoreRun(c.ints.data(), c.ints.size() / 4, 4, start, values, count, &c.versions[1])) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* values, UINT count) {
  ShaderConstants& c = pixelConstants_;
  if (!OnVideoThread() || !StoreRun(c.bools.data(), c.bools.size(), 1, start, values, count, &c.versions[2])) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** declaration) {
  if (declaration != nullptr) *declaration = nullptr;
  if (!OnVideoThread() || elements == nullptr || declaration == nullptr) return D3DERR_INVALIDCALL;
  // Stream 0 only, of the types the layer reads, each usage and index once.
  constexpr std::size_t kMaxElements = 64;
  std::vector<D3DVERTEXELEMENT9> kept;
  for (std::size_t i = 0;; ++i) {
    if (i == kMaxElements) return D3DERR_INVALIDCALL;
    const D3DVERTEXELEMENT9& element = elements[i];
    if (element.Stream == 0xFF) break;
    if (element.Stream != 0 || TypeBytes(element.Type) == 0 || element.Method != D3DDECLMETHOD_DEFAULT ||
        SemanticOf(element.Usage) == nullptr) {
      return D3DERR_INVALIDCALL;
    }
    for (const D3DVERTEXELEMENT9& other : kept) {
      if (std::strcmp(SemanticOf(other.Usage), SemanticOf(element.Usage)) == 0 &&
          other.UsageIndex == element.UsageIndex) {
        return D3DERR_INVALIDCALL;
      }
    }
    kept.push_back(element);
  }
  *declaration = new VertexDeclaration(this, std::move(kept));
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (!Rebind(declaration, declaration_)) return D3DERR_INVALIDCALL;
  declarationLayout_ = declaration_ != nullptr;
  return D3D_OK;
}

void Device::ReleaseProgrammable() {
  Unbind(vertexShader_);
  Unbind(pixelShader_);
  Unbind(declaration_);
  Unbind(streamBuffer_);
  Unbind(indexBuffer_);
  vertexShader_ = nullptr;
  pixelShader_ = nullptr;
  declaration_ = nullptr;
  streamBuffer_ = nullptr;
  indexBuffer_ = nullptr;
  const bool gl = OnVideoThread() && Platform::Gl::IsStarted();
  for (auto& [key, linked] : programs_) {
    if (gl && linked.program != 0) glDeleteProgram(linked.program);
  }
  programs_.clear();
  for (unsigned& sampler : stageSamplers_) {
    if (gl && sampler != 0) glDeleteSamplers(1, &sampler);
    sampler = 0;
  }
}

LinkedProgram* Device::ProgramFor(VertexShader* vertex, PixelShader* pixel, bool flat) {
  const auto key = std::make_pair(vertex->key(), flat ? pixel->key() + "\nflat" : pixel->key());
  auto found = programs_.find(key);
  if (found != programs_.end()) return found->second.program != 0 ? &found->second : nullptr;
  // A pair that does not link is remembered too, and not tried again.
  LinkedProgram& linked = programs_[key];
  ++programLinks_;
  const GLuint vertexStage =
      Gl::CompileShader(GL_VERTEX_SHADER, SourceOf(vertex->descriptor(), flat), vertex->descriptor().program);
  const GLuint pixelStage =
      Gl::CompileShader(GL_FRAGMENT_SHADER, SourceOf(pixel->descriptor(), flat), pixel->descriptor().program);
  if (vertexStage == 0 || pixelStage == 0) {
    if (vertexStage != 0) glDeleteShader(vertexStage);
    if (pixelStage != 0) glDeleteShader(pixelStage);
    return nullptr;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertexStage);
  glAttachShader(program, pixelStage);
  const std::vector<Platform::D3D11::ShaderInput>& inputs = vertex->descriptor().inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string semantic = inputs[i].semantic;
    for (char& c : semantic) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const std::string name = "in_" + semantic + std::to_string(inputs[i].index);
    glBindAttribLocation(program, static_cast<GLuint>(i), name.c_str());
  }
  glBindFragDataLocation(program, 0, "o_Target0");
  if (!Gl::LinkProgram(program, vertexStage, pixelStage,
                       vertex->descriptor().program + " with " + pixel->descriptor().program)) {
    return nullptr;
  }
  linked.program = program;
  LocateProgramUniforms(&linked);
  return &linked;
}

void LocateProgramUniforms(LinkedProgram* linked) {
  const GLuint program = linked->program;
  const char* names[6] = {"VsConstF", "VsConstI", "VsConstB", "PsConstF", "PsConstI", "PsConstB"};
  for (int i = 0; i < 6; ++i) linked->constants[i] = glGetUniformLocation(program, names[i]);
  linked->halfPixel = glGetUniformLocation(program, "md_HalfPixel");
  linked->alphaFunction = glGetUniformLocation(program, "md_AlphaFunction");
  linked->alphaReference = glGetUniformLocation(program, "md_AlphaReference");
  glUseProgram(program);
  for (int stage = 0; stage < 8; ++stage) {
    const std::string name = "Texture" + std::to_string(stage);
    const GLint location = glGetUniformLocation(program, name.c_str());
    if (location >= 0) glUniform1i(location, stage);
  }
}

void Device::UploadConstants(LinkedProgram* linked) {
  const ShaderConstants* stages[2] = {&vertexConstants_, &pixelConstants_};
  for (int stage = 0; stage < 2; ++stage) {
    const ShaderConstants& c = *stages[stage];
    for (int kind = 0; kind < 3; ++kind) {
      const int slot = stage * 3 + kind;
      const GLint location = linked->constants[slot];
      if (location < 0 || linked->uploaded[slot] == c.versions[kind]) continue;
      if (kind == 0) glUniform4fv(location, static_cast<GLsizei>(c.floats.size() / 4), c.floats.data());
      if (kind == 1) glUniform4iv(location, static_cast<GLsizei>(c.ints.size() / 4), c.ints.data());
      if (kind == 2) glUniform1iv(location, static_cast<GLsizei>(c.bools.size()), c.bools.data());
      linked->uploaded[slot] = c.versions[kind];
      ++constantUploads_;
    }
  }
}

HRESULT Device::DrawProgrammable(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
  // The layer has no fixed pixel stage to follow a vertex shader.
  if (vertexShader_ == nullptr || pixelShader_ == nullptr) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> elements;
  if (declarationLayout_ && declaration_ != nullptr) {
    elements = declaration_->elements();
  } else if (!FvfElements(fvf_, &elements)) {
    return D3DERR_INVALIDCALL;
  }
  for (const D3DVERTEXELEMENT9& element : elements) {
    if (element.Offset + TypeBytes(element.Type) > stride) return D3DERR_INVALIDCALL;
  }
  if (count == 0) return D3D_OK;
  PrepareGl();
  DWORD shadeMode = D3DSHADE_GOURAUD;
  GetRenderState(D3DRS_SHADEMODE, &shadeMode);
  LinkedProgram* linked = ProgramFor(vertexShader_, pixelShader_, shadeMode == D3DSHADE_FLAT);
  if (linked == nullptr || !BindTargets(depth_ != nullptr)) {
    TouchedGl();
    return D3DERR_INVALIDCALL;
  }
  ApplyDrawState();
  glUseProgram(linked->program);
  glUniform2f(linked->halfPixel, 1.0f / static_cast<float>(viewport_.Width),
              1.0f / static_cast<float>(viewport_.Height));
  BindPixelProgramInputs(linked);
  // The vertices as they are laid out; each program input takes the element
  // of its semantic, or (0, 0, 0, 1) without one.
  UploadVertices(vertices, count, stride);
  const std::vector<Platform::D3D11::ShaderInput>& inputs = vertexShader_->descriptor().inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto location = static_cast<GLuint>(i);
    const D3DVERTEXELEMENT9* fed = nullptr;
    for (const D3DVERTEXELEMENT9& element : elements) {
      if (element.UsageIndex == inputs[i].index && SameSemantic(inputs[i].semantic, SemanticOf(element.Usage))) {
        fed = &element;
      }
    }
    if (fed != nullptr) {
      PointAttribute(location, *fed, static_cast<GLsizei>(stride));
    } else {
      glDisableVertexAttribArray(location);
      glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
    }
  }
  glDrawArrays(GlModeOf(type), 0, static_cast<GLsizei>(count));
  for (std::size_t i = 0; i < inputs.size(); ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
  glBindVertexArray(0);
  for (unsigned stage = 0; stage < stageSamplers_.size(); ++stage) glBindSampler(stage, 0);
  EndGlDraw();
  return D3D_OK;
}

void Device::BindPixelProgramInputs(LinkedProgram* linked) {
  UploadConstants(linked);
  DWORD alphaTest = 0;
  DWORD alphaFunction = D3DCMP_ALWAYS;
  DWORD alphaReference = 0;
  GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
  GetRenderState(D3DRS_ALPHAFUNC, &alphaFunction);
  GetRenderState(D3DRS_ALPHAREF, &alphaReference);
  glUniform1i(linked->alphaFunction,
              alphaTest != 0 ? static_cast<GLint>(alphaFunction) : static_cast<GLint>(D3DCMP_ALWAYS));
  glUniform1f(linked->alphaReference, static_cast<float>(alphaReference & 0xFF));
  // The plain texture of each stage the programs read (Texture0..7) on its
  // unit, with its sampler.
  for (unsigned stage = 0; stage < stageSamplers_.size(); ++stage) {
    TextureStore* store = textures_[stage] != nullptr ? StoreOf(textures_[stage]) : nullptr;
    const bool plain = store != nullptr && store->type == D3DRTYPE_TEXTURE && store->gl != 0;
    if (plain) {
      BindStageTexture(stage, GL_TEXTURE_2D, store->gl);
    } else {
      glActiveTexture(GL_TEXTURE0 + stage);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
  }
  glActiveTexture(GL_TEXTURE0);
}

void Device::BindStageTexture(unsigned stage, unsigned target, unsigned gl) {
  glActiveTexture(GL_TEXTURE0 + stage);
  glBindTexture(target, gl);
  if (stageSamplers_[stage] == 0) glGenSamplers(1, &stageSamplers_[stage]);
  ApplySamplerStates(stageSamplers_[stage], samplers_[stage]);
  glBindSampler(stage, stageSamplers_[stage]);
}

void Device::UploadVertices(const void* vertices, UINT count, UINT stride) {
  if (vertexArray_ == 0) glGenVertexArrays(1, &vertexArray_);
  if (vertexBuffer_ == 0) glGenBuffers(1, &vertexBuffer_);
  glBindVertexArray(vertexArray_);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(static_cast<std::size_t>(count) * stride), vertices,
               GL_STREAM_DRAW);
}

}  // namespace Platform::D3D9
