#pragma once

// Showing and moving one picture: the operations the picture command's range operations
// call for each picture number, and that the per-frame update calls again for commands
// that were delayed. A call with a delay of 1 or more only appends the command to the
// picture's delayed-command queue; otherwise it runs at once.
//
// Every animated quantity follows the transition convention of Picture.h: a command that
// arrives during a running transition first freezes the value in effect into the start
// field, then sets the new target.
//
// Integer arguments are 32-bit. PicArg_Unchanged (-1000000) as pattern, opacity, zoom or
// angle, blend 15, and a colour with bit 24 set leave that field as it is. Colours are
// 0xRRGGBB with each channel a percentage 0..200 (100 neutral).
//
// Main thread only.

#include <cstdint>
#include <string>

struct Picture;

// The argument value that leaves a field unchanged.
inline constexpr std::int32_t PicArg_Unchanged = -1000000;
// The blend number that leaves the blend unchanged.
inline constexpr std::int32_t PicBlend_Unchanged = 15;
// Added to the blend word of a show: the position is in map pixels (map link), or the
// window-frame parts are drawn tiled.
inline constexpr std::int32_t PicBlendWord_MapLink = 256;
inline constexpr std::int32_t PicBlendWord_TiledFrame = 512;
// Mode argument of Pic_ShowFromFile: a file (or snapshot, cut, movie) or a figure (a
// window frame split 3 x 3, or a shape named "<SQUARE>", "<LINE>", "<CIRCLE>", "<TRI-..>",
// "<GRADX-..>", "<GRADY-..>"; splitX and splitY are then its size in pixels).
inline constexpr std::int32_t PicShowMode_File = 0;
inline constexpr std::int32_t PicShowMode_Figure = 4;
inline constexpr std::int32_t PicShowMode_Extended = 5;

// The show of an image file or a figure. blendWord: the blend number 0..4 (15 unchanged)
// plus PicBlendWord_MapLink and/or PicBlendWord_TiledFrame. anchor 0..6 (see Picture).
// relative 1: x and y are added to the position in effect. A failed show (missing file,
// too many parts, unknown figure) sets removed; a pattern beyond the parts is reported
// and leaves the transition counters as they were.
void Pic_ShowFromFile(Picture& picture, std::int32_t splitX, std::int32_t splitY, std::int32_t x, std::int32_t y,
                      std::int32_t pattern, std::int32_t opacity, std::int32_t blendWord, std::int32_t frames,
                      std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle, std::int32_t anchor,
                      std::int32_t colour, std::int32_t delay, std::int32_t relative, std::int32_t mode,
                      const std::string& name);

// The four-corner show: the image is drawn into the quad (x0, y0) top-left, (x1, y1)
// top-right, (x2, y2) bottom-left, (x3, y3) bottom-right. The command passes mode 5 and
// zoomX, zoomY and angle as PicArg_Unchanged.
void Pic_ShowFromFileEx(Picture& picture, std::int32_t splitX, std::int32_t splitY, std::int32_t x0, std::int32_t y0,
                        std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                        std::int32_t y3, std::int32_t pattern, std::int32_t opacity, std::int32_t blendWord,
                        std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle,
                        std::int32_t anchor, std::int32_t colour, std::int32_t delay, std::int32_t relative,
                        std::int32_t mode, const std::string& name);

// A string picture showing text (already expanded); it fades in from opacity 0 over
// frames at the new position and measures the text into partWidth and partHeight.
void Pic_ShowString(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t pattern, std::int32_t opacity,
                    std::int32_t blendWord, std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY,
                    std::int32_t angle, std::int32_t anchor, std::int32_t colour, std::int32_t delay,
                    std::int32_t relative, const std::string& text);

// Moves a shown picture: position (or, for a four-corner picture, the quad's mean point),
// pattern, opacity, blend (bare number, 15 unchanged), zoom (both change only when
// neither is PicArg_Unchanged), angle and tint, over frames. Leaves the map link alone.
void Pic_Move(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t pattern, std::int32_t opacity,
              std::int32_t blend, std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle,
              std::int32_t colour, std::int32_t delay, std::int32_t relative);

// Moves the four corners; an ordinary image picture becomes a four-corner one, its
// corners first seeded from its current rectangle. A string or figure picture is moved
// by Pic_Move to (x0, y0) instead.
void Pic_MoveEx(Picture& picture, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                std::int32_t x2, std::int32_t y2, std::int32_t x3, std::int32_t y3, std::int32_t pattern,
                std::int32_t opacity, std::int32_t blend, std::int32_t frames, std::int32_t zoomX,
                std::int32_t zoomY, std::int32_t angle, std::int32_t colour, std::int32_t delay,
                std::int32_t relative);

// The figure kind of a name (not beginning with "<": a window frame, -1): shape 0..5, or
// -2 when the name is no known figure. param is set for the triangle (1 down, 2 left,
// 3 right, 4 up; left as it was, and directionKnown false, for another ending) and the
// gradients (six digits as one number); filled is 0 for an outline ("FRAME" in a square,
// circle or triangle name), else 1.
struct PicFigureName {
    std::int32_t shape = -1;
    std::int32_t param = -1;
    std::int32_t filled = 1;
    bool directionKnown = true;
};
PicFigureName Pic_ReadFigureName(const std::string& name, std::int32_t oldParam);
