// user32's pump: SDL events pushed as a desktop would send them, and the
// messages a Windows program receives for them.
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "InputState.h"
#include "OutsideDestroy.h"
#include "User32Fixture.h"
#include "Win32Imm.h"
#include "Win32Input.h"

namespace MD_FILE_LOCAL {

using User32EventTest = User32Test;

LPARAM Pair(int low, int high) { return MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high)); }

SDL_Event KeyEvent(HWND window, bool down, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                   Uint8 repeat = 0) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = SDL_GetWindowID(Platform::User::SdlWindowOf(window));
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

TEST_F(User32EventTest, KeysBecomeKeyMessagesWithTheirVirtualKeys) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    WPARAM virtualKey;
  };
  const Case cases[] = {
      {SDL_SCANCODE_Z, SDLK_z, 0x5A},          {SDL_SCANCODE_5, SDLK_5, 0x35},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 0x20},  {SDL_SCANCODE_UP, SDLK_UP, 0x26},
      {SDL_SCANCODE_F5, SDLK_F5, 0x74},        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0x0D},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0x10},  // the shared Shift, Control and Alt keys
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0x11},  {SDL_SCANCODE_LALT, SDLK_LALT, 0x12},
  };
  for (const Case& c : cases) {
    Push(KeyEvent(window, true, c.scancode, c.sym));
    Push(KeyEvent(window, true, c.scancode, c.sym, KMOD_NONE, 1));
    Push(KeyEvent(window, false, c.scancode, c.sym));
    const std::vector<MSG> taken = Collect();
    const std::vector<MSG> downs = Only(taken, WM_KEYDOWN);
    const std::vector<MSG> ups = Only(taken, WM_KEYUP);
    ASSERT_EQ(downs.size(), 2u) << c.scancode;
    ASSERT_EQ(ups.size(), 1u) << c.scancode;
    EXPECT_EQ(downs[0].hwnd, window);
    EXPECT_EQ(downs[0].wParam, c.virtualKey) << c.scancode;
    EXPECT_EQ(downs[0].lParam, 1);                       // a fresh press
    EXPECT_EQ(downs[1].lParam, 1 | (LPARAM{1} << 30));   // a repeat: it was down
    EXPECT_EQ(ups[0].wParam, c.virtualKey);
    EXPECT_EQ(ups[0].lParam, 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
  }
}

TEST_F(User32EventTest, KeyStatesFollowTheDeliveredEvents) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  Push(KeyEvent(window, true, SDL_SCANCODE_Z, SDLK_z));
  Collect();
  BYTE states[256] = {};
  ASSERT_TRUE(GetKeyboardState(states));
  EXPECT_EQ(states[0x5A] & 0x80, 0x80);
  Push(KeyEvent(window, false, SDL_SCANCODE_Z, SDLK_z));
  Collect();
  ASSERT_TRUE(GetKeyboardState(states));
  EXPECT_EQ(states[0x5A] & 0x80, 0);
}

// A program reads the keys once per frame; a tap whose press and release
// both arrive before the next read must still be read as down, once, by
// every reader (GetKeyboardState and each DirectInput device on its own).
TEST_F(User32EventTest, ATapBetweenTwoReadsIsReadAsDownOncePerReader) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  void* object = nullptr;
  ASSERT_EQ(Platform::Input::CreateDirectInput8(IID_IDirectInput8W, &object), S_OK);
  auto* input = static_cast<IDirectInput8W*>(object);
  ASSERT_EQ(input->Initialize(nullptr, 0x0800), DI_OK);
  IDirectInputDevice8W* keyboard = nullptr;
  IDirectInputDevice8W* mouse = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
  for (IDirectInputDevice8W* device : {keyboard, mouse}) {
    ASSERT_EQ(device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
  }
  // Taps already read by an earlier test are no business of this one.
  BYTE states[256] = {};
  BYTE keys[256] = {};
  DIMOUSESTATE2 buttons{};
  ASSERT_TRUE(GetKeyboardState(states));
  ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
  ASSERT_EQ(mouse->GetDeviceState(sizeof(buttons), &buttons), DI_OK);

  // Eight taps of the arrow keys, one per frame: each frame reads exactly
  // its own key (DirectInput code and virtual key), then nothing.
  struct Tap {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    BYTE virtualKey;
    BYTE directInputKey;
  };
  const Tap taps[] = {
      {SDL_SCANCODE_UP, SDLK_UP, 0x26, 0xC8},      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0x27, 0xCD},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 0x28, 0xD0},  {SDL_SCANCODE_LEFT, SDLK_LEFT, 0x25, 0xCB},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 0x25, 0xCB},  {SDL_SCANCODE_UP, SDLK_UP, 0x26, 0xC8},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 0x28, 0xD0},  {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0x27, 0xCD},
  };
  const BYTE arrowsVk[] = {0x25, 0x26, 0x27, 0x28};
  const BYTE arrowsDi[] = {0xC8, 0xCB, 0xCD, 0xD0};
  for (std::size_t n = 0; n < std::size(taps); ++n) {
    SCOPED_TRACE(n);
    const Tap& tap = taps[n];
    Push(KeyEvent(window, true, tap.scancode, tap.sym));
    Push(KeyEvent(window, false, tap.scancode, tap.sym));
    Pump();
    ASSERT_TRUE(GetKeyboardState(states));
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    for (BYTE vk : arrowsVk) EXPECT_EQ(states[vk] & 0x80, vk == tap.virtualKey ? 0x80 : 0) << int(vk);
    for (BYTE code : arrowsDi) EXPECT_EQ(keys[code], code == tap.directInputKey ? 0x80 : 0) << int(code);
    // The next read: the key is up.
    ASSERT_TRUE(GetKeyboardState(states));
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(states[tap.virtualKey] & 0x80, 0);
    EXPECT_EQ(keys[tap.directInputKey], 0);
  }

  // A held key stays down over any number of reads; a click latches too.
  Push(KeyEvent(window, true, SDL_SCANCODE_Z, SDLK_z));
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.windowID = SdlId(window);
  click.button.button = SDL_BUTTON_LEFT;
  click.button.state = SDL_PRESSED;
  Push(click);
  click.type = SDL_MOUSEBUTTONUP;
  click.button.state = SDL_RELEASED;
  Push(click);
  Pump();
  for (int read = 0; read < 3; ++read) {
    ASSERT_TRUE(GetKeyboardState(states));
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    ASSERT_EQ(mouse->GetDeviceState(sizeof(buttons), &buttons), DI_OK);
    EXPECT_EQ(states[0x5A] & 0x80, 0x80);
    EXPECT_EQ(keys[0x2C], 0x80);
    EXPECT_EQ(states[0x01] & 0x80, read == 0 ? 0x80 : 0);   // VK_LBUTTON
    EXPECT_EQ(buttons.rgbButtons[0], read == 0 ? 0x80 : 0);
  }
  Push(KeyEvent(window, false, SDL_SCANCODE_Z, SDLK_z));
  Pump();
  ASSERT_TRUE(GetKeyboardState(states));
  ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
  EXPECT_EQ(states[0x5A] & 0x80, 0);
  EXPECT_EQ(keys[0x2C], 0);

  // A press taken while the device was not acquired is not latched for it.
  ASSERT_EQ(keyboard->Unacquire(), DI_OK);
  Push(KeyEvent(window, true, SDL_SCANCODE_X, SDLK_x));
  Push(KeyEvent(window, false, SDL_SCANCODE_X, SDLK_x));
  Pump();
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
  EXPECT_EQ(keys[0x2D], 0);

  keyboard->Release();
  mouse->Release();
  input->Release();
}

// The IME messages among those taken, as (message, flags) pairs.
std::vector<std::pair<UINT, LPARAM>> ImeMessages(const std::vector<MSG>& taken) {
  std::vector<std::pair<UINT, LPARAM>> found;
  for (const MSG& message : taken) {
    if (message.message == WM_IME_STARTCOMPOSITION || message.message == WM_IME_COMPOSITION ||
        message.message == WM_IME_ENDCOMPOSITION || message.message == WM_IME_NOTIFY) {
      found.emplace_back(message.message, message.message == WM_IME_NOTIFY ? message.wParam : message.lParam);
    }
  }
  return found;
}

std::u16string ImeString(HIMC context, DWORD which) {
  char16_t buffer[64] = {};
  const LONG bytes = ImmGetCompositionStringW(context, which, buffer, sizeof(buffer));
  return std::u16string(buffer, bytes > 0 ? static_cast<std::size_t>(bytes) / 2 : 0);
}

SDL_Event EditingEvent(HWND window, const char* text, int start, int length) {
  SDL_Event event{};
  event.type = SDL_TEXTEDITING;
  event.edit.windowID = SDL_GetWindowID(Platform::User::SdlWindowOf(window));
  SDL_strlcpy(event.edit.text, text, sizeof(event.edit.text));
  event.edit.start = start;
  event.edit.length = length;
  return event;
}

// A composition the program sets (as after the window is activated again)
// is held by the context: it leads what the input method edits, and while
// the input method composes nothing, Backspace shortens it and Enter
// commits it instead of typing their characters.
TEST_F(User32EventTest, ProgramSetCompositionIsHeldAndLeadsTheInputMethodsText) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  const HIMC context = ImmGetContext(window);
  ASSERT_NE(context, nullptr);
  const LPARAM compose = GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR;
  const LPARAM result = GCS_RESULTSTR | GCS_COMPSTR;
  using Seen = std::vector<std::pair<UINT, LPARAM>>;

  char16_t kana[] = u"かな";
  ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, kana, sizeof(kana), nullptr, 0));
  EXPECT_EQ(ImeMessages(Collect()), (Seen{{WM_IME_STARTCOMPOSITION, 0}, {WM_IME_COMPOSITION, compose}}));
  EXPECT_EQ(ImeString(context, GCS_COMPSTR), u"かな");
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0), 2);

  // The input method's "k" follows it; its cursor counts from there.
  Push(EditingEvent(window, "k", 1, 0));
  EXPECT_EQ(ImeMessages(Collect()), (Seen{{WM_IME_COMPOSITION, compose}}));
  EXPECT_EQ(ImeString(context, GCS_COMPSTR), u"かなk");
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0), 3);
  // Its text gone, the held text stays composed.
  Push(EditingEvent(window, "", 0, 0));
  EXPECT_EQ(ImeMessages(Collect()), (Seen{{WM_IME_COMPOSITION, compose}}));
  EXPECT_EQ(ImeString(context, GCS_COMPSTR), u"かな");

  Push(KeyEvent(window, true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  std::vector<MSG> taken = Collect();
  EXPECT_EQ(ImeMessages(taken), (Seen{{WM_IME_COMPOSITION, compose}}));
  EXPECT_TRUE(Only(taken, WM_CHAR).empty());
  EXPECT_EQ(ImeString(context, GCS_COMPSTR), u"か");

  Push(KeyEvent(window, true, SDL_SCANCODE_RETURN, SDLK_RETURN));
  taken = Collect();
  EXPECT_EQ(ImeMessages(taken), (Seen{{WM_IME_COMPOSITION, result}, {WM_IME_ENDCOMPOSITION, 0}}));
  EXPECT_TRUE(Only(taken, WM_CHAR).empty());
  EXPECT_EQ(ImeString(context, GCS_RESULTSTR), u"か");
  // Nothing held any more: Enter types its character again.
  Push(KeyEvent(window, true, SDL_SCANCODE_RETURN, SDLK_RETURN));
  EXPECT_EQ(Only(Collect(), WM_CHAR).size(), 1u);

  // Committed text of the input method is committed after the held text.
  char16_t x[] = u"x";
  ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, x, 2, nullptr, 0));   // no terminator
  Collect();
  SDL_Event committed{};
  committed.type = SDL_TEXTINPUT;
  committed.text.windowID = SdlId(window);
  SDL_strlcpy(committed.text.text, "y", sizeof(committed.text.text));
  Push(committed);
  EXPECT_EQ(ImeMessages(Collect()), (Seen{{WM_IME_COMPOSITION, result}, {WM_IME_ENDCOMPOSITION, 0}}));
  EXPECT_EQ(ImeString(context, GCS_RESULTSTR), u"xy");

  // An empty text ends a composition; with none open it says nothing.
  ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, kana, sizeof(kana), nullptr, 0));
  Collect();
  char16_t empty[] = u"";
  ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, empty, sizeof(empty), nullptr, 0));
  EXPECT_EQ(ImeMessages(Collect()), (Seen{{WM_IME_COMPOSITION, compose}, {WM_IME_ENDCOMPOSITION, 0}}));
  ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, empty, sizeof(empty), nullptr, 0));
  EXPECT_TRUE(ImeMessages(Collect()).empty());
  EXPECT_FALSE(ImmSetCompositionStringW(context, 0x1234, kana, sizeof(kana), nullptr, 0));

  // The open status: a change is told, no change is not.
  ASSERT_TRUE(ImmSetOpenStatus(context, FALSE));
  ASSERT_TRUE(ImmSetOpenStatus(context, FALSE));
  EXPECT_EQ(ImeMessages(Collect()), (Seen{{WM_IME_NOTIFY, IMN_SETOPENSTATUS}}));
  EXPECT_FALSE(ImmGetOpenStatus(context));
  ASSERT_TRUE(ImmSetOpenStatus(context, TRUE));
  Collect();

  // The context goes with its window, held text and all.
  ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, kana, sizeof(kana), nullptr, 0));
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), IMM_ERROR_GENERAL);
  EXPECT_FALSE(ImmGetOpenStatus(context));
}

// A reconversion record: header, then the string.
struct Reconversion {
  RECONVERTSTRING header{};
  char16_t text[16] = {};
  Reconversion(const char16_t* string, DWORD compOffset, DWORD compLength) {
    header.dwSize = sizeof(*this);
    header.dwStrOffset = sizeof(RECONVERTSTRING);
    header.dwStrLen = static_cast<DWORD>(std::char_traits<char16_t>::length(string));
    std::char_traits<char16_t>::copy(text, string, header.dwStrLen);
    header.dwCompStrOffset = compOffset;
    header.dwCompStrLen = compLength;
  }
};

TEST_F(User32EventTest, ReconversionTakesTheSpanAsAHeldCompositionToBeConverted) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  const HIMC context = ImmGetContext(window);
  struct Case {
    const char* name;
    DWORD compOffset, compLength;   // bytes from the string, units
    DWORD expectedOffset, expectedLength;
  };
  const Case cases[] = {
      {"the span asked for", 2, 1, 2, 1},
      {"caret at the end: the whole string", 8, 4, 0, 4},
      {"span past the end: cut", 4, 9, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reconversion record(u"漢字です", c.compOffset, c.compLength);
    ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, &record, sizeof(record), nullptr, 0));
    EXPECT_EQ(record.header.dwCompStrOffset, c.expectedOffset);
    EXPECT_EQ(record.header.dwCompStrLen, c.expectedLength);
    ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, &record, sizeof(record), nullptr, 0));
    const std::u16string span = std::u16string(u"漢字です").substr(c.expectedOffset / 2, c.expectedLength);
    EXPECT_EQ(ImeString(context, GCS_COMPSTR), span);
    BYTE attributes[8] = {};
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPATTR, attributes, sizeof(attributes)),
              static_cast<LONG>(c.expectedLength));
    EXPECT_EQ(attributes[0], ATTR_TARGET_CONVERTED);
    // Escape gives text taken for reconversion back unchanged.
    Collect();
    Push(KeyEvent(window, true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    std::vector<MSG> taken = Collect();
    EXPECT_TRUE(Only(taken, WM_CHAR).empty());
    EXPECT_EQ(ImeString(context, GCS_RESULTSTR), span);
  }

  // Records that do not hold together are refused and change nothing.
  struct Bad {
    const char* name;
    DWORD size, strOffset, strLen;
  };
  const Bad bad[] = {
      {"string past the record", sizeof(Reconversion), sizeof(RECONVERTSTRING), 100},
      {"string inside the header", sizeof(Reconversion), 8, 2},
      {"odd offset", sizeof(Reconversion), sizeof(RECONVERTSTRING) + 1, 2},
      {"offset at the top of DWORD", sizeof(Reconversion), 0xFFFFFFFEu, 2},
      {"record shorter than a header", 16, sizeof(RECONVERTSTRING), 0},
      {"empty string", sizeof(Reconversion), sizeof(RECONVERTSTRING), 0},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    Reconversion record(u"ab", 0, 2);
    record.header.dwSize = b.size;
    record.header.dwStrOffset = b.strOffset;
    record.header.dwStrLen = b.strLen;
    EXPECT_FALSE(ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, &record, sizeof(record), nullptr, 0));
    EXPECT_FALSE(ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, &record, sizeof(record), nullptr, 0));
  }
  EXPECT_FALSE(ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, nullptr, 64, nullptr, 0));
  Collect();

  // The convert key with text input on and no composition asks the window.
  SDL_StartTextInput();
  Log().clear();
  Push(KeyEvent(window, true, SDL_SCANCODE_INTERNATIONAL4, SDLK_UNKNOWN));
  Collect();
  const std::vector<Received> requests = ReceivedOf(WM_IME_REQUEST);
  ASSERT_EQ(requests.size(), 1u);   // this procedure answers no size: no second call
  EXPECT_EQ(requests[0].wParam, IMR_RECONVERTSTRING);
  EXPECT_EQ(requests[0].lParam, 0);
  SDL_StopTextInput();
}

TEST_F(User32EventTest, KeysThatTypeControlCharacters) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    WPARAM character;   // 0: none
  };
  const Case cases[] = {
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, 8},
      {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, 9},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 13},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, 13},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, 27},
      {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, 3},
      {SDL_SCANCODE_V, SDLK_v, KMOD_RCTRL, 22},
      {SDL_SCANCODE_X, SDLK_x, KMOD_LCTRL, 24},
      {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 1},
      {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LALT, 0},   // AltGr-like combinations type through text
      {SDL_SCANCODE_C, SDLK_c, KMOD_NONE, 0},                // letters arrive as text events
      {SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, 0},
  };
  for (const Case& c : cases) {
    Push(KeyEvent(window, true, c.scancode, c.sym, c.mod));
    Push(KeyEvent(window, false, c.scancode, c.sym, c.mod));
    const std::vector<MSG> taken = Collect();
    const std::vector<MSG> characters = Only(taken, WM_CHAR);
    if (c.character == 0) {
      EXPECT_TRUE(characters.empty()) << c.scancode << " " << c.mod;
      continue;
    }
    ASSERT_EQ(characters.size(), 1u) << c.scancode;
    EXPECT_EQ(characters[0].wParam, c.character);
    // The character follows its key's WM_KEYDOWN.
    ASSERT_GE(taken.size(), 3u);
    EXPECT_EQ(taken[0].message, WM_KEYDOWN);
    EXPECT_EQ(taken[1].message, WM_CHAR);
  }
}

TEST_F(User32EventTest, TextBecomesOneCharacterPerUtf16Unit) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = SdlId(window);
  std::strcpy(event.text.text, "a\xE6\xBC\xA2\xF0\x9F\x98\x80");   // "a", U+6F22, U+1F600
  Push(event);
  const std::vector<MSG> characters = Only(Collect(), WM_CHAR);
  ASSERT_EQ(characters.size(), 4u);
  EXPECT_EQ(characters[0].wParam, 0x61u);
  EXPECT_EQ(characters[1].wParam, 0x6F22u);
  EXPECT_EQ(characters[2].wParam, 0xD83Du);   // the surrogate pair, high unit first
  EXPECT_EQ(characters[3].wParam, 0xDE00u);
}

TEST_F(User32EventTest, WheelDeltaIsPreciseStepsTimes120) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  struct Case {
    Sint32 y;
    float preciseY;
    Uint32 direction;
    short delta;
  };
  const Case cases[] = {
      {1, 1.0f, SDL_MOUSEWHEEL_NORMAL, 120},   {-1, -1.0f, SDL_MOUSEWHEEL_NORMAL, -120},
      {0, 0.5f, SDL_MOUSEWHEEL_NORMAL, 60},    {1, 1.0f, SDL_MOUSEWHEEL_FLIPPED, -120},
      {2, 0.0f, SDL_MOUSEWHEEL_NORMAL, 240},   // an event without precise steps
  };
  for (const Case& c : cases) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = SdlId(window);
    event.wheel.y = c.y;
    event.wheel.preciseY = c.preciseY;
    event.wheel.direction = c.direction;
    Push(event);
    const std::vector<MSG> wheels = Only(Collect(), WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 1u) << c.preciseY;
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), c.delta);
  }
}

TEST_F(User32EventTest, MouseMovesAndButtons) {
  HWND window = Create();   // at (100, 50)
  ASSERT_NE(window, nullptr);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = SdlId(window);
  motion.motion.x = 5;
  motion.motion.y = 6;
  Push(motion);
  motion.motion.x = 10;
  motion.motion.y = 20;
  Push(motion);
  std::vector<MSG> taken = Collect();
  ASSERT_EQ(taken.size(), 2u);   // the two moves became one
  EXPECT_EQ(taken[0].message, WM_SETCURSOR);
  EXPECT_EQ(taken[0].lParam, Pair(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(taken[1].message, WM_MOUSEMOVE);
  EXPECT_EQ(taken[1].lParam, Pair(10, 20));
  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor.x, 110);
  EXPECT_EQ(cursor.y, 70);

  struct Case {
    Uint8 button;
    UINT down;
    UINT up;
    WPARAM held;   // wParam of the down message
  };
  const Case cases[] = {
      {SDL_BUTTON_LEFT, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
      {SDL_BUTTON_RIGHT, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON},
      {SDL_BUTTON_MIDDLE, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON},
      {SDL_BUTTON_X1, WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON1, XBUTTON1)},
      {SDL_BUTTON_X2, WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON2, XBUTTON2)},
  };
  for (const Case& c : cases) {
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = SdlId(window);
    button.button.button = c.button;
    button.button.state = SDL_PRESSED;
    button.button.x = 30;
    button.button.y = 40;
    Push(button);
    button.type = SDL_MOUSEBUTTONUP;
    button.button.state = SDL_RELEASED;
    Push(button);
    taken = Collect();
    const std::vector<MSG> downs = Only(taken, c.down);
    const std::vector<MSG> ups = Only(taken, c.up);
    ASSERT_EQ(downs.size(), 1u) << int(c.button);
    ASSERT_EQ(ups.size(), 1u) << int(c.button);
    EXPECT_EQ(downs[0].wParam, c.held);
    EXPECT_EQ(downs[0].lParam, Pair(30, 40));
    EXPECT_EQ(LOWORD(ups[0].wParam), 0);   // released: no button held any more
    EXPECT_EQ(Only(taken, WM_SETCURSOR).size(), 1u);
  }
}

TEST_F(User32EventTest, CloseRequestsAndQuitBecomeWmClose) {
  HWND first = Create();
  HWND second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  PushWindowEvent(first, SDL_WINDOWEVENT_CLOSE);
  std::vector<MSG> closes = Only(Collect(), WM_CLOSE);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].hwnd, first);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  closes = Only(Pump(), WM_CLOSE);
  ASSERT_EQ(closes.size(), 2u);
  // Dispatched to the default procedure, each close destroyed its window.
  EXPECT_EQ(ReceivedOf(WM_DESTROY).size(), 2u);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(IsWindow(second));
}

// The window system, not SDL, tells of a window another client destroyed:
// the pump closes it as its close button would, once, and the program takes
// it down as usual. A report about a window the program destroyed itself
// (its own destruction reaches the window system too) changes nothing.
TEST_F(User32EventTest, AWindowDestroyedFromOutsideIsClosedOnce) {
  HWND gone = Create();
  HWND stays = Create();
  HWND destroyed = Create();
  ASSERT_NE(gone, nullptr);
  ASSERT_NE(stays, nullptr);
  ASSERT_NE(destroyed, nullptr);
  const Uint32 destroyedId = SdlId(destroyed);
  ASSERT_TRUE(DestroyWindow(destroyed));
  Collect();
  std::thread reporter([goneId = SdlId(gone), destroyedId] {
    Platform::User::NoteWindowGone(goneId);
    Platform::User::NoteWindowGone(destroyedId);
  });
  reporter.join();

  std::vector<MSG> closes = Only(Collect(), WM_CLOSE);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].hwnd, gone);
  EXPECT_TRUE(Only(Collect(), WM_CLOSE).empty());   // told once
  EXPECT_TRUE(DestroyWindow(gone));
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_TRUE(IsWindow(stays));
}

TEST_F(User32EventTest, FocusBecomesActivation) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
  std::vector<MSG> taken = Collect();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].message, WM_ACTIVATEAPP);
  EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(taken[1].message, WM_ACTIVATE);
  EXPECT_EQ(taken[1].wParam, static_cast<WPARAM>(WA_ACTIVE));
  EXPECT_EQ(GetForegroundWindow(), window);

  PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST);
  taken = Collect();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].message, WM_ACTIVATE);
  EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(WA_INACTIVE));
  EXPECT_EQ(taken[1].message, WM_ACTIVATEAPP);
  EXPECT_EQ(taken[1].wParam, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  // Gaining the focus while minimised says so in the high word.
  ShowWindow(window, SW_MINIMIZE);
  Collect();
  PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
  const std::vector<MSG> activations = Only(Collect(), WM_ACTIVATE);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].wParam, MAKEWPARAM(WA_ACTIVE, 1));
}

TEST_F(User32EventTest, UserResizeIsSizingThenSize) {
  HWND window = Create(WS_POPUP | WS_CAPTION | WS_THICKFRAME);   // 640 x 480 at (100, 50)
  ASSERT_NE(window, nullptr);
  std::vector<RECT> proposals;
  SizingHook() = [&](WPARAM, RECT* proposed) {
    proposals.push_back(*proposed);
    proposed->bottom = proposed->top + (proposed->right - proposed->left) * 3 / 4;   // keep 4:3 from the width
  };
  Log().clear();
  DesktopResizes(window, 800, 480);   // the right edge dragged
  const std::vector<MSG> taken = Collect();
  ASSERT_EQ(ReceivedOf(WM_SIZING).size(), 1u);
  EXPECT_EQ(ReceivedOf(WM_SIZING)[0].wParam, WMSZ_RIGHT);
  ASSERT_EQ(proposals.size(), 1u);
  EXPECT_EQ(proposals[0].left, 100);
  EXPECT_EQ(proposals[0].top, 50);
  EXPECT_EQ(proposals[0].right, 900);
  EXPECT_EQ(proposals[0].bottom, 530);
  const std::vector<MSG> sizes = Only(taken, WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, SIZE_RESTORED);
  EXPECT_EQ(sizes[0].lParam, Pair(800, 600));
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(Platform::User::SdlWindowOf(window), &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);

  // The size we set coming back from the desktop is no new resize.
  DesktopResizes(window, 800, 600);
  EXPECT_TRUE(Only(Collect(), WM_SIZE).empty());
  EXPECT_EQ(proposals.size(), 1u);
  // Both sides changed: the corner was dragged.
  DesktopResizes(window, 700, 700);
  Collect();
  ASSERT_EQ(ReceivedOf(WM_SIZING).size(), 2u);
  EXPECT_EQ(ReceivedOf(WM_SIZING)[1].wParam, WMSZ_BOTTOMRIGHT);
}

// The messages about the window's place among those taken, in order: system
// commands, moves, sizes and sizing.
std::vector<MSG> PlaceMessages(const std::vector<MSG>& taken) {
  std::vector<MSG> found;
  for (const MSG& message : taken) {
    if (message.message == WM_SYSCOMMAND || message.message == WM_MOVE || message.message == WM_SIZE ||
        message.message == WM_SIZING) {
      found.push_back(message);
    }
  }
  return found;
}

TEST_F(User32EventTest, DesktopMaximiseAndRestoreAreASystemCommandThenThePlaceAndSize) {
  // A window manager maximises a decorated window: its client area goes to (0, 20) and
  // becomes 1024 x 748 (the work area under a 20-pixel title bar). SDL has the new place
  // and size before it reports them, as moves, a resize and the new state, in an order
  // that depends on the window manager: the state may come last.
  struct Row {
    const char* order;
    bool stateFirst;
  };
  for (const Row& row : {Row{"size, then state", false}, Row{"state, then size", true}}) {
    SCOPED_TRACE(row.order);
    HWND window = Create(WS_POPUP | WS_CAPTION | WS_THICKFRAME);   // 640 x 480 at (100, 50)
    ASSERT_NE(window, nullptr);
    SDL_Window* sdl = Platform::User::SdlWindowOf(window);
    SDL_SetWindowPosition(sdl, 0, 20);
    SDL_SetWindowSize(sdl, 1024, 748);
    if (row.stateFirst) PushWindowEvent(window, SDL_WINDOWEVENT_MAXIMIZED);
    PushWindowEvent(window, SDL_WINDOWEVENT_MOVED, 0, 20);
    PushWindowEvent(window, SDL_WINDOWEVENT_RESIZED, 1024, 748);
    if (!row.stateFirst) PushWindowEvent(window, SDL_WINDOWEVENT_MAXIMIZED);
    Log().clear();
    std::vector<MSG> taken = PlaceMessages(Collect());
    // One move, before the size; it comes before the system command when the move
    // event arrives before anything says the window is maximised.
    std::vector<MSG> rest;
    int moves = 0;
    for (const MSG& message : taken) {
      if (message.message != WM_MOVE) {
        rest.push_back(message);
        continue;
      }
      ++moves;
      EXPECT_EQ(message.lParam, Pair(0, 20));
      EXPECT_TRUE(rest.empty() || rest.back().message != WM_SIZE);
    }
    EXPECT_EQ(moves, 1);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(rest[0].wParam, SC_MAXIMIZE);
    EXPECT_EQ(rest[1].message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(rest[1].wParam, SIZE_MAXIMIZED);
    EXPECT_EQ(rest[1].lParam, Pair(1024, 748));
    EXPECT_TRUE(ReceivedOf(WM_SIZING).empty());   // no drag for the procedure to shape
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 1024);
    EXPECT_EQ(rect.bottom, 768);
    EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_MAXIMIZE), 0);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, 1024);   // the layer left the desktop's size alone
    EXPECT_EQ(height, 748);

    // And restores it where it was.
    SDL_SetWindowPosition(sdl, 100, 50);
    SDL_SetWindowSize(sdl, 640, 480);
    if (row.stateFirst) PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);
    PushWindowEvent(window, SDL_WINDOWEVENT_RESIZED, 640, 480);
    PushWindowEvent(window, SDL_WINDOWEVENT_MOVED, 100, 50);
    if (!row.stateFirst) PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);
    taken = PlaceMessages(Collect());
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(taken[0].wParam, SC_RESTORE);
    EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_MOVE));
    EXPECT_EQ(taken[1].lParam, Pair(100, 50));
    EXPECT_EQ(taken[2].message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(taken[2].wParam, SIZE_RESTORED);
    EXPECT_EQ(taken[2].lParam, Pair(640, 480));
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_MAXIMIZE), 0);
    DestroyWindow(window);
    Collect();
  }
}

TEST_F(User32EventTest, PlacesAndSizesSdlHasHeardOfSinceAreOldNews) {
  // The desktop's answers to two requests come in after the second one was made: SDL
  // already has the second size and place, so the first ones' events are no drag and no
  // move by the user.
  HWND window = Create(WS_POPUP | WS_CAPTION | WS_THICKFRAME);   // 640 x 480 at (100, 50)
  ASSERT_NE(window, nullptr);
  Log().clear();
  PushWindowEvent(window, SDL_WINDOWEVENT_MOVED, 0, 0);
  PushWindowEvent(window, SDL_WINDOWEVENT_RESIZED, 1280, 960);
  EXPECT_TRUE(PlaceMessages(Collect()).empty());
  EXPECT_TRUE(ReceivedOf(WM_SIZING).empty());
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.top, 50);
  EXPECT_EQ(rect.right, 740);
  EXPECT_EQ(rect.bottom, 530);
}

TEST_F(User32EventTest, MovesMinimisingAndRestoring) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  DesktopMoves(window, -10, 200);
  std::vector<MSG> moves = Only(Collect(), WM_MOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), -10);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 200);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, -10);
  EXPECT_EQ(rect.top, 200);
  EXPECT_EQ(rect.right, 630);
  EXPECT_EQ(rect.bottom, 680);
  DesktopMoves(window, -10, 200);   // where it already is
  EXPECT_TRUE(Only(Collect(), WM_MOVE).empty());

  PushWindowEvent(window, SDL_WINDOWEVENT_MINIMIZED);
  std::vector<MSG> sizes = Only(Collect(), WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, SIZE_MINIMIZED);
  EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG>(WS_MINIMIZE), 0);
  PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);
  sizes = Only(Collect(), WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, SIZE_RESTORED);
  EXPECT_EQ(sizes[0].lParam, Pair(640, 480));
}

SDL_Event Finger(HWND window, Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event event{};
  event.type = type;
  event.tfinger.windowID = SDL_GetWindowID(Platform::User::SdlWindowOf(window));
  event.tfinger.touchId = 3;
  event.tfinger.fingerId = id;
  event.tfinger.x = x;
  event.tfinger.y = y;
  return event;
}

// The touch points of the one WM_TOUCH taken, its handle closed after reading.
std::vector<TOUCHINPUT> TakeTouch(const std::vector<MSG>& taken) {
  std::vector<TOUCHINPUT> inputs;
  std::vector<MSG> touches;
  for (const MSG& message : taken) {
    if (message.message == WM_TOUCH) touches.push_back(message);
  }
  if (touches.size() != 1) return inputs;
  inputs.resize(GET_TOUCHINPUT_COUNT(touches[0].wParam));
  const auto handle = reinterpret_cast<HTOUCHINPUT>(touches[0].lParam);
  EXPECT_TRUE(GetTouchInputInfo(handle, static_cast<UINT>(inputs.size()), inputs.data(), sizeof(TOUCHINPUT)));
  EXPECT_TRUE(CloseTouchInputHandle(handle));
  EXPECT_FALSE(CloseTouchInputHandle(handle));
  return inputs;
}

TEST_F(User32EventTest, FingersBecomeTouchMessagesInHundredthsOfAPixel) {
  HWND window = Create();   // 640 x 480 at (100, 50)
  ASSERT_NE(window, nullptr);
  Push(Finger(window, SDL_FINGERDOWN, 5, 0.5f, 0.25f));
  EXPECT_TRUE(Only(Collect(), WM_TOUCH).empty());   // not a touch window yet
  ASSERT_TRUE(RegisterTouchWindow(window, 0));

  Push(Finger(window, SDL_FINGERDOWN, 5, 0.5f, 0.25f));
  std::vector<TOUCHINPUT> inputs = TakeTouch(Collect());
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].x, (100 + 320) * 100);
  EXPECT_EQ(inputs[0].y, (50 + 120) * 100);
  EXPECT_EQ(inputs[0].dwID, 5u);
  EXPECT_EQ(inputs[0].dwFlags, TOUCHEVENTF_DOWN | TOUCHEVENTF_INRANGE | TOUCHEVENTF_PRIMARY);

  Push(Finger(window, SDL_FINGERDOWN, 6, 0.25f, 0.5f));
  inputs = TakeTouch(Collect());
  ASSERT_EQ(inputs.size(), 2u);   // every finger on the window
  EXPECT_EQ(inputs[0].dwID, 5u);
  EXPECT_EQ(inputs[0].dwFlags, TOUCHEVENTF_MOVE | TOUCHEVENTF_INRANGE | TOUCHEVENTF_PRIMARY);
  EXPECT_EQ(inputs[1].dwID, 6u);
  EXPECT_EQ(inputs[1].x, (100 + 160) * 100);
  EXPECT_EQ(inputs[1].y, (50 + 240) * 100);
  EXPECT_EQ(inputs[1].dwFlags, TOUCHEVENTF_DOWN | TOUCHEVENTF_INRANGE);

  Push(Finger(window, SDL_FINGERUP, 5, 0.5f, 0.25f));
  inputs = TakeTouch(Collect());
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].dwFlags, TOUCHEVENTF_UP | TOUCHEVENTF_PRIMARY);
  Push(Finger(window, SDL_FINGERMOTION, 6, 0.75f, 0.5f));
  inputs = TakeTouch(Collect());
  ASSERT_EQ(inputs.size(), 1u);   // the lifted finger is gone
  EXPECT_EQ(inputs[0].dwID, 6u);
  EXPECT_EQ(inputs[0].x, (100 + 480) * 100);

  TOUCHINPUT one{};
  EXPECT_FALSE(GetTouchInputInfo(reinterpret_cast<HTOUCHINPUT>(1), 1, &one, sizeof(one)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GetTouchInputInfo(reinterpret_cast<HTOUCHINPUT>(1), 1, &one, 40));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(User32EventTest, JoystickArrivalsBecomeOneDeviceChange) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  SDL_Event added{};
  added.type = SDL_JOYDEVICEADDED;
  Push(added);
  added.type = SDL_CONTROLLERDEVICEADDED;
  Push(added);
  const std::vector<MSG> changes = Only(Collect(), WM_DEVICECHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].hwnd, window);
  EXPECT_EQ(changes[0].wParam, DBT_DEVNODES_CHANGED);
}

// A program's pump looks at all of its messages, then at its window's: when the
// first look read the devices and found nothing, the second takes SDL's queued
// events without reading the devices again. Reads are seen here through a
// virtual joystick, whose moved axis becomes an SDL event only when the devices
// are read.
int CountAxisMotions(void* count, SDL_Event* event) {
  if (event->type == SDL_JOYAXISMOTION) ++*static_cast<int*>(count);
  return 0;
}

TEST_F(User32EventTest, AWindowLookRightAfterAnEmptyLookAtAllReadsNoDevices) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  // Axis events whatever window has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 1, 0, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr) << SDL_GetError();
  int reads = 0;
  SDL_AddEventWatch(&CountAxisMotions, &reads);
  Sint16 position = 0;
  const auto moveAndLook = [&](HWND filter) {
    position = static_cast<Sint16>(position + 1000);
    SDL_JoystickSetVirtualAxis(stick, 0, position);
    MSG message{};
    return PeekMessageW(&message, filter, 0, 0, PM_REMOVE);
  };
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

  struct Step {
    const char* name;
    HWND between;   // a look made after the empty look at all messages, or null
    HWND filter;
    int reads;      // devices read by the step's own look
  };
  const Step steps[] = {
      {"window after all", nullptr, window, 0},
      {"all after all", nullptr, nullptr, 1},
      {"window after window", window, window, 1},
      {"window after all and thread messages", threadOnly, window, 0},
  };
  for (const Step& step : steps) {
    Collect();   // ends with an empty look at all messages
    if (step.between != nullptr) {
      MSG message{};
      EXPECT_FALSE(PeekMessageW(&message, step.between, 0, 0, PM_REMOVE)) << step.name;
    }
    reads = 0;
    EXPECT_FALSE(moveAndLook(step.filter)) << step.name;
    EXPECT_EQ(reads, step.reads) << step.name;
  }

  // An event already in SDL's queue is taken by the window look all the same.
  Collect();
  Push(KeyEvent(window, true, SDL_SCANCODE_A, SDLK_a));
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_KEYDOWN));
  Push(KeyEvent(window, false, SDL_SCANCODE_A, SDLK_a));
  Collect();

  SDL_DelEventWatch(&CountAxisMotions, &reads);
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}

}  // namespace
