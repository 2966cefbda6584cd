// user32 and gdi32 around the windows: display metrics and capabilities,
// system parameters, the cursor, the clipboard, message boxes, FindWindowW
// across processes, and the modules' export tables.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "User32Fixture.h"
#include "Win32Platform.h"

namespace MD_FILE_LOCAL {

using User32SystemTest = User32Test;

TEST_F(User32SystemTest, HeadlessDisplayMetrics) {
  // SDL's dummy driver: one 1024 x 768 display, DPI unknown.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1024);   // no task bar, no frame
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_MOUSEPRESENT), 1);
  EXPECT_EQ(GetSystemMetrics(4), 0);   // caption height: decorations are the desktop's

  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 768);
  EXPECT_EQ(GetDeviceCaps(screen, VREFRESH), 60);
  EXPECT_EQ(GetDeviceCaps(screen, 2), 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 0);   // a released DC is no DC
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x4444)), nullptr);

  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.left, 0);
  EXPECT_EQ(work.top, 0);
  EXPECT_EQ(work.right, 1024);
  EXPECT_EQ(work.bottom, 768);

  EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetStockObject(NULL_BRUSH) != nullptr, true);
  EXPECT_NE(GetStockObject(BLACK_BRUSH), GetStockObject(NULL_BRUSH));
  EXPECT_EQ(GetStockObject(17), nullptr);   // fonts come with the font layer
}

TEST_F(User32SystemTest, ScreenSaverIsThisProgramsAndTheLockTimeOutIsKept) {
  BOOL active = FALSE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
  EXPECT_TRUE(active);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_SENDWININICHANGE));
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
  EXPECT_FALSE(active);
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDWININICHANGE));
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());

  DWORD timeout = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
  const DWORD saved = timeout;
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(std::uintptr_t{0}), 0));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
  EXPECT_EQ(timeout, 0u);
  SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(std::uintptr_t{saved}), 0);

  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
  EXPECT_FALSE(SystemParametersInfoW(0x0068, 0, &timeout, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(User32SystemTest, CursorShowsWhileTheCountIsNotNegative) {
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)), nullptr);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // No cursor set hides it whatever the count.
  EXPECT_EQ(SetCursor(nullptr), arrow);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // A change made to SDL directly is undone by the next call, even one that
  // leaves the cursor's own state as it was.
  SDL_ShowCursor(SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), 1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(ShowCursor(FALSE), 0);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  SDL_ShowCursor(SDL_ENABLE);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(User32SystemTest, CursorPositionIsInScreenCoordinates) {
  HWND window = Create(WS_POPUP | WS_VISIBLE);   // at (100, 50)
  ASSERT_NE(window, nullptr);
  Collect();
  ASSERT_TRUE(SetCursorPos(150, 80));
  POINT point{};
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 150);
  EXPECT_EQ(point.y, 80);
  RECT clip{100, 50, 420, 290};
  EXPECT_TRUE(ClipCursor(&clip));
  SDL_Rect const* area = SDL_GetWindowMouseRect(Platform::User::SdlWindowOf(window));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->x, 0);
  EXPECT_EQ(area->y, 0);
  EXPECT_EQ(area->w, 320);
  EXPECT_EQ(area->h, 240);
  EXPECT_TRUE(ClipCursor(nullptr));
  EXPECT_EQ(SDL_GetWindowMouseRect(Platform::User::SdlWindowOf(window)), nullptr);
}

// Puts text on the clipboard the way the library does.
void WriteClipboard(const std::u16string& text) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, (text.size() + 1) * sizeof(WCHAR));
  ASSERT_NE(block, nullptr);
  auto* units = static_cast<WCHAR*>(GlobalLock(block));
  text.copy(units, text.size());
  units[text.size()] = 0;
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  ASSERT_TRUE(CloseClipboard());
}

TEST_F(User32SystemTest, ClipboardRoundTrip) {
  const std::u16string text = u"漢字\r\nabc";
  WriteClipboard(text);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));

  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GlobalSize(data), 16u);   // seven units and the terminator
  const auto* units = static_cast<const WCHAR*>(GlobalLock(data));
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(std::u16string(units), text);
  GlobalUnlock(data);
  ASSERT_TRUE(CloseClipboard());

  // A block without a terminator ends with the block.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3 * sizeof(WCHAR));
  auto* raw = static_cast<WCHAR*>(GlobalLock(block));
  raw[0] = u'x';
  raw[1] = u'y';
  raw[2] = u'z';
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(GlobalLock(data))), u"xyz");
  GlobalUnlock(data);
  // Emptied, the clipboard has no text.
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(User32SystemTest, ClipboardHasOneOpenerAtATime) {
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  BOOL otherOpened = TRUE;
  DWORD otherError = 0;
  std::thread other([&] {
    otherOpened = OpenClipboard(nullptr);
    otherError = GetLastError();
  });
  other.join();
  EXPECT_FALSE(otherOpened);
  EXPECT_EQ(otherError, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(User32SystemTest, HeadlessMessageBoxesPrintAndAnswerTheDefaultButton) {
  struct Case {
    UINT type;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},   // past the last button: the first
      {MB_RETRYCANCEL, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const int answer = MessageBoxW(nullptr, u"本文 text", u"題 Caption", c.type);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer) << c.type;
    EXPECT_EQ(printed, "題 Caption: 本文 text\n");
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: \n");
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 7), 0);   // no such button set
}

TEST_F(User32SystemTest, FindWindowSeesOurWindowsByClassAndTitle) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(SetWindowTextW(window, u"Game Title"));
  EXPECT_EQ(FindWindowW(className_.c_str(), nullptr), window);
  std::u16string upper = className_;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  EXPECT_EQ(FindWindowW(upper.c_str(), nullptr), window);
  EXPECT_EQ(FindWindowW(nullptr, u"game title"), window);
  EXPECT_EQ(FindWindowW(className_.c_str(), u"Game Title"), window);
  EXPECT_EQ(FindWindowW(className_.c_str(), u"Other"), nullptr);
  EXPECT_EQ(FindWindowW(u"Shell_TrayWnd", nullptr), nullptr);
  DestroyWindow(window);
  EXPECT_EQ(FindWindowW(className_.c_str(), nullptr), nullptr);   // our own class, no window
}

// A game folder of its own for each use.
class GameFolder {
 public:
  GameFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mdfind-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) host_ = pattern;
  }
  ~GameFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(host_, ignored);
  }
  std::u16string Windows() const { return Platform::FromHostPath(host_); }

 private:
  std::string host_;
};

// A child process that registers `className` in the current game folder and
// waits; returns its id, or -1.
pid_t StartHolder(const char16_t* className) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.lpszClassName = className;
    const char answer = RegisterClassExW(&windowClass) != 0 ? '1' : '0';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  const bool registered = read(ready[0], &answer, 1) == 1 && answer == '1';
  close(ready[0]);
  if (!registered && child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

TEST(User32FindWindowTest, SeesTheClassOfAnotherProcessOfTheSameGameFolder) {
  GameFolder game;
  GameFolder otherGame;
  Platform::SetGameFolder(game.Windows().c_str());
  ASSERT_EQ(FindWindowW(u"MdDoubleStart", nullptr), nullptr);

  const pid_t holder = StartHolder(u"MdDoubleStart");
  ASSERT_GT(holder, 0);
  const HWND found = FindWindowW(u"mddoublestart", nullptr);
  EXPECT_NE(found, nullptr);
  EXPECT_FALSE(IsWindow(found));   // only good for comparing
  // Which process holds it, and the lock file, for the user to act on.
  std::string lockPath;
  long holderId = 0;
  ASSERT_TRUE(Platform::LastForeignClassHolder(&lockPath, &holderId));
  EXPECT_EQ(holderId, static_cast<long>(holder));
  EXPECT_TRUE(std::filesystem::is_regular_file(lockPath)) << lockPath;
  EXPECT_EQ(FindWindowW(u"MdDoubleStart", u"Any Title"), nullptr);
  EXPECT_EQ(FindWindowW(u"MdOtherClass", nullptr), nullptr);

  // Registering the class here too is allowed; the other process still shows.
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &DefWindowProcW;
  windowClass.lpszClassName = u"MdDoubleStart";
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
  EXPECT_EQ(FindWindowW(u"MdDoubleStart", nullptr), found);
  EXPECT_TRUE(UnregisterClassW(u"MdDoubleStart", nullptr));

  // Another game's folder does not meet it.
  Platform::SetGameFolder(otherGame.Windows().c_str());
  EXPECT_EQ(FindWindowW(u"MdDoubleStart", nullptr), nullptr);

  // A process that dies, however it dies, leaves nothing behind.
  Platform::SetGameFolder(game.Windows().c_str());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(FindWindowW(u"MdDoubleStart", nullptr), nullptr);

  // And the class is free for this process, which another process then sees
  // (one started before the registration, so it has no copy of it).
  int go[2];
  int seen[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(seen), 0);
  const pid_t looker = fork();
  if (looker == 0) {
    close(go[1]);
    close(seen[0]);
    char start = 0;
    if (read(go[0], &start, 1) != 1) _exit(1);
    const char answer = FindWindowW(u"MdDoubleStart", nullptr) != nullptr ? '1' : '0';
    _exit(write(seen[1], &answer, 1) == 1 ? 0 : 1);
  }
  close(go[0]);
  close(seen[1]);
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
  EXPECT_EQ(write(go[1], "g", 1), 1);
  char answer = 0;
  EXPECT_EQ(read(seen[0], &answer, 1), 1);
  close(go[1]);
  close(seen[0]);
  waitpid(looker, nullptr, 0);
  EXPECT_EQ(answer, '1');
  EXPECT_TRUE(UnregisterClassW(u"MdDoubleStart", nullptr));
  Platform::SetGameFolder(nullptr);
}

// A process the player forked (a message box's helper is one) shares the
// lock it inherited: it must not keep the class once the player is killed.
// The child reports itself once its fork has returned in it, which is after
// it let go of the inherited lock; a report from the player could come
// before the child has run at all.
TEST(User32FindWindowTest, AKilledPlayersChildDoesNotKeepItsClass) {
  GameFolder game;
  Platform::SetGameFolder(game.Windows().c_str());
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t player = fork();
  if (player == 0) {
    close(report[0]);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.lpszClassName = u"MdKilledPlayer";
    if (RegisterClassExW(&windowClass) == 0) _exit(1);
    const pid_t child = fork();
    if (child < 0) _exit(1);
    if (child == 0) {
      const pid_t self = getpid();
      if (write(report[1], &self, sizeof self) != sizeof self) _exit(1);
      for (;;) pause();
    }
    for (;;) pause();
  }
  ASSERT_GT(player, 0);
  close(report[1]);
  pid_t child = 0;
  const bool reported = read(report[0], &child, sizeof child) == sizeof child;
  close(report[0]);
  EXPECT_NE(FindWindowW(u"MdKilledPlayer", nullptr), nullptr);   // while the player runs
  kill(player, SIGKILL);
  waitpid(player, nullptr, 0);
  ASSERT_TRUE(reported);
  ASSERT_GT(child, 0);
  EXPECT_EQ(kill(child, 0), 0);   // the child still runs
  EXPECT_EQ(FindWindowW(u"MdKilledPlayer", nullptr), nullptr);
  kill(child, SIGKILL);
  Platform::SetGameFolder(nullptr);
}

TEST(User32ModuleTest, TheWindowModulesAnswerByName) {
  struct Case {
    const char* module;
    const PlatformModule* expected;
    const char* function;
    FARPROC address;
  };
  const Case cases[] = {
      {"User32.dll", &g_User32Module, "CreateWindowExW", PlatformProc(&CreateWindowExW)},
      {"USER32", &g_User32Module, "PeekMessageW", PlatformProc(&PeekMessageW)},
      {"user32.dll", &g_User32Module, "CreateWindowExA", nullptr},
      {"user32.dll", &g_User32Module, "SetWindowRgn", nullptr},
      {"gdi32.dll", &g_Gdi32Module, "GetDeviceCaps", PlatformProc(&GetDeviceCaps)},
      {"gdi32.dll", &g_Gdi32Module, "TextOutW", PlatformProc(&TextOutW)},
      {"gdi32.dll", &g_Gdi32Module, "BitBlt", nullptr},
      {"ole32.dll", &g_Ole32Module, "CoCreateInstance", PlatformProc(&CoCreateInstance)},
      {"Ole32.dll", &g_Ole32Module, "PropVariantClear", nullptr},
      {"kernel32.dll", &g_Kernel32Module, "GetVersionExW", PlatformProc(&GetVersionExW)},
      {"kernel32.dll", &g_Kernel32Module, "VerifyVersionInfoA", nullptr},
  };
  for (const Case& c : cases) {
    HMODULE module = LoadLibraryA(c.module);
    EXPECT_EQ(module, c.expected) << c.module;
    if (module == nullptr) continue;
    EXPECT_EQ(GetProcAddress(module, c.function), c.address) << c.module << " " << c.function;
    FreeLibrary(module);
  }
}

}  // namespace
