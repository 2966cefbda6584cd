// Writer and reader of the layer's shader descriptors. The reader checks every
// length against the bytes left before it reads, so short or foreign bytes
// are refused and never read past their end.
#include "ShaderDescriptor.h"


namespace Platform::D3D11 {

namespace {

// Names and definitions longer than this are not ours.
constexpr std::uint32_t kMaxText = 4096;
// Caps both the define count and the input count; a count above it is refused before any of its
// items are read.
constexpr std::uint32_t kMaxItems = 256;

// Writes the low byte first, so 0x4453444D goes out as 4D 44 53 44, the order Reader::Word puts
// back together.
void PutWord(std::vector<unsigned char>* out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<unsigned char>(value >> shift));
}

// A length word and then the raw bytes, with no terminator; the text is not checked against
// kMaxText here.
void PutText(std::vector<unsigned char>* out, const std::string& text) {
  PutWord(out, static_cast<std::uint32_t>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

// A cursor over the bytes with a count of those still unread; every read checks that count before
// touching memory.
class Reader {
 public:
  Reader(const unsigned char* bytes, std::size_t length) : at_(bytes), left_(length) {}

  // Fails without moving when fewer than four bytes remain.
  bool Word(std::uint32_t* value) {
    if (left_ < 4) return false;
    *value = static_cast<std::uint32_t>(at_[0]) | (static_cast<std::uint32_t>(at_[1]) << 8) |
             (static_cast<std::uint32_t>(at_[2]) << 16) | (static_cast<std::uint32_t>(at_[3]) << 24);
    at_ += 4;
    left_ -= 4;
    return true;
  }

  bool Text(std::string* text) {
    std::uint32_t length = 0;
    // A length above kMaxText is refused even when that many bytes remain; only then is it checked
    // against what is left.
    if (!Word(&length) || length > kMaxText || length > left_) return false;
    text->assign(reinterpret_cast<const char*>(at_), length);
    at_ += length;
    left_ -= length;
    return true;
  }

  // Lets the parser refuse bytes left after the last input.
  bool AtEnd() const { return left_ == 0; }

 private:
  const unsigned char* at_;
  std::size_t left_;
};

}  // namespace

// Writes the fields in the order ParseShaderDescriptor reads them; nothing here checks the stage,
// the counts or the component numbers.
std::vector<unsigned char> BuildShaderDescriptor(const ShaderDescriptor& descriptor) {
  std::vector<unsigned char> out;
  PutWord(&out, kShaderDescriptorMagic);
  PutWord(&out, kShaderDescriptorVersion);
  PutWord(&out, static_cast<std::uint32_t>(descriptor.stage));
  PutText(&out, descriptor.program);
  PutWord(&out, static_cast<std::uint32_t>(descriptor.defines.size()));
  for (const std::string& define : descriptor.defines) PutText(&out, define);
  PutWord(&out, static_cast<std::uint32_t>(descriptor.inputs.size()));
  for (const ShaderInput& input : descriptor.inputs) {
    PutText(&out, input.semantic);
    PutWord(&out, input.index);
    PutWord(&out, input.components);
  }
  return out;
}

// Builds into a local, so `descriptor` is only overwritten when every field passed; on any failure
// it keeps what it held.
bool ParseShaderDescriptor(const void* bytes, std::size_t length, ShaderDescriptor* descriptor) {
  if (bytes == nullptr || descriptor == nullptr) return false;
  Reader reader(static_cast<const unsigned char*>(bytes), length);
  std::uint32_t magic = 0, version = 0, stage = 0;
  if (!reader.Word(&magic) || magic != kShaderDescriptorMagic) return false;
  if (!reader.Word(&version) || version != kShaderDescriptorVersion) return false;
  // Only 1, 2 and 3 are stages; 0 or 4 fail here.
  if (!reader.Word(&stage) || stage < 1 || stage > 3) return false;
  ShaderDescriptor result;
  result.stage = static_cast<ShaderStage>(stage);
  // A program name of zero length is refused.
  if (!reader.Text(&result.program) || result.program.empty()) return false;
  std::uint32_t defineCount = 0;
  if (!reader.Word(&defineCount) || defineCount > kMaxItems) return false;
  for (std::uint32_t i = 0; i < defineCount; ++i) {
    std::string define;
    if (!reader.Text(&define) || define.empty()) return false;
    // A definition is one preprocessor line: no line breaks inside.
    if (define.find_first_of("\r\n") != std::string::npos) return false;
    result.defines.push_back(std::move(define));
  }
  std::uint32_t inputCount = 0;
  if (!reader.Word(&inputCount) || inputCount > kMaxItems) return false;
  // A pixel or geometry descriptor must carry an input count of zero.
  if (inputCount != 0 && result.stage != ShaderStage::kVertex) return false;
  for (std::uint32_t i = 0; i < inputCount; ++i) {
    ShaderInput input;
    if (!reader.Text(&input.semantic) || input.semantic.empty()) return false;
    if (!reader.Word(&input.index) || !reader.Word(&input.components)) return false;
    // Components 0 or 5 are refused; the semantic index is taken as it is.
    if (input.components < 1 || input.components > 4) return false;
    result.inputs.push_back(std::move(input));
  }
  // Bytes left over mean the data is not exactly one descriptor.
  if (!reader.AtEnd()) return false;
  *descriptor = std::move(result);
  return true;
}

}  // namespace Platform::D3D11
