// The picture save record: a head with the text, the fields every save version holds,
// then the groups later versions added, each read only from saves at least that new.
// Doubles are stored truncated to whole numbers; the start values, the parts and the
// image sizes are rebuilt by the load instead of being stored.

#include "picture/PictureSave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "MdGraphics.h"
#include "data/DataFile.h"
#include "data/TextUtil.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"
#include "map/GameSystemState.h"
#include "map/MapSaveIo.h"
#include "picture/PictureFilter.h"
#include "picture/PictureSources.h"
#include "picture/PictureUpdate.h"
#include "text/TextLayout.h"

namespace {

// The first save version of each group of fields.
constexpr std::int32_t Version_Effects = 105;
constexpr std::int32_t Version_MapLink = 107;
constexpr std::int32_t Version_Corners = 114;
constexpr std::int32_t Version_Blink = 115;
constexpr std::int32_t Version_Breathe = 116;
constexpr std::int32_t Version_Animation = 117;
constexpr std::int32_t Version_Shape = 118;
constexpr std::int32_t Version_Orbit = 129;
constexpr std::int32_t Version_Movie = 135;
constexpr std::int32_t Version_Filters = 137;
// Saves before this version hold the older two-byte control sequences.
constexpr std::int32_t Version_Sequences = 125;

// A double as the record stores it: truncated toward zero, held inside the int32 range
// (a value beyond it, or not a number, cannot come from a command and would overflow).
std::int32_t Truncated(double value)
{
    if (!(value == value))
        return 0;
    const double whole = std::trunc(value);
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

void PutI32s(std::initializer_list<std::int32_t> values)
{
    for (const std::int32_t value : values)
        SaveStreamCursor.WriteInt32(value);
}

// Reads values in order until one does not fit; afterwards ok says whether all did.
struct RecordReader {
    bool ok = true;

    void Byte(std::uint8_t& value)
    {
        if (ok)
            ok = MapSave::U8(value);
    }
    void Short(std::int16_t& value)
    {
        if (ok)
            ok = MapSave::I16(value);
    }
    void Ints(std::initializer_list<std::int32_t*> fields)
    {
        for (std::int32_t* field : fields) {
            if (!ok)
                return;
            ok = MapSave::I32(*field);
        }
    }
    void Double(double& field)
    {
        std::int32_t value = 0;
        Ints({&value});
        if (ok)
            field = value;
    }
};

// The record's text: L, then L bytes ending in a zero; cut at the first zero, converted
// from the data code page when the save is not UTF-8.
bool ReadText(RecordReader& in, std::string& text)
{
    std::int16_t length = 0;
    in.Short(length);
    if (!in.ok)
        return false;
    if (length < 0 || !MapSave::Fits(length, 1)) {
        SaveStreamCursor.overrun = 1;
        in.ok = false;
        return false;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !SaveStreamCursor.ReadBytes(bytes.data(), length)) {
        in.ok = false;
        return false;
    }
    bytes.resize(std::strlen(bytes.c_str()));
    if (!MapSave::TextIsUtf8())
        bytes = Str_CodePageToUtf8Parts(bytes, DataFile_TextLocaleName());
    text = std::move(bytes);
    return true;
}

// Loads what the record names so the picture shows at once (the fields read so far:
// the head, the text, the position and the split).
void LoadContent(Picture& picture)
{
    if (picture.isStringPicture != 0) {
        picture.unshown = 0;
        picture.textLayout.speed = static_cast<double>(SystemState.textWait);
        std::int32_t width = 0;
        std::int32_t height = 0;
        TextLayout_Measure(picture.textLayout, width, height);
        picture.partWidth = picture.startPartWidth = width;
        picture.partHeight = picture.startPartHeight = height;
        return;
    }
    if (picture.source.empty())
        return;
    if (picture.isFigure != 0) {
        // The split fields hold the figure's size; a window frame is cut 3 x 3.
        const std::int32_t width = picture.splitX;
        const std::int32_t height = picture.splitY;
        if (picture.source[0] != '<') {
            Pic_LoadImage(picture, 3, 3, picture.source);
            if (picture.image != 0)
                picture.unshown = 0;
        } else {
            picture.unshown = 0;
        }
        picture.splitX = width;
        picture.splitY = height;
        return;
    }
    Pic_LoadImage(picture, picture.splitX, picture.splitY, picture.source);
    if (picture.image != 0) {
        picture.unshown = 0;
        int width = 0;
        int height = 0;
        MdLib::QueryGraphSize(picture.image, &width, &height);
        picture.startPartWidth = width / std::max(picture.splitX, 1);
        picture.startPartHeight = height / std::max(picture.splitY, 1);
    }
}

// The filter records: N, then per record its count k and k values. Each record is
// applied once read when the picture has an image.
void ReadFilters(RecordReader& in, Picture& picture)
{
    std::int32_t count = 0;
    in.Ints({&count});
    // Every record takes at least its 4-byte count.
    if (!in.ok || !MapSave::Fits(count, 4)) {
        in.ok = false;
        return;
    }
    picture.filters.resize(static_cast<std::size_t>(count));
    for (std::vector<std::int32_t>& record : picture.filters) {
        std::int32_t values = 0;
        in.Ints({&values});
        if (!in.ok || !MapSave::Fits(values, 4)) {
            in.ok = false;
            return;
        }
        record.assign(static_cast<std::size_t>(values), 0);
        for (std::int32_t& value : record)
            in.Ints({&value});
        if (!in.ok)
            return;
        if (picture.image != 0 && picture.image != -1) {
            const std::vector<std::int32_t> applied = record;
            Pic_ApplyFilter(picture, applied);
        }
    }
}

}  // namespace

bool Picture_SaveWrite(const Picture& picture)
{
    SaveStreamCursorRecord& out = SaveStreamCursor;
    out.WriteInt32(picture.id);
    out.WriteByte(picture.erasePending);
    out.WriteByte(picture.removed);
    out.WriteInt16(picture.anchor);
    out.WriteByte(picture.isStringPicture);
    out.WriteByte(picture.isFigure);
    // A text longer than the 16-bit length can count is cut at a whole character.
    MapSave::PutText(picture.isStringPicture != 0 ? picture.textLayout.sourceText : picture.source, false,
                     "picture");

    const PictureEffectState& e = picture.effects;
    PutI32s({Truncated(picture.targetX), Truncated(picture.targetY), picture.splitX, picture.splitY, picture.pattern,
             picture.opacity, picture.blend, picture.framesLeft, picture.framesTotal, Truncated(picture.zoomX),
             Truncated(picture.zoomY), picture.angle, picture.tintR, picture.tintG, picture.tintB, picture.startTintR,
             picture.startTintG, picture.startTintB});
    PutI32s({e.colour, e.startColour, e.colourLeft, e.colourFrames});
    PutI32s({e.shiftX, e.shiftY, e.startShiftX, e.startShiftY, e.shiftLeft, e.shiftFrames});
    PutI32s({e.focusX, e.startFocusX, e.focusY, e.startFocusY, e.focusLeft, e.focusFrames, e.focusZoom,
             e.startFocusZoom});
    out.WriteByte(picture.mapLinked);
    out.WriteByte(picture.tiledFrame);
    out.WriteByte(picture.fourCorner);
    for (const double x : picture.cornerX)
        out.WriteInt32(Truncated(x));
    for (const double y : picture.cornerY)
        out.WriteInt32(Truncated(y));
    PutI32s({e.blinkColour, e.blinkPeriod, e.blinkCounter, e.blinkMode});
    PutI32s({e.breatheX, e.breatheY, e.breatheCounter, e.breatheFrames, e.breathePause});
    PutI32s({e.animFirst, e.animLast, e.animCounter, e.animStep, e.animMode, e.animPattern});
    PutI32s({picture.shownEvent, picture.shownCommon, picture.shownLine, picture.movedEvent, picture.movedCommon,
             picture.movedLine});
    PutI32s({picture.shape, picture.shapeParam, picture.shapeFilled});
    PutI32s({e.pivotX, e.startPivotX, e.pivotY, e.startPivotY, e.pivotFrames, e.pivotLeft});
    PutI32s({e.scaleX, e.startScaleX, e.scaleY, e.startScaleY, e.scaleFrames, e.scaleLeft});
    PutI32s({e.turn, e.startTurn, e.turnFrames, e.turnLeft});
    PutI32s({picture.drawModeFlag});
    PutI32s({e.fade, e.startFade, e.fadeFrames, e.fadeLeft});
    PutI32s({picture.movieSeek, picture.moviePlaying, picture.movieLoop, picture.movieVolume, picture.movieSpeed});
    out.WriteInt32(static_cast<std::int32_t>(
        std::min<std::size_t>(picture.filters.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))));
    for (const std::vector<std::int32_t>& record : picture.filters) {
        out.WriteInt32(static_cast<std::int32_t>(record.size()));
        for (const std::int32_t value : record)
            out.WriteInt32(value);
    }
    PutI32s({picture.effectFlag, picture.snapshotSource, picture.cut, picture.cutX, picture.cutWidth, picture.cutY,
             picture.cutHeight});
    return true;
}

bool Picture_SaveRead(Picture& picture, bool loadFlag)
{
    const std::int32_t version = MapSave::Version();
    RecordReader in;
    in.Ints({&picture.id});
    in.Byte(picture.erasePending);
    in.Byte(picture.removed);
    in.Short(picture.anchor);
    in.Byte(picture.isStringPicture);
    in.Byte(picture.isFigure);
    std::string text;
    if (!in.ok || !ReadText(in, text))
        return false;
    if (picture.isStringPicture != 0) {
        if (version < Version_Sequences)
            text = TextCode_UpgradeSequences(text);
        picture.textLayout.sourceText = std::move(text);
    } else {
        picture.source = std::move(text);
    }

    in.Double(picture.targetX);
    in.Double(picture.targetY);
    in.Ints({&picture.splitX, &picture.splitY});
    if (!in.ok)
        return false;
    if (loadFlag)
        LoadContent(picture);

    PictureEffectState& e = picture.effects;
    in.Ints({&picture.pattern, &picture.opacity, &picture.blend, &picture.framesLeft, &picture.framesTotal});
    in.Double(picture.zoomX);
    in.Double(picture.zoomY);
    in.Ints({&picture.angle, &picture.tintR, &picture.tintG, &picture.tintB, &picture.startTintR,
             &picture.startTintG, &picture.startTintB});
    if (version >= Version_Effects) {
        in.Ints({&e.colour, &e.startColour, &e.colourLeft, &e.colourFrames});
        in.Ints({&e.shiftX, &e.shiftY, &e.startShiftX, &e.startShiftY, &e.shiftLeft, &e.shiftFrames});
        in.Ints({&e.focusX, &e.startFocusX, &e.focusY, &e.startFocusY, &e.focusLeft, &e.focusFrames, &e.focusZoom,
                 &e.startFocusZoom});
    }
    if (version >= Version_MapLink)
        in.Byte(picture.mapLinked);
    if (version >= Version_Corners) {
        in.Byte(picture.tiledFrame);
        in.Byte(picture.fourCorner);
        for (double& x : picture.cornerX)
            in.Double(x);
        for (double& y : picture.cornerY)
            in.Double(y);
    }
    if (version >= Version_Blink)
        in.Ints({&e.blinkColour, &e.blinkPeriod, &e.blinkCounter, &e.blinkMode});
    if (version >= Version_Breathe)
        in.Ints({&e.breatheX, &e.breatheY, &e.breatheCounter, &e.breatheFrames, &e.breathePause});
    if (version >= Version_Animation) {
        in.Ints({&e.animFirst, &e.animLast, &e.animCounter, &e.animStep, &e.animMode, &e.animPattern});
        in.Ints({&picture.shownEvent, &picture.shownCommon, &picture.shownLine, &picture.movedEvent,
                 &picture.movedCommon, &picture.movedLine});
    }
    if (version >= Version_Shape)
        in.Ints({&picture.shape, &picture.shapeParam, &picture.shapeFilled});
    if (version >= Version_Orbit) {
        in.Ints({&e.pivotX, &e.startPivotX, &e.pivotY, &e.startPivotY, &e.pivotFrames, &e.pivotLeft});
        in.Ints({&e.scaleX, &e.startScaleX, &e.scaleY, &e.startScaleY, &e.scaleFrames, &e.scaleLeft});
        in.Ints({&e.turn, &e.startTurn, &e.turnFrames, &e.turnLeft});
        in.Ints({&picture.drawModeFlag});
        in.Ints({&e.fade, &e.startFade, &e.fadeFrames, &e.fadeLeft});
    }
    if (version >= Version_Movie)
        in.Ints({&picture.movieSeek, &picture.moviePlaying, &picture.movieLoop, &picture.movieVolume,
                 &picture.movieSpeed});
    if (version >= Version_Filters) {
        ReadFilters(in, picture);
        in.Ints({&picture.effectFlag, &picture.snapshotSource, &picture.cut, &picture.cutX, &picture.cutWidth,
                 &picture.cutY, &picture.cutHeight});
    }
    if (!in.ok)
        return false;

    if (picture.cut != 0) {
        picture.partWidth = picture.startPartWidth = std::min(picture.cutWidth, picture.partWidth);
        picture.partHeight = picture.startPartHeight = std::min(picture.cutHeight, picture.partHeight);
    }
    picture.startAnchor = picture.anchor;
    // Snapshots are not restored from saves, nor is an image picture without a name.
    if ((picture.isStringPicture == 0 && picture.source.empty()) || picture.snapshotSource >= 1)
        Pic_EraseNow(picture);
    return true;
}

bool PicList_SaveWrite(const PictureList& list)
{
    const std::size_t count = std::min<std::size_t>(list.pictures.size(), PictureSave_MaxPictures);
    if (count < list.pictures.size()) {
        // The count is a signed 16-bit field: the lowest numbers are kept.
        Ev_ShowError(false,
                     "save: " + std::to_string(list.pictures.size()) + " pictures, only the first " +
                         std::to_string(count) + " saved",
                     "", "");
    }
    SaveStreamCursor.WriteInt16(static_cast<std::int16_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        Picture_SaveWrite(list.pictures[i]);
    return true;
}
