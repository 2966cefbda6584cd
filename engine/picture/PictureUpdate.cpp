// The pictures' frame and the erase it completes.
//
// What shapes it: the list is walked once per frame and the finished pictures are deleted
// in runs while walking, so that every remaining picture is updated exactly once and a
// block of erased pictures costs one move of the pictures after it, not one per picture.
// A removed picture that still has delayed commands stays (updated, not drawn) until a
// delayed show brings it back or its queue runs empty.

#include "picture/PictureUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MdGraphics.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "data/TextUtil.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "picture/EvCmdPicture.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureList.h"
#include "picture/PictureQuery.h"
#include "picture/PictureRelease.h"
#include "picture/PictureShow.h"
#include "picture/PictureSources.h"

namespace {

// The most text a string picture counts as shown (display units).
constexpr double MaxShown = 50000000.0;
// From this many half-swings up a shake never runs out.
constexpr std::int32_t EndlessShake = 100000;

// Operands of each delayed kind between its kind and its relative flag.
std::size_t OperandCount(std::int32_t kind)
{
    // Each delayed entry is laid out as [delay, kind, operands..., relative flag], so its length
    // is the count returned here plus 3; for example a move (10 operands) is 13 values. Any kind
    // not listed returns 0, which RunDelayed treats as nothing to run.
    switch (kind) {
    case PicDelayed_ShowFile:
    case PicDelayed_ShowFigure:
        return 13;
    case PicDelayed_ShowString:
        return 11;
    case PicDelayed_Move:
        return 10;
    case PicDelayed_ShowExtended:
        return 19;
    case PicDelayed_MoveExtended:
        return 16;
    default:
        return 0;
    }
}

// Runs one due entry. Entries of another kind, or of a length that does not fit their
// kind, do nothing.
void RunDelayed(Picture& picture, const std::vector<std::int32_t>& entry, const std::string& text)
{
    // An entry needs at least its delay and its kind. A shorter one is skipped here but is still
    // dropped from the queue by RunDueCommands.
    if (entry.size() < 2)
        return;
    const std::int32_t kind = entry[1];
    // An erase carries no relative flag: it is exactly [delay, kind, frames, colour]. It is run
    // with delay 0 so it acts now instead of being queued again.
    if (kind == PicDelayed_Erase) {
        if (entry.size() == 4)
            Pic_Erase(picture, entry[2], 0, entry[3]);
        return;
    }
    const std::size_t count = OperandCount(kind);
    // The length must match exactly; for example a string show (11 operands) must be 14 values
    // long. Anything else is ignored.
    if (count == 0 || entry.size() != count + 3)
        return;
    const std::int32_t* a = entry.data() + 2;
    const std::int32_t relative = entry[count + 2];
    switch (kind) {
    case PicDelayed_ShowFile:
    case PicDelayed_ShowFigure:
        // The delay argument is 0 so the command takes effect now rather than going back into the
        // queue. The entry's kind is passed on with the relative flag and the queued text.
        Pic_ShowFromFile(picture, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], 0,
                         relative, kind, text);
        break;
    case PicDelayed_ShowString:
        Pic_ShowString(picture, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], 0, relative, text);
        break;
    case PicDelayed_Move:
        Pic_Move(picture, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], 0, relative);
        break;
    case PicDelayed_ShowExtended:
        Pic_ShowFromFileEx(picture, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                           a[13], a[14], a[15], a[16], a[17], a[18], 0, relative, kind, text);
        break;
    case PicDelayed_MoveExtended:
        Pic_MoveEx(picture, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
                   a[14], a[15], 0, relative);
        break;
    default:
        break;
    }
}

// The watch line a delayed command carried, logged when it runs.
void LogWatchLine(const std::vector<std::string>& texts)
{
    // Only in test play with debug output at level 1 or above. texts[0] is the command's string
    // operand; texts[1] is the watch line, and it must exist and be non-empty.
    if (EngineSettings.testPlay == 0 || EvDebugOutput.level < 1 || texts.size() < 2 || texts[1].empty())
        return;
    // The line is stored as UTF-8 and converted to the data's code page. A failed conversion
    // appends nothing, but the line break is still added.
    const char* converted = Str_Utf8ToCodePage(texts[1].c_str(), DataFile_TextLocaleName());
    EvDebugOutput.text += converted != nullptr ? converted : "";
    EvDebugOutput.text += "\r\n";
    EvDebugOutput.changed = true;
}

// Each entry whose delay is 1 or more loses `step` and waits. An entry at 0 or below (or an empty
// one) runs and is removed. With delay 3 and step 2 the delay goes 3 → 1 → -1, and the command
// runs on the third frame.
void RunDueCommands(Picture& picture, std::int32_t step)
{
    std::size_t k = 0;
    while (k < picture.delayedCommands.size()) {
        std::vector<std::int32_t>& entry = picture.delayedCommands[k];
        if (!entry.empty() && entry[0] >= 1) {
            entry[0] -= step;
            ++k;
            continue;
        }
        // The operation may not touch the queue with a delay of 0, but the entry is
        // copied all the same so that nothing it does can invalidate what runs.
        const std::vector<std::int32_t> command = entry;
        std::vector<std::string> texts;
        if (k < picture.delayedTexts.size())
            texts = picture.delayedTexts[k];
        RunDelayed(picture, command, texts.empty() ? std::string() : texts[0]);
        LogWatchLine(texts);
        // k is not advanced after a run, because the erase slides the next entry into position k.
        picture.delayedCommands.erase(picture.delayedCommands.begin() + static_cast<std::ptrdiff_t>(k));
        // delayedTexts runs parallel to delayedCommands by index. It is only shortened when it
        // holds an entry at k, so a shorter text list leaves later commands without text.
        if (k < picture.delayedTexts.size())
            picture.delayedTexts.erase(picture.delayedTexts.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

// previousShown keeps the count from before this frame. `shown` grows by step × speed / 30 per
// frame; for example speed 60 at step 2 adds 4 units.
void AdvanceText(Picture& picture, std::int32_t step)
{
    TextLayout& layout = picture.textLayout;
    layout.previousShown = layout.shown;
    // Text stands still while keyStopFlag is set or a wait is counting. The wait is tested before
    // it is decreased, so a wait of 1 at step 1 still holds this frame and text moves on the next.
    if (layout.keyStopFlag == 0 && layout.waitFrames <= 0)
        layout.shown = std::min(layout.shown + step * layout.speed / 30.0, MaxShown);
    if (layout.waitFrames >= 1)
        layout.waitFrames -= step;
}

// value + delta kept inside 32 bits (a saved record may hold any value).
std::int32_t Add(std::int32_t value, std::int64_t delta)
{
    // The sum is taken in 64 bits and then clamped, so INT32_MAX + 1 stays INT32_MAX instead of
    // wrapping.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value + delta, INT32_MIN, INT32_MAX));
}

// The next pattern of a pattern animation.
void StepAnimation(Picture& picture)
{
    // The sign is the direction from animFirst to animLast; when first equals last it is 0 and the
    // pattern does not move. Mode 0 plays once and clears animStep at the last pattern, which
    // stops further steps. Mode 1 wraps from last back to first. Modes 2 and -2 bounce between the
    // ends, so first 1, last 3 gives 2, 3, 2, 1, 2, 3.
    PictureEffectState& e = picture.effects;
    const std::int64_t span = std::int64_t{e.animLast} - e.animFirst;
    const std::int32_t sign = span > 0 ? 1 : (span < 0 ? -1 : 0);
    switch (e.animMode) {
    case 0:
        if (e.animPattern != e.animLast) {
            e.animPattern = Add(e.animPattern, sign);
            picture.pattern = e.animPattern;
        } else {
            e.animStep = 0;
        }
        break;
    case 1:
        e.animPattern = e.animPattern == e.animLast ? e.animFirst : Add(e.animPattern, sign);
        picture.pattern = e.animPattern;
        break;
    case 2:
        if (e.animPattern == e.animLast) {
            e.animMode = -2;
            e.animPattern = Add(e.animPattern, -sign);
        } else {
            e.animPattern = Add(e.animPattern, sign);
        }
        picture.pattern = e.animPattern;
        break;
    case -2:
        if (e.animPattern == e.animFirst) {
            e.animMode = 2;
            e.animPattern = Add(e.animPattern, sign);
        } else {
            e.animPattern = Add(e.animPattern, -sign);
        }
        picture.pattern = e.animPattern;
        break;
    default:
        break;
    }
}

void AdvanceEffects(Picture& picture)
{
    PictureEffectState& e = picture.effects;
    // These four counters fall by 1 per frame and stop at 0; they do not use the frame step.
    for (std::int32_t* left : {&e.flashLeft, &e.pulseLeft, &e.colourLeft, &e.shiftLeft}) {
        if (*left > 0)
            --*left;
    }
    // shakeCounter counts down one half-swing. When it was 1 or less, one half-swing is used up
    // and the counter restarts at twice shakeHalfPeriod, clamped to 32 bits. An endless count
    // toggles between two values, for example 100000 and 100001.
    if (e.shakeCount > 0) {
        const std::int32_t was = e.shakeCounter;
        e.shakeCounter = Add(was, -1);
        if (was <= 1) {
            // An endless shake swings between the even and odd number around its count.
            if (e.shakeCount >= EndlessShake)
                e.shakeCount += (e.shakeCount % 2 != 0) ? -1 : 1;
            else
                --e.shakeCount;
            e.shakeCounter = static_cast<std::int32_t>(std::min<std::int64_t>(2 * std::int64_t{e.shakeHalfPeriod}, INT32_MAX));
        }
    }
    // When the focus transition's last frame passes, its start value takes the target, so later
    // frames see start and end equal.
    if (e.focusLeft > 0) {
        if (--e.focusLeft <= 0)
            e.startFocusZoom = e.focusZoom;
    }
    // Unless blinkMode is 1, the cycle is twice blinkPeriod: period 10 cycles the counter through
    // 0..19 in mode 0 and 0..9 in mode 1. A negative counter counts from 0.
    if (e.blinkPeriod >= 1) {
        // A counter outside its cycle (a saved record may hold one) starts it again.
        const std::int64_t period = e.blinkMode == 1 ? e.blinkPeriod : 2 * std::int64_t{e.blinkPeriod};
        const std::int64_t next = (std::max<std::int64_t>(e.blinkCounter, 0) + 1) % period;
        e.blinkCounter = next > INT32_MAX ? 0 : static_cast<std::int32_t>(next);
    }
    // The counter runs down from 2 × breatheFrames to -breathePause and then restarts. For
    // example, with frames 5 and pause 3 it goes down to -2 and then back to 10.
    if (e.breatheFrames >= 1) {
        e.breatheCounter = Add(e.breatheCounter, -1);
        if (std::int64_t{e.breatheCounter} <= -std::int64_t{e.breathePause})
            e.breatheCounter = static_cast<std::int32_t>(std::min<std::int64_t>(2 * std::int64_t{e.breatheFrames}, INT32_MAX));
    }
    // With animStep 3 and the counter at 3, the counter goes 2, then 1, and the third frame resets
    // it and changes the pattern, so the pattern changes once every 3 frames.
    if (e.animStep >= 1) {
        // A counter that arrives at 1 or below (a save may hold one) steps, so an
        // animation can never stall below its step.
        const std::int32_t was = e.animCounter;
        e.animCounter = Add(was, -1);
        if (was <= 1) {
            e.animCounter = e.animStep;
            StepAnimation(picture);
        }
    }
    // Same completion rule as focus: on the last frame the pivot's start values take the target.
    if (e.pivotLeft > 0) {
        if (--e.pivotLeft <= 0) {
            e.startPivotX = e.pivotX;
            e.startPivotY = e.pivotY;
        }
    }
    // Flag 1 stays on while a pivot transition runs or the pivot is not at 0, 0.
    picture.effectActive1 = (e.pivotLeft <= 0 && e.pivotX == 0 && e.pivotY == 0) ? 0 : 1;
    // The scale flag uses scaleLeft from before this frame's decrease. It therefore stays 1 on the
    // frame the scale transition ends, even when the scale is back at 100 × 100.
    const std::int32_t scaleWas = e.scaleLeft;
    if (e.scaleLeft > 0) {
        if (--e.scaleLeft <= 0) {
            e.startScaleX = e.scaleX;
            e.startScaleY = e.scaleY;
        }
    }
    picture.effectActive2 = (scaleWas <= 0 && e.scaleX == 100 && e.scaleY == 100) ? 0 : 1;
    if (e.turnLeft > 0) {
        if (--e.turnLeft <= 0)
            e.startTurn = e.turn;
    }
    if (e.fadeLeft > 0) {
        if (--e.fadeLeft <= 0)
            e.startFade = e.fade;
    }
    // Turn and fade share flag 3: it is 0 only when neither is moving and both are at 0.
    picture.effectActive3 = (e.turnLeft <= 0 && e.fadeLeft <= 0 && e.turn == 0 && e.fade == 0) ? 0 : 1;
}

// A pending seek is applied once, in a fixed order: seek, then rate, then volume, then play or
// stop. movieSpeed is a percentage, so 100 becomes rate 1.0.
void AdvanceMovie(Picture& picture)
{
    const PictureMovieHookTable& movie = PictureMovieHooks;
    if (picture.movieSeekPending == 1) {
        picture.movieSeekPending = 0;
        if (movie.SeekGraphMovie != nullptr)
            movie.SeekGraphMovie(picture.image, picture.movieSeek);
        if (movie.SetGraphMoviePlayRate != nullptr)
            movie.SetGraphMoviePlayRate(picture.image, picture.movieSpeed * 0.01);
        if (movie.SetGraphMovieVolume != nullptr) {
            // The movie volume is scaled by the BGM percentage before conversion. For example,
            // movieVolume 80 at BGM 50 gives 40, and Pic_MovieVolume(40) = 10000 - 60³/100 = 7840.
            // The clamp keeps the cast to int in range.
            const std::int64_t v = std::int64_t{picture.movieVolume} * SystemState.bgmVolumePercent / 100;
            movie.SetGraphMovieVolume(Pic_MovieVolume(static_cast<int>(std::clamp<std::int64_t>(v, -1, 101))),
                                      picture.image);
        }
        if (picture.moviePlaying == 1) {
            if (movie.PlayGraphMovie != nullptr)
                movie.PlayGraphMovie(picture.image, 1, 0);
        } else if (movie.StopGraphMovie != nullptr) {
            movie.StopGraphMovie(picture.image);
        }
    }
    // Only movie pictures read back their position; without the query hook the position reads 0.
    if (picture.isMovie == 0)
        return;
    picture.movieSeek = movie.QueryGraphMoviePlayTime != nullptr ? movie.QueryGraphMoviePlayTime(picture.image) : 0;
    const std::int32_t wasPlaying = picture.moviePlaying;
    picture.moviePlaying = MdLib::GetGraphMoviePlayState(picture.image);
    // A looping movie that was playing last frame and has stopped now is rewound and restarted. It
    // is marked playing at position 0, so the next frame does not see it as stopped.
    if (picture.movieLoop == 1 && wasPlaying == 1 && picture.moviePlaying == 0) {
        if (movie.SeekGraphMovie != nullptr)
            movie.SeekGraphMovie(picture.image, 0);
        if (movie.PlayGraphMovie != nullptr)
            movie.PlayGraphMovie(picture.image, 1, 0);
        picture.movieSeek = 0;
        picture.moviePlaying = 1;
    }
}

}  // namespace

// Delayed commands run first, so anything due this frame affects this frame's text, effects and
// erase.
void Pic_Update(Picture& picture)
{
    const std::int32_t step = EngineSettings_FrameStep();
    RunDueCommands(picture, step);
    if (picture.isStringPicture != 0)
        AdvanceText(picture, step);
    AdvanceEffects(picture);
    AdvanceMovie(picture);
    // Kept from running below -1 (and from wrapping) while a finished erase waits.
    const std::int32_t next = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{picture.framesLeft} - step, -1000000));
    // With an erase pending, framesLeft counts down by `step` and the erase completes once it
    // falls below 1: 3 at step 2 goes 1, then -1, and completes. An erase started with 0 frames
    // was already removed by Pic_Erase, and its first update still calls Pic_EraseNow, which
    // offers its source for release.
    if (picture.erasePending != 0) {
        picture.framesLeft = next;
        if (next < 1)
            Pic_EraseNow(picture);
    } else {
        picture.framesLeft = std::max(next, -1);
    }
}

// Finished pictures (removed, with an empty queue) form a run. The run is deleted in one call when
// the next kept picture is reached.
void PicList_UpdateAll()
{
    std::vector<Picture>& pictures = Pictures.pictures;
    std::size_t i = 0;
    std::size_t runStart = 0;
    bool runOpen = false;
    while (i < pictures.size()) {
        Pic_Update(pictures[i]);
        if (pictures[i].removed != 0 && pictures[i].delayedCommands.empty()) {
            if (!runOpen) {
                runStart = i;
                runOpen = true;
            }
            ++i;
            continue;
        }
        if (runOpen) {
            pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(runStart),
                           pictures.begin() + static_cast<std::ptrdiff_t>(i));
            // After the erase, the kept picture, which was already updated, sits at runStart;
            // starting at runStart + 1 avoids updating it twice. For A B C D with B and C
            // finished: D moves to index 1 and i becomes 2, the end.
            i = runStart + 1;
            runOpen = false;
            continue;
        }
        ++i;
    }
    if (runOpen)
        pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(runStart), pictures.end());
    // Deletion shifts positions, so the id index is rebuilt after every frame. Images are released
    // only after all pictures have had their update.
    PicList_RebuildIndex(Pictures);
    Pic_ReleaseUnusedImages();
}

void Pic_Erase(Picture& picture, std::int32_t frames, std::int32_t delay, std::int32_t colour)
{
    if (delay > 0) {
        // The entry matches the 4-value erase layout that RunDelayed expects. Its text list holds
        // an empty string operand, plus a watch line in test play.
        picture.delayedCommands.push_back({delay, PicDelayed_Erase, frames, colour});
        std::vector<std::string> texts{std::string()};
        if (EngineSettings.testPlay != 0 && EvDebugOutput.level >= 1)
            texts.push_back(Pic_WatchText(picture, 2));
        picture.delayedTexts.push_back(std::move(texts));
        return;
    }
    if (picture.erasePending != 0)
        return;
    // framesTotal keeps the fade length next to the countdown. The current tint becomes the start,
    // and the colour becomes the target tint.
    picture.framesLeft = frames;
    picture.framesTotal = frames;
    picture.startTintR = picture.tintR;
    picture.startTintG = picture.tintG;
    picture.startTintB = picture.tintB;
    Pic_TintFromColour(colour, picture.tintR, picture.tintG, picture.tintB);
    picture.erasePending = 1;
    // A fade of 0 frames or less removes the picture and clears both image handles now.
    // erasePending stays 1, so the next Pic_Update still completes the erase.
    if (frames <= 0) {
        Pic_ReleasePrivateScreen(picture);
        picture.removed = 1;
        picture.image = 0;
        picture.previousImage = 0;
    }
}

void Pic_EraseNow(Picture& picture)
{
    // A picture without a source offers nothing. Several pictures erasing the same source in one
    // frame leave the id of the last one.
    if (!picture.source.empty()) {
        PictureImageCache.releaseCandidates[picture.source] = 1;
        PictureImageCache.releasingNumbers[picture.source] = picture.id;
    }
    Pic_ReleasePrivateScreen(picture);
    picture.removed = 1;
    picture.unshown = 1;
    picture.previousImage = 0;
    picture.image = 0;
}

void PicUpdate_InstallServices()
{
    SceneServices.PicList_UpdateAll = &PicList_UpdateAll;
    EvHandlers.EvCmd_Picture = &EvCmd_Picture;
}
