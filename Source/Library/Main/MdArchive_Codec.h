// The decoders of the library's own data formats: the LZ and Huffman streams
// of archive header blocks and members, and the Base64 text form of the
// built-in data blobs (whose first six characters carry the decoded size).
//
// Every decoder called without an output buffer returns the decoded size only,
// so that a caller can size its buffer first. With an output buffer it decodes
// and returns the decoded size again. Every decoder checks each length, offset
// and count against the input and output sizes it is given: a truncated or
// hostile stream gives -1 and nothing is ever read or written outside the
// buffers (the output may be partly written when -1 comes back).
#pragma once

#include <cstddef>
#include <cstdint>

namespace MdLib {

// ---- LZ ----
// Stream: decoded size (u32), stream size including the 9-byte header (u32),
// escape byte, body.
constexpr std::size_t ARCHIVE_LZ_HEADER_SIZE = 9;
constexpr int ARCHIVE_LZ_MIN_MATCH = 4;
// Longest match the control byte and its extra byte can express.
constexpr int ARCHIVE_LZ_MAX_MATCH = 31 + (255 << 5) + 4;
// Longest distance (three distance bytes, stored value + 1).
constexpr std::uint32_t ARCHIVE_LZ_MAX_DISTANCE = 0x1000000;

// The decoded size (header field 0); -1 when the stream is shorter than its
// header. With an output: -1 also when outputSize is below the decoded size,
// the stream size field is below 9 or above streamSize, an item runs past the
// body, a match reaches before the start of the output, or the body does not
// produce exactly the decoded size.
std::int64_t DecodeArchiveLZ(const void* stream, std::size_t streamSize, void* output, std::size_t outputSize);

// ---- Huffman ----
constexpr int ARCHIVE_HUFFMAN_LEAF_COUNT = 256;
constexpr int ARCHIVE_HUFFMAN_NODE_COUNT = 511;
constexpr int ARCHIVE_HUFFMAN_ROOT = 510;

struct ArchiveHuffmanNode {
  std::uint32_t weight = 0;
  std::int32_t parent = -1;
  std::int32_t child[2] = {-1, -1};  // 0-branch, 1-branch; -1 for a leaf
};

// The tree of the format: leaves 0 to 255 carry the weights; 255 times the
// two parentless nodes of smallest weight (equal weights: lower node number
// first) get a new parent (256 upward), the smallest on its 0-branch. Node 510
// is the root.
void BuildArchiveHuffmanTree(const std::uint16_t weights[ARCHIVE_HUFFMAN_LEAF_COUNT],
                             ArchiveHuffmanNode nodes[ARCHIVE_HUFFMAN_NODE_COUNT]);

// The decoded size from the bit-field header; -1 when the header is cut or
// the size does not fit in 63 bits. With an output: -1 also when outputSize is
// below the decoded size or the code bits end before every symbol is decoded.
std::int64_t DecodeArchiveHuffman(const void* stream, std::size_t streamSize, void* output, std::size_t outputSize);

// ---- Base64 blob ----
// The decoded size from the first six characters; -1 when the text is
// shorter. With an output: -1 also when outputSize is below the decoded size
// or the text is too short for the data. Characters outside the standard
// alphabet count as 0.
std::int64_t DecodeBase64Blob(const char* text, std::size_t textLength, void* output, std::size_t outputSize);
// The same for NUL-terminated text.
std::int64_t DecodeBase64Blob(const char* text, void* output, std::size_t outputSize);

}  // namespace MdLib
