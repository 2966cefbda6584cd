// The library's printf engine. The format is decoded into 32-bit character
// codes first, so the conversion walk is the same for every character code;
// each output character is encoded again in the engine's code.
#include "MdPrintf.h"

#include <cmath>
#include <cstring>

#include "MdChar.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

enum : int {
  FLAG_SPACE = 0x01,
  FLAG_HASH = 0x02,
  FLAG_PLUS = 0x04,
  FLAG_MINUS = 0x08,
  FLAG_ZERO = 0x10,
};

enum : int {
  LENGTH_DEFAULT = 0,
  LENGTH_16 = 1,
  LENGTH_32 = 2,
  LENGTH_64 = 3,
};

// Formats whose decoded codes fit here stay off the allocator.
constexpr std::size_t FORMAT_STACK_BYTES = 4032;
// String arguments in another code are converted on the stack up to this size.
constexpr std::size_t STRING_STACK_BYTES = 512;
// Every digit step multiplies the rest (a double below 1) by 10 or 16 and drops the
// integer part, which leaves the rest with at least one binary place fewer; a double
// has at most 1074 binary places, so within that many digits the rest is 0 and every
// later digit is '0'. Digit texts store at most this many digits and count the zeros
// after them instead.
constexpr int FLOAT_GENERATED_DIGITS = 1080;
// Room besides the generated digits: the integer part of the largest double (309
// digits and a spare one for a carry), the point and an exponent.
constexpr int FLOAT_TEXT_EXTRA = 352;
// A precision beyond any output the library writes (its buffers hold a few thousand
// units) is taken as this one, so that an unbounded output is not asked for 10^9 zeros.
constexpr int FLOAT_PRECISION_MAX = 65536;

struct FieldSpec {
  int flags = 0;
  int width = 0;
  int precision = -1;  // -1: none given
};

// Writes characters into the output, each only if it fits together with the
// terminator; the first one that does not fit stops the field.
struct FieldWriter {
  std::uint8_t* pos;
  std::size_t room;  // bytes left, the terminator's included
  int code;
  std::size_t terminator;
  std::size_t written = 0;
  bool stopped = false;

  FieldWriter(std::uint8_t* p, std::size_t r, int c) : pos(p), room(r), code(c) {
    const int unit = GetCharCodeUnitSize(c);
    terminator = unit > 0 ? static_cast<std::size_t>(unit) : 0;
    if (unit <= 0 || room < terminator) stopped = true;
  }

  bool Put(std::uint32_t ch) {
    if (stopped) return false;
    const std::size_t avail = room - terminator;
    const int n = WriteCharCode(ch, code, pos, avail > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(avail));
    if (n <= 0) {
      stopped = true;
      return false;
    }
    pos += n;
    room -= static_cast<std::size_t>(n);
    written += static_cast<std::size_t>(n);
    return true;
  }

  void PutAscii(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length && !stopped; ++i) Put(static_cast<unsigned char>(text[i]));
  }

  // Padding: `count` copies of one character (none for a count below 1).
  void Repeat(std::uint32_t ch, long long count) {
    for (long long i = 0; i < count && !stopped; ++i) Put(ch);
  }
};

std::size_t FormatCharField(std::uint8_t* out, std::size_t room, int code, std::uint32_t ch, const FieldSpec& spec) {
  FieldWriter w(out, room, code);
  const long long pad = static_cast<long long>(spec.width) - 1;
  if (spec.flags & FLAG_MINUS) {
    w.Put(ch);
    w.Repeat(' ', pad);
  } else {
    w.Repeat((spec.flags & FLAG_ZERO) ? '0' : ' ', pad);
    w.Put(ch);
  }
  return w.written;
}

// `magnitude` is the absolute value; `negative` only matters for signed decimal.
std::size_t FormatIntegerField(std::uint8_t* out, std::size_t room, int code, std::uint64_t magnitude, bool negative,
                               bool signedDecimal, unsigned radix, bool upper, const FieldSpec& spec) {
  FieldWriter w(out, room, code);
  const long long width = spec.width < 0 ? 0 : spec.width;
  const long long minDigits = spec.precision >= 0 ? spec.precision : 1;
  int flags = spec.flags;
  if ((flags & FLAG_MINUS) || spec.precision >= 0) flags &= ~FLAG_ZERO;

  char sign = 0;
  if (signedDecimal && radix == 10) {
    if (negative)
      sign = '-';
    else if (flags & FLAG_PLUS)
      sign = '+';
    else if (flags & FLAG_SPACE)
      sign = ' ';
  }
  const char* prefix = "";
  if (flags & FLAG_HASH) {
    if (radix == 8)
      prefix = "0";
    else if (radix == 16)
      prefix = upper ? "0X" : "0x";
  }
  const long long prefixLength = static_cast<long long>(std::strlen(prefix));

  char digits[64];
  int count = 0;
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (magnitude == 0) {
    digits[count++] = '0';
  } else {
    while (magnitude != 0) {
      digits[count++] = digitSet[ModU64ByU32(magnitude, radix)];
      magnitude /= radix;
    }
  }
  long long zeros = minDigits - count;
  if (zeros < 0) zeros = 0;
  const long long pad = width - zeros - (sign ? 1 : 0) - prefixLength - count;

  auto putDigits = [&] {
    for (int i = count - 1; i >= 0 && !w.stopped; --i) w.Put(static_cast<unsigned char>(digits[i]));
  };
  if (flags & FLAG_MINUS) {
    if (sign) w.Put(sign);
    w.PutAscii(prefix, prefixLength);
    w.Repeat('0', zeros);
    putDigits();
    w.Repeat(' ', pad);
  } else if (flags & FLAG_ZERO) {
    if (sign) w.Put(sign);
    w.PutAscii(prefix, prefixLength);
    w.Repeat('0', pad);
    putDigits();
  } else {
    w.Repeat(' ', pad);
    if (sign) w.Put(sign);
    w.PutAscii(prefix, prefixLength);
    w.Repeat('0', zeros);
    putDigits();
  }
  return w.written;
}

// ---- floating-point digit texts (ASCII, into a caller's buffer) ----

// The stored characters, with at most one run of zeros standing at `zerosAt`
// that is only counted, never stored.
struct TextBuffer {
  char* data;
  std::size_t length = 0;
  std::size_t zerosAt = 0;
  long long zeros = 0;
  void Add(char c) { data[length++] = c; }
  void Add(const char* s) {
    while (*s) data[length++] = *s++;
  }
  void AddZeros(long long count) {
    if (count <= 0) return;
    zerosAt = length;
    zeros = count;
  }
  long long Size() const { return static_cast<long long>(length) + zeros; }
};

// The special-value text for infinities and NaNs at precision p (negative: 6).
void FormatSpecialDigits(TextBuffer& text, int precision, bool nan, bool hash, bool zeroFill) {
  static const char* const kNan[8] = {nullptr, nullptr, nullptr, "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
  static const char* const kInf[8] = {nullptr, nullptr, nullptr, "1.$", "1.#J", "1.#IO", "1.#INF", nullptr};
  const int p = precision < 0 ? 6 : precision;
  if (p == 0) {
    text.Add(hash ? "1." : "1");
    return;
  }
  const int characters = nan ? (p < 5 ? p : 5) + 2 : (p < 4 ? p : 4) + 2;
  text.Add(nan ? kNan[characters] : kInf[characters]);
  if (zeroFill) text.AddZeros(static_cast<long long>(p) - (characters - 2));
}

void AddExponent(TextBuffer& text, char letter, int exponent) {
  text.Add(letter);
  text.Add(exponent < 0 ? '-' : '+');
  const int e = exponent < 0 ? -exponent : exponent;
  text.Add(static_cast<char>('0' + (e / 100) % 10));
  text.Add(static_cast<char>('0' + (e / 10) % 10));
  text.Add(static_cast<char>('0' + e % 10));
}

int DigitOf(double fraction) {
  int d = static_cast<int>(fraction);
  return d < 0 ? 0 : (d > 9 ? 9 : d);
}

// Adds one unit to the last digit of an ASCII digit run (points skipped),
// carrying to the left; true when the carry runs out of the first digit.
bool IncrementDigits(char* digits, std::size_t length) {
  for (std::size_t i = length; i > 0; --i) {
    char& d = digits[i - 1];
    if (d == '.') continue;
    if (d != '9') {
      ++d;
      return false;
    }
    d = '0';
  }
  return true;
}

// Leading digit plus `count` digits of a finite magnitude, rounded once when
// the rest is more than half a unit of the last place (exactly half stays).
// The unit is added to the digits themselves, with carries, so the result is
// the value rounded at that place and never picks up noise from adding a unit
// to the binary value. Generation stops where the rest becomes 0: the digits
// stored are digits[0 .. returned value], the ones after them up to `count` are
// '0'.
int GenerateExponentDigits(double magnitude, int count, char* digits, int* exponent) {
  double m = magnitude;
  int x = 0;
  if (m != 0.0) {
    while (m >= 10.0) {
      m /= 10.0;
      ++x;
    }
    while (m < 1.0) {
      m *= 10.0;
      --x;
    }
  }
  int d = DigitOf(m);
  digits[0] = static_cast<char>('0' + d);
  double fraction = m - d;
  int generated = 0;
  while (generated < count && fraction != 0.0 && generated < FLOAT_GENERATED_DIGITS) {
    fraction *= 10.0;
    d = DigitOf(fraction);
    digits[++generated] = static_cast<char>('0' + d);
    fraction -= d;
  }
  if (generated == count && fraction * 10.0 > 5.0 && IncrementDigits(digits, static_cast<std::size_t>(count) + 1)) {
    digits[0] = '1';  // 9.99.. became 10.00..: one more decimal place in the exponent
    ++x;
  }
  *exponent = x;
  return generated;
}

// Fixed-point digits: the integer part in full, then `precision` fraction
// digits, rounded once like the exponent digits.
void FormatFixedDigits(TextBuffer& text, double magnitude, int precision, bool hash) {
  double integer = std::floor(magnitude);
  double fraction = magnitude - integer;
  char reversed[400];
  int n = 0;
  if (integer < 1.0) {
    reversed[n++] = '0';
  } else if (integer < 18446744073709551616.0) {
    std::uint64_t v = static_cast<std::uint64_t>(integer);
    while (v != 0) {
      reversed[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  } else {
    while (integer >= 1.0 && n < 399) {
      const double d = std::fmod(integer, 10.0);
      reversed[n++] = static_cast<char>('0' + static_cast<int>(d));
      integer = std::floor((integer - d) / 10.0);
    }
  }
  reversed[n++] = '0';  // room for a carry out of the integer part
  const std::size_t start = text.length;
  while (n > 0) text.Add(reversed[--n]);
  if (precision > 0 || hash) text.Add('.');
  int generated = 0;
  while (generated < precision && fraction != 0.0 && generated < FLOAT_GENERATED_DIGITS) {
    fraction *= 10.0;
    const int d = DigitOf(fraction);
    text.Add(static_cast<char>('0' + d));
    fraction -= d;
    ++generated;
  }
  if (generated == precision && fraction * 10.0 > 5.0) IncrementDigits(text.data + start, text.length - start);
  if (text.data[start] == '0') {  // no carry reached the spare leading digit
    std::memmove(text.data + start, text.data + start + 1, text.length - start - 1);
    --text.length;
  }
  text.AddZeros(precision - generated);
}

void FormatExponentStyle(TextBuffer& text, double magnitude, int precision, bool hash, bool upper) {
  const int p = precision < 0 ? 6 : precision;
  char* digits = text.data + text.length;  // generated in place, then laid out behind
  int x = 0;
  const int generated = GenerateExponentDigits(magnitude, p, digits, &x);
  // Shift the mantissa digits right by one to make room for the point.
  const char lead = digits[0];
  std::memmove(digits + 2, digits + 1, static_cast<std::size_t>(generated));
  digits[0] = lead;
  std::size_t length = 1;
  if (p > 0 || hash) {
    digits[1] = '.';
    length = 2 + static_cast<std::size_t>(generated);
  } else {
    length = 1;
  }
  text.length += length;
  text.AddZeros(p - generated);
  AddExponent(text, upper ? 'E' : 'e', x);
}

void FormatGeneralDigits(TextBuffer& text, double magnitude, int precision, bool hash, bool upper,
                         char* scratch) {
  int p = precision < 0 ? 6 : precision;
  if (p == 0) p = 1;
  int x = 0;
  // Significant digits past `generated` are '0'.
  const int generated = GenerateExponentDigits(magnitude, p - 1, scratch, &x);
  int lastNonZero = 0;
  for (int i = 1; i <= generated; ++i) {
    if (scratch[i] != '0') lastNonZero = i;
  }
  if (x < -4 || x >= p) {
    text.Add(scratch[0]);
    const int shown = hash ? p - 1 : lastNonZero;
    if (shown > 0 || hash) text.Add('.');
    const int stored = shown < generated ? shown : generated;
    for (int i = 1; i <= stored; ++i) text.Add(scratch[i]);
    text.AddZeros(shown - stored);
    AddExponent(text, upper ? 'E' : 'e', x);
    return;
  }
  // Fixed style, laid out from the already rounded significant digits.
  int fractionDigits;
  if (hash) {
    fractionDigits = p - x - 1;
  } else {
    fractionDigits = lastNonZero - x;
    if (x < 0 && fractionDigits > p - x - 1) fractionDigits = p - x - 1;
    if (fractionDigits < 0) fractionDigits = 0;
  }
  // Here x < p, so every integer digit is a significant one.
  if (x >= 0) {
    for (int i = 0; i <= x; ++i) text.Add(i <= generated ? scratch[i] : '0');
  } else {
    text.Add('0');
  }
  if (fractionDigits > 0 || hash) text.Add('.');
  // Fraction digit k is significant digit x + k: stored up to the last generated
  // one, '0' after it.
  int k = 1;
  for (; k <= fractionDigits && x + k <= generated; ++k) {
    const int index = x + k;
    text.Add(index >= 0 ? scratch[index] : '0');
  }
  text.AddZeros(static_cast<long long>(fractionDigits) - (k - 1));
}

void FormatHexFloatDigits(TextBuffer& text, double magnitude, int precision, bool hash, bool upper, char* scratch) {
  const int p = precision < 0 ? 6 : precision;
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  double m = magnitude;
  int e = 0;
  if (m != 0.0) {
    while (m >= 2.0) {
      m /= 2.0;
      ++e;
    }
    while (m < 1.0) {
      m *= 2.0;
      --e;
    }
  }
  text.Add("0x");
  int lead = static_cast<int>(m);
  double fraction = m - lead;
  char* hexDigits = scratch;  // digit values 0 to 15; those past `generated` are 0
  int generated = 0;
  while (generated < p && fraction != 0.0 && generated < FLOAT_GENERATED_DIGITS) {
    fraction *= 16.0;
    int d = static_cast<int>(fraction);
    if (d > 15) d = 15;
    hexDigits[generated++] = static_cast<char>(d);
    fraction -= d;
  }
  if (generated == p && fraction * 16.0 > 8.0) {
    int i = p - 1;
    for (; i >= 0; --i) {
      if (hexDigits[i] != 15) {
        ++hexDigits[i];
        break;
      }
      hexDigits[i] = 0;
    }
    if (i < 0 && ++lead == 2) {  // 1.ff.. became 2.00..: one more binary place in the exponent
      lead = 1;
      ++e;
    }
  }
  text.Add(static_cast<char>('0' + lead));
  if (p > 0 || hash) text.Add('.');
  for (int i = 0; i < generated; ++i) text.Add(digitSet[static_cast<int>(hexDigits[i])]);
  text.AddZeros(p - generated);
  text.Add(upper ? 'P' : 'p');
  text.Add(e < 0 ? '-' : '+');
  char reversed[8];
  int n = 0;
  int v = e < 0 ? -e : e;
  do {
    reversed[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) text.Add(reversed[--n]);
}

std::size_t FormatFloatField(std::uint8_t* out, std::size_t room, int code, double value, std::uint32_t style,
                             const FieldSpec& spec) {
  const int fpClass = ClassifyDouble(value);
  const bool nan = fpClass == MD_FPCLASS_SNAN || fpClass == MD_FPCLASS_QNAN;
  const bool infinite = fpClass == MD_FPCLASS_NINF || fpClass == MD_FPCLASS_PINF;
  const bool negative = !nan && std::signbit(value);
  int flags = spec.flags;
  if (flags & FLAG_MINUS) flags &= ~FLAG_ZERO;
  const bool hash = (flags & FLAG_HASH) != 0;
  const long long width = spec.width < 0 ? 0 : spec.width;

  char sign = 0;
  if (negative)
    sign = '-';
  else if (flags & FLAG_PLUS)
    sign = '+';
  else if (flags & FLAG_SPACE)
    sign = ' ';

  // The digit text: whatever the precision, only the generated digits are stored.
  const int precision = spec.precision > FLOAT_PRECISION_MAX ? FLOAT_PRECISION_MAX : spec.precision;
  char textData[FLOAT_GENERATED_DIGITS + FLOAT_TEXT_EXTRA];
  char scratch[FLOAT_GENERATED_DIGITS + 8];
  TextBuffer text{textData};
  const double magnitude = std::fabs(value);
  const bool upper = style == 'E' || style == 'G' || style == 'A';

  if (nan || infinite) {
    switch (style) {
      case 'e':
      case 'E':
        FormatSpecialDigits(text, precision, nan, hash, true);
        text.Add(upper ? "E+000" : "e+000");
        break;
      case 'f':
        FormatSpecialDigits(text, precision, nan, hash, true);
        break;
      case 'g':
      case 'G': {
        const int p = precision < 0 ? 5 : (precision == 0 ? 0 : precision - 1);
        FormatSpecialDigits(text, p, nan, hash, false);
        break;
      }
      default:  // a, A
        text.Add("0x");
        FormatSpecialDigits(text, precision, nan, hash, true);
        text.Add(upper ? "P+0" : "p+0");
        break;
    }
  } else {
    switch (style) {
      case 'e':
      case 'E':
        FormatExponentStyle(text, magnitude, precision, hash, upper);
        break;
      case 'f':
        FormatFixedDigits(text, magnitude, precision < 0 ? 6 : precision, hash);
        break;
      case 'g':
      case 'G':
        FormatGeneralDigits(text, magnitude, precision, hash, upper, scratch);
        break;
      default:
        FormatHexFloatDigits(text, magnitude, precision, hash, upper, scratch);
        break;
    }
  }

  FieldWriter w(out, room, code);
  // The counted zeros are written only as far as the output holds them.
  auto putText = [&] {
    w.PutAscii(text.data, text.zerosAt);
    w.Repeat('0', text.zeros);
    w.PutAscii(text.data + text.zerosAt, text.length - text.zerosAt);
  };
  if (text.zeros == 0) text.zerosAt = text.length;
  const long long pad = width - (sign ? 1 : 0) - text.Size();
  if (flags & FLAG_MINUS) {
    if (sign) w.Put(sign);
    putText();
    w.Repeat(' ', pad);
  } else if (flags & FLAG_ZERO) {
    if (sign) w.Put(sign);
    w.Repeat('0', pad);
    putText();
  } else {
    w.Repeat(' ', pad);
    if (sign) w.Put(sign);
    putText();
  }
  return w.written;
}

// `units` are already in the output code; `unitCount` excludes the terminator.
std::size_t FormatStringField(std::uint8_t* out, std::size_t room, int code, const std::uint8_t* units,
                              std::size_t unitCount, const FieldSpec& spec) {
  FieldWriter w(out, room, code);
  if (w.stopped) return 0;
  const std::size_t unit = w.terminator;
  if (spec.precision >= 0 && unitCount > static_cast<std::size_t>(spec.precision)) {
    unitCount = static_cast<std::size_t>(spec.precision);
  }
  const long long pad = spec.width < 0 ? 0 : static_cast<long long>(spec.width) - static_cast<long long>(unitCount);
  auto copyUnits = [&] {
    if (w.stopped) return;
    std::size_t fit = (w.room - unit) / unit;
    std::size_t n = unitCount < fit ? unitCount : fit;
    std::memcpy(w.pos, units, n * unit);
    w.pos += n * unit;
    w.room -= n * unit;
    w.written += n * unit;
    if (n < unitCount) w.stopped = true;
  };
  if (spec.flags & FLAG_MINUS) {
    copyUnits();
    w.Repeat(' ', pad);
  } else {
    w.Repeat((spec.flags & FLAG_ZERO) ? '0' : ' ', pad);
    copyUnits();
  }
  return w.written;
}

std::size_t UnitLength(const void* text, int code) {
  const int unit = GetCharCodeUnitSize(code);
  if (unit <= 0) return 0;
  return static_cast<std::size_t>(GetStringLengthByCode(code, text));
}

bool IsDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

bool IsFlag(std::uint32_t c) { return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0'; }

}  // namespace

int ParseDecimalCount(const std::uint32_t* codes, int* count) {
  std::uint32_t value = 0;
  int n = 0;
  while (n < 1024 && IsDigit(codes[n])) {
    value = value * 10u + (codes[n] - '0');
    ++n;
  }
  if (count != nullptr) *count = n;
  return static_cast<int>(value);
}

int ClassifyDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const std::uint64_t exponent = (bits >> 52) & 0x7FF;
  const std::uint64_t mantissa = bits & 0x000FFFFFFFFFFFFFull;
  if (exponent == 0x7FF) {
    if (mantissa == 0) return negative ? MD_FPCLASS_NINF : MD_FPCLASS_PINF;
    return (mantissa & 0x0008000000000000ull) ? MD_FPCLASS_QNAN : MD_FPCLASS_SNAN;
  }
  if (exponent == 0) {
    if (mantissa == 0) return negative ? MD_FPCLASS_NZ : MD_FPCLASS_PZ;
    return negative ? MD_FPCLASS_ND : MD_FPCLASS_PD;
  }
  return negative ? MD_FPCLASS_NN : MD_FPCLASS_PN;
}

std::uint32_t ModU64ByU32(std::uint64_t value, std::uint32_t divisor) {
  return static_cast<std::uint32_t>(value % divisor);
}

int FormatStringVByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                        std::size_t outSize, const void* format, va_list args) {
  const int unitSize = GetCharCodeUnitSize(engineCode);
  if (unitSize <= 0 || out == nullptr) return 0;
  const std::size_t unit = static_cast<std::size_t>(unitSize);
  const std::size_t maxUnits = static_cast<std::size_t>(-1) / unit;
  std::size_t room = (outSize > maxUnits ? maxUnits : outSize) * unit;
  if (room < unit) return 0;
  std::uint8_t* const start = static_cast<std::uint8_t*>(out);
  std::uint8_t* pos = start;

  auto finish = [&](int result) {
    std::memset(pos, 0, unit);
    return result;
  };
  if (format == nullptr) return finish(0);

  // Decode the format into character codes.
  std::uint32_t stackCodes[FORMAT_STACK_BYTES / 4];
  std::uint32_t* codes = stackCodes;
  const int decodedBytes = GetStringByteSizeByCode(format, engineCode, nullptr);
  if (decodedBytes <= 0) return finish(0);
  if (static_cast<std::size_t>(decodedBytes) > FORMAT_STACK_BYTES) {
    codes = static_cast<std::uint32_t*>(MD_ALLOC(static_cast<std::size_t>(decodedBytes) + 64));
    if (codes == nullptr) return finish(-1);
  }
  GetStringByteSizeByCode(format, engineCode, codes);

  va_list ap;
  va_copy(ap, args);

  auto advance = [&](std::size_t bytes) {
    pos += bytes;
    room -= bytes;
  };
  auto full = [&] { return room <= unit; };
  auto putText = [&](std::uint32_t ch) {
    FieldSpec none;
    advance(FormatCharField(pos, room, engineCode, ch, none));
  };

  std::size_t i = 0;
  while (codes[i] != 0 && !full()) {
    const std::uint32_t c = codes[i];
    if (c != '%') {
      putText(c);
      ++i;
      continue;
    }
    ++i;
    if (codes[i] == 0) break;  // a lone '%' at the end is dropped
    if (codes[i] == '%') {
      putText('%');
      ++i;
      continue;
    }

    FieldSpec spec;
    int phase = 0;  // 0 flags, 1 width read, 2 precision read
    bool abandoned = false;
    for (;;) {
      const std::uint32_t f = codes[i];
      if (IsFlag(f)) {
        if (phase != 0) {
          abandoned = true;
          break;
        }
        switch (f) {
          case ' ': spec.flags |= FLAG_SPACE; break;
          case '#': spec.flags |= FLAG_HASH; break;
          case '+': spec.flags |= FLAG_PLUS; break;
          case '-': spec.flags |= FLAG_MINUS; break;
          default: spec.flags |= FLAG_ZERO; break;
        }
        ++i;
        continue;
      }
      if (phase == 0 && IsDigit(f)) {
        int n = 0;
        spec.width = ParseDecimalCount(codes + i, &n);
        i += static_cast<std::size_t>(n);
        phase = 1;
        continue;
      }
      if (phase == 0 && f == '*') {
        spec.width = va_arg(ap, int);
        ++i;
        phase = 1;
        continue;
      }
      if (f == '.') {
        if (phase == 2) {
          abandoned = true;
          break;
        }
        ++i;
        phase = 2;
        spec.precision = 0;
        if (IsDigit(codes[i])) {
          int n = 0;
          spec.precision = ParseDecimalCount(codes + i, &n);
          i += static_cast<std::size_t>(n);
        } else if (codes[i] == '*') {
          const int p = va_arg(ap, int);
          spec.precision = p < 0 ? -1 : p;
          ++i;
        }
        continue;
      }
      break;
    }

    int length = LENGTH_DEFAULT;
    if (!abandoned) {
      switch (codes[i]) {
        case 'h':
          length = LENGTH_16;
          ++i;
          break;
        case 'l':
          if (codes[i + 1] == 'l') {
            length = LENGTH_64;
            i += 2;
          } else {
            length = LENGTH_32;
            ++i;
          }
          break;
        case 'w':
          ++i;
          break;
        case 'I':
          if (codes[i + 1] == '3' && codes[i + 2] == '2') {
            length = LENGTH_32;
            i += 3;
          } else if (codes[i + 1] == '6' && codes[i + 2] == '4') {
            length = LENGTH_64;
            i += 3;
          } else {
            length = LENGTH_32;
            ++i;
          }
          break;
        default:
          break;
      }
    }

    const std::uint32_t letter = abandoned ? 0 : codes[i];
    const bool upperLetter = letter == 'C' || letter == 'S';
    const bool useWide = upperLetter != (wideInterface != 0);
    const int argCode = useWide ? wideCode : libraryCode;
    switch (letter) {
      case 'c':
      case 'C': {
        std::uint32_t ch = static_cast<std::uint32_t>(va_arg(ap, int));
        const int argUnit = GetCharCodeUnitSize(argCode);
        if (argUnit == 1)
          ch &= 0xFFu;
        else if (argUnit == 2)
          ch &= 0xFFFFu;
        if (argCode != engineCode) ch = TranscodeChar(ch, argCode, engineCode);
        advance(FormatCharField(pos, room, engineCode, ch, spec));
        break;
      }
      case 'd':
      case 'i': {
        long long v;
        if (length == LENGTH_64)
          v = va_arg(ap, long long);
        else if (length == LENGTH_16)
          v = static_cast<std::int16_t>(va_arg(ap, int));
        else
          v = va_arg(ap, int);
        const bool negative = v < 0;
        const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        advance(FormatIntegerField(pos, room, engineCode, magnitude, negative, true, 10, false, spec));
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        std::uint64_t v;
        if (length == LENGTH_64)
          v = va_arg(ap, unsigned long long);
        else if (length == LENGTH_16)
          v = static_cast<std::uint16_t>(va_arg(ap, unsigned int));
        else
          v = va_arg(ap, unsigned int);
        const unsigned radix = letter == 'o' ? 8 : (letter == 'u' ? 10 : 16);
        advance(FormatIntegerField(pos, room, engineCode, v, false, false, radix, letter == 'X', spec));
        break;
      }
      case 'p': {
        const std::uint64_t v = reinterpret_cast<std::uintptr_t>(va_arg(ap, void*));
        FieldSpec pointerSpec = spec;
        pointerSpec.precision = static_cast<int>(sizeof(void*) * 2);
        advance(FormatIntegerField(pos, room, engineCode, v, false, false, 16, true, pointerSpec));
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        advance(FormatFloatField(pos, room, engineCode, va_arg(ap, double), letter, spec));
        break;
      case 's':
      case 'S': {
        const void* text = va_arg(ap, const void*);
        if (text == nullptr) break;
        if (argCode == engineCode) {
          advance(FormatStringField(pos, room, engineCode, static_cast<const std::uint8_t*>(text),
                                    UnitLength(text, argCode), spec));
          break;
        }
        const int argUnit = GetCharCodeUnitSize(argCode);
        if (argUnit <= 0) break;
        const std::size_t need = 8 * (UnitLength(text, argCode) + 1) * unit;
        if (need > 0x7FFFFFFF) break;
        std::uint8_t stackBuffer[STRING_STACK_BYTES];
        std::uint8_t* buffer = stackBuffer;
        if (need > STRING_STACK_BYTES) {
          buffer = static_cast<std::uint8_t*>(MD_ALLOC(need));
          if (buffer == nullptr) break;
        }
        const int bytes = TranscodeString(text, -1, argCode, buffer, static_cast<int>(need), engineCode);
        if (bytes >= unitSize) {
          advance(FormatStringField(pos, room, engineCode, buffer,
                                    (static_cast<std::size_t>(bytes) - unit) / unit, spec));
        }
        if (buffer != stackBuffer) MD_FREE(buffer);
        break;
      }
      case 'n':
        (void)va_arg(ap, int*);  // taken so the following arguments stay in step
        break;
      case 'Z':
        break;
      default:
        abandoned = true;
        break;
    }
    if (abandoned) {
      // Nothing is written for the '%' and what was parsed; the offending
      // code is written as ordinary text.
      if (codes[i] == 0) break;
      putText(codes[i]);
    }
    ++i;
  }
  va_end(ap);

  if (codes != stackCodes) MD_FREE(codes);
  const std::size_t written = static_cast<std::size_t>(pos - start);
  std::memset(pos, 0, unit);
  return static_cast<int>(written / unit);
}

int FormatStringNByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                        std::size_t outSize, const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatStringVByCode(engineCode, wideInterface, libraryCode, wideCode, out, outSize, format, args);
  va_end(args);
  return result;
}

int FormatStringByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                       const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int result =
      FormatStringVByCode(engineCode, wideInterface, libraryCode, wideCode, out, 0x7FFFFFFF, format, args);
  va_end(args);
  return result;
}

int FormatStringVUnboundedByCode(int engineCode, int wideInterface, int libraryCode, int wideCode, void* out,
                                 const void* format, va_list args) {
  return FormatStringVByCode(engineCode, wideInterface, libraryCode, wideCode, out, 0x7FFFFFFF, format, args);
}

}  // namespace MdLib
