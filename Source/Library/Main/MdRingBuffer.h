// A growable byte ring buffer, used for network receive data and sound data
// queues. Writers append at the end after making room with GrowRingBuffer;
// readers take bytes from the start, or peek at them.
#pragma once

namespace MdLib {

// Stored bytes run from Start to End, wrapping at Size. A Start or End equal
// to Size is the same as 0.
struct RingBuffer {
  unsigned char* Data;   // NULL while empty and never grown
  int Start;             // index of the first stored byte
  int End;               // index after the last stored byte
  int Stored;            // number of stored bytes
  int Size;              // buffer size in bytes
};

// Clears all five fields; 0.
int InitializeRingBuffer(RingBuffer* ring);
// Makes room for `bytes` more bytes; 0, or -1 when memory runs out (the
// stored bytes are kept) or the size would pass the int range.
int GrowRingBuffer(RingBuffer* ring, int bytes);
// Copies `length` bytes from the start; unless peeking they are removed.
// 0, or -1 when fewer bytes are stored.
int ReadRingBuffer(RingBuffer* ring, void* dest, int length, int peek);
// Frees the data and clears the fields; 0.
int FreeRingBuffer(RingBuffer* ring);

}  // namespace MdLib
