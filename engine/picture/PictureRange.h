#pragma once

// The picture commands that address a range of picture numbers, and the picture effects.
// A range show creates the pictures the list lacks at their search positions and hands
// each one to the single-picture show; the effect command walks the pictures of its range
// in list order; the copy effect puts copies of one picture over a range.
//
// The one decision that shapes it: the range operations never sort or search twice. A
// range is walked from the lower bound of its first number, pictures are inserted where
// the walk stands, and the id index is rebuilt once per range show (the copy leaves the
// rebuild to the next per-frame update, which deletes the pictures it erased).
//
// Main thread only; every operation works on the global list `Pictures`.

#include <cstdint>
#include <string>

#include "picture/Picture.h"

// A range show stops creating pictures before the list passes this many (a range of
// 2 x 10^9 numbers would exhaust memory); the 10000-pictures warning comes first.
inline constexpr std::int32_t PicRange_MaxListPictures = 100000;
// Ranges spanning this many numbers or more are warned about before they are shown.
inline constexpr std::int32_t PicRange_WarnSpan = 10000;

// Shows over first..last (first <= last): each picture of the range, created when the
// list lacks it, gets the file or figure show of PictureShow.h with these operands
// unchanged (mode 0 file, 4 figure), then the running event's place in shownMap ..
// shownLine. The id index is rebuilt afterwards.
void Pic_ShowRange(std::int32_t first, std::int32_t last, std::int32_t splitX, std::int32_t splitY,
                   std::int32_t x, std::int32_t y, std::int32_t pattern, std::int32_t opacity,
                   std::int32_t blendWord, std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY,
                   std::int32_t angle, std::int32_t anchor, std::int32_t colour, std::int32_t delay,
                   std::int32_t relative, std::int32_t mode, const std::string& name);
// The same with the extended (four-corner) show; mode 5.
void Pic_ShowRangeEx(std::int32_t first, std::int32_t last, std::int32_t splitX, std::int32_t splitY,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2, std::int32_t x3, std::int32_t y3, std::int32_t pattern,
                     std::int32_t opacity, std::int32_t blendWord, std::int32_t frames, std::int32_t zoomX,
                     std::int32_t zoomY, std::int32_t angle, std::int32_t anchor, std::int32_t colour,
                     std::int32_t delay, std::int32_t relative, std::int32_t mode, const std::string& name);
// The same with the string-picture show of text.
void Pic_ShowStringRange(std::int32_t first, std::int32_t last, std::int32_t x, std::int32_t y,
                         std::int32_t pattern, std::int32_t opacity, std::int32_t blendWord, std::int32_t frames,
                         std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle, std::int32_t anchor,
                         std::int32_t colour, std::int32_t delay, std::int32_t relative, const std::string& text);

// One picture effect over first..last (the effect command's code, p1..p3 and frames):
// 15 and 16 copy picture p1 over the range (16 erases the source), 1001 and 1002 switch
// the mask flag (effectFlag) on and off, every other code goes to Pic_ApplyEffect for
// each picture of the range. The search position is left in Pictures.searchCursor.
void Pic_ApplyEffectRange(std::int32_t first, std::int32_t last, std::int32_t code, std::int32_t p1,
                          std::int32_t p2, std::int32_t p3, std::int32_t frames);

// Copies picture sourceId over first..last: a picture of the range that exists is erased
// at once and the copy goes in front of it; missing numbers get a copy each. A copy of a
// filtered picture makes a private copy of its own. Nothing when the source is missing or
// the range is the source alone. The id index is left for the next update to rebuild.
void Pic_CopyRange(std::int32_t first, std::int32_t last, std::int32_t sourceId, bool eraseSource);

// One effect on one picture (codes 0..27 but 15 and 16; others ignored). frames of 2 or
// more are first divided by the frame step. The movie codes reach the movie of image
// through PictureMovieHooks (PictureUpdate.h).
void Pic_ApplyEffect(Picture& picture, std::int32_t code, std::int32_t p1, std::int32_t p2, std::int32_t p3,
                     std::int32_t frames);

// An effect colour from three signed parameters: each channel p / 2 + 100 clamped to
// 0..200, packed red * 65536 + green * 256 + blue.
std::int32_t Pic_PackEffectColour(std::int32_t r, std::int32_t g, std::int32_t b);

// Stores the running event's place (map number, map event, common event, line) in the
// picture's shownMap .. shownLine.
void Pic_StampShownPlace(Picture& picture);
