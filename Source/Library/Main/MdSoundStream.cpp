// Stream sounds: a sound decoded while it plays. Up to three sources, each
// read through its own converter, are decoded ahead of the play cursor into
// one looping playback buffer used as a ring; the per-frame refill moves
// from source to source, applies the loop points and finds the end.
//
// The ring holds at most one pending loop jump: the jump's ring offset is
// remembered, and the play position takes on the loop start only when the
// cursor passes that offset, so positions stay exact across a loop.
#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSound.h"
#include "MdSoundWin.h"
#include "MdSystem.h"

namespace MdLib {

namespace {

// The sound handle table's lock guards the stream state below; PrepareStreamPlayback holds it
// while calling RefillStreamSound, which enters it again, so it is taken nested there.
CriticalLock* SoundLock() { return &HandleTypeTable[HANDLETYPE_SOUND].Lock; }
void LockSound() { EnterCriticalLock(SoundLock(), __FILE__, __LINE__); }
void UnlockSound() { LeaveCriticalLock(SoundLock()); }

// Back to the start of the first source, with no loop pending.
void RewindStream(SoundStreamState& s) {
  s.looped = 0;
  s.endReached = 0;
  s.decodePosition = 0;
  s.playPosition = 0;
  s.loopCounter = 0;
  s.currentSource = 0;
  // With active cleared, RefillStreamSound does nothing until PrepareStreamPlayback seeks the
  // converter to decodePosition and fills the ring anew.
  s.active = 0;
}

// Byte sizes for the record's format: ring is the playback buffer length, firstFill the bytes
// written before play starts, writeAhead how far the refill floor trails the write position, and
// step one ordinary refill or silence pass.
struct StreamSizes {
  int ring;
  int firstFill;
  int writeAhead;
  int target;       // 1/512 s of data ahead of the cursor
  int step;
};

// Both round to a multiple of align, e.g. RoundUp(10, 4) is 12 and RoundDown(10, 4) is 8.
int RoundUp(std::int64_t value, int align) { return static_cast<int>((value + align - 1) / align * align); }
int RoundDown(std::int64_t value, int align) { return static_cast<int>(value / align * align); }

// For 44100 Hz 16-bit stereo (176400 bytes/s, align 4) a file stream gets a 13 s ring of 2293200
// bytes, a first fill of 2249100 and a target of 12 s; otherwise the ring is 1 s (176400), the
// first fill 132300 and the target 0.375 s.
StreamSizes SizesFor(const SoundRecord* r) {
  const std::int64_t bps = r->format.nAvgBytesPerSec;
  const int align = r->format.nBlockAlign > 0 ? r->format.nBlockAlign : 1;
  StreamSizes s{};
  // fileStream is set once a kind 3 source, decoded straight from the caller's stream, has been
  // added; sources held in memory get the small ring.
  if (r->stream.fileStream) {
    s.ring = RoundUp(bps * 3328 / 256, align);
    s.firstFill = RoundDown(bps * 3264 / 256, align);
    s.writeAhead = RoundUp(bps * 3264 / 256, align);
    s.target = 6144;
  } else {
    s.ring = RoundUp(bps * 256 / 256, align);
    s.firstFill = RoundDown(bps * 192 / 256, align);
    s.writeAhead = RoundUp(bps * 192 / 256, align);
    s.target = 192;
  }
  // One step is an eighth of a second, 22048 bytes in the example above, and never less than one
  // block.
  s.step = RoundDown(bps / 8, align);
  if (s.step < align) s.step = align;
  return s;
}

// Positions here are bytes, while converter seeks and stream lengths count blocks; a format
// without block alignment counts single bytes.
int Align(const SoundRecord* r) { return r->format.nBlockAlign > 0 ? r->format.nBlockAlign : 1; }

StreamSource* CurrentSource(SoundRecord* r) {
  SoundStreamState& s = r->stream;
  int index = s.currentSource;
  // An index outside 0..sourceCount-1 reads source 0, so a slot is returned even before any source
  // is added.
  if (index < 0 || index >= s.sourceCount) index = 0;
  return &s.sources[index];
}

// The ring offset just after the last byte written by this pass.
std::uint32_t OffsetAfterWritten(const StreamFillCursor* c) {
  // Room left in region 0 means writing stopped inside it, e.g. offset 1000 with 200 bytes written
  // gives 1200; a full region 0 means writing went on at ring offset 0, so the bytes in region 1
  // are the offset.
  if (c->free[0] > 0) return static_cast<std::uint32_t>(c->writeOffset + c->written[0]);
  return static_cast<std::uint32_t>(c->written[1]);
}

int FillStreamSilence(SoundRecord* r, StreamFillCursor* c, int n) {
  // 8-bit PCM is unsigned, so its silence is 127, near the midpoint; other widths use 0. The
  // return is less than n when both regions fill up.
  const int value = r->format.wBitsPerSample == 8 ? 127 : 0;
  int done = 0;
  for (int i = 0; i < 2 && done < n; ++i) {
    const int take = c->free[i] < n - done ? c->free[i] : n - done;
    if (take <= 0) continue;
    std::memset(c->region[i] + c->written[i], value, static_cast<std::size_t>(take));
    c->written[i] += take;
    c->free[i] -= take;
    done += take;
  }
  return done;
}

std::int64_t CopyStreamData(StreamFillCursor* c, SoundConverter* converter, std::int64_t n) {
  std::int64_t total = 0;
  // Region 0 is filled before region 1; the index moves on only when a region has no room, and a
  // converter result of zero or less ends the copy with the bytes taken so far.
  for (int i = 0; i < 2 && total < n;) {
    if (c->free[i] <= 0) {
      ++i;
      continue;
    }
    const std::int64_t want = n - total < c->free[i] ? n - total : c->free[i];
    const std::int64_t got = RunSoundConverter(converter, c->region[i] + c->written[i], want);
    if (got <= 0) break;
    c->written[i] += static_cast<int>(got);
    c->free[i] -= static_cast<int>(got);
    total += got;
  }
  return total;
}

// At the end of the current source or at its loop end: 0 to go on filling,
// -1 to stop filling for this pass.
int AdvanceStreamSource(SoundRecord* r, StreamFillCursor* c, std::uint32_t cursor) {
  SoundStreamState& s = r->stream;
  const int align = Align(r);
  StreamSource* src = CurrentSource(r);
  // Counts the ends of this source since it was entered; it is reset on moving to the next source.
  s.loopCounter++;
  // loopCount -1 repeats this source from loopReturn without end, unless a stop at the end was
  // asked for.
  if (src->loopCount == -1 && !s.stopAtEnd) {
    if (s.looped) return -1;   // the ring waits until the cursor has passed the pending jump
    s.decodePosition = src->loopReturn * align;
    s.loopStart = s.decodePosition;
    s.looped = 1;
    // The loop start's data begins where this pass stopped writing; UpdateStreamPlayPosition sets
    // the play position to loopStart when the cursor passes that offset.
    s.jumpOffset = OffsetAfterWritten(c);
    SeekSoundConverter(&src->converter, s.decodePosition / align);
    return 0;
  }
  bool ended = false;
  // With loopCount 2 the counter reaches 3 on the third end, so the source plays three times
  // before the next one; stopAtEnd moves on at once.
  if (s.stopAtEnd || s.loopCounter > src->loopCount) {
    // On the last source of a looping stream with a jump still pending, the wrap back to source 0
    // would need a second jump, so filling waits.
    if (s.currentSource == s.sourceCount - 1 && s.playType == SOUND_PLAYTYPE_LOOP && s.looped) return -1;
    s.loopCounter = 0;
    s.currentSource++;
    ended = s.currentSource >= s.sourceCount;
  }
  if (ended) {
    s.endReached = 1;
    // A looping stream wraps to source 0 at position 0 with a new pending jump, placed as for an
    // endless loop.
    if (s.playType == SOUND_PLAYTYPE_LOOP) {
      s.currentSource = 0;
      s.loopStart = 0;
      s.looped = 1;
      s.jumpOffset = OffsetAfterWritten(c);
    } else {
      // The last data is in the ring: silence after it while the cursor gets there.
      s.currentSource = s.sourceCount - 1;
      s.endFound = 1;
      s.endOffset = OffsetAfterWritten(c);
      // cursorAtEnd and endOffset mark the stretch the cursor still has to play; RefillStreamSound
      // stops the buffer once the cursor leaves it.
      s.cursorAtEnd = cursor;
      FillStreamSilence(r, c, SizesFor(r).step);
      return 0;
    }
  }
  // Reached for a repeat of the same source, a move to the next one, or a looping stream's wrap:
  // decoding restarts at the source's first block.
  s.decodePosition = 0;
  SeekSoundConverter(&CurrentSource(r)->converter, 0);
  return 0;
}

void ReleaseSourceSlot(StreamSource* src, bool closeConverter) {
  if (closeConverter) CloseSoundConverter(&src->converter);
  // Kind 3 streams belong to whoever added them; other kinds read through a memory stream opened
  // over the slot's image. closeConverter is false where the converter was never opened or is
  // already closed.
  if (src->kind != 3 && src->streamData != nullptr) CloseMemoryStream(src->streamData);
  FreeMemoryBlock(src->image);
  std::memset(src, 0, sizeof(*src));
}

// The cursor and the buffer of a stream that plays; false when unusable.
bool StreamBuffer(int handle, SoundRecord** record, PlaybackBuffer** buffer, int asyncContext, bool needActive) {
  SoundRecord* r = GetSoundRecord(handle, asyncContext == 0);
  if (r == nullptr || !r->isStream) return false;
  PlaybackBuffer* b = nullptr;
  if (ResolveStreamBuffer(handle, r, &b, 0) < 0) return false;
  if (needActive && !r->stream.active) return false;
  *record = r;
  *buffer = b;
  return true;
}

}  // namespace

void CloseStreamSources(SoundRecord* r) {
  SoundStreamState& s = r->stream;
  for (int i = 0; i < s.sourceCount && i < STREAMSOURCE_MAX; ++i) {
    StreamSource* src = &s.sources[i];
    // A kind 3 stream marked as owned is closed through its own Close callback, after the
    // converter that reads through it.
    if (src->kind == 3 && s.ownedStream[i] && src->streamData != nullptr && src->callbacks.Close != nullptr) {
      CloseSoundConverter(&src->converter);
      src->callbacks.Close(src->streamData);
      src->streamData = nullptr;
      ReleaseSourceSlot(src, false);
    } else {
      ReleaseSourceSlot(src, true);
    }
    s.ownedStream[i] = 0;
  }
  s.sourceCount = 0;
}

int AddSreamSound(SoundLoadParams* params, const StreamCallbackTable* callbacks, void* streamData, int loopCount,
                  int handle, int kind, int* handedOver, int, int asyncContext) {
  if (!IsSoundOutputReady()) return -1;
  SoundRecord* r = GetSoundRecord(handle, asyncContext == 0);
  if (r == nullptr) return -1;
  SoundStreamState& s = r->stream;
  // These checks apply only to later sources: they join an existing stream, which must not be
  // playing and must have a free slot.
  if (s.sourceCount > 0) {
    if (!r->isStream) {
      AddLogTextUTF16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
      return -1;
    }
    if (IsPlaybackBufferPlaying(&r->buffers[0]) == 1) {
      AddLogTextUTF16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
    if (s.sourceCount >= STREAMSOURCE_MAX) {
      AddLogTextUTF16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
      return -1;
    }
  }
  const int index = s.sourceCount;
  StreamSource* src = &s.sources[index];
  // loopEnd -1 means no loop end, so the refill decodes the source to its converter's end.
  std::memset(src, 0, sizeof(*src));
  src->kind = kind;
  src->loopEnd = -1;
  // The caller's stream is rewound so reading or decoding starts at its first byte.
  callbacks->Seek(streamData, 0, 0);
  const StreamCallbackTable* memoryCallbacks = GetMemoryStreamCallbacks();

  if (kind == 3) {
    s.fileStream = 1;
    src->callbacks = *callbacks;
    src->streamData = streamData;
    if (OpenSoundConverter(&src->converter, callbacks, streamData, params->disableFlags, params->oggWordSize,
                           params->vorbisVariant) < 0) {
      AddLogTextUTF16(u"音声データのオープンに失敗しました");
      std::memset(src, 0, sizeof(*src));
      return -1;
    }
    // handedOver 0 tells the caller the source keeps reading through its stream.
    if (handedOver != nullptr) *handedOver = 0;
  } else {
    void* image = nullptr;
    int size = 0;
    // Other kinds read the whole stream into an image first; handedOver 1 then tells the caller
    // the source no longer reads its stream.
    if (ReadWholeStream(callbacks, streamData, &image, &size) < 0) {
      AddLogTextUTF16(u"音声データの読み込みに失敗しました");
      return -1;
    }
    if (kind == 0) {
      // Decoded once now; the source plays the PCM from a WAV image.
      MemoryStream* temporary = OpenMemoryStream(image, static_cast<std::size_t>(size));
      SoundConverter converter{};
      WAVEFORMATEX format{};
      void* pcm = nullptr;
      std::int64_t pcmSize = 0;
      bool decoded = false;
      if (temporary != nullptr &&
          OpenSoundConverter(&converter, memoryCallbacks, temporary, params->disableFlags, params->oggWordSize,
                             params->vorbisVariant) == 0) {
        // The PCM size must fit an int for BuildWaveFileImage.
        decoded = DecodeWholeSound(&converter, &format, &pcm, &pcmSize) == 0 && pcmSize <= 0x7FFFFFFF;
        CloseSoundConverter(&converter);
      }
      if (temporary != nullptr) CloseMemoryStream(temporary);
      // Only the WAV image built below is kept; the read image is freed either way.
      FreeMemoryBlock(image);
      image = nullptr;
      if (!decoded) {
        FreeMemoryBlock(pcm);
        AddLogTextUTF16(u"音声データの変換に失敗しました");
        return -1;
      }
      const int built = BuildWaveFileImage(&image, &size, &format, sizeof(format), pcm, static_cast<int>(pcmSize));
      FreeMemoryBlock(pcm);
      if (built < 0) return -1;
    }
    src->image = image;
    src->imageSize = size;
    // Every kind other than 3 ends up reading its image through a memory stream of its own.
    MemoryStream* own = OpenMemoryStream(image, static_cast<std::size_t>(size));
    src->callbacks = *memoryCallbacks;
    src->streamData = own;
    if (own == nullptr || OpenSoundConverter(&src->converter, memoryCallbacks, own, params->disableFlags,
                                             params->oggWordSize, params->vorbisVariant) < 0) {
      ReleaseSourceSlot(src, false);
      AddLogTextUTF16(u"音声データのオープンに失敗しました");
      return -1;
    }
    if (handedOver != nullptr) *handedOver = 1;
  }

  // For kinds 2 and 3 with no loop area given (equal start and end in both milliseconds and
  // samples), the converter's own loop area, if it has one, is written back into params.
  if ((kind == 2 || kind == 3) && params->loopStartMs == params->loopEndMs &&
      params->loopStartSamples == params->loopEndSamples && !params->ignoreLoopInfo) {
    std::int64_t start = -1;
    std::int64_t end = -1;
    if (GetSoundConverterLoopArea(&src->converter, &start, &end) == 0) {
      params->loopStartSamples = start;
      params->loopEndSamples = end;
    }
  }

  WAVEFORMATEX format{};
  GetSoundConverterFormat(&src->converter, &format);
  // The first source fixes the record's format and creates the ring from it; each later source
  // must match that format byte for byte.
  if (index == 0) {
    r->format = format;
    const StreamSizes sizes = SizesFor(r);
    if (sizes.ring <= 0 || SetupSoundBuffers(&format, sizes.ring, 1, 1, handle, -1, asyncContext) < 0) {
      ReleaseSourceSlot(src, true);
      return -1;
    }
    r = GetSoundRecord(handle, 0);
    s.sharedSource = -1;
    s.ringSize = sizes.ring;
    r->frequency = static_cast<int>(format.nSamplesPerSec);
    s.shareCount = 0;
    // currentPlayer -1 means no handle holds the ring yet; ResolveStreamBuffer claims it.
    s.currentPlayer = -1;
    s.deletePending = 0;
  } else if (std::memcmp(&format, &r->format, sizeof(format)) != 0) {
    ReleaseSourceSlot(src, true);
    AddLogTextUTF16(u"フォーマットの違う音声データは同時に使うことは出来ません");
    return -1;
  }
  // Stored in 8 bits; -1 stays the endless loop mark.
  src->loopCount = static_cast<std::int8_t>(loopCount);
  s.sourceCount++;
  std::int64_t total = 0;
  // totalLength is the sum of all sources in blocks; a source whose converter reports no size adds
  // nothing.
  for (int i = 0; i < s.sourceCount; ++i) {
    const std::int64_t bytes = GetSoundConverterTotalBytes(&s.sources[i].converter);
    if (bytes > 0) total += bytes / Align(r);
  }
  s.totalLength = total;
  return 0;
}

int ResolveStreamBuffer(int handle, SoundRecord* r, PlaybackBuffer** buffer, int takeOver) {
  if (!r->isStream) {
    *buffer = &r->buffers[0];
    return 0;
  }
  SoundStreamState& s = r->stream;
  // One ring serves all handles of the record: another handle holding it makes this call fail,
  // unless takeOver, which stops that handle first.
  if (s.currentPlayer != -1 && s.currentPlayer != handle) {
    if (!takeOver) return -1;
    StopStreamSound(s.currentPlayer, 0);
  }
  s.currentPlayer = handle;
  *buffer = &r->buffers[0];
  return (*buffer)->valid ? 0 : -1;
}

int PrepareStreamPlayback(int handle, int asyncContext) {
  SoundRecord* r = GetSoundRecord(handle, asyncContext == 0);
  if (r == nullptr || !r->isStream) return 0;
  if (asyncContext == 0 && IsStreamSoundPlaying(handle) == 1) return 0;
  PlaybackBuffer* b = nullptr;
  // Only an inactive stream is set up; an active one keeps its ring and positions.
  if (ResolveStreamBuffer(handle, r, &b, 0) < 0 || r->stream.active) return 0;
  SoundStreamState& s = r->stream;
  SetPlaybackBufferPosition(b, 0);
  // -800 marks an empty ring: the next refill, finding the buffer not playing, writes the first
  // fill at offset 0 and then sets the write position from it.
  s.writePosition = -800;
  s.refillFloor = -1;
  s.lastCursor = 0;
  s.endFound = 0;
  // The converter restarts at decodePosition, so a seek or rewind made while inactive takes effect
  // here.
  SeekSoundConverter(&CurrentSource(r)->converter, s.decodePosition / Align(r));
  LockSound();
  // active is set first because RefillStreamSound does nothing for an inactive stream.
  s.active = 1;
  RefillStreamSound(handle, asyncContext);
  UnlockSound();
  return 0;
}

int RefillStreamSound(int handle, int asyncContext) {
  SoundRecord* r = nullptr;
  PlaybackBuffer* b = nullptr;
  if (!StreamBuffer(handle, &r, &b, asyncContext, true)) return 0;
  LockSound();
  SoundStreamState& s = r->stream;
  const StreamSizes sizes = SizesFor(r);
  const int ringSize = s.ringSize;
  const int align = Align(r);
  int cursor = 0;
  GetPlaybackBufferPosition(b, &cursor, nullptr);
  // The play position catches up with the cursor before writing, so a pending loop jump is applied
  // before this pass can set a new one.
  UpdateStreamPlayPosition(handle, cursor, asyncContext);

  // Whether the cursor has run into the stretch after the written data.
  auto overrun = [&](int p) {
    const int w = s.writePosition;
    const int f = s.refillFloor;
    if (w < f) return w < p && p < f;
    if (w > f) return p < f || p > w;
    return false;
  };

  int size = 0;
  int offset = s.writePosition;
  bool silenceOnly = false;
  if (s.endFound) {
    const std::uint32_t p = static_cast<std::uint32_t>(cursor);
    const std::uint32_t c = s.cursorAtEnd;
    const std::uint32_t e = s.endOffset;
    // The end's stretch runs from cursorAtEnd forward to endOffset, possibly across the ring's
    // end; with 1000 and 5000, cursor 5200 has finished and 3000 has not.
    const bool finished = c < e ? (p < c || p > e) : (e < p && p < c);
    if (finished) {
      StopPlaybackBuffer(b, 1);
      s.endFound = 0;
      RewindStream(s);
      UnlockSound();
      return 0;
    }
    if (overrun(cursor)) {
      UnlockSound();
      return -1;
    }
    size = sizes.step;
    silenceOnly = true;
  } else if (IsPlaybackBufferPlaying(b) != 1) {
    if (s.writePosition != -800) {
      UnlockSound();
      return 0;
    }
    size = sizes.firstFill;
    offset = 0;
  } else {
    if (s.writePosition < 0 || overrun(cursor)) {
      UnlockSound();
      return -1;
    }
    // Bytes ahead of the cursor in 1/512 s: at 176400 bytes/s, writePosition 50000 and cursor
    // 20000 give 87; against a target of 192 that asks for 36175 bytes, rounded down to 36172.
    const std::int64_t ahead = static_cast<std::int64_t>((s.writePosition - cursor + ringSize) % ringSize) * 512 /
                               (r->format.nAvgBytesPerSec > 0 ? r->format.nAvgBytesPerSec : 1);
    if (ahead < sizes.target) {
      size = RoundDown((sizes.target - ahead) * r->format.nAvgBytesPerSec / 512, align);
    } else {
      size = sizes.step;
    }
  }
  if (size > ringSize) size = ringSize;
  if (size <= 0) {
    UnlockSound();
    return 0;
  }

  StreamFillCursor fill{};
  fill.writeOffset = offset;
  void* first = nullptr;
  void* second = nullptr;
  // A lock across the ring's end gives two regions; otherwise the second is null.
  if (LockPlaybackBuffer(b, offset, size, &first, &fill.regionLength[0], &second, &fill.regionLength[1]) < 0) {
    UnlockSound();
    return -1;
  }
  fill.region[0] = static_cast<std::uint8_t*>(first);
  fill.region[1] = static_cast<std::uint8_t*>(second);
  fill.free[0] = fill.regionLength[0];
  fill.free[1] = second != nullptr ? fill.regionLength[1] : 0;

  if (silenceOnly) {
    FillStreamSilence(r, &fill, size);
  } else {
    std::int64_t remaining = fill.free[0] + fill.free[1];
    while (remaining > 0 && !s.endFound) {
      const int before = s.currentSource;
      StreamSource* src = CurrentSource(r);
      std::int64_t limit = remaining;
      bool loopEndReached = false;
      // Decoding is cut at the loop end; a limit of zero makes the copy return nothing, which is
      // then taken as reaching the loop end.
      if (src->loopEnd >= 0 && s.decodePosition + remaining > src->loopEnd * align) {
        limit = src->loopEnd * align - s.decodePosition;
        if (limit < 0) limit = 0;
        loopEndReached = true;
      }
      const std::int64_t got = CopyStreamData(&fill, &src->converter, limit);
      int advanced = 0;
      if (got > 0) {
        remaining -= got;
        s.decodePosition += got;
      } else if (IsSoundConverterAtEnd(&src->converter) || loopEndReached) {
        // A -1 (a loop jump still pending) ends the pass with the rest of the locked room
        // unwritten.
        advanced = AdvanceStreamSource(r, &fill, static_cast<std::uint32_t>(cursor));
        if (advanced < 0) break;
        // The advance may have written silence, so the room left is read again from the cursor.
        remaining = fill.free[0] + fill.free[1];
        continue;
      } else {
        break;   // the converter gave nothing without being at its end
      }
      // On reaching the loop end the pass stops; the next refill starts with a zero limit and so
      // performs the jump.
      if (s.currentSource == before && src->loopEnd >= 0 && s.decodePosition >= src->loopEnd * align) break;
    }
  }
  const int written = fill.written[0] + fill.written[1];
  UnlockPlaybackBuffer(b, first, fill.regionLength[0], second, fill.regionLength[1]);
  // After the first fill the write position is its length and the floor 0; later the position
  // wraps around the ring and the floor trails it by writeAhead, e.g. ring 176400, position 100000
  // and writeAhead 132300 give floor 144100.
  if (s.writePosition == -800) {
    s.writePosition = written;
    s.refillFloor = 0;
  } else {
    s.writePosition += written;
    if (s.writePosition >= ringSize) s.writePosition -= ringSize;
    s.refillFloor = s.writePosition - sizes.writeAhead;
    if (s.refillFloor < 0) s.refillFloor += ringSize;
  }
  UnlockSound();
  return 0;
}

int UpdateStreamPlayPosition(int handle, int cursor, int asyncContext) {
  SoundRecord* r = nullptr;
  PlaybackBuffer* b = nullptr;
  if (!StreamBuffer(handle, &r, &b, asyncContext, true)) return -1;
  SoundStreamState& s = r->stream;
  if (cursor == -1) GetPlaybackBufferPosition(b, &cursor, nullptr);
  const std::uint32_t p = static_cast<std::uint32_t>(cursor);
  const std::uint32_t c = s.lastCursor;
  const std::uint32_t ring = static_cast<std::uint32_t>(s.ringSize);
  if (p == c) return 0;
  // Bytes moved since the last call, across a wrap: ring 176400, last cursor 170000 and now 4000
  // give 10400.
  const std::int64_t grown = p >= c ? p - c : p + ring - c;
  if (s.looped) {
    const std::uint32_t j = s.jumpOffset;
    bool passed = false;
    std::int64_t past = 0;
    if (p > c) {
      // The jump counts as passed when jumpOffset lies after the last cursor and at or before the
      // new one, going forward around the ring.
      if (c < j && j <= p) {
        passed = true;
        past = p - j;
      }
    } else if (j > c) {
      passed = true;
      past = static_cast<std::int64_t>(p) + ring - j;
    } else if (j <= p) {
      passed = true;
      past = p - j;
    }
    if (passed) {
      // The position restarts at loopStart plus what was played past the jump: loopStart 88200,
      // jump at 5000 and the cursor moving from 3000 to 7000 give 90200.
      s.playPosition = s.loopStart + past;
      s.looped = 0;
    } else {
      s.playPosition += grown;
    }
  } else {
    s.playPosition += grown;
  }
  s.lastCursor = p;
  return 0;
}

int StopStreamSound(int handle, int atEnd) {
  SoundRecord* r = GetSoundRecord(handle, 0);
  if (r == nullptr || !r->isStream) return -1;
  LockSound();
  // The position catches up first so a stopped stream keeps the place where it stopped.
  UpdateStreamPlayPosition(handle, -1, 0);
  PlaybackBuffer* b = nullptr;
  if (ResolveStreamBuffer(handle, r, &b, 0) < 0) {
    UnlockSound();
    return 0;
  }
  SoundStreamState& s = r->stream;
  if (atEnd) {
    // Stopping at the end keeps playing: stopAtEnd makes the source advance leave every loop, and
    // a looping stream switches to BACK so its end stops instead of wrapping.
    s.stopAtEnd = 1;
    if (s.playType == SOUND_PLAYTYPE_LOOP) s.playType = SOUND_PLAYTYPE_BACK;
  } else {
    const int playing = IsPlaybackBufferPlaying(b);
    if (playing < 0) {
      UnlockSound();
      return -1;
    }
    if (playing) {
      StopPlaybackBuffer(b, 1);
      // Clearing the pause flags makes IsStreamSoundPlaying report the stream as stopped.
      r->paused[0] = 0;
      r->wasPlaying[0] = 0;
    }
  }
  UnlockSound();
  return 0;
}

int SeekStreamSound(std::int64_t bytes, int handle, int asyncContext) {
  SoundRecord* r = GetSoundRecord(handle, asyncContext == 0);
  if (r == nullptr || !r->isStream) return -1;
  const bool wasPlaying = IsStreamSoundPlaying(handle) == 1;
  StopStreamSound(handle, 0);
  LockSound();
  SoundStreamState& s = r->stream;
  // A seek needs a non-negative offset within totalLength, which counts blocks, and at most one
  // source.
  const bool accepted = bytes >= 0 && bytes / Align(r) <= s.totalLength && s.sourceCount <= 1;
  if (accepted) {
    s.loopCounter = 0;
    s.looped = 0;
    s.currentSource = 0;
    s.playPosition = bytes;
    s.decodePosition = bytes;
    s.active = 0;
  }
  UnlockSound();
  // Play resumes whether or not the seek was accepted, with fromStart 0 so the set position is
  // kept.
  if (wasPlaying) StartStreamPlayback(handle, s.playType, 0);
  return accepted ? 0 : -1;
}

int SeekStreamSoundMs(std::int64_t milliseconds, int handle, int asyncContext) {
  SoundRecord* r = GetSoundRecord(handle, asyncContext == 0);
  if (r == nullptr) return -1;
  // Milliseconds become samples, then bytes through the block alignment.
  return SeekStreamSound(MillisecondsToSamples(static_cast<int>(r->format.nSamplesPerSec), milliseconds) * Align(r),
                         handle, asyncContext);
}

int IsStreamSoundPlaying(int handle) {
  SoundRecord* r = GetSoundRecord(handle, 0);
  if (r == nullptr) return -1;
  PlaybackBuffer* b = nullptr;
  if (ResolveStreamBuffer(handle, r, &b, 0) < 0) return -1;
  // A paused stream reports whether it was playing when paused.
  if (r->paused[0]) return r->wasPlaying[0] ? 1 : 0;
  return IsPlaybackBufferPlaying(b) != 0 ? 1 : 0;
}

std::int64_t GetStreamPlayPosition(int handle) {
  SoundRecord* r = GetSoundRecord(handle);
  if (r == nullptr || !r->isStream) return -1;
  LockSound();
  UpdateStreamPlayPosition(handle, -1, 0);
  const std::int64_t position = r->stream.playPosition;
  UnlockSound();
  return position;
}

std::int64_t GetStreamPlayPositionMs(int handle) {
  SoundRecord* r = GetSoundRecord(handle);
  if (r == nullptr || !r->isStream) return -1;
  const std::int64_t bytes = GetStreamPlayPosition(handle);
  const int rate = static_cast<int>(r->format.nSamplesPerSec);
  std::int64_t ms = SamplesToMilliseconds(rate, bytes / Align(r));
  const std::int64_t length = SamplesToMilliseconds(rate, r->stream.totalLength);
  // Clamped to the length of all sources, both converted from blocks to milliseconds.
  return ms > length ? length : ms;
}

namespace {

// Gives the buffer the record's volumes, pan and frequency before it plays.
void ApplyRecordSettings(SoundRecord* r, PlaybackBuffer* b) {
  for (int channel = 0; channel < 8; ++channel) SetPlaybackBufferVolume(b, channel, r->volume[channel]);
  // Pan is clamped to -10000..10000; with pitchRateFlag the frequency is scaled, e.g. 44100 at
  // rate 1.5 gives 66150.
  int pan = r->pan < -10000 ? -10000 : r->pan > 10000 ? 10000 : r->pan;
  SetPlaybackBufferPan(b, pan);
  int frequency = r->frequency;
  if (r->pitchRateFlag) frequency = static_cast<int>(frequency * r->pitchRate);
  SetPlaybackBufferFrequency(b, frequency);
}

int PrepareStreamForPlay(int handle, SoundRecord* r, int playType, int fromStart, PlaybackBuffer** buffer) {
  if (ResolveStreamBuffer(handle, r, buffer, 1) < 0) return -1;
  // A stream already playing is left as it is and 1 returned; StartStreamPlayback answers -1 for
  // it.
  if (!fromStart && IsStreamSoundPlaying(handle) == 1) return 1;
  StopStreamSound(handle, 0);
  SoundStreamState& s = r->stream;
  const bool loopNow = playType == SOUND_PLAYTYPE_LOOP;
  const bool loopBefore = s.playType == SOUND_PLAYTYPE_LOOP;
  // Switching between looping and another play type after the end was reached restarts from the
  // first source.
  if (loopNow != loopBefore && s.endReached) RewindStream(s);
  if (fromStart) {
    s.endReached = 0;
    if (s.playPosition != 0) RewindStream(s);
  }
  s.playType = playType;
  s.stopAtEnd = 0;
  // The ring is filled before the settings are applied and the buffer starts.
  PrepareStreamPlayback(handle, 0);
  ApplyRecordSettings(r, *buffer);
  return 0;
}

}  // namespace

void ApplySoundRecordSettings(SoundRecord* r, PlaybackBuffer* b) { ApplyRecordSettings(r, b); }

int StartStreamPlayback(int handle, int playType, int fromStart) {
  LockSound();
  SoundRecord* r = GetSoundRecord(handle);
  PlaybackBuffer* b = nullptr;
  if (r == nullptr || PrepareStreamForPlay(handle, r, playType, fromStart, &b) != 0 || PlayPlaybackBuffer(b, 1) < 0) {
    UnlockSound();
    return -1;
  }
  EnterCriticalLock(&SoundSystem.playingLock, __FILE__, __LINE__);
  // playingMember keeps a second start from adding the record to the playing list again.
  if (!r->playingMember) {
    AddHandleListNode(&SoundSystem.playingTail, &r->playingNode, handle, r);
    r->playingMember = 1;
  }
  LeaveCriticalLock(&SoundSystem.playingLock);
  UnlockSound();
  // Normal play waits here, pumping messages every millisecond, until the sound stops or the pump
  // reports the window's end; the sound lock is already released so code run by the pump can take
  // it.
  if (playType == SOUND_PLAYTYPE_NORMAL) {
    while (PumpWindowMessagesCore() == 0 && IsSoundPlaying(handle) == 1) SleepMilliseconds(1);
  }
  return 0;
}

}  // namespace MdLib
