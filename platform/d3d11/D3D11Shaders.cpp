// Shaders and input layouts. A descriptor is interned once per process: equal
// descriptors share one code record, and a vertex/geometry/pixel combination
// links into one GL program at its first draw, kept for the process. Names
// tie the GLSL to Direct3D's slots: a vertex input in_<SEMANTIC><index> takes
// the attribute location of its place in the signature, texture and sampler
// slot n is the uniform TextureN on unit n, constant buffer slot n is the
// uniform block VsConstantsN (binding n) or PsConstantsN (binding 14 + n),
// and output o_TargetN goes to render target n.
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "D3D11Objects.h"
#include "GlCore.h"
#include "ShaderPrograms.h"

namespace Platform::D3D11 {

namespace {

// Each signature input takes the attribute location equal to its position in the signature, so
// InternShader refuses a signature with more inputs than this.
constexpr unsigned kMaxVertexInputs = 16;

// Process-wide tables shared by every device; the one mutex guards both maps and the id counter.
struct Registry {
  std::mutex lock;
  // Interned codes keyed by the serialized descriptor; entries are never removed, so the pointers
  // handed out stay valid for the process.
  std::map<std::string, ShaderCode*> codes;  // by descriptor bytes
  // Linked programs keyed by (vertex id, geometry id, pixel id, mapPositions), with 0 standing for
  // an absent stage; a failed link is stored as program 0 and is not retried.
  std::map<std::tuple<unsigned, unsigned, unsigned, bool>, unsigned> programs;
  // Ids start at 1 so that 0 can mean "no shader" in a program key.
  unsigned nextId = 1;
};

Registry& Codes() {
  // Allocated on first use and never deleted, so the registry and everything it owns lives until
  // the process ends.
  static Registry* registry = new Registry;
  return *registry;
}

// Compares ASCII letters without regard to case, so "texcoord" matches "TEXCOORD"; a null name or
// one of a different length never matches.
bool SameSemantic(const std::string& a, const char* b) {
  if (b == nullptr || a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ASCII-only upper-casing, used for the in_<SEMANTIC> attribute names and for layout semantics.
std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

GLenum GlStage(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::kVertex: return GL_VERTEX_SHADER;
    case ShaderStage::kPixel: return GL_FRAGMENT_SHADER;
    case ShaderStage::kGeometry: return GL_GEOMETRY_SHADER;
  }
  // Reached only for a value outside the enumeration.
  return GL_VERTEX_SHADER;
}

// Direct3D's clip position as GL's: y up instead of down, depth -1..1
// instead of 0..1 (z' = 2z - w keeps the clipping planes where they were).
constexpr const char* kMapPosition =
    "vec4(gl_Position.x, -gl_Position.y, 2.0 * gl_Position.z - gl_Position.w, gl_Position.w)";

// The source of a code with its positions mapped, its own text untouched: a
// vertex program's main runs under another name and a new main maps what it
// wrote; a geometry program maps each vertex as it emits it.
std::string MappedSource(const ShaderCode& code) {
  std::string source = code.source;
  if (code.descriptor.stage == ShaderStage::kVertex) {
    // Inserted at bodyStart, after the defines but before the #line reset, so the program's own
    // line numbers in compiler messages are unchanged.
    source.insert(code.bodyStart, "#define main md_main\n");
    // For a written position (0, 0.5, 0.25, 1) the new main stores (0, -0.5, -0.5, 1), since z' =
    // 2 * 0.25 - 1.
    source += "\n#undef main\nvoid main() {\n  md_main();\n  gl_Position = ";
    source += kMapPosition;
    source += ";\n}\n";
  } else if (code.descriptor.stage == ShaderStage::kGeometry) {
    // The helper is defined before the macro, so its own EmitVertex call reaches GL's built-in,
    // while every call in the program's text goes through the helper.
    std::string emit = "void md_EmitVertex() {\n  gl_Position = ";
    emit += kMapPosition;
    emit += ";\n  EmitVertex();\n}\n#define EmitVertex md_EmitVertex\n";
    source.insert(code.bodyStart, emit);
  }
  return source;
}

// Binds the program's uniform blocks and samplers to Direct3D's slots.
void BindSlots(GLuint program) {
  // VsConstantsN binds to point N and PsConstantsN to 14 + N, so for N below 14 the two stages
  // never share a binding point; blocks with other names, or N of 14 or more, keep their default
  // binding.
  GLint blocks = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  for (GLint i = 0; i < blocks; ++i) {
    char name[64] = {};
    glGetActiveUniformBlockName(program, static_cast<GLuint>(i), sizeof name, nullptr, name);
    unsigned slot = 0;
    if (std::sscanf(name, "VsConstants%u", &slot) == 1 && slot < 14) {
      glUniformBlockBinding(program, static_cast<GLuint>(i), slot);
    } else if (std::sscanf(name, "PsConstants%u", &slot) == 1 && slot < 14) {
      glUniformBlockBinding(program, static_cast<GLuint>(i), 14 + slot);
    }
  }
  GLint uniforms = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
  // glUniform1i writes to the program in use, so the program is made current before sampler units
  // are set, and it stays current afterwards.
  glUseProgram(program);
  for (GLint i = 0; i < uniforms; ++i) {
    char name[64] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    unsigned slot = 0;
    // TextureN is pointed at texture unit N, e.g. Texture3 at unit 3; other names, or N of 32 or
    // more, are left alone.
    if (std::sscanf(name, "Texture%u", &slot) == 1 && slot < 32) {
      glUniform1i(glGetUniformLocation(program, name), static_cast<GLint>(slot));
    }
  }
}

}  // namespace

// Linear search of the embedded table by exact name; null when no entry has it.
const EmbeddedProgram* FindProgram(const std::string& name) {
  for (std::size_t i = 0; i < kEmbeddedProgramCount; ++i) {
    if (name == kEmbeddedPrograms[i].name) return &kEmbeddedPrograms[i];
  }
  return nullptr;
}

const ShaderCode* InternShader(const ShaderDescriptor& descriptor) {
  const EmbeddedProgram* program = FindProgram(descriptor.program);
  // The named program must exist and be written for the stage the descriptor claims.
  if (program == nullptr || program->stage != descriptor.stage) return nullptr;
  if (descriptor.inputs.size() > kMaxVertexInputs) return nullptr;
  const std::vector<unsigned char> bytes = BuildShaderDescriptor(descriptor);
  // The serialized descriptor is the intern key, so two descriptors that serialize to the same
  // bytes share one ShaderCode and one id.
  const std::string key(bytes.begin(), bytes.end());
  Registry& registry = Codes();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.codes.find(key);
  if (found != registry.codes.end()) return found->second;
  auto* code = new ShaderCode;
  code->descriptor = descriptor;
  code->id = registry.nextId++;
  code->source = "#version 330 core\n";
  // "NAME=VALUE" becomes "#define NAME VALUE" and a bare "NAME" becomes "#define NAME"; only the
  // first '=' splits.
  for (const std::string& define : descriptor.defines) {
    const std::size_t equals = define.find('=');
    code->source += "#define " + (equals == std::string::npos ? define
                                                              : define.substr(0, equals) + " " +
                                                                    define.substr(equals + 1)) + "\n";
  }
  // bodyStart marks where MappedSource may insert text: after the defines, before the #line reset.
  code->bodyStart = code->source.size();
  // Restarts line numbering so compiler messages point into the embedded program's own text.
  code->source += "#line 1\n";
  code->source += program->source;
  registry.codes.emplace(key, code);
  return code;
}

unsigned ProgramFor(const ShaderCode* vertex, const ShaderCode* geometry, const ShaderCode* pixel,
                    bool mapPositions) {
  // Without a vertex shader there is nothing to link; 0 is returned and nothing is cached.
  if (vertex == nullptr) return 0;
  Registry& registry = Codes();
  const auto key = std::make_tuple(vertex->id, geometry != nullptr ? geometry->id : 0u,
                                   pixel != nullptr ? pixel->id : 0u, mapPositions);
  {
    // The lock is held only for the lookup and the final insertion, not while compiling and
    // linking.
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.programs.find(key);
    if (found != registry.programs.end()) return found->second;
  }
  GLuint program = glCreateProgram();
  GLuint shaders[3] = {};
  const ShaderCode* codes[3] = {vertex, geometry, pixel};
  bool compiled = true;
  // The stage that hands positions to the rasteriser maps them.
  const ShaderCode* mapped = !mapPositions ? nullptr : geometry != nullptr ? geometry : vertex;
  for (int i = 0; i < 3; ++i) {
    if (codes[i] == nullptr) continue;
    // Only the stage chosen as mapped gets rewritten source; the others compile as interned. A
    // failed stage leaves the others attached, but the link is then skipped.
    shaders[i] = Gl::CompileShader(GlStage(codes[i]->descriptor.stage),
                         codes[i] == mapped ? MappedSource(*codes[i]) : codes[i]->source,
                         codes[i]->descriptor.program);
    if (shaders[i] == 0) compiled = false;
    else glAttachShader(program, shaders[i]);
  }
  const std::vector<ShaderInput>& inputs = vertex->descriptor.inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Location i is the input's place in the signature, the same location CreateInputLayout
    // assigns; e.g. inputs {position 0, texcoord 1} bind in_POSITION0 to 0 and in_TEXCOORD1 to 1.
    // These bindings take effect only because they precede glLinkProgram.
    const std::string name = "in_" + Upper(inputs[i].semantic) + std::to_string(inputs[i].index);
    glBindAttribLocation(program, static_cast<GLuint>(i), name.c_str());
  }
  // All eight render targets are bound; names the pixel program does not declare have no effect.
  for (unsigned target = 0; target < 8; ++target) {
    const std::string name = "o_Target" + std::to_string(target);
    glBindFragDataLocation(program, target, name.c_str());
  }
  GLint linked = GL_FALSE;
  if (compiled) {
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
  }
  // After linking, or after a failure, the shader objects are no longer needed; detaching and
  // deleting them leaves only the program.
  for (GLuint shader : shaders) {
    if (shader != 0) {
      glDetachShader(program, shader);
      glDeleteShader(shader);
    }
  }
  if (linked != GL_TRUE) {
    // A compile failure skips this report; only a link failure of stages that all compiled is
    // logged here.
    if (compiled) {
      char log[1024] = {};
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
      std::fprintf(stderr, "The GLSL programs %s and %s do not link: %s\n", vertex->descriptor.program.c_str(),
                   pixel != nullptr ? pixel->descriptor.program.c_str() : "(none)", log);
    }
    glDeleteProgram(program);
    program = 0;
  } else {
    // Slots are bound only on a successfully linked program.
    BindSlots(program);
  }
  std::lock_guard<std::mutex> guard(registry.lock);
  // The result, including 0 for a failure, is cached under the key so later draws with the same
  // combination skip compiling.
  registry.programs.emplace(key, program);
  return program;
}

// ---- objects ----
InputLayout::InputLayout(Device* device, std::vector<LayoutElement> elements)
    : DeviceChild(device), elements(std::move(elements)), id(NextObjectId()) {}

HRESULT InputLayout::QueryInterface(REFIID iid, void** object) {
  return AnswerQuery<ID3D11InputLayout>(this, iid, nullptr, object);
}

namespace {

// The interned code of shader bytes of one stage, or null.
const ShaderCode* CodeOf(const void* bytecode, SIZE_T length, ShaderStage stage) {
  ShaderDescriptor descriptor;
  // Bytes that do not parse, or parse as another stage, give null.
  if (!ParseShaderDescriptor(bytecode, length, &descriptor) || descriptor.stage != stage) return nullptr;
  return InternShader(descriptor);
}

}  // namespace

HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* /*linkage*/,
                                   ID3D11VertexShader** shader) {
  // The out pointer is cleared before any check, so callers never see a stale value on failure.
  if (shader != nullptr) *shader = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  const ShaderCode* code = CodeOf(bytecode, length, ShaderStage::kVertex);
  if (code == nullptr) return E_INVALIDARG;
  // A null out pointer asks only for validation: the code is still interned, and S_FALSE reports
  // that it would succeed.
  if (shader == nullptr) return S_FALSE;
  *shader = new VertexShader(this, code, nullptr);
  return S_OK;
}

HRESULT Device::CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* /*linkage*/,
                                     ID3D11GeometryShader** shader) {
  if (shader != nullptr) *shader = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  const ShaderCode* code = CodeOf(bytecode, length, ShaderStage::kGeometry);
  if (code == nullptr) return E_INVALIDARG;
  if (shader == nullptr) return S_FALSE;
  *shader = new GeometryShader(this, code, nullptr);
  return S_OK;
}

HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* /*linkage*/,
                                  ID3D11PixelShader** shader) {
  if (shader != nullptr) *shader = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  const ShaderCode* code = CodeOf(bytecode, length, ShaderStage::kPixel);
  if (code == nullptr) return E_INVALIDARG;
  if (shader == nullptr) return S_FALSE;
  *shader = new PixelShader(this, code, nullptr);
  return S_OK;
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT elementCount,
                                  const void* shaderBytecode, SIZE_T bytecodeLength, ID3D11InputLayout** layout) {
  if (layout != nullptr) *layout = nullptr;
  if (!OnDeviceThread()) return DXGI_ERROR_INVALID_CALL;
  // At most 32 elements; the element array may be null only when the count is zero.
  if (elementCount > 32 || (elementCount != 0 && elements == nullptr)) return E_INVALIDARG;
  ShaderDescriptor signature;
  // The signature comes from the vertex shader bytes passed here, not from a created shader
  // object.
  if (!ParseShaderDescriptor(shaderBytecode, bytecodeLength, &signature) ||
      signature.stage != ShaderStage::kVertex) {
    return E_INVALIDARG;
  }
  std::vector<LayoutElement> resolved;
  // fed[s] records whether signature input s already has an element, so a second element for the
  // same input is refused.
  std::vector<bool> fed(signature.inputs.size(), false);
  // Running end offset of each input slot, for elements placed with D3D11_APPEND_ALIGNED_ELEMENT.
  std::array<unsigned, 16> nextOffset{};
  for (UINT i = 0; i < elementCount; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& element = elements[i];
    if (element.InputSlot >= 16) return E_INVALIDARG;
    const FormatInfo* format = FindFormat(element.Format);
    if (format == nullptr || format->vertexComponents == 0) return E_INVALIDARG;
    if (element.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA && element.InputSlotClass != D3D11_INPUT_PER_INSTANCE_DATA) {
      return E_INVALIDARG;
    }
    // Every element feeds an input of the signature, as Direct3D requires.
    std::size_t location = signature.inputs.size();
    // No break: if the signature lists the same semantic and index twice, the last match wins.
    for (std::size_t s = 0; s < signature.inputs.size(); ++s) {
      if (signature.inputs[s].index == element.SemanticIndex &&
          SameSemantic(signature.inputs[s].semantic, element.SemanticName)) {
        location = s;
      }
    }
    // An element that matches no input, or an input already fed, fails the whole call.
    if (location == signature.inputs.size() || fed[location]) return E_INVALIDARG;
    fed[location] = true;
    LayoutElement made;
    made.semantic = Upper(element.SemanticName);
    made.semanticIndex = element.SemanticIndex;
    made.location = static_cast<unsigned>(location);
    made.format = format;
    made.slot = element.InputSlot;
    // An appended element starts where the previous element in the same slot ended; e.g. a 12-byte
    // format at offset 0 followed by an appended element puts that element at 12. An explicit
    // offset also moves the running end for later appended elements.
    made.offset = element.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? nextOffset[element.InputSlot]
                                                                          : element.AlignedByteOffset;
    nextOffset[element.InputSlot] = made.offset + format->bytes;
    made.perInstance = element.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
    // Per-vertex elements always carry a step rate of 0.
    made.stepRate = made.perInstance ? element.InstanceDataStepRate : 0;
    resolved.push_back(made);
  }
  // And every input of the signature is fed.
  for (bool input : fed) {
    if (!input) return E_INVALIDARG;
  }
  // As with the shaders, a null out pointer means validation only.
  if (layout == nullptr) return S_FALSE;
  *layout = new InputLayout(this, std::move(resolved));
  return S_OK;
}

}  // namespace Platform::D3D11
