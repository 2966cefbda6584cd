// Shared ground of the data-file tests: a fresh game folder per test (also the current
// folder, where the error window writes its log), the data folder settings pointed at it,
// Japanese messages (so a message is its catalogue key) and every message box and error
// window report collected as it is shown.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "MdBase.h"
#include "Win32.h"
#include "Win32Platform.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "engine/ErrorReportSupport.h"
#include "interpreter/InterpreterServices.h"

namespace GameDataTest {

// A message box (its caption and text), or an error window report (an empty title and
// its three lines joined by "\n").
struct Report {
    std::string title;
    std::string text;
};

inline std::vector<Report>& Reports()
{
    static std::vector<Report> reports;
    return reports;
}

inline void CollectReport(const std::string& title, const std::string& text)
{
    Reports().push_back({title, text});
}

inline std::vector<std::uint8_t> ReadHostBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian bytes of an int32, for hand-written expectations.
inline std::vector<std::uint8_t> Le32(std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MdLib::SetCharCodeFormatPublic(65001);
        std::string pattern = (std::filesystem::temp_directory_path() / "mdgame-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        savedLanguage_ = EngineSettings.language;
        savedName_ = EngineSettings.dataFolderName;
        savedPath_ = EngineSettings.dataFolderPath;
        WCHAR current[4096];
        ASSERT_GT(GetCurrentDirectoryW(4096, current), 0u);
        savedCurrent_ = current;
        EngineSettings.language = 0;
        EngineSettings.dataFolderName = "Data/";
        EngineSettings.dataFolderPath = folder_ + "/Data/";
        // The common events are opened relative to the current folder (the layer's own).
        ASSERT_TRUE(SetCurrentDirectoryW(Platform::FromHostPath(folder_).c_str()));
        Reports().clear();
        // In the game (scene index 1), so that the error window shows its reports.
        Ev_ResetServices();
        Db_PositionText = nullptr;
        ErrorReportTest::WatchReports(CollectReport);
    }

    void TearDown() override
    {
        ErrorReportTest::StopWatchingReports();
        Ev_ResetServices();
        Db_PositionText = nullptr;
        SetCurrentDirectoryW(savedCurrent_.c_str());
        EngineSettings.language = savedLanguage_;
        EngineSettings.dataFolderName = savedName_;
        EngineSettings.dataFolderPath = savedPath_;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Host path of a file in the data folder.
    std::string DataPath(const std::string& relative) const { return folder_ + "/Data/" + relative; }

    // The bytes of the error window's log in the game folder (empty when there is none).
    std::string ErrorLogBytes() const
    {
        const std::vector<std::uint8_t> bytes = ReadHostBytes(folder_ + "/Game_ErrorLog.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    std::string folder_;

private:
    int savedLanguage_ = 1;
    std::string savedName_;
    std::string savedPath_;
    std::u16string savedCurrent_;
};

}  // namespace GameDataTest
