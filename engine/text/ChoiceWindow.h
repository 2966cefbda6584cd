#pragma once

// The choice window: shows the choices of the choice command (one per text line of its
// layout, which runs in choice mode), lets the player move a cursor over them with the
// keys or the mouse, and hands the chosen index back to the waiting interpreter, which
// finds 2 + the index (98, 99 and 100 for the two extra buttons and a forced close) in its
// branch state at the choice command's indent. It draws a nine-slice skin that fades in
// and a nine-slice animated cursor that blinks. Shown with a message, it waits until the
// message is fully shown, and the message closes with it.
//
// One window, built by the game scene (Windows_Create), updated and drawn every frame
// after the message window. Main thread only.

#include <cstdint>
#include <vector>

#include "graphics/GraphGeneration.h"
#include "text/TextLayout.h"

// The cursor values of the special answers.
inline constexpr std::int32_t ChoiceWin_FirstExtraAnswer = 98;
inline constexpr std::int32_t ChoiceWin_SecondExtraAnswer = 99;
inline constexpr std::int32_t ChoiceWin_ForcedCloseAnswer = 100;

struct ChoiceWindow {
    // The choices, one per line; choice mode is set when the window is built.
    TextLayout text;
    // 1: the skin is drawn, fading in; 0: only the cursor is drawn.
    std::int32_t skinMode = 1;
    // A choice is being shown.
    std::uint8_t openFlag = 0;
    // The whole skin image, then its 3 × 3 parts row by row.
    std::vector<int> skinParts;
    // The whole cursor image, then 3 × (3 × frames) parts row by row, nine per frame.
    std::vector<int> cursorParts;
    // The graph generation both images were made in.
    GraphGeneration imagesGeneration = 0;
    std::int32_t skinPartWidth = 0;
    std::int32_t cursorPartWidth = 0;
    std::int32_t skinPartHeight = 0;
    std::int32_t cursorPartHeight = 0;
    // Cursor animation: frames at least 1, counter 0 to 5 × frames − 1.
    std::int32_t cursorFrames = 1;
    std::int32_t cursorCounter = 0;
    // The whole cursor image (also cursorParts[0]), -1 when none.
    std::int32_t cursorGraph = -1;
    // Skin opacity 0 to 255.
    std::int32_t alpha = 0;
    // Cursor blink: phase 0 to 139, alpha |phase − 70| + 185.
    std::int32_t blinkPhase = 0;
    std::int32_t blinkAlpha = 255;
    // The selected choice.
    std::int32_t cursor = 0;
    // The window is placed and drawn.
    std::int32_t placedFlag = 0;
    // Window rectangle in logical pixels.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Frames before the window starts.
    std::int32_t delay = 0;
    // The images were loaded.
    std::uint8_t skinFlag = 0;
    std::uint8_t cursorFlag = 0;
};

// The one choice window.
extern ChoiceWindow ChoiceWin;

// Sets every field to its start value (the text layout constructed in choice mode).
void ChoiceWin_Construct(ChoiceWindow& window);
// Releases the images and destroys the text layout.
void ChoiceWin_Destroy(ChoiceWindow& window);

// Loads the skin (system-database type 10, data 1, item 0) and the cursor (data 2: item 0
// the file, item 1 its frames), releasing the old images first.
void ChoiceWin_LoadImages();
// Deletes every handle of both images.
void ChoiceWin_ReleaseImages();
// Prepares a newly opened choice: cursor, measured text, size (called by the update).
void ChoiceWin_Open();
// One frame: opens a pending choice, waits for its message, answers keys and the mouse.
void ChoiceWin_Update();
// Skin, cursor and the choices' text, while the window is placed.
void ChoiceWin_Draw();
// Hands the cursor back (2 + cursor into the waiting interpreter's branch state) and
// closes.
void ChoiceWin_Close();
// The choice command is about to open a choice: the cursor and its animation start over.
void ChoiceWin_ResetCursor();

// The hit rectangle of choice line i in logical pixels (the mouse test and the cursor
// frame): left, top, right, bottom. False when the line was not measured.
struct ChoiceLineRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};
bool ChoiceWin_LineRect(const ChoiceWindow& window, int line, ChoiceLineRect& rect);
