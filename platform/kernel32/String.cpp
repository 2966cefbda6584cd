// The lstr* string functions. A null pointer is answered as Windows does
// (length 0, a null result from the copies) instead of being followed.
//
// lstrcmpA/W compare code unit by code unit (bytes, UTF-16 units) and return
// -1, 0 or 1: the library's own fallback for the wide comparison compares the
// same way, so both paths order texts alike.
#include "Win32Kernel.h"

namespace {

template <typename Char>
int Length(const Char* text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

template <typename Char, typename Unit>
int Compare(const Char* a, const Char* b) {
  // A null text sorts as an empty one.
  static const Char kEmpty[1] = {0};
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  for (;; ++a, ++b) {
    const Unit ua = static_cast<Unit>(*a);
    const Unit ub = static_cast<Unit>(*b);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
}

template <typename Char>
Char* Copy(Char* dest, const Char* src) {
  if (dest == nullptr || src == nullptr) return nullptr;
  Char* out = dest;
  while ((*out++ = *src++) != 0) {
  }
  return dest;
}

// Copies at most max - 1 units and always terminates when max > 0.
template <typename Char>
Char* CopyBounded(Char* dest, const Char* src, int max) {
  if (dest == nullptr || src == nullptr) return nullptr;
  if (max <= 0) return dest;
  int i = 0;
  for (; i < max - 1 && src[i] != 0; ++i) dest[i] = src[i];
  dest[i] = 0;
  return dest;
}

}  // namespace

int lstrlenA(LPCSTR text) { return Length(text); }
int lstrlenW(LPCWSTR text) { return Length(text); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return Compare<char, unsigned char>(a, b); }
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare<WCHAR, WCHAR>(a, b); }
LPSTR lstrcpyA(LPSTR dest, LPCSTR src) { return Copy(dest, src); }
LPWSTR lstrcpyW(LPWSTR dest, LPCWSTR src) { return Copy(dest, src); }
LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int max) { return CopyBounded(dest, src, max); }
LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int max) { return CopyBounded(dest, src, max); }
