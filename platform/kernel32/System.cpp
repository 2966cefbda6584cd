// Error codes, system information, MulDiv, debugger output and process exit.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Win32Kernel.h"

namespace {

// Each thread keeps its own copy, so a SetLastError on one thread never changes what GetLastError
// returns on another; a new thread starts at ERROR_SUCCESS.
thread_local DWORD t_lastError = ERROR_SUCCESS;

DWORD PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell, and then 4096 is reported.
  return size > 0 ? static_cast<DWORD>(size) : 4096u;
}

DWORD ProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // Counts the processors that are online, and reports at least 1 if sysconf fails.
  return count > 0 ? static_cast<DWORD>(count) : 1u;
}

// Highest user address of the process, as a 64-bit system reports it.
constexpr ULONGLONG kUserAddressTop = 0x00007FFFFFFEFFFFull;
constexpr ULONGLONG kUserAddressBottom = 0x10000ull;

// All figures are in bytes; a figure that could not be read stays 0.
struct MemoryFigures {
  ULONGLONG totalPhysical = 0;
  ULONGLONG availablePhysical = 0;
  ULONGLONG totalSwap = 0;
  ULONGLONG freeSwap = 0;
};

// /proc/meminfo gives kilobytes; sysconf serves when it cannot be read.
MemoryFigures ReadMemoryFigures() {
  MemoryFigures figures;
  bool haveAvailable = false;
  ULONGLONG freeKb = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  ULONGLONG value = 0;
  std::string unit;
  // Each meminfo line reads as a key, a number and a unit such as "kB"; the getline discards the
  // rest of the line, unit included. If the file cannot be opened, the loop never runs and every
  // figure stays 0.
  while (meminfo >> key >> value) {
    std::getline(meminfo, unit);
    // For example, "MemTotal: 16384000 kB" gives 16384000 * 1024 = 16777216000 bytes.
    if (key == "MemTotal:") figures.totalPhysical = value * 1024;
    else if (key == "MemAvailable:") {
      figures.availablePhysical = value * 1024;
      haveAvailable = true;
    } else if (key == "MemFree:") freeKb = value;
    else if (key == "SwapTotal:") figures.totalSwap = value * 1024;
    else if (key == "SwapFree:") figures.freeSwap = value * 1024;
  }
  // When no MemAvailable line was read, MemFree stands in for the available memory.
  if (!haveAvailable) figures.availablePhysical = freeKb * 1024;
  // sysconf is used only when MemTotal was missing, and it then replaces the available figure as
  // well; the swap figures are left as they were.
  if (figures.totalPhysical == 0) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long available = sysconf(_SC_AVPHYS_PAGES);
    figures.totalPhysical = pages > 0 ? static_cast<ULONGLONG>(pages) * PageSize() : 0;
    figures.availablePhysical = available > 0 ? static_cast<ULONGLONG>(available) * PageSize() : 0;
  }
  // The clamp keeps the available share at or below 100 %, so the subtraction in MemoryLoad cannot
  // go below 0.
  if (figures.availablePhysical > figures.totalPhysical) figures.availablePhysical = figures.totalPhysical;
  return figures;
}

DWORD MemoryLoad(const MemoryFigures& figures) {
  if (figures.totalPhysical == 0) return 0;
  // For example, 16 GiB in total with 4 GiB available gives 100 - 25 = 75. Because the integer
  // division rounds the available share down, the load rounds up.
  return static_cast<DWORD>(100 - figures.availablePhysical * 100 / figures.totalPhysical);
}

// Only whether the variable exists is checked; any value switches the output on.
bool DebugOutputWanted() { return std::getenv("MD_DEBUG_OUTPUT") != nullptr; }

void WriteDebugText(const char* text, std::size_t length) {
  std::fwrite(text, 1, length, stderr);
  std::fflush(stderr);
}

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

void GetSystemInfo(SYSTEM_INFO* info) {
  // A null pointer is ignored, and no error code is set.
  if (info == nullptr) return;
  // Zeroing first leaves every field that is not set below at 0, for example the processor type
  // and level on aarch64.
  std::memset(info, 0, sizeof(*info));
#if defined(__x86_64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwProcessorType = 8664;   // PROCESSOR_AMD_X86_64
  info->wProcessorLevel = 6;
#elif defined(__aarch64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  info->dwProcessorType = 586;    // PROCESSOR_INTEL_PENTIUM
  info->wProcessorLevel = 6;
#else
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
  info->dwPageSize = PageSize();
  // VirtualAlloc aligns its regions to pages, so that is the granularity.
  info->dwAllocationGranularity = info->dwPageSize;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(kUserAddressBottom));
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(kUserAddressTop));
  info->dwNumberOfProcessors = ProcessorCount();
  const unsigned maskBits = sizeof(DWORD_PTR) * 8;
  // With 4 processors the mask is (1 << 4) - 1 = 0xF. With at least as many processors as the mask
  // has bits, every bit is set, because shifting by the full width is not defined.
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= maskBits
                                    ? ~DWORD_PTR{0}
                                    : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  // The caller must set dwLength to the exact size of the structure before calling.
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const MemoryFigures figures = ReadMemoryFigures();
  status->dwMemoryLoad = MemoryLoad(figures);
  status->ullTotalPhys = figures.totalPhysical;
  status->ullAvailPhys = figures.availablePhysical;
  // The commit limit: physical memory plus swap.
  status->ullTotalPageFile = figures.totalPhysical + figures.totalSwap;
  status->ullAvailPageFile = figures.availablePhysical + figures.freeSwap;
  // The span runs from the bottom constant to the top one, both included. The whole span is
  // reported as available, whatever the process already uses.
  status->ullTotalVirtual = kUserAddressTop + 1 - kUserAddressBottom;
  status->ullAvailVirtual = status->ullTotalVirtual;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

// GetProcessMemoryInfo accepts only this value as its process handle.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD cb) {
  if (process != GetCurrentProcess() || counters == nullptr || cb != sizeof(PROCESS_MEMORY_COUNTERS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // /proc/self/statm: total, resident, shared, text, library, data + stack, dirty (pages).
  std::ifstream statm("/proc/self/statm");
  // Only the first six fields are read. A short or unreadable file fails the call.
  unsigned long long pages[6] = {};
  for (unsigned long long& value : pages)
    if (!(statm >> value)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const ULONGLONG page = PageSize();
  *counters = PROCESS_MEMORY_COUNTERS{};
  counters->cb = cb;
  // Minor and major page faults are added together.
  counters->PageFaultCount = static_cast<DWORD>(usage.ru_minflt + usage.ru_majflt);
  // The resident page count times the page size gives the working set, for example 2500 pages *
  // 4096 = 10240000 bytes.
  counters->WorkingSetSize = static_cast<SIZE_T>(pages[1] * page);
  // ru_maxrss counts kilobytes.
  counters->PeakWorkingSetSize =
      std::max(counters->WorkingSetSize, static_cast<SIZE_T>(static_cast<ULONGLONG>(usage.ru_maxrss) * 1024));
  // The data and stack field stands in for the page file usage. With no history kept, the peak
  // equals the current value.
  counters->PagefileUsage = static_cast<SIZE_T>(pages[5] * page);
  counters->PeakPagefileUsage = counters->PagefileUsage;
  return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (status == nullptr) return;
  MEMORYSTATUSEX full{};
  full.dwLength = sizeof(full);
  // Any figure over SIZE_T's range is cut to its low bits by the casts below.
  GlobalMemoryStatusEx(&full);
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = full.dwMemoryLoad;
  status->dwTotalPhys = static_cast<SIZE_T>(full.ullTotalPhys);
  status->dwAvailPhys = static_cast<SIZE_T>(full.ullAvailPhys);
  status->dwTotalPageFile = static_cast<SIZE_T>(full.ullTotalPageFile);
  status->dwAvailPageFile = static_cast<SIZE_T>(full.ullAvailPageFile);
  status->dwTotalVirtual = static_cast<SIZE_T>(full.ullTotalVirtual);
  status->dwAvailVirtual = static_cast<SIZE_T>(full.ullAvailVirtual);
}

// number * numerator / denominator with a 64-bit intermediate, rounded half
// away from zero; -1 when the denominator is 0 or the result does not fit.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // No overflow is possible here: two int values multiply to at most 2^62 in magnitude.
  const long long product = static_cast<long long>(number) * numerator;
  long long quotient = product / denominator;
  const long long remainder = product % denominator;
  // The result rounds away from zero when twice the remainder reaches the divisor. For example,
  // MulDiv(5, 3, 2) gives 15 / 2 = 7 remainder 1, and 2 >= 2 makes it 8; MulDiv(-5, 3, 2)
  // truncates to -7 and becomes -8.
  const unsigned long long twiceRemainder = 2ull * static_cast<unsigned long long>(remainder < 0 ? -remainder : remainder);
  const unsigned long long absDenominator =
      static_cast<unsigned long long>(denominator < 0 ? -static_cast<long long>(denominator) : denominator);
  if (twiceRemainder >= absDenominator) quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  if (quotient > 0x7FFFFFFFLL || quotient < -0x80000000LL) return -1;
  return static_cast<int>(quotient);
}

// Nothing listens for debugger output on Linux; the text goes to stderr when
// MD_DEBUG_OUTPUT is set, so that a developer can watch it.
void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr || !DebugOutputWanted()) return;
  WriteDebugText(text, std::strlen(text));
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr || !DebugOutputWanted()) return;
  // The first call only measures. Its count includes the terminating NUL, so 1 means an empty
  // string, and 0 means the conversion failed.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return;
  std::vector<char> utf8(static_cast<std::size_t>(bytes));
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr) != bytes) return;
  // The trailing NUL is left out of what is written.
  WriteDebugText(utf8.data(), static_cast<std::size_t>(bytes - 1));
}

// Ends the process at once, like its Windows namesake: no static destructors
// run (other threads may still be using those objects), but buffered standard
// output is written out.
void ExitProcess(UINT exitCode) {
  // A null argument flushes every open output stream.
  std::fflush(nullptr);
  // _exit skips the atexit handlers as well as the destructors.
  _exit(static_cast<int>(exitCode));
}
