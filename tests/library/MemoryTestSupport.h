// What the heap and memory-block tests share: a fixture that sends "Log.txt"
// into a fresh temporary folder and reads it back, and the layout helpers
// that find a block's tag from its user address.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MdHeap.h"
#include "MdLog.h"
#include "MdWinAPI.h"

namespace memory_test {

namespace fs = std::filesystem;

inline std::u16string WindowsPath(const fs::path& host) {
  std::u16string path = u"Z:";
  for (char c : host.string()) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return path;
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

class LogFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mdheap_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_GT(MdLib::WinGetCurrentDirectory(1024, oldFolder_), 0u);
    ASSERT_TRUE(MdLib::WinSetCurrentDirectory(WindowsPath(folder_).c_str()));
    MdLib::CloseLogFile();
    MdLib::ClearLogFolder();
    MdLib::SetLogOutputFlag(1);
  }

  void TearDown() override {
    MdLib::CloseLogFile();
    MdLib::ClearLogFolder();
    MdLib::WinSetCurrentDirectory(oldFolder_);
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  std::string ReadLog() const {
    std::ifstream file(folder_ / "Log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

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

}  // namespace memory_test
