// Showing one picture: an image file (whole, one part of a grid, or a cut rectangle), a
// snapshot, a movie, a window frame or shape ("figure"), a four-corner image, or a text.
//
// What shapes it: a show never jumps. Whatever transition runs is frozen where it stands
// (the value in effect becomes the start), and when the anchor changes the start point is
// moved so that the picture begins its new transition exactly where it was seen. Only a
// picture's first show starts from the new values (and from opacity 0, so it fades in).

#include "picture/PictureShow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "MdGraphics.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/ScreenEffects.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureQuery.h"
#include "picture/PictureRelease.h"
#include "picture/PictureShowSupport.h"
#include "picture/PictureSources.h"
#include "picture/PictureUpdate.h"

namespace {

// A show refuses a grid of this many parts or more, and any grid that would take the
// library's live graphs to the sprite limit.
constexpr std::int64_t MaxParts = 10000;
constexpr std::int64_t MaxLiveGraphs = 32000;

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

void Report(const std::string& first, const std::string& second, const std::string& third)
{
    ErrWin_Show(true, first, second, third);
}

// The map view's position in pixels (the scroll position counts quarter pixels).
void ViewPosition(std::int32_t& x, std::int32_t& y)
{
    const MapState& map = Map_Current();
    // Integer division truncates toward zero, so a scroll of 1283 quarter pixels gives 320 and one
    // of -5 gives -1.
    x = map.scrollX / 4;
    y = map.scrollY / 4;
}

// Steps 1 of the file and extended shows: the flags every show clears or sets first.
void BeginShow(Picture& picture, bool figure)
{
    picture.removed = 0;
    picture.unshown = 0;
    picture.erasePending = 0;
    picture.isStringPicture = 0;
    picture.isFigure = figure ? 1 : 0;
    picture.shapeFilled = 1;
    // Reset on every show; LoadNamedImage sets it again to 1 or 2 only when the name is one of the
    // two snapshot names.
    picture.snapshotSource = -1;
    // Cleared here so that a plain name shown after a cut shows the whole part; ReadCutName sets
    // it again only for a cut name.
    picture.cut = 0;
    Pic_ReleasePrivateScreen(picture);
    picture.drawModeFlag = SystemState.pictureValue;
}

// The map link of a show: a linked show adds the view position to the point unless it is
// relative to a picture already linked; an unlinked show of a linked picture takes it out
// again when relative. Returns the view offset applied (to be applied to corners too).
void ApplyMapLink(Picture& picture, bool link, std::int32_t relative, std::int32_t& dx, std::int32_t& dy)
{
    // Zeroed first, so an unlinked show of an unlinked picture adds nothing to its point.
    dx = 0;
    dy = 0;
    std::int32_t vx = 0;
    std::int32_t vy = 0;
    if (link) {
        // A relative show of a picture that is already linked moves from a start point that is
        // already in map pixels, so adding the view again would count it twice. With the view at
        // (100, 50), an absolute linked show at (10, 0) gets dx 100 and lands on map point (110,
        // 50).
        if (!(relative != 0 && picture.mapLinked != 0)) {
            ViewPosition(vx, vy);
            dx = vx;
            dy = vy;
        }
        picture.mapLinked = 1;
    } else if (picture.mapLinked != 0) {
        picture.mapLinked = 0;
        // A relative unlink moves from a start point in map pixels, so the view is subtracted to
        // bring it back to screen pixels. An absolute unlink gives its point in screen pixels
        // already and needs no offset.
        if (relative != 0) {
            ViewPosition(vx, vy);
            dx = -vx;
            dy = -vy;
        }
    }
}

// A decimal number of a cut name, read as far as it goes; out-of-range values saturate.
std::int32_t ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return Str_ParseIntSaturating(text.substr(i));
}

// "<CUT/X" x1 "-" x2 "/Y" y1 "-" y2 ">" name: the rectangle into the picture, and the
// name after ">" (unchanged when there is no ">").
void ReadCutName(Picture& picture, std::string& name)
{
    const std::string_view text = name;
    // Skips the six bytes of "<CUT/X"; each field reads from at up to its terminator and then
    // moves at past it.
    std::size_t at = 6;
    const auto field = [&](std::string_view until) {
        // A missing terminator gives npos, which is clamped to the text's end. That field then
        // reads the rest, and any later field reads empty text.
        const std::size_t end = std::min(text.find(until, at), text.size());
        const std::int32_t value = ReadDecimal(text.substr(at, end - at));
        at = std::min(end + until.size(), text.size());
        return value;
    };
    const std::int32_t x1 = field("-");
    const std::int32_t x2 = field("/Y");
    const std::int32_t y1 = field("-");
    // Taken before the last field moves past the ">", so the name can be cut after it. For
    // "<CUT/X10-50/Y0-20>a.png" the fields are 10, 50, 0 and 20, the cut is 40 x 20 at (10, 0),
    // and the name becomes "a.png".
    const std::size_t close = text.find('>', at);
    const std::int32_t y2 = field(">");
    picture.cutX = x1;
    // The difference is taken in 64 bits so that extreme values cannot overflow. A negative width
    // is kept here and raised to 1 by ClampCut once the image size is known.
    picture.cutWidth = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{x2} - x1, -0x7FFFFFFF, 0x7FFFFFFF));
    picture.cutY = y1;
    picture.cutHeight = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{y2} - y1, -0x7FFFFFFF, 0x7FFFFFFF));
    picture.cut = 1;
    if (close != std::string_view::npos)
        name = name.substr(close + 1);
}

// The loaded image's part shrunk to the cut rectangle, which is first kept inside it (a
// rectangle starting before the image or with no size takes at least one pixel of it).
void ClampCut(Picture& picture)
{
    // For a 64-pixel part, cutX 10 with cutWidth 100 becomes width 54, so the part is 54 wide.
    // cutX 70 becomes 63 with width 1. A part of size 0 is treated as 1.
    const std::int32_t w = std::max(picture.partWidth, 1);
    const std::int32_t h = std::max(picture.partHeight, 1);
    picture.cutX = std::clamp(picture.cutX, 0, w - 1);
    picture.cutY = std::clamp(picture.cutY, 0, h - 1);
    picture.cutWidth = std::clamp(picture.cutWidth, 1, std::max(w - picture.cutX, 1));
    picture.cutHeight = std::clamp(picture.cutHeight, 1, std::max(h - picture.cutY, 1));
    picture.partWidth = std::min(picture.partWidth, picture.cutWidth);
    picture.partHeight = std::min(picture.partHeight, picture.cutHeight);
}

// Step 5: a movie source starts over.
void RestartMovie(const Picture& picture)
{
    // Only a picture whose loaded source is a movie, and only when the play hook is installed, is
    // restarted.
    if (picture.isMovie == 0 || PictureMovieHooks.PlayGraphMovie == nullptr)
        return;
    // When the first play reports -1, the seek and the second play are skipped. Otherwise the
    // movie is played, set back to 0 and played again, in that order.
    if (PictureMovieHooks.PlayGraphMovie(picture.image, 1, 0) == -1)
        return;
    if (PictureMovieHooks.SeekGraphMovie != nullptr)
        PictureMovieHooks.SeekGraphMovie(picture.image, 0);
    PictureMovieHooks.PlayGraphMovie(picture.image, 1, 0);
}

// Step 6: a new name gives the old one up to the end-of-frame release and takes itself out
// of it. A four-corner picture shown with another name becomes an ordinary one at the
// mean of its corners.
void TakeNewSource(Picture& picture, const std::string& name, bool keepFourCorner)
{
    // Showing the same name again queues nothing and keeps the held name.
    if (name == picture.source)
        return;
    // The old name becomes a release candidate, together with this picture's number. This lets
    // Pic_ReleaseUnusedImages ignore the picture when it is removed in the same frame.
    if (!picture.heldSource.empty()) {
        PictureImageCache.releaseCandidates[picture.heldSource] = 1;
        PictureImageCache.releasingNumbers[picture.heldSource] = picture.id;
    }
    picture.source = name;
    picture.heldSource = name;
    // A name that some picture gave up earlier in this frame and that is taken again here is not
    // released at the end of the frame.
    PictureImageCache.releaseCandidates.erase(name);
    // The corners are frozen where they are seen, and the point becomes their mean. Corners at x
    // 0, 100, 0 and 100 give x 50, and that value becomes both the start and the target.
    if (picture.fourCorner != 0 && !keepFourCorner) {
        picture.fourCorner = 0;
        PicShow_FreezeCorners(picture);
        double sx = 0;
        double sy = 0;
        for (int i = 0; i < 4; ++i) {
            sx += picture.startCornerX[i];
            sy += picture.startCornerY[i];
        }
        picture.targetX = picture.startX = sx / 4;
        picture.targetY = picture.startY = sy / 4;
    }
}

// Step 11: the targets a show sets (each unless the argument says unchanged).
void SetShowTargets(Picture& picture, std::int32_t pattern, std::int32_t opacity, std::int32_t blend,
                    std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle, std::int32_t anchor,
                    std::int32_t colour)
{
    // PicArg_Unchanged or PicBlend_Unchanged keeps the current target. The anchor and the tint are
    // always set.
    if (pattern != PicArg_Unchanged)
        picture.pattern = pattern;
    if (opacity != PicArg_Unchanged)
        picture.opacity = opacity;
    if (blend != PicBlend_Unchanged)
        picture.blend = blend;
    if (zoomX != PicArg_Unchanged)
        picture.zoomX = zoomX;
    if (zoomY != PicArg_Unchanged)
        picture.zoomY = zoomY;
    if (angle != PicArg_Unchanged)
        picture.angle = angle;
    picture.anchor = static_cast<std::int16_t>(anchor);
    Pic_TintFromColour(colour, picture.tintR, picture.tintG, picture.tintB);
}

// Step 12: a first show starts from the new values; a later one keeps its frozen start.
void SetStartFields(Picture& picture, bool firstShow, double px, double py, std::int32_t colour)
{
    // A first show begins at the given point with its start values equal to its targets, except
    // opacity, which starts at 0. When bit 0x1000000 of colour is set, the start tint keeps its
    // frozen value.
    if (firstShow) {
        picture.startAngle = picture.angle;
        picture.startPartWidth = picture.partWidth;
        picture.startPartHeight = picture.partHeight;
        picture.startX = px;
        picture.startY = py;
        picture.startOpacity = 0;
        picture.startZoomX = picture.zoomX;
        picture.startZoomY = picture.zoomY;
        picture.startAnchor = picture.anchor;
        if ((colour & 0x1000000) == 0) {
            picture.startTintR = picture.tintR;
            picture.startTintG = picture.tintG;
            picture.startTintB = picture.tintB;
        }
        return;
    }
    // A later show keeps the starts that PicShow_FreezeValues froze; only the anchor and the size
    // of a part start from the new values.
    picture.startAnchor = picture.anchor;
    picture.startPartWidth = picture.partWidth;
    picture.startPartHeight = picture.partHeight;
}

// Step 10: the start point moves by the change of the anchor inside one part, so that the
// picture starts where it was seen.
void CompensateAnchor(Picture& picture, std::int32_t oldAnchor, std::int32_t newAnchor)
{
    std::int32_t ox = 0;
    std::int32_t oy = 0;
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    // Both offsets use the part size of the image just loaded. With a 64 x 32 part, an old anchor
    // 0 gives (0, 0) and a new anchor 1 gives (32, 16); at startZoomX 200, startX -= trunc(-32 *
    // 2), so startX grows by 64.
    PicShow_AnchorOffset(oldAnchor, picture.partWidth, picture.partHeight, ox, oy);
    PicShow_AnchorOffset(newAnchor, picture.partWidth, picture.partHeight, nx, ny);
    picture.startX -= std::trunc((static_cast<double>(ox) - nx) * picture.startZoomX / 100.0);
    picture.startY -= std::trunc((static_cast<double>(oy) - ny) * picture.startZoomY / 100.0);
}

// Step 2 of a file show: the grid checks. False (picture removed) when it is refused.
bool CheckGrid(Picture& picture, std::int32_t& splitX, std::int32_t& splitY)
{
    // A split below 1 is reported only in test play and is then raised to 1, so the show goes on
    // with a single column or row.
    if (splitX < 1 || splitY < 1) {
        if (EngineSettings.testPlay != 0) {
            Report(Ev_Message(u"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d",
                              {picture.id, splitX, splitY}),
                   Ev_Message(u"ディレイを使用していた場合は↓と位置が変わることがあります"), Ev_PositionText());
        }
        splitX = std::max(splitX, 1);
        splitY = std::max(splitY, 1);
    }
    // The product is taken in 64 bits, so even very large splits cannot overflow. A 100 x 100 grid
    // gives exactly 10000 parts and is refused.
    const std::int64_t parts = std::int64_t{splitX} * splitY;
    if (parts >= MaxParts) {
        Report(Ev_Message(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d", {picture.id, splitX, splitY}),
               Ev_Message(u"このピクチャは表示されません。分割数は1万個以内にしてください！"), Ev_PositionText());
        picture.removed = 1;
        return false;
    }
    // With 31000 graphs already live, a grid of 1000 parts reaches 32000 and is refused.
    if (MdLib::CountGraphHandles() + parts >= MaxLiveGraphs) {
        Report(Ev_Message(u"総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
               Ev_PositionText(), std::string());
        picture.removed = 1;
        return false;
    }
    return true;
}

// Step 4 for an image name (file, cut, snapshot): false (picture removed) when it cannot
// be loaded.
bool LoadNamedImage(Picture& picture, std::int32_t splitX, std::int32_t splitY, std::string& name)
{
    // Only a name of at least 14 bytes with the cut prefix is read as a cut. Because ReadCutName
    // replaces the name with what follows ">", the snapshot tests below apply to the name after
    // the cut.
    if (StartsWith(name, "<CUT/X") && name.size() >= 14)
        ReadCutName(picture, name);
    if (StartsWith(name, "<SCREENSHOT>")) {
        picture.snapshotSource = 2;
        // Every show asks for a renewed capture; the taken flag keeps it to one a frame.
        SystemState.screenSnapshotRequest = 1;
        // When the capture call returns nonzero, the cached entries of the name are dropped and
        // every picture that shows it loads again; this picture then loads the fresh image below.
        if (SysState_TakeSnapshot(SystemState, 2) != 0)
            Pic_RefreshSharedImage(name);
    } else if (name == "<MAP_SCREENSHOT>") {
        // The reload after a device loss and the filters' private copy need to know the
        // image is the map snapshot, not a file of that name.
        picture.snapshotSource = 1;
    }
    // A removed picture is dropped from the list at its next update, so a failed show leaves
    // nothing to draw.
    if (!Pic_LoadImage(picture, splitX, splitY, name)) {
        picture.removed = 1;
        return false;
    }
    // The cut is clamped only after loading, because it needs the part size of the loaded image.
    if (picture.cut != 0)
        ClampCut(picture);
    return true;
}

}  // namespace

// ---- helpers shared with the move ----

void PicShow_CountDown(Picture& picture)
{
    // Computed in 64 bits and never lower than -1. With framesLeft 3 and a step of 5 the result is
    // -1, which the freezes treat as a finished transition.
    picture.framesLeft = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{picture.framesLeft} - EngineSettings_FrameStep(), -1));
}

void PicShow_AnchorOffset(std::int32_t anchor, std::int32_t w, std::int32_t h, std::int32_t& x, std::int32_t& y)
{
    // Gives the anchor point inside a w x h part: 1 the centre, 2 bottom left, 3 top right, 4
    // bottom right, 5 top middle, 6 bottom middle. Any other value is top left. A width of 65
    // gives a middle of 32.
    switch (anchor) {
    case 1: x = w / 2; y = h / 2; break;
    case 2: x = 0; y = h; break;
    case 3: x = w; y = 0; break;
    case 4: x = w; y = h; break;
    case 5: x = w / 2; y = 0; break;
    case 6: x = w / 2; y = h; break;
    default: x = 0; y = 0; break;
    }
}

void PicShow_FreezeCorners(Picture& picture)
{
    for (int i = 0; i < 4; ++i) {
        // Shows call this after PicShow_CountDown, so a running transition is frozen at the value
        // of the frame it has reached.
        if (picture.framesLeft > 0) {
            picture.startCornerX[i] = std::trunc(
                Pic_ValueInEffect(picture.cornerX[i], picture.startCornerX[i], picture.framesLeft, picture.framesTotal));
            picture.startCornerY[i] = std::trunc(
                Pic_ValueInEffect(picture.cornerY[i], picture.startCornerY[i], picture.framesLeft, picture.framesTotal));
        } else {
            picture.startCornerX[i] = picture.cornerX[i];
            picture.startCornerY[i] = picture.cornerY[i];
        }
    }
}

// With withPosition false the start point is kept. With freezeOpacity false a running fade keeps
// its start opacity, but a finished one still takes the target. Only the position is truncated to
// whole pixels.
void PicShow_FreezeValues(Picture& picture, bool withPosition, bool freezeOpacity)
{
    const std::int32_t left = picture.framesLeft;
    const std::int32_t total = picture.framesTotal;
    if (left > 0) {
        if (withPosition) {
            picture.startX = std::trunc(Pic_ValueInEffect(picture.targetX, picture.startX, left, total));
            picture.startY = std::trunc(Pic_ValueInEffect(picture.targetY, picture.startY, left, total));
        }
        if (freezeOpacity)
            picture.startOpacity = Pic_ValueInEffect(picture.opacity, picture.startOpacity, left, total);
        picture.startAngle = Pic_ValueInEffect(picture.angle, picture.startAngle, left, total);
        picture.startZoomX = Pic_ValueInEffect(picture.zoomX, picture.startZoomX, left, total);
        picture.startZoomY = Pic_ValueInEffect(picture.zoomY, picture.startZoomY, left, total);
        picture.startTintR = Pic_ValueInEffect(picture.tintR, picture.startTintR, left, total);
        picture.startTintG = Pic_ValueInEffect(picture.tintG, picture.startTintG, left, total);
        picture.startTintB = Pic_ValueInEffect(picture.tintB, picture.startTintB, left, total);
    } else {
        if (withPosition) {
            picture.startX = picture.targetX;
            picture.startY = picture.targetY;
        }
        picture.startOpacity = picture.opacity;
        picture.startAngle = picture.angle;
        picture.startZoomX = picture.zoomX;
        picture.startZoomY = picture.zoomY;
        picture.startTintR = picture.tintR;
        picture.startTintG = picture.tintG;
        picture.startTintB = picture.tintB;
    }
    // The start anchor always becomes the current anchor, whether or not a transition is running.
    picture.startAnchor = picture.anchor;
}

void PicShow_MoveCorners(Picture& picture, const std::array<double, 4>& xs, const std::array<double, 4>& ys,
                         std::int32_t relative)
{
    // Relative corners are offsets from the frozen start corners; absolute corners replace them.
    for (int i = 0; i < 4; ++i) {
        picture.cornerX[i] = xs[i] + (relative != 0 ? picture.startCornerX[i] : 0.0);
        picture.cornerY[i] = ys[i] + (relative != 0 ? picture.startCornerY[i] : 0.0);
    }
}

void PicShow_TranslateCorners(Picture& picture, double x, double y, std::int32_t relative)
{
    // A relative point moves every corner by (x, y). An absolute one moves the shape so its
    // truncated mean lands on the point: start x 0, 101, 0, 101 has mean 50, so x 200 moves every
    // corner by 150.
    double dx = x;
    double dy = y;
    if (relative == 0) {
        double sx = 0;
        double sy = 0;
        for (int i = 0; i < 4; ++i) {
            sx += picture.startCornerX[i];
            sy += picture.startCornerY[i];
        }
        dx = x - std::trunc(sx / 4);
        dy = y - std::trunc(sy / 4);
    }
    for (int i = 0; i < 4; ++i) {
        picture.cornerX[i] = picture.startCornerX[i] + dx;
        picture.cornerY[i] = picture.startCornerY[i] + dy;
    }
}

void PicShow_QueueDelayed(Picture& picture, std::int32_t delay, std::int32_t kind,
                          std::initializer_list<std::int32_t> args, std::int32_t relative, const std::string& text,
                          int watchKind)
{
    // Entry layout: delay, kind, the show's arguments in call order, then relative as 0 or 1.
    std::vector<std::int32_t> entry;
    entry.reserve(args.size() + 3);
    entry.push_back(delay);
    entry.push_back(kind);
    entry.insert(entry.end(), args.begin(), args.end());
    entry.push_back(relative != 0 ? 1 : 0);
    std::vector<std::string> texts{text};
    // The watch text is added only in test play with debug output of level 1 or more. Both lists
    // get one element per call, so the same index pairs a command with its texts.
    if (EngineSettings.testPlay != 0 && EvDebugOutput.level >= 1)
        texts.push_back(Pic_WatchText(picture, watchKind));
    picture.delayedCommands.push_back(std::move(entry));
    picture.delayedTexts.push_back(std::move(texts));
}

bool PicShow_PatternFits(const Picture& picture)
{
    // Strings, figures and pictures without parts are never checked.
    if (picture.isStringPicture != 0 || picture.isFigure != 0 || picture.parts.empty())
        return true;
    // With 4 parts, pattern 4 passes and pattern 5 is reported and refused.
    if (picture.pattern <= static_cast<std::int64_t>(picture.parts.size()))
        return true;
    Report(Ev_Message(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)",
                      {picture.id, picture.pattern, static_cast<std::int64_t>(picture.parts.size())}),
           Ev_Message(u"※ディレイが設定されていた場合は、↓の位置とは異なります"), Ev_PositionText());
    return false;
}

PicFigureName Pic_ReadFigureName(const std::string& name, std::int32_t oldParam)
{
    PicFigureName figure;
    figure.param = oldParam;
    // "FRAME" anywhere in the name makes a square, circle or triangle an outline.
    const bool outline = name.find("FRAME") != std::string::npos;
    const auto gradient = [&](std::int32_t shape) {
        // "<GRADX-" ddd "-" ddd ">": the six digits read as one number.
        std::int32_t value = 0;
        // The six digits sit at fixed positions around the middle "-", and the length check of 15
        // keeps index 13 inside the name. A non-digit counts as 0, so "<GRADX-123-456>" gives
        // 123456.
        for (std::size_t at : {7u, 8u, 9u, 11u, 12u, 13u}) {
            const char c = name[at];
            value = value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
        }
        figure.shape = shape;
        figure.param = value;
    };
    // Shape -1 means an image name, loaded as a window frame. Shape -2 means a "<" name that
    // matches no figure. The parameter keeps its old value unless a direction or gradient sets it.
    if (name.empty() || name[0] != '<') {
        figure.shape = -1;
    } else if (StartsWith(name, "<SQUARE>")) {
        figure.shape = 0;
        figure.filled = outline ? 0 : 1;
    } else if (StartsWith(name, "<LINE>")) {
        figure.shape = 1;
    } else if (StartsWith(name, "<CIRCLE>")) {
        figure.shape = 2;
        figure.filled = outline ? 0 : 1;
    } else if (StartsWith(name, "<TRI-")) {
        figure.shape = 3;
        figure.filled = outline ? 0 : 1;
        const std::string_view rest = std::string_view(name).substr(5);
        if (StartsWith(rest, "DOWN>"))
            figure.param = 1;
        else if (StartsWith(rest, "LEFT>"))
            figure.param = 2;
        else if (StartsWith(rest, "RIGHT>"))
            figure.param = 3;
        else if (StartsWith(rest, "UP>"))
            figure.param = 4;
        else
            figure.directionKnown = false;
    } else if (StartsWith(name, "<GRADX-") && name.size() == 15) {
        gradient(4);
    } else if (StartsWith(name, "<GRADY-") && name.size() == 15) {
        gradient(5);
    } else {
        figure.shape = -2;
    }
    return figure;
}

void Pic_ShowFromFile(Picture& picture, std::int32_t splitX, std::int32_t splitY, std::int32_t x, std::int32_t y,
                      std::int32_t pattern, std::int32_t opacity, std::int32_t blendWord, std::int32_t frames,
                      std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle, std::int32_t anchor,
                      std::int32_t colour, std::int32_t delay, std::int32_t relative, std::int32_t mode,
                      const std::string& name)
{
    // A delayed show only queues its arguments, with the mode as the entry's kind; the picture
    // itself is not touched until the delay runs out.
    if (delay >= 1) {
        PicShow_QueueDelayed(picture, delay, mode,
                     {splitX, splitY, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor, colour},
                     relative, name, 0);
        return;
    }
    const bool figure = mode == PicShowMode_Figure;
    BeginShow(picture, figure);
    // Figures skip the grid checks, because their split fields are a size, not a grid.
    if (!figure && !CheckGrid(picture, splitX, splitY))
        return;

    std::int32_t dx = 0;
    std::int32_t dy = 0;
    ApplyMapLink(picture, (blendWord & PicBlendWord_MapLink) != 0, relative, dx, dy);
    const double px = static_cast<double>(x) + dx;
    const double py = static_cast<double>(y) + dy;
    picture.tiledFrame = (blendWord & PicBlendWord_TiledFrame) != 0 ? 1 : 0;
    // The low four bits are the blend mode; the map-link and tiled-frame bits are taken out above.
    const std::int32_t blend = blendWord & 0xF;
    // Recorded before any load, so firstShow below is true only when the picture had no image
    // before this show. A string show sets image to 0, so the next file show counts as first.
    picture.previousImage = picture.image;

    std::string shownName = name;
    if (figure) {
        if (name.empty() || name[0] != '<') {
            if (!Pic_LoadImage(picture, 3, 3, name)) {
                picture.removed = 1;
                return;
            }
        } else {
            const PicFigureName read = Pic_ReadFigureName(name, picture.shapeParam);
            if (read.shape == -2) {
                // The report names the figure that was asked for.
                Report(std::string(Ev_Message(u"[ピクチャ表示]対応する図形モードがありません　＞　")) + name,
                       Ev_Message(u"選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) "
                                  u"<CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                       Ev_PositionText());
                picture.removed = 1;
                return;
            }
            if (!read.directionKnown) {
                Report(Ev_Message(u"[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"), name,
                       Ev_PositionText());
            }
            picture.shape = read.shape;
            picture.shapeParam = read.param;
            picture.shapeFilled = read.filled;
        }
        // Set after the 3 x 3 load, so the figure keeps the size it was given.
        picture.splitX = splitX;
        picture.splitY = splitY;
    } else if (!LoadNamedImage(picture, splitX, splitY, shownName)) {
        return;
    }

    RestartMovie(picture);
    // Taken before SetShowTargets overwrites the anchor, because the compensation needs the old
    // one.
    const std::int32_t oldAnchor = picture.anchor;
    // Run before freezing: a four-corner picture given another name becomes ordinary here, and so
    // takes the single-point branch below.
    TakeNewSource(picture, shownName, false);
    PicShow_CountDown(picture);
    // The countdown runs first, so the freeze uses the frame the transition has reached; opacity
    // keeps its start while it runs.
    PicShow_FreezeValues(picture, true, false);

    if (picture.fourCorner != 0) {
        PicShow_FreezeCorners(picture);
        PicShow_TranslateCorners(picture, px, py, relative);
    } else {
        // A relative show moves from the frozen start point: a start of 100 with x 20 gives a
        // target of 120.
        picture.targetX = px + (relative != 0 ? picture.startX : 0.0);
        picture.targetY = py + (relative != 0 ? picture.startY : 0.0);
    }
    const bool firstShow = picture.previousImage == 0;
    // A four-corner picture has no anchor inside a part to compensate for.
    if (!firstShow && picture.fourCorner == 0)
        CompensateAnchor(picture, oldAnchor, anchor);
    SetShowTargets(picture, pattern, opacity, blend, zoomX, zoomY, angle, anchor, colour);
    SetStartFields(picture, firstShow, px, py, colour);
    // A pattern beyond the parts ends the show here, before the loop shifts and the frame counts
    // are set.
    if (!PicShow_PatternFits(picture))
        return;
    picture.loopShiftX = 0;
    picture.loopShiftY = 0;
    picture.framesLeft = frames;
    picture.framesTotal = frames;
}

void Pic_ShowFromFileEx(Picture& picture, std::int32_t splitX, std::int32_t splitY, std::int32_t x0, std::int32_t y0,
                        std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                        std::int32_t y3, std::int32_t pattern, std::int32_t opacity, std::int32_t blendWord,
                        std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle,
                        std::int32_t anchor, std::int32_t colour, std::int32_t delay, std::int32_t relative,
                        std::int32_t mode, const std::string& name)
{
    if (delay >= 1) {
        PicShow_QueueDelayed(picture, delay, PicShowMode_Extended,
                     {splitX, splitY, x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity, blendWord, frames, zoomX,
                      zoomY, angle, anchor, colour},
                     relative, name, 0);
        return;
    }
    (void)mode;
    BeginShow(picture, false);
    picture.shape = -1;
    if (!CheckGrid(picture, splitX, splitY))
        return;
    // A picture not yet in four-corner mode takes its corners from the last drawn bounds (top
    // left, top right, bottom left, bottom right), so the freeze below starts them where the
    // picture was seen.
    if (picture.fourCorner == 0) {
        picture.cornerX = {picture.lastLeft, picture.lastRight, picture.lastLeft, picture.lastRight};
        picture.cornerY = {picture.lastTop, picture.lastTop, picture.lastBottom, picture.lastBottom};
    }
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    ApplyMapLink(picture, (blendWord & PicBlendWord_MapLink) != 0, relative, dx, dy);
    // The linked corners are map pixels: the view offset goes into every corner given.
    std::array<double, 4> xs{static_cast<double>(x0) + dx, static_cast<double>(x1) + dx,
                             static_cast<double>(x2) + dx, static_cast<double>(x3) + dx};
    std::array<double, 4> ys{static_cast<double>(y0) + dy, static_cast<double>(y1) + dy,
                             static_cast<double>(y2) + dy, static_cast<double>(y3) + dy};
    const std::int32_t blend = blendWord & 0xF;
    picture.previousImage = picture.image;

    std::string shownName = name;
    if (!LoadNamedImage(picture, splitX, splitY, shownName))
        return;
    RestartMovie(picture);
    const std::int32_t oldAnchor = picture.anchor;
    // The four-corner mode is kept, since this show sets the corners itself.
    TakeNewSource(picture, shownName, true);
    PicShow_CountDown(picture);
    PicShow_FreezeValues(picture, true, false);
    PicShow_FreezeCorners(picture);
    PicShow_MoveCorners(picture, xs, ys, relative);

    const bool firstShow = picture.previousImage == 0;
    if (!firstShow)
        CompensateAnchor(picture, oldAnchor, anchor);
    // From compatibility version 312 on, the zoom and angle arguments are ignored: this show
    // always leaves angle 0 and zoom 100.
    if (Ev_CompatibilityVersion() >= 312) {
        SetShowTargets(picture, pattern, opacity, blend, PicArg_Unchanged, PicArg_Unchanged, PicArg_Unchanged,
                       anchor, colour);
        picture.angle = 0;
        picture.zoomX = 100.0;
        picture.zoomY = 100.0;
    } else {
        SetShowTargets(picture, pattern, opacity, blend, zoomX, zoomY, angle, anchor, colour);
    }
    if (firstShow) {
        // On a first show the start point stays as it is, and the start corners equal the new
        // corners, so the picture appears at them without moving.
        SetStartFields(picture, true, picture.startX, picture.startY, colour);
        picture.startAngle = angle == PicArg_Unchanged ? 0 : angle;
        picture.startCornerX = picture.cornerX;
        picture.startCornerY = picture.cornerY;
    } else {
        SetStartFields(picture, false, 0, 0, colour);
    }
    if (!PicShow_PatternFits(picture))
        return;
    // Four-corner mode is set only once the pattern check has passed.
    picture.fourCorner = 1;
    picture.loopShiftX = 0;
    picture.loopShiftY = 0;
    picture.framesLeft = frames;
    picture.framesTotal = frames;
}

void Pic_ShowString(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t pattern, std::int32_t opacity,
                    std::int32_t blendWord, std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY,
                    std::int32_t angle, std::int32_t anchor, std::int32_t colour, std::int32_t delay,
                    std::int32_t relative, const std::string& text)
{
    if (delay >= 1) {
        PicShow_QueueDelayed(picture, delay, PicDelayed_ShowString,
                     {x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor, colour}, relative, text,
                     0);
        return;
    }
    picture.removed = 0;
    picture.unshown = 0;
    picture.erasePending = 0;
    picture.isStringPicture = 1;
    picture.isFigure = 0;
    picture.shape = -1;
    picture.shapeFilled = 1;
    picture.snapshotSource = -1;
    picture.cut = 0;
    Pic_ReleasePrivateScreen(picture);
    picture.drawModeFlag = SystemState.pictureValue;

    std::int32_t dx = 0;
    std::int32_t dy = 0;
    ApplyMapLink(picture, (blendWord & PicBlendWord_MapLink) != 0, relative, dx, dy);
    const double px = static_cast<double>(x) + dx;
    const double py = static_cast<double>(y) + dy;
    const std::int32_t blend = blendWord & 0xF;

    TextLayout& layout = picture.textLayout;
    layout.instantFlag = 0;
    layout.sourceText = text;
    layout.restartedSource.clear();
    layout.nearestFlag = picture.drawModeFlag;

    // The held image name is queued for the end-of-frame release without a picture number, since a
    // text holds no image.
    if (!picture.heldSource.empty())
        PictureImageCache.releaseCandidates[picture.heldSource] = 1;
    picture.heldSource.clear();
    picture.source.clear();
    // Both are cleared, so the next file show of this picture counts as a first show.
    picture.image = 0;
    picture.previousImage = 0;

    PicShow_CountDown(picture);
    PicShow_FreezeValues(picture, true, false);
    if (picture.framesLeft <= 0)
        picture.startOpacity = 0;
    picture.targetX = px + (relative != 0 ? picture.startX : 0.0);
    // The target uses the start point frozen above; SetStartFields then replaces that start point,
    // so this order matters.
    picture.targetY = py + (relative != 0 ? picture.startY : 0.0);
    SetShowTargets(picture, pattern, opacity, blend, zoomX, zoomY, angle, anchor, colour);
    // Every string show takes the first-show path: it starts at the given point, with the view
    // offset, and at opacity 0, so the text fades in over frames.
    SetStartFields(picture, true, px, py, colour);

    picture.framesLeft = frames;
    picture.framesTotal = frames;
    // The layout origin is taken after SetStartFields, so the text is laid out at the start point.
    layout.originX = static_cast<float>(picture.startX);
    layout.originY = static_cast<float>(picture.startY);
    layout.speed = static_cast<double>(SystemState.textWait);
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The measured size becomes both the part size and the start part size.
    TextLayout_Measure(layout, width, height);
    picture.partWidth = width;
    picture.partHeight = height;
    picture.startPartWidth = width;
    picture.startPartHeight = height;
    picture.loopShiftX = 0;
    picture.loopShiftY = 0;
}
