// A fresh host folder per test (removed afterwards), with its Windows path,
// and the layer's current folder put back as it was.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Win32.h"
#include "Win32Platform.h"

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mdfiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    host_ = pattern;
    windows_ = Platform::FromHostPath(host_);
    WCHAR current[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, current), 0u);
    savedCurrent_ = current;
  }
  void TearDown() override {
    SetCurrentDirectoryW(savedCurrent_.c_str());
    std::error_code ignored;
    std::filesystem::permissions(host_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(host_, ignored);
  }

  // Host path of a name inside the folder ("a/b").
  std::string Host(const std::string& relative) const { return host_ + "/" + relative; }
  // Windows path of a name inside the folder (u"a\\b").
  std::u16string Win(const std::u16string& relative) const { return windows_ + u"\\" + relative; }

  void WriteHostFile(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path());
    std::ofstream out(Host(relative), std::ios::binary);
    out << content;
  }
  static std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string host_;
  std::u16string windows_;
  std::u16string savedCurrent_;
};
