// Our own declarations of the Windows interfaces that the library calls.
#pragma once

#include "Win32Types.h"
#include "Win32Kernel.h"
#include "Win32Winmm.h"
#include "Win32Gdi.h"
#include "Win32User.h"
#include "Win32Dialog.h"
#include "Win32Shlwapi.h"
#include "Win32GdiFont.h"
#include "Win32Usp10.h"
#include "Win32Ole.h"
#include "Win32Module.h"
