#pragma once

// The message window: shows the text that the message command leaves in EvMessageState,
// reveals it at the message speed, shows an animated page cursor once the text is
// complete (or stopped at a key-wait code), and closes on confirm, cancel, a left click
// (when the windows answer the mouse), the text's auto-close code or command 105's close
// request, letting the waiting interpreter go on. A message followed by a choice stays
// open until the choice window closes. The window draws no frame of its own (games draw
// frames with pictures): only the text and the page cursor.
//
// One window, built by the game scene (Windows_Create) and updated and drawn once per
// frame. Main thread only.

#include <cstdint>

#include "graphics/GraphGeneration.h"
#include "text/TextLayout.h"

struct MessageWindow {
    TextLayout text;
    // A message is being shown; the page cursor is shown (text complete or key-stopped).
    std::uint8_t openFlag = 0;
    std::uint8_t pageEndFlag = 0;
    // The page-cursor image (its frames stacked vertically), -1 when none, and the graph
    // generation it was made in.
    std::int32_t cursorGraph = -1;
    GraphGeneration cursorGeneration = 0;
    // The text's position has been set.
    std::int32_t placedFlag = 0;
    // y of the text's origin in pixels.
    std::int32_t windowY = 0;
    // Frames left before a newly opened message starts.
    std::int32_t delay = 0;
    // Page-cursor animation: counter 0 to 5 × cursorFrames − 1, frames at least 1.
    std::int32_t cursorCounter = 0;
    std::int32_t cursorFrames = 1;
    // Size of the whole page-cursor image.
    std::int32_t cursorWidth = 0;
    std::int32_t cursorHeight = 0;
    // A page-cursor image was loaded.
    std::uint8_t cursorFlag = 0;
};

// The one message window.
extern MessageWindow MessageWin;

// Sets every field to its start value (constructing the text layout).
void MsgWin_Construct(MessageWindow& window);
// Deletes the cursor graph and destroys the text layout.
void MsgWin_Destroy(MessageWindow& window);

// Loads the page cursor of system-database type 10, data 0 (item 0 the file, item 1 its
// frames) and resets the window's flags; the text's colours are rebuilt at its next pass.
void MsgWin_LoadImages();
// One frame: opens a pending message, reveals it, answers keys, closes it.
void MsgWin_Update();
// The page cursor and the shown part of the text.
void MsgWin_Draw();
// Ends the message: the waiting interpreter goes on and every hand-over field is cleared.
void MsgWin_Close();

// The message command opened a message: the delay it starts with is copied from the
// game-system state.
void MsgWin_OnMessageOpened();

// Builds both windows (Windows_Create), tears them down (Windows_Destroy), and fills the
// scene's window and icon entries and the interpreter's window entries.
void Windows_Create();
void Windows_Destroy();
void MessageWindows_InstallServices();
