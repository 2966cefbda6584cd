// Encoders for the library's LZ, Huffman and Base64 blob formats: the exact
// inverses of MdLib's DecodeArchiveLZ, DecodeArchiveHuffman and
// DecodeBase64Blob, used by the archive writer and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace MdArchiveTool {

struct LZEncodeOptions {
  // How far back matches are searched (at most 16 MB, the format's limit).
  std::uint32_t window = 1u << 20;
  // Candidates tried per position; more gives better ratios, slower.
  int maxChain = 48;
  // Try a match at the next position before taking the current one.
  bool lazy = true;
};

// An LZ stream (9-byte header and body) that decodes to the data. The data
// must be smaller than 4 GB; a larger input gives an empty vector.
std::vector<std::uint8_t> EncodeArchiveLZ(const std::uint8_t* data, std::size_t size,
                                          const LZEncodeOptions& options = {});

// A Huffman stream (bit-field header, then the codes) that decodes to the
// data. Symbol weights are the byte counts scaled to fit 16 bits in total.
std::vector<std::uint8_t> EncodeArchiveHuffman(const std::uint8_t* data, std::size_t size);

// The Base64 blob text (six size characters, then the data, no padding).
// The data must be smaller than 4 GB.
std::string EncodeBase64Blob(const std::uint8_t* data, std::size_t size);

// The data as an LZ stream in Base64 blob text: what the library's built-in
// blobs are. Empty when the LZ encoder refuses the data.
std::string EncodeLZBlobText(const std::vector<std::uint8_t>& data);

// Writes blob text as C++ source: a writable char array NAME (the library
// decodes it in place) and its size NAMESize, both with external linkage,
// the text in lines of 96 characters (Base64 needs no escapes).
void WriteBlobTextArray(std::ostream& out, const char* name, const std::string& text);

}  // namespace MdArchiveTool
