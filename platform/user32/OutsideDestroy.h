// Windows destroyed from outside the program: another X client may destroy
// our X window (`xdotool windowclose` does). SDL 2 tells nothing of it, and
// the next request that names the dead window brings an X error on which
// SDL's handler ends the process in the middle of a frame.
//
// 1. Every top-level window is watched from its creation (WatchWindow) until
//    the program destroys it (UnwatchWindow).
// 2. On X11, the server's DestroyNotify for a watched window, or an X error
//    that names it as a window or drawable that does not exist, marks the
//    window gone; X errors naming a gone window are dropped from then on
//    (SDL still names it while the program takes the window down), every
//    other error goes on to the handler before ours.
// 3. The message pump posts WM_CLOSE once to each window gone since the last
//    pump, as the window's close button would: the program ends, or closes
//    that window, its own way.
// NoteWindowGone may run on any thread, the rest on the video thread.
#pragma once

#include <SDL.h>

#include <vector>

namespace Platform::User {

void WatchWindow(SDL_Window* sdl);
// After the window's SDL window is destroyed. A gone window stays marked, so
// that the errors its destruction still brings are dropped.
void UnwatchWindow(Uint32 sdlId);

// Before SDL hides a window: SDL waits for the window system to report the
// window unmapped, which a gone window never does, so for a gone window the
// report is queued beforehand.
void BeforeHide(SDL_Window* sdl);

// Marks a watched window gone (the window system says it no longer exists).
void NoteWindowGone(Uint32 sdlId);

// Learns the present window-system ids of the watched windows, for the X
// error handler (SDL may have replaced one since the last pump).
void RefreshNativeIds();

// Looks at a window-system event (SDL_SYSWMEVENT) for a destroyed window.
void TakeWindowSystemEvent(const SDL_Event& event);

// The SDL ids of the windows gone since the last call, each told once.
std::vector<Uint32> TakeGoneWindows();

}  // namespace Platform::User
