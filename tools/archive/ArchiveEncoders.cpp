/*
 * Turns byte buffers into three blob formats and emits blob text as C++ source. LZEncoder links
 * each position to earlier ones with the same four-byte hash and walks those chains for matches,
 * optionally deferring one byte when the next position matches better. Its output is literals,
 * with the least frequent byte value as an escape, and escape-led match records.
 * EncodeArchiveHuffman scales byte counts into 16-bit weights, derives codes from the library's
 * tree, and writes an MSB-first header followed by LSB-first code bits. EncodeBase64Blob prefixes
 * the data with its 32-bit size; EncodeLZBlobText chains LZ and Base64.
 */
#include "ArchiveEncoders.h"

#include <algorithm>
#include <cstring>

#include "MdArchive_Codec.h"

namespace MdArchiveTool {

namespace {

// Stores v little-endian, byte i taking bits 8i to 8i+7; 0x01020304 gives 04 03 02 01, which
// Load32 reads back.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// ---- LZ ----

constexpr int kHashBits = 17;
// Marks an empty head or chain slot; the input size limit in EncodeArchiveLZ keeps every position
// below it.
constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

// Multiplicative hash of four bytes, keeping the top 17 bits as an index into head_'s 131072
// slots; four bytes at p must be readable.
std::uint32_t Hash4(const std::uint8_t* p) { return (Load32(p) * 2654435761u) >> (32 - kHashBits); }

// Bytes needed for distance-1; distance 256 stores 255 in one byte, distance 257 stores 256 in
// two. Distance must be at least 1.
int DistanceBytes(std::size_t distance) {
  const std::size_t stored = distance - 1;
  if (stored < 0x100) return 1;
  if (stored < 0x10000) return 2;
  return 3;
}

// head_ holds the newest position per hash and prev_ links each position to the previous one with
// that hash, so chains run from newest to oldest. Encode is called once; it moves out_ away.
class LZEncoder {
 public:
  LZEncoder(const std::uint8_t* data, std::size_t size, const LZEncodeOptions& options)
      : data_(data), size_(size), options_(options) {
    // The ring is the smallest power of two at least the clamped window; a window of 1000 gives
    // 1024.
    std::uint32_t window = std::clamp<std::uint32_t>(options.window, 256u, MdLib::ARCHIVE_LZ_MAX_DISTANCE);
    // The chain ring wants a power of two.
    std::uint32_t ring = 256;
    while (ring < window) ring <<= 1;
    window_ = window;
    mask_ = ring - 1;
    head_.assign(std::size_t{1} << kHashBits, kNoPosition);
    prev_.assign(std::min<std::size_t>(ring, std::max<std::size_t>(size, 1)), kNoPosition);
    // When the input is shorter than the ring, prev_ has one slot per position and a zero mask
    // tells Prev to index by position itself.
    if (prev_.size() < ring) mask_ = 0;  // small input: chain array indexed directly
  }

  std::vector<std::uint8_t> Encode() {
    // The escape byte is the least frequent byte value, so that few
    // literals need to be doubled.
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < size_; ++i) ++counts[data_[i]];
    // Ties go to the lowest byte value; empty input gives 0.
    escape_ = 0;
    for (int b = 1; b < 256; ++b) {
      if (counts[b] < counts[escape_]) escape_ = static_cast<std::uint8_t>(b);
    }
    out_.reserve(size_ / 2 + 64);
    // Header bytes are reserved now and filled after the body, once the stream size is known.
    out_.resize(MdLib::ARCHIVE_LZ_HEADER_SIZE);

    std::size_t pos = 0;
    while (pos < size_) {
      Match m = FindMatch(pos);
      if (m.length == 0) {
        EmitLiteral(data_[pos]);
        Insert(pos);
        ++pos;
        continue;
      }
      // pos is inserted first so the search at pos+1 can find it. If the next match gains more
      // than one byte over this one, pos becomes a literal; with length 5 and cost 3 against
      // length 8 and cost 3, gains 2 and 5 switch to the next.
      if (options_.lazy && pos + 1 < size_) {
        Insert(pos);
        const Match next = FindMatch(pos + 1);
        if (next.length != 0 && Gain(next) > Gain(m) + 1) {
          EmitLiteral(data_[pos]);
          ++pos;
          m = next;
        }
      }
      EmitMatch(m);
      // Insert ignores positions already added, such as pos after the lazy step.
      for (std::size_t i = pos; i < pos + m.length; ++i) Insert(i);
      pos += m.length;
    }
    Put32(out_.data(), static_cast<std::uint32_t>(size_));
    Put32(out_.data() + 4, static_cast<std::uint32_t>(out_.size()));
    out_[8] = escape_;
    return std::move(out_);
  }

 private:
  struct Match {
    std::size_t length = 0;
    std::size_t distance = 0;
  };

  std::uint32_t& Prev(std::size_t pos) { return prev_[mask_ != 0 ? (pos & mask_) : pos]; }

  void Insert(std::size_t pos) {
    // Skips positions without four bytes and any at or below the last insert, so each is linked
    // once and chains stay in decreasing order.
    if (pos + 4 > size_ || inserted_ > pos) return;
    const std::uint32_t h = Hash4(data_ + pos);
    Prev(pos) = head_[h];
    head_[h] = static_cast<std::uint32_t>(pos);
    inserted_ = pos + 1;
  }

  // The repeat form applies only when the distance is one more than the previous match's.
  bool UsesRepeatForm(const Match& m) const {
    if (m.distance != lastDistance_ + 1) return false;
    const std::size_t x = m.length - MdLib::ARCHIVE_LZ_MIN_MATCH;
    // Control value 255 cannot be written (it would need a byte past 255).
    return !(x > 31 && (x & 31) == 31);
  }

  // Encoded size in bytes: escape and control, an extension byte when x exceeds 31, and distance
  // bytes unless the repeat form is used; x of 40 at distance 300 costs 2+1+2=5.
  int Cost(const Match& m) const {
    const std::size_t x = m.length - MdLib::ARCHIVE_LZ_MIN_MATCH;
    return 2 + (x > 31 ? 1 : 0) + (UsesRepeatForm(m) ? 0 : DistanceBytes(m.distance));
  }

  long Gain(const Match& m) const { return static_cast<long>(m.length) - Cost(m); }

  // Tries at most maxChain candidates, stopping at the window edge or on a stale ring entry.
  // Lengths count input bytes, so a match may run past its own start (length above distance).
  // Equal lengths prefer the cheaper record.
  Match FindMatch(std::size_t pos) {
    Match best;
    if (pos + MdLib::ARCHIVE_LZ_MIN_MATCH > size_) return best;
    const std::size_t maxLength = std::min<std::size_t>(MdLib::ARCHIVE_LZ_MAX_MATCH, size_ - pos);
    std::uint32_t candidate = head_[Hash4(data_ + pos)];
    const std::uint8_t* here = data_ + pos;
    for (int chain = options_.maxChain; chain > 0 && candidate != kNoPosition; --chain) {
      if (candidate >= pos) break;
      const std::size_t distance = pos - candidate;
      if (distance > window_) break;
      const std::uint8_t* there = data_ + candidate;
      // A candidate that differs at best.length cannot be longer than best, so it is skipped
      // without a full compare.
      if (there[best.length] == here[best.length]) {
        std::size_t length = 0;
        while (length < maxLength && there[length] == here[length]) ++length;
        if (length >= static_cast<std::size_t>(MdLib::ARCHIVE_LZ_MIN_MATCH)) {
          const Match m{length, distance};
          if (length > best.length || (length == best.length && Cost(m) < Cost(best))) best = m;
          if (length == maxLength) break;
        }
      }
      const std::uint32_t next = Prev(candidate);
      // The ring may have been overwritten by a newer position: stop there.
      if (next != kNoPosition && next >= candidate) break;
      candidate = next;
    }
    // A match that saves no bytes is dropped so the caller emits a literal.
    if (best.length != 0 && Gain(best) <= 0) best = Match{};
    return best;
  }

  void EmitLiteral(std::uint8_t b) {
    out_.push_back(b);
    // A literal equal to the escape is written twice.
    if (b == escape_) out_.push_back(b);
  }

  void EmitMatch(const Match& m) {
    const std::size_t x = m.length - MdLib::ARCHIVE_LZ_MIN_MATCH;
    const bool longForm = x > 31;
    const bool repeat = UsesRepeatForm(m);
    const int form = repeat ? 3 : DistanceBytes(m.distance) - 1;
    // Control bits: 3 to 7 hold x's low five bits, bit 2 flags the extension byte, bits 0 to 1
    // give the form (3 for repeat, else distance bytes minus 1).
    const std::uint32_t c = static_cast<std::uint32_t>(((x & 31) << 3) | (longForm ? 4u : 0u) | static_cast<std::uint32_t>(form));
    // Control values at or above the escape byte are written one higher.
    out_.push_back(escape_);
    // The shift keeps a control byte from ever equalling the escape; with escape 0x10, control
    // 0x20 is written 0x21 and 0x08 stays 0x08.
    out_.push_back(static_cast<std::uint8_t>(c < escape_ ? c : c + 1));
    if (longForm) out_.push_back(static_cast<std::uint8_t>(x >> 5));
    if (!repeat) {
      const std::size_t stored = m.distance - 1;
      // distance-1 in form+1 little-endian bytes.
      for (int i = 0; i < form + 1; ++i) out_.push_back(static_cast<std::uint8_t>(stored >> (8 * i)));
    }
    // Updated after every match, repeat ones included.
    lastDistance_ = m.distance;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  LZEncodeOptions options_;
  std::uint32_t window_ = 0;
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;
  std::size_t inserted_ = 0;
  std::uint8_t escape_ = 0;
  std::size_t lastDistance_ = 0;
  std::vector<std::uint8_t> out_;
};

// ---- Huffman ----

// Writes bit fields most significant bit first (the stream header).
class MsbBitWriter {
 public:
  explicit MsbBitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Writes value's low count bits from the top down, starting a byte whenever the last one is
  // full; Write(3, 5) on a new writer gives 0xA0.
  void Write(int count, std::uint64_t value) {
    for (int i = count - 1; i >= 0; --i) {
      if (bits_ == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= static_cast<std::uint8_t>(0x80u >> bits_);
      bits_ = (bits_ + 1) & 7;
    }
  }

 private:
  std::vector<std::uint8_t>& out_;
  int bits_ = 0;
};

// Significant bits of v: 0 gives 0, 5 gives 3.
int BitLength(std::uint64_t v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// The smallest k (0 to 7) whose 2k + 2 bits hold m.
int MagnitudeClass(std::uint32_t m) {
  // m=3 gives 0 (2 bits), m=4 gives 1 (4 bits); k=7 holds 16 bits, enough for any 16-bit weight
  // delta.
  int k = 0;
  while (k < 7 && (m >> (2 * k + 2)) != 0) ++k;
  return k;
}

struct HuffmanCode {
  std::uint64_t bits = 0;  // bit j = the branch taken at depth j
  int length = 0;
};

// Codes of the 256 leaves; false when a code is longer than 57 bits.
bool ComputeCodes(const std::uint16_t weights[256], HuffmanCode codes[256]) {
  MdLib::ArchiveHuffmanNode nodes[MdLib::ARCHIVE_HUFFMAN_NODE_COUNT];
  // Node n for n below 256 is the leaf of byte value n, as the walk below starts there.
  MdLib::BuildArchiveHuffmanTree(weights, nodes);
  for (int leaf = 0; leaf < 256; ++leaf) {
    int length = 0;
    // Walking up from the leaf, each branch bit is pushed in at the bottom,
    // so the root's branch (the code's first bit) ends at bit 0.
    std::uint64_t bits = 0;
    for (int n = leaf; nodes[n].parent != -1; n = nodes[n].parent) {
      // Capping codes at 57 bits keeps the writer's accumulator, holding at most 7 leftover bits,
      // within 64 bits.
      if (length >= 57) return false;
      const int parent = nodes[n].parent;
      bits = (bits << 1) | (nodes[parent].child[1] == n ? 1u : 0u);
      ++length;
    }
    codes[leaf] = HuffmanCode{bits, length};
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeArchiveLZ(const std::uint8_t* data, std::size_t size, const LZEncodeOptions& options) {
  // Keeps the size, and so every position, below kNoPosition within the 32-bit header field; the
  // stream size must fit 32 bits too.
  if (size > 0xFFFFFFFFull - 0x10000) return {};
  LZEncoder encoder(data, size, options);
  std::vector<std::uint8_t> stream = encoder.Encode();
  if (stream.size() > 0xFFFFFFFFull) return {};
  return stream;
}

std::vector<std::uint8_t> EncodeArchiveHuffman(const std::uint8_t* data, std::size_t size) {
  std::uint64_t counts[256] = {};
  for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
  // Weights: the counts scaled so that their sum stays within 16 bits (so
  // that no sum in the tree depends on how wide the decoder keeps weights);
  // every byte that occurs keeps a weight of at least 1.
  std::uint16_t weights[256];
  // Below the budget, weights are the counts and sum to size. Above it, scaled counts sum to at
  // most 65279, and raising zeros to 1 adds at most 256, so the sum stays within 65535. With size
  // 1000000, a count of 10 scales to 0 and becomes 1.
  const std::uint64_t budget = 65535 - 256;
  for (int b = 0; b < 256; ++b) {
    if (counts[b] == 0) {
      weights[b] = 0;
    } else if (size <= budget) {
      weights[b] = static_cast<std::uint16_t>(counts[b]);
    } else {
      // 128-bit arithmetic keeps count times budget from overflowing.
      const unsigned __int128 scaled = static_cast<unsigned __int128>(counts[b]) * budget / size;
      weights[b] = static_cast<std::uint16_t>(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(scaled)));
    }
  }
  HuffmanCode codes[256];
  if (!ComputeCodes(weights, codes)) {
    // Cannot happen with weights summing to 16 bits; equal weights give
    // 8-bit codes whatever the data.
    for (auto& w : weights) w = 1;
    ComputeCodes(weights, codes);
  }
  std::uint64_t codeBits = 0;
  // Exact coded length; codeBytes rounds it up to whole bytes.
  for (int b = 0; b < 256; ++b) codeBits += counts[b] * static_cast<std::uint64_t>(codes[b].length);
  const std::uint64_t codeBytes = (codeBits + 7) / 8;

  // Header bits other than the coded-size field.
  auto sizeFieldBits = [](std::uint64_t v) { return 6 + std::max(1, BitLength(v)); };
  std::uint64_t weightBits = 0;
  for (int b = 0; b < 256; ++b) {
    std::uint32_t m;
    if (b == 0) {
      m = weights[0];
    } else {
      // Unsigned wrap in the unused difference is harmless; only the non-negative one is chosen.
      const std::uint16_t up = static_cast<std::uint16_t>(weights[b] - weights[b - 1]);
      const std::uint16_t down = static_cast<std::uint16_t>(weights[b - 1] - weights[b]);
      m = weights[b] >= weights[b - 1] ? up : down;
    }
    // Per weight: a 3-bit class, a sign bit and 2k+2 magnitude bits, as the writer below emits
    // them.
    weightBits += 4 + 2 * MagnitudeClass(m) + 2;
  }
  const std::uint64_t fixedBits = static_cast<std::uint64_t>(sizeFieldBits(size)) + weightBits;
  // The coded size is the whole stream's size, which includes its own field:
  // take the narrowest field that holds the total it gives.
  std::uint64_t total = 0;
  // With fixedBits 1000 and codeBytes 500, width 10 gives (1000+6+10+7)/8 + 500 = 627, which fits
  // 10 bits, so the loop stops there.
  for (int width = 1; width <= 64; ++width) {
    total = (fixedBits + 6 + static_cast<std::uint64_t>(width) + 7) / 8 + codeBytes;
    if (BitLength(total) <= width) break;
  }

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  MsbBitWriter header(out);
  const int sizeWidth = std::max(1, BitLength(size));
  header.Write(6, static_cast<std::uint64_t>(sizeWidth - 1));
  header.Write(sizeWidth, size);
  const int totalWidth = std::max(1, BitLength(total));
  header.Write(6, static_cast<std::uint64_t>(totalWidth - 1));
  header.Write(totalWidth, total);
  for (int b = 0; b < 256; ++b) {
    std::uint32_t m;
    int sign = 0;
    if (b == 0) {
      m = weights[0];
    } else if (weights[b] >= weights[b - 1]) {
      m = static_cast<std::uint32_t>(weights[b] - weights[b - 1]);
    } else {
      m = static_cast<std::uint32_t>(weights[b - 1] - weights[b]);
      sign = 1;
    }
    const int k = MagnitudeClass(m);
    header.Write(3, static_cast<std::uint64_t>(k));
    header.Write(1, static_cast<std::uint64_t>(sign));
    header.Write(2 * k + 2, m);
  }

  // Code bits, least significant bit first, from the next byte boundary.
  const std::size_t codeStart = out.size();
  out.resize(codeStart + static_cast<std::size_t>(codeBytes), 0);
  std::uint8_t* dst = out.data() + codeStart;
  std::uint64_t acc = 0;
  int accBits = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const HuffmanCode& c = codes[data[i]];
    // Codes keep their first bit at bit 0, so shifting in at accBits lays bits out LSB-first; full
    // bytes are flushed as they form.
    acc |= c.bits << accBits;
    accBits += c.length;
    while (accBits >= 8) {
      dst[at++] = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      accBits -= 8;
    }
  }
  // A final partial byte ends the stream, so writes match codeBytes.
  if (accBits > 0) dst[at++] = static_cast<std::uint8_t>(acc);
  return out;
}

// The size goes first as four little-endian bytes: three make four characters and the top byte
// two. Data follows in groups of three bytes to four characters, with a tail of one byte giving
// two and two giving three; size 5 yields 6+4+3 = 13 characters.
std::string EncodeBase64Blob(const std::uint8_t* data, std::size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Sizes not fitting the 32-bit field give an empty string.
  if (size > 0xFFFFFFFFull) return text;
  text.reserve(6 + (size + 2) / 3 * 4);
  auto group = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, int chars) {
    const char out[4] = {kAlphabet[a >> 2], kAlphabet[((a & 3) << 4) | (b >> 4)], kAlphabet[((b & 15) << 2) | (c >> 6)],
                         kAlphabet[c & 63]};
    text.append(out, static_cast<std::size_t>(chars));
  };
  const std::uint32_t n = static_cast<std::uint32_t>(size);
  group(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16), 4);
  const std::uint8_t top = static_cast<std::uint8_t>(n >> 24);
  text.push_back(kAlphabet[top >> 2]);
  text.push_back(kAlphabet[(top & 3) << 4]);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) group(data[i], data[i + 1], data[i + 2], 4);
  if (size - i == 1) group(data[i], 0, 0, 2);
  if (size - i == 2) group(data[i], data[i + 1], 0, 3);
  return text;
}

std::string EncodeLZBlobText(const std::vector<std::uint8_t>& data) {
  // Uses the default LZ options.
  const std::vector<std::uint8_t> lz = EncodeArchiveLZ(data.data(), data.size());
  if (lz.empty()) return std::string();
  return EncodeBase64Blob(lz.data(), lz.size());
}

void WriteBlobTextArray(std::ostream& out, const char* name, const std::string& text) {
  out << "extern char " << name << "[];\n";
  out << "extern const std::size_t " << name << "Size;\n";
  out << "char " << name << "[] =\n";
  // Adjacent literals join into one array; Base64 characters need no escaping.
  for (std::size_t at = 0; at < text.size(); at += 96) out << "    \"" << text.substr(at, 96) << "\"\n";
  out << "    ;\n";
  // sizeof counts the terminating NUL, so NAMESize is the text length plus one.
  out << "const std::size_t " << name << "Size = sizeof(" << name << ");\n\n";
}

}  // namespace MdArchiveTool
