// The desktop harness over the X library: Xvfb started with -displayfd, openbox on it when
// asked, windows found by their _NET_WM_PID, pixels read with XGetImage, keys sent through
// XTEST. Xlib's error handler would end the process on an error (a window that went away
// between two calls); here errors are recorded and each call checks them after a round
// trip.
#include "DesktopSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace e2e::desktop {

namespace {

// Set only by RecordError; each caller zeroes it before its requests and reads it after a reply or
// an XSync, so a nonzero value means one of those requests failed.
int LastError = 0;

// Installed by the constructor once it has connected, so a failed request only records its error
// code here instead of ending the process; Xlib ignores the return value.
int RecordError(Display*, XErrorEvent* event)
{
    LastError = event->error_code;
    return 0;
}

// The bit position and width of a colour mask, for reading pixels of any visual.
struct Channel {
    // Position of the mask's lowest set bit, so a pixel shifted right by it has the channel in its
    // low bits.
    int shift = 0;
    // The channel's largest value: the mask shifted down by shift, e.g. 255 for an 8-bit channel.
    unsigned long top = 0;

    // Example: mask 0xFF0000 gives shift 16 and top 255; a 5-bit mask 0xF800 gives shift 11 and
    // top 31. A zero mask leaves top at 0, which Of reads as a channel that is always 0.
    explicit Channel(unsigned long mask)
    {
        if (mask == 0)
            return;
        // Ends because the mask is nonzero here, so some bit is set.
        while (((mask >> shift) & 1) == 0)
            ++shift;
        top = mask >> shift;
    }
    // Scales the channel to 0 .. 255 with integer division: a 5-bit value 31 gives 31 * 255 / 31 =
    // 255, and 16 gives 4080 / 31 = 131.
    std::uint8_t Of(unsigned long pixel, unsigned long mask) const
    {
        return top == 0 ? 0 : static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
    }
};

}  // namespace

struct XServer::Connection {
    Display* display = nullptr;

    // The process id the window's client put in _NET_WM_PID, or -1 when the property is missing,
    // is not one 32-bit CARDINAL, or cannot be read.
    long PidOf(Window window) const
    {
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        // Xlib hands back format-32 items as longs, hence the read through unsigned long rather
        // than a 32-bit type.
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        // Xlib may allocate data even when the checks above fail, so it is freed on every path.
        if (data != nullptr)
            XFree(data);
        return pid;
    }

    // The 32-bit items of a window's property of the type; empty when it has none.
    std::vector<unsigned long> Items(Window window, const char* name, Atom type) const
    {
        // At most 1024 items are read. LastError is zeroed so that a window that went away yields
        // an empty list.
        const Atom property = XInternAtom(display, name, False);
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> items;
        LastError = 0;
        if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            LastError == 0 && data != nullptr && actual == type && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            // count is the number of items returned, each stored by Xlib in an unsigned long.
            items.assign(values, values + count);
        }
        if (data != nullptr)
            XFree(data);
        return items;
    }

    // The window manager's check window once it manages the screen (it names the window
    // on the root window, and the window names itself), else 0.
    Window WindowManagerCheck() const
    {
        // A single window named on the root is not enough: that window must name itself too,
        // otherwise 0 is returned.
        const Window root = DefaultRootWindow(display);
        const std::vector<unsigned long> check = Items(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        if (check.size() != 1)
            return 0;
        const std::vector<unsigned long> self =
            Items(static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        return self.size() == 1 && self[0] == check[0] ? static_cast<Window>(check[0]) : 0;
    }

    // Depth-first walk over viewable children in the order XQueryTree lists them; returns the
    // first window whose pid matches, or 0. A window that is not viewable is skipped along with
    // its whole subtree.
    Window Search(Window parent, pid_t pid) const
    {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes;
            LastError = 0;
            // A child can vanish between the tree query and this call; the recorded error then
            // skips it.
            if (!XGetWindowAttributes(display, children[i], &attributes) || LastError != 0 ||
                attributes.map_state != IsViewable)
                continue;
            // PidOf's -1 for a window without the property never equals a real pid, so such
            // windows are only descended into.
            found = PidOf(children[i]) == pid ? children[i] : Search(children[i], pid);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }
};

// Steps run in order: pipe, Xvfb, display number, connection, XTEST check, error handler,
// auto-repeat off, then openbox if asked. Any failure sets error_ and returns, skipping every
// later step.
XServer::XServer(int width, int height, const std::filesystem::path& folder, bool windowManager)
    : connection_(std::make_unique<Connection>())
{
    int pipeFds[2];
    // Both ends are close-on-exec; the write end's number is put on Xvfb's command line and also
    // passed to ChildProcess.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = "no pipe for Xvfb's display number";
        return;
    }
    // A 24-bit screen of the requested size, e.g. "640x480x24".
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset"},
        folder, std::map<std::string, std::string>{}, folder / "xvfb.log", pipeFds[1]);
    // The parent's copy of the write end must be closed, or read would never see end of file once
    // Xvfb exits.
    close(pipeFds[1]);
    // The server writes its display number once it listens; end of file means it ended.
    std::string number;
    bool ended = false;
    // poll with a zero timeout keeps each check non-blocking; bytes accumulate until a newline
    // arrives.
    WaitUntil(std::chrono::seconds(60), [&] {
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, 0) > 0) {
            char buffer[16];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            // Zero (end of file) and a read error both count as Xvfb having ended.
            if (got <= 0)
                ended = true;
            else
                number.append(buffer, static_cast<std::size_t>(got));
        }
        return ended || number.find('\n') != std::string::npos;
    });
    close(pipeFds[0]);
    // Reached on timeout, on end of file, or on output that never had a newline.
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb (package xvfb, scripts/install-deps) gave no display number; see " +
                 (folder / "xvfb.log").string();
        return;
    }
    // Example: "1\n" gives the name ":1".
    name_ = ":" + number.substr(0, number.find('\n'));
    Display*& display = connection_->display;
    // XOpenDisplay is retried, assigning into the connection, until it succeeds or 30 seconds
    // pass.
    WaitUntil(std::chrono::seconds(30), [&] { return (display = XOpenDisplay(name_.c_str())) != nullptr; });
    if (display == nullptr) {
        error_ = "cannot connect to Xvfb on " + name_;
        return;
    }
    int event = 0, errorBase = 0, major = 0, minor = 0;
    // TapKey depends on XTEST, so a server without it is refused here.
    if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor)) {
        error_ = "Xvfb on " + name_ + " has no XTEST extension";
        return;
    }
    XSetErrorHandler(&RecordError);
    // Turns auto-repeat off on the server, so no repeated presses are generated for a held key.
    XAutoRepeatOff(display);
    // Sends the auto-repeat change and waits for the server before any window manager starts.
    XSync(display, False);
    if (!windowManager)
        return;
    // Its settings are openbox's own defaults, whatever the user running the tests keeps
    // in their home: the configuration and cache folders are the test's.
    windowManager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, folder,
        std::map<std::string, std::string>{{"DISPLAY", name_},
                                           {"XDG_CONFIG_HOME", (folder / "openbox-config").string()},
                                           {"XDG_CACHE_HOME", (folder / "openbox-cache").string()},
                                           {"XDG_CONFIG_DIRS", "/etc/xdg"}},
        folder / "openbox.log");
    // Holds openbox's exit status if it ends while the loop is waiting.
    std::optional<int> managerEnded;
    WaitUntil(std::chrono::seconds(60), [&] {
        // A zero duration only polls whether openbox has exited, so the loop also keeps checking
        // for the check window.
        managerEnded = windowManager_->Wait(Clock::duration::zero());
        return managerEnded.has_value() || connection_->WindowManagerCheck() != 0;
    });
    // Checked again because the wait may simply have run out of time.
    if (managerEnded || connection_->WindowManagerCheck() == 0)
        error_ = "openbox (package openbox, scripts/install-deps) does not manage the screen" +
                 (managerEnded ? " (it ended with status " + std::to_string(*managerEnded) + ")" : std::string()) +
                 "; see " + (folder / "openbox.log").string();
}

XServer::~XServer()
{
    // The connection first: a server that ends under an open connection makes Xlib end
    // this process. The window manager is a client of the server and ends before it.
    if (connection_->display != nullptr)
        XCloseDisplay(connection_->display);
    windowManager_.reset();
    server_.reset();
}

// 0 when there is no connection or no viewable window carries that pid.
WindowId XServer::WindowOf(pid_t pid) const
{
    Display* display = connection_->display;
    return display == nullptr ? 0 : connection_->Search(DefaultRootWindow(display), pid);
}

// The origin of the window in root coordinates plus its size from the attributes; nullopt when
// there is no connection, the id is 0, or any request fails.
std::optional<Geometry> XServer::GeometryOf(WindowId window) const
{
    Display* display = connection_->display;
    if (display == nullptr || window == 0)
        return std::nullopt;
    LastError = 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || LastError != 0)
        return std::nullopt;
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    // Forces any error from XTranslateCoordinates to arrive before LastError is read.
    XSync(display, False);
    if (LastError != 0)
        return std::nullopt;
    return Geometry{x, y, attributes.width, attributes.height};
}

// An opaque copy of the window's pixels; an empty image when the geometry is unknown or
// zero-sized, or when XGetImage fails.
GameData::RgbaImage XServer::Capture(WindowId window) const
{
    const std::optional<Geometry> geometry = GeometryOf(window);
    if (!geometry || geometry->width <= 0 || geometry->height <= 0)
        return {};
    Display* display = connection_->display;
    LastError = 0;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(geometry->width),
                              static_cast<unsigned>(geometry->height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr || LastError != 0) {
        if (image != nullptr)
            XDestroyImage(image);
        return {};
    }
    // The masks come from the image itself, so any true-colour pixel layout is converted to 8 bits
    // per channel.
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    GameData::RgbaImage picture(geometry->width, geometry->height);
    for (int y = 0; y < geometry->height; ++y)
        for (int x = 0; x < geometry->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.At(x, y) = GameData::RgbaPixel{red.Of(pixel, image->red_mask), green.Of(pixel, image->green_mask),
                                                   blue.Of(pixel, image->blue_mask), 255};
        }
    XDestroyImage(image);
    return picture;
}

// Puts the window at 0, 0 of its parent and resizes it; any error is only recorded, and nothing
// here reads it.
void XServer::MoveResize(WindowId window, int width, int height) const
{
    Display* display = connection_->display;
    XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

// Keeps the window's position and changes only its size.
void XServer::Resize(WindowId window, int width, int height) const
{
    Display* display = connection_->display;
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

void XServer::Focus(WindowId window) const
{
    Display* display = connection_->display;
    LastError = 0;
    XRaiseWindow(display, window);
    // A window that is not viewable yet refuses the focus (an error, recorded and left:
    // the caller waits for HasFocus).
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

// True when the input focus is the window or any of its descendants, found by walking up through
// parents until the root or no window is reached.
bool XServer::HasFocus(WindowId window) const
{
    Display* display = connection_->display;
    if (display == nullptr || window == 0)
        return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    // PointerRoot (1) and None (0) are no window; else walk up from the focus.
    while (focus != 0 && focus != PointerRoot && focus != root) {
        if (focus == window)
            return true;
        Window up = 0, top = 0, *children = nullptr;
        unsigned count = 0;
        LastError = 0;
        const Status listed = XQueryTree(display, focus, &top, &up, &children, &count);
        // Only the parent is needed from the query, so each step frees the child list at once.
        if (children != nullptr)
            XFree(children);
        if (!listed || LastError != 0)
            return false;
        // Example: focus on a child of window reaches window after one step and returns true.
        focus = up;
    }
    return false;
}

// key is a keysym name such as "Return"; false, with nothing sent, when the name maps to no
// keycode on this server.
bool XServer::TapKey(const char* key, bool shift) const
{
    Display* display = connection_->display;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    if (code == 0)
        return false;
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    // The fake events have reached the server by the time this returns.
    XSync(display, False);
    return true;
}

// Sends a _NET_WM_STATE request to the root, where the window manager acts on it; the change comes
// later, which IsMaximised tells.
void XServer::Maximise(WindowId window) const
{
    Display* display = connection_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;   // add the states
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 2;   // asked for by the user, not by the program
    // These masks are the ones a window manager selects on the root, so it receives the request.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display, False);
}

// True only when the window's _NET_WM_STATE holds both the vertical and the horizontal maximised
// states.
bool XServer::IsMaximised(WindowId window) const
{
    Display* display = connection_->display;
    if (display == nullptr || window == 0)
        return false;
    const std::vector<unsigned long> states = connection_->Items(window, "_NET_WM_STATE", XA_ATOM);
    const auto holds = [&](const char* name) {
        const Atom state = XInternAtom(display, name, False);
        return std::find(states.begin(), states.end(), state) != states.end();
    };
    return holds("_NET_WM_STATE_MAXIMIZED_VERT") && holds("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Sends WM_DELETE_WINDOW straight to the window, asking its program to close it; the window is not
// destroyed here.
void XServer::Close(WindowId window) const
{
    Display* display = connection_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// Runs game with words as its arguments in gameFolder, its output going to player-output.txt.
// DISPLAY names the harness's server, SDL is set to the X11 video driver with dummy audio, the
// Wayland variables are emptied, and MD_BACK_END carries backEnd.
std::unique_ptr<ChildProcess> StartPlayer(const std::string& game, const XServer& server,
                                          const std::filesystem::path& gameFolder,
                                          const std::filesystem::path& outputFolder,
                                          const std::vector<std::string>& words, const std::string& backEnd)
{
    std::vector<std::string> argv{game};
    argv.insert(argv.end(), words.begin(), words.end());
    return std::make_unique<ChildProcess>(argv, gameFolder,
                                          std::map<std::string, std::string>{{"DISPLAY", server.Name()},
                                                                             {"SDL_VIDEODRIVER", "x11"},
                                                                             {"SDL_AUDIODRIVER", "dummy"},
                                                                             {"WAYLAND_DISPLAY", ""},
                                                                             {"XDG_SESSION_TYPE", ""},
                                                                             {"MD_BACK_END", backEnd}},
                                          outputFolder / "player-output.txt");
}

}  // namespace e2e::desktop
