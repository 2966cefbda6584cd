// The life of a message box's helper process. SDL shows a box in a process
// of its own: on X11 it forks one that draws the box, on Wayland it starts
// zenity. Left alone, that process outlives a player that is killed while
// the box is up (keeping the player's window and its class lock with it),
// and the player waits on it through SIGINT and SIGTERM.
//
// While a BoxScope is open on a thread:
// 1. a process forked from that thread (the helper, and any process the
//    helper forks in turn) is killed when the process that forked it ends;
// 2. SIGINT and SIGTERM close the box: the helper is killed, so SDL's call
//    returns, and the signal goes on to whatever handled it before (SDL's
//    handler, which asks the program to end at the next pump). A signal
//    whose disposition was the default is raised again when the scope
//    ends, so it ends the process as it would have without the box; an
//    ignored signal stays ignored.
// One scope is open at a time in the process: a second thread waits for the
// first box to close. A scope opened inside another on the same thread does
// nothing of its own. SDL video must have started before a scope opens (SDL
// installs its signal handlers only where it finds the default).
#pragma once

namespace Platform::User {

class BoxScope {
 public:
  BoxScope();
  ~BoxScope();
  BoxScope(const BoxScope&) = delete;
  BoxScope& operator=(const BoxScope&) = delete;

  // SIGINT or SIGTERM when one of them closed the box, else 0.
  int ClosingSignal() const;

 private:
  bool outermost_ = false;
};

}  // namespace Platform::User
