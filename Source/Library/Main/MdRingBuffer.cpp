// The growable byte ring buffer.
#include "MdRingBuffer.h"

#include <cstdint>
#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

// A read that ends exactly at the buffer end leaves Start equal to Size, and the last write can
// leave End there too. Either is moved back to 0 here, so later copies never begin one past the
// last byte.
void NormalizeEnds(RingBuffer* ring) {
  if (ring->Start == ring->Size) ring->Start = 0;
  if (ring->End == ring->Size) ring->End = 0;
}

}  // namespace

int InitializeRingBuffer(RingBuffer* ring) {
  if (ring == nullptr) return -1;
  ring->Data = nullptr;
  ring->Start = 0;
  ring->End = 0;
  ring->Stored = 0;
  ring->Size = 0;
  return 0;
}

int GrowRingBuffer(RingBuffer* ring, int bytes) {
  if (ring == nullptr || bytes < 0) return -1;
  NormalizeEnds(ring);
  // There is already enough room, so nothing moves. The sum is taken in 64 bits so that Stored +
  // bytes cannot overflow int.
  if (static_cast<std::int64_t>(ring->Size) >= static_cast<std::int64_t>(ring->Stored) + bytes) return 0;

  // The new size is half again the stored bytes, plus the request, plus 1000. For example, with
  // 2000 stored and 100 asked: 2000*3/2 + 100 + 1000 = 4100 bytes.
  const std::int64_t newSize = static_cast<std::int64_t>(ring->Stored) * 3 / 2 + bytes + 1000;
  unsigned char* data = nullptr;
  if (newSize <= 0x7FFFFFFF) {
    data = static_cast<unsigned char*>(AllocMemoryBlock(static_cast<std::size_t>(newSize), __FILE__, __LINE__));
  }
  if (data == nullptr) {
    // The stored bytes stay where they are: the caller may still read them.
    AddLogFormatUTF16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)",
                      newSize <= 0x7FFFFFFF ? static_cast<int>(newSize) : -1);
    return -1;
  }

  if (ring->Stored > 0) {
    // The stored bytes are copied out in order: first the run up to the old buffer end, then the
    // wrapped run from index 0. The new block therefore starts unwrapped at 0, which is why Start
    // is set to 0 and End to Stored below.
    const int first = ring->Size - ring->Start < ring->Stored ? ring->Size - ring->Start : ring->Stored;
    std::memcpy(data, ring->Data + ring->Start, static_cast<std::size_t>(first));
    if (first < ring->Stored) {
      std::memcpy(data + first, ring->Data, static_cast<std::size_t>(ring->Stored - first));
    }
  }
  FreeMemoryBlock(ring->Data);
  ring->Data = data;
  ring->Start = 0;
  ring->End = ring->Stored;
  ring->Size = static_cast<int>(newSize);
  return 0;
}

int ReadRingBuffer(RingBuffer* ring, void* dest, int length, int peek) {
  if (ring == nullptr || length < 0) return -1;
  if (ring->Stored < length) return -1;
  if (length == 0) return 0;
  if (dest == nullptr) return -1;
  NormalizeEnds(ring);

  unsigned char* out = static_cast<unsigned char*>(dest);
  // The wanted bytes wrap past the end. For example, with Size 10, Start 8 and length 5, bytes 8
  // and 9 are copied, then bytes 0 to 2.
  if (ring->Start + length > ring->Size) {
    const int first = ring->Size - ring->Start;
    std::memcpy(out, ring->Data + ring->Start, static_cast<std::size_t>(first));
    std::memcpy(out + first, ring->Data, static_cast<std::size_t>(length - first));
  } else {
    std::memcpy(out, ring->Data + ring->Start, static_cast<std::size_t>(length));
  }
  if (!peek) {
    ring->Start += length;
    // Start was below Size after normalizing, and length is at most Stored, so one subtraction
    // brings it back into range. A peek leaves Start and Stored alone, so the same bytes are read
    // again.
    if (ring->Start > ring->Size) ring->Start -= ring->Size;
    ring->Stored -= length;
  }
  return 0;
}

// The fields are cleared after the block is released, so the ring can be grown again from empty.
int FreeRingBuffer(RingBuffer* ring) {
  if (ring == nullptr) return -1;
  FreeMemoryBlock(ring->Data);
  return InitializeRingBuffer(ring);
}

}  // namespace MdLib
