// System information, MulDiv, the lstr* functions and debugger output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Win32.h"

namespace MD_FILE_LOCAL {

// MulDiv multiplies, divides and rounds to nearest; an odd number of negative operands makes the
// result negative, and zero division or overflow gives -1.
TEST(SystemTest, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  const Case cases[] = {
      {10, 3, 4, 8},        // 7.5
      {-10, 3, 4, -8},      // -7.5
      {10, -3, 4, -8},
      {10, 3, -4, -8},
      {-10, -3, -4, -8},
      {5, 1, 3, 2},         // 1.67
      {4, 1, 3, 1},         // 1.33
      {-7, 1, 2, -4},       // -3.5
      {7, 1, 2, 4},
      {6, 1, 4, 2},         // 1.5
      {0, 5, 7, 0},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},   // the product needs 64 bits
      {100000, 100000, 1000, 10000000},
      {1, 1, 0, -1},        // division by zero
      {0x7FFFFFFF, 2, 1, -1},   // does not fit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
  }
}

TEST(SystemTest, SystemInfoDescribesThisMachine) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // Page size and processor count must match what sysconf reports for this machine.
  EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GE(info.dwAllocationGranularity, info.dwPageSize);
  EXPECT_LT(info.lpMinimumApplicationAddress, info.lpMaximumApplicationAddress);
  EXPECT_NE(info.dwActiveProcessorMask, 0u);
#if defined(__x86_64__)
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
#endif
}

TEST(SystemTest, MemoryStatusComesFromTheMachine) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  // 16ull << 20 is 16 MiB, a floor that any real machine exceeds.
  EXPECT_GT(status.ullTotalPhys, 16ull << 20);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
  EXPECT_LE(status.dwMemoryLoad, 100u);
  EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);

  MEMORYSTATUS old{};
  GlobalMemoryStatus(&old);
  // The older call fills in dwLength itself and reports the same total physical memory.
  EXPECT_EQ(old.dwLength, sizeof(old));
  EXPECT_EQ(old.dwTotalPhys, status.ullTotalPhys);

  MEMORYSTATUSEX wrongLength{};
  // A length that is not the structure's size is refused with ERROR_INVALID_PARAMETER.
  wrongLength.dwLength = 12;
  EXPECT_FALSE(GlobalMemoryStatusEx(&wrongLength));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemTest, ProcessMemoryIsThisProcesssResidentMemory) {
  // A 32 MiB block touched page by page is resident: the working set grows by about that.
  PROCESS_MEMORY_COUNTERS before{};
  ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before)));
  // 32u << 20 is 33 554 432 bytes; one write every 4096 bytes touches each page.
  constexpr std::size_t kBlock = 32u << 20;
  std::vector<unsigned char> block(kBlock);
  for (std::size_t i = 0; i < kBlock; i += 4096) block[i] = static_cast<unsigned char>(i);
  PROCESS_MEMORY_COUNTERS after{};
  ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after)));
  EXPECT_EQ(after.cb, sizeof(after));
  // Only half of the block is required, to allow for pages that were already resident or that are
  // counted differently.
  EXPECT_GE(after.WorkingSetSize, before.WorkingSetSize + kBlock / 2);
  EXPECT_GE(after.PeakWorkingSetSize, after.WorkingSetSize);
  EXPECT_GT(after.PagefileUsage, 0u);
  EXPECT_EQ(after.QuotaPagedPoolUsage, 0u);
  // Reading a written byte back keeps the block's writes in use.
  EXPECT_EQ(block[4096], static_cast<unsigned char>(4096 & 0xFF));

  struct Bad {
    HANDLE process;
    DWORD cb;
  };
  // The cases are a size of 8 bytes, which is too small for the structure, and a thread handle,
  // which is not a process handle.
  for (const Bad& bad : {Bad{GetCurrentProcess(), 8}, Bad{GetCurrentThread(), sizeof(after)}}) {
    SetLastError(0);
    EXPECT_FALSE(GetProcessMemoryInfo(bad.process, &after, bad.cb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_FALSE(GetProcessMemoryInfo(GetCurrentProcess(), nullptr, sizeof(after)));
}

TEST(SystemTest, StringFunctions) {
  EXPECT_EQ(lstrlenA("abc"), 3);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  // The length is counted in UTF-16 units, and each of these three characters takes one.
  EXPECT_EQ(lstrlenW(u"日本語"), 3);
  EXPECT_EQ(lstrlenW(nullptr), 0);

  struct Compare {
    const char* a;
    const char* b;
    int expected;
  };
  for (const Compare& c : {Compare{"abc", "abc", 0}, Compare{"abc", "abd", -1}, Compare{"abd", "abc", 1},
                           Compare{"ab", "abc", -1}, Compare{"", "", 0}, Compare{"\xE3", "a", 1}}) {
    EXPECT_EQ(lstrcmpA(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
  EXPECT_EQ(lstrcmpW(u"あ", u"い"), -1);
  EXPECT_EQ(lstrcmpW(u"b", u"a"), 1);
  EXPECT_EQ(lstrcmpW(u"x", u"x"), 0);

  char narrow[8] = "zzzzzzz";
  EXPECT_EQ(lstrcpyA(narrow, "hi"), narrow);
  EXPECT_STREQ(narrow, "hi");
  // A null destination gives a null result and does not fault.
  EXPECT_EQ(lstrcpyA(nullptr, "hi"), nullptr);

  // lstrcpyn copies at most max - 1 units and always terminates.
  char bounded[8] = "zzzzzzz";
  // With max 4, three characters and the terminator are written; bounded[4] keeps its 'z', so
  // nothing past the limit is touched.
  EXPECT_EQ(lstrcpynA(bounded, "abcdef", 4), bounded);
  EXPECT_STREQ(bounded, "abc");
  EXPECT_EQ(bounded[4], 'z');
  lstrcpynA(bounded, "ab", 8);
  EXPECT_STREQ(bounded, "ab");
  bounded[0] = 'q';
  // With max 0, nothing is written, not even a terminator.
  lstrcpynA(bounded, "ab", 0);
  EXPECT_EQ(bounded[0], 'q');

  char16_t wide[6] = u"zzzzz";
  // With max 3, two UTF-16 units plus the terminator fit.
  lstrcpynW(wide, u"日本語です", 3);
  EXPECT_EQ(std::u16string(wide), u"日本");
  lstrcpyW(wide, u"ab");
  EXPECT_EQ(std::u16string(wide), u"ab");
}

TEST(SystemTest, DebugOutputGoesToStderrOnlyWhenAsked) {
  // The variable is cleared first so that the quiet case does not depend on the environment the
  // tests were started in.
  unsetenv("MD_DEBUG_OUTPUT");
  testing::internal::CaptureStderr();
  OutputDebugStringA("quiet\n");
  OutputDebugStringW(u"quiet\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  setenv("MD_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStderr();
  OutputDebugStringA("narrow\n");
  OutputDebugStringW(u"ログ\n");
  const std::string written = testing::internal::GetCapturedStderr();
  // The variable is cleared before the check so that later tests run quiet whatever the result.
  unsetenv("MD_DEBUG_OUTPUT");
  // The wide string reaches stderr converted to narrow bytes, not as UTF-16 units.
  EXPECT_EQ(written, "narrow\n\xE3\x83\xAD\xE3\x82\xB0\n");
}

}  // namespace
