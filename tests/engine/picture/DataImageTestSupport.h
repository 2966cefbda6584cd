// A running headless library (software screen 640 x 480 at 32 bits) with a data folder of
// its own, in the game (scene index 1) so that the error window's reports are collected,
// and a writer of plain RGB PNG images into that folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MdBase.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "engine/ErrorReportSupport.h"
#include "interpreter/InterpreterServices.h"
#include "library/GraphicsRunSupport.h"
#include "library/ImageTestSupport.h"

namespace data_image_test {

inline std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

inline void CollectReport(const std::string& caption, const std::string& text)
{
    Reports().push_back(caption.empty() ? text : caption + "|" + text);
}

class DataImageTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        GraphicsRunTest::SetUp();
        saved_ = EngineSettings;
        MdLib::SetCharCodeFormatPublic(65001);
        EngineSettings.language = 0;   // every text is its own key
        EngineSettings.exeFolder.clear();
        EngineSettings.pixelScale = 1;
        EngineSettings.testPlay = 0;
        dataFolder_ = folder_ / "Data";
        std::filesystem::create_directories(dataFolder_);
        EngineSettings.dataFolderPath = dataFolder_.string() + "/";
        Ev_ResetServices();
        Scene_ResetServices();
        Reports().clear();
        ErrorReportTest::WatchReports(CollectReport);
        ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);
    }

    void TearDown() override
    {
        ErrorReportTest::StopWatchingReports();
        Ev_ResetServices();
        Scene_ResetServices();
        EngineSettings = saved_;
        GraphicsRunTest::TearDown();
    }

    // An RGB image of width x height whose pixel (x, y) is (x, y, blue) (each modulo 256).
    void WriteImage(const std::string& name, int width, int height, int blue = 0) const
    {
        image_test::PngDesc desc;
        desc.width = static_cast<std::uint32_t>(width);
        desc.height = static_cast<std::uint32_t>(height);
        desc.colorType = 2;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                desc.samples.push_back(static_cast<std::uint16_t>(x % 256));
                desc.samples.push_back(static_cast<std::uint16_t>(y % 256));
                desc.samples.push_back(static_cast<std::uint16_t>(blue % 256));
            }
        }
        WriteFile(name, image_test::EncodePng(desc));
    }

    void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const std::filesystem::path path = dataFolder_ / name;
        std::filesystem::create_directories(path.parent_path());
        memory_test::WriteHostFile(path, bytes);
    }

    std::string DataPath(const std::string& name) const { return EngineSettings.dataFolderPath + name; }

    std::filesystem::path dataFolder_;
    EngineSettingsRecord saved_;
};

}  // namespace data_image_test
