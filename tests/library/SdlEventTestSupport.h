// What the keyboard and key-input tests share: events pushed to SDL reach the
// main window's queue and the kept key states at the next pump. The Windows
// path reads the key state at most once per millisecond, so each step waits
// for the clock to move on first.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include "MdSystem.h"
#include "MdWindow.h"
#include "SdlVideo.h"

namespace sdl_event_test {

// The SDL id of the library's main window (0 while there is none).
inline Uint32 WindowId() {
  SDL_Window* window = Platform::User::SdlWindowOf(MdLib::MainWindow.mainWindow);
  return window != nullptr ? SDL_GetWindowID(window) : 0;
}

inline void NextTickPump() {
  const int start = MdLib::GetMillisecondCount();
  while (MdLib::GetMillisecondCount() == start) SDL_Delay(1);
  ASSERT_EQ(MdLib::PumpWindowMessages(), 0);
}

inline void Push(SDL_Event event) {
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  NextTickPump();
}

// A key going down or up on the main window.
inline void Key(SDL_Scancode scancode, bool down) {
  SDL_Event event = {};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.windowID = WindowId();
  Push(event);
}

}  // namespace sdl_event_test
