// What the heap and memory-block tests share (and the handle and log tests
// too): a fixture that sends "Log.txt" into a fresh temporary folder and reads
// it back, and the layout helpers that find a block's tag from its user address.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MdHeap.h"
#include "MdLog.h"
#include "MdWinAPI.h"
#include "Win32Platform.h"

namespace memory_test {

namespace fs = std::filesystem;

inline std::u16string WindowsPath(const fs::path& host) {
  std::u16string path = u"Z:";
  for (char c : host.string()) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return path;
}

// Writes bytes as a whole host file (replacing one that is there), and reads
// one back whole (empty when it cannot be read).
inline void WriteHostFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<unsigned char> ReadHostFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The tag of a used block: its user address minus the back offset below it.
inline MdLib::MemoryTag* TagOf(void* user) {
  std::uint32_t offset = 0;
  std::memcpy(&offset, static_cast<char*>(user) - 4, 4);
  return reinterpret_cast<MdLib::MemoryTag*>(static_cast<char*>(user) - offset);
}

inline std::uint32_t TagIdOf(const MdLib::MemoryTag* tag) {
  return (static_cast<std::uint32_t>(tag->IDHigh) << 16) | tag->IDLow;
}

inline int TagLineOf(const MdLib::MemoryTag* tag) {
  return tag->Line | ((tag->Flags & 3) << 16);
}

inline std::ptrdiff_t Distance(const void* from, const void* to) {
  return reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from);
}

// Makes a fresh folder from the mkdtemp pattern ("/tmp/name_XXXXXX") the
// current one, keeping the old one in oldFolder, and sends "Log.txt" there.
inline void EnterLogFolder(const char* pattern, fs::path& folder, WCHAR (&oldFolder)[1024]) {
  std::string name = pattern;
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  folder = name;
  ASSERT_GT(MdLib::WinGetCurrentDirectory(1024, oldFolder), 0u);
  ASSERT_TRUE(MdLib::WinSetCurrentDirectory(WindowsPath(folder).c_str()));
  MdLib::CloseLogFile();
  MdLib::ClearLogFolder();
  MdLib::SetLogOutputFlag(1);
}

// Closes the log, puts the old current folder back and removes the folder.
inline void LeaveLogFolder(const fs::path& folder, const WCHAR* oldFolder) {
  MdLib::CloseLogFile();
  MdLib::ClearLogFolder();
  MdLib::WinSetCurrentDirectory(oldFolder);
  std::error_code error;
  fs::remove_all(folder, error);
}

// The whole "Log.txt" of the folder, as bytes.
inline std::string ReadLogFile(const fs::path& folder) {
  std::ifstream file(folder / "Log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class LogFolderTest : public testing::Test {
 protected:
  void SetUp() override { EnterLogFolder("/tmp/mdheap_test_XXXXXX", folder_, oldFolder_); }
  void TearDown() override { LeaveLogFolder(folder_, oldFolder_); }

  std::string ReadLog() const { return ReadLogFile(folder_); }

  // The Windows path of a file in the folder, and the bytes of one.
  std::u16string PathOf(const char* name) const { return WindowsPath(folder_ / name); }
  std::vector<unsigned char> ReadBack(const char* name) const { return ReadHostFile(folder_ / name); }

  // Starts the log anew, so that ReadLog shows only what follows.
  void RestartLog() { MdLib::CloseLogFile(); }

  // The log's lines without their "milliseconds:" prefix and CR LF.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string text = ReadLog();
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos && line.find_first_not_of("0123456789") == colon) line.erase(0, colon + 1);
      lines.push_back(line);
      at = end + 2;
    }
    return lines;
  }

  bool LogContains(const std::string& text) const { return ReadLog().find(text) != std::string::npos; }

  fs::path folder_;
  WCHAR oldFolder_[1024] = {};
};

// For tests that open the main window: headless video, and the log folder as
// the game folder, so that the double-start check of a test running in
// parallel (same window class) looks at another folder. A quit that an earlier
// window posted while it was destroyed stays in the thread's queue, as on
// Windows: it is taken away so that it cannot end this test's first pump.
class WindowFolderTest : public LogFolderTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    LogFolderTest::SetUp();
    Platform::SetGameFolder(WindowsPath(folder_).c_str());
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void TearDown() override {
    Platform::SetGameFolder(nullptr);
    LogFolderTest::TearDown();
  }
};

}  // namespace memory_test
