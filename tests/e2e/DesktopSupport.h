#pragma once

// The player as a user runs it on a desktop: a real X server of the test's own (Xvfb), the
// built Game started as a child process in a window on it, and what a user does to that
// window (resize it, press keys, close it), with its pixels read back from the server the
// way a screenshot tool reads them, never through the player.
//
// Everything a test waits for (the server, the window, a size, a picture, the player's
// end) is polled against a deadline; nothing here sleeps a fixed time that decides a
// result. The server and the player are child processes (ChildProcessSupport.h): start
// them from the test's main thread. The X library stays inside DesktopSupport.cpp, so
// that its macros (None, Status, Bool, ...) never meet the other headers of a test.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcessSupport.h"
#include "ImageWriter.h"

namespace e2e::desktop {

// An X window; 0 for none.
using WindowId = unsigned long;

// A window's size and its place on the screen.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// An X server of its own (Xvfb) with one 24-bit screen of the size, on the first free
// display number (the server picks it), and the test's one connection to it, with the
// keyboard's auto-repeat off (a key held until its effect shows is one press); with a
// window manager (openbox) on it when asked. The connection is closed and the window
// manager and the server ended when the object goes. Use it from one thread.
class XServer {
public:
    // The server's log goes to "xvfb.log" in `folder`, the window manager's to
    // "openbox.log".
    XServer(int width, int height, const std::filesystem::path& folder, bool windowManager = false);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server runs and the connection is made, else why not.
    const std::string& Error() const { return error_; }
    // The display's name (":N"), the DISPLAY of the programs started on it.
    const std::string& Name() const { return name_; }

    // The viewable window of process `pid` (its _NET_WM_PID), searched through the whole
    // tree, so that a window manager's frames are seen through; 0 when it has none.
    WindowId WindowOf(pid_t pid) const;
    // The window's size and its place on the screen; nothing when it is gone.
    std::optional<Geometry> GeometryOf(WindowId window) const;
    // The window's pixels as the server holds them (opaque RGB); an empty image when they
    // cannot be read (the window gone, unmapped or partly off the screen).
    GameData::RgbaImage Capture(WindowId window) const;
    // Moves the window to the screen's top-left corner with the client size asked for, as
    // a user's drag of its corner would size it (without a window manager the request
    // goes straight to the window; with one, the manager decides).
    void MoveResize(WindowId window, int width, int height) const;
    // Gives the window the client size asked for where it is, as a user's drag of its
    // bottom-right corner would (the request goes to the window, or to a window manager
    // when one runs).
    void Resize(WindowId window, int width, int height) const;
    // Raises the window and gives it the keyboard focus, as a user's click on it does. The
    // focus arrives when the window is viewable; a window that is unmapped and mapped
    // again (as a change of its frame may do) can lose it, so wait for HasFocus before a
    // key.
    void Focus(WindowId window) const;
    // True when the keyboard focus is on the window or on a window inside it.
    bool HasFocus(WindowId window) const;
    // Taps the key (an X key name: "F4", "Return"; with Shift held around it when asked)
    // on the window that has the focus: pressed and let go at once, as the server takes
    // them. The player's input keeps a press until its next frame reads the keys, so the
    // tap counts however slowly it draws. False for a key name the server has no key for.
    bool TapKey(const char* key, bool shift) const;
    // Asks the window manager to maximise the window, as the button on its title bar does
    // (the _NET_WM_STATE message to the root window).
    void Maximise(WindowId window) const;
    // True when the window's _NET_WM_STATE holds both maximised states.
    bool IsMaximised(WindowId window) const;
    // Asks the window to close, as a window manager's close button does
    // (WM_DELETE_WINDOW).
    void Close(WindowId window) const;

private:
    struct Connection;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<Connection> connection_;
    std::string name_;
    std::string error_;
};

// The built player `game` started in `gameFolder` with the words, drawing in a window on
// the server's display through SDL's X11 driver, without sound, offered the back end
// `backEnd` (MD_BACK_END's value; empty: unset). Its standard output and error go to
// "player-output.txt" in `outputFolder`.
std::unique_ptr<ChildProcess> StartPlayer(const std::string& game, const XServer& server,
                                          const std::filesystem::path& gameFolder,
                                          const std::filesystem::path& outputFolder,
                                          const std::vector<std::string>& words, const std::string& backEnd);

}  // namespace e2e::desktop
