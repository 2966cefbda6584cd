#pragma once

// Steps the show and the move share: the queue entry of a delayed command, the anchor
// point inside a part, the freezing of a running transition into the start fields, the
// placing of the four corners and the pattern check. Main thread only.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

struct Picture;

// framesLeft counted down by one frame step, never below -1 (a command arriving during a
// transition works on the frame it will be drawn in).
void PicShow_CountDown(Picture& picture);

// The offset of an anchor (0 top-left, 1 centre, 2 bottom-left, 3 top-right, 4 bottom-
// right, 5 top-centre, 6 bottom-centre; others top-left) inside a part of w x h, halves
// truncated.
void PicShow_AnchorOffset(std::int32_t anchor, std::int32_t w, std::int32_t h, std::int32_t& x, std::int32_t& y);

// While a transition runs (framesLeft above 0) each start corner takes the corner in
// effect, truncated; otherwise the start corners are the corners.
void PicShow_FreezeCorners(Picture& picture);

// While a transition runs, the start fields take the values in effect (position and the
// integers truncated, zooms kept exact; the opacity only with freezeOpacity); otherwise
// every start field takes its target. The start anchor takes the anchor in both cases.
void PicShow_FreezeValues(Picture& picture, bool withPosition, bool freezeOpacity);

// Corner i := (xs[i], ys[i]), plus start corner i when relative.
void PicShow_MoveCorners(Picture& picture, const std::array<double, 4>& xs, const std::array<double, 4>& ys,
                         std::int32_t relative);

// The quad moved from its start corners: by (x, y) when relative, else so that the mean
// of the start corners (truncated) goes to (x, y).
void PicShow_TranslateCorners(Picture& picture, double x, double y, std::int32_t relative);

// The queue entry of a delayed show or move: the wait, the kind, the arguments, the
// relative flag; its texts the name or text and, when the picture is watched, the line
// of the watch kind given.
void PicShow_QueueDelayed(Picture& picture, std::int32_t delay, std::int32_t kind,
                          std::initializer_list<std::int32_t> args, std::int32_t relative, const std::string& text,
                          int watchKind);

// A pattern beyond the parts of an image picture is reported, and the command then ends
// without setting its transition: false after the report.
bool PicShow_PatternFits(const Picture& picture);
