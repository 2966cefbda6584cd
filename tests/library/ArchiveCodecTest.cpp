// The LZ, Huffman and Base64 decoders on streams built by hand from the
// formats' rules, round trips through our encoders, sizes-only calls, and
// truncated or damaged streams (which must fail without touching memory
// outside the buffers; the suite runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ArchiveEncoders.h"
#include "MdArchive_Codec.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using Bytes = std::vector<std::uint8_t>;

Bytes LZStream(std::uint32_t decodedSize, std::uint8_t escape, const Bytes& body) {
  Bytes s(9);
  const std::uint32_t total = static_cast<std::uint32_t>(9 + body.size());
  for (int i = 0; i < 4; ++i) {
    s[i] = static_cast<std::uint8_t>(decodedSize >> (8 * i));
    s[4 + i] = static_cast<std::uint8_t>(total >> (8 * i));
  }
  s[8] = escape;
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

// Decodes into an exactly sized heap buffer: -1 on failure.
bool DecodeLZ(const Bytes& stream, Bytes* out) {
  const std::int64_t size = DecodeArchiveLZ(stream.data(), stream.size(), nullptr, 0);
  if (size < 0) return false;
  out->assign(static_cast<std::size_t>(size), 0xCD);
  return DecodeArchiveLZ(stream.data(), stream.size(), out->data(), out->size()) == size;
}

bool DecodeHuffman(const Bytes& stream, Bytes* out) {
  const std::int64_t size = DecodeArchiveHuffman(stream.data(), stream.size(), nullptr, 0);
  if (size < 0 || size > (1 << 26)) return false;
  out->assign(static_cast<std::size_t>(size), 0xCD);
  return DecodeArchiveHuffman(stream.data(), stream.size(), out->data(), out->size()) == size;
}

// ---- LZ on hand-made streams ----

struct LZCase {
  const char* name;
  std::uint8_t escape;
  Bytes body;
  std::string expected;
};

TEST(ArchiveCodecTest, LZHandMadeStreams) {
  const LZCase cases[] = {
      {"literals only", 0xFF, {'a', 'b', 'c'}, "abc"},
      {"escape twice is the escape byte", 'b', {'a', 'b', 'b', 'c'}, "abc"},
      // E = 0: control 1 is above E, so C' = 0: length 4, one distance byte.
      {"control above escape counts one less", 0x00, {'A', 'B', 0x00, 0x01, 0x01}, "ABABAB"},
      // C' = 6 << 3: length 10, distance byte 0 -> distance 1.
      {"length 10 at distance 1 repeats", 0xFF, {'x', 0xFF, 0x30, 0x00}, std::string(11, 'x')},
      // C' = 1 << 3 | 4: long length ((1 | 2 << 5) + 4) = 69.
      {"long length byte", 0xFF, {'a', 0xFF, 0x0C, 0x02, 0x00}, std::string(70, 'a')},
      // E = 0x10: control 0x11 -> C' = 0x10: length 6, distance form 0.
      {"control just above escape", 0x10, {'p', 'q', 0x10, 0x11, 0x01}, "pqpqpqpq"},
      // Control 0x0D below E = 0x10 stays 0x0D: length 5, long bit set
      // (extra byte 0 keeps it 5), distance form 1 (two bytes, 01 00 -> 2).
      {"two distance bytes", 0x10, {'p', 'q', 0x10, 0x0D, 0x00, 0x01, 0x00}, "pqpqpqp"},
      // Form 2 with three bytes 02 00 00 -> distance 3.
      {"three distance bytes", 0xFF, {'a', 'b', 'c', 0xFF, 0x02, 0x02, 0x00, 0x00}, "abcabca"},
      // Form 3 before any match: distance 1.
      {"repeat form before any match", 0xFF, {'a', 'b', 0xFF, 0x03}, "abbbbb"},
      // A match at distance 3 (stored 2), then form 3: distance 3 + 1 = 4.
      {"repeat form is one further", 0xFF, {'a', 'b', 'c', 'd', 0xFF, 0x00, 0x02, 0xFF, 0x03}, "abcdbcdbbcdb"},
  };
  for (const LZCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = LZStream(static_cast<std::uint32_t>(c.expected.size()), c.escape, c.body);
    Bytes out;
    ASSERT_TRUE(DecodeLZ(stream, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
  }
}

TEST(ArchiveCodecTest, LZDistanceBytesAreLittleEndian) {
  // 65,537 literals (E = 0xFF never occurs), then two matches of length 4:
  // form 1 with bytes 00 01 (distance 257) and form 2 with 00 00 01
  // (distance 65,537).
  Bytes body;
  std::string expected;
  for (int i = 0; i < 65537; ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>((i * 7 + i / 251) % 255);
    body.push_back(b);
    expected.push_back(static_cast<char>(b));
  }
  body.insert(body.end(), {0xFF, 0x01, 0x00, 0x01});
  expected += expected.substr(expected.size() - 257, 4);
  body.insert(body.end(), {0xFF, 0x02, 0x00, 0x00, 0x01});
  expected += expected.substr(expected.size() - 65537, 4);
  Bytes out;
  ASSERT_TRUE(DecodeLZ(LZStream(static_cast<std::uint32_t>(expected.size()), 0xFF, body), &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST(ArchiveCodecTest, LZHeaderOnlyAndSizesOnly) {
  const Bytes empty = LZStream(0, 0x00, {});
  Bytes out(1, 0xAB);
  EXPECT_EQ(DecodeArchiveLZ(empty.data(), empty.size(), out.data(), out.size()), 0);
  EXPECT_EQ(out[0], 0xAB);
  // The size-only call returns the field without looking at the body.
  const Bytes claims = LZStream(1234, 0x00, {});
  EXPECT_EQ(DecodeArchiveLZ(claims.data(), claims.size(), nullptr, 0), 1234);
  // Decoding it would leave 1,234 bytes unwritten: refused.
  Bytes big(1234);
  EXPECT_EQ(DecodeArchiveLZ(claims.data(), claims.size(), big.data(), big.size()), -1);
}

TEST(ArchiveCodecTest, LZHostileStreamsFail) {
  struct Bad {
    const char* name;
    Bytes stream;
    std::size_t outputSize;
  };
  const Bytes good = LZStream(6, 0x00, {'A', 'B', 0x00, 0x01, 0x01});
  Bytes sizeTooLarge = good;
  sizeTooLarge[4] = 15;  // one past the stream
  Bytes sizeBelowHeader = good;
  sizeBelowHeader[4] = 8;
  const Bad cases[] = {
      {"shorter than the header", Bytes(good.begin(), good.begin() + 8), 6},
      {"stream size field past the data", sizeTooLarge, 6},
      {"stream size field below the header", sizeBelowHeader, 6},
      {"output smaller than the decoded size", good, 5},
      {"distance before the output start", LZStream(5, 0xFF, {'a', 0xFF, 0x00, 0x01}), 5},
      {"match past the decoded size", LZStream(4, 0xFF, {'a', 0xFF, 0x00, 0x00}), 4},
      {"literal past the decoded size", LZStream(1, 0xFF, {'a', 'b'}), 1},
      {"escape at the end of the body", LZStream(2, 0xFF, {'a', 0xFF}), 2},
      {"long length byte missing", LZStream(40, 0xFF, {'a', 0xFF, 0x0C}), 40},
      {"distance bytes missing", LZStream(8, 0xFF, {'a', 0xFF, 0x02, 0x00, 0x00}), 8},
      {"body ends short of the decoded size", LZStream(3, 0xFF, {'a'}), 3},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.outputSize);
    EXPECT_EQ(DecodeArchiveLZ(c.stream.data(), c.stream.size(), out.data(), out.size()), -1);
  }
  EXPECT_EQ(DecodeArchiveLZ(nullptr, 0, nullptr, 0), -1);
}

// ---- Huffman on hand-made streams ----

// Writes header fields most significant bit first.
class FieldWriter {
 public:
  void Put(int bits, std::uint64_t value) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  Bytes bytes_;
  std::uint64_t count_ = 0;
};

// Header: size (w = 6 bits, w + 1 bits), coded size 0 (one bit), then the
// given (k, sign, magnitude) triples for weights 0 to 255.
struct WeightField {
  int k;
  int sign;
  std::uint32_t magnitude;
};

Bytes HuffmanHeader(std::uint64_t decodedSize, int sizeWidth, const std::vector<WeightField>& weights) {
  FieldWriter w;
  w.Put(6, static_cast<std::uint64_t>(sizeWidth - 1));
  w.Put(sizeWidth, decodedSize);
  w.Put(6, 0);
  w.Put(1, 0);
  for (const WeightField& f : weights) {
    w.Put(3, static_cast<std::uint64_t>(f.k));
    w.Put(1, static_cast<std::uint64_t>(f.sign));
    w.Put(2 * f.k + 2, f.magnitude);
  }
  return w.bytes_;
}

std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

TEST(ArchiveCodecTest, HuffmanEqualWeightsGiveEightBitCodes) {
  // Weight 0 is 1 and every difference 0: all weights equal. Leaves pair up
  // in node order, so the code of byte b is b's bits from the top; the
  // stream holds them least significant bit first: the byte bit-reversed.
  std::vector<WeightField> weights(256, WeightField{0, 0, 0});
  weights[0] = WeightField{0, 1, 1};  // the sign bit of weight 0 is ignored
  const Bytes data = {'A', 0x01, 0xFE, 0x00, 0xFF};
  Bytes stream = HuffmanHeader(data.size(), 3, weights);
  for (std::uint8_t b : data) stream.push_back(ReverseBits(b));
  EXPECT_EQ(DecodeArchiveHuffman(stream.data(), stream.size(), nullptr, 0), 5);
  Bytes out;
  ASSERT_TRUE(DecodeHuffman(stream, &out));
  EXPECT_EQ(out, data);
}

TEST(ArchiveCodecTest, HuffmanSkewedWeightsAndSignedDifferences) {
  // Weights: 'a' (97) = 3, 'b' (98) = 1, others 0. The 254 zero leaves join
  // into one subtree first; it pairs with 'b' (the zero subtree on the
  // 0-branch), and that node with 'a': 'a' = 1, 'b' = 0 then 1.
  std::vector<WeightField> weights(256, WeightField{0, 0, 0});
  weights[97] = WeightField{0, 0, 3};  // +3
  weights[98] = WeightField{0, 1, 2};  // -2
  weights[99] = WeightField{0, 1, 1};  // -1
  Bytes stream = HuffmanHeader(4, 3, weights);
  // "aaba": bits 1, 1, 0 1, 1 from bit 0 up -> 0b11011 = 0x1B.
  stream.push_back(0x1B);
  Bytes out;
  ASSERT_TRUE(DecodeHuffman(stream, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "aaba");
}

TEST(ArchiveCodecTest, HuffmanWeightsWrapInSixteenBits) {
  // Weight 0 = 0, weight 1 = 0 - 1 = 65535 (16-bit wrap), weight 2 =
  // 65535 + 1 = 0 (wrap back), the rest 0. The 255 zero leaves join into one
  // subtree, which pairs with leaf 1 last: byte 1 has the 1-bit code "1".
  // Unwrapped, weight 1 would be the smallest and byte 1 deep in the tree.
  std::vector<WeightField> weights(256, WeightField{0, 0, 0});
  weights[1] = WeightField{0, 1, 1};
  weights[2] = WeightField{0, 0, 1};
  Bytes stream = HuffmanHeader(3, 2, weights);
  stream.push_back(0x07);
  Bytes out;
  ASSERT_TRUE(DecodeHuffman(stream, &out));
  EXPECT_EQ(out, (Bytes{0x01, 0x01, 0x01}));
}

TEST(ArchiveCodecTest, HuffmanSizeZeroReadsNoCodes) {
  std::vector<WeightField> weights(256, WeightField{0, 0, 0});
  const Bytes stream = HuffmanHeader(0, 1, weights);
  std::uint8_t out = 0xAB;
  EXPECT_EQ(DecodeArchiveHuffman(stream.data(), stream.size(), &out, 0), 0);
  EXPECT_EQ(out, 0xAB);
}

TEST(ArchiveCodecTest, HuffmanTreeTiesTakeTheLowerNode) {
  // Leaves 0 to 3 of weight 5, 7, 5, 1, the rest 0. With the zero subtree Z
  // (number above 255): Z(0) + 3(1) -> X(1); X(1) + 0(5) -> Y(6); then 2(5)
  // and Y(6) -> W(11) (leaf 2 smallest); 1(7) and W(11) -> root.
  std::uint16_t w[256] = {};
  w[0] = 5;
  w[1] = 7;
  w[2] = 5;
  w[3] = 1;
  ArchiveHuffmanNode nodes[ARCHIVE_HUFFMAN_NODE_COUNT];
  BuildArchiveHuffmanTree(w, nodes);
  const ArchiveHuffmanNode& root = nodes[ARCHIVE_HUFFMAN_ROOT];
  EXPECT_EQ(root.weight, 18u);
  EXPECT_EQ(root.child[0], 1);
  const ArchiveHuffmanNode& wNode = nodes[root.child[1]];
  EXPECT_EQ(wNode.weight, 11u);
  EXPECT_EQ(wNode.child[0], 2);
  const ArchiveHuffmanNode& yNode = nodes[wNode.child[1]];
  EXPECT_EQ(yNode.weight, 6u);
  EXPECT_EQ(yNode.child[1], 0);
  const ArchiveHuffmanNode& xNode = nodes[yNode.child[0]];
  EXPECT_EQ(xNode.weight, 1u);
  EXPECT_EQ(xNode.child[1], 3);
  EXPECT_GE(xNode.child[0], 256);
  for (int n = 0; n < ARCHIVE_HUFFMAN_ROOT; ++n) EXPECT_NE(nodes[n].parent, -1) << n;
}

TEST(ArchiveCodecTest, HuffmanHostileStreamsFail) {
  std::vector<WeightField> weights(256, WeightField{0, 0, 0});
  Bytes stream = HuffmanHeader(5, 3, weights);
  const std::size_t header = stream.size();
  for (int i = 0; i < 5; ++i) stream.push_back(0x55);
  Bytes out(5);
  // Code bits one byte short.
  EXPECT_EQ(DecodeArchiveHuffman(stream.data(), stream.size() - 1, out.data(), out.size()), -1);
  // Header cut inside the weights.
  EXPECT_EQ(DecodeArchiveHuffman(stream.data(), header - 10, out.data(), out.size()), -1);
  // Output too small.
  EXPECT_EQ(DecodeArchiveHuffman(stream.data(), stream.size(), out.data(), 4), -1);
  // Size field cut.
  EXPECT_EQ(DecodeArchiveHuffman(stream.data(), 0, nullptr, 0), -1);
  // A 64-bit decoded size is refused rather than trusted.
  FieldWriter w;
  w.Put(6, 63);
  w.Put(64, ~0ull);
  EXPECT_EQ(DecodeArchiveHuffman(w.bytes_.data(), w.bytes_.size(), nullptr, 0), -1);
}

// ---- Base64 ----

TEST(ArchiveCodecTest, Base64HandMade) {
  // Size 4: "BAAA" gives bytes 04 00 00, "AA" byte 3 = 0. Data "Man" in one
  // group, then '!' (0x21) in two characters: 8 ('I'), 16 ('Q').
  const std::string text = "BAAAAATWFuIQ";
  EXPECT_EQ(DecodeBase64Blob(text.c_str(), nullptr, 0), 4);
  char out[4];
  EXPECT_EQ(DecodeBase64Blob(text.c_str(), out, sizeof(out)), 4);
  EXPECT_EQ(std::string(out, 4), "Man!");
  // Two remaining bytes take three characters: "Ma" -> "TWE".
  char two[5];
  EXPECT_EQ(DecodeBase64Blob("BQAAAATWFuTWE", two, sizeof(two)), 5);
  EXPECT_EQ(std::string(two, 5), "ManMa");
  // Byte 3 of the size: character 5's six bits, then the top two bits of
  // character 6: "B" (1) and "Q" (16) give 1 << 2 | 16 >> 4 = 5.
  EXPECT_EQ(DecodeBase64Blob("AwAABQ", nullptr, 0), 0x05000003);
  // Characters outside the alphabet count as 0 ('=' and '.' here).
  char zero[3];
  EXPECT_EQ(DecodeBase64Blob("AwAAAA=.==", zero, sizeof(zero)), 3);
  EXPECT_EQ(std::string(zero, 3), std::string(3, '\0'));
}

TEST(ArchiveCodecTest, Base64ShortTextFails) {
  char out[8];
  EXPECT_EQ(DecodeBase64Blob("BAAAA", nullptr, 0), -1);
  EXPECT_EQ(DecodeBase64Blob("BAAAAATWFuI", out, sizeof(out)), -1);  // one character short
  EXPECT_EQ(DecodeBase64Blob("BAAAAATWFuIQ", out, 3), -1);           // output too small
  EXPECT_EQ(DecodeBase64Blob(nullptr, out, sizeof(out)), -1);
}

// ---- round trips through our encoders ----

Bytes Sample(const std::string& kind, std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes d(size);
  if (kind == "random") {
    for (auto& b : d) b = static_cast<std::uint8_t>(rng());
  } else if (kind == "zeros") {
    // all zero
  } else if (kind == "text") {
    const char* words[] = {"the ", "archive ", "member ", "folder ", "key ", "name ", "\r\n", "DATA\\"};
    std::size_t i = 0;
    while (i < size) {
      const char* w = words[rng() % 8];
      for (std::size_t j = 0; w[j] != 0 && i < size; ++j) d[i++] = static_cast<std::uint8_t>(w[j]);
    }
  } else if (kind == "skewed") {
    std::geometric_distribution<int> g(0.3);
    for (auto& b : d) b = static_cast<std::uint8_t>(std::min(g(rng), 255));
  } else if (kind == "every byte") {
    for (std::size_t i = 0; i < size; ++i) d[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
  }
  return d;
}

TEST(ArchiveCodecTest, RoundTripsThroughOurEncoders) {
  const std::string kinds[] = {"random", "zeros", "text", "skewed", "every byte"};
  const std::size_t sizes[] = {0, 1, 5, 300, 70000};
  for (const std::string& kind : kinds) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(kind + " " + std::to_string(size));
      const Bytes data = Sample(kind, size, static_cast<unsigned>(size));
      const Bytes lz = MdArchiveTool::EncodeArchiveLZ(data.data(), data.size());
      Bytes out;
      ASSERT_TRUE(DecodeLZ(lz, &out));
      EXPECT_EQ(out, data);
      const Bytes hf = MdArchiveTool::EncodeArchiveHuffman(data.data(), data.size());
      ASSERT_TRUE(DecodeHuffman(hf, &out));
      EXPECT_EQ(out, data);
      const std::string b64 = MdArchiveTool::EncodeBase64Blob(data.data(), data.size());
      EXPECT_EQ(b64.size(), 6 + data.size() / 3 * 4 + (data.size() % 3 == 0 ? 0 : data.size() % 3 + 1));
      EXPECT_EQ(DecodeBase64Blob(b64.data(), b64.size(), nullptr, 0), static_cast<std::int64_t>(size));
      out.assign(data.size(), 0);
      EXPECT_EQ(DecodeBase64Blob(b64.data(), b64.size(), out.data(), out.size()), static_cast<std::int64_t>(size));
      EXPECT_EQ(out, data);
    }
  }
}

TEST(ArchiveCodecTest, EncodersCompress) {
  const Bytes text = Sample("text", 100000, 1);
  EXPECT_LT(MdArchiveTool::EncodeArchiveLZ(text.data(), text.size()).size(), text.size() / 3);
  const Bytes zeros = Sample("zeros", 100000, 1);
  EXPECT_LT(MdArchiveTool::EncodeArchiveLZ(zeros.data(), zeros.size()).size(), 100u);
  const Bytes skewed = Sample("skewed", 100000, 1);
  EXPECT_LT(MdArchiveTool::EncodeArchiveHuffman(skewed.data(), skewed.size()).size(), skewed.size() / 2);
  // Random data barely grows.
  const Bytes random = Sample("random", 100000, 1);
  EXPECT_LT(MdArchiveTool::EncodeArchiveLZ(random.data(), random.size()).size(), random.size() + random.size() / 200 + 16);
}

TEST(ArchiveCodecTest, LZEncoderLongAndFarMatches) {
  // Long runs and far matches (three distance bytes, long lengths) come back
  // unchanged and cost a few bytes each.
  Bytes data = Sample("random", 200000, 7);
  const Bytes block(data.begin(), data.begin() + 9000);
  data.insert(data.end(), block.begin(), block.end());  // distance 200,000: three bytes, long length
  data.insert(data.end(), 20000, 'z');
  const Bytes lz = MdArchiveTool::EncodeArchiveLZ(data.data(), data.size());
  EXPECT_LT(lz.size(), 200000u + 1500u);
  Bytes out;
  ASSERT_TRUE(DecodeLZ(lz, &out));
  EXPECT_EQ(out, data);
}

// ---- truncation and damage ----

TEST(ArchiveCodecTest, CutStreamsFailCleanly) {
  const Bytes data = Sample("text", 3000, 3);
  const Bytes lz = MdArchiveTool::EncodeArchiveLZ(data.data(), data.size());
  const Bytes hf = MdArchiveTool::EncodeArchiveHuffman(data.data(), data.size());
  const std::string b64 = MdArchiveTool::EncodeBase64Blob(data.data(), data.size());
  Bytes out(data.size());
  for (std::size_t cut = 0; cut < lz.size(); ++cut) {
    const Bytes part(lz.begin(), lz.begin() + static_cast<std::ptrdiff_t>(cut));  // exact-size heap copy
    EXPECT_EQ(DecodeArchiveLZ(part.data(), part.size(), out.data(), out.size()), -1) << cut;
  }
  for (std::size_t cut = 0; cut < hf.size(); ++cut) {
    const Bytes part(hf.begin(), hf.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(DecodeArchiveHuffman(part.data(), part.size(), out.data(), out.size()), -1) << cut;
  }
  for (std::size_t cut = 0; cut < b64.size(); ++cut) {
    const std::vector<char> part(b64.begin(), b64.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(DecodeBase64Blob(part.data(), part.size(), out.data(), out.size()), -1) << cut;
  }
}

TEST(ArchiveCodecTest, FlippedBytesStayInBounds) {
  // Each flipped byte either still decodes (to the size the damaged stream
  // claims, when that fits the buffer) or fails; AddressSanitizer sees every
  // access, to exact-size heap buffers.
  const Bytes data = Sample("text", 1000, 5);
  const Bytes lz = MdArchiveTool::EncodeArchiveLZ(data.data(), data.size());
  const Bytes hf = MdArchiveTool::EncodeArchiveHuffman(data.data(), data.size());
  for (const Bytes* stream : {&lz, &hf}) {
    for (std::size_t i = 0; i < stream->size(); ++i) {
      for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
        Bytes damaged = *stream;
        damaged[i] ^= mask;
        Bytes out(data.size() + 16);
        const std::int64_t r = stream == &lz ? DecodeArchiveLZ(damaged.data(), damaged.size(), out.data(), out.size())
                                             : DecodeArchiveHuffman(damaged.data(), damaged.size(), out.data(), out.size());
        EXPECT_TRUE(r == -1 || (r >= 0 && r <= static_cast<std::int64_t>(out.size()))) << i;
      }
    }
  }
}

}  // namespace
