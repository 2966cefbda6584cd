// The Ogg Vorbis and Opus converters over vorbisfile and opusfile, reading
// through the converter's own copy of the caller's stream callbacks. The
// Vorbis converter also takes the loop that music files carry in their
// "LOOPSTART=" and "LOOPLENGTH=" comments.
//
// Both libraries keep their reader in a block of ours (codecState), so the
// converter record stays free of codec headers.
//
// Nothing a header claims is taken on trust: lengths whose byte count would
// pass 64 bits and loops whose end would are refused, and so is a Vorbis
// stream whose setup header the decoder cannot work with: a codebook whose
// codewords do not make a full code tree, a vector codebook of no dimension,
// or a floor, residue, mapping or mode that names a book, floor, residue,
// mapping or channel that does not exist or does not suit its use. vorbisfile
// opens some of these and fails only at the first read, when it builds its
// decoding tables; asked again, it decodes over the half-built tables and
// divides by zero. So the setup header is read with libogg's packet reader
// alone, first over the whole stream as a decoder meets it and before
// vorbisfile is given it (vorbisfile reads every link's setup header while it
// opens), then again over the links vorbisfile found, whose search seeks into
// the middle of the file and can find pages that a reading from the start
// steps over. A reader whose decoder could not be set up all the same, found
// in a read or in a seek, is not asked to decode or seek again.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include "MdMemory.h"
#include "MdSoundConvert.h"

namespace MdLib {

namespace {

struct VorbisState {
  int open;
  OggVorbis_File reader;
  // vorbisfile reported a link it could not set its decoder up for; its
  // tables are half built, so it is not called to decode or seek again.
  int decoderFailed;
  int sampleWidth;
  std::int64_t loopStart;
  std::int64_t loopEnd;
};

struct OpusState {
  int open;
  OggOpusFile* reader;
  int blockAlign;
};

// ---- callbacks: the data source is the converter ----

std::size_t VorbisRead(void* buffer, std::size_t size, std::size_t count, void* source) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr) return static_cast<std::size_t>(-1);
  return c->stream.Read(buffer, size, count, c->streamData);
}

int CodecSeek(void* source, ogg_int64_t offset, int origin) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr) return -1;
  return c->stream.Seek(c->streamData, offset, origin);
}

int CodecClose(void*) { return 0; }

long VorbisTell(void* source) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr) return -1;
  return static_cast<long>(c->stream.Tell(c->streamData));
}

int OpusRead(void* source, unsigned char* buffer, int bytes) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr || bytes < 0) return -1;
  return static_cast<int>(c->stream.Read(buffer, 1, static_cast<std::size_t>(bytes), c->streamData));
}

opus_int64 OpusTell(void* source) {
  auto* c = static_cast<SoundConverter*>(source);
  if (c == nullptr) return -1;
  return c->stream.Tell(c->streamData);
}

const ov_callbacks kVorbisCallbacks = {VorbisRead, CodecSeek, CodecClose, VorbisTell};
const OpusFileCallbacks kOpusCallbacks = {OpusRead, CodecSeek, OpusTell, CodecClose};

VorbisState* Vorbis(const SoundConverter* c) { return static_cast<VorbisState*>(c->codecState); }
OpusState* Opus(const SoundConverter* c) { return static_cast<OpusState*>(c->codecState); }

// The decimal value after a comment's key: an optional sign, then digits.
std::int64_t CommentValue(const char* text) {
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  std::int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value < (INT64_MAX - 9) / 10) value = value * 10 + (*text - '0');
    ++text;
  }
  return negative ? -value : value;
}

// ---- the Vorbis setup header ----

int BitCount(std::int64_t v) {
  int bits = 0;
  while (v > 0) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

// The number of values of a lookup-type-1 codebook: the largest v with
// v^dimensions <= entries (dimensions >= 1); none without entries.
std::int64_t LatticeValues(std::int64_t entries, std::int64_t dimensions) {
  if (entries < 1) return 0;
  std::int64_t low = 1;   // a power that fits
  std::int64_t high = entries + 1;
  while (high - low > 1) {
    const std::int64_t mid = low + (high - low) / 2;
    std::int64_t power = 1;
    bool fits = true;
    for (std::int64_t i = 0; i < dimensions && fits; ++i) {
      if (power > entries / mid) fits = false;
      else power *= mid;
    }
    (fits ? low : high) = mid;
  }
  return low;
}

// Sums the code space that a book's codewords take, 2^(32 - length) each, in
// units of 2^-32 of the whole tree; stops counting once the tree is over-full.
struct CodeSpace {
  std::uint64_t taken = 0;
  std::int64_t words = 0;
  int firstLength = 0;

  bool Add(int length, std::int64_t count) {
    if (count <= 0) return true;
    if (length < 1 || length > 32) return false;
    if (words == 0) firstLength = length;
    words += count;
    taken += static_cast<std::uint64_t>(count) << (32 - length);
    return taken <= (std::uint64_t{1} << 32);
  }
  // A decoder builds its tables only from a full tree, or from the one
  // short tree of a single codeword of one bit; a book without codewords
  // is never decoded from.
  bool Decodable() const {
    if (words == 0) return true;
    if (words == 1) return firstLength == 1;
    return taken == (std::uint64_t{1} << 32);
  }
};

// What the rest of the setup header needs to know of a codebook.
struct BookShape {
  long dimensions = 0;
  long entries = 0;
  bool hasValues = false;   // a vector book (lookup type 1 or 2)
};

// Reads one codebook. False when the header ends inside it, its codewords do
// not make a tree the decoder can build, or it is a vector book of no
// dimension (the decoder divides by that dimension, or loops for ever
// looking for its values).
bool ReadCodebook(oggpack_buffer* b, long packetBits, BookShape* book) {
  if (oggpack_read(b, 24) != 0x564342) return false;
  book->dimensions = oggpack_read(b, 16);
  book->entries = oggpack_read(b, 24);
  if (book->dimensions < 0 || book->entries < 0) return false;
  CodeSpace code;
  const long ordered = oggpack_read(b, 1);
  if (ordered == 0) {
    const long sparse = oggpack_read(b, 1);
    for (long e = 0; e < book->entries; ++e) {
      if (sparse == 1) {
        const long used = oggpack_read(b, 1);
        if (used < 0) return false;
        if (used == 0) continue;
      }
      const long length = oggpack_read(b, 5);
      if (length < 0 || !code.Add(static_cast<int>(length) + 1, 1)) return false;
    }
  } else if (ordered == 1) {
    long length = oggpack_read(b, 5) + 1;
    for (long done = 0; done < book->entries; ++length) {
      const long run = oggpack_read(b, BitCount(book->entries - done));
      if (run < 0) return false;
      done += run;
      if (done > book->entries || !code.Add(static_cast<int>(length), run)) return false;
    }
  } else {
    return false;
  }
  if (!code.Decodable()) return false;
  const long lookup = oggpack_read(b, 4);
  if (lookup == 0) return true;
  if (lookup != 1 && lookup != 2) return false;
  if (book->dimensions == 0) return false;
  book->hasValues = true;
  oggpack_read(b, 32);   // minimum
  oggpack_read(b, 32);   // delta
  const long valueBits = oggpack_read(b, 4) + 1;
  if (oggpack_read(b, 1) < 0) return false;   // sequence flag
  const std::int64_t values = lookup == 1 ? LatticeValues(book->entries, book->dimensions)
                                          : static_cast<std::int64_t>(book->entries) * book->dimensions;
  std::int64_t skip = values * valueBits;
  if (skip > packetBits) return false;
  while (skip > 0) {
    const int step = skip > 32 ? 32 : static_cast<int>(skip);
    if (oggpack_read(b, step) < 0) return false;
    skip -= step;
  }
  return true;
}

// An 8-bit book number that names an existing book.
bool ReadBookNumber(oggpack_buffer* b, const std::vector<BookShape>& books, long* number) {
  *number = oggpack_read(b, 8);
  return *number >= 0 && *number < static_cast<long>(books.size());
}

bool ReadFloor(oggpack_buffer* b, const std::vector<BookShape>& books) {
  const long type = oggpack_read(b, 16);
  if (type == 0) {
    const long order = oggpack_read(b, 8);
    const long rate = oggpack_read(b, 16);
    const long barkMapSize = oggpack_read(b, 16);
    oggpack_read(b, 6);   // amplitude bits
    oggpack_read(b, 8);   // amplitude offset
    const long bookCount = oggpack_read(b, 4) + 1;
    if (order < 1 || rate < 1 || barkMapSize < 1 || bookCount < 1) return false;
    for (long i = 0; i < bookCount; ++i) {
      long book = 0;
      if (!ReadBookNumber(b, books, &book) || !books[book].hasValues) return false;
    }
    return true;
  }
  if (type != 1) return false;
  // Up to 31 partitions of 16 classes, each of up to 8 points.
  const long partitions = oggpack_read(b, 5);
  if (partitions < 0) return false;
  long partitionClass[31];
  long classes = 0;
  for (long i = 0; i < partitions; ++i) {
    partitionClass[i] = oggpack_read(b, 4);
    if (partitionClass[i] < 0) return false;
    classes = std::max(classes, partitionClass[i] + 1);
  }
  long classDimensions[16];
  for (long i = 0; i < classes; ++i) {
    classDimensions[i] = oggpack_read(b, 3) + 1;
    const long subclasses = oggpack_read(b, 2);
    if (subclasses < 0) return false;
    long book = 0;
    if (subclasses > 0 && !ReadBookNumber(b, books, &book)) return false;
    for (long k = 0; k < (1L << subclasses); ++k) {
      // Sub-book 0 read from the header is "no book".
      const long number = oggpack_read(b, 8) - 1;
      if (number < -1 || number >= static_cast<long>(books.size())) return false;
    }
  }
  oggpack_read(b, 2);   // multiplier
  const long rangeBits = oggpack_read(b, 4);
  if (rangeBits < 0) return false;
  // The points' x positions, with the two implicit ends 0 and 2^rangeBits: no
  // more than 65 and no two alike (a segment of no width is a division by 0).
  std::vector<long> xs{0, 1L << rangeBits};
  for (long i = 0; i < partitions; ++i) {
    for (long k = 0; k < classDimensions[partitionClass[i]]; ++k) {
      xs.push_back(oggpack_read(b, static_cast<int>(rangeBits)));
      if (xs.back() < 0 || xs.size() > 65) return false;
    }
  }
  std::sort(xs.begin(), xs.end());
  return std::adjacent_find(xs.begin(), xs.end()) == xs.end();
}

bool ReadResidue(oggpack_buffer* b, const std::vector<BookShape>& books) {
  const long type = oggpack_read(b, 16);
  if (type < 0 || type > 2) return false;
  oggpack_read(b, 24);   // begin
  oggpack_read(b, 24);   // end
  oggpack_read(b, 24);   // partition size - 1: the size is never 0
  const long classifications = oggpack_read(b, 6) + 1;
  long classBook = 0;
  if (classifications < 1 || !ReadBookNumber(b, books, &classBook)) return false;
  // The classification book codes one partition word per `dimensions`
  // partitions, each word a number below classifications^dimensions that
  // must be one of its entries: the decoder divides by its dimension and
  // indexes its table of words with the entry it reads.
  const BookShape& words = books[classBook];
  if (words.dimensions < 1) return false;
  std::int64_t wordCount = 1;
  for (long i = 0; i < words.dimensions; ++i) {
    wordCount *= classifications;
    if (wordCount > words.entries) return false;
  }
  int stages = 0;
  for (long i = 0; i < classifications; ++i) {
    long cascade = oggpack_read(b, 3);
    const long more = oggpack_read(b, 1);
    const long high = more == 1 ? oggpack_read(b, 5) : 0;
    if (more < 0 || high < 0) return false;
    cascade |= high << 3;
    stages += std::popcount(static_cast<unsigned long>(cascade));
  }
  for (int i = 0; i < stages; ++i) {
    long book = 0;
    if (!ReadBookNumber(b, books, &book) || !books[book].hasValues) return false;
  }
  return true;
}

bool ReadMapping(oggpack_buffer* b, int channels, long floors, long residues) {
  if (oggpack_read(b, 16) != 0) return false;
  const long hasSubmaps = oggpack_read(b, 1);
  const long submaps = hasSubmaps == 1 ? oggpack_read(b, 4) + 1 : 1;
  if (hasSubmaps < 0 || submaps < 1) return false;
  const long hasCoupling = oggpack_read(b, 1);
  if (hasCoupling < 0) return false;
  if (hasCoupling == 1) {
    const long steps = oggpack_read(b, 8) + 1;
    if (steps < 1) return false;
    const int bits = BitCount(channels - 1);
    for (long i = 0; i < steps; ++i) {
      const long magnitude = oggpack_read(b, bits);
      const long angle = oggpack_read(b, bits);
      if (magnitude < 0 || angle < 0 || magnitude == angle || magnitude >= channels || angle >= channels) return false;
    }
  }
  if (oggpack_read(b, 2) != 0) return false;   // reserved
  if (submaps > 1) {
    for (int i = 0; i < channels; ++i) {
      const long submap = oggpack_read(b, 4);
      if (submap < 0 || submap >= submaps) return false;
    }
  }
  for (long i = 0; i < submaps; ++i) {
    oggpack_read(b, 8);   // time, unused
    const long floor = oggpack_read(b, 8);
    const long residue = oggpack_read(b, 8);
    if (floor < 0 || floor >= floors || residue < 0 || residue >= residues) return false;
  }
  return true;
}

// Whether a setup header can be decoded with, for a stream of `channels`
// channels: it reads to its framing bit, every codebook makes a decodable
// tree, and every number that the floors, residues, mappings and modes use
// to find a book, a floor, a residue, a mapping or a channel names one that
// exists and suits its use.
bool SetupHeaderUsable(const ogg_packet& packet, int channels) {
  if (channels < 1) return false;
  oggpack_buffer b;
  oggpack_readinit(&b, packet.packet, static_cast<int>(packet.bytes));
  const long packetBits = static_cast<long>(packet.bytes) * 8;
  if (oggpack_read(&b, 8) != 5) return false;
  for (int i = 0; i < 6; ++i) oggpack_read(&b, 8);   // "vorbis"
  std::vector<BookShape> books(static_cast<std::size_t>(oggpack_read(&b, 8) + 1));
  for (BookShape& book : books) {
    if (!ReadCodebook(&b, packetBits, &book)) return false;
  }
  const long times = oggpack_read(&b, 6) + 1;
  if (times < 1) return false;
  for (long i = 0; i < times; ++i) {
    if (oggpack_read(&b, 16) != 0) return false;
  }
  const long floors = oggpack_read(&b, 6) + 1;
  if (floors < 1) return false;
  for (long i = 0; i < floors; ++i) {
    if (!ReadFloor(&b, books)) return false;
  }
  const long residues = oggpack_read(&b, 6) + 1;
  if (residues < 1) return false;
  for (long i = 0; i < residues; ++i) {
    if (!ReadResidue(&b, books)) return false;
  }
  const long mappings = oggpack_read(&b, 6) + 1;
  if (mappings < 1) return false;
  for (long i = 0; i < mappings; ++i) {
    if (!ReadMapping(&b, channels, floors, residues)) return false;
  }
  const long modes = oggpack_read(&b, 6) + 1;
  if (modes < 1) return false;
  for (long i = 0; i < modes; ++i) {
    oggpack_read(&b, 1);   // block flag
    const long window = oggpack_read(&b, 16);
    const long transform = oggpack_read(&b, 16);
    const long mapping = oggpack_read(&b, 8);
    if (window != 0 || transform != 0 || mapping < 0 || mapping >= mappings) return false;
  }
  return oggpack_read(&b, 1) == 1;
}

// The channel count of a Vorbis identification header; 0 when it is too short.
int IdentificationChannels(const ogg_packet& packet) {
  return packet.bytes >= 12 ? packet.packet[11] : 0;
}

// Reads the three header packets of one link (serial number `serial`,
// pages from `begin` up to `end`) and checks its setup header.
bool LinkSetupUsable(SoundConverter* c, std::int64_t begin, std::int64_t end, long serial) {
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  ogg_stream_init(&stream, static_cast<int>(serial));
  c->stream.Seek(c->streamData, begin, 0);
  std::int64_t position = begin;
  int packets = 0;
  int channels = 0;
  bool usable = false;
  bool failed = false;
  while (packets < 3 && !failed) {
    ogg_page page;
    const int out = ogg_sync_pageout(&sync, &page);
    if (out == 1) {
      if (ogg_page_serialno(&page) != static_cast<int>(serial) || ogg_stream_pagein(&stream, &page) != 0) continue;
      ogg_packet packet;
      while (packets < 3) {
        const int got = ogg_stream_packetout(&stream, &packet);
        if (got == 0) break;
        if (got < 0) {
          failed = true;
          break;
        }
        ++packets;
        if (packets == 1) channels = IdentificationChannels(packet);
        if (packets == 3) usable = SetupHeaderUsable(packet, channels);
      }
      continue;
    }
    if (out < 0) continue;   // bytes skipped to the next page
    const std::int64_t room = end - position;
    if (room <= 0) break;
    const long want = room < 4096 ? static_cast<long>(room) : 4096;
    char* into = ogg_sync_buffer(&sync, want);
    const std::size_t got = into != nullptr ? c->stream.Read(into, 1, static_cast<std::size_t>(want), c->streamData) : 0;
    if (got == 0) break;
    ogg_sync_wrote(&sync, static_cast<long>(got));
    position += static_cast<std::int64_t>(got);
  }
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return usable;
}

// Whether a packet is a Vorbis identification header.
bool IsVorbisIdentification(const ogg_packet& packet) {
  return packet.bytes >= 7 && packet.packet[0] == 1 && std::memcmp(packet.packet + 1, "vorbis", 6) == 0;
}

// Reads the whole stream from its start, page by page as a decoder meets it,
// and checks the setup header of the Vorbis stream of every link. A link
// begins with a run of its streams' first pages; its Vorbis stream is the
// first of them whose first page gives a Vorbis identification header, the
// one vorbisfile decodes. So one stream's header packets are collected at a
// time. False at the first unusable setup header, at a gap in the header
// packets of a Vorbis stream, or when the stream cannot go back to its start;
// the stream is left where it was. A stream that vorbisfile refuses by its
// start (no page within its first 64 KiB, or a first link without Vorbis) is
// not read further: other formats come this way first.
bool StreamSetupUsable(SoundConverter* c) {
  // A first page must begin within 64 KiB, and a page is shorter than that.
  constexpr std::int64_t kFirstPageLimit = 2 * 65536;
  const std::int64_t here = c->stream.Tell(c->streamData);
  if (c->stream.Seek(c->streamData, 0, 0) != 0) return false;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state stream;
  bool collecting = false;    // `stream` holds the header packets of a link's Vorbis stream
  int packets = 0;
  int channels = 0;
  bool linkHasVorbis = false;
  bool inFirstPages = false;  // the last page began a stream
  bool anyPage = false;
  bool anyVorbis = false;
  std::int64_t bytesRead = 0;
  bool usable = true;
  const auto stopCollecting = [&] {
    if (collecting) ogg_stream_clear(&stream);
    collecting = false;
  };
  for (bool more = true; usable && more;) {
    ogg_page page;
    const int out = ogg_sync_pageout(&sync, &page);
    if (out < 0) continue;   // bytes skipped to the next page
    if (out == 0) {
      constexpr long kChunk = 4096;
      char* into = ogg_sync_buffer(&sync, kChunk);
      const std::size_t got = into != nullptr ? c->stream.Read(into, 1, kChunk, c->streamData) : 0;
      more = got > 0 && got <= static_cast<std::size_t>(kChunk) && (anyPage || bytesRead < kFirstPageLimit);
      if (more) ogg_sync_wrote(&sync, static_cast<long>(got));
      bytesRead += static_cast<std::int64_t>(got);
      continue;
    }
    anyPage = true;
    if (ogg_page_bos(&page)) {
      if (!inFirstPages) {
        // A new link: what the last one left unfinished is not decoded.
        stopCollecting();
        linkHasVorbis = false;
      }
      inFirstPages = true;
      if (linkHasVorbis) continue;
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      collecting = true;
      ogg_packet packet;
      if (ogg_stream_pagein(&stream, &page) != 0 || ogg_stream_packetout(&stream, &packet) != 1 ||
          !IsVorbisIdentification(packet)) {
        stopCollecting();
        continue;
      }
      linkHasVorbis = true;
      anyVorbis = true;
      packets = 1;
      channels = IdentificationChannels(packet);
    } else {
      inFirstPages = false;
      if (!anyVorbis) break;   // the first link has no Vorbis stream
      if (!collecting || ogg_page_serialno(&page) != stream.serialno || ogg_stream_pagein(&stream, &page) != 0) {
        continue;
      }
    }
    ogg_packet packet;
    while (collecting) {
      const int got = ogg_stream_packetout(&stream, &packet);
      if (got == 0) break;
      if (got < 0) {
        usable = false;
        break;
      }
      if (++packets == 3) {
        usable = SetupHeaderUsable(packet, channels);
        stopCollecting();
      }
    }
  }
  stopCollecting();
  ogg_sync_clear(&sync);
  c->stream.Seek(c->streamData, here, 0);
  return usable;
}

// Checks the setup header of every link; the stream is left where
// vorbisfile had it.
bool VorbisSetupUsable(SoundConverter* c, OggVorbis_File* reader) {
  if (!reader->seekable || reader->offsets == nullptr || reader->serialnos == nullptr) return false;
  const std::int64_t here = c->stream.Tell(c->streamData);
  bool usable = true;
  for (int link = 0; link < reader->links && usable; ++link) {
    usable = LinkSetupUsable(c, reader->offsets[link], reader->offsets[link + 1], reader->serialnos[link]);
  }
  c->stream.Seek(c->streamData, here, 0);
  return usable;
}

}  // namespace

// ---- Vorbis ----

bool VorbisSetupCheckForTest = true;

int OpenVorbisConverter(SoundConverter* c) {
  if (VorbisSetupCheckForTest && !StreamSetupUsable(c)) return -1;
  auto* v = static_cast<VorbisState*>(AllocMemoryBlockZeroed(sizeof(VorbisState), __FILE__, __LINE__));
  if (v == nullptr) return -1;
  v->open = 0;
  int result;
  if (c->vorbisVariant == 0) {
    result = ov_open_callbacks(c, &v->reader, nullptr, 0, kVorbisCallbacks);
  } else {
    result = ov_test_callbacks(c, &v->reader, nullptr, 0, kVorbisCallbacks);
    if (result == 0) {
      result = ov_test_open(&v->reader);
      if (result != 0) ov_clear(&v->reader);
    }
  }
  if (result != 0) {
    FreeMemoryBlock(v);
    return -1;
  }
  v->open = 1;
  c->codecState = v;

  const vorbis_info* info = ov_info(&v->reader, -1);
  const vorbis_comment* comments = ov_comment(&v->reader, -1);
  if (info == nullptr || info->channels <= 0 || info->rate <= 0 ||
      (VorbisSetupCheckForTest && !VorbisSetupUsable(c, &v->reader))) {
    CloseVorbisConverter(c);
    return -1;
  }
  v->sampleWidth = c->oggSampleWidth == 1 ? 1 : 2;
  const std::int64_t total = ov_pcm_total(&v->reader, -1);
  const std::int64_t frameBytes = static_cast<std::int64_t>(v->sampleWidth) * info->channels;
  if (total > INT64_MAX / frameBytes) {
    CloseVorbisConverter(c);
    return -1;
  }

  std::int64_t start = -1;
  std::int64_t length = -1;
  const int commentCount = comments != nullptr ? comments->comments : 0;
  for (int i = 0; i < commentCount; ++i) {
    const char* text = comments->user_comments[i];
    const int size = comments->comment_lengths != nullptr ? comments->comment_lengths[i] : 0;
    if (text == nullptr) continue;
    if (size >= 10 && std::strncmp(text, "LOOPSTART=", 10) == 0) start = CommentValue(text + 10);
    if (size >= 11 && std::strncmp(text, "LOOPLENGTH=", 11) == 0) length = CommentValue(text + 11);
  }
  v->loopStart = -1;
  v->loopEnd = -1;
  if (commentCount > 0) {
    if (start >= 0 && length > 0) {
      // An end past the largest position is no point of any sound: no loop.
      if (length <= INT64_MAX - start) {
        v->loopStart = start;
        v->loopEnd = start + length;
      }
    } else if (start >= 0) {
      v->loopStart = start;
      v->loopEnd = total;
    } else if (length > 0) {
      v->loopStart = 0;
      v->loopEnd = length;
    }
  }

  WAVEFORMATEX& out = c->outputFormat;
  std::memset(&out, 0, sizeof(out));
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = static_cast<WORD>(info->channels);
  out.nSamplesPerSec = static_cast<DWORD>(info->rate);
  out.wBitsPerSample = static_cast<WORD>(v->sampleWidth * 8);
  out.nBlockAlign = static_cast<WORD>(info->channels * v->sampleWidth);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;

  c->destinationSize = 4096;
  c->dataLength = total > 0 ? total * frameBytes : 0;
  c->type = SOUNDCONV_TYPE_OGG;
  return 0;
}

int DecodeVorbisBlock(SoundConverter* c) {
  VorbisState* v = Vorbis(c);
  if (v == nullptr || !v->open || v->decoderFailed) return -1;
  for (;;) {
    int link = 0;
    const long got = ov_read(&v->reader, reinterpret_cast<char*>(c->destination), static_cast<int>(c->destinationSize),
                             0, v->sampleWidth, v->sampleWidth == 1 ? 0 : 1, &link);
    if (got == OV_HOLE) continue;   // a gap in the pages: the data goes on after it
    if (got == OV_EBADLINK) v->decoderFailed = 1;
    if (got <= 0) return -1;
    c->bytesLeft = got;
    return 0;
  }
}

int SeekVorbis(SoundConverter* c, std::int64_t sample) {
  VorbisState* v = Vorbis(c);
  if (v == nullptr || !v->open) return -1;
  if (!v->decoderFailed) {
    // vorbisfile reports a link whose decoder it cannot set up when the
    // seek lands in it, but not when it meets one while decoding its way to
    // the sample across a link's end: it then answers as if the seek had
    // reached the end, and leaves that link chosen with no decoder set up.
    const int result = ov_pcm_seek(&v->reader, sample);
    if (result == OV_EBADLINK || (result == 0 && v->reader.ready_state == STREAMSET)) v->decoderFailed = 1;
  }
  c->bytesLeft = 0;
  c->readOffset = 0;
  c->outputPosition = sample * c->outputFormat.nBlockAlign;
  return 0;
}

std::int64_t GetVorbisTotalBytes(const SoundConverter* c) { return c->dataLength; }

int GetVorbisLoopArea(const SoundConverter* c, std::int64_t* start, std::int64_t* end) {
  const VorbisState* v = Vorbis(c);
  if (v == nullptr || v->loopStart < 0 || v->loopEnd < 0) return -1;
  if (start != nullptr) *start = v->loopStart;
  if (end != nullptr) *end = v->loopEnd;
  return 0;
}

int CloseVorbisConverter(SoundConverter* c) {
  VorbisState* v = Vorbis(c);
  if (v == nullptr) return 0;
  if (v->open) ov_clear(&v->reader);
  v->open = 0;
  FreeMemoryBlock(v);
  c->codecState = nullptr;
  return 0;
}

// ---- Opus ----

int OpenOpusConverter(SoundConverter* c) {
  auto* o = static_cast<OpusState*>(AllocMemoryBlockZeroed(sizeof(OpusState), __FILE__, __LINE__));
  if (o == nullptr) return -1;
  int error = 0;
  o->reader = op_open_callbacks(c, &kOpusCallbacks, nullptr, 0, &error);
  if (o->reader == nullptr) {
    FreeMemoryBlock(o);
    return -1;
  }
  o->open = 1;
  c->codecState = o;
  const OpusHead* head = op_head(o->reader, -1);
  if (head == nullptr || head->channel_count <= 0) {
    CloseOpusConverter(c);
    return -1;
  }
  WAVEFORMATEX& out = c->outputFormat;
  std::memset(&out, 0, sizeof(out));
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = static_cast<WORD>(head->channel_count);
  out.nSamplesPerSec = 48000;
  out.wBitsPerSample = 16;
  out.nBlockAlign = static_cast<WORD>(head->channel_count * 2);
  out.nAvgBytesPerSec = out.nBlockAlign * 48000u;
  o->blockAlign = out.nBlockAlign;

  c->destinationSize = 4096;
  const ogg_int64_t total = op_pcm_total(o->reader, -1);
  if (total > INT64_MAX / o->blockAlign) {
    CloseOpusConverter(c);
    return -1;
  }
  c->dataLength = total > 0 ? total * o->blockAlign : 0;
  c->type = SOUNDCONV_TYPE_OPUS;
  return 0;
}

int DecodeOpusBlock(SoundConverter* c) {
  OpusState* o = Opus(c);
  if (o == nullptr || !o->open) return -1;
  const int frames = static_cast<int>(c->destinationSize / o->blockAlign);
  const int values = frames * (o->blockAlign / 2);
  const int got = op_read(o->reader, reinterpret_cast<opus_int16*>(c->destination), values, nullptr);
  if (got <= 0) return -1;
  c->bytesLeft = static_cast<std::int64_t>(got) * o->blockAlign;
  return 0;
}

int SeekOpus(SoundConverter* c, std::int64_t sample) {
  OpusState* o = Opus(c);
  if (o == nullptr || !o->open) return -1;
  op_pcm_seek(o->reader, sample);
  c->bytesLeft = 0;
  c->readOffset = 0;
  c->outputPosition = sample * c->outputFormat.nBlockAlign;
  return 0;
}

std::int64_t GetOpusTotalBytes(const SoundConverter* c) { return c->dataLength; }

int CloseOpusConverter(SoundConverter* c) {
  OpusState* o = Opus(c);
  if (o == nullptr) return 0;
  if (o->open) op_free(o->reader);
  o->open = 0;
  FreeMemoryBlock(o);
  c->codecState = nullptr;
  return 0;
}

}  // namespace MdLib
