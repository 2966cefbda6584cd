// The engine settings hold their initial values before any other global of the program
// is constructed: a global of this test, constructed dynamically, reads them.
#include <gtest/gtest.h>

#include <string>

#include "data/EngineSettings.h"

namespace MD_FILE_LOCAL {

struct SettingsSeenAtStart {
    int language;
    int windowMode;
    std::string dataFolderName;
    std::string archiveExtension;
    SettingsSeenAtStart()
        : language(EngineSettings.language), windowMode(EngineSettings.windowMode),
          dataFolderName(EngineSettings.dataFolderName), archiveExtension(EngineSettings.archiveExtension)
    {
    }
};

// This object's file is linked ahead of the engine library, so without an early
// initialisation of EngineSettings its constructor would run first and see zeros.
const SettingsSeenAtStart SeenAtStart;

TEST(EngineSettingsTest, InitialValuesHoldBeforeOtherGlobalsAreConstructed)
{
    EXPECT_EQ(SeenAtStart.language, 1);
    EXPECT_EQ(SeenAtStart.windowMode, 1);
    EXPECT_EQ(SeenAtStart.dataFolderName, "Data/");
    EXPECT_EQ(SeenAtStart.archiveExtension, ".zelk");
}

}  // namespace
