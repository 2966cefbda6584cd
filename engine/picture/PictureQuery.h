#pragma once

// Questions about one picture for the variable commands and the test-play tools, the
// test-play watch line of the delayed picture commands, and the reload of every picture
// image after the graphics device was lost or the screen mode changed.
//
// Main thread only.

#include <cstdint>
#include <string>

struct Picture;

// Query codes of Pic_Query.
enum PictureQueryCode : int {
    PicQuery_X = 0,             // x on the screen (map-linked: minus the scroll; plus the loop shift)
    PicQuery_Y = 1,
    PicQuery_Width = 2,         // figures: size x zoom; images: the part width
    PicQuery_Height = 3,
    PicQuery_Pattern = 4,
    PicQuery_Opacity = 5,       // in effect, integer arithmetic
    PicQuery_Angle = 6,         // in effect, tenths of a degree
    PicQuery_Zoom = 7,          // zoom x in effect, or zoom y when zoom x is exactly 100
    PicQuery_MouseOver = 8,     // 1 when the mouse is on the picture
    PicQuery_Exists = 9,        // 0 once removed or its erase fade has run out
    PicQuery_TextShown = 10,    // string pictures: 1 when the text is fully shown; others -1
    PicQuery_ZoomX = 11,
    PicQuery_ZoomY = 12,
    PicQuery_Corner0X = 13,     // 13..20: corners top-left, top-right, bottom-left, bottom-right
    PicQuery_MovieTime = 21,    // milliseconds
    PicQuery_MovieLength = 22,  // milliseconds
};

// The answer to one query; -1 for a code outside the table or a feature the picture lacks
// (corners of a picture that is not a four-corner one, the text state of one that is not a
// string picture). The mouse query lays the picture out first (lastLeft ... and
// drawnCorners are refreshed).
double Pic_Query(Picture& picture, int query);

// The test-play watch line of a picture command (kind 0 show, 1 move, 2 erase): empty
// unless the debug output is on and the picture's id is watched; else the watch head with
// the id and the kind's tag, a line break with four spaces and the running place.
std::string Pic_WatchText(const Picture& picture, int kind);

// Restores every picture image (graphics restore): full false after a device loss
// (graphs refilled in place, handles kept), true after a screen-mode change (graphs made
// anew and every picture given the new handles). Also remakes the two screen snapshots
// from their soft images and rebuilds the mask screen.
void PicList_ReloadImages(bool full);
