// Message boxes as SDL message boxes. Without a display to show one on
// (SDL's dummy and offscreen drivers, or no video at all) the caption and
// text go to stderr and the box answers with its default button, so a
// headless run neither blocks nor loses the message. The message-box
// observer (tools and end-to-end tests) is told of every box first.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

const char* ButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    case IDCONTINUE: return "Continue";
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

void TellObserver(HWND owner, const std::string& caption, const std::string& text, UINT type) {
  Platform::MessageBoxObserver observer;
  {
    ObserverSlot& slot = Observer();
    std::lock_guard<std::mutex> guard(slot.lock);
    observer = slot.observer;
  }
  // Called without the lock: the observer may install another one.
  if (observer) observer(Platform::ShownMessageBox{owner, caption, text, type});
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
  const std::string textUtf8 = Platform::Utf16ToUtf8(text != nullptr ? std::u16string_view(text) : u"");
  const std::string captionUtf8 = Platform::Utf16ToUtf8(caption != nullptr ? std::u16string_view(caption) : u"Error");
  TellObserver(owner, captionUtf8, textUtf8, type);

  if (CanShowBoxes()) {
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.ids.size(); ++i) {
      Uint32 flags = 0;
      if (i == defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (buttons.ids[i] == buttons.cancelId) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      data.push_back(SDL_MessageBoxButtonData{flags, buttons.ids[i], ButtonText(buttons.ids[i])});
    }
    SDL_MessageBoxData box{};
    box.flags = BoxKind(type);
    box.window = owner != nullptr ? Platform::User::SdlWindowOf(owner) : nullptr;
    box.title = captionUtf8.c_str();
    box.message = textUtf8.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) == 0) {
      if (pressed >= 0) return pressed;
      return buttons.cancelId != 0 ? buttons.cancelId : defaultId;   // closed without a button
    }
  }
  std::fprintf(stderr, "%s: %s\n", captionUtf8.c_str(), textUtf8.c_str());
  std::fflush(stderr);
  return defaultId;
}

void Platform::SetMessageBoxObserver(MessageBoxObserver observer) {
  ObserverSlot& slot = Observer();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.observer = std::move(observer);
}
