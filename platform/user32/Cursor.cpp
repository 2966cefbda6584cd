// The cursor: a show count and the cursor set, applied to SDL's cursor; the
// pointer's position in screen coordinates, moving it, and confining it.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "SdlVideo.h"
#include "UserState.h"
#include "Win32Kernel.h"

using namespace Platform::User;

namespace {

// The system's arrow cursor and application icon: the only cursor and icon
// handles there are. The arrow is SDL's default cursor.
struct SystemImage {
  int id;
};
SystemImage g_arrow{32512};
SystemImage g_applicationIcon{32512};

HCURSOR ArrowCursor() { return reinterpret_cast<HCURSOR>(&g_arrow); }

struct CursorState {
  std::mutex lock;
  int showCount = 0;                  // the cursor shows while this is not negative
  HCURSOR current = ArrowCursor();    // null: no cursor
};

CursorState& Cursor() {
  static CursorState* cursor = new CursorState;
  return *cursor;
}

// SDL's cursor follows the show count and the cursor set. Cursor lock held.
// Only what differs from SDL's own state goes to SDL: each setting call
// redefines the cursor on every window and flushes the display connection,
// and the library shows or hides the cursor at every message pump. SDL is
// asked, not a copy of ours, so a change made to SDL directly is still undone.
void ApplyCursorLocked(const CursorState& cursor) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  const bool visible = cursor.showCount >= 0 && cursor.current != nullptr;
  if (visible && SDL_GetCursor() != SDL_GetDefaultCursor()) SDL_SetCursor(SDL_GetDefaultCursor());
  const int wanted = visible ? SDL_ENABLE : SDL_DISABLE;
  if (SDL_ShowCursor(SDL_QUERY) != wanted) SDL_ShowCursor(wanted);
}

// Our window that holds the screen point, else the foreground window, else
// any visible window of ours; null when there is none.
std::shared_ptr<Window> WindowForPoint(UserState& state, LONG x, LONG y) {
  std::shared_ptr<Window> fallback = FindWindowLocked(state, state.foreground);
  for (const auto& entry : state.windows) {
    const Window& window = *entry.second;
    if (!window.visible || window.destroying || window.sdl == nullptr) continue;
    if (x >= window.rect.left && x < window.rect.right && y >= window.rect.top && y < window.rect.bottom) {
      return entry.second;
    }
    if (!fallback) fallback = entry.second;
  }
  return fallback;
}

bool IsNamedResource(LPCWSTR name, WORD id) { return IS_INTRESOURCE(name) && reinterpret_cast<std::uintptr_t>(name) == id; }

}  // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance == nullptr && IsNamedResource(name, 32512)) return ArrowCursor();
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (instance == nullptr && IsNamedResource(name, 32512)) return reinterpret_cast<HICON>(&g_applicationIcon);
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

int ShowCursor(BOOL show) {
  CursorState& cursor = Cursor();
  std::lock_guard<std::mutex> guard(cursor.lock);
  cursor.showCount += show ? 1 : -1;
  ApplyCursorLocked(cursor);
  return cursor.showCount;
}

HCURSOR SetCursor(HCURSOR newCursor) {
  CursorState& cursor = Cursor();
  std::lock_guard<std::mutex> guard(cursor.lock);
  const HCURSOR previous = cursor.current;
  cursor.current = newCursor;
  ApplyCursorLocked(cursor);
  return previous;
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UserState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    *point = state.cursor;
    if (state.cursorInside) return TRUE;
  }
  // Outside our windows SDL's events say nothing of the pointer; the desktop
  // can tell where it is on X11.
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    point->x = x;
    point->y = y;
  }
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  UserState& state = State();
  SDL_Window* target = nullptr;
  int relativeX = 0;
  int relativeY = 0;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<Window> window = WindowForPoint(state, x, y);
    if (window) {
      target = window->sdl;
      relativeX = x - window->rect.left;
      relativeY = y - window->rect.top;
    }
    state.cursor = POINT{x, y};
    state.cursorInside = window && x >= window->rect.left && x < window->rect.right && y >= window->rect.top &&
                         y < window->rect.bottom;
  }
  if (target != nullptr) {
    SDL_WarpMouseInWindow(target, relativeX, relativeY);
  } else if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    SDL_WarpMouseGlobal(x, y);
  }
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  UserState& state = State();
  struct Confinement {
    SDL_Window* window;
    SDL_Rect area;
    bool confined;
  };
  std::vector<Confinement> changes;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<Window> chosen = rect != nullptr ? WindowForPoint(state, rect->left, rect->top) : nullptr;
    for (const auto& entry : state.windows) {
      const Window& window = *entry.second;
      if (window.sdl == nullptr || window.destroying) continue;
      Confinement change{window.sdl, SDL_Rect{}, false};
      if (entry.second == chosen) {
        // The part of the rectangle that lies on the window, in its own coordinates.
        const LONG left = std::max(rect->left, window.rect.left);
        const LONG top = std::max(rect->top, window.rect.top);
        const LONG right = std::min(rect->right, window.rect.right);
        const LONG bottom = std::min(rect->bottom, window.rect.bottom);
        if (right > left && bottom > top) {
          change.area = SDL_Rect{left - window.rect.left, top - window.rect.top, right - left, bottom - top};
          change.confined = true;
        }
      }
      changes.push_back(change);
    }
  }
  // Only a change goes to SDL, which regrabs the pointer and flushes the
  // display connection each time; the engine confines or frees the cursor at
  // every frame.
  for (const Confinement& change : changes) {
    const SDL_Rect* current = SDL_GetWindowMouseRect(change.window);
    const bool same = change.confined ? current != nullptr && SDL_RectEquals(current, &change.area) : current == nullptr;
    if (!same) SDL_SetWindowMouseRect(change.window, change.confined ? &change.area : nullptr);
  }
  return TRUE;
}
