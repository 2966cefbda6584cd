// Modeless dialogs from the templates the layer carries. A dialog is a
// top-level window of user32 whose class procedure hands every message to
// the program's dialog procedure; its controls are child windows without SDL
// windows, so the dialog takes the mouse for them: a click on a push button
// becomes WM_COMMAND, the wheel over the edit control scrolls it.
#include "Dialog.h"

#include <algorithm>
#include <iterator>

#include "SdlVideo.h"
#include "Win32Kernel.h"

namespace Platform::User {

namespace {

// Controls of the template set WS_VISIBLE in their style; AddControl moves that bit into the
// window's visible flag.
constexpr DWORD kChildVisible = WS_CHILD | WS_VISIBLE;

// The debug output window: a read-only text of the program's log, a hint and
// a button that saves the log.
const DialogItemTemplate kDebugOutputItems[] = {
    {ControlKind::Edit, kChildVisible | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY, 0, 0, 132, 270,
     IDC_DEBUG_OUTPUT_TEXT, u""},
    {ControlKind::Static, kChildVisible | SS_LEFT, 0, 273, 94, 17, IDC_DEBUG_OUTPUT_HINT,
     u" F3:デバッグウィンドウ切換"},
    {ControlKind::Button, kChildVisible | WS_TABSTOP | BS_PUSHBUTTON, 94, 274, 37, 18, IDC_DEBUG_OUTPUT_SAVE,
     u"ログ保存"},
};

// FindDialogTemplate looks up templates by id here; the item counts come from std::size so they
// match their arrays.
const DialogTemplate kTemplates[] = {
    {IDD_DEBUG_OUTPUT, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME, u"デバッグウィンドウ",
     u"MS Shell Dlg", 8, 132, 295, kDebugOutputItems, std::size(kDebugOutputItems)},
};

// Rounds units*base/divisor to the nearest integer, halves away from zero. For example, X 37 gives
// 37*6*2 = 444 and (444+4)/8 = 56 (55.5 rounded up), and Y 295 gives 7670 and (7670+8)/16 = 479
// (479.375).
int Scale(int units, int base, int divisor) {
  const long long scaled = static_cast<long long>(units) * base * 2;
  // Doubling makes halves exact in integers, and the long long keeps units*base*2 from overflowing
  // int; negatives are rounded on their magnitude, so X -1 gives -((12+4)/8) = -2.
  const long long rounded = scaled >= 0 ? (scaled + divisor) / (2 * divisor) : -((-scaled + divisor) / (2 * divisor));
  return static_cast<int>(rounded);
}

// Declared ahead because DialogClass takes its address before the definition below.
LRESULT DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The classes of the layer's own windows. They are not registered: no
// program can name them, and they need no lock file.
std::shared_ptr<WindowClass> MakeClass(const char16_t* name, WNDPROC procedure) {
  auto record = std::make_shared<WindowClass>();
  record->name = name;
  record->procedure = procedure;
  return record;
}

const std::shared_ptr<WindowClass>& DialogClass() {
  // The record is allocated once and never freed, so it stays valid while other statics are
  // destroyed at exit.
  static const auto* record = new std::shared_ptr<WindowClass>(MakeClass(u"#32770", &DialogProcedure));
  return *record;
}

// Each control kind has its own class record, but all three share ControlProcedure; any kind other
// than Edit or Static gets the button class.
const std::shared_ptr<WindowClass>& ControlClass(ControlKind kind) {
  static const auto* edit = new std::shared_ptr<WindowClass>(MakeClass(u"Edit", &ControlProcedure));
  static const auto* label = new std::shared_ptr<WindowClass>(MakeClass(u"Static", &ControlProcedure));
  static const auto* button = new std::shared_ptr<WindowClass>(MakeClass(u"Button", &ControlProcedure));
  switch (kind) {
    case ControlKind::Edit: return *edit;
    case ControlKind::Static: return *label;
    case ControlKind::Button: break;
  }
  return *button;
}

// Adds a control of the template to the dialog.
HWND AddControl(HWND dialog, const DialogItemTemplate& item) {
  // The control's rectangle is in the dialog's client pixels. WS_CHILD is forced, and the minimize
  // and maximize bits are dropped.
  auto window = std::make_shared<Window>();
  window->windowClass = ControlClass(item.kind);
  window->threadId = GetCurrentThreadId();
  window->style = (item.style | WS_CHILD) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  window->visible = (item.style & WS_VISIBLE) != 0;
  const int left = DialogUnitsToPixelsX(item.x);
  const int top = DialogUnitsToPixelsY(item.y);
  window->rect = RECT{left, top, left + DialogUnitsToPixelsX(item.cx), top + DialogUnitsToPixelsY(item.cy)};
  window->parent = dialog;
  window->controlId = item.id;
  auto control = std::make_shared<ControlState>();
  control->kind = item.kind;
  control->text = item.text;
  // The edit line table is built once from the initial text here.
  control->lines = SplitLines(control->text);
  window->control = control;
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // The handle comes from the counter shared with every other window, under the state lock, and
  // keys the window in state.windows.
  window->handle = reinterpret_cast<HWND>(state.nextWindow);
  state.nextWindow += 2;
  state.windows.emplace(reinterpret_cast<std::uintptr_t>(window->handle), window);
  ++window->windowClass->windowCount;
  return window->handle;
}

// The visible control of the dialog under a client point, or null.
std::shared_ptr<Window> ControlAt(HWND dialog, POINT point) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (const auto& entry : state.windows) {
    const std::shared_ptr<Window>& window = entry.second;
    if (window->parent != dialog || !window->visible || !window->control) continue;
    const RECT& r = window->rect;
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return window;
  }
  return nullptr;
}

// Does nothing when the state is unchanged, so repeated mouse moves over a held button request no
// repaint.
void SetPressed(const std::shared_ptr<Window>& button, bool pressed) {
  if (!button || !button->control || button->control->pressed == pressed) return;
  button->control->pressed = pressed;
  InvalidateDialogOf(button->handle);
}

// The range covers every button message from left-down through X-button-up, double clicks
// included.
bool IsMouseMessage(UINT message) {
  return message == WM_MOUSEMOVE || message == WM_MOUSEWHEEL || (message >= WM_LBUTTONDOWN && message <= WM_XBUTTONUP);
}

// The mouse over the dialog's controls; true when it was theirs (the dialog
// procedure sees only the mouse over the dialog's own background).
bool TakeMouse(HWND dialog, DialogState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (message == WM_MOUSEWHEEL) ScreenToClient(dialog, &point);   // a wheel message's point is on the screen
  const std::shared_ptr<Window> hit = ControlAt(dialog, point);
  std::shared_ptr<Window> pressed;
  // The held button is looked up again, so a button destroyed while held yields null and its press
  // is ignored.
  if (state.pressedButton != nullptr) {
    UserState& user = State();
    std::lock_guard<std::mutex> guard(user.lock);
    pressed = FindWindowLocked(user, state.pressedButton);
  }
  switch (message) {
    case WM_LBUTTONDOWN:
      if (hit && hit->control->kind == ControlKind::Button) {
        state.pressedButton = hit->handle;
        SetPressed(hit, true);
      }
      break;
    case WM_MOUSEMOVE:
      // The button looks pressed only while the pointer is over it: it looks released when the
      // pointer leaves and pressed again when it returns.
      if (pressed) SetPressed(pressed, hit == pressed);
      break;
    case WM_LBUTTONUP:
      // Any left release ends the press; only a release over the same button sends BN_CLICKED.
      if (pressed) {
        state.pressedButton = nullptr;
        SetPressed(pressed, false);
        if (hit == pressed) {
          // Released where it was pressed: a click.
          SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(pressed->controlId), BN_CLICKED),
                       reinterpret_cast<LPARAM>(pressed->handle));
          return true;
        }
      }
      break;
    case WM_MOUSEWHEEL:
      if (hit && hit->control->kind == ControlKind::Edit) {
        // One 120-unit notch away from the user (delta +120) gives steps -3, scrolling up three
        // lines; delta -240 scrolls down six. A delta under 120 truncates to no scroll. With Shift
        // held, the steps scroll columns instead.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        const int steps = -3 * notches;
        const bool columns = (LOWORD(wParam) & MK_SHIFT) != 0;
        SendMessageW(hit->handle, EM_LINESCROLL, static_cast<WPARAM>(columns ? steps : 0),
                     static_cast<LPARAM>(columns ? 0 : steps));
      }
      break;
    default:
      break;
  }
  // The release that ended a press is kept from the dialog procedure even off any control, because
  // the press went to a button and not to the dialog.
  return hit != nullptr || (message == WM_LBUTTONUP && pressed);
}

// Until CreateDialogParamW attaches the DialogState, only WM_NCCREATE gets TRUE so creation can go
// on. Every other message gets 0 without reaching the program's procedure.
LRESULT DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<DialogState> state = DialogOf(dialog);
  if (!state) return message == WM_NCCREATE ? TRUE : 0;   // still being made
  if (IsMouseMessage(message) && TakeMouse(dialog, *state, message, wParam, lParam)) return 0;
  const INT_PTR result = state->procedure != nullptr ? state->procedure(dialog, message, wParam, lParam) : 0;
  // The layer draws the controls after the program's procedure has handled WM_PAINT, and only if
  // that procedure did not destroy the dialog.
  if (message == WM_PAINT && IsWindow(dialog)) PaintDialog(dialog);
  return result;
}

}  // namespace

int DialogUnitsToPixelsX(int units) { return Scale(units, kDialogBaseUnitX, 4); }
int DialogUnitsToPixelsY(int units) { return Scale(units, kDialogBaseUnitY, 8); }

// Linear search; null for an id the layer does not carry.
const DialogTemplate* FindDialogTemplate(WORD id) {
  for (const DialogTemplate& dialog : kTemplates) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

std::shared_ptr<ControlState> ControlOf(HWND window) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> found = FindWindowLocked(state, window);
  return found ? found->control : nullptr;
}

std::shared_ptr<DialogState> DialogOf(HWND window) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> found = FindWindowLocked(state, window);
  return found ? found->dialog : nullptr;
}

void InvalidateDialogOf(HWND window) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> found = FindWindowLocked(state, window);
  // A control whose redrawing is off requests nothing; other windows walk up to their top-level
  // ancestor, and only a live dialog is marked.
  if (found && found->control && !found->control->redraw) return;
  while (found && found->parent != nullptr) found = FindWindowLocked(state, found->parent);
  if (found && found->dialog && !found->destroying) found->paintDue = true;
}

}  // namespace Platform::User

using namespace Platform::User;

// The steps run in order: find the template, create the dialog hidden, add the controls, attach
// the dialog record, send WM_INITDIALOG, then show. Without an owner, the dialog is placed at 0,0.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM param) {
  const DialogTemplate* dialogTemplate =
      name != nullptr && IS_INTRESOURCE(name)
          ? FindDialogTemplate(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)))
          : nullptr;
  if (dialogTemplate == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The template's origin is the owner's client origin.
  RECT origin{};
  if (owner != nullptr && !GetWindowRect(owner, &origin)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const int width = DialogUnitsToPixelsX(dialogTemplate->cx);
  const int height = DialogUnitsToPixelsY(dialogTemplate->cy);
  // WS_VISIBLE is removed so nothing shows before the controls exist and WM_INITDIALOG has run.
  const HWND dialog = CreateTopLevelWindow(DialogClass(), 0, u"#32770", dialogTemplate->caption,
                                           dialogTemplate->style & ~WS_VISIBLE, origin.left, origin.top, width,
                                           height, owner, nullptr, instance, nullptr);
  if (dialog == nullptr) return nullptr;
  // The controls exist before the dialog record is attached, so the procedure sees all of them
  // when WM_INITDIALOG arrives.
  for (std::size_t i = 0; i < dialogTemplate->itemCount; ++i) AddControl(dialog, dialogTemplate->items[i]);
  auto state = std::make_shared<DialogState>();
  state->templateId = dialogTemplate->id;
  state->procedure = procedure;
  state->param = param;
  HWND firstControl = nullptr;
  {
    UserState& user = State();
    std::lock_guard<std::mutex> guard(user.lock);
    std::shared_ptr<Window> window = FindWindowLocked(user, dialog);
    if (window) window->dialog = state;
  }
  if (dialogTemplate->itemCount > 0) firstControl = GetDlgItem(dialog, dialogTemplate->items[0].id);
  // The first control goes in wParam; a nonzero result asks for it to get the focus.
  const LRESULT focusFirst = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), param);
  if (!IsWindow(dialog)) return nullptr;   // the procedure destroyed it
  if (focusFirst != 0 && firstControl != nullptr) {
    UserState& user = State();
    std::lock_guard<std::mutex> guard(user.lock);
    // The focus is set directly, without SetFocus's activation and raising.
    user.focus = firstControl;
  }
  if ((dialogTemplate->style & WS_VISIBLE) != 0) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

// Only an integer id is accepted, and it is passed unchanged as the wide name.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM param) {
  // Templates are named by id only; an id is the same in both forms.
  if (name == nullptr || !IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(name))) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateDialogParamW(instance, reinterpret_cast<LPCWSTR>(name), owner, procedure, param);
}

// The bad-dialog and missing-id cases set different last errors. The first child in the map with
// the id is returned.
HWND GetDlgItem(HWND dialog, int id) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!FindWindowLocked(state, dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (const auto& entry : state.windows) {
    const Window& window = *entry.second;
    if (window.parent == dialog && window.controlId == id) return window.handle;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND control) {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::shared_ptr<Window> window = FindWindowLocked(state, control);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A top-level window has no control id and gives 0.
  return window->parent != nullptr ? window->controlId : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND control = GetDlgItem(dialog, id);
  // A missing control gives 0, with GetDlgItem's last error left set.
  return control != nullptr ? SendMessageW(control, message, wParam, lParam) : 0;
}

// Only messages for the dialog itself or its direct children, on the dialog's thread, are taken;
// they are dispatched here, so the caller must not dispatch them again.
BOOL IsDialogMessageW(HWND dialog, LPMSG message) {
  if (dialog == nullptr || message == nullptr) return FALSE;
  {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<Window> window = FindWindowLocked(state, dialog);
    if (!window || !window->dialog || window->threadId != GetCurrentThreadId()) return FALSE;
    if (message->hwnd != dialog) {
      std::shared_ptr<Window> target = FindWindowLocked(state, message->hwnd);
      if (!target || target->parent != dialog) return FALSE;
    }
  }
  DispatchMessageW(message);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  // X goes in the low word and Y in the high word: 13*65536 + 6 = 851974.
  return MAKELONG(static_cast<WORD>(kDialogBaseUnitX), static_cast<WORD>(kDialogBaseUnitY));
}

// Each edge is converted on its own, so {0,0,132,295} becomes {0,0,198,479}.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (rect == nullptr || !DialogOf(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{DialogUnitsToPixelsX(rect->left), DialogUnitsToPixelsY(rect->top), DialogUnitsToPixelsX(rect->right),
               DialogUnitsToPixelsY(rect->bottom)};
  return TRUE;
}

HWND SetFocus(HWND handle) {
  UserState& state = State();
  SDL_Window* raise = nullptr;
  HWND previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // The previous focus is reported only while that window still exists.
    previous = FindWindowLocked(state, state.focus) ? state.focus : nullptr;
    if (handle == nullptr) {
      state.focus = nullptr;
      return previous;
    }
    std::shared_ptr<Window> window = FindWindowLocked(state, handle);
    if (!window || window->threadId != GetCurrentThreadId() || window->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    std::shared_ptr<Window> top = window;
    // This climbs to the top-level window, stopping early if a parent is gone.
    while (top->parent != nullptr) {
      std::shared_ptr<Window> parent = FindWindowLocked(state, top->parent);
      if (!parent) break;
      top = parent;
    }
    state.focus = handle;
    if (state.active != top->handle) {
      // Activating another window of ours; the desktop's focus follows when
      // the program has it.
      if (state.foreground != nullptr) state.foreground = top->handle;
      state.active = top->handle;
      if (top->visible) raise = top->sdl;
    }
  }
  // SDL is called only after the state lock is released.
  if (raise != nullptr) SDL_RaiseWindow(raise);
  return previous;
}

HWND GetFocus() {
  UserState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // A focused window that has since been destroyed reads as no focus.
  return FindWindowLocked(state, state.focus) ? state.focus : nullptr;
}
