// The wrappers of the window, message, version and registry functions: the
// wide path through our layer, and the ANSI path of a system without working
// wide functions, where texts are converted and numbers carried in name
// pointers pass unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "MdBase.h"
#include "MdChar.h"
#include "MdWinAPI.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// What the ANSI forms were given.
struct AnsiCalls {
  std::string className;
  std::string title;
  std::string text;
  std::string caption;
  std::string menuName;
  // The pointer fields keep the raw argument rather than its text, because it may carry a number
  // made with MAKEINTRESOURCE that must not be read as a string.
  LPCSTR classPointer = nullptr;
  LPCSTR menuPointer = nullptr;
  LPCSTR cursorName = nullptr;
  std::string servicePack;
  UINT style = 0;
};
// Shared by the fakes and the tests; SetUp resets it so a value left by an earlier call cannot
// satisfy a check.
AnsiCalls g_ansi;

// A null argument becomes "(null)" so a test can tell it from an empty string.
std::string Text(LPCSTR text) { return text != nullptr ? std::string(text) : std::string("(null)"); }

HWND FakeFindWindowA(LPCSTR className, LPCSTR title) {
  g_ansi.className = Text(className);
  g_ansi.title = Text(title);
  // Each fake returns its own handle value so a test can see the wrapper passes the ANSI result
  // back unchanged.
  return reinterpret_cast<HWND>(std::uintptr_t{0x1234});
}

int FakeMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  g_ansi.text = Text(text);
  g_ansi.caption = Text(caption);
  g_ansi.style = type;
  return IDNO;
}

HWND FakeCreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int, int, int, int, HWND, HMENU,
                         HINSTANCE, LPVOID) {
  // Stored as a pointer, since the class may be an atom.
  g_ansi.classPointer = className;
  g_ansi.title = Text(title);
  g_ansi.style = style;
  return reinterpret_cast<HWND>(std::uintptr_t{0x5678});
}

ATOM FakeRegisterClassExA(const WNDCLASSEXA* record) {
  // The menu name in the record may be a resource number, so its pointer is kept as is.
  g_ansi.menuPointer = record->lpszMenuName;
  g_ansi.className = Text(record->lpszClassName);
  g_ansi.style = record->style;
  return 77;
}

HCURSOR FakeLoadCursorA(HINSTANCE, LPCSTR name) {
  g_ansi.cursorName = name;
  return reinterpret_cast<HCURSOR>(std::uintptr_t{0x99});
}

BOOL FakeGetVersionExA(LPOSVERSIONINFOA info) {
  // Only the two ANSI record sizes are accepted, so a wrapper must pass the A size matching the W
  // record it was given.
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA)) {
    return FALSE;
  }
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = 2;
  const std::string pack = "Service Pack 1";
  // copy does not write a terminator, so the next line adds it.
  pack.copy(info->szCSDVersion, pack.size());
  info->szCSDVersion[pack.size()] = 0;
  // The extended fields are written only when the size says the record is extended.
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
    reinterpret_cast<OSVERSIONINFOEXA*>(info)->wServicePackMajor = 1;
    reinterpret_cast<OSVERSIONINFOEXA*>(info)->wProductType = 1;
  }
  return TRUE;
}

BOOL FakeVerifyVersionInfoA(OSVERSIONINFOEXA* info, DWORD, DWORDLONG) {
  g_ansi.servicePack = info->szCSDVersion;
  // Succeeds only for major version 6, so the wrapper must carry the numbers into the ANSI record
  // too.
  return info->dwMajorVersion == 6 ? TRUE : FALSE;
}

template <typename F>
FARPROC Untyped(F* function) {
  // Going through a plain function pointer type lets fakes of any signature fill FARPROC entries;
  // the GetVersionExA entry takes its fake directly.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Every wrapper takes its ANSI path with UTF-8 as the library character
// code; the wide entries are taken away so that a wrapper still calling one
// would fail.
class WinApiAnsiWrapperTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeWinApiTablePresent();
    savedCode_ = GetLibraryCharCode();
    SetCharCodeFormatPublic(MD_CHARCODE_UTF8);
    saved_ = WinAPIData;
    WinAPIData.UseWideFlag = 0;
    WinAPIData.FindWindowWFunc = nullptr;
    WinAPIData.MessageBoxWFunc = nullptr;
    WinAPIData.CreateWindowExWFunc = nullptr;
    WinAPIData.RegisterClassExWFunc = nullptr;
    WinAPIData.LoadCursorWFunc = nullptr;
    WinAPIData.GetVersionExWFunc = nullptr;
    WinAPIData.VerifyVersionInfoWFunc = nullptr;
    // The ANSI entries are replaced with fakes that record what they were given, so the tests
    // check the converted arguments without calling the system.
    WinAPIData.FindWindowAFunc = Untyped(&FakeFindWindowA);
    WinAPIData.MessageBoxAFunc = Untyped(&FakeMessageBoxA);
    WinAPIData.CreateWindowExAFunc = Untyped(&FakeCreateWindowExA);
    WinAPIData.RegisterClassExAFunc = Untyped(&FakeRegisterClassExA);
    WinAPIData.LoadCursorAFunc = Untyped(&FakeLoadCursorA);
    WinAPIData.GetVersionExAFunc = &FakeGetVersionExA;
    WinAPIData.VerifyVersionInfoAFunc = Untyped(&FakeVerifyVersionInfoA);
    g_ansi = AnsiCalls{};
  }
  // Restores the table and the library code whatever the test changed.
  void TearDown() override {
    WinAPIData = saved_;
    SetCharCodeFormatPublic(savedCode_);
  }

  WinApiTable saved_{};
  int savedCode_ = 0;
};

// Wide texts must reach the ANSI forms as UTF-8, line breaks included, and a null title must stay
// null instead of becoming an empty string.
TEST_F(WinApiAnsiWrapperTest, TextsAreConvertedToTheLibraryCode) {
  EXPECT_EQ(WinFindWindow(u"漢字クラス", nullptr), reinterpret_cast<HWND>(std::uintptr_t{0x1234}));
  EXPECT_EQ(g_ansi.className, "漢字クラス");
  EXPECT_EQ(g_ansi.title, "(null)");

  EXPECT_EQ(WinMessageBox(nullptr, u"本文\r\n二行目", u"題名", MB_YESNO), IDNO);
  EXPECT_EQ(g_ansi.text, "本文\r\n二行目");
  EXPECT_EQ(g_ansi.caption, "題名");
  EXPECT_EQ(g_ansi.style, MB_YESNO);
}

TEST_F(WinApiAnsiWrapperTest, NumbersInNamePointersPassUnchanged) {
  // A class given as an atom, a menu and a cursor given as resource numbers.
  EXPECT_EQ(WinCreateWindowEx(0, MAKEINTRESOURCEW(77), u"ゲーム", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                              nullptr),
            reinterpret_cast<HWND>(std::uintptr_t{0x5678}));
  // The atom arrives as the same pointer value, not as converted text.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_ansi.classPointer), 77u);
  EXPECT_EQ(g_ansi.title, "ゲーム");
  EXPECT_EQ(g_ansi.style, WS_POPUP);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpszMenuName = MAKEINTRESOURCEW(5);
  windowClass.lpszClassName = u"D123987X";
  EXPECT_EQ(WinRegisterClassEx(&windowClass), 77);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_ansi.menuPointer), 5u);
  EXPECT_EQ(g_ansi.className, "D123987X");
  EXPECT_EQ(g_ansi.style, CS_HREDRAW | CS_VREDRAW);

  EXPECT_EQ(WinLoadCursor(nullptr, IDC_ARROW), reinterpret_cast<HCURSOR>(std::uintptr_t{0x99}));
  // IDC_ARROW is resource number 32512 and must reach the ANSI form as that pointer value.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_ansi.cursorName), 32512u);
}

// The wrapper must hand the ANSI form a record of matching size and copy the numbers, the service
// pack text and, for the extended record, its extra fields back into the wide record; a null
// record fails.
TEST_F(WinApiAnsiWrapperTest, VersionRecordsCarryTheServicePackText) {
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof(ex);
  ASSERT_TRUE(WinGetVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwBuildNumber, 7601u);
  EXPECT_EQ(std::u16string(ex.szCSDVersion), u"Service Pack 1");
  EXPECT_EQ(ex.wServicePackMajor, 1);
  EXPECT_EQ(ex.wProductType, 1);

  OSVERSIONINFOW plain{};
  plain.dwOSVersionInfoSize = sizeof(plain);
  ASSERT_TRUE(WinGetVersionEx(&plain));
  EXPECT_EQ(std::u16string(plain.szCSDVersion), u"Service Pack 1");
  EXPECT_FALSE(WinGetVersionEx(nullptr));

  // A non-ASCII letter checks that the text is converted to UTF-8 on the way into
  // VerifyVersionInfoA.
  ex.szCSDVersion[0] = u'É';
  ex.szCSDVersion[1] = 0;
  EXPECT_TRUE(WinVerifyVersionInfo(&ex, VER_MAJORVERSION, 0));
  EXPECT_EQ(g_ansi.servicePack, "É");
}

// Without the fixture the loaded table and its wide entries are used as the layer provides them.
TEST(WinApiWrapperTest, VersionThroughTheLayer) {
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof(ex);
  ASSERT_TRUE(WinGetVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_FALSE(WinGetVersionEx(nullptr));
}

TEST(WinApiWrapperTest, RegistryAnswersThatNoKeyExists) {
  // The key starts non-null so the test shows the wrapper writes null on failure.
  HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1});
  // Opens report 2, the not-found code; enumeration reports 259, no more items, and leaves an
  // empty name; a value query reports 2.
  EXPECT_EQ(WinRegOpenKey(nullptr, u"Software", &key), 2);
  EXPECT_EQ(key, nullptr);
  key = reinterpret_cast<HKEY>(std::uintptr_t{1});
  EXPECT_EQ(WinRegOpenKeyEx(nullptr, u"Software", 0, 0x20019, &key), 2);
  EXPECT_EQ(key, nullptr);
  WCHAR name[8] = {u'x', 0};
  EXPECT_EQ(WinRegEnumKey(nullptr, 0, name, 8), 259);
  EXPECT_EQ(name[0], 0);
  DWORD size = 4;
  EXPECT_EQ(WinRegQueryValueEx(nullptr, u"Value", nullptr, nullptr, nullptr, &size), 2);
}

}  // namespace
