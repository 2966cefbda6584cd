#pragma once

// The picture list: records kept ascending by id (the id is the draw layer, so list order
// is also draw order), found by id through 31 bucket bounds, read from save data, cleared
// and destroyed. One global list (`Pictures`, Picture.h) serves the running game; each
// game snapshot holds a list of its own.
//
// The index: after a rebuild, bound i is the id at position indexCount * (i + 1) / 32.
// Insertions only move pictures towards higher positions, so a search stays right after
// them; a removal makes the index stale, and the list must be rebuilt before the next
// search. Batches (a range command, a frame update, a save read) rebuild once.
//
// Main thread only.

#include <cstdint>

#include "picture/Picture.h"

// Destroys every picture in order, empties the list and zeroes indexCount and all 32
// bounds (searchCursor is kept). With releaseImages, each picture's private filter copy
// (a graph the record owns) is deleted first, and afterwards the shared image cache is
// emptied (PicList_ReleaseImageCache). Only the running game's list is cleared with
// releaseImages: snapshot lists hold copies of its handle numbers and own none of them.
void PicList_Clear(PictureList& list, bool releaseImages);

// Deletes every graph the picture image cache holds (sources and parts) and empties its
// entry lists; the two name maps stay. The sources of the snapshot names "<SCREENSHOT>"
// and "<MAP_SCREENSHOT>" belong to the game-system state and are not deleted (only the
// parts derived from them).
void PicList_ReleaseImageCache();

// Position in the global list of the first picture whose id is not less than key; the
// number of pictures when there is none. Walks the bucket bounds, then scans forward.
// The result is also written to `position` when given (callers pass the list's
// searchCursor). Never beyond the number of pictures, even with a stale index.
std::int32_t PicList_LowerBound(std::int32_t key, std::int32_t* position = nullptr);

// indexCount := the number of pictures; bounds 0..30 recomputed (left as they are for an
// empty list). Bound 31 is never computed.
void PicList_RebuildIndex(PictureList& list);

// A new default record (Picture_Construct) inserted at `position` (clamped to the list's
// size; later pictures move up) and given `id`. The caller passes the search position of
// the id and rebuilds the index once after its batch. The reference is valid until the
// list next grows or shrinks.
Picture& PicList_InsertNew(PictureList& list, std::int32_t position, std::int32_t id);

// Removes the pictures whose `removed` flag is set, keeping the order of the rest; the
// index is left stale (rebuild before the next search). ownsImages: the list is the
// running game's, whose records own their private filter copies; those are deleted.
void PicList_RemoveFlagged(PictureList& list, bool ownsImages);

// Reads the list from the save stream (SaveStreamCursor): a 16-bit count, then that many
// picture records read into the list's records in place (Picture_SaveRead with
// loadFlag). False, list unchanged, when fewer than 2 bytes remain or fewer than the
// count's records could take (PictureSave_MinRecordBytes each; overrun flag set in both
// cases), or the count is negative; otherwise the list is fitted to the count, read, freed of
// removed pictures and re-indexed, and the result is true. A record that runs out of
// bytes is left to the stream's overrun flag, which the save loader checks.
bool PicList_SaveRead(PictureList& list, bool loadFlag);

// Destroys every picture in order and frees the list's storage (the index fields stay).
void PicList_Destroy(PictureList& list);

// Fills SceneServices.PicList_Clear (restart pass: flag 1 clears with image release,
// flag 0 without).
void PicList_InstallServices();
