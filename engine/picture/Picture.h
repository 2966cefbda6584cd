#pragma once

// Numbered pictures: the record of one picture, the sorted list that holds them and the
// cache that shares their images. The operations live in the Picture*.h headers beside
// this one; this header holds only the data every one of them reads.
//
// Animated quantities are held as a target and a start: while framesLeft is above 0 the
// value in effect is target + (start - target) * framesLeft / framesTotal, so a command
// that arrives mid-transition first freezes the value in effect into the start field.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/GraphGeneration.h"
#include "text/TextLayout.h"

// The state of the picture effects (flash, colour change, shake, focus zoom, blink, zoom
// pulse, pattern animation, orbit, extra zoom, angle and opacity). Colours are packed
// red * 65536 + green * 256 + blue, each channel a percentage 0..200 with 100 neutral.
struct PictureEffectState {
    std::int32_t flashColour = 0, flashFrames = 0, flashLeft = 0;
    std::int32_t pulseColour = 0, pulseFrames = 0, pulseLeft = 0;
    std::int32_t colour = 0x646464, startColour = 0x646464, colourFrames = 0, colourLeft = 0;
    std::int32_t shiftX = 0, startShiftX = 0, shiftY = 0, startShiftY = 0, shiftFrames = 0, shiftLeft = 0;
    std::int32_t shakeX = 0, shakeY = 0, shakeCount = 0, shakeHalfPeriod = 0, shakeCounter = 0;
    std::int32_t focusX = 0, startFocusX = 0, focusY = 0, startFocusY = 0;
    std::int32_t focusZoom = 100, startFocusZoom = 100;
    std::int32_t focusFrames = 0, focusLeft = 0;
    std::int32_t blinkColour = 0, blinkPeriod = 0, blinkCounter = 0, blinkMode = 0;
    std::int32_t breatheX = 0, breatheY = 0, breatheCounter = 0, breatheFrames = 0, breathePause = 0;
    std::int32_t animFirst = 0, animLast = 0, animCounter = 0, animStep = 0, animMode = 0, animPattern = 0;
    std::int32_t pivotX = 0, startPivotX = 0, pivotY = 0, startPivotY = 0, pivotFrames = 0, pivotLeft = 0;
    std::int32_t scaleX = 100, startScaleX = 100, scaleY = 100, startScaleY = 100;
    std::int32_t scaleFrames = 0, scaleLeft = 0;
    std::int32_t turn = 0, startTurn = 0, turnFrames = 0, turnLeft = 0;
    std::int32_t fade = 0, startFade = 0, fadeFrames = 0, fadeLeft = 0;
};

// Kinds of the delayed-command queue (element 1 of an entry).
enum PictureDelayedKind : std::int32_t {
    PicDelayed_ShowFile = 0,
    PicDelayed_ShowString = 1,
    PicDelayed_Move = 2,
    PicDelayed_Erase = 3,
    PicDelayed_ShowFigure = 4,
    PicDelayed_ShowExtended = 5,
    PicDelayed_MoveExtended = 6,
};

struct Picture {
    std::int32_t image = 0;           // whole source image; 0 none (owned by the cache)
    std::int32_t previousImage = 0;   // image before the last show
    TextLayout textLayout;            // string pictures
    std::vector<std::int32_t> parts;  // split parts, row by row
    std::string heldSource;           // name under which the image is held in the cache
    std::string source;               // file name, shape text or snapshot keyword

    double targetX = 0, startX = 0;
    double targetY = 0, startY = 0;
    std::int32_t pattern = 1;         // part shown, from 1
    std::int32_t opacity = 0, startOpacity = 0;
    std::int32_t blend = 0;           // 0..4: library modes 1, 2, 3, 11, 10
    std::int32_t framesLeft = 0;
    std::int32_t framesTotal = 0;
    std::int32_t angle = 0, startAngle = 0;   // tenths of a degree
    std::int32_t partWidth = 0, startPartWidth = 0;
    std::int32_t partHeight = 0, startPartHeight = 0;
    double zoomX = 100.0, startZoomX = 100.0;
    double zoomY = 100.0, startZoomY = 100.0;
    std::int32_t tintR = 0, tintG = 0, tintB = 0;   // -255..255
    std::int32_t startTintR = 0, startTintG = 0, startTintB = 0;
    std::int32_t loopShiftX = 0, loopShiftY = 0;
    std::array<double, 4> cornerX{};        // top-left, top-right, bottom-left, bottom-right
    std::array<double, 4> startCornerX{};
    std::array<double, 4> cornerY{};
    std::array<double, 4> startCornerY{};
    std::uint8_t fourCorner = 0;
    std::vector<std::vector<std::string>> delayedTexts;      // parallel to delayedCommands
    std::vector<std::vector<std::int32_t>> delayedCommands;  // [wait, kind, args..., relative]
    std::uint8_t isStringPicture = 0;
    std::uint8_t isFigure = 0;
    std::uint8_t mapLinked = 0;
    std::uint8_t tiledFrame = 0;
    std::int16_t anchor = 0, startAnchor = 0;   // 0 top-left, 1 centre, 2 bottom-left, 3 top-right,
                                                 // 4 bottom-right, 5 top-centre, 6 bottom-centre
    std::int32_t id = -1;
    std::int32_t splitX = 1;   // parts across; a figure's width in pixels
    std::int32_t splitY = 1;   // parts down; a figure's height in pixels
    std::uint8_t erasePending = 0;
    std::uint8_t removed = 0;
    std::uint8_t unshown = 1;
    double lastLeft = -100.0, lastRight = -100.0, lastTop = -100.0, lastBottom = -100.0;
    std::array<double, 8> drawnCorners{};   // (x, y) of the four corners as last laid out
    PictureEffectState effects;
    std::int32_t shownMap = -1, shownEvent = -1, shownCommon = -1, shownLine = -1;
    std::int32_t movedMap = -1, movedEvent = -1, movedCommon = -1, movedLine = -1;
    std::int32_t shape = -1;        // 0 square, 1 line, 2 circle, 3 triangle, 4/5 gradients
    std::int32_t shapeParam = -1;
    std::int32_t shapeFilled = 1;
    std::int32_t drawModeFlag = 0;  // 1: nearest-neighbour sampling
    std::int32_t movieSeek = -1;
    std::int32_t moviePlaying = -1;
    std::int32_t movieLoop = 0;
    std::int32_t movieVolume = 0;
    std::int32_t movieSpeed = 0;
    std::int32_t movieSeekPending = 0;
    std::uint8_t effectActive1 = 0, effectActive2 = 0, effectActive3 = 0;
    std::vector<std::vector<std::int32_t>> filters;
    std::int32_t privateScreen = -1;   // owned by the record when not -1
    GraphGeneration privateGeneration = 0;   // the graph generation of the private copy
    std::int32_t savedImage = -1;
    std::vector<std::int32_t> savedParts;
    std::int32_t effectFlag = 0;       // 1: drawn through the mask screen in mask mode
    std::int32_t snapshotSource = 0;   // 1 map snapshot, 2 screen snapshot
    std::int32_t cut = 0;
    std::int32_t cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
    std::int32_t imageWidth = 0, imageHeight = 0;
    std::int32_t isMovie = 0;
    std::int32_t drawnOpacity = -1;
};

// Pictures ascending by id (unique but for the moment a copy effect puts a copy in front
// of the picture it has just erased), with 31 bucket bounds that speed up the id search.
struct PictureList {
    std::vector<Picture> pictures;
    std::int32_t indexCount = 0;
    std::array<std::int32_t, 32> bucketBounds{};
    std::int32_t searchCursor = 0;
};

// One entry per (name, split across, split down) that a picture has shown; parallel lists.
// It owns every handle in it.
struct PictureImageCacheRecord {
    std::vector<std::string> names;
    std::vector<std::int32_t> sources;
    std::vector<std::int32_t> splitXs, splitYs;
    std::vector<std::vector<std::int32_t>> parts;
    std::vector<std::int32_t> flags;   // bit 0 movie, bit 1 looping movie
    std::vector<std::int32_t> partWidths, partHeights;
    std::vector<std::int32_t> imageWidths, imageHeights;
    // The graph generation each entry's handles were made in (an entry without one counts
    // as undated).
    std::vector<GraphGeneration> generations;
    // Names given up during the frame (used as a set) and, per name, the picture number
    // that last gave it up; read and emptied by the end-of-frame release.
    std::map<std::string, std::int32_t> releaseCandidates;
    std::map<std::string, std::int32_t> releasingNumbers;
};

// The running game's pictures and the shared image cache.
extern PictureList Pictures;
extern PictureImageCacheRecord PictureImageCache;

// A fresh record: an empty text layout, empty lists and strings, every field at its
// default and id -1.
void Picture_Construct(Picture& picture);
// Every field with a default back to it; the queue of delayed commands emptied. Keeps the
// strings, the part, saved-part and filter lists, the text layout, the start corners, the
// drawn corners, the movie volume and speed, and the texts of the delayed commands.
void Picture_Reset(Picture& picture);
// A copy of every member: strings, queues, filter records, handle lists and the text
// layout by value; the graph handles as plain numbers (the copy shows the same images).
void Picture_CopyConstruct(Picture& copy, const Picture& source);

// ---- transitions and colours ----

// The value in effect of an integer pair (opacity, angle, tints, part sizes):
// target + (start - target) * framesLeft / framesTotal, the division truncated toward
// zero, while framesLeft is above 0; the target otherwise (also when framesTotal is 0 or
// less). Computed wide and clamped to the int32 range, so hostile save values cannot
// overflow.
std::int32_t Pic_ValueInEffect(std::int32_t target, std::int32_t start, std::int32_t framesLeft,
                               std::int32_t framesTotal);
// The same for a pair of doubles (positions, corners, zooms), without rounding: positions
// and corners truncate the result toward zero (std::trunc), zooms keep the fraction.
double Pic_ValueInEffect(double target, double start, std::int32_t framesLeft, std::int32_t framesTotal);
// The value in effect of an effect's pair (shift, focus, orbit, extra zoom, angle and
// opacity, colour channels), whose length counts as at least 1.
std::int32_t Pic_EffectValue(std::int32_t target, std::int32_t start, std::int32_t framesLeft, std::int32_t length);

// The tint of a command colour 0xRRGGBB (each channel a percentage 0..200, 100 neutral):
// each channel becomes (channel - 100) * 2.55 truncated toward zero, kept within
// -255..255. False, with the outputs untouched, when bit 24 (0x1000000) asks to leave the
// tint unchanged.
bool Pic_TintFromColour(std::int32_t colour, std::int32_t& red, std::int32_t& green, std::int32_t& blue);
