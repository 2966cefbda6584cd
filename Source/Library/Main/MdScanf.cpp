// The library's scanf engine. Input and format are decoded into 32-bit
// character codes first; string results are encoded again in the code their
// argument is held in.
#include "MdScanf.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "MdChar.h"
#include "MdMemory.h"
#include "MdPrintf.h"

namespace MdLib {

namespace {

// A decoded text stays in CodeArray's stack array when the size GetStringByteSizeByCode reports,
// plus 64, is at most this many bytes.
constexpr std::size_t CODES_STACK_BYTES = 4096;
// Caps the digits taken for an integer and for each part of a float number. Digits past the cap
// stay in the input.
constexpr int MAX_PART_DIGITS = 255;
constexpr int MAX_SET_MEMBERS = 1024;
// The width used when the format gives none. A width that is given must be positive.
constexpr int NO_WIDTH_LIMIT = 0x7FFFFFFF;

// "h"/"H" selects SIZE_16, and "ll"/"I64" selects SIZE_64. "l"/"L" selects SIZE_DOUBLE, which only
// float conversions act on; an integer conversion with it still stores an int.
enum : int {
  SIZE_DEFAULT = 0,
  SIZE_16 = 1,
  SIZE_64 = 2,
  SIZE_DOUBLE = 3,
};

// Only tab, line feed, carriage return and space count as white space. The terminator 0 is not
// one, so skipping loops stop at the end of the text.
bool IsSpace(std::uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Gives the digit's value, or -1 when the code is no digit or is not below the radix. For example,
// '9' in radix 8 gives -1, and 'B' in radix 16 gives 11.
int DigitValue(std::uint32_t c, int radix) {
  int v;
  if (c >= '0' && c <= '9')
    v = static_cast<int>(c - '0');
  else if (c >= 'a' && c <= 'f')
    v = static_cast<int>(c - 'a') + 10;
  else if (c >= 'A' && c <= 'F')
    v = static_cast<int>(c - 'A') + 10;
  else
    return -1;
  return v < radix ? v : -1;
}

// A decoded text held on the stack when small, else in a library block.
struct CodeArray {
  std::uint32_t stack[CODES_STACK_BYTES / 4];
  std::uint32_t* codes = nullptr;
  bool allocated = false;

  // The first call only measures and the second writes the codes. An empty or unmeasurable text
  // becomes a lone terminator. The result is false only when the heap block cannot be had.
  bool Decode(const void* text, int code) {
    const int bytes = GetStringByteSizeByCode(text, code, nullptr);
    if (bytes <= 0) {
      stack[0] = 0;
      codes = stack;
      return true;
    }
    const std::size_t need = static_cast<std::size_t>(bytes) + 64;
    if (need <= CODES_STACK_BYTES) {
      codes = stack;
    } else {
      codes = static_cast<std::uint32_t*>(MD_ALLOC(need));
      if (codes == nullptr) return false;
      allocated = true;
    }
    GetStringByteSizeByCode(text, code, codes);
    return true;
  }

  // Only a heap block is released; the stack array goes with the object.
  ~CodeArray() {
    if (allocated) MD_FREE(codes);
  }
};

struct SetRange {
  std::uint32_t low;
  std::uint32_t high;
};

}  // namespace

int CountLeadingSpaces(const std::uint32_t* codes) {
  int n = 0;
  while (IsSpace(codes[n])) ++n;
  return n;
}

// The format is walked directive by directive against the input, and the first directive that
// fails ends the scan. Values stored before that point remain, and the result counts only stored,
// unsuppressed conversions. The arguments are read through a copy, so the caller's va_list is not
// advanced.
int ScanStringVByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, const void* input,
                      const void* format, va_list args) {
  if (input == nullptr || format == nullptr || GetCharCodeUnitSize(engineCode) <= 0) return 0;
  CodeArray inputArray;
  CodeArray formatArray;
  if (!inputArray.Decode(input, engineCode) || !formatArray.Decode(format, engineCode)) return 0;
  const std::uint32_t* in = inputArray.codes;
  const std::uint32_t* fmt = formatArray.codes;

  va_list ap;
  va_copy(ap, args);
  int assigned = 0;
  std::size_t ip = 0;
  std::size_t fp = 0;

  while (fmt[fp] != 0) {
    const std::uint32_t c = fmt[fp];
    // A white-space run in the format matches any amount of input white space, including none. If
    // the input is used up after it, scanning stops.
    if (IsSpace(c)) {
      fp += static_cast<std::size_t>(CountLeadingSpaces(fmt + fp));
      ip += static_cast<std::size_t>(CountLeadingSpaces(in + ip));
      if (in[ip] == 0) break;
      continue;
    }
    // "%%" needs a literal '%' in the input, or the scan ends.
    if (c == '%' && fmt[fp + 1] == '%') {
      if (in[ip] != '%') break;
      ++ip;
      fp += 2;
      continue;
    }
    if (c != '%') {
      // A run of ordinary characters; a mismatch ends the comparison of the
      // run, the input having moved past the mismatching character.
      bool comparing = true;
      // The whole run of ordinary characters is always stepped over in the format, even after a
      // mismatch or the end of the input. Scanning then goes on with the next directive.
      while (fmt[fp] != 0 && !IsSpace(fmt[fp]) && fmt[fp] != '%') {
        if (comparing) {
          if (in[ip] == 0) {
            comparing = false;
          } else {
            if (in[ip] != fmt[fp]) comparing = false;
            ++ip;
          }
        }
        ++fp;
      }
      continue;
    }

    // A conversion.
    ++fp;
    bool suppress = false;
    if (fmt[fp] == '*') {
      suppress = true;
      ++fp;
    }
    int width = NO_WIDTH_LIMIT;
    if (fmt[fp] >= '0' && fmt[fp] <= '9') {
      int n = 0;
      width = ParseDecimalCount(fmt + fp, &n);
      fp += static_cast<std::size_t>(n);
      // A width of 0, as in "%0d", ends the scan.
      if (width <= 0) break;
    }
    int size = SIZE_DEFAULT;
    bool sizeGiven = true;
    if (fmt[fp] == 'h' || fmt[fp] == 'H') {
      size = SIZE_16;
      ++fp;
    } else if (fmt[fp] == 'I' && fmt[fp + 1] == '6' && fmt[fp + 2] == '4') {
      size = SIZE_64;
      fp += 3;
    } else if (fmt[fp] == 'l' && fmt[fp + 1] == 'l') {
      size = SIZE_64;
      fp += 2;
    } else if (fmt[fp] == 'l' || fmt[fp] == 'L') {
      size = SIZE_DOUBLE;
      ++fp;
    } else {
      sizeGiven = false;
    }
    // A format that ends right after '%' and its prefixes stops here.
    const std::uint32_t letter = fmt[fp];
    if (letter == 0) break;
    ++fp;

    bool ended = false;
    switch (letter) {
      case 'd': case 'u': case 'D': case 'U':
      case 'i': case 'I':
      case 'o': case 'O':
      case 'x': case 'X': {
        // Leading white space is skipped. If the input ends before a number, the scan ends.
        ip += static_cast<std::size_t>(CountLeadingSpaces(in + ip));
        if (in[ip] == 0) {
          ended = true;
          break;
        }
        int used = 0;
        bool negative = false;
        // Only '-' is taken as a sign. A leading '+' is no digit, so the field fails.
        if (in[ip] == '-' && used < width) {
          negative = true;
          ++ip;
          ++used;
        }
        int radix = 10;
        bool found = false;
        if (letter == 'o' || letter == 'O') {
          radix = 8;
        } else if (letter == 'x' || letter == 'X') {
          // For %i, "0x1F" reads 31 in hex, and "017" reads 15 in octal. With "08" the 0 is taken,
          // '8' is no octal digit, and 0 is stored with '8' left in the input.
          radix = 16;
        } else if ((letter == 'i' || letter == 'I') && in[ip] == '0' && used < width) {
          // "0x" reads hexadecimal, another leading 0 octal; the 0 itself is a digit.
          found = true;
          ++ip;
          ++used;
          if ((in[ip] == 'x' || in[ip] == 'X') && used < width) {
            ++ip;
            ++used;
            radix = 16;
          } else {
            radix = 8;
          }
        }
        std::uint64_t value = 0;
        int digits = 0;
        while (used < width && digits < MAX_PART_DIGITS) {
          const int d = DigitValue(in[ip], radix);
          if (d < 0) break;
          // Too many digits wrap modulo 2^64 rather than failing.
          value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
          ++digits;
          ++ip;
          ++used;
        }
        // Inputs such as "-" or "x" fail the field. %i with "0x" followed by a non-hex character
        // still stores 0, since the leading 0 counted.
        if (digits == 0 && !found) {
          ended = true;
          break;
        }
        // Negation is done in unsigned arithmetic. For example, "-5" gives 2^64-5, which the casts
        // below turn back into -5.
        if (negative) value = 0 - value;
        if (!suppress) {
          if (size == SIZE_64)
            *va_arg(ap, long long*) = static_cast<long long>(value);
          else if (size == SIZE_16)
            *va_arg(ap, short*) = static_cast<short>(value);
          else
            *va_arg(ap, int*) = static_cast<int>(value);
          ++assigned;
        }
        break;
      }
      case 'e': case 'f': case 'g':
      case 'E': case 'F': case 'G': {
        ip += static_cast<std::size_t>(CountLeadingSpaces(in + ip));
        if (in[ip] == 0) {
          ended = true;
          break;
        }
        int used = 0;
        bool negative = false;
        if (in[ip] == '-' && used < width) {
          negative = true;
          ++ip;
          ++used;
        }
        double integer = 0.0;
        int integerDigits = 0;
        // The integer part is built in double, so long digit runs round instead of wrapping.
        while (used < width && integerDigits < MAX_PART_DIGITS && in[ip] >= '0' && in[ip] <= '9') {
          integer = integer * 10.0 + static_cast<double>(in[ip] - '0');
          ++integerDigits;
          ++ip;
          ++used;
        }
        // Fraction digits are kept as values and folded from the last one. For "0.25": (0+5)/10 =
        // 0.5, then (0.5+2)/10 = 0.25.
        std::uint32_t fractionCodes[MAX_PART_DIGITS];
        int fractionDigits = 0;
        if (used < width && in[ip] == '.') {
          ++ip;
          ++used;
          while (used < width && fractionDigits < MAX_PART_DIGITS && in[ip] >= '0' && in[ip] <= '9') {
            fractionCodes[fractionDigits++] = in[ip] - '0';
            ++ip;
            ++used;
          }
        }
        // A lone "-" or "." has no digits, so the field fails.
        if (integerDigits == 0 && fractionDigits == 0) {
          ended = true;
          break;
        }
        int exponent = 0;
        if (used < width && (in[ip] == 'e' || in[ip] == 'E')) {
          ++ip;
          ++used;
          bool exponentNegative = false;
          if (used < width && (in[ip] == '+' || in[ip] == '-')) {
            exponentNegative = in[ip] == '-';
            ++ip;
            ++used;
          }
          int exponentDigits = 0;
          while (used < width && exponentDigits < MAX_PART_DIGITS && in[ip] >= '0' && in[ip] <= '9') {
            // The exponent stops growing once it reaches 100000, but its remaining digits are
            // still consumed.
            if (exponent < 100000) exponent = exponent * 10 + static_cast<int>(in[ip] - '0');
            ++exponentDigits;
            ++ip;
            ++used;
          }
          if (exponentNegative) exponent = -exponent;
        }
        double fraction = 0.0;
        for (int k = fractionDigits - 1; k >= 0; --k) fraction = (fraction + fractionCodes[k]) / 10.0;
        double value = integer + fraction;
        // The exponent is applied by repeated ×10 or ÷10. For "1.5e2": 1.5, then 15, then 150.
        // Each loop stops early once the value becomes infinite or zero.
        for (int k = 0; k < exponent && std::isfinite(value) && value != 0.0; ++k) value *= 10.0;
        for (int k = 0; k > exponent && value != 0.0; --k) value /= 10.0;
        if (negative) value = -value;
        if (!suppress) {
          if (size == SIZE_DOUBLE) {
            *va_arg(ap, double*) = value;
          } else {
            float f;
            // Doubles past the float range are stored as a signed HUGE_VALF instead of being
            // converted out of range.
            if (value > FLT_MAX)
              f = HUGE_VALF;
            else if (value < -FLT_MAX)
              f = -HUGE_VALF;
            else
              f = static_cast<float>(value);
            *va_arg(ap, float*) = f;
          }
          ++assigned;
        }
        break;
      }
      case 'c': case 'C':
      case 's': case 'S': {
        const bool upperLetter = letter == 'C' || letter == 'S';
        // With wideInterface 0, %c and %s store in the library code and %C and %S in the wide
        // code. A nonzero wideInterface swaps the two.
        const bool useWide = upperLetter != (wideInterface != 0);
        const int argCode = useWide ? wideCode : libraryCode;
        const int argUnit = GetCharCodeUnitSize(argCode);
        const bool isString = letter == 's' || letter == 'S';
        if (argUnit <= 0) {
          ended = true;
          break;
        }
        if (isString) ip += static_cast<std::size_t>(CountLeadingSpaces(in + ip));
        if (in[ip] == 0) {
          ended = true;
          break;
        }
        // Without a width, %c reads one unit. %c also does not skip white space, and it writes no
        // terminator.
        const int limit = isString ? width : (width == NO_WIDTH_LIMIT ? 1 : width);
        // A suppressed conversion takes no argument, so later arguments stay in step.
        std::uint8_t* dest = suppress ? nullptr : va_arg(ap, std::uint8_t*);
        int units = 0;
        while (in[ip] != 0 && !(isString && IsSpace(in[ip]))) {
          std::uint32_t ch = in[ip];
          // Each character is converted to the argument's code. A character with no mapping there
          // is consumed from the input but not stored.
          if (argCode != engineCode) ch = TranscodeChar(ch, engineCode, argCode);
          if (ch == 0 && in[ip] != 0) {  // no mapping in the argument's code: dropped
            ++ip;
            continue;
          }
          // A character that would pass the width is not written, so a buffer
          // sized by the width is never overrun.
          const int bytes = WriteCharCodeCore(ch, argCode, nullptr);
          if (bytes <= 0) {
            ++ip;
            continue;
          }
          // A character whose units would pass the limit stays in the input. For example, one
          // needing two units when one is left.
          if (units + bytes / argUnit > limit) break;
          if (dest != nullptr) dest += WriteCharCodeCore(ch, argCode, dest);
          units += bytes / argUnit;
          ++ip;
          if (units >= limit) break;
        }
        if (units == 0) {
          ended = true;
          break;
        }
        // %s writes a terminator after the stored units, so its destination needs room for width+1
        // units.
        if (isString && dest != nullptr) WriteCharCodeCore(0, argCode, dest);
        if (!suppress) ++assigned;
        break;
      }
      case '[': {
        // A size prefix before '[' is refused, and the scan ends.
        if (sizeGiven) {
          ended = true;
          break;
        }
        bool negate = false;
        if (fmt[fp] == '^') {
          negate = true;
          ++fp;
        }
        SetRange set[MAX_SET_MEMBERS];
        int members = 0;
        bool tooLarge = false;
        while (fmt[fp] != 0 && fmt[fp] != ']') {
          std::uint32_t low = fmt[fp];
          std::uint32_t high = low;
          // "a-z" is a range, and a reversed range "z-a" is swapped to mean the same. A '-' that
          // is last, or that comes before ']', is a member itself.
          if (fmt[fp + 1] == '-' && fmt[fp + 2] != 0 && fmt[fp + 2] != ']') {
            high = fmt[fp + 2];
            if (high < low) {
              const std::uint32_t t = low;
              low = high;
              high = t;
            }
            fp += 3;
          } else {
            ++fp;
          }
          if (members == MAX_SET_MEMBERS) {
            tooLarge = true;
          } else {
            set[members++] = {low, high};
          }
        }
        // A format that ends without ']' ends the set there.
        if (fmt[fp] == ']') ++fp;
        if (tooLarge) {  // refused rather than matched by a cut set
          ended = true;
          break;
        }
        // A set result is written in the engine code, not in the library or wide code used by %s.
        const int unitSize = GetCharCodeUnitSize(engineCode);
        std::uint8_t* dest = suppress ? nullptr : va_arg(ap, std::uint8_t*);
        int units = 0;
        while (in[ip] != 0) {
          const std::uint32_t ch = in[ip];
          bool member = false;
          for (int k = 0; k < members && !member; ++k) member = ch >= set[k].low && ch <= set[k].high;
          // Reading stops at the first character whose membership differs from the wanted kind.
          // With "^" and an empty set, every character matches.
          if (member == negate) break;
          const int bytes = WriteCharCodeCore(ch, engineCode, nullptr);
          if (bytes <= 0 || units + bytes / unitSize > width) break;
          if (dest != nullptr) dest += WriteCharCodeCore(ch, engineCode, dest);
          units += bytes / unitSize;
          ++ip;
        }
        if (units == 0) {
          ended = true;
          break;
        }
        if (dest != nullptr) WriteCharCodeCore(0, engineCode, dest);
        if (!suppress) ++assigned;
        break;
      }
      // An unknown conversion letter ends the scan.
      default:
        ended = true;
        break;
    }
    if (ended) break;
  }
  va_end(ap);
  return assigned;
}

// Variadic form of ScanStringVByCode, with the same result.
int ScanStringByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, const void* input,
                     const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = ScanStringVByCode(engineCode, wideInterface, libraryCode, wideCode, input, format, args);
  va_end(args);
  return result;
}

}  // namespace MdLib
