// The built-in shader blobs as both Direct3D back ends unpack them: Base64
// text of the library's LZ data, turned into its LZ stream in place once per
// process and unpacked into a block of the library heap, which holds either a
// code table (16-bit sizes, then the codes in table order) or an in-memory
// archive. The entries of a table point into its block, so the block lives
// as long as the entries are used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdArchive_.h"

namespace MdLib {

// One shader code in an unpacked blob; an empty entry (size 0 in its size
// table) has no code and cannot yield an object. The Direct3D 9 back end's
// tables take the same entries.
struct ShaderCodeEntryD3D11 {
  const void* Code;
  std::uint32_t Size;
};

// Reads an unpacked table of `count` 16-bit sizes followed by the codes into
// `entries` (a size 0 leaves its entry empty). -1, with every entry empty,
// when the table or a code runs past `size`.
int ReadShaderCodeTableD3D11(const void* data, std::size_t size, int count, ShaderCodeEntryD3D11* entries);

// Turns a blob's text into its LZ stream in place (once, recorded in
// *decoded), then unpacks the stream into a new block of the library heap
// (its size in *unpackedSize); null on any failure.
void* UnpackShaderBlob(char* text, std::size_t textSize, int* decoded, std::size_t* unpackedSize);
// The same for a blob holding a code table of `count` entries, which are
// filled; null (entries cleared) on any failure.
void* UnpackShaderCodeTable(char* text, std::size_t textSize, int* decoded, int count, ShaderCodeEntryD3D11* entries);
// The same for a blob holding an archive, which is then opened in memory
// without a key (*open set to 1); false on any failure, with *image left for
// the caller to free.
bool OpenShaderArchiveBlob(char* text, std::size_t textSize, int* decoded, void** image, MdaArchive* archive,
                           int* open);
// Frees an unpacked block of the library heap and nulls the pointer.
void FreeShaderBlock(void** block);

}  // namespace MdLib
