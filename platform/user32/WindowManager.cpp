// Whether a window manager carries out the layer's maximise and restore requests.
//
// SDL passes a maximise or a restore on to the desktop and returns; under X11 only a
// window manager acts on it, and SDL itself says nothing about whether one runs. The
// X11 answer comes from the display SDL already has open: a window manager that follows
// the desktop's common hints names its check window on the root window
// (_NET_SUPPORTING_WM_CHECK), that window is one of the root's children for as long as
// the manager runs, and the maximised states are among the hints it lists as supported
// (_NET_SUPPORTED). The X library's functions are taken from the copy SDL has loaded;
// none of the calls can raise an X error, since they only read the root window.
#include "SdlVideo.h"   // before the X headers, whose macros our declarations must not see

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

namespace Platform::User {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

struct XLibrary {
  decltype(&XInternAtom) internAtom = nullptr;
  decltype(&XGetWindowProperty) getWindowProperty = nullptr;
  decltype(&XQueryTree) queryTree = nullptr;
  decltype(&XFree) free = nullptr;

  bool Complete() const {
    return internAtom != nullptr && getWindowProperty != nullptr && queryTree != nullptr && free != nullptr;
  }
};

// The X library SDL's X11 driver has loaded; incomplete when it is not loaded.
XLibrary LoadedXLibrary() {
  XLibrary library;
  void* handle = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return library;
  library.internAtom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(handle, "XInternAtom"));
  library.getWindowProperty = reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(handle, "XGetWindowProperty"));
  library.queryTree = reinterpret_cast<decltype(&XQueryTree)>(dlsym(handle, "XQueryTree"));
  library.free = reinterpret_cast<decltype(&XFree)>(dlsym(handle, "XFree"));
  // The handle only counts one more reference to a library SDL keeps loaded.
  dlclose(handle);
  return library;
}

// The 32-bit items of a property of the root window (X hands them over as longs).
template <typename Use>
void ReadRootProperty(const XLibrary& x, Display* display, Window root, const char* name, Atom type, Use use) {
  const Atom property = x.internAtom(display, name, True);
  if (property == None) return;
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  constexpr long kMostItems = 4096;
  if (x.getWindowProperty(display, root, property, 0, kMostItems, False, type, &actualType, &actualFormat, &count,
                          &remaining, &data) != Success) {
    return;
  }
  if (data != nullptr && actualType == type && actualFormat == 32) {
    use(reinterpret_cast<const unsigned long*>(data), count);
  }
  if (data != nullptr) x.free(data);
}

bool X11WindowManagerMaximises(Display* display, Window root) {
  const XLibrary x = LoadedXLibrary();
  if (!x.Complete()) return true;   // cannot tell: trust the desktop, as SDL does
  Window check = 0;
  ReadRootProperty(x, display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW,
                   [&](const unsigned long* items, unsigned long count) {
                     if (count >= 1) check = static_cast<Window>(items[0]);
                   });
  if (check == 0) return false;
  // A manager that has ended leaves its property behind, but not its window.
  bool alive = false;
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int childCount = 0;
  if (x.queryTree(display, root, &rootReturn, &parent, &children, &childCount) != 0 && children != nullptr) {
    for (unsigned int i = 0; i < childCount && !alive; ++i) alive = children[i] == check;
    x.free(children);
  }
  if (!alive) return false;
  const Atom horizontal = x.internAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
  const Atom vertical = x.internAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", True);
  bool hasHorizontal = false;
  bool hasVertical = false;
  ReadRootProperty(x, display, root, "_NET_SUPPORTED", XA_ATOM, [&](const unsigned long* items, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) {
      hasHorizontal = hasHorizontal || (horizontal != None && items[i] == horizontal);
      hasVertical = hasVertical || (vertical != None && items[i] == vertical);
    }
  });
  return hasHorizontal && hasVertical;
}

#endif

}  // namespace

bool WindowManagerSizesWindows(SDL_Window* sdl) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (sdl == nullptr || driver == nullptr) return false;
  // A Wayland compositor always decides a window's size itself.
  if (std::strcmp(driver, "wayland") == 0) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (std::strcmp(driver, "x11") == 0) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr) {
      return true;
    }
    Display* display = info.info.x11.display;
    return X11WindowManagerMaximises(display, RootWindow(display, DefaultScreen(display)));
  }
#endif
  return false;
}

}  // namespace Platform::User
