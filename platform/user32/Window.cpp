// Window classes and top-level windows: each window is one SDL window whose
// client area is the whole SDL window, so window and client rectangles agree
// and positions are the SDL window's position on the desktop.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GlWindowTarget.h"
#include "OutsideDestroy.h"
#include "SdlVideo.h"
#include "UserState.h"
#include "Win32Imm.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "WindowSurface.h"

using namespace Platform::User;

namespace {

// Size used when CreateWindowExW gets CW_USEDEFAULT as width, and the work area that WorkAreaOf
// falls back to when the display's metrics cannot be read or are empty.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// The live window of the calling thread, or null with the error set.
std::shared_ptr<Window> OwnWindow(HWND handle) {
  // The lookup runs under the shared state lock. The returned shared_ptr keeps the record alive
  // after the lock is released, even if the window is forgotten meanwhile.
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> window = FindWindowLocked(state, handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Only the thread that created a window may change it. Calls from any other thread fail with
  // ERROR_ACCESS_DENIED, while AnyWindow below lets every thread read.
  if (window->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return window;
}

// Any live window (reading its state is allowed from every thread).
std::shared_ptr<Window> AnyWindow(HWND handle) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> window = FindWindowLocked(state, handle);
  // Unlike OwnWindow there is no thread check, so callers only have to test for null.
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// A window without WS_POPUP always has a caption, as on Windows.
bool HasDecorations(DWORD style) { return (style & WS_CAPTION) != 0 || (style & WS_POPUP) == 0; }

// The border follows HasDecorations and resizing follows WS_THICKFRAME alone. For example,
// WS_POPUP alone gives a borderless, fixed-size window, while WS_OVERLAPPEDWINDOW gives a
// bordered, resizable one.
void ApplyFrameStyle(SDL_Window* sdl, DWORD style) {
  SDL_SetWindowBordered(sdl, HasDecorations(style) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(sdl, (style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
}

// Each dimension is cut to 16 bits, with width in the low word and height in the high word. For
// example, 800x600 packs to 0x02580320, and a width of 70000 would wrap to 4464.
LPARAM PackSize(LONG width, LONG height) {
  return MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height));
}

// Marks the window visible (and the foreground one when asked); true when
// the SDL window has to be shown.
bool ShowLocked(UserState& state, Window& window, bool activate) {
  // Only a hidden window is shown and marked as needing paint. An already visible window returns
  // false, so the caller does not call SDL_ShowWindow again, but activation still applies.
  const bool show = !window.visible;
  if (show) {
    window.visible = true;
    window.paintDue = true;
  }
  if (activate) {
    state.foreground = window.handle;
    state.active = window.handle;
  }
  return show;
}

// Leaves the record of a window that is going away, under the lock.
SDL_Window* ForgetWindowLocked(UserState& state, const std::shared_ptr<Window>& window) {
  // Erasing the handle first makes every later lookup, IsWindow included, fail. Lowering the
  // class's window count is what lets UnregisterClassW succeed once the last window is gone.
  state.windows.erase(reinterpret_cast<std::uintptr_t>(window->handle));
  --window->windowClass->windowCount;
  // Messages still queued for the handle on its thread's queue, its timers and its touch inputs
  // are dropped, so nothing is later delivered to a handle that no longer resolves.
  if (Queue* queue = QueueOfLocked(state, window->threadId)) {
    auto& messages = queue->messages;
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [&](const MSG& message) { return message.hwnd == window->handle; }),
                   messages.end());
  }
  state.timers.erase(std::remove_if(state.timers.begin(), state.timers.end(),
                                    [&](const Timer& timer) { return timer.window == window->handle; }),
                     state.timers.end());
  DropTouchInputsLocked(state, window->handle);
  if (state.foreground == window->handle) state.foreground = nullptr;
  if (state.active == window->handle) state.active = nullptr;
  if (state.focus == window->handle) state.focus = nullptr;
  // The SDL window is detached and handed back rather than destroyed here, so the caller can
  // destroy it after releasing the lock and after dropping the window's surface.
  SDL_Window* sdl = window->sdl;
  window->sdl = nullptr;
  return sdl;
}

// The windows of this thread owned by the window (children false) or its
// children (true), in creation order.
std::vector<HWND> RelatedWindows(HWND handle, bool children) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::vector<HWND> related;
  for (const auto& entry : state.windows) {
    const Window& other = *entry.second;
    // Only windows of the calling thread match. With children false the owner field is compared,
    // and with children true the parent field is compared.
    if ((children ? other.parent : other.owner) == handle && other.threadId == GetCurrentThreadId()) {
      related.push_back(other.handle);
    }
  }
  return related;
}

// The usable part of the desktop on the window's display: where a maximised window goes.
RECT WorkAreaOf(HWND handle) {
  // Any failure, or a work area with a zero or negative width or height, falls back to
  // 0,0,640,480.
  DisplayMetrics display;
  if (!GetDisplayMetricsOf(DisplayOfWindow(handle), &display) || display.workArea.w <= 0 ||
      display.workArea.h <= 0) {
    return RECT{0, 0, kDefaultWidth, kDefaultHeight};
  }
  // SDL gives x, y, w, h and RECT wants edges. For example, {0, 27, 1920, 1053} becomes {0, 27,
  // 1920, 1080}.
  const SDL_Rect& area = display.workArea;
  return RECT{area.x, area.y, area.x + area.w, area.y + area.h};
}

void PlaceSdlWindow(SDL_Window* sdl, const RECT& rect) {
  SDL_SetWindowPosition(sdl, rect.left, rect.top);
  // SDL rejects a zero size, so an empty rectangle still gets a 1x1 SDL window.
  SDL_SetWindowSize(sdl, std::max<int>(Width(rect), 1), std::max<int>(Height(rect), 1));
}

// Carries out a change of the window's show state on its SDL window and answers where
// the window is afterwards. A maximised window covers the work area of its display. A
// window manager puts it there and back, and is waited for, so that the size the window
// procedure hears of is the one the window has; where none runs, nothing would act on
// SDL's request, so the layer moves and sizes the window itself and, on restore, puts
// it back where it was before.
RECT PlaceForShowState(HWND handle, const std::shared_ptr<Window>& window, ShowState before) {
  SDL_Window* sdl = window->sdl;
  UserState& state = State();
  RECT current{};
  RECT restore{};
  bool hasRestore = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // The rectangles are read under the lock into locals, so the SDL calls below run without
    // holding it.
    current = window->rect;
    // The normal rectangle is saved only when going straight from Normal to Maximized. Going from
    // Minimized to Maximized keeps whatever was saved before.
    if (window->show == ShowState::Maximized && before == ShowState::Normal) {
      window->restoreRect = current;
      window->hasRestoreRect = true;
    }
    restore = window->restoreRect;
    hasRestore = window->hasRestoreRect;
  }
  // The caller has already stored the new state in window->show, and `before` holds the old one.
  switch (window->show) {
    case ShowState::Minimized:
      SDL_MinimizeWindow(sdl);
      // Minimising keeps the recorded rectangle. ShowWindow sends WM_SIZE with a zero size for
      // this state.
      return current;
    case ShowState::Maximized: {
      if (WindowManagerSizesWindows(sdl)) {
        // The SDL rectangle from before the request is handed to WaitForNewSize, and the answer is
        // whatever SDL reports afterwards, not the work area.
        const RECT from = SdlWindowRect(sdl);
        SDL_MaximizeWindow(sdl);
        WaitForNewSize(sdl, from);
        return SdlWindowRect(sdl);
      }
      // With no window manager acting, the layer covers the work area itself and reports exactly
      // that rectangle.
      const RECT area = WorkAreaOf(handle);
      PlaceSdlWindow(sdl, area);
      return area;
    }
    case ShowState::Normal:
      break;
  }
  // Leaving the Minimized state only asks SDL to restore, and the recorded rectangle stays as it
  // was.
  if (before != ShowState::Maximized) {
    SDL_RestoreWindow(sdl);
    return current;
  }
  if (WindowManagerSizesWindows(sdl)) {
    const RECT from = SdlWindowRect(sdl);
    SDL_RestoreWindow(sdl);
    WaitForNewSize(sdl, from);
    return SdlWindowRect(sdl);
  }
  // No rectangle was saved when the window reached Maximized from Minimized. For example, create,
  // minimise, maximise, restore: the window keeps the work area it was given.
  if (!hasRestore) return current;
  PlaceSdlWindow(sdl, restore);
  return restore;
}

}  // namespace

// Recurses up the parent chain, adding each ancestor's screen origin. For example, a child at
// {10,20,110,70} whose parent sits at {100,200,…} maps to {110,220,210,270}. A window without a
// parent, or whose parent is gone, keeps its own rectangle.
RECT Platform::User::ScreenRectLocked(const UserState& state, const Window& window) {
  RECT rect = window.rect;
  if (window.parent == nullptr) return rect;
  std::shared_ptr<Window> parent = FindWindowLocked(state, window.parent);
  if (!parent) return rect;
  const RECT origin = ScreenRectLocked(state, *parent);
  return RECT{rect.left + origin.left, rect.top + origin.top, rect.right + origin.left, rect.bottom + origin.top};
}

// ---- classes ----

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  // The name must be a real, non-empty string: null, an integer atom or an empty name is rejected,
  // and cbSize must match exactly.
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpszClassName == nullptr ||
      IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->lpszClassName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto record = std::make_shared<WindowClass>();
  record->name = windowClass->lpszClassName;
  record->style = windowClass->style;
  record->procedure = windowClass->lpfnWndProc;
  record->instance = windowClass->hInstance;
  record->icon = windowClass->hIcon;
  record->iconSmall = windowClass->hIconSm;
  record->cursor = windowClass->hCursor;
  record->background = windowClass->hbrBackground;
  UserState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // The duplicate check and the insertion happen under one lock, so two threads cannot register
    // the same name. Atoms come from a counter that only grows here.
    if (FindClassLocked(state, record->name.c_str())) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
    record->atom = state.nextAtom++;
    state.classes.push_back(record);
  }
  // Outside the lock: taking the lock file may wait a moment for a process
  // that is just looking at it.
  const int lock = AcquireClassLock(record->name);
  std::lock_guard<std::mutex> guard(state.lock);
  // The lock's value is written under the state lock, since the record is already in the shared
  // class list.
  record->instanceLock = lock;
  return record->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  UserState& state = State();
  std::shared_ptr<WindowClass> record;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    record = FindClassLocked(state, className);
    if (!record) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return FALSE;
    }
    // A class is refused while any of its windows is still alive, and the error leaves it
    // registered.
    if (record->windowCount > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    state.classes.erase(std::find(state.classes.begin(), state.classes.end(), record));
  }
  // Only a non-negative lock value is released, and this is done after the class has left the list
  // and outside the state lock.
  if (record->instanceLock >= 0) ReleaseClassLock(record->instanceLock, record->name);
  return TRUE;
}

ULONG_PTR SetClassLongPtrW(HWND handle, int index, LONG_PTR value) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> window = FindWindowLocked(state, handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // GCL_HICON is the only supported index. The icon is changed on the class, so every window of
  // that class sees the new value.
  if (index != GCL_HICON) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  const auto previous = reinterpret_cast<ULONG_PTR>(window->windowClass->icon);
  window->windowClass->icon = reinterpret_cast<HICON>(value);
  // The error is cleared so that a previous icon of null, which returns 0, can be told apart from
  // a failure.
  SetLastError(ERROR_SUCCESS);
  return previous;
}

// ---- creation and destruction ----

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  if ((style & WS_CHILD) != 0) {
    // Child windows are refused. Without a parent the error is ERROR_TLW_WITH_WSCHILD, and with
    // one it is ERROR_NOT_SUPPORTED.
    SetLastError(parent == nullptr ? ERROR_TLW_WITH_WSCHILD : ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  UserState& state = State();
  std::shared_ptr<WindowClass> windowClass;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // Only the class lookup holds the lock. Creation goes on unlocked, because the window
    // procedure it calls may call back into functions that take the same non-recursive mutex.
    windowClass = FindClassLocked(state, className);
  }
  if (!windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  return CreateTopLevelWindow(windowClass, exStyle, className, title, style, x, y, width, height, parent, menu,
                              instance, parameter);
}

HWND Platform::User::CreateTopLevelWindow(const std::shared_ptr<WindowClass>& windowClass, DWORD exStyle,
                                          LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                                          int height, HWND parent, HMENU menu, HINSTANCE instance,
                                          LPVOID parameter) {
  UserState& state = State();
  // The parent, which is stored as the owner, must still exist. Windows can only be made once
  // video is up and on the video thread.
  if (parent != nullptr && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!EnsureVideo()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (!IsVideoThread()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }

  const std::u16string titleText = title != nullptr ? std::u16string(title) : std::u16string();
  // A CW_USEDEFAULT width sets both width and height to the default. Negative sizes are then
  // clamped to 0.
  if (width == CW_USEDEFAULT) {
    width = kDefaultWidth;
    height = kDefaultHeight;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Only x is tested: x equal to CW_USEDEFAULT centres the window on both axes, whatever y holds.
  const bool defaultPlace = x == CW_USEDEFAULT;
  // The window is always created hidden. It is shown later only through ShowWindow, after
  // WM_CREATE has run.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if ((style & WS_THICKFRAME) != 0) flags |= SDL_WINDOW_RESIZABLE;
  if (!HasDecorations(style)) flags |= SDL_WINDOW_BORDERLESS;
  if ((exStyle & WS_EX_TOPMOST) != 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  const std::string titleUtf8 = Platform::Utf16ToUtf8(titleText);
  const char* utf8Title = titleUtf8.c_str();
  const int placeX = defaultPlace ? SDL_WINDOWPOS_CENTERED : x;
  const int placeY = defaultPlace ? SDL_WINDOWPOS_CENTERED : y;
  SDL_Window* sdl = nullptr;
  // A window that a Direct3D swap chain may present on must be able to take
  // the layer's GL context; where SDL cannot load GL the window is made
  // without it.
  if (WindowsTakeGl()) {
    // The GL-capable window is tried first, and the plain window is the fallback if that fails.
    sdl = SDL_CreateWindow(utf8Title, placeX, placeY, std::max(width, 1), std::max(height, 1),
                           flags | SDL_WINDOW_OPENGL);
  }
  if (sdl == nullptr) {
    sdl = SDL_CreateWindow(utf8Title, placeX, placeY, std::max(width, 1), std::max(height, 1), flags);
  }
  if (sdl == nullptr) {
    // Any SDL creation failure is reported as ERROR_NOT_ENOUGH_MEMORY.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  WatchWindow(sdl);
  int placedX = 0;
  int placedY = 0;
  // The position is read back because SDL picks it when the window is centred. The recorded
  // rectangle keeps the requested size, even 0, not the clamped SDL size.
  SDL_GetWindowPosition(sdl, &placedX, &placedY);

  auto window = std::make_shared<Window>();
  window->windowClass = windowClass;
  window->threadId = GetCurrentThreadId();
  // Visibility, minimised and maximised are kept in separate fields. StateStyle folds them back
  // into the style that GetWindowLongW reports.
  window->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  window->exStyle = exStyle;
  window->title = titleText;
  window->rect = RECT{placedX, placedY, placedX + width, placedY + height};
  window->sdl = sdl;
  window->sdlId = SDL_GetWindowID(sdl);
  // The parent argument becomes the owner, so DestroyWindow takes this window down with that
  // window.
  window->owner = parent;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // Handles come from a counter that steps by 2 and only grows here, so handles are not reused
    // while the state lives.
    window->handle = reinterpret_cast<HWND>(state.nextWindow);
    state.nextWindow += 2;
    state.windows.emplace(reinterpret_cast<std::uintptr_t>(window->handle), window);
    ++windowClass->windowCount;
    OwnQueueLocked(state);
  }
  const HWND handle = window->handle;

  CREATESTRUCTW create{};
  create.lpCreateParams = parameter;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cx = width;
  create.cy = height;
  create.x = placedX;
  create.y = placedY;
  create.style = static_cast<LONG>(style);
  create.lpszName = title;
  create.lpszClass = className;
  create.dwExStyle = exStyle;
  // When WM_NCCREATE returns 0, creation stops. The procedure gets WM_NCDESTROY but no WM_DESTROY,
  // and the record, surface, IME state and SDL window are removed by hand.
  if (CallWindowProcedure(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
    CallWindowProcedure(window, WM_NCDESTROY, 0, 0);
    SDL_Window* gone = nullptr;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      gone = ForgetWindowLocked(state, window);
    }
    Platform::Gdi::DropWindowSurface(handle);
    Platform::Imm::ForgetWindow(handle);
    SDL_DestroyWindow(gone);
    UnwatchWindow(window->sdlId);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // When WM_CREATE returns -1, the window goes through DestroyWindow, so the procedure sees
  // WM_DESTROY and WM_NCDESTROY.
  if (CallWindowProcedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(handle)) return nullptr;   // destroyed by its own WM_CREATE
  // The initial WM_SIZE and WM_MOVE carry the requested size and the placed position. For example,
  // 800x600 at 100,50 gives a WM_SIZE lParam of 0x02580320.
  CallWindowProcedure(window, WM_SIZE, SIZE_RESTORED, PackSize(width, height));
  CallWindowProcedure(window, WM_MOVE, 0, PackPoint(placedX, placedY));
  if ((style & WS_VISIBLE) != 0) {
    // WS_MAXIMIZE wins over WS_MINIMIZE when both are set.
    const int command =
        (style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) != 0 ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindow(handle, command);
  }
  // Checked again because ShowWindow calls the procedure, which may destroy the window.
  return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND handle) {
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return FALSE;
  UserState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // The flag turns re-entrant calls into no-ops, and setting visible to false stops UpdateWindow
    // from painting it during teardown.
    if (window->destroying) return TRUE;   // called again from its own WM_DESTROY
    window->destroying = true;
    window->visible = false;
  }
  if (window->sdl != nullptr) {
    BeforeHide(window->sdl);
    SDL_HideWindow(window->sdl);
  }
  // Owned windows go first, then the window itself, then its children.
  for (HWND owned : RelatedWindows(handle, false)) DestroyWindow(owned);
  CallWindowProcedure(window, WM_DESTROY, 0, 0);
  for (HWND child : RelatedWindows(handle, true)) DestroyWindow(child);
  // WM_NCDESTROY comes after the children are gone and before the record is forgotten, so the
  // handle still resolves inside it.
  CallWindowProcedure(window, WM_NCDESTROY, 0, 0);
  SDL_Window* sdl = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    sdl = ForgetWindowLocked(state, window);
  }
  // The window's renderer goes first: SDL would take it with the window. A
  // swap chain that drew on it finds no window from now on.
  Platform::Gdi::DropWindowSurface(handle);
  Platform::Gl::ForgetWindowTarget(handle);
  Platform::Imm::ForgetWindow(handle);
  if (sdl != nullptr) {   // a dialog's control has none
    SDL_DestroyWindow(sdl);
    UnwatchWindow(window->sdlId);
  }
  return TRUE;
}

BOOL IsWindow(HWND handle) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return FindWindowLocked(state, handle) ? TRUE : FALSE;
}

// ---- showing and activation ----

BOOL ShowWindow(HWND handle, int command) {
  // Returns whether the window was visible before the call, not whether this call succeeded.
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return FALSE;
  UserState& state = State();
  bool wasVisible = false;
  bool show = false;
  bool hide = false;
  ShowState before = ShowState::Normal;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    wasVisible = window->visible;
    before = window->show;
    switch (command) {
      case SW_HIDE:
        // Hiding clears foreground and active if this window held them, but leaves focus
        // untouched.
        hide = window->visible;
        window->visible = false;
        if (state.foreground == handle) state.foreground = nullptr;
        if (state.active == handle) state.active = nullptr;
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
      case SW_FORCEMINIMIZE:
        // Of the minimise commands, only SW_SHOWMINIMIZED activates the window.
        show = ShowLocked(state, *window, command == SW_SHOWMINIMIZED);
        window->show = ShowState::Minimized;
        break;
      case SW_SHOWMAXIMIZED:
        show = ShowLocked(state, *window, true);
        window->show = ShowState::Maximized;
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
        show = ShowLocked(state, *window, true);
        window->show = ShowState::Normal;
        break;
      case SW_SHOW:
      case SW_SHOWDEFAULT:
        // SW_SHOW and SW_SHOWDEFAULT keep the current show state, so no placement follows.
        show = ShowLocked(state, *window, true);
        break;
      case SW_SHOWNA:
      case SW_SHOWNOACTIVATE:
        show = ShowLocked(state, *window, false);
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        // An unknown command changes nothing and reports the previous visibility.
        return wasVisible ? TRUE : FALSE;
    }
  }
  if (hide) {
    BeforeHide(window->sdl);
    SDL_HideWindow(window->sdl);
  }
  if (show) SDL_ShowWindow(window->sdl);
  // Placement and the size messages happen only when the show state actually changed. WM_MOVE is
  // sent only if the origin moved, and WM_SIZE carries 0 for a minimised window.
  if (before != window->show) {
    const RECT placed = PlaceForShowState(handle, window, before);
    bool moved = false;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      moved = placed.left != window->rect.left || placed.top != window->rect.top;
      // A change of size makes the window need paint again, while a move alone does not.
      if (Width(placed) != Width(window->rect) || Height(placed) != Height(window->rect)) window->paintDue = true;
      window->rect = placed;
    }
    if (moved) CallWindowProcedure(window, WM_MOVE, 0, PackPoint(placed.left, placed.top));
    CallWindowProcedure(window, WM_SIZE, SizeKind(*window),
                        window->show == ShowState::Minimized ? 0 : PackSize(Width(placed), Height(placed)));
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND handle) {
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return FALSE;
  bool due = false;
  {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Only a visible window with a pending paint gets WM_PAINT.
    due = window->paintDue && window->visible;
  }
  if (due) {
    CallWindowProcedure(window, WM_PAINT, 0, 0);
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    window->paintDue = false;   // a procedure that does not paint is not asked again
  }
  return TRUE;
}

BOOL BringWindowToTop(HWND handle) {
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return FALSE;
  // This only raises the SDL window; foreground and active are left as they were.
  SDL_RaiseWindow(window->sdl);
  return TRUE;
}

BOOL SetForegroundWindow(HWND handle) {
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return FALSE;
  SDL_RaiseWindow(window->sdl);
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.foreground = handle;
  state.active = handle;
  return TRUE;
}

HWND GetForegroundWindow() {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // The stored handle may outlive its window, so it is returned only while it still resolves.
  return FindWindowLocked(state, state.foreground) ? state.foreground : nullptr;
}

HWND SetActiveWindow(HWND handle) {
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return nullptr;
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // The previous active window is returned only if it still exists.
  const HWND previous = FindWindowLocked(state, state.active) ? state.active : nullptr;
  state.active = handle;
  return previous;
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
  std::shared_ptr<Window> window = AnyWindow(handle);
  if (!window) return 0;
  // Every window belongs to this one process, so the process id is the caller's own.
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return window->threadId;
}

BOOL AttachThreadInput(DWORD attachThread, DWORD toThread, BOOL) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Succeeds only for two different threads that both already have queues.
  if (attachThread == toThread || QueueOfLocked(state, attachThread) == nullptr ||
      QueueOfLocked(state, toThread) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// ---- position and size ----

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return FALSE;
  // Hiding happens before the geometry change, and showing happens after it.
  if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(handle, SW_HIDE);
  UserState& state = State();
  bool moved = false;
  bool sized = false;
  RECT rect{};
  // Only HWND_TOPMOST and HWND_NOTOPMOST change anything. Any other insertAfter is treated as no
  // z-order change.
  const bool zOrder = (flags & SWP_NOZORDER) == 0 && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST);
  const bool topmost = insertAfter == HWND_TOPMOST;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (zOrder) window->exStyle = topmost ? (window->exStyle | WS_EX_TOPMOST) : (window->exStyle & ~WS_EX_TOPMOST);
    rect = window->rect;
    if ((flags & SWP_NOMOVE) == 0) {
      // A move keeps the current size, and a resize then keeps the new origin. For example,
      // {0,0,640,480} with 100,50,800,600 and no flags becomes {100,50,740,530} and then
      // {100,50,900,650}.
      rect = RECT{x, y, x + Width(rect), y + Height(rect)};
    }
    if ((flags & SWP_NOSIZE) == 0) {
      rect.right = rect.left + std::max(width, 0);
      rect.bottom = rect.top + std::max(height, 0);
    }
    moved = rect.left != window->rect.left || rect.top != window->rect.top;
    sized = Width(rect) != Width(window->rect) || Height(rect) != Height(window->rect);
    window->rect = rect;
    // SWP_NOREDRAW suppresses only the paint flag; the size still changes.
    if (sized && (flags & SWP_NOREDRAW) == 0) window->paintDue = true;
  }
  if (zOrder) SDL_SetWindowAlwaysOnTop(window->sdl, topmost ? SDL_TRUE : SDL_FALSE);
  // The SDL window is resized before it is moved, and the procedure hears of the move before the
  // size.
  if (sized) SDL_SetWindowSize(window->sdl, std::max<int>(Width(rect), 1), std::max<int>(Height(rect), 1));
  if (moved) SDL_SetWindowPosition(window->sdl, rect.left, rect.top);
  if (moved) CallWindowProcedure(window, WM_MOVE, 0, PackPoint(rect.left, rect.top));
  if (sized) CallWindowProcedure(window, WM_SIZE, SizeKind(*window), PackSize(Width(rect), Height(rect)));
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(handle, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
  return TRUE;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  // A repaint of FALSE becomes SWP_NOREDRAW, so paintDue is left unchanged.
  return SetWindowPos(handle, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
  std::shared_ptr<Window> window = AnyWindow(handle);
  if (!window || rect == nullptr) return FALSE;
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  *rect = ScreenRectLocked(state, *window);
  return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
  std::shared_ptr<Window> window = AnyWindow(handle);
  if (!window || rect == nullptr) return FALSE;
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  *rect = RECT{0, 0, Width(window->rect), Height(window->rect)};
  return TRUE;
}

BOOL ClientToScreen(HWND handle, LPPOINT point) {
  std::shared_ptr<Window> window = AnyWindow(handle);
  if (!window || point == nullptr) return FALSE;
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // The window's screen origin is added, or in ScreenToClient below subtracted. For example, a
  // client point 5,5 in a window at 100,50 maps to 105,55.
  const RECT screen = ScreenRectLocked(state, *window);
  point->x += screen.left;
  point->y += screen.top;
  return TRUE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point) {
  std::shared_ptr<Window> window = AnyWindow(handle);
  if (!window || point == nullptr) return FALSE;
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const RECT screen = ScreenRectLocked(state, *window);
  point->x -= screen.left;
  point->y -= screen.top;
  return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The rectangle is left as given, since no frame is added around the client area.
  return TRUE;
}

// ---- window longs and text ----

LONG SetWindowLongW(HWND handle, int index, LONG value) {
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return 0;
  UserState& state = State();
  // A unique_lock is used so the GWL_STYLE path can release it before calling SDL.
  std::unique_lock<std::mutex> guard(state.lock);
  const auto newValue = static_cast<DWORD>(value);
  switch (index) {
    case GWL_STYLE: {
      // The returned previous style includes the visible, minimised and maximised bits, while the
      // stored style drops any such bits the caller passes.
      const DWORD previous = window->style | StateStyle(*window);
      const DWORD style = newValue & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
      const bool changed = style != window->style;
      window->style = style;
      guard.unlock();
      // SDL's border and resizing are reapplied only when the stored style really changed.
      if (changed) ApplyFrameStyle(window->sdl, style);
      SetLastError(ERROR_SUCCESS);
      return static_cast<LONG>(previous);
    }
    case GWL_EXSTYLE: {
      const DWORD previous = window->exStyle;
      window->exStyle = newValue;
      // The error is cleared so a previous value of 0 is not mistaken for a failure.
      SetLastError(ERROR_SUCCESS);
      return static_cast<LONG>(previous);
    }
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG GetWindowLongW(HWND handle, int index) {
  // Reading is allowed from any thread, unlike SetWindowLongW.
  std::shared_ptr<Window> window = AnyWindow(handle);
  if (!window) return 0;
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(window->style | StateStyle(*window));
    case GWL_EXSTYLE: return static_cast<LONG>(window->exStyle);
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

BOOL SetWindowTextW(HWND handle, LPCWSTR text) {
  std::shared_ptr<Window> window = OwnWindow(handle);
  if (!window) return FALSE;
  const std::u16string title = text != nullptr ? std::u16string(text) : std::u16string();
  // The SDL title is set before the lock is taken, and the stored title is updated after it. A
  // null text gives an empty title.
  SDL_SetWindowTitle(window->sdl, Platform::Utf16ToUtf8(title).c_str());
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  window->title = title;
  return TRUE;
}
