// Key-input fields on the running library: characters and editing keys go
// through the character ring into the active field, Shift comes from the
// keyboard state of real (SDL) key events, the clipboard from SDL, and the
// IME composition from SDL's text editing events through the window
// procedure.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "GraphTestSupport.h"
#include "MdFont.h"
#include "MdGraphicsState.h"
#include "MdInputString.h"
#include "MdMemImg.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Win32Imm.h"
#include "Win32User.h"
#include "MemoryTestSupport.h"
#include "SdlEventTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace sdl_event_test;

class KeyInputTest : public memory_test::WindowFolderTest {
 protected:
  void SetUp() override {
    WindowFolderTest::SetUp();
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(TextInputData.started, 1);
  }
  void TearDown() override {
    ShutdownLibrary();
    WindowFolderTest::TearDown();
  }

  void Editing(const char* text, int start, int length) {
    SDL_Event event = {};
    event.type = SDL_TEXTEDITING;
    event.edit.windowID = WindowId();
    SDL_strlcpy(event.edit.text, text, sizeof(event.edit.text));
    event.edit.start = start;
    event.edit.length = length;
    Push(event);
  }
  void Committed(const char* text) {
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = WindowId();
    SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
    Push(event);
  }
  // Puts ring characters through the frame.
  void Type(std::u16string characters) {
    for (const char16_t c : characters) ASSERT_EQ(PushInputChar(c), 0);
    ASSERT_EQ(ProcessTextInputFrame(), 0);
  }
  int Field(int maxLength, const char16_t* text, int multiLine = 0) {
    const int handle = CreateKeyInputHandle(maxLength, 1, 0, 0, 0, multiLine);
    EXPECT_NE(handle, -1);
    EXPECT_EQ(SelectActiveKeyInput(handle), 0);
    EXPECT_EQ(StoreKeyInputTextUtf16(text, handle), 0);
    return handle;
  }
  static std::u16string Text(int handle) { return GetKeyInputRecord(handle)->text; }
};

TEST_F(KeyInputTest, TypingIntoAFullFieldDropsItsLastCharacter) {
  const int field = Field(5, u"abcde");
  Type(u"\x1d\x1d\x1d");   // Left three times: caret 2
  ASSERT_EQ(GetKeyInputRecord(field)->caret, 2);
  Type(u"x");
  EXPECT_EQ(Text(field), u"abxcd");
  EXPECT_EQ(GetKeyInputRecord(field)->caret, 3);
}

TEST_F(KeyInputTest, PastingTwoLinesIntoASingleLineFieldJoinsThem) {
  const int field = Field(20, u"");
  if (WriteClipboardText(u"ab\r\ncd") != 0 || ReadClipboardText(nullptr) <= 0) {
    GTEST_SKIP() << "no clipboard with this video driver";
  }
  Type(u"\x16");
  EXPECT_EQ(Text(field), u"abcd");
  const int lines = Field(20, u"", 1);
  Type(u"\x16");
  EXPECT_EQ(Text(lines), u"ab\ncd");
}

TEST_F(KeyInputTest, ShiftRightSelectsAndPlainRightClears) {
  const int field = Field(10, u"abcdef");
  Type(u"\x1d\x1d\x1d");   // caret 3
  Key(SDL_SCANCODE_LSHIFT, true);
  Type(u"\x1c\x1c");
  KeyInputRecord* record = GetKeyInputRecord(field);
  EXPECT_EQ(record->selectionAnchor, 3);
  EXPECT_EQ(record->selectionEnd, 5);
  EXPECT_EQ(record->caret, 5);
  Key(SDL_SCANCODE_LSHIFT, false);
  Type(u"\x1c");
  EXPECT_EQ(record->selectionAnchor, -1);
  EXPECT_EQ(record->caret, 6);
  // Typing over a selection replaces it.
  Key(SDL_SCANCODE_LSHIFT, true);
  Type(u"\x1d\x1d");
  Key(SDL_SCANCODE_LSHIFT, false);
  Type(u"Z");
  EXPECT_EQ(Text(field), u"abcdZ");
}

TEST_F(KeyInputTest, EnterFinishesEscapeCancelsOnlyWhenAllowed) {
  const int locked = CreateKeyInputHandle(8, 0, 0, 0, 0, 0);
  ASSERT_EQ(SelectActiveKeyInput(locked), 0);
  Type(u"a\x1b");
  EXPECT_EQ(QueryKeyInputDone(locked), 0);
  Type(u"\r");
  EXPECT_EQ(QueryKeyInputDone(locked), 1);
  EXPECT_EQ(TextInputData.activeHandle, -1);

  const int digits = CreateKeyInputHandle(8, 1, 0, 1, 0, 0);
  ASSERT_EQ(SelectActiveKeyInput(digits), 0);
  Type(u"-1-2.3.x4");
  EXPECT_EQ(Text(digits), u"-12.34");
  Type(u"\x1b");
  EXPECT_EQ(QueryKeyInputDone(digits), 2);
  ASSERT_EQ(ReleaseKeyInputHandle(digits), 0);
  EXPECT_EQ(QueryKeyInputDone(digits), -1);
  // A slot used again has a new check number: the old handle stays invalid.
  const int again = CreateKeyInputHandle(8, 1, 0, 0, 0, 0);
  EXPECT_NE(again, digits);
  EXPECT_EQ(QueryKeyInputDone(digits), -1);
}

TEST_F(KeyInputTest, CommittedCompositionReplacesTheEditedText) {
  const int field = Field(20, u"");
  ASSERT_EQ(EnableImeInput(1), 0);
  Editing("かな", 0, 2);
  EXPECT_EQ(TextInputData.composing, 1);
  EXPECT_EQ(std::u16string(TextInputData.composition), u"かな");
  EXPECT_EQ(TextInputData.attributes[0], 1);   // the edited span is the conversion target
  Committed("仮名");
  EXPECT_EQ(Text(field), u"仮名");
  EXPECT_EQ(TextInputData.composing, 0);
  EXPECT_EQ(TextInputData.composition[0], u'\0');
}

// The window activated again with the IME on and open: the frame reads the
// composition, cancels it, closes and opens the IME and sets the composition
// back, which the next pump shows again; Enter (the input method composing
// nothing of its own) then commits it into the field without finishing it.
TEST_F(KeyInputTest, ReopenedImeGetsItsCompositionBack) {
  const int field = Field(20, u"");
  ASSERT_EQ(EnableImeInput(1), 0);
  Editing("かな", 0, 2);
  ASSERT_EQ(std::u16string(TextInputData.composition), u"かな");
  TextInputData.imeOpen = 1;
  TextInputData.reopenStep = 1;   // as the activation sets it
  ASSERT_EQ(ProcessTextInputFrame(), 0);
  EXPECT_EQ(TextInputData.reopenStep, 0);
  EXPECT_EQ(std::u16string(TextInputData.savedComposition), u"かな");
  NextTickPump();
  EXPECT_EQ(TextInputData.composing, 1);
  EXPECT_EQ(std::u16string(TextInputData.composition), u"かな");
  EXPECT_EQ(TextInputData.imeOpen, 1);   // closed and opened again, each change told

  Key(SDL_SCANCODE_RETURN, true);
  Key(SDL_SCANCODE_RETURN, false);
  EXPECT_EQ(Text(field), u"かな");
  EXPECT_EQ(GetKeyInputRecord(field)->finished, 0);
  EXPECT_EQ(TextInputData.composing, 0);
}

// The open-status notice lets queued messages through before the status is
// read: a character posted behind it reaches the ring within the handling.
TEST_F(KeyInputTest, OpenStatusNoticePumpsBeforeTheStatusIsRead) {
  // The IME on, so the window has its input context whatever an earlier test left.
  ASSERT_EQ(EnableImeInput(1), 0);
  const HWND window = MainWindow.mainWindow;
  const HIMC context = ImmGetContext(window);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(ImmSetOpenStatus(context, FALSE));
  NextTickPump();
  EXPECT_EQ(TextInputData.imeOpen, 0);
  ASSERT_EQ(ClearInputCharRing(), 0);

  ASSERT_TRUE(ImmSetOpenStatus(context, TRUE));   // posts the notice
  ASSERT_TRUE(PostMessageW(window, WM_CHAR, u'z', 1));
  MSG notice{};
  ASSERT_TRUE(PeekMessageW(&notice, window, WM_IME_NOTIFY, WM_IME_NOTIFY, PM_REMOVE));
  EXPECT_EQ(HandleImeMessage(window, notice.message, notice.wParam, notice.lParam), 0);
  EXPECT_EQ(TextInputData.imeOpen, 1);
  char16_t unit[3] = {};
  EXPECT_EQ(GetInputCharFromRing(unit, 1), 1);
  EXPECT_EQ(unit[0], u'z');

  // Inside the handling a second notice does nothing: the character waits.
  TextInputData.openStatusGuard = 1;
  ASSERT_TRUE(PostMessageW(window, WM_CHAR, u'y', 1));
  EXPECT_EQ(HandleImeMessage(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0), 0);
  EXPECT_EQ(GetInputCharFromRing(unit, 1), 0);
  TextInputData.openStatusGuard = 0;
  NextTickPump();
  EXPECT_EQ(GetInputCharFromRing(unit, 1), 1);
}

// Reconversion: the convert key asks the field for its text. Without a
// selection the whole text is offered (the caret at its end leaves the input
// method nothing after it, so it takes all), leaves the field and becomes the
// composition, all of it the conversion target; with a selection only that.
// Escape gives reconverted text back unchanged, at the caret.
TEST_F(KeyInputTest, ConvertKeyReconvertsTheFieldsText) {
  const int field = Field(20, u"漢字です");
  ASSERT_EQ(EnableImeInput(1), 0);
  // Size first: 4 units x 2 + 34.
  EXPECT_EQ(HandleImeMessage(MainWindow.mainWindow, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 42);

  Key(SDL_SCANCODE_INTERNATIONAL4, true);
  Key(SDL_SCANCODE_INTERNATIONAL4, false);
  EXPECT_EQ(Text(field), u"");
  EXPECT_EQ(TextInputData.composing, 1);
  EXPECT_EQ(std::u16string(TextInputData.composition), u"漢字です");
  EXPECT_EQ(TextInputData.attributes[0], 1);
  EXPECT_EQ(TextInputData.attributes[3], 1);
  Key(SDL_SCANCODE_ESCAPE, true);
  Key(SDL_SCANCODE_ESCAPE, false);
  EXPECT_EQ(Text(field), u"漢字です");
  EXPECT_EQ(GetKeyInputRecord(field)->finished, 0);

  // Only the selection (units 0..2, "漢字") when there is one.
  KeyInputRecord* k = GetKeyInputRecord(field);
  k->selectionAnchor = 0;
  k->selectionEnd = 2;
  k->caret = 2;
  Key(SDL_SCANCODE_INTERNATIONAL4, true);
  Key(SDL_SCANCODE_INTERNATIONAL4, false);
  EXPECT_EQ(Text(field), u"です");
  EXPECT_EQ(std::u16string(TextInputData.composition), u"漢字");
  Committed("感じ");   // the input method's own text follows the reconverted one
  EXPECT_EQ(Text(field), u"漢字感じです");

  // A record too small for the text is left alone.
  RECONVERTSTRING small{};
  small.dwSize = sizeof(small);
  EXPECT_EQ(HandleImeMessage(MainWindow.mainWindow, WM_IME_REQUEST, IMR_RECONVERTSTRING,
                             reinterpret_cast<LPARAM>(&small)),
            0);
  EXPECT_EQ(small.dwStrLen, 0u);
}

TEST_F(KeyInputTest, TableHoldsTwoHundredFiftySixFields) {
  std::vector<int> handles;
  for (int i = 0; i < KEYINPUT_HANDLE_MAX; ++i) {
    handles.push_back(CreateKeyInputHandle(4, 0, 0, 0, 0, 0));
    ASSERT_NE(handles.back(), -1) << i;
  }
  EXPECT_EQ(CreateKeyInputHandle(4, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(CreateKeyInputHandle(0, 0, 0, 0, 0, 0), -1);
  for (const int handle : handles) ASSERT_EQ(ReleaseKeyInputHandle(handle), 0);
}

TEST_F(KeyInputTest, LongSingleLineTextScrollsToKeepTheCaretVisible) {
  graph_test::GraphEnvironment env;
  env.Enter();
  BuildSoftDrawTables();
  MEMIMG screen{};
  ASSERT_EQ(CreateMemImg(&screen, 640, 480, MEMIMG_COLORTYPE_XRGB8), 0);
  SetSoftwareScreenImages(&screen, nullptr);
  ASSERT_EQ(InitializeDrawSettings(), 0);
  ASSERT_EQ(StartupFontSystem(), 0);

  const std::u16string text(40, u'W');
  const int field = Field(100, text.c_str());
  const int size = GetFontHandleSize(FONT_DEFAULT_HANDLE);
  ASSERT_GT(size, 0);
  // One line of the field fits the area: the caret must stay on it.
  ASSERT_EQ(ChangeDrawArea(0, 0, 200, size + size / 10 * 3), 0);
  ASSERT_EQ(DrawKeyInputText(0, 0, field, 0), 0);
  const KeyInputRecord* record = GetKeyInputRecord(field);
  const int start = record->scrollStart;
  ASSERT_GT(start, 0);
  auto width = [&](int from) {
    return MeasureUtf16TextWidth(text.c_str() + from, record->caret - from, -1, FONT_DEFAULT_HANDLE, 0);
  };
  EXPECT_LE(width(start), 200);
  EXPECT_GT(width(start - 1), 200);

  TerminateFontSystem();
  SetSoftwareScreenImages(nullptr, nullptr);
  ReleaseMemImg(&screen);
  env.Leave();
}

}  // namespace
