// kernel32: the system version (Windows 7 SP1) and comparisons against it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Win32.h"

namespace MD_FILE_LOCAL {

TEST(VersionTest, GetVersionExReportsWindows7ServicePack1) {
  OSVERSIONINFOW plain{};
  plain.dwOSVersionInfoSize = sizeof(plain);
  ASSERT_TRUE(GetVersionExW(&plain));
  // The reported version is 6.1, build 7601.
  EXPECT_EQ(plain.dwMajorVersion, 6u);
  EXPECT_EQ(plain.dwMinorVersion, 1u);
  EXPECT_EQ(plain.dwBuildNumber, 7601u);
  EXPECT_EQ(plain.dwPlatformId, 2u);
  EXPECT_EQ(std::u16string(plain.szCSDVersion), u"Service Pack 1");

  OSVERSIONINFOEXW extended{};
  extended.dwOSVersionInfoSize = sizeof(extended);
  // wReserved is set to a nonzero value first, so the check below proves the extended fill writes
  // it back to 0.
  extended.wReserved = 0xFF;
  // The larger size tells GetVersionExW to fill the service pack, product type and reserved fields
  // too.
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)));
  EXPECT_EQ(extended.dwBuildNumber, 7601u);
  EXPECT_EQ(extended.wServicePackMajor, 1);
  EXPECT_EQ(extended.wServicePackMinor, 0);
  EXPECT_EQ(extended.wProductType, 1);   // a workstation
  EXPECT_EQ(extended.wReserved, 0);

  OSVERSIONINFOA narrow{};
  narrow.dwOSVersionInfoSize = sizeof(narrow);
  ASSERT_TRUE(GetVersionExA(&narrow));
  EXPECT_STREQ(narrow.szCSDVersion, "Service Pack 1");
  EXPECT_EQ(narrow.dwMajorVersion, 6u);

  // A size four bytes short of the structure is refused with ERROR_INSUFFICIENT_BUFFER, and a null
  // pointer is refused as well.
  plain.dwOSVersionInfoSize = sizeof(plain) - 4;
  EXPECT_FALSE(GetVersionExW(&plain));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST(VersionTest, VerifyVersionInfoComparesWithTheReportedVersion) {
  struct Case {
    DWORD major;
    DWORD minor;
    WORD servicePack;
    DWORD fields;
    BYTE condition;
    bool expected;
  };
  const DWORD version = VER_MAJORVERSION | VER_MINORVERSION;
  const DWORD withPack = version | VER_SERVICEPACKMAJOR;
  const Case cases[] = {
      {6, 1, 0, version, VER_GREATER_EQUAL, true},
      {6, 0, 0, version, VER_GREATER_EQUAL, true},
      {6, 2, 0, version, VER_GREATER_EQUAL, false},    // Windows 8
      {10, 0, 0, version, VER_GREATER_EQUAL, false},   // Windows 10
      {6, 3, 0, version, VER_GREATER_EQUAL, false},
      {6, 1, 0, version, VER_GREATER, false},
      {6, 0, 0, version, VER_GREATER, true},
      {6, 1, 0, version, VER_EQUAL, true},
      {6, 1, 0, version, VER_LESS_EQUAL, true},
      {6, 1, 1, withPack, VER_GREATER_EQUAL, true},
      {6, 1, 2, withPack, VER_GREATER_EQUAL, false},
      {6, 0, 2, withPack, VER_GREATER_EQUAL, true},    // 6.1 SP1 is later than 6.0 SP2
      {5, 1, 3, withPack, VER_LESS, false},
      {7, 0, 0, version, VER_LESS, true},
  };
  // Each case sets the same condition for all three fields, and fields chooses which of them are
  // compared. The comparison orders major, then minor, then service pack. For 6.0 SP2, the minor 1
  // > 0 already decides, so the service pack 2 is not weighed against SP1. For 7.0 with VER_LESS,
  // 6 < 7 holds, so the result is true.
  for (const Case& c : cases) {
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.dwMajorVersion = c.major;
    wanted.dwMinorVersion = c.minor;
    wanted.wServicePackMajor = c.servicePack;
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, c.condition);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, c.condition);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, c.condition);
    // The error is cleared first, so each failing case shows that the comparison itself set
    // ERROR_OLD_WIN_VERSION.
    SetLastError(0);
    EXPECT_EQ(VerifyVersionInfoW(&wanted, c.fields, mask) != FALSE, c.expected)
        << c.major << "." << c.minor << " SP" << c.servicePack << " condition " << int(c.condition);
    if (!c.expected) {
      EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
    }
  }

  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwBuildNumber = 7601;
  wanted.dwPlatformId = VER_PLATFORM_WIN32_NT;
  DWORDLONG mask = VerSetConditionMask(0, VER_BUILDNUMBER | VER_PLATFORMID, VER_EQUAL);
  EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_BUILDNUMBER | VER_PLATFORMID, mask));
  // Build 9200 differs from the reported 7601, so VER_EQUAL fails.
  wanted.dwBuildNumber = 9200;
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_BUILDNUMBER | VER_PLATFORMID, mask));
  // A field without a condition, or no field at all, is a caller's mistake.
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION, mask));
  // Both caller mistakes set the same error code.
  EXPECT_EQ(GetLastError(), 160u);
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, 0, mask));
  EXPECT_EQ(GetLastError(), 160u);
}

}  // namespace
