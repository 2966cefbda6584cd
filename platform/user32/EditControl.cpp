// The controls of the layer's dialogs: the read-only multi-line edit control
// with its scrolling, and the static texts and push buttons, which keep only
// their texts. Scrolling stays inside the text as a Windows edit control's
// does: the first visible line never passes the line that puts the last line
// at the bottom, and the columns never pass the widest line's end.
#include <algorithm>
#include <cstring>

#include "Dialog.h"
#include "Win32Kernel.h"

namespace Platform::User {

namespace {

// The control's client size.
bool ControlSize(HWND control, int* width, int* height) {
  RECT rect{};
  if (!GetClientRect(control, &rect)) return false;
  *width = rect.right;
  *height = rect.bottom;
  return true;
}

int TextWidth(ControlState& edit) {
  if (edit.textWidth < 0) {
    int widest = 0;
    for (const TextLine& line : edit.lines) {
      widest = std::max(widest, MeasureDialogText(std::u16string_view(edit.text).substr(line.start, line.length)));
    }
    edit.textWidth = widest;
  }
  return edit.textWidth;
}

// EM_LINESCROLL: columns and lines; both kept inside the text.
void ScrollEdit(HWND control, ControlState& edit, long long columns, long long lines) {
  int width = 0;
  int height = 0;
  if (!ControlSize(control, &width, &height)) return;
  const int firstLine = edit.firstLine;
  const int xOffset = edit.xOffset;
  if (lines != 0) {
    const long long lineCount = static_cast<long long>(edit.lines.size());
    const long long last = std::max<long long>(0, lineCount - EditLinesPerPage(height));
    edit.firstLine = static_cast<int>(std::clamp<long long>(edit.firstLine + lines, 0, last));
  }
  if (columns != 0) {
    const long long widest = std::max(0, TextWidth(edit) - width);
    const long long wanted = edit.xOffset + columns * kEditColumnWidth;
    edit.xOffset = static_cast<int>(std::clamp<long long>(wanted, 0, widest));
  }
  if (edit.firstLine != firstLine || edit.xOffset != xOffset) InvalidateDialogOf(control);
}

LRESULT GetText(const ControlState& control, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<WCHAR*>(buffer);
  if (out == nullptr || size == 0) return 0;
  const std::size_t count = std::min<std::size_t>(control.text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, control.text.data(), count * sizeof(WCHAR));
  out[count] = 0;
  return static_cast<LRESULT>(count);
}

}  // namespace

std::vector<TextLine> SplitLines(std::u16string_view text) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(u"\r\n", start);
    if (end == std::u16string_view::npos) {
      lines.push_back(TextLine{start, text.size() - start});
      return lines;
    }
    lines.push_back(TextLine{start, end - start});
    start = end + 2;
  }
}

int EditLinesPerPage(int height) { return std::max(1, height / kEditLineHeight); }

LRESULT ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ControlState> control = ControlOf(window);
  if (!control) return 0;
  const bool edit = control->kind == ControlKind::Edit;
  switch (message) {
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      control->text = text != nullptr ? std::u16string(text) : std::u16string();
      control->lines = SplitLines(control->text);
      // New text shows from its start, as the caret goes there.
      control->firstLine = 0;
      control->xOffset = 0;
      control->textWidth = -1;
      InvalidateDialogOf(window);
      return TRUE;
    }
    case WM_GETTEXT:
      return GetText(*control, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(control->text.size());
    case WM_SETREDRAW:
      control->redraw = wParam != 0;
      InvalidateDialogOf(window);
      return 0;
    case WM_PAINT:
      // Drawn with its dialog.
      InvalidateDialogOf(window);
      return 0;
    case EM_LINESCROLL:
      if (!edit) return FALSE;
      // Both counts are signed ints carried in the wider message words.
      ScrollEdit(window, *control, static_cast<int>(static_cast<LONG_PTR>(wParam)), static_cast<int>(lParam));
      return TRUE;
    case EM_GETFIRSTVISIBLELINE:
      return edit ? control->firstLine : 0;
    case EM_GETLINECOUNT:
      return edit ? static_cast<LRESULT>(control->lines.size()) : 0;
    default:
      return 0;
  }
}

}  // namespace Platform::User

using namespace Platform::User;

int GetScrollPos(HWND window, int bar) {
  std::shared_ptr<ControlState> control = ControlOf(window);
  if (!control || control->kind != ControlKind::Edit || (bar != SB_HORZ && bar != SB_VERT)) {
    SetLastError(ERROR_NO_SCROLLBAR);
    return 0;
  }
  return bar == SB_HORZ ? control->xOffset : control->firstLine;
}
