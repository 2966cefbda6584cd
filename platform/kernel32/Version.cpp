// The system version the layer reports, Windows 7 SP1, and the comparisons
// against it.
#include <cstring>

#include "Win32Kernel.h"

namespace {

// These constants are the single source for both answers: the GetVersionEx calls write them into
// the caller's record, and VerifyVersionInfoW compares the caller's wanted values against them.
// Changing one changes both.
constexpr DWORD kMajor = 6;
constexpr DWORD kMinor = 1;
constexpr DWORD kBuild = 7601;
constexpr WORD kServicePackMajor = 1;
constexpr WORD kServicePackMinor = 0;
constexpr char kServicePack[] = "Service Pack 1";
// ERROR_BAD_ARGUMENTS, declared with the input layer's errors.
constexpr DWORD kErrorBadArguments = 160;

// The fields both record kinds share.
template <typename Info>
void FillCommon(Info* info) {
  info->dwMajorVersion = kMajor;
  info->dwMinorVersion = kMinor;
  info->dwBuildNumber = kBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // The whole array is zeroed first, and the loop below copies the text without its terminator, so
  // the string ends up terminated and its tail cleared. Because each character is assigned one at
  // a time, the same template fills both the char and the wide-char record.
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  for (std::size_t i = 0; i < sizeof(kServicePack) - 1; ++i) info->szCSDVersion[i] = kServicePack[i];
}

template <typename Info>
void FillExtended(Info* info) {
  // Runs only when the caller's size field names the extended record, since the plain record has
  // no room for these fields.
  info->wServicePackMajor = kServicePackMajor;
  info->wServicePackMinor = kServicePackMinor;
  info->wSuiteMask = VER_SUITE_SINGLEUSERTS;
  info->wProductType = VER_NT_WORKSTATION;
  info->wReserved = 0;
}

// Fields in the order of their mask bits; each keeps three condition bits.
int FieldIndex(DWORD field) {
  // Gives the bit position of a single-bit field. For example, 0x4 gives 2, whose condition sits
  // in bits 6 to 8 of a condition mask. A value with no bit or several bits set gives -1.
  for (int index = 0; index < 8; ++index) {
    if (field == (1u << index)) return index;
  }
  return -1;
}

BYTE ConditionOf(DWORDLONG mask, DWORD field) {
  // Each field owns three bits. For index 2 the mask is shifted right by 6 and the low three bits
  // are kept.
  return static_cast<BYTE>((mask >> (3 * FieldIndex(field))) & 0x7);
}

bool Compare(DWORD actual, DWORD wanted, BYTE condition) {
  // Any condition code not listed here, 0 included, makes the comparison fail.
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    default: return false;
  }
}

}  // namespace

// Only the two exact record sizes are accepted. A record of any other size is refused with
// ERROR_INSUFFICIENT_BUFFER before anything is written to it.
BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  FillCommon(info);
  if (size == sizeof(OSVERSIONINFOEXW)) FillExtended(reinterpret_cast<OSVERSIONINFOEXW*>(info));
  return TRUE;
}

// The char twin of GetVersionExW, with the same size rules and the same templated fill.
BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  FillCommon(info);
  if (size == sizeof(OSVERSIONINFOEXA)) FillExtended(reinterpret_cast<OSVERSIONINFOEXA*>(info));
  return TRUE;
}

DWORDLONG VerSetConditionMask(DWORDLONG conditionMask, DWORD typeMask, BYTE condition) {
  // Masking to three bits keeps the condition from spilling into the next field's slot.
  condition &= 0x7;
  // The condition goes into the slot of every bit set among the low eight of typeMask, replacing
  // what was there. For example, typeMask 0x3 with condition 3 writes 3 into bits 0 to 2 and bits
  // 3 to 5. Higher bits of typeMask are ignored.
  for (int index = 0; index < 8; ++index) {
    if ((typeMask & (1u << index)) == 0) continue;
    const int shift = 3 * index;
    conditionMask = (conditionMask & ~(DWORDLONG{0x7} << shift)) | (DWORDLONG{condition} << shift);
  }
  return conditionMask;
}

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
  // A null record, an empty type mask, a bit above the low eight, or a requested field whose
  // condition slot is still zero (checked in the loop below) is refused with ERROR_BAD_ARGUMENTS.
  if (info == nullptr || typeMask == 0 || (typeMask & ~0xFFu) != 0) {
    SetLastError(kErrorBadArguments);
    return FALSE;
  }
  for (int index = 0; index < 8; ++index) {
    if ((typeMask & (1u << index)) != 0 && ConditionOf(conditionMask, 1u << index) == 0) {
      SetLastError(kErrorBadArguments);
      return FALSE;
    }
  }
  bool matches = true;
  // The version: major, minor, service-pack major and minor, compared from
  // the most significant field given; a field equal to the wanted one hands
  // the decision to the next.
  const struct {
    DWORD field;
    DWORD actual;
    DWORD wanted;
  } version[] = {
      {VER_MAJORVERSION, kMajor, info->dwMajorVersion},
      {VER_MINORVERSION, kMinor, info->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, kServicePackMajor, info->wServicePackMajor},
      {VER_SERVICEPACKMINOR, kServicePackMinor, info->wServicePackMinor},
  };
  // Fields absent from typeMask are skipped. Example: wanted 6.0 with VER_GREATER_EQUAL on major
  // and minor. Major 6 equals 6, so the loop goes on; minor gives 1 >= 0, which is true, and since
  // 1 differs from 0 the loop stops with a match.
  for (const auto& part : version) {
    if ((typeMask & part.field) == 0) continue;
    const BYTE condition = ConditionOf(conditionMask, part.field);
    matches = Compare(part.actual, part.wanted, condition);
    if (part.actual != part.wanted || condition > VER_LESS_EQUAL) break;
  }
  // The build, platform and product type are each checked on their own. The && keeps any earlier
  // failure.
  if ((typeMask & VER_BUILDNUMBER) != 0) {
    matches = matches && Compare(kBuild, info->dwBuildNumber, ConditionOf(conditionMask, VER_BUILDNUMBER));
  }
  if ((typeMask & VER_PLATFORMID) != 0) {
    matches = matches && Compare(VER_PLATFORM_WIN32_NT, info->dwPlatformId, ConditionOf(conditionMask, VER_PLATFORMID));
  }
  if ((typeMask & VER_PRODUCT_TYPE) != 0) {
    matches = matches && Compare(VER_NT_WORKSTATION, info->wProductType, ConditionOf(conditionMask, VER_PRODUCT_TYPE));
  }
  if ((typeMask & VER_SUITENAME) != 0) {
    const BYTE condition = ConditionOf(conditionMask, VER_SUITENAME);
    const WORD wanted = info->wSuiteMask;
    // With VER_AND, every wanted suite bit must be among the reported ones. With VER_OR, one
    // shared bit is enough, and an empty wanted mask also passes. Any other condition fails.
    const bool suite = condition == VER_AND   ? (VER_SUITE_SINGLEUSERTS & wanted) == wanted
                       : condition == VER_OR  ? (VER_SUITE_SINGLEUSERTS & wanted) != 0 || wanted == 0
                                              : false;
    matches = matches && suite;
  }
  // Every mismatch is reported as ERROR_OLD_WIN_VERSION, whether the reported version is older or
  // newer than the wanted one.
  if (!matches) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}
