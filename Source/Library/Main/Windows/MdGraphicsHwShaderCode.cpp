// Unpacking of the built-in shader blobs (see the header).
#include "MdGraphicsHwShaderCode.h"

#include <cstring>

#include "MdArchive_Codec.h"
#include "MdMemory.h"

namespace MdLib {

int ReadShaderCodeTableD3D11(const void* data, std::size_t size, int count, ShaderCodeEntryD3D11* entries) {
  std::memset(entries, 0, sizeof(ShaderCodeEntryD3D11) * static_cast<std::size_t>(count));
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The size table takes two bytes per entry and the codes follow it, so with count 3 the first
  // code starts at byte 6.
  const std::size_t tableSize = static_cast<std::size_t>(count) * 2;
  if (data == nullptr || size < tableSize) return -1;
  std::size_t at = tableSize;
  for (int i = 0; i < count; ++i) {
    // The size is little-endian: bytes 0x34, 0x12 give 0x1234 = 4660, so each code holds at most
    // 65535 bytes.
    const std::uint32_t codeSize = bytes[i * 2] | (static_cast<std::uint32_t>(bytes[i * 2 + 1]) << 8);
    // size - at cannot wrap, because at starts at tableSize, which is at most size, and grows only
    // by sizes that passed this test.
    if (codeSize > size - at) {
      std::memset(entries, 0, sizeof(ShaderCodeEntryD3D11) * static_cast<std::size_t>(count));
      return -1;
    }
    if (codeSize != 0) entries[i] = {bytes + at, codeSize};
    at += codeSize;
  }
  return 0;
}

void* UnpackShaderBlob(char* text, std::size_t textSize, int* decoded, std::size_t* unpackedSize) {
  // The Base64 decode writes over text itself, so a second pass would read its own output;
  // *decoded makes it run once. The last byte of text is not passed as input.
  if (!*decoded) {
    if (textSize == 0 || DecodeBase64Blob(text, textSize - 1, text, textSize) < 0) return nullptr;
    *decoded = 1;
  }
  // The first call, with no buffer, only measures; the second must produce exactly that many bytes
  // or the block is dropped.
  const std::int64_t size = DecodeArchiveLZ(text, textSize, nullptr, 0);
  if (size <= 0) return nullptr;
  void* block = MD_ALLOC(static_cast<std::size_t>(size));
  if (block == nullptr) return nullptr;
  if (DecodeArchiveLZ(text, textSize, block, static_cast<std::size_t>(size)) != size) {
    MD_FREE(block);
    return nullptr;
  }
  *unpackedSize = static_cast<std::size_t>(size);
  return block;
}

void* UnpackShaderCodeTable(char* text, std::size_t textSize, int* decoded, int count, ShaderCodeEntryD3D11* entries) {
  std::size_t size = 0;
  void* block = UnpackShaderBlob(text, textSize, decoded, &size);
  if (block == nullptr) return nullptr;
  // A failed read has already emptied every entry, so only the block needs freeing.
  if (ReadShaderCodeTableD3D11(block, size, count, entries) != 0) {
    MD_FREE(block);
    return nullptr;
  }
  return block;
}

bool OpenShaderArchiveBlob(char* text, std::size_t textSize, int* decoded, void** image, MdaArchive* archive,
                           int* open) {
  std::size_t size = 0;
  *image = UnpackShaderBlob(text, textSize, decoded, &size);
  if (*image == nullptr) return false;
  // On a failed open, *open is left as it was.
  ClearArchive(archive);
  if (OpenArchiveImage(archive, *image, size, 0, 0, nullptr, nullptr) != 0) return false;
  *open = 1;
  return true;
}

void FreeShaderBlock(void** block) {
  // The pointer is nulled even when already null, so a second call does nothing.
  if (*block != nullptr) MD_FREE(*block);
  *block = nullptr;
}

}  // namespace MdLib
