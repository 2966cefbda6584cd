#include "MdArchive_Codec.h"

#include <bit>
#include <cstring>
#include <limits>

namespace MdLib {

namespace {

std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Copies a match of `length` bytes from `distance` bytes back. Where the
// distance is shorter than the length the source run is repeated; each block
// move doubles the run that is already in place.
void CopyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* from = dst - distance;
  if (distance >= length) {
    std::memcpy(dst, from, length);
    return;
  }
  while (length > 0) {
    const std::size_t run = static_cast<std::size_t>(dst - from);
    const std::size_t n = run < length ? run : length;
    std::memcpy(dst, from, n);
    dst += n;
    length -= n;
  }
}

// Reads bit fields most significant bit first, from bit 7 of byte 0 onward.
class HeaderBitReader {
 public:
  HeaderBitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(static_cast<std::uint64_t>(size) * 8) {}
  // False when the field runs past the end of the data.
  bool Read(int count, std::uint64_t* value) {
    if (static_cast<std::uint64_t>(count) > bits_ - pos_) return false;
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i, ++pos_) {
      v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
    }
    *value = v;
    return true;
  }
  std::uint64_t Position() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::uint64_t bits_;
  std::uint64_t pos_ = 0;
};

// Reads the decoded-size field: 6 bits of width w, then w + 1 bits.
bool ReadHuffmanSize(HeaderBitReader& reader, std::uint64_t* size) {
  std::uint64_t width;
  if (!reader.Read(6, &width)) return false;
  return reader.Read(static_cast<int>(width) + 1, size);
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

}  // namespace

// ---- LZ ----

std::int64_t DecodeArchiveLZ(const void* stream, std::size_t streamSize, void* output, std::size_t outputSize) {
  if (stream == nullptr || streamSize < ARCHIVE_LZ_HEADER_SIZE) return -1;
  const std::uint8_t* src = static_cast<const std::uint8_t*>(stream);
  const std::uint32_t decodedSize = Get32(src);
  if (output == nullptr) return decodedSize;
  const std::uint32_t codedSize = Get32(src + 4);
  if (outputSize < decodedSize || codedSize < ARCHIVE_LZ_HEADER_SIZE || codedSize > streamSize) return -1;

  const std::uint8_t escape = src[8];
  const std::uint8_t* in = src + ARCHIVE_LZ_HEADER_SIZE;
  const std::uint8_t* const inEnd = src + codedSize;
  std::uint8_t* const outStart = static_cast<std::uint8_t*>(output);
  std::uint8_t* out = outStart;
  std::uint8_t* const outEnd = outStart + decodedSize;
  std::size_t lastDistance = 0;

  while (in < inEnd) {
    const std::uint8_t b = *in++;
    if (b != escape) {
      if (out == outEnd) return -1;
      *out++ = b;
      continue;
    }
    if (in == inEnd) return -1;
    const std::uint8_t control = *in++;
    if (control == escape) {
      if (out == outEnd) return -1;
      *out++ = escape;
      continue;
    }
    const std::uint32_t c = control > escape ? control - 1u : control;
    std::size_t length = c >> 3;
    if (c & 4u) {
      if (in == inEnd) return -1;
      length |= static_cast<std::size_t>(*in++) << 5;
    }
    length += ARCHIVE_LZ_MIN_MATCH;
    std::size_t distance;
    switch (c & 3u) {
      case 0:
        if (inEnd - in < 1) return -1;
        distance = static_cast<std::size_t>(in[0]) + 1;
        in += 1;
        break;
      case 1:
        if (inEnd - in < 2) return -1;
        distance = (static_cast<std::size_t>(in[0]) | (static_cast<std::size_t>(in[1]) << 8)) + 1;
        in += 2;
        break;
      case 2:
        if (inEnd - in < 3) return -1;
        distance = (static_cast<std::size_t>(in[0]) | (static_cast<std::size_t>(in[1]) << 8) |
                    (static_cast<std::size_t>(in[2]) << 16)) + 1;
        in += 3;
        break;
      default:
        // No distance bytes: one more than the previous match's distance.
        distance = lastDistance + 1;
        break;
    }
    lastDistance = distance;
    if (distance > static_cast<std::size_t>(out - outStart) || length > static_cast<std::size_t>(outEnd - out)) return -1;
    CopyMatch(out, distance, length);
    out += length;
  }
  if (out != outEnd) return -1;
  return decodedSize;
}

// ---- Huffman ----

void BuildArchiveHuffmanTree(const std::uint16_t weights[ARCHIVE_HUFFMAN_LEAF_COUNT],
                             ArchiveHuffmanNode nodes[ARCHIVE_HUFFMAN_NODE_COUNT]) {
  for (int i = 0; i < ARCHIVE_HUFFMAN_NODE_COUNT; ++i) nodes[i] = ArchiveHuffmanNode{};
  // Taking the two parentless nodes of smallest weight, the lower node number
  // first on equal weights, is taking the two smallest (weight, number) pairs.
  // Leaves sorted by that pair and the new nodes (whose weights never
  // decrease and whose numbers rise) form two ordered queues, so each step
  // only compares the heads of the two queues.
  int leaves[ARCHIVE_HUFFMAN_LEAF_COUNT];
  for (int i = 0; i < ARCHIVE_HUFFMAN_LEAF_COUNT; ++i) {
    nodes[i].weight = weights[i];
    // Insertion sort keeps equal weights in node order; 256 entries.
    int j = i;
    while (j > 0 && weights[leaves[j - 1]] > weights[i]) {
      leaves[j] = leaves[j - 1];
      --j;
    }
    leaves[j] = i;
  }
  int leafHead = 0;
  int innerHead = ARCHIVE_HUFFMAN_LEAF_COUNT;
  auto takeSmallest = [&](int next) -> int {
    const bool haveLeaf = leafHead < ARCHIVE_HUFFMAN_LEAF_COUNT;
    const bool haveInner = innerHead < next;
    if (haveLeaf && haveInner) {
      // Leaves have lower numbers than every new node: a leaf wins ties.
      if (nodes[innerHead].weight < nodes[leaves[leafHead]].weight) return innerHead++;
      return leaves[leafHead++];
    }
    if (haveLeaf) return leaves[leafHead++];
    return innerHead++;
  };
  for (int next = ARCHIVE_HUFFMAN_LEAF_COUNT; next < ARCHIVE_HUFFMAN_NODE_COUNT; ++next) {
    const int first = takeSmallest(next);
    const int second = takeSmallest(next);
    nodes[next].weight = nodes[first].weight + nodes[second].weight;
    nodes[next].child[0] = first;
    nodes[next].child[1] = second;
    nodes[first].parent = next;
    nodes[second].parent = next;
  }
}

std::int64_t DecodeArchiveHuffman(const void* stream, std::size_t streamSize, void* output, std::size_t outputSize) {
  if (stream == nullptr) return -1;
  const std::uint8_t* src = static_cast<const std::uint8_t*>(stream);
  HeaderBitReader header(src, streamSize);
  std::uint64_t decodedSize;
  if (!ReadHuffmanSize(header, &decodedSize)) return -1;
  if (decodedSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
  if (output == nullptr) return static_cast<std::int64_t>(decodedSize);
  if (outputSize < decodedSize) return -1;

  std::uint64_t codedSize;
  if (!ReadHuffmanSize(header, &codedSize)) return -1;  // not needed to decode
  std::uint16_t weights[ARCHIVE_HUFFMAN_LEAF_COUNT];
  for (int i = 0; i < ARCHIVE_HUFFMAN_LEAF_COUNT; ++i) {
    std::uint64_t k, sign, magnitude;
    if (!header.Read(3, &k) || !header.Read(1, &sign) || !header.Read(static_cast<int>(2 * k + 2), &magnitude)) return -1;
    if (i == 0) {
      weights[0] = static_cast<std::uint16_t>(magnitude);  // the sign bit of weight 0 is ignored
    } else {
      weights[i] = static_cast<std::uint16_t>(sign ? weights[i - 1] - magnitude : weights[i - 1] + magnitude);
    }
  }
  if (decodedSize == 0) return 0;

  ArchiveHuffmanNode nodes[ARCHIVE_HUFFMAN_NODE_COUNT];
  BuildArchiveHuffmanTree(weights, nodes);
  // Depth of the deepest leaf: children always have lower numbers than their
  // parent, so walking down from the root fills depths in order.
  int depth[ARCHIVE_HUFFMAN_NODE_COUNT];
  depth[ARCHIVE_HUFFMAN_ROOT] = 0;
  int maxDepth = 0;
  for (int n = ARCHIVE_HUFFMAN_ROOT; n >= ARCHIVE_HUFFMAN_LEAF_COUNT; --n) {
    for (int b = 0; b < 2; ++b) {
      const int child = nodes[n].child[b];
      depth[child] = depth[n] + 1;
      if (depth[child] > maxDepth) maxDepth = depth[child];
    }
  }
  // The 9-bit table: for each value of the next 9 bits, the first node in
  // node order whose code (at most 9 bits) matches them, which is the leaf
  // reached within 9 bits or else the node at depth 9; and that code's length.
  struct TableEntry {
    std::uint16_t node;
    std::uint16_t length;
  };
  TableEntry table[512];
  for (int index = 0; index < 512; ++index) {
    int node = ARCHIVE_HUFFMAN_ROOT;
    int length = 0;
    while (length < 9 && node >= ARCHIVE_HUFFMAN_LEAF_COUNT) {
      node = nodes[node].child[(index >> length) & 1];
      ++length;
    }
    table[index] = TableEntry{static_cast<std::uint16_t>(node), static_cast<std::uint16_t>(length)};
  }

  // Code bits start at the byte boundary after the header, least significant
  // bit first.
  const std::size_t codeStart = static_cast<std::size_t>((header.Position() + 7) / 8);
  const std::uint8_t* code = src + codeStart;
  const std::size_t codeBytes = streamSize - codeStart;
  const std::uint64_t codeBits = static_cast<std::uint64_t>(codeBytes) * 8;
  std::uint64_t pos = 0;
  std::uint8_t* out = static_cast<std::uint8_t*>(output);
  std::uint8_t* const outEnd = out + decodedSize;

  // Fast path: while 8 whole bytes can be loaded at the current position and
  // every code fits in the 57 bits they surely hold, a symbol needs no checks.
  if (maxDepth <= 56) {
    while (out < outEnd && (pos >> 3) + 8 <= codeBytes) {
      std::uint64_t v;
      std::memcpy(&v, code + (pos >> 3), 8);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
      v >>= (pos & 7);
      const TableEntry e = table[v & 511];
      int node = e.node;
      int used = e.length;
      while (node >= ARCHIVE_HUFFMAN_LEAF_COUNT) {
        node = nodes[node].child[(v >> used) & 1];
        ++used;
      }
      *out++ = static_cast<std::uint8_t>(node);
      pos += static_cast<std::uint64_t>(used);
    }
  }
  // The rest bit by bit from the root, never past the last byte.
  while (out < outEnd) {
    int node = ARCHIVE_HUFFMAN_ROOT;
    while (node >= ARCHIVE_HUFFMAN_LEAF_COUNT) {
      if (pos >= codeBits) return -1;
      node = nodes[node].child[(code[pos >> 3] >> (pos & 7)) & 1];
      ++pos;
    }
    *out++ = static_cast<std::uint8_t>(node);
  }
  return static_cast<std::int64_t>(decodedSize);
}

// ---- Base64 blob ----

std::int64_t DecodeBase64Blob(const char* text, std::size_t textLength, void* output, std::size_t outputSize) {
  if (text == nullptr || textLength < 6) return -1;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  int v[6];
  for (int i = 0; i < 6; ++i) v[i] = Base64Value(t[i]);
  const std::uint32_t size = static_cast<std::uint32_t>(((v[0] << 2) | (v[1] >> 4)) & 0xFF) |
                             (static_cast<std::uint32_t>((((v[1] & 15) << 4) | (v[2] >> 2)) & 0xFF) << 8) |
                             (static_cast<std::uint32_t>((((v[2] & 3) << 6) | v[3]) & 0xFF) << 16) |
                             (static_cast<std::uint32_t>(((v[4] << 2) | (v[5] >> 4)) & 0xFF) << 24);
  if (output == nullptr) return size;
  if (outputSize < size) return -1;
  const std::uint64_t groups = size / 3;
  const std::uint32_t remainder = size % 3;
  const std::uint64_t needed = 6 + groups * 4 + (remainder == 0 ? 0 : remainder + 1);
  if (textLength < needed) return -1;

  std::uint8_t* out = static_cast<std::uint8_t*>(output);
  const unsigned char* in = t + 6;
  for (std::uint64_t g = 0; g < groups; ++g, in += 4, out += 3) {
    const int a = Base64Value(in[0]), b = Base64Value(in[1]), c = Base64Value(in[2]), d = Base64Value(in[3]);
    out[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    out[1] = static_cast<std::uint8_t>(((b & 15) << 4) | (c >> 2));
    out[2] = static_cast<std::uint8_t>(((c & 3) << 6) | d);
  }
  if (remainder >= 1) {
    const int a = Base64Value(in[0]), b = Base64Value(in[1]);
    out[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    if (remainder == 2) {
      const int c = Base64Value(in[2]);
      out[1] = static_cast<std::uint8_t>(((b & 15) << 4) | (c >> 2));
    }
  }
  return size;
}

std::int64_t DecodeBase64Blob(const char* text, void* output, std::size_t outputSize) {
  if (text == nullptr) return -1;
  return DecodeBase64Blob(text, std::strlen(text), output, outputSize);
}

}  // namespace MdLib
