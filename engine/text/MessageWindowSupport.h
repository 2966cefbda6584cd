#pragma once

// What the message and choice windows share: the window-image records of the system
// database, the scene's inputs and sounds (each quiet when its entry is null), the text
// advance of one frame and the chip-size class of older games.

#include <algorithm>
#include <cstdint>
#include <string>

#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/EventInterpreter.h"
#include "text/TextLayout.h"

namespace window_support {

// System-database type of the window images.
inline constexpr std::int32_t WindowImageType = 10;
// The furthest a text's shown amount goes.
inline constexpr double ShownLimit = 50000000.0;

// True when record data of the window-image type has item `item` (a game may carry fewer
// records or items; those images are then simply absent, without a database report).
inline bool HasImageItem(std::int32_t data, std::int32_t item)
{
    const auto& types = SystemDatabase.types;
    if (static_cast<std::size_t>(WindowImageType) >= types.size())
        return false;
    if (static_cast<std::size_t>(data) >= types[static_cast<std::size_t>(WindowImageType)].records.size())
        return false;
    return item < Db_ItemCount(SystemDatabase, WindowImageType);
}

inline std::string ImageName(std::int32_t data)
{
    return HasImageItem(data, 0) ? Db_GetString(SystemDatabase, WindowImageType, data, 0) : std::string();
}

// More frames than any image has pixel rows: a larger count from the database draws the
// same (frames of no height) and would only overflow the animation counters.
inline constexpr std::int32_t MaxImageFrames = 1000000;

// The frame count of an image record; values below 1 become 1.
inline std::int32_t ImageFrames(std::int32_t data)
{
    const std::int32_t frames = HasImageItem(data, 1) ? Db_GetInt(SystemDatabase, WindowImageType, data, 1) : 1;
    return std::clamp<std::int32_t>(frames, 1, MaxImageFrames);
}

inline bool Pressed(bool (*query)()) { return query != nullptr && query(); }

inline bool ConfirmPressed() { return Pressed(SceneServices.Input_ConfirmPressed); }
inline bool CancelPressed() { return Pressed(SceneServices.Input_CancelPressed); }
inline bool LeftClicked() { return Pressed(SceneServices.Input_LeftClicked); }
inline bool RightClicked() { return Pressed(SceneServices.Input_RightClicked); }
inline bool ExtraPressed(int button)
{
    return SceneServices.Input_ExtraButtonPressed != nullptr && SceneServices.Input_ExtraButtonPressed(button);
}
inline int Direction4() { return SceneServices.Input_Direction4 != nullptr ? SceneServices.Input_Direction4() : 0; }
inline void MousePosition(int& x, int& y)
{
    x = -1000000;
    y = -1000000;
    if (SceneServices.Input_MousePosition != nullptr)
        SceneServices.Input_MousePosition(x, y);
}
inline void PlaySe(std::int32_t entry)
{
    if (SceneServices.Snd_PlaySeEntry != nullptr)
        SceneServices.Snd_PlaySeEntry(entry);
}

// One frame of a window's text: speed × frame factor / 30 more units unless the text
// stopped at a key wait or a timed wait runs, which counts down instead.
inline void AdvanceText(TextLayout& text)
{
    const int frameFactor = EngineSettings.frameUnits;
    text.previousShown = text.shown;
    if (text.keyStopFlag == 0 && text.waitFrames < 1)
        text.shown = std::min(text.shown + frameFactor * text.speed / 30.0, ShownLimit);
    if (text.waitFrames > 0)
        text.waitFrames -= frameFactor;
}

// Every byte of the work text has been shown.
inline bool TextComplete(const TextLayout& text)
{
    return static_cast<std::int64_t>(text.workText.size()) <=
           static_cast<std::int64_t>(text.shown) + static_cast<std::int64_t>(text.hiddenBytes);
}

// The chip-size class of older games' window geometry: 3 for 48, 2 for 40, 1 for 32,
// else 0.
inline int ChipClass(int chip)
{
    return chip == 48 ? 3 : chip == 40 ? 2 : chip == 32 ? 1 : 0;
}

inline std::int32_t DataVersion() { return Ev_CompatibilityVersion(); }

// The screen values of start-up: the pixel scale (2 for a 320 × 240 game drawn doubled)
// and the chip size (16, 32, 40 or 48; 32 otherwise).
inline int PixelScale() { return std::max(1, EngineSettings.pixelScale); }
inline int ChipSize()
{
    const int chip = EngineSettings.tileSize;
    return chip == 16 || chip == 32 || chip == 40 || chip == 48 ? chip : 32;
}

}  // namespace window_support
