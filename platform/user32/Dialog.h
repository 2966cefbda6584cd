// Inside user32's dialogs: the template the layer carries, the state of a
// dialog and of its controls, the control procedures (EditControl.cpp) and
// the drawing of a dialog (DialogPaint.cpp). Everything here runs on the
// dialog's thread; the control and dialog records are reached through the
// window records but changed only by that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UserState.h"
#include "Win32Dialog.h"

namespace Platform::User {

// The layer's dialog base units: the average character width and the cell
// height of an 8-point dialog font at 96 DPI. A dialog unit is a quarter of
// the first horizontally and an eighth of the second vertically.
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;
// Dialog units to pixels, rounded to the nearest pixel (halves away from 0).
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// The edit control's line height and the width of one column of its
// horizontal scrolling, in pixels.
constexpr int kEditLineHeight = kDialogBaseUnitY;
constexpr int kEditColumnWidth = kDialogBaseUnitX;

enum class ControlKind { Edit, Static, Button };

// One control of a template; position and size in dialog units.
struct DialogItemTemplate {
  ControlKind kind;
  DWORD style;
  int x, y, cx, cy;
  int id;
  const char16_t* text;
};

struct DialogTemplate {
  WORD id;
  DWORD style;
  const char16_t* caption;
  const char16_t* fontFace;
  int pointSize;
  int cx, cy;   // client size in dialog units
  const DialogItemTemplate* items;
  std::size_t itemCount;
};

// The template of that id, or null.
const DialogTemplate* FindDialogTemplate(WORD id);

// One line of an edit control's text: where it starts and how many units it
// has, without its CR LF.
struct TextLine {
  std::size_t start = 0;
  std::size_t length = 0;
};

struct ControlState {
  ControlKind kind = ControlKind::Static;
  std::u16string text;
  bool redraw = true;            // WM_SETREDRAW
  // Edit controls:
  std::vector<TextLine> lines;   // at least one
  int firstLine = 0;             // the first visible line
  int xOffset = 0;               // pixels scrolled to the left
  int textWidth = -1;            // widest line in pixels, -1 until measured
  // Push buttons: held down by the mouse.
  bool pressed = false;
};

struct DialogState {
  WORD templateId = 0;
  DLGPROC procedure = nullptr;
  LPARAM param = 0;
  HWND pressedButton = nullptr;   // the button the left button went down on
};

// Splits the text at CR LF.
std::vector<TextLine> SplitLines(std::u16string_view text);

// The procedure of the edit, static and button controls (EditControl.cpp).
LRESULT ControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// Lines of the edit control that fit its height (at least 1).
int EditLinesPerPage(int height);

// The records of a window (null when it is not a control or a dialog).
std::shared_ptr<ControlState> ControlOf(HWND window);
std::shared_ptr<DialogState> DialogOf(HWND window);
// Makes the dialog holding the control (or the dialog itself) due for a
// repaint, unless the control's redrawing is off.
void InvalidateDialogOf(HWND window);

// Text in the dialog font (DialogPaint.cpp): the width of a line in pixels.
int MeasureDialogText(std::u16string_view text);

// The lines a static control shows its text in, `width` pixels wide, as Windows wraps
// it: a line breaks after a run of spaces (which the line does not show) or on either
// side of a wide character (Japanese text breaks between any two characters); a word
// wider than the line breaks where the line is full. `advance` gives each character's
// width in pixels. Each line is given by its start and length in the text.
std::vector<TextLine> WrapStaticText(std::u16string_view text, int width, int (*advance)(char32_t));

// A dialog drawn into memory: XRGB8 pixels, top-down, `width` to a row.
struct DialogImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
// Draws the dialog's client area; false when the window is not a dialog.
bool RenderDialog(HWND dialog, DialogImage* image);
// Draws the dialog and shows it in its SDL window.
void PaintDialog(HWND dialog);

}  // namespace Platform::User
