// user32's dialogs under SDL's dummy driver: the debug output template and
// its controls in pixels, the edit control's text and scrolling, clicks and
// closing as the dialog procedure sees them, and the drawing.
#include <cstring>

#include "Dialog.h"
#include "PlatformPresent.h"
#include "User32Fixture.h"

namespace MD_FILE_LOCAL {

struct DialogCall {
  HWND dialog;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<DialogCall>& DialogCalls() {
  static std::vector<DialogCall> calls;
  return calls;
}

INT_PTR RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogCalls().push_back(DialogCall{dialog, message, wParam, lParam});
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

std::vector<DialogCall> CallsOf(UINT message) {
  std::vector<DialogCall> found;
  for (const DialogCall& call : DialogCalls()) {
    if (call.message == message) found.push_back(call);
  }
  return found;
}

class User32DialogTest : public User32Test {
 protected:
  void SetUp() override {
    User32Test::SetUp();
    DialogCalls().clear();
  }
  void TearDown() override {
    if (dialog_ != nullptr && IsWindow(dialog_)) DestroyWindow(dialog_);
    User32Test::TearDown();
  }

  // The debug output dialog owned by a window at (100, 50).
  HWND Open() {
    owner_ = Create();
    if (owner_ == nullptr) return nullptr;
    dialog_ = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(103), owner_, &RecordingDialogProc, 77);
    return dialog_;
  }

  HWND Edit() const { return GetDlgItem(dialog_, 1001); }

  // Runs the pump as the library does: the dialog's messages go through
  // IsDialogMessageW, the rest are dispatched.
  void PumpDialog() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageW(dialog_, &message)) DispatchMessageW(&message);
    }
  }

  void PushButton(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = SdlId(dialog_);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    Push(event);
  }

  static std::u16string TextOf(HWND control) {
    const auto length = static_cast<std::size_t>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
    std::u16string text(length + 1, u'\0');
    const LRESULT copied = SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
  }

  static void SetText(HWND control, const std::u16string& text) {
    ASSERT_EQ(SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())), TRUE);
  }

  HWND owner_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(User32DialogTest, DebugTemplateBuildsItsControlsInPixels) {
  ASSERT_NE(Open(), nullptr);
  // Base units 6 x 13: x pixels = units * 6 / 4, y pixels = units * 13 / 8,
  // each rounded to the nearest pixel (halves up).
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(6, 13));
  RECT client{};
  ASSERT_TRUE(GetClientRect(dialog_, &client));
  EXPECT_EQ(client.right, 198);    // 132 units
  EXPECT_EQ(client.bottom, 479);   // 295 units: 479.375
  RECT window{};
  ASSERT_TRUE(GetWindowRect(dialog_, &window));
  EXPECT_EQ(window.left, 100);   // at the owner's client origin
  EXPECT_EQ(window.top, 50);
  EXPECT_STREQ(SDL_GetWindowTitle(Platform::User::SdlWindowOf(dialog_)), "デバッグウィンドウ");

  struct Expected {
    int id;
    RECT rect;   // client coordinates of the dialog
    std::u16string text;
  };
  const Expected controls[] = {
      {1001, {0, 0, 198, 439}, u""},                                  // 270 units: 438.75
      {1003, {0, 444, 141, 472}, u" F3:デバッグウィンドウ切換"},     // 273: 443.625, 17: 27.625
      {1005, {141, 445, 197, 474}, u"ログ保存"},                      // 37: 55.5, 274: 445.25, 18: 29.25
  };
  for (const Expected& expected : controls) {
    const HWND control = GetDlgItem(dialog_, expected.id);
    ASSERT_NE(control, nullptr) << expected.id;
    EXPECT_EQ(GetDlgCtrlID(control), expected.id);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(control, &rect));
    EXPECT_EQ(rect.left - window.left, expected.rect.left) << expected.id;
    EXPECT_EQ(rect.top - window.top, expected.rect.top) << expected.id;
    EXPECT_EQ(rect.right - window.left, expected.rect.right) << expected.id;
    EXPECT_EQ(rect.bottom - window.top, expected.rect.bottom) << expected.id;
    EXPECT_EQ(TextOf(control), expected.text) << expected.id;
  }
  EXPECT_EQ(GetDlgItem(dialog_, 1002), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);

  // The procedure saw WM_INITDIALOG with the parameter once the controls existed.
  const std::vector<DialogCall> init = CallsOf(WM_INITDIALOG);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].dialog, dialog_);
  EXPECT_EQ(init[0].wParam, reinterpret_cast<WPARAM>(GetDlgItem(dialog_, 1001)));
  EXPECT_EQ(init[0].lParam, 77);
  EXPECT_EQ(GetWindowLongW(dialog_, GWL_STYLE) & WS_VISIBLE, 0);   // shown by the program
}

TEST_F(User32DialogTest, UnknownTemplatesFail) {
  owner_ = Create();
  ASSERT_NE(owner_, nullptr);
  SetLastError(0);
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(104), owner_, &RecordingDialogProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(CreateDialogParamA(nullptr, "DEBUG", owner_, &RecordingDialogProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_TRUE(DialogCalls().empty());
}

TEST_F(User32DialogTest, TextRoundTripsThroughTheEditControl) {
  ASSERT_NE(Open(), nullptr);
  const HWND edit = Edit();
  SetText(edit, u"abc\r\n漢字\r\n");
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 9);
  EXPECT_EQ(TextOf(edit), u"abc\r\n漢字\r\n");
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);   // the last line is empty
  // A short buffer takes what fits before the terminator.
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(small)), 3);
  EXPECT_EQ(std::u16string(small), u"abc");
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 1001, WM_GETTEXTLENGTH, 0, 0), 9);
  SetText(edit, u"");
  EXPECT_EQ(TextOf(edit), u"");
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(User32DialogTest, LineScrollMovesTheViewInsideTheText) {
  ASSERT_NE(Open(), nullptr);
  const HWND edit = Edit();
  std::u16string text;
  for (int i = 0; i < 100; ++i) text += u"line\r\n";
  text += std::u16string(300, u'W');   // line 101, far wider than 198 pixels
  SetText(edit, text);
  // 439 pixels hold 33 lines of 13: the last first line is 101 - 33 = 68.
  struct Case {
    int columns;
    int lines;
    int firstLine;   // after the scroll
    int offset;      // pixels, 6 a column
  };
  const Case cases[] = {
      {0, 5, 5, 0}, {0, -2, 3, 0}, {3, 0, 3, 18}, {-1, 65535, 68, 12}, {0, -1000, 0, 12}, {-50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(edit, EM_LINESCROLL, static_cast<WPARAM>(c.columns), c.lines), TRUE);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), c.firstLine) << c.columns << " " << c.lines;
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), c.firstLine);
    EXPECT_EQ(GetScrollPos(edit, SB_HORZ), c.offset) << c.columns << " " << c.lines;
  }
  // New text starts at the top left.
  SendMessageW(edit, EM_LINESCROLL, 2, 10);
  SetText(edit, text);
  EXPECT_EQ(GetScrollPos(edit, SB_VERT), 0);
  EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 0);
  // A text that fits does not scroll at all.
  SetText(edit, u"a\r\nb");
  SendMessageW(edit, EM_LINESCROLL, 4, 65535);
  EXPECT_EQ(GetScrollPos(edit, SB_VERT), 0);
  EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 0);
  // Only the edit control has scroll positions.
  SetLastError(0);
  EXPECT_EQ(GetScrollPos(owner_, SB_HORZ), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_SCROLLBAR);
}

TEST_F(User32DialogTest, WheelOverTheTextScrollsThreeLinesANotch) {
  ASSERT_NE(Open(), nullptr);
  ShowWindow(dialog_, SW_SHOW);
  std::u16string text;
  for (int i = 0; i < 100; ++i) text += u"line\r\n";
  SetText(Edit(), text);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = SdlId(dialog_);
  motion.motion.x = 50;
  motion.motion.y = 100;
  Push(motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = SdlId(dialog_);
  wheel.wheel.y = -2;   // two notches towards the user
  Push(wheel);
  PumpDialog();
  EXPECT_EQ(GetScrollPos(Edit(), SB_VERT), 6);
  EXPECT_TRUE(CallsOf(WM_MOUSEWHEEL).empty());   // the control's, not the dialog procedure's
}

TEST_F(User32DialogTest, ClickOnTheButtonBecomesItsCommand) {
  ASSERT_NE(Open(), nullptr);
  ShowWindow(dialog_, SW_SHOW);
  const HWND button = GetDlgItem(dialog_, 1005);
  // Inside the button (141..197 x 445..474): a click.
  PushButton(SDL_MOUSEBUTTONDOWN, 160, 455);
  PushButton(SDL_MOUSEBUTTONUP, 170, 460);
  PumpDialog();
  std::vector<DialogCall> commands = CallsOf(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(1005, BN_CLICKED));
  EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(button));
  EXPECT_TRUE(CallsOf(WM_LBUTTONDOWN).empty());

  // Pressed on the button, released beside it: no click. Edges: 141 is in, 197 is out.
  DialogCalls().clear();
  PushButton(SDL_MOUSEBUTTONDOWN, 141, 445);
  PushButton(SDL_MOUSEBUTTONUP, 197, 460);
  // Pressed beside it, released on it: no click either.
  PushButton(SDL_MOUSEBUTTONDOWN, 120, 300);
  PushButton(SDL_MOUSEBUTTONUP, 150, 450);
  PumpDialog();
  EXPECT_TRUE(CallsOf(WM_COMMAND).empty());
}

TEST_F(User32DialogTest, ClosingTheWindowAsksTheProcedure) {
  ASSERT_NE(Open(), nullptr);
  ShowWindow(dialog_, SW_SHOW);
  PushWindowEvent(dialog_, SDL_WINDOWEVENT_CLOSE);
  PumpDialog();
  EXPECT_EQ(CallsOf(WM_CLOSE).size(), 1u);
  EXPECT_TRUE(IsWindow(dialog_));   // this procedure keeps its dialog
  EXPECT_TRUE(ReceivedOf(WM_CLOSE).empty());   // nothing reached the owner

  // IsDialogMessageW takes the dialog's messages only.
  MSG forOwner{};
  forOwner.hwnd = owner_;
  forOwner.message = WM_USER;
  EXPECT_FALSE(IsDialogMessageW(dialog_, &forOwner));
  MSG forDialog{};
  forDialog.hwnd = dialog_;
  forDialog.message = WM_USER + 1;
  EXPECT_TRUE(IsDialogMessageW(dialog_, &forDialog));
  EXPECT_EQ(CallsOf(WM_USER + 1).size(), 1u);
}

TEST_F(User32DialogTest, ProgramActivationReachesEveryTopLevelWindow) {
  ASSERT_NE(Open(), nullptr);
  ShowWindow(dialog_, SW_SHOW);
  PumpDialog();
  Log().clear();
  DialogCalls().clear();
  // The program gains the focus through its dialog: the owner hears of it too.
  PushWindowEvent(dialog_, SDL_WINDOWEVENT_FOCUS_GAINED);
  PumpDialog();
  ASSERT_EQ(ReceivedOf(WM_ACTIVATEAPP).size(), 1u);
  EXPECT_EQ(ReceivedOf(WM_ACTIVATEAPP)[0].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(CallsOf(WM_ACTIVATEAPP).size(), 1u);
  EXPECT_EQ(CallsOf(WM_ACTIVATE).size(), 1u);
  EXPECT_TRUE(ReceivedOf(WM_ACTIVATE).empty());
  // And loses it to another program.
  PushWindowEvent(dialog_, SDL_WINDOWEVENT_FOCUS_LOST);
  PumpDialog();
  ASSERT_EQ(ReceivedOf(WM_ACTIVATEAPP).size(), 2u);
  EXPECT_EQ(ReceivedOf(WM_ACTIVATEAPP)[1].wParam, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(CallsOf(WM_ACTIVATEAPP).size(), 2u);   // the dialog heard both
}

TEST_F(User32DialogTest, OwnerTakesItsDialogAlong) {
  ASSERT_NE(Open(), nullptr);
  const HWND edit = Edit();
  ASSERT_TRUE(DestroyWindow(owner_));
  EXPECT_FALSE(IsWindow(dialog_));
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(CallsOf(WM_DESTROY).size(), 1u);
}

TEST_F(User32DialogTest, FocusMovesBetweenTheWindows) {
  ASSERT_NE(Open(), nullptr);
  ShowWindow(dialog_, SW_SHOW);
  SetFocus(dialog_);
  EXPECT_EQ(GetFocus(), dialog_);
  EXPECT_EQ(SetFocus(owner_), dialog_);
  EXPECT_EQ(GetFocus(), owner_);
  DestroyWindow(owner_);
  EXPECT_EQ(GetFocus(), nullptr);
}

// Dark pixels (text) inside a rectangle of the drawn dialog.
int DarkPixels(const Platform::User::DialogImage& image, const RECT& rect) {
  int count = 0;
  for (LONG y = rect.top; y < rect.bottom; ++y) {
    for (LONG x = rect.left; x < rect.right; ++x) {
      const std::uint32_t pixel = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      if ((pixel & 0xFF) < 0x80 && ((pixel >> 8) & 0xFF) < 0x80 && ((pixel >> 16) & 0xFF) < 0x80) ++count;
    }
  }
  return count;
}

TEST_F(User32DialogTest, TextIsDrawnWhereItsLinesAre) {
  ASSERT_NE(Open(), nullptr);
  const HWND edit = Edit();
  Platform::User::DialogImage image;
  ASSERT_TRUE(Platform::User::RenderDialog(dialog_, &image));
  ASSERT_EQ(image.width, 198);
  ASSERT_EQ(image.height, 479);
  const RECT button{142, 446, 196, 473};
  if (DarkPixels(image, button) == 0) GTEST_SKIP() << "no font with the button's text is installed";
  const RECT firstLine{1, 1, 197, 14};
  const RECT secondLine{1, 14, 197, 27};
  EXPECT_EQ(DarkPixels(image, firstLine), 0);   // empty text

  SetText(edit, u"\r\nWWW");
  ASSERT_TRUE(Platform::User::RenderDialog(dialog_, &image));
  EXPECT_EQ(DarkPixels(image, firstLine), 0);
  EXPECT_GT(DarkPixels(image, secondLine), 0);
  // Scrolled a line: the text moves up into the first line.
  SendMessageW(edit, EM_LINESCROLL, 0, 1);
  EXPECT_EQ(GetScrollPos(edit, SB_VERT), 0);   // two lines fit: nothing to scroll
  std::u16string many = u"\r\nWWW";
  for (int i = 0; i < 40; ++i) many += u"\r\n";
  SetText(edit, many);
  SendMessageW(edit, EM_LINESCROLL, 0, 1);
  ASSERT_EQ(GetScrollPos(edit, SB_VERT), 1);
  ASSERT_TRUE(Platform::User::RenderDialog(dialog_, &image));
  EXPECT_GT(DarkPixels(image, firstLine), 0);
  EXPECT_EQ(DarkPixels(image, secondLine), 0);
  EXPECT_FALSE(Platform::User::RenderDialog(owner_, &image));   // not a dialog
}

// Widths of the wrapping tests: 6 pixels for a narrow character, 11 for a wide one.
int FixedAdvance(char32_t code) { return code >= 0x2E80 ? 11 : 6; }

TEST_F(User32DialogTest, StaticTextWrapsAtSpacesAndBetweenWideCharacters) {
  struct Row {
    std::u16string text;
    int width;
    std::vector<std::u16string> lines;
  };
  const Row rows[] = {
      // " F3:" is 24 wide, each wide character 11: ten of them make 134 of the 137 (the
      // hint's 141 less the 2-pixel margins), the eleventh would make 145.
      {u" F3:デバッグウィンドウ切換", 137, {u" F3:デバッグウィンドウ切", u"換"}},
      {u"ログ保存", 30, {u"ログ", u"保存"}},
      // "save" 24 and " the" to 48 fit in 50, " log" would make 72; the spaces at the
      // break are not shown.
      {u"save the log", 50, {u"save the", u"log"}},
      // "save" and two spaces are 36, "the" would make 54 of 42; "the log" is 42.
      {u"save  the log", 42, {u"save", u"the log"}},
      // A word wider than the line breaks where the line is full: 3 x 6 of 20.
      {u"abcdefgh", 20, {u"abc", u"def", u"gh"}},
      {u"text", 137, {u"text"}},
      {u"", 137, {u""}},
  };
  for (const Row& row : rows) {
    std::vector<std::u16string> lines;
    for (const Platform::User::TextLine& line : Platform::User::WrapStaticText(row.text, row.width, &FixedAdvance)) {
      lines.push_back(row.text.substr(line.start, line.length));
    }
    EXPECT_EQ(lines, row.lines) << "width " << row.width;
  }
}

TEST_F(User32DialogTest, HintShowsItsWholeTextOnTwoLines) {
  ASSERT_NE(Open(), nullptr);
  Platform::User::DialogImage image;
  ASSERT_TRUE(Platform::User::RenderDialog(dialog_, &image));
  const RECT button{142, 446, 196, 473};
  if (DarkPixels(image, button) == 0) GTEST_SKIP() << "no font with the dialog's texts is installed";
  // The hint (0, 444)-(141, 472) does not hold " F3:デバッグウィンドウ切換" on one line:
  // its end goes to a second line, 13 pixels below the first, which starts a pixel
  // inside the frame at 445.
  const RECT secondLine{1, 458, 140, 471};
  EXPECT_GT(DarkPixels(image, secondLine), 0);
}

TEST_F(User32DialogTest, DialogStaysWhereItWasPutWhenItsDrawingSurfaceIsMade) {
  ASSERT_NE(Open(), nullptr);   // at its owner's client origin, (100, 50)
  ASSERT_TRUE(SetWindowPos(dialog_, nullptr, 742, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  // Making a GL renderer for a window makes SDL create it again where it was first
  // made; the dummy driver has no GL, so the test puts it back there itself.
  SDL_Window* sdl = Platform::User::SdlWindowOf(dialog_);
  SDL_SetWindowPosition(sdl, 100, 50);
  ShowWindow(dialog_, SW_SHOW);
  PumpDialog();   // the first paint makes the surface
  ASSERT_EQ(CallsOf(WM_PAINT).size(), 1u);
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  EXPECT_EQ(x, 742);
  EXPECT_EQ(y, 50);
}

TEST_F(User32DialogTest, ShownDialogPaintsWithoutReachingTheFrameObserver) {
  ASSERT_NE(Open(), nullptr);
  int observed = 0;
  Platform::SetFrameObserver([&](const Platform::PresentedFrame&) { ++observed; });
  ShowWindow(dialog_, SW_SHOW);
  SetText(Edit(), u"text");
  PumpDialog();
  Platform::SetFrameObserver(nullptr);
  EXPECT_EQ(observed, 0);
  EXPECT_EQ(CallsOf(WM_PAINT).size(), 1u);
  // Painted: no paint is due any more.
  MSG message{};
  EXPECT_FALSE(PeekMessageW(&message, dialog_, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

}  // namespace
