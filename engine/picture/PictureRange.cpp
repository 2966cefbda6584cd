// The range commands over picture numbers and the single-picture effects.
//
// A range is walked from the lower bound of its first number: the pictures of the range
// that exist sit there in ascending order, so a missing number is inserted exactly where
// the walk stands and the list stays sorted without a second search. Hostile ranges (two
// billion numbers) are bounded by the size of the list, not by the range.

#include "picture/PictureRange.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "MdGraphics.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "messages/MessageCatalogue.h"
#include "picture/PictureFilter.h"
#include "picture/PictureList.h"
#include "picture/PictureShow.h"
#include "picture/PictureSources.h"
#include "picture/PictureUpdate.h"

namespace {

std::size_t Count()
{
    return Pictures.pictures.size();
}

// Converts the 64-bit walk position to an index with no bounds check; each caller compares the
// position with Count() first.
Picture& At(std::int64_t position)
{
    return Pictures.pictures[static_cast<std::size_t>(position)];
}

// Takes one 8-bit channel of a packed effect colour, e.g. 0x64C832 with shift 16 gives 0x64, with
// shift 8 gives 0xC8.
std::int32_t Channel(std::int32_t colour, int shift)
{
    return (colour >> shift) & 0xFF;
}

// The 100,000-pictures stop of a range, reported once per command.
void ReportListFull(const char* command, std::int64_t first, std::int64_t last, std::int64_t stoppedAt)
{
    // Names the first number that was not reached and the whole range; for an empty list and the
    // range 1 - 200000 the show stops at 100001, so numbers 100001 to 200000 are left out. The
    // callers stop their walk right after the report.
    ErrWin_Show(true,
                std::string(command) + ": the list holds " + std::to_string(PicRange_MaxListPictures) +
                    " pictures; numbers " + std::to_string(stoppedAt) + " to " + std::to_string(last) +
                    " of " + std::to_string(first) + " - " + std::to_string(last) + " are left out",
                Ev_PositionText(), "");
}

// Both range walks test this before each insertion, so through them the list stops at exactly
// PicRange_MaxListPictures entries.
bool ListFull()
{
    return Count() >= static_cast<std::size_t>(PicRange_MaxListPictures);
}

// The walk shared by the three range shows: show(picture) runs on each picture of
// first..last, made when missing.
template <typename Show>
void ShowRange(std::int32_t first, std::int32_t last, const Show& show)
{
    // The difference is taken in 64 bits so that a range from -2147483648 to 2147483647 gives
    // 4294967295 instead of overflowing. A reversed range gives a negative span: the loop then
    // does not run, though a large absolute span still triggers the warning.
    const std::int64_t span = static_cast<std::int64_t>(last) - first;
    // A span of 10000 already means 10001 numbers; the warning does not stop the show.
    if (std::llabs(span) >= PicRange_WarnSpan) {
        ErrWin_Show(true,
                    MsgCat_Lookup(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　"
                                  u"クラッシュの危険性があります！"),
                    std::to_string(first) + " - " + std::to_string(last), Ev_PositionText());
    }
    // Each number advances the position by one slot, because after the inner skip the slot holds
    // either that number's picture or the one just inserted for it.
    std::int64_t position = PicList_LowerBound(first);
    for (std::int64_t k = 0; k <= span; ++k, ++position) {
        const std::int64_t id = first + k;
        // Passes over a picture still below the number (the erased twin a copy leaves in
        // front of the next update), so that an insertion keeps the list sorted.
        while (static_cast<std::size_t>(position) < Count() && At(position).id < id)
            ++position;
        // Reached when the walk is at the end of the list or the picture there has a higher
        // number, i.e. this number is missing and belongs exactly here.
        if (static_cast<std::size_t>(position) >= Count() || At(position).id != id) {
            // A break still falls through to the index rebuild below, so pictures made before the
            // stop are indexed.
            if (ListFull()) {
                ReportListFull("picture show", first, last, id);
                break;
            }
            // Both casts fit: the position is below the list limit and the id lies between two
            // 32-bit operands.
            PicList_InsertNew(Pictures, static_cast<std::int32_t>(position), static_cast<std::int32_t>(id));
        }
        // The reference is taken after any insertion, so it names the picture now standing at the
        // position.
        Picture& picture = At(position);
        show(picture);
        Pic_StampShownPlace(picture);
    }
    // Done once for the whole range, after the loop or after a stop at the list limit.
    PicList_RebuildIndex(Pictures);
}

// The copy's own private image: back to the shared image, then the filters again.
void RemakePrivateCopy(Picture& copy)
{
    // -1 means the copy has no private image of its own, so there is nothing to remake.
    if (copy.privateScreen == -1)
        return;
    // Restores the shared image and parts the source had before any filter made its private image.
    copy.image = copy.savedImage;
    copy.parts = copy.savedParts;
    // Cleared before the filters run again, so they start from the restored shared image.
    copy.privateScreen = -1;
    // The loop walks a copy of the records, so it does not depend on whether Pic_ApplyFilter
    // changes copy.filters.
    const std::vector<std::vector<std::int32_t>> records = copy.filters;
    for (const std::vector<std::int32_t>& record : records)
        Pic_ApplyFilter(copy, record);
}

void EraseAtOnce(Picture& picture)
{
    // All three erase operands are zero; the erased picture stays in the list until the next
    // update deletes it.
    Pic_Erase(picture, 0, 0, 0);
}

// Filter records are kept only for pictures whose pixels can be filtered.
void AddFilter(Picture& picture, std::int32_t kind, std::int32_t p1, std::int32_t p2, std::int32_t p3,
               std::int32_t frames)
{
    // String pictures, figures (shape 0 or more) and movies get neither a record nor a filter.
    if (picture.isStringPicture != 0 || picture.shape >= 0 || picture.isMovie == 1)
        return;
    // A record is five numbers in this order: kind, p1, p2, p3, frames; RemakePrivateCopy replays
    // them in the order they were added.
    picture.filters.push_back({kind, p1, p2, p3, frames});
    const std::vector<std::int32_t> record = picture.filters.back();
    Pic_ApplyFilter(picture, record);
}

// The pattern starts at the first one; counter and step both begin at frames. Mode 0, 1 or 2 comes
// from effect code 8, 9 or 10.
void StartAnimation(PictureEffectState& e, std::int32_t first, std::int32_t last, std::int32_t frames,
                    std::int32_t mode)
{
    e.animFirst = first;
    e.animLast = last;
    e.animPattern = first;
    e.animCounter = frames;
    e.animStep = frames;
    e.animMode = mode;
}

// Code 27 on a picture whose parts are gone: the grid cut again from the shared image (a
// window-frame figure is cut 3 x 3; its split fields hold its size).
void DeriveParts(Picture& picture)
{
    // Without an image or with a zero part size there is no grid to cut.
    if (picture.image <= 0 || picture.partWidth <= 0 || picture.partHeight <= 0)
        return;
    // A figure is cut 3 x 3 whatever its split fields hold; with a part width of 16 its columns
    // start at x 0, 16 and 32.
    const std::int32_t across = picture.isFigure != 0 ? 3 : picture.splitX;
    const std::int32_t down = picture.isFigure != 0 ? 3 : picture.splitY;
    for (std::int32_t row = 0; row < down; ++row) {
        for (std::int32_t column = 0; column < across; ++column) {
            // Parts are appended row by row, so with splitX 4 the part at row 1, column 2 is index
            // 6.
            picture.parts.push_back(MdLib::DeriveSubGraph(column * picture.partWidth, row * picture.partHeight,
                                                          picture.partWidth, picture.partHeight, picture.image));
        }
    }
}

}  // namespace

// Example: r 100, g -201, b 400 give 150, 0 (-201 / 2 truncates to -100) and 200 (300 clamped),
// packed as 150 * 65536 + 0 * 256 + 200 = 9830600. Each channel stays within one byte, so the
// channels never overlap.
std::int32_t Pic_PackEffectColour(std::int32_t r, std::int32_t g, std::int32_t b)
{
    const auto channel = [](std::int32_t p) { return std::clamp(p / 2 + 100, 0, 200); };
    return channel(r) * 65536 + channel(g) * 256 + channel(b);
}

void Pic_StampShownPlace(Picture& picture)
{
    // A running interpreter's event, common event and line take precedence; without one,
    // Ev_Position supplies them.
    const EventInterpreter* interpreter = RunningInterpreter;
    picture.shownMap = Map_Current().mapNumber;
    picture.shownEvent = interpreter != nullptr ? interpreter->eventId : Ev_Position.eventId;
    picture.shownCommon = interpreter != nullptr ? interpreter->commonEventId : Ev_Position.commonEventId;
    picture.shownLine = interpreter != nullptr ? interpreter->line : Ev_Position.line;
}

void Pic_ShowRange(std::int32_t first, std::int32_t last, std::int32_t splitX, std::int32_t splitY,
                   std::int32_t x, std::int32_t y, std::int32_t pattern, std::int32_t opacity,
                   std::int32_t blendWord, std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY,
                   std::int32_t angle, std::int32_t anchor, std::int32_t colour, std::int32_t delay,
                   std::int32_t relative, std::int32_t mode, const std::string& name)
{
    // The lambda captures the operands by reference, so every picture of the range gets the same
    // values.
    ShowRange(first, last, [&](Picture& picture) {
        Pic_ShowFromFile(picture, splitX, splitY, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle,
                         anchor, colour, delay, relative, mode, name);
    });
}

void Pic_ShowRangeEx(std::int32_t first, std::int32_t last, std::int32_t splitX, std::int32_t splitY,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2, std::int32_t x3, std::int32_t y3, std::int32_t pattern,
                     std::int32_t opacity, std::int32_t blendWord, std::int32_t frames, std::int32_t zoomX,
                     std::int32_t zoomY, std::int32_t angle, std::int32_t anchor, std::int32_t colour,
                     std::int32_t delay, std::int32_t relative, std::int32_t mode, const std::string& name)
{
    ShowRange(first, last, [&](Picture& picture) {
        Pic_ShowFromFileEx(picture, splitX, splitY, x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity, blendWord,
                           frames, zoomX, zoomY, angle, anchor, colour, delay, relative, mode, name);
    });
}

void Pic_ShowStringRange(std::int32_t first, std::int32_t last, std::int32_t x, std::int32_t y,
                         std::int32_t pattern, std::int32_t opacity, std::int32_t blendWord, std::int32_t frames,
                         std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle, std::int32_t anchor,
                         std::int32_t colour, std::int32_t delay, std::int32_t relative, const std::string& text)
{
    ShowRange(first, last, [&](Picture& picture) {
        Pic_ShowString(picture, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor, colour,
                       delay, relative, text);
    });
}

void Pic_ApplyEffectRange(std::int32_t first, std::int32_t last, std::int32_t code, std::int32_t p1,
                          std::int32_t p2, std::int32_t p3, std::int32_t frames)
{
    // Copies go to Pic_CopyRange before any search, with p1 as the source number.
    if (code == 15 || code == 16) {
        Pic_CopyRange(first, last, p1, code == 16);
        return;
    }
    // The lower bound of first is where both walks below begin.
    const std::int32_t start = PicList_LowerBound(first, &Pictures.searchCursor);
    if (code == 1001 || code == 1002) {
        // This walk runs to the end of the list and tests each number against the range.
        for (std::size_t p = static_cast<std::size_t>(start); p < Count(); ++p) {
            Picture& picture = Pictures.pictures[p];
            if (picture.id >= first && picture.id <= last)
                picture.effectFlag = code == 1001 ? 1 : 0;
        }
        return;
    }
    for (std::size_t p = static_cast<std::size_t>(start); p < Count(); ++p) {
        Picture& picture = Pictures.pictures[p];
        // The list is sorted, so the first number above last ends the walk.
        if (picture.id > last)
            break;
        if (picture.id >= first)
            Pic_ApplyEffect(picture, code, p1, p2, p3, frames);
    }
}

void Pic_CopyRange(std::int32_t first, std::int32_t last, std::int32_t sourceId, bool eraseSource)
{
    if (Pictures.pictures.empty())
        return;
    // found can equal Count() when every number is below sourceId; it is clamped to the last index
    // and the id test then rejects it. For ids {3, 5} and source 9: found 2, clamped to 1, id 5 is
    // not 9, so nothing happens.
    const std::int32_t found = PicList_LowerBound(sourceId, &Pictures.searchCursor);
    const std::int64_t at = std::min<std::int64_t>(found, static_cast<std::int64_t>(Count()) - 1);
    if (At(at).id != sourceId)
        return;
    if (first == sourceId && last == sourceId)
        return;

    // The copy is built before the source is erased, so code 16 copies the picture as it was, not
    // its erased state.
    Picture copy;
    Picture_CopyConstruct(copy, At(at));
    if (eraseSource)
        EraseAtOnce(At(at));

    // The count of numbers, computed in 64 bits like the show's span.
    std::int64_t n = std::llabs(static_cast<std::int64_t>(last) - first) + 1;
    std::int64_t k = 0;
    // The walk starts one slot before the lower bound of first (never below 0); pictures below
    // first are then skipped one by one.
    std::int64_t p = std::max<std::int64_t>(PicList_LowerBound(first) - 1, 0);
    // p may equal Count(), where the copy is appended at the end of the list.
    while (n > 0 && p <= static_cast<std::int64_t>(Count())) {
        const std::int64_t id = first + k;
        const bool atEnd = p == static_cast<std::int64_t>(Count());
        const bool replaces = !atEnd && At(p).id == id;
        if (!replaces && !atEnd && At(p).id < first) {
            ++p;
            continue;
        }
        // Stops the whole copy; the numbers not yet reached get no copy.
        if (ListFull()) {
            ReportListFull("picture copy", first, last, id);
            return;
        }
        // The picture of that number gives way to the copy; the next update deletes it.
        if (replaces)
            EraseAtOnce(At(p));
        // When replacing, the copy goes in front of the erased picture, which moves to p + 1, so
        // the next number's place is p + 2. For ids {5, 9}, source 9 and range 5..6: 5 becomes {5
        // copy, 5 erased, 9} with next 2; 6 is then inserted at 2, giving {5c, 5e, 6c, 9}.
        const std::int64_t next = replaces ? p + 2 : p + 1;
        auto inserted = Pictures.pictures.insert(Pictures.pictures.begin() + static_cast<std::ptrdiff_t>(p), copy);
        // Every inserted copy takes its number from the range; the other fields come from the
        // source.
        inserted->id = static_cast<std::int32_t>(id);
        RemakePrivateCopy(*inserted);
        Pic_StampShownPlace(*inserted);
        p = next;
        ++k;
        --n;
    }
}

void Pic_ApplyEffect(Picture& picture, std::int32_t code, std::int32_t p1, std::int32_t p2, std::int32_t p3,
                     std::int32_t frames)
{
    // Integer division; with a frame step of 2, 60 frames become 30. Counts 0 and 1 are kept as
    // given.
    if (frames >= 2)
        frames /= EngineSettings_FrameStep();
    PictureEffectState& e = picture.effects;
    const PictureMovieHookTable& movie = PictureMovieHooks;
    switch (code) {
    case 0:
        e.flashColour = Pic_PackEffectColour(p1, p2, p3);
        e.flashFrames = e.flashLeft = frames;
        break;
    // Each of the three channels is rebased through Pic_EffectValue on the old target, start and
    // counters, packed red first into a new start colour with each channel clamped to 0..200. The
    // new target then starts from there.
    case 1: {
        std::int32_t start = 0;
        for (const int shift : {16, 8, 0}) {
            const std::int32_t channel =
                Pic_EffectValue(Channel(e.colour, shift), Channel(e.startColour, shift), e.colourLeft, e.colourFrames);
            start = start * 256 + std::clamp(channel, 0, 200);
        }
        e.startColour = start;
        e.colour = Pic_PackEffectColour(p1, p2, p3);
        e.colourFrames = e.colourLeft = frames;
        break;
    }
    case 2:
        // Like the colour, the shift, pivot, scale, turn and fade codes first store
        // Pic_EffectValue of the old target, start and counters as the new start, then set the
        // target and both frame counters.
        e.startShiftX = Pic_EffectValue(e.shiftX, e.startShiftX, e.shiftLeft, e.shiftFrames);
        e.startShiftY = Pic_EffectValue(e.shiftY, e.startShiftY, e.shiftLeft, e.shiftFrames);
        e.shiftX = p1;
        e.shiftY = p2;
        e.shiftFrames = e.shiftLeft = frames;
        break;
    case 3:
        e.shakeX = p1;
        e.shakeY = p2;
        e.shakeCount = p3;
        // The half period is at least one frame; the counter starts at two half periods.
        e.shakeHalfPeriod = std::max(frames, 1);
        e.shakeCounter = 2 * e.shakeHalfPeriod;
        break;
    case 4: {
        // The zoom and centre are rebased the same way before the new focus is set.
        const std::int32_t zoom = Pic_EffectValue(e.focusZoom, e.startFocusZoom, e.focusLeft, e.focusFrames);
        const std::int32_t centreX = Pic_EffectValue(e.focusX, e.startFocusX, e.focusLeft, e.focusFrames);
        const std::int32_t centreY = Pic_EffectValue(e.focusY, e.startFocusY, e.focusLeft, e.focusFrames);
        e.startFocusZoom = zoom;
        // From no zoom the centre does not travel.
        e.startFocusX = zoom == 100 ? p1 : centreX;
        e.startFocusY = zoom == 100 ? p2 : centreY;
        e.focusX = p1;
        e.focusY = p2;
        e.focusZoom = p3;
        e.focusFrames = e.focusLeft = frames;
        break;
    }
    case 5:
    case 6:
        e.blinkColour = Pic_PackEffectColour(p1, p2, p3);
        e.blinkPeriod = frames;
        e.blinkCounter = 0;
        // Codes 5 and 6 share the colour and period and differ only in blinkMode; the counter
        // restarts at 0.
        e.blinkMode = code == 5 ? 0 : 1;
        break;
    case 7:
        e.breatheX = p1;
        e.breatheY = p2;
        e.breathePause = p3;
        e.breatheFrames = frames;
        // The counter starts at twice the frame count, as for the shake.
        e.breatheCounter = 2 * frames;
        break;
    case 8:
        StartAnimation(e, p1, p2, frames, 0);
        break;
    case 9:
        StartAnimation(e, p1, p2, frames, 1);
        break;
    case 10:
        StartAnimation(e, p1, p2, frames, 2);
        break;
    case 11:
        e.startPivotX = Pic_EffectValue(e.pivotX, e.startPivotX, e.pivotLeft, e.pivotFrames);
        e.startPivotY = Pic_EffectValue(e.pivotY, e.startPivotY, e.pivotLeft, e.pivotFrames);
        e.pivotX = p1;
        e.pivotY = p2;
        e.pivotFrames = e.pivotLeft = frames;
        break;
    case 12:
        e.startScaleX = Pic_EffectValue(e.scaleX, e.startScaleX, e.scaleLeft, e.scaleFrames);
        e.startScaleY = Pic_EffectValue(e.scaleY, e.startScaleY, e.scaleLeft, e.scaleFrames);
        e.scaleX = p1;
        e.scaleY = p2;
        e.scaleFrames = e.scaleLeft = frames;
        break;
    case 13:
        e.startTurn = Pic_EffectValue(e.turn, e.startTurn, e.turnLeft, e.turnFrames);
        e.turn = p1;
        e.turnFrames = e.turnLeft = frames;
        break;
    case 14:
        e.startFade = Pic_EffectValue(e.fade, e.startFade, e.fadeLeft, e.fadeFrames);
        e.fade = p1;
        e.fadeFrames = e.fadeLeft = frames;
        break;
    case 17:
        e.pulseColour = Pic_PackEffectColour(p1, p2, p3);
        e.pulseFrames = e.pulseLeft = frames;
        break;
    case 18:
        // p1 is a speed in percent, so 150 plays at rate 1.5; zero or below stops the movie.
        // Missing hooks are skipped, but the picture's movie fields are set either way.
        if (p1 > 0) {
            if (movie.SetGraphMoviePlayRate != nullptr)
                movie.SetGraphMoviePlayRate(picture.image, p1 * 0.01);
            if (movie.PlayGraphMovie != nullptr)
                movie.PlayGraphMovie(picture.image, 1, 0);
            picture.movieSpeed = p1;
            picture.moviePlaying = 1;
        } else {
            if (movie.StopGraphMovie != nullptr)
                movie.StopGraphMovie(picture.image);
            picture.movieSpeed = 0;
            picture.moviePlaying = 0;
        }
        break;
    case 19:
        if (movie.SeekGraphMovie != nullptr)
            movie.SeekGraphMovie(picture.image, p1);
        picture.movieSeek = p1;
        break;
    case 20: {
        // Movies follow the BGM volume, as when they start.
        const auto volume = static_cast<std::int32_t>(static_cast<std::int64_t>(p1) * SystemState.bgmVolumePercent / 100);
        if (movie.SetGraphMovieVolume != nullptr)
            movie.SetGraphMovieVolume(Pic_MovieVolume(volume), picture.image);
        picture.movieVolume = p1;
        break;
    }
    case 21:
        // Codes 21..24 add filter kinds 0..3 and code 26 adds kind 5.
        AddFilter(picture, 0, p1, p2, p3, frames);
        break;
    case 22:
        AddFilter(picture, 1, p1, p2, p3, frames);
        break;
    case 23:
        AddFilter(picture, 2, p1, p2, p3, frames);
        break;
    case 24:
        AddFilter(picture, 3, p1, p2, p3, frames);
        break;
    case 25:
        // Every effect field goes back to its default, and the three active flags are cleared.
        picture.effects = PictureEffectState{};
        picture.effectActive1 = picture.effectActive2 = picture.effectActive3 = 0;
        break;
    case 26:
        AddFilter(picture, 5, p1, p2, p3, frames);
        break;
    case 27:
        // Code 27 acts only on a picture with a private image; parts are cut again only when
        // releasing it left none.
        if (picture.privateScreen != -1) {
            Pic_ReleasePrivateScreen(picture);
            if (picture.parts.empty())
                DeriveParts(picture);
        }
        break;
    // Unknown codes, and 15 and 16 when called here directly, change nothing.
    default:
        break;
    }
}
