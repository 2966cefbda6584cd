// Drawing the layer's dialogs. The whole client area is composed in memory
// (a dialog is a few hundred pixels a side) and shown as one full-window
// blit through gdi32's window surface; the text comes from gdi32's fonts,
// each glyph rendered once and kept. Layout never depends on the installed
// fonts: lines are kEditLineHeight apart, and a missing font only leaves the
// text undrawn and measures every character as one column.
#include <algorithm>
#include <cstdint>
#include <map>

#include "Bitmap.h"
#include "Dialog.h"
#include "Win32GdiFont.h"
#include "WindowSurface.h"

namespace Platform::User {

namespace {

// An 8-point face at 96 DPI: 11 pixels of character height, a cell of about
// the base unit's 13. The Japanese character set makes the face one that
// has the dialogs' texts.
constexpr int kFontCharacterHeight = -11;

constexpr std::uint32_t kFaceColour = 0xF0F0F0;      // dialog background
constexpr std::uint32_t kEditColour = 0xFFFFFF;
constexpr std::uint32_t kTextColour = 0x000000;
constexpr std::uint32_t kFrameColour = 0x828790;
constexpr std::uint32_t kButtonColour = 0xE1E1E1;
constexpr std::uint32_t kButtonPressedColour = 0xCCE4F7;
constexpr std::uint32_t kButtonFrameColour = 0xADADAD;
constexpr int kTextMargin = 2;

struct Glyph {
  int left = 0;       // from the pen to the bitmap's left edge
  int top = 0;        // from the baseline up to the bitmap's top row
  int width = 0;
  int height = 0;
  int pitch = 0;
  int advance = 0;
  std::vector<std::uint8_t> levels;   // 0..64, empty for a glyph without ink
};

// The dialog font on a memory device context, and its glyphs.
class DialogFont {
 public:
  static DialogFont& Get() {
    static DialogFont* font = new DialogFont;
    return *font;
  }

  bool Usable() const { return dc_ != nullptr; }
  int Ascent() const { return ascent_; }
  int CellHeight() const { return cellHeight_; }

  const Glyph& Of(char32_t code) {
    auto found = glyphs_.find(code);
    if (found != glyphs_.end()) return found->second;
    Glyph& glyph = glyphs_[code];
    glyph.advance = kEditColumnWidth;
    if (dc_ == nullptr) return glyph;
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS metrics{};
    const DWORD size = GetGlyphOutlineW(dc_, code, GGO_GRAY8_BITMAP, &metrics, 0, nullptr, &identity);
    if (size == GDI_ERROR) return glyph;
    glyph.advance = metrics.gmCellIncX;
    if (size == 0) return glyph;
    std::vector<std::uint8_t> bits(size);
    if (GetGlyphOutlineW(dc_, code, GGO_GRAY8_BITMAP, &metrics, size, bits.data(), &identity) == GDI_ERROR) {
      return glyph;
    }
    const int pitch = (static_cast<int>(metrics.gmBlackBoxX) + 3) & ~3;
    if (static_cast<std::size_t>(pitch) * metrics.gmBlackBoxY > bits.size()) return glyph;
    glyph.left = metrics.gmptGlyphOrigin.x;
    glyph.top = metrics.gmptGlyphOrigin.y;
    glyph.width = static_cast<int>(metrics.gmBlackBoxX);
    glyph.height = static_cast<int>(metrics.gmBlackBoxY);
    glyph.pitch = pitch;
    glyph.levels = std::move(bits);
    return glyph;
  }

 private:
  DialogFont() {
    HFONT font = CreateFontW(kFontCharacterHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                             u"MS Shell Dlg");
    if (font == nullptr) return;
    HDC dc = CreateCompatibleDC(nullptr);
    TEXTMETRICW metrics{};
    if (dc == nullptr || SelectObject(dc, font) == nullptr || !GetTextMetricsW(dc, &metrics)) {
      if (dc != nullptr) DeleteDC(dc);
      DeleteObject(font);
      return;
    }
    dc_ = dc;
    ascent_ = metrics.tmAscent;
    cellHeight_ = metrics.tmHeight;
  }

  HDC dc_ = nullptr;
  int ascent_ = 0;
  int cellHeight_ = kEditLineHeight;
  std::map<char32_t, Glyph> glyphs_;
};

// The code point at text[at], advancing `at` past it (a lone surrogate is
// itself).
char32_t NextCode(std::u16string_view text, std::size_t& at) {
  const char16_t unit = text[at++];
  if (unit >= 0xD800 && unit <= 0xDBFF && at < text.size() && text[at] >= 0xDC00 && text[at] <= 0xDFFF) {
    const char16_t low = text[at++];
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
  }
  return unit;
}

class Canvas {
 public:
  explicit Canvas(DialogImage& image) : image_(image) {}

  void Fill(const RECT& rect, std::uint32_t colour) {
    const RECT r = Clip(rect, Whole());
    for (LONG y = r.top; y < r.bottom; ++y) {
      std::fill(Row(y) + r.left, Row(y) + r.right, colour);
    }
  }

  void Frame(const RECT& rect, std::uint32_t colour) {
    Fill(RECT{rect.left, rect.top, rect.right, rect.top + 1}, colour);
    Fill(RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    Fill(RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    Fill(RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
  }

  // One line of text with its baseline at `baseline`, from pen position x,
  // drawn only inside `clip`.
  void Text(std::u16string_view text, int x, int baseline, const RECT& clip, std::uint32_t colour) {
    DialogFont& font = DialogFont::Get();
    const RECT area = Clip(clip, Whole());
    std::size_t at = 0;
    int pen = x;
    while (at < text.size() && pen < area.right) {
      const char32_t code = NextCode(text, at);
      if (code < 0x20) continue;   // control characters take no room
      const Glyph& glyph = font.Of(code);
      if (!glyph.levels.empty() && pen + glyph.left + glyph.width > area.left) {
        DrawGlyph(glyph, pen + glyph.left, baseline - glyph.top, area, colour);
      }
      pen += glyph.advance;
    }
  }

 private:
  RECT Whole() const { return RECT{0, 0, image_.width, image_.height}; }

  static RECT Clip(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
  }

  std::uint32_t* Row(LONG y) { return image_.pixels.data() + static_cast<std::size_t>(y) * image_.width; }

  void DrawGlyph(const Glyph& glyph, int left, int top, const RECT& area, std::uint32_t colour) {
    for (int row = 0; row < glyph.height; ++row) {
      const int y = top + row;
      if (y < area.top || y >= area.bottom) continue;
      const std::uint8_t* levels = glyph.levels.data() + static_cast<std::size_t>(row) * glyph.pitch;
      std::uint32_t* out = Row(y);
      for (int column = 0; column < glyph.width; ++column) {
        const int xx = left + column;
        if (xx < area.left || xx >= area.right) continue;
        const unsigned level = std::min<unsigned>(levels[column], 64);
        if (level == 0) continue;
        out[xx] = Blend(out[xx], colour, level);
      }
    }
  }

  static std::uint32_t Blend(std::uint32_t under, std::uint32_t over, unsigned level) {
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const unsigned a = (under >> shift) & 0xFF;
      const unsigned b = (over >> shift) & 0xFF;
      result |= ((a * (64 - level) + b * level + 32) / 64) << shift;
    }
    return result;
  }

  DialogImage& image_;
};

// A snapshot of one control for drawing.
struct ControlView {
  RECT rect{};
  std::shared_ptr<ControlState> state;
};

int Baseline(int lineTop) {
  const DialogFont& font = DialogFont::Get();
  return lineTop + (kEditLineHeight - font.CellHeight()) / 2 + font.Ascent();
}

void DrawEdit(Canvas& canvas, const ControlView& view) {
  const ControlState& edit = *view.state;
  canvas.Fill(view.rect, kEditColour);
  canvas.Frame(view.rect, kFrameColour);
  const RECT inside{view.rect.left + 1, view.rect.top + 1, view.rect.right - 1, view.rect.bottom - 1};
  const std::u16string_view text(edit.text);
  int top = inside.top;
  for (std::size_t line = static_cast<std::size_t>(std::max(0, edit.firstLine));
       line < edit.lines.size() && top < inside.bottom; ++line, top += kEditLineHeight) {
    const TextLine& span = edit.lines[line];
    canvas.Text(text.substr(span.start, span.length), inside.left + kTextMargin - edit.xOffset, Baseline(top),
                inside, kTextColour);
  }
}

int DialogFontAdvance(char32_t code) { return DialogFont::Get().Of(code).advance; }

// Japanese text may break between any two of these characters (kana, kanji, full-width
// forms and everything else from the CJK radicals on).
bool IsWide(char32_t code) { return code >= 0x2E80; }

void DrawStatic(Canvas& canvas, const ControlView& view) {
  canvas.Frame(view.rect, kFrameColour);
  const RECT& r = view.rect;
  const std::u16string_view text(view.state->text);
  // Two lines fit the usual static control of about two line heights.
  int top = r.top + 1;
  for (const TextLine& line : WrapStaticText(text, r.right - r.left - 2 * kTextMargin, &DialogFontAdvance)) {
    if (top >= r.bottom) break;
    canvas.Text(text.substr(line.start, line.length), r.left + kTextMargin, Baseline(top), r, kTextColour);
    top += kEditLineHeight;
  }
}

void DrawButton(Canvas& canvas, const ControlView& view) {
  canvas.Fill(view.rect, view.state->pressed ? kButtonPressedColour : kButtonColour);
  canvas.Frame(view.rect, kButtonFrameColour);
  const int width = MeasureDialogText(view.state->text);
  const int height = view.rect.bottom - view.rect.top;
  const int x = view.rect.left + ((view.rect.right - view.rect.left) - width) / 2;
  canvas.Text(view.state->text, x, Baseline(view.rect.top + (height - kEditLineHeight) / 2), view.rect,
              kTextColour);
}

}  // namespace

int MeasureDialogText(std::u16string_view text) {
  DialogFont& font = DialogFont::Get();
  int width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t code = NextCode(text, at);
    if (code >= 0x20) width += font.Of(code).advance;
  }
  return width;
}

std::vector<TextLine> WrapStaticText(std::u16string_view text, int width, int (*advance)(char32_t)) {
  // The text in pieces that no line breaks inside: a word with the spaces after it, or
  // one wide character with the spaces after it.
  struct Piece {
    std::size_t start = 0;
    std::size_t inkEnd = 0;    // before the trailing spaces
    int inkWidth = 0;
    int width = 0;
  };
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    Piece piece;
    piece.start = at;
    while (at < text.size()) {
      std::size_t next = at;
      const char32_t code = NextCode(text, next);
      if (code == u' ') break;
      if (IsWide(code)) {
        // A wide character is a piece of its own.
        if (at == piece.start) {
          piece.inkWidth += advance(code);
          at = next;
        }
        break;
      }
      piece.inkWidth += code < 0x20 ? 0 : advance(code);
      at = next;
    }
    piece.inkEnd = at;
    piece.width = piece.inkWidth;
    while (at < text.size() && text[at] == u' ') {
      piece.width += advance(u' ');
      ++at;
    }
    pieces.push_back(piece);
  }

  std::vector<TextLine> lines;
  std::size_t lineStart = 0;
  std::size_t lineInkEnd = 0;
  int lineWidth = 0;
  bool lineEmpty = true;
  auto finish = [&](std::size_t nextStart) {
    lines.push_back(TextLine{lineStart, lineInkEnd - lineStart});
    lineStart = nextStart;
    lineInkEnd = nextStart;
    lineWidth = 0;
    lineEmpty = true;
  };
  for (const Piece& piece : pieces) {
    if (!lineEmpty && lineWidth + piece.inkWidth > width) finish(piece.start);
    if (lineEmpty && piece.inkWidth > width) {
      // A word wider than a line: as many characters on each line as fit.
      std::size_t position = piece.start;
      while (position < piece.inkEnd) {
        std::size_t next = position;
        const char32_t code = NextCode(text, next);
        const int step = code < 0x20 ? 0 : advance(code);
        if (!lineEmpty && lineWidth + step > width) finish(position);
        lineWidth += step;
        lineInkEnd = next;
        lineEmpty = false;
        position = next;
      }
      lineWidth += piece.width - piece.inkWidth;
      continue;
    }
    lineWidth += piece.width;
    lineInkEnd = piece.inkEnd;
    lineEmpty = false;
  }
  if (!lineEmpty || lines.empty()) lines.push_back(TextLine{lineStart, lineInkEnd - lineStart});
  return lines;
}

bool RenderDialog(HWND dialog, DialogImage* image) {
  std::vector<ControlView> controls;
  int width = 0;
  int height = 0;
  {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<Window> window = FindWindowLocked(state, dialog);
    if (!window || !window->dialog) return false;
    width = std::max<int>(1, window->rect.right - window->rect.left);
    height = std::max<int>(1, window->rect.bottom - window->rect.top);
    for (const auto& entry : state.windows) {
      const Window& child = *entry.second;
      if (child.parent == dialog && child.visible && child.control) controls.push_back({child.rect, child.control});
    }
  }
  image->width = width;
  image->height = height;
  image->pixels.assign(static_cast<std::size_t>(width) * height, kFaceColour);
  Canvas canvas(*image);
  for (const ControlView& view : controls) {
    switch (view.state->kind) {
      case ControlKind::Edit: DrawEdit(canvas, view); break;
      case ControlKind::Static: DrawStatic(canvas, view); break;
      case ControlKind::Button: DrawButton(canvas, view); break;
    }
  }
  return true;
}

void PaintDialog(HWND dialog) {
  {
    UserState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<Window> window = FindWindowLocked(state, dialog);
    if (!window) return;
    window->paintDue = false;
    if (!window->visible) return;
  }
  DialogImage image;
  if (!RenderDialog(dialog, &image)) return;
  Platform::Gdi::DibView view;
  view.width = image.width;
  view.height = image.height;
  view.topDown = true;
  view.bitCount = 32;
  view.masks[0] = 0xFF0000;
  view.masks[1] = 0x00FF00;
  view.masks[2] = 0x0000FF;
  view.bits = reinterpret_cast<std::uint8_t*>(image.pixels.data());
  view.stride = static_cast<std::int64_t>(image.width) * 4;
  view.firstScan = 0;
  view.scanCount = image.height;
  const SDL_Rect whole{0, 0, image.width, image.height};
  if (Platform::Gdi::DrawDibOnWindow(dialog, view, 0, 0, image.width, image.height, whole, SDL_FLIP_NONE, false)) {
    Platform::Gdi::PresentWindowSurface(dialog, false);
  }
}

}  // namespace Platform::User
