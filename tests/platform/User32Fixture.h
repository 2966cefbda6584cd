// Windows of user32 under SDL's dummy video driver: a class of its own per
// test with a procedure that records every message it receives, and helpers
// that push SDL events and take the messages they become.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "SdlVideo.h"
#include "Win32.h"

struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class User32Test : public ::testing::Test {
 protected:
  // What the procedure received, in order.
  static std::vector<Received>& Log() {
    static std::vector<Received> log;
    return log;
  }
  // Called for WM_SIZING with the proposed rectangle, to edit it.
  static std::function<void(WPARAM edge, RECT* proposed)>& SizingHook() {
    static std::function<void(WPARAM, RECT*)> hook;
    return hook;
  }

  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Log().push_back(Received{window, message, wParam, lParam});
    if (message == WM_SIZING && SizingHook()) SizingHook()(wParam, reinterpret_cast<RECT*>(lParam));
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(Platform::User::EnsureVideo());
    static int serial = 0;
    className_ = u"MdUser32Test";
    for (char c : std::to_string(++serial)) className_.push_back(static_cast<char16_t>(c));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = className_.c_str();
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    Collect();   // whatever earlier tests left behind
    Log().clear();
  }

  void TearDown() override {
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    Collect();
    EXPECT_TRUE(UnregisterClassW(className_.c_str(), nullptr));
    SizingHook() = nullptr;
  }

  HWND Create(DWORD style = WS_POPUP | WS_CAPTION, int x = 100, int y = 50, int width = 640, int height = 480) {
    HWND window = CreateWindowExW(0, className_.c_str(), u"Test", style, x, y, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window != nullptr) windows_.push_back(window);
    return window;
  }

  static Uint32 SdlId(HWND window) { return SDL_GetWindowID(Platform::User::SdlWindowOf(window)); }

  static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); }
  static void PushWindowEvent(HWND window, Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SdlId(window);
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    Push(event);
  }

  // The desktop moved or resized the window: SDL takes the new place or size
  // first and then reports it, as its drivers do.
  static void DesktopMoves(HWND window, int x, int y) {
    SDL_SetWindowPosition(Platform::User::SdlWindowOf(window), x, y);
    PushWindowEvent(window, SDL_WINDOWEVENT_MOVED, x, y);
  }
  static void DesktopResizes(HWND window, int width, int height) {
    SDL_SetWindowSize(Platform::User::SdlWindowOf(window), width, height);
    PushWindowEvent(window, SDL_WINDOWEVENT_RESIZED, width, height);
  }

  // Takes every queued message of the thread without dispatching it (a
  // WM_PAINT is dispatched, since it stays until painted).
  static std::vector<MSG> Collect() {
    std::vector<MSG> taken;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      taken.push_back(message);
      if (message.message == WM_PAINT) DispatchMessageW(&message);
    }
    return taken;
  }
  // The same, dispatching each message as a program's loop does.
  static std::vector<MSG> Pump() {
    std::vector<MSG> taken;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      taken.push_back(message);
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return taken;
  }
  // The messages of one kind among those taken.
  static std::vector<MSG> Only(const std::vector<MSG>& messages, UINT kind) {
    std::vector<MSG> found;
    for (const MSG& message : messages) {
      if (message.message == kind) found.push_back(message);
    }
    return found;
  }
  static std::vector<Received> ReceivedOf(UINT kind) {
    std::vector<Received> found;
    for (const Received& entry : Log()) {
      if (entry.message == kind) found.push_back(entry);
    }
    return found;
  }

  std::u16string className_;
  std::vector<HWND> windows_;
};
