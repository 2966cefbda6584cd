// user32: windows, message queues, input messages, cursor, display metrics,
// clipboard and message boxes, over SDL2.
//
// The back-end contract:
//  1. One SDL window per top-level window of CreateWindowExW, hidden until
//     WS_VISIBLE or ShowWindow. The client area is the whole SDL window:
//     decorations lie outside it, so AdjustWindowRectEx reports a zero frame
//     and the window rectangle equals the client rectangle in screen
//     coordinates (the SDL window's position).
//  2. Each thread has its own queue. PeekMessageW/GetMessageW, on the thread
//     that started SDL video, drain SDL's events whenever the queue holds
//     nothing to return: every event goes to the input layer first, then
//     becomes the messages a Windows program gets (close, activation, size
//     and move, paint, mouse, wheel, keys, characters, touch, device change),
//     posted in order. A user resize is first sent as WM_SIZING, and the
//     rectangle the procedure leaves is applied. WM_PAINT and WM_TIMER are
//     made when nothing else waits, as on Windows.
//  3. SendMessageW calls the procedure at once and only within the window's
//     own thread; a send to another thread's window fails (ERROR_ACCESS_DENIED).
//  4. FindWindowW sees this process's windows and, by class name, a class
//     registered in another process running the same game folder (a lock file
//     per class and folder in the user's runtime folder, released with its
//     process); such a window is represented by one special handle that only
//     compares unequal to every window of ours.
//  5. Metrics, work area and device capabilities are those of display 0.
//     Headless (SDL's dummy driver) that is one 1024 x 768 display at 96 DPI,
//     the clipboard lives in the process and message boxes are printed to
//     stderr, returning the default button.
//  6. Not provided: child windows other than a dialog's controls (dialogs:
//     Win32Dialog.h), menus, window regions, layered windows, ANSI forms, resources (LoadIconW
//     and LoadCursorW give only the system arrow and application icon),
//     display-mode changes other than the return to the desktop mode.
//  7. Threads: windows, their timers and their messages belong to the thread
//     that created them; windows are created, changed and destroyed on that
//     thread, which must be the one that started SDL video (the main thread).
//     PostMessageW and PostThreadMessageW may be called from any thread.
#pragma once

#include "Win32Gdi.h"
#include "Win32Types.h"

// ---- handles and records ----
using ATOM = WORD;
using HICON = struct HICON__*;
using HCURSOR = HICON;
using HMENU = struct HMENU__*;
using HTOUCHINPUT = struct HTOUCHINPUT__*;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR timerId, DWORD time);

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

// The ANSI form, which the library passes to the ANSI entry points.
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// One touch point of a WM_TOUCH message; x and y in hundredths of a screen
// pixel. 48 bytes on 64-bit builds (the handle and the extra info are pointer-sized).
struct TOUCHINPUT {
  LONG x;
  LONG y;
  HANDLE hSource;
  DWORD dwID;
  DWORD dwFlags;
  DWORD dwMask;
  DWORD dwTime;
  ULONG_PTR dwExtraInfo;
  DWORD cxContact;
  DWORD cyContact;
};

// A display mode. Only the display fields are read or written by the layer.
template <typename Char>
struct DEVMODE_T {
  Char dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  LONG dmPositionX;
  LONG dmPositionY;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  Char dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
using DEVMODEA = DEVMODE_T<char>;
using DEVMODEW = DEVMODE_T<WCHAR>;
static_assert(sizeof(DEVMODEA) == 156 && sizeof(DEVMODEW) == 220);
constexpr DWORD DM_BITSPERPEL = 0x00040000u;
constexpr DWORD DM_PELSWIDTH = 0x00080000u;
constexpr DWORD DM_PELSHEIGHT = 0x00100000u;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000u;

// ---- word packing ----
constexpr WORD LOWORD(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr LONG MAKELONG(WORD low, WORD high) {
  return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(low, high))); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(MAKELONG(low, high)); }
constexpr int GET_X_LPARAM(LPARAM value) { return static_cast<short>(LOWORD(static_cast<std::uintptr_t>(value))); }
constexpr int GET_Y_LPARAM(LPARAM value) { return static_cast<short>(HIWORD(static_cast<std::uintptr_t>(value))); }
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM value) { return static_cast<short>(HIWORD(value)); }
constexpr WORD GET_XBUTTON_WPARAM(WPARAM value) { return HIWORD(value); }
constexpr UINT GET_TOUCHINPUT_COUNT(WPARAM value) { return LOWORD(value); }

inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

// ---- messages ----
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_TOUCH = 0x0240;
constexpr UINT WM_IME_SETCONTEXT = 0x0281;
constexpr UINT WM_IME_NOTIFY = 0x0282;
constexpr UINT WM_IME_REQUEST = 0x0288;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_ACTIVATE (low word of wParam; the high word is non-zero while minimised)
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;
// WM_SIZE wParam
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
// WM_SIZING wParam: the edge or corner being dragged
constexpr WPARAM WMSZ_LEFT = 1;
constexpr WPARAM WMSZ_RIGHT = 2;
constexpr WPARAM WMSZ_TOP = 3;
constexpr WPARAM WMSZ_TOPLEFT = 4;
constexpr WPARAM WMSZ_TOPRIGHT = 5;
constexpr WPARAM WMSZ_BOTTOM = 6;
constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;
// WM_SYSCOMMAND wParam (low four bits cleared)
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;
// hit-test codes (WM_NCHITTEST result, low word of WM_SETCURSOR's lParam)
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTMENU = 5;
// mouse message wParam: buttons and modifier keys held
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_XBUTTON1 = 0x0020;
constexpr WPARAM MK_XBUTTON2 = 0x0040;
constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;
constexpr int WHEEL_DELTA = 120;
// WM_DEVICECHANGE wParam: devices were added or removed
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;

// ---- window styles ----
constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010u;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100u;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
constexpr DWORD WS_EX_LAYERED = 0x00080000u;

// class styles
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// window and class longs
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GCL_HICON = -14;

// ShowWindow commands
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;
constexpr int SW_FORCEMINIMIZE = 11;

// SetWindowPos
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<std::intptr_t>(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));

// PeekMessageW
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// ---- windows and classes ----
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// A class name is a text or an atom (MAKEINTRESOURCEW of RegisterClassExW's
// result); class names compare without regard to ASCII case.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// GCL_HICON only; returns the previous value.
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);

// Top-level windows only (WS_CHILD fails). Sends WM_NCCREATE, WM_CREATE,
// then WM_SIZE and WM_MOVE; x/width may be CW_USEDEFAULT.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// Sends WM_DESTROY and WM_NCDESTROY; drops the window's queued messages and timers.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);     // TRUE when the window was visible before
BOOL UpdateWindow(HWND window);                // sends WM_PAINT when a paint is due
BOOL BringWindowToTop(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND SetActiveWindow(HWND window);             // the previously active window
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
// Every thread of ours shares the one keyboard and mouse state, so attaching
// input changes nothing; TRUE for two distinct threads that have queues.
BOOL AttachThreadInput(DWORD attachThread, DWORD toThread, BOOL attach);
HWND FindWindowW(LPCWSTR className, LPCWSTR title);

// Positions are client-area positions in screen coordinates. A change of
// position sends WM_MOVE, a change of size WM_SIZE (and makes a paint due).
// HWND_TOPMOST/HWND_NOTOPMOST keep the window above others or release it;
// other z-orders leave the stacking to the window manager.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
// The frame is zero: the rectangle stays as it is.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
// GWL_STYLE and GWL_EXSTYLE. WS_CAPTION gives a decorated window,
// WS_THICKFRAME a resizable one, WS_EX_TOPMOST one kept above others;
// WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE report the window's state and are
// changed only by ShowWindow.
LONG SetWindowLongW(HWND window, int index, LONG value);
LONG GetWindowLongW(HWND window, int index);
BOOL SetWindowTextW(HWND window, LPCWSTR text);

// ---- messages ----
// The messages of the calling thread: hwnd null for all of them, (HWND)-1
// for thread messages only, else that window's. WM_QUIT is returned whatever
// the filter once nothing else is queued.
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// 0 for WM_QUIT, -1 for an invalid window filter, else TRUE.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);   // null window: a thread message
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Characters are queued by the pump as SDL delivers text, so this only
// reports whether the message is a key message.
BOOL TranslateMessage(const MSG* message);
// Calls the window's procedure, or a WM_TIMER's timer procedure.
LRESULT DispatchMessageW(const MSG* message);
// WM_CLOSE destroys the window, WM_NCCREATE gives TRUE, WM_PAINT validates,
// WM_SETCURSOR sets the class cursor, WM_TOUCH closes the touch handle;
// everything else gives 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A null window gives a thread timer with a new id. Periods below 10 ms
// become 10 ms. WM_TIMER's lParam is the timer procedure.
UINT_PTR SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR timerId);

// ---- painting ----
HDC GetDC(HWND window);                         // null window: the screen
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);   // rcPaint: the client rectangle
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// ---- touch ----
constexpr DWORD TOUCHEVENTF_MOVE = 0x0001;
constexpr DWORD TOUCHEVENTF_DOWN = 0x0002;
constexpr DWORD TOUCHEVENTF_UP = 0x0004;
constexpr DWORD TOUCHEVENTF_INRANGE = 0x0008;
constexpr DWORD TOUCHEVENTF_PRIMARY = 0x0010;
constexpr ULONG TWF_FINETOUCH = 0x0001;
constexpr ULONG TWF_WANTPALM = 0x0002;
// WM_TOUCH goes to registered windows only. Each message carries every
// finger on the window: the one that changed (down, move or up) and the
// others as moves.
BOOL RegisterTouchWindow(HWND window, ULONG flags);
BOOL GetTouchInputInfo(HTOUCHINPUT touch, UINT count, TOUCHINPUT* inputs, int size);
BOOL CloseTouchInputHandle(HTOUCHINPUT touch);

// ---- keyboard and IME ----
constexpr BYTE VK_LBUTTON = 0x01;
constexpr BYTE VK_RBUTTON = 0x02;
constexpr BYTE VK_CANCEL = 0x03;
constexpr BYTE VK_MBUTTON = 0x04;
constexpr BYTE VK_XBUTTON1 = 0x05;
constexpr BYTE VK_XBUTTON2 = 0x06;
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_CLEAR = 0x0C;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_PAUSE = 0x13;
constexpr BYTE VK_CAPITAL = 0x14;
constexpr BYTE VK_KANA = 0x15;
constexpr BYTE VK_KANJI = 0x19;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_CONVERT = 0x1C;
constexpr BYTE VK_NONCONVERT = 0x1D;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_PRIOR = 0x21;
constexpr BYTE VK_NEXT = 0x22;
constexpr BYTE VK_END = 0x23;
constexpr BYTE VK_HOME = 0x24;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_SNAPSHOT = 0x2C;
constexpr BYTE VK_INSERT = 0x2D;
constexpr BYTE VK_DELETE = 0x2E;
// '0'..'9' and 'A'..'Z' are their ASCII codes.
constexpr BYTE VK_LWIN = 0x5B;
constexpr BYTE VK_RWIN = 0x5C;
constexpr BYTE VK_APPS = 0x5D;
constexpr BYTE VK_NUMPAD0 = 0x60;   // .. VK_NUMPAD9 = 0x69
constexpr BYTE VK_MULTIPLY = 0x6A;
constexpr BYTE VK_ADD = 0x6B;
constexpr BYTE VK_SEPARATOR = 0x6C;
constexpr BYTE VK_SUBTRACT = 0x6D;
constexpr BYTE VK_DECIMAL = 0x6E;
constexpr BYTE VK_DIVIDE = 0x6F;
constexpr BYTE VK_F1 = 0x70;        // .. VK_F24 = 0x87
constexpr BYTE VK_NUMLOCK = 0x90;
constexpr BYTE VK_SCROLL = 0x91;
constexpr BYTE VK_LSHIFT = 0xA0;
constexpr BYTE VK_RSHIFT = 0xA1;
constexpr BYTE VK_LCONTROL = 0xA2;
constexpr BYTE VK_RCONTROL = 0xA3;
constexpr BYTE VK_LMENU = 0xA4;
constexpr BYTE VK_RMENU = 0xA5;
constexpr BYTE VK_OEM_1 = 0xBA;      // ;:
constexpr BYTE VK_OEM_PLUS = 0xBB;   // =+
constexpr BYTE VK_OEM_COMMA = 0xBC;
constexpr BYTE VK_OEM_MINUS = 0xBD;
constexpr BYTE VK_OEM_PERIOD = 0xBE;
constexpr BYTE VK_OEM_2 = 0xBF;      // /?
constexpr BYTE VK_OEM_3 = 0xC0;      // `~
constexpr BYTE VK_OEM_4 = 0xDB;      // [{
constexpr BYTE VK_OEM_5 = 0xDC;      // \|
constexpr BYTE VK_OEM_6 = 0xDD;      // ]}
constexpr BYTE VK_OEM_7 = 0xDE;      // '"
constexpr BYTE VK_OEM_102 = 0xE2;    // the extra key beside left Shift

// The virtual-key states kept by the input layer from the delivered events
// (bit 7: down).
BOOL GetKeyboardState(BYTE states[256]);
// Bit 15 set while the virtual key is down now (the kept key states, which the
// delivered events make; the mouse buttons and the generic Shift, Ctrl and Alt keys
// are not answered: 0).
std::int16_t GetAsyncKeyState(int virtualKey);
// Records whether the window wants the IME; returns the previous setting.
BOOL WINNLSEnableIME(HWND window, BOOL enable);

// ---- cursor ----
inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(32512);
inline const LPCWSTR IDI_APPLICATION = MAKEINTRESOURCEW(32512);
// The system arrow (null instance, IDC_ARROW) only.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// The system application icon (null instance, IDI_APPLICATION) only; the
// program has no icon resources.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// The cursor shows while the show count is not negative and a cursor is set.
int ShowCursor(BOOL show);                  // the new show count
HCURSOR SetCursor(HCURSOR cursor);           // the previous cursor; null hides it
// Screen coordinates: a window's position plus the pointer's place in it.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
// Keeps the pointer inside the rectangle while it is over our window; null frees it.
BOOL ClipCursor(const RECT* rect);

// ---- metrics of display 0 ----
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFULLSCREEN = 16;   // the work area (a maximised client area)
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
// The indexes above; 0 for any other.
int GetSystemMetrics(int index);

constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010;   // pvParam: BOOL*
constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;   // uiParam: the flag
constexpr UINT SPI_GETWORKAREA = 0x0030;           // pvParam: RECT*
constexpr UINT SPI_GETFOREGROUNDLOCKTIMEOUT = 0x2000;   // pvParam: DWORD*
constexpr UINT SPI_SETFOREGROUNDLOCKTIMEOUT = 0x2001;   // pvParam: the value
constexpr UINT SPIF_UPDATEINIFILE = 0x0001;
constexpr UINT SPIF_SENDWININICHANGE = 0x0002;
// The screen saver setting is this program's: switching it off keeps the
// screen saver away while the program runs and never changes the desktop's
// setting. The foreground lock time-out is stored and read back. Other
// actions fail with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;
constexpr DWORD CDS_FULLSCREEN = 0x00000004u;
// A mode never changes the desktop for other programs: a mode that the
// display of the foreground window offers (width, height, bits per pixel as
// bytes x 8, and the frequency when DM_DISPLAYFREQUENCY is set) becomes that
// window's exclusive full-screen mode (SDL's display mode of the window),
// until a null mode returns it to the desktop or the program ends.
// DISP_CHANGE_BADMODE for a mode the display lacks, DISP_CHANGE_FAILED
// without SDL video or a window of ours in the foreground.
LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags);
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// ---- displays (SDL displays, in SDL's order; display 0 is the primary) ----
using HMONITOR = struct HMONITOR__*;
using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);
constexpr DWORD MONITORINFOF_PRIMARY = 1;
struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
struct MONITORINFOEXW : MONITORINFO {
  WCHAR szDevice[32];     // "\\.\DISPLAYn", n from 1
};
struct DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};
constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x1;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x4;
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
// Every display (the device context and clip rectangle are not used). FALSE
// without SDL video.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
// cbSize sizeof(MONITORINFO) or sizeof(MONITORINFOEXW).
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
// Adapters only (a null device): one device per display.
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* info, DWORD flags);
// The display's modes in SDL's order (bits per pixel = bytes x 8, so SDL's
// XRGB formats read as 32), or its desktop mode for ENUM_CURRENT_SETTINGS.
// device null: the primary display.
BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD index, DEVMODEW* mode);
// "shcore.dll": the display's DPI (every kind alike); 96 when SDL knows none.
HRESULT GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY);

// Fills with the brush (a handle from GetStockObject or CreateSolidBrush).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// ---- clipboard ----
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;
// One opener at a time (per thread). Text only: CF_UNICODETEXT as a global
// memory block (GlobalAlloc) of zero-terminated UTF-16. SetClipboardData
// takes the block; GetClipboardData's block belongs to the clipboard and
// lasts until CloseClipboard.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// ---- message boxes ----
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;
// An SDL message box with the buttons of the type; closing it without a
// button gives Cancel where there is one, else the default button. Headless,
// or when SDL cannot show one, "caption: text" goes to stderr and the
// default button's id is returned. 0 for an unknown button set.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
