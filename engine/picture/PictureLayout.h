#pragma once

// Where and how large a picture is in this frame. The layout is the first half of every
// picture draw and the whole of the geometry queries: it folds the picture's transition
// pairs and its running effects into one set of values for the frame, writes the
// resulting rectangle and corners back into the record (lastLeft ... lastBottom,
// drawnCorners, the loop shifts, a string picture's text origin) and decides whether the
// picture is drawn at all. The draw (PictureDraw.h) takes the frame it leaves.
//
// Positions are logical pixels; the draw multiplies them by the pixel scale. Rectangle
// values are made whole by truncating (v + 10000) and subtracting 10000, so that values
// down to -10000 go to the next lower integer.
//
// Main thread only.

#include <array>
#include <cstdint>

struct Picture;

// Which draw path the laid-out geometry is for.
enum class PictureShapeKind {
    Plain,        // an unrotated image: the rectangle
    Rotated,      // a rotated image: centre, zooms and angle
    FourCorner,   // the four corners
    Figure,       // a window frame or a shape: the rectangle
    Text,         // a string picture: the text origin in textLayout
};

// The values of one frame, as the layout hands them to the draw.
struct PictureFrame {
    PictureShapeKind kind = PictureShapeKind::Plain;
    // The transition's frames left (at least 0) and length (at least 1).
    std::int32_t framesLeft = 0;
    std::int32_t framesTotal = 1;
    // Colour offsets of the flash, pulse, colour-change and blink effects, per channel.
    std::array<std::int32_t, 3> colourOffset{};
    // The pairs in effect this frame (the extra angle, opacity and zoom effects included).
    std::int32_t opacityTarget = 0, opacityStart = 0;
    std::int32_t angleTarget = 0, angleStart = 0;
    double zoomXTarget = 100.0, zoomXStart = 100.0;
    double zoomYTarget = 100.0, zoomYStart = 100.0;
    // Interpolated: the angle in integers (tenths of a degree), the zooms in doubles.
    std::int32_t angle = 0;
    double zoomX = 100.0;
    double zoomY = 100.0;
    // Focus zoom in percent (100 none).
    std::int32_t focusZoom = 100;
    // The opacity in integers; the part shown (from 1).
    std::int32_t opacity = 0;
    std::int32_t pattern = 1;
    // Plain and Figure: the rectangle. Rotated: the centre.
    double left = 0, top = 0, right = 0, bottom = 0;
    double centreX = 0, centreY = 0;
    // FourCorner: corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    std::array<double, 4> cornerX{};
    std::array<double, 4> cornerY{};
};

// The pair (target a, start b) in effect with left frames of total (total at least 1),
// in integers: (b - a) * left truncated by total, plus a.
std::int32_t Pic_InterpolateInt(std::int64_t target, std::int64_t start, std::int32_t left, std::int32_t total);
// The same in doubles: a + (b - a) * left / total.
double Pic_InterpolateDouble(double target, double start, std::int32_t left, std::int32_t total);
// Whole pixels of a laid-out coordinate: trunc(v + 10000) - 10000.
double Pic_WholePixel(double value);

// Lays the picture out for this frame into frame. False when it is not drawn: removed or
// never shown (nothing is laid out or written then), a pattern outside its parts, an
// opacity below 1, or an unrotated plain image wholly off the screen (the geometry is
// stored all the same).
bool Pic_Layout(Picture& picture, PictureFrame& frame);
