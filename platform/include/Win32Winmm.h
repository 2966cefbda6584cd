// winmm: the multimedia timer services of our layer.
#pragma once

#include "Win32Types.h"

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;
constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;
constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x0020;
constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;

using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};

DWORD timeGetTime();   // milliseconds of the monotonic clock, wrapping at 2^32
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
// Calls the callback (or sets the event whose handle is passed as `callback`)
// after `delay` ms, every `delay` ms when periodic, on the layer's timer
// thread. Returns the timer's id, or 0 on failure.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Stops a timer; when its callback is running on the timer thread, waits for
// it to return (unless called from that callback).
MMRESULT timeKillEvent(UINT timerId);

// ---- joysticks ----
// Joystick ids 0..15 are the SDL joysticks that SDL does not open as game
// controllers (those are XInput's), in SDL's order. Positions run 0..65535
// with the centre at 32768 (SDL's signed value + 32768).
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT JOYERR_NOERROR = 0;
constexpr MMRESULT JOYERR_PARMS = 165;
constexpr MMRESULT JOYERR_UNPLUGGED = 167;

constexpr UINT JOYCAPS_HASZ = 0x0001;
constexpr UINT JOYCAPS_HASR = 0x0002;
constexpr UINT JOYCAPS_HASU = 0x0004;
constexpr UINT JOYCAPS_HASV = 0x0008;
constexpr UINT JOYCAPS_HASPOV = 0x0010;
constexpr UINT JOYCAPS_POV4DIR = 0x0020;
constexpr UINT JOYCAPS_POVCTS = 0x0040;

constexpr DWORD JOY_RETURNX = 0x001;
constexpr DWORD JOY_RETURNY = 0x002;
constexpr DWORD JOY_RETURNZ = 0x004;
constexpr DWORD JOY_RETURNR = 0x008;
constexpr DWORD JOY_RETURNU = 0x010;
constexpr DWORD JOY_RETURNV = 0x020;
constexpr DWORD JOY_RETURNPOV = 0x040;
constexpr DWORD JOY_RETURNBUTTONS = 0x080;
constexpr DWORD JOY_RETURNALL = 0x0FF;
constexpr DWORD JOY_POVCENTERED = 0xFFFF;

struct JOYCAPSW {
  WORD wMid;
  WORD wPid;
  WCHAR szPname[32];
  UINT wXmin;
  UINT wXmax;
  UINT wYmin;
  UINT wYmax;
  UINT wZmin;
  UINT wZmax;
  UINT wNumButtons;
  UINT wPeriodMin;
  UINT wPeriodMax;
  UINT wRmin;
  UINT wRmax;
  UINT wUmin;
  UINT wUmax;
  UINT wVmin;
  UINT wVmax;
  UINT wCaps;          // JOYCAPS_*
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  WCHAR szRegKey[32];
  WCHAR szOEMVxD[260];
};

struct JOYINFOEX {
  DWORD dwSize;
  DWORD dwFlags;       // JOY_RETURN*: the fields to fill
  DWORD dwXpos;        // axis 0
  DWORD dwYpos;        // axis 1
  DWORD dwZpos;        // axis 2
  DWORD dwRpos;        // axis 3
  DWORD dwUpos;        // axis 4
  DWORD dwVpos;        // axis 5
  DWORD dwButtons;     // bit n: button n down
  DWORD dwButtonNumber;
  DWORD dwPOV;         // hundredths of a degree, JOY_POVCENTERED when centred
  DWORD dwReserved1;
  DWORD dwReserved2;
};

// MMSYSERR_NOERROR, JOYERR_PARMS for a size too small or a null record,
// MMSYSERR_NODRIVER / JOYERR_UNPLUGGED for an id without a joystick.
MMRESULT joyGetDevCapsW(UINT_PTR joystickId, JOYCAPSW* caps, UINT size);
MMRESULT joyGetPosEx(UINT joystickId, JOYINFOEX* info);
