// The whole program drawing on Direct3D 11, run headless on generated games through the
// runner on the stepped clock, against the same runs drawn in software.
//
// - The composed-frame map game (MapDrawnGame.h): its frames 12 and 57 show the tile
//   layers, the animated autotile and the player, drawn from opaque sheets 1:1 at whole
//   pixels. The device samples the nearest texel and blends as the software path does
//   but rounds where software shifts, so every channel may differ by 2; the sheets carry
//   no alpha, so nothing is blended below 255.
// - The ten-character message of the message game: every captured frame shows the
//   window and the revealed characters. The window skin is blended below 255 (±3). A
//   pixel of the engine's 8 x 8 antialiased glyphs covering n of 64 samples has alpha
//   4 (n - 1) in the font's 65-level texture cache and 16 (n / 4 - 1) (0 below n = 8)
//   from the 17-level memory cache the software path draws from: a fully covered pixel
//   is 252 against 240, and the device's is 12 to 24 higher wherever n >= 8 (24 at most
//   below). Inside the text's rows a pixel may therefore differ by 26 (24 and the
//   blending's rounding).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MapDrawnGame.h"
#include "MessageGame.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;

struct Tolerance {
    int everywhere;            // largest channel difference outside the band
    int band;                  // inside the rows top .. bottom - 1
    int top = 0, bottom = 0;   // the band's rows (none when equal)
};

// Counts the pixels whose channels differ by more than the tolerance; the first few go
// to the failure message.
void ExpectCloseFrames(const GameData::RgbaImage& direct3D, const GameData::RgbaImage& software,
                       const Tolerance& tolerance, const std::string& what)
{
    ASSERT_EQ(direct3D.width, software.width) << what;
    ASSERT_EQ(direct3D.height, software.height) << what;
    int wrong = 0;
    for (int y = 0; y < software.height; ++y) {
        const int limit = (y >= tolerance.top && y < tolerance.bottom) ? tolerance.band : tolerance.everywhere;
        for (int x = 0; x < software.width; ++x) {
            const GameData::RgbaPixel& a = direct3D.At(x, y);
            const GameData::RgbaPixel& b = software.At(x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            if (d > limit && ++wrong <= 5)
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): Direct3D 11 " << int{a.r} << ","
                              << int{a.g} << "," << int{a.b} << " software " << int{b.r} << "," << int{b.g} << ","
                              << int{b.b};
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

class Direct3D11DrawEndToEndTest : public e2e::GameFolderTest {
protected:
    // Plays the game written in the folder for `frames` frames on the back end and
    // returns the captured frames, in the order asked.
    std::vector<GameData::RgbaImage> Play(Headless::BackEnd backEnd, int frames, const std::vector<int>& captured)
    {
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.steppedClock = true;
        options.frames = frames;
        options.backEnd = backEnd;
        const std::string tag = backEnd == Headless::BackEnd::Direct3D11 ? "d3d11-" : "software-";
        for (int frame : captured)
            options.pngs[frame] = (folder_ / (tag + std::to_string(frame) + ".png")).string();
        const Headless::RunResult result = Headless::RunGame(options);
        SCOPED_TRACE(tag + "run");
        e2e::ExpectRunWentWell(result, frames);
        std::vector<GameData::RgbaImage> shown;
        for (int frame : captured) {
            if (!fs::exists(options.pngs[frame])) {
                ADD_FAILURE() << tag << "frame " << frame << " was not captured";
                return {};
            }
            shown.push_back(GameData::DecodePng(e2e::ReadBytes(options.pngs[frame])));
        }
        return shown;
    }
};

TEST_F(Direct3D11DrawEndToEndTest, TheMapGamesComposedFramesMatchTheSoftwareRun)
{
    map_game::DrawnGame game;
    game.Write(folder_);
    const std::vector<int> captured = {12, 57};
    const auto software = Play(Headless::BackEnd::Software, 57, captured);
    const auto direct3D = Play(Headless::BackEnd::Direct3D11, 57, captured);
    ASSERT_EQ(software.size(), captured.size());
    ASSERT_EQ(direct3D.size(), captured.size());
    for (std::size_t i = 0; i < captured.size(); ++i)
        ExpectCloseFrames(direct3D[i], software[i], Tolerance{2, 2}, "frame " + std::to_string(captured[i]));
}

TEST_F(Direct3D11DrawEndToEndTest, TheTenCharacterMessageMatchesTheSoftwareRun)
{
    GameData::WritePlayableGame(folder_.string(),
                                message_game::GameWithStartEvent({message_game::Message("abcdefghij\\^"),
                                                                  message_game::SetVariable(e2e::NormalVariable(5), 7)}));
    // The message test's window: the text's origin is at y 304 and the system text is 22
    // pixels high, so its glyphs lie in rows 304 .. 325 (a row more for descenders).
    constexpr int TextTop = 304;
    constexpr int TextBottom = 304 + 24;
    std::vector<int> captured;
    for (int frame = 1; frame <= 40; ++frame)
        captured.push_back(frame);
    const auto software = Play(Headless::BackEnd::Software, 60, captured);
    const auto direct3D = Play(Headless::BackEnd::Direct3D11, 60, captured);
    ASSERT_EQ(software.size(), captured.size());
    ASSERT_EQ(direct3D.size(), captured.size());
    for (std::size_t i = 0; i < captured.size(); ++i)
        ExpectCloseFrames(direct3D[i], software[i], Tolerance{3, 24 + 2, TextTop, TextBottom},
                          "frame " + std::to_string(captured[i]));
}

}  // namespace
