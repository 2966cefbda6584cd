// Message boxes as SDL message boxes. Every box is also written to stderr,
// before it is shown, so that a player started from a terminal says why it
// stopped; without a display to show one on (SDL's dummy and offscreen
// drivers, or no video at all) that copy is all there is and the box answers
// with its default button, so a headless run neither blocks nor loses the
// message. What the user reads names host paths, not the layer's drive Z:,
// and is followed by the causes noted for it (NoteReportCause): what the box's
// own text cannot say, such as a decoder's reason or the process that holds a
// lock.
// The message-box observer (tools and end-to-end tests) is told of every box
// first, with the text as the program gave it. The buttons are labelled as the
// desktop labels its own, in the language of the system locale: Japanese for
// a Japanese locale, English for any other.
//
// SDL shows a box in a helper process; the box's scope (BoxHelper.h) ends
// that process with the player, and lets SIGINT and SIGTERM close the box.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BoxHelper.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "Win32User.h"

namespace {

struct ButtonSet {
  std::vector<int> ids;   // in the order they are shown
  int cancelId;           // what closing the box means; 0 when the set has no cancelling button
};

// The buttons of each MB_ type, as Windows shows them.
bool ButtonsOf(UINT type, ButtonSet* set) {
  switch (type & 0xF) {
    case MB_OK: *set = {{IDOK}, IDOK}; return true;
    case MB_OKCANCEL: *set = {{IDOK, IDCANCEL}, IDCANCEL}; return true;
    case MB_ABORTRETRYIGNORE: *set = {{IDABORT, IDRETRY, IDIGNORE}, 0}; return true;
    case MB_YESNOCANCEL: *set = {{IDYES, IDNO, IDCANCEL}, IDCANCEL}; return true;
    case MB_YESNO: *set = {{IDYES, IDNO}, 0}; return true;
    case MB_RETRYCANCEL: *set = {{IDRETRY, IDCANCEL}, IDCANCEL}; return true;
    case MB_CANCELTRYCONTINUE: *set = {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL}; return true;
    default: return false;
  }
}

// True when the locale's language is Japanese, as the locale queries answer it.
bool JapaneseLocale() {
  char name[32] = {};
  return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, name, static_cast<int>(sizeof(name))) > 0 &&
         std::strcmp(name, "Japanese") == 0;
}

const char* ButtonText(int id, bool japanese) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return japanese ? "キャンセル" : "Cancel";
    case IDABORT: return japanese ? "中止" : "Abort";
    case IDRETRY: return japanese ? "再試行" : "Retry";
    case IDIGNORE: return japanese ? "無視" : "Ignore";
    case IDYES: return japanese ? "はい" : "Yes";
    case IDNO: return japanese ? "いいえ" : "No";
    case IDTRYAGAIN: return japanese ? "再実行" : "Try Again";
    case IDCONTINUE: return japanese ? "続行" : "Continue";
    default: return "";
  }
}

Uint32 BoxKind(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
  }
}

struct ObserverSlot {
  std::mutex lock;
  Platform::MessageBoxObserver observer;
};

ObserverSlot& Observer() {
  static ObserverSlot* slot = new ObserverSlot;
  return *slot;
}

void TellObserver(HWND owner, const std::string& caption, const std::string& text, UINT type,
                  const std::vector<std::string>& labels) {
  Platform::MessageBoxObserver observer;
  {
    ObserverSlot& slot = Observer();
    std::lock_guard<std::mutex> guard(slot.lock);
    observer = slot.observer;
  }
  // Called without the lock: the observer may install another one.
  if (observer) observer(Platform::ShownMessageBox{owner, caption, text, type, labels});
}

struct CauseList {
  std::mutex lock;
  std::vector<std::string> lines;
};

CauseList& Causes() {
  static CauseList* causes = new CauseList;
  return *causes;
}

std::vector<std::string> TakeCauses() {
  CauseList& causes = Causes();
  std::lock_guard<std::mutex> guard(causes.lock);
  return std::exchange(causes.lines, {});
}

// A text with its line ends as the terminal wants them.
void AppendWithoutCarriageReturns(const std::string& text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
}

bool CanShowBoxes() {
  if (!Platform::User::UseVideo()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  ButtonSet buttons;
  if (!ButtonsOf(type, &buttons)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // MB_DEFBUTTONn picks the n-th button; one past the set means the first.
  std::size_t defaultIndex = (type >> 8) & 0xF;
  if (defaultIndex >= buttons.ids.size()) defaultIndex = 0;
  const int defaultId = buttons.ids[defaultIndex];
  const std::u16string_view givenText = text != nullptr ? std::u16string_view(text) : u"";
  const std::u16string_view givenCaption = caption != nullptr ? std::u16string_view(caption) : u"Error";
  // A box that closes without a button says so; one without a cancelling
  // button takes its default.
  const int closedId = buttons.cancelId != 0 ? buttons.cancelId : defaultId;
  // SDL video first: it installs its signal handlers where it finds none,
  // and the box's scope must find them.
  const bool canShow = CanShowBoxes();
  const bool japanese = JapaneseLocale();
  std::vector<std::string> labels;
  for (const int id : buttons.ids) labels.emplace_back(ButtonText(id, japanese));
  Platform::User::BoxScope scope;
  TellObserver(owner, Platform::Utf16ToUtf8(givenCaption), Platform::Utf16ToUtf8(givenText), type, labels);
  // The box names the host paths its drive Z: paths stand for; the copy on
  // stderr also those of the files it names relative to the game's folders.
  const std::string textUtf8 = Platform::Utf16ToUtf8(Platform::HostPathsInText(givenText));
  const std::string captionUtf8 = Platform::Utf16ToUtf8(Platform::HostPathsInText(givenCaption));
  Platform::WriteReportCopy(givenCaption, givenText);
  if (scope.ClosingSignal() != 0) return closedId;

  if (canShow) {
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.ids.size(); ++i) {
      Uint32 flags = 0;
      if (i == defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (buttons.ids[i] == buttons.cancelId) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      data.push_back(SDL_MessageBoxButtonData{flags, buttons.ids[i], labels[i].c_str()});
    }
    SDL_MessageBoxData box{};
    box.flags = BoxKind(type);
    box.window = owner != nullptr ? Platform::User::SdlWindowOf(owner) : nullptr;
    box.title = captionUtf8.c_str();
    box.message = textUtf8.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) == 0) return pressed >= 0 ? pressed : closedId;
  }
  return scope.ClosingSignal() != 0 ? closedId : defaultId;
}

void Platform::NoteReportCause(const std::string& line) {
  CauseList& causes = Causes();
  std::lock_guard<std::mutex> guard(causes.lock);
  causes.lines.push_back(line);
}

void Platform::ForgetReportCauses() { TakeCauses(); }

void Platform::WriteReportCopy(std::u16string_view caption, std::u16string_view text) {
  std::string copy;
  if (!caption.empty()) {
    AppendWithoutCarriageReturns(Utf16ToUtf8(HostPathsAndNamesInText(caption)), copy);
    copy += ": ";
  }
  AppendWithoutCarriageReturns(Utf16ToUtf8(HostPathsAndNamesInText(text)), copy);
  copy += '\n';
  for (const std::string& cause : TakeCauses()) {
    AppendWithoutCarriageReturns(Utf16ToUtf8(HostPathsAndNamesInText(Utf8ToUtf16(cause))), copy);
    copy += '\n';
  }
  std::fputs(copy.c_str(), stderr);
  std::fflush(stderr);
}

void Platform::SetMessageBoxObserver(MessageBoxObserver observer) {
  ObserverSlot& slot = Observer();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.observer = std::move(observer);
}
