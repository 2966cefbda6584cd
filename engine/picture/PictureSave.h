#pragma once

// The picture save record: one variable-length record per picture inside the game-state
// snapshot of a save, written through the save stream (SaveStreamCursor) in the current
// layout and read back from every older layout by checking the save's format version
// before each group of fields. Only what cannot be rebuilt is stored; a read with its
// load flag set loads the image or lays out the text again so the picture shows at once.
//
// The one decision that shapes it: every save that is written can be read back. The list
// count is a signed 16-bit field and a text length too, so the writer stores at most
// 32,767 pictures (the lowest numbers) and cuts a longer text at a whole character, with
// a log line, instead of writing a count the reader would refuse.
//
// Main thread only.

#include <cstdint>

#include "picture/Picture.h"

// The most pictures a save holds, and the longest text (bytes, without its zero).
inline constexpr std::int32_t PictureSave_MaxPictures = 32767;
inline constexpr std::int32_t PictureSave_MaxTextBytes = 32766;
// The head every record of every version starts with: id, two flags, anchor, two kind
// flags and the text length.
inline constexpr std::int32_t PictureSave_MinRecordBytes = 4 + 1 + 1 + 2 + 1 + 1 + 2;

// Appends the picture's record at the stream's position (only advances it in the
// stream's counting mode). Always true.
bool Picture_SaveWrite(const Picture& picture);

// Reads one record into picture, whose fields the record lacks keep their values (a new
// record comes from Picture_Construct). With loadFlag the image is loaded again, or the
// text laid out. False, with the stream's overrun flag set, at the first value that does
// not fit; the fields read before stay.
bool Picture_SaveRead(Picture& picture, bool loadFlag);

// Writes the list: a 16-bit count, then one record per picture in list order; at most
// PictureSave_MaxPictures records (the first ones), with a log line when some are left
// out. Always true.
bool PicList_SaveWrite(const PictureList& list);
