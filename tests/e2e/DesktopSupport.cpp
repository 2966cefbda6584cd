// The desktop harness over the X library: Xvfb started with -displayfd, windows found by
// their _NET_WM_PID, pixels read with XGetImage, keys sent through XTEST. Xlib's error
// handler would end the process on an error (a window that went away between two calls);
// here errors are recorded and each call checks them after a round trip.
#include "DesktopSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <map>

namespace e2e::desktop {

namespace {

int LastError = 0;

int RecordError(Display*, XErrorEvent* event)
{
    LastError = event->error_code;
    return 0;
}

// The bit position and width of a colour mask, for reading pixels of any visual.
struct Channel {
    int shift = 0;
    unsigned long top = 0;

    explicit Channel(unsigned long mask)
    {
        if (mask == 0)
            return;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        top = mask >> shift;
    }
    std::uint8_t Of(unsigned long pixel, unsigned long mask) const
    {
        return top == 0 ? 0 : static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
    }
};

}  // namespace

struct XServer::Connection {
    Display* display = nullptr;

    long PidOf(Window window) const
    {
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return pid;
    }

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
            if (!XGetWindowAttributes(display, children[i], &attributes) || LastError != 0 ||
                attributes.map_state != IsViewable)
                continue;
            found = PidOf(children[i]) == pid ? children[i] : Search(children[i], pid);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }
};

XServer::XServer(int width, int height, const std::filesystem::path& folder)
    : connection_(std::make_unique<Connection>())
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = "no pipe for Xvfb's display number";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset"},
        folder, std::map<std::string, std::string>{}, folder / "xvfb.log", pipeFds[1]);
    close(pipeFds[1]);
    // The server writes its display number once it listens; end of file means it ended.
    std::string number;
    bool ended = false;
    WaitUntil(std::chrono::seconds(60), [&] {
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, 0) > 0) {
            char buffer[16];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                ended = true;
            else
                number.append(buffer, static_cast<std::size_t>(got));
        }
        return ended || number.find('\n') != std::string::npos;
    });
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb (package xvfb, scripts/install-deps) gave no display number; see " +
                 (folder / "xvfb.log").string();
        return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    Display*& display = connection_->display;
    WaitUntil(std::chrono::seconds(30), [&] { return (display = XOpenDisplay(name_.c_str())) != nullptr; });
    if (display == nullptr) {
        error_ = "cannot connect to Xvfb on " + name_;
        return;
    }
    int event = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor)) {
        error_ = "Xvfb on " + name_ + " has no XTEST extension";
        return;
    }
    XSetErrorHandler(&RecordError);
    XAutoRepeatOff(display);
    XSync(display, False);
}

XServer::~XServer()
{
    // The connection first: a server that ends under an open connection makes Xlib end
    // this process.
    if (connection_->display != nullptr)
        XCloseDisplay(connection_->display);
    server_.reset();
}

WindowId XServer::WindowOf(pid_t pid) const
{
    Display* display = connection_->display;
    return display == nullptr ? 0 : connection_->Search(DefaultRootWindow(display), pid);
}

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
    XSync(display, False);
    if (LastError != 0)
        return std::nullopt;
    return Geometry{x, y, attributes.width, attributes.height};
}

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

void XServer::MoveResize(WindowId window, int width, int height) const
{
    Display* display = connection_->display;
    XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

void XServer::Resize(WindowId window, int width, int height) const
{
    Display* display = connection_->display;
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

bool XServer::TapKey(WindowId window, const char* key, bool shift) const
{
    Display* display = connection_->display;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    if (code == 0)
        return false;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    XSync(display, False);
    return true;
}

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
