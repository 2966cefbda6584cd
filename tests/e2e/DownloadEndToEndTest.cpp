// Downloads in the whole program, run headless on the starter game with a stepped clock.
// A server of the test's own on 127.0.0.1 answers "/page.txt" (its headers at once, its
// body only once the runner has presented frame 30) and "/text.txt" at once. The game's
// run-once common event:
//   260 "/page.txt" -> "dl/page.txt", waiting;
//   260 "/text.txt" -> string variable 0 (no file), waiting;
//   variable 2 = variable 3 (the frame counter), then variable 1 = 1 (the run-once end).
// A parallel common event adds 1 to variable 3 every frame. The first download cannot end
// before frame 30 has been presented, and the event waits for it, so the copied counter
// holds at least the 29 frames from frame 2 to frame 30 in which the event stood waiting
// while the parallel one counted (the first frame starts both events).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "HttpTestServer.h"
#include "PlayableGameWriter.h"
#include "interpreter/VariableStore.h"

namespace MD_FILE_LOCAL {

using e2e::Command;
using e2e::FrameCounter;
using e2e::NormalVariable;
using e2e::RunOnceAtStart;

constexpr std::int32_t FirstString = 3000000;
constexpr int ReleaseFrame = 30;
// Safety net only: the run ends as soon as the event has finished.
constexpr int FrameLimit = 100000;

using DownloadEndToEndTest = e2e::GameFolderTest;

TEST_F(DownloadEndToEndTest, AnEventDownloadsAFileAndATextWhileAParallelEventCounts)
{
    const std::string page = "page bytes\r\nsecond line\x01\xff";
    HttpTestServer server([&page](const HttpTestServer::Request& q) {
        HttpTestServer::Response r;
        if (q.target == "/page.txt") {
            r.body = page;
            r.hold = true;
            r.heldAfter = 0;
        } else {
            r.body = "hello from the server";
        }
        return r;
    });

    constexpr std::int32_t Wait = 2;
    constexpr std::int32_t NoFile = 1;
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.commonEvents.events = {
        RunOnceAtStart("Fetch",
                       {Command({260, Wait, 0, 0}, {server.Url("/page.txt"), "dl/page.txt"}),
                        Command({260, Wait | NoFile, FirstString, 0}, {server.Url("/text.txt"), "unused.txt"}),
                        Command({121, NormalVariable(2), NormalVariable(3), 0, 1 << 3})}),
        FrameCounter(NormalVariable(3)),
    };
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = FrameLimit;
    options.steppedClock = true;
    options.onFrame = [&server](int frame) {
        if (frame == ReleaseFrame)
            server.Release();
    };
    // The event ends only after the release; before it the store may still be the one a
    // previous run in this process left.
    options.closeWhen = [](int frame) { return frame > ReleaseFrame && Var_GetInt(NormalVariable(1)) == 1; };
    options.variables = {NormalVariable(2), FirstString};
    const Headless::RunResult result = Headless::RunGame(options);
    server.Release();
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_LT(result.framesPresented, FrameLimit);

    const std::vector<std::uint8_t> saved = e2e::ReadBytes(folder_ / "dl" / "page.txt");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), page);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "dl" / "page.txt_tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "unused.txt"));
    ASSERT_EQ(result.variables.size(), 2u);
    EXPECT_GE(std::stoi(result.variables[0].second), ReleaseFrame - 1);
    EXPECT_EQ(result.variables[1].second, "hello from the server");
    const std::vector<std::uint8_t> errors = e2e::ReadBytes(folder_ / "Game_ErrorLog.txt");
    EXPECT_TRUE(errors.empty()) << std::string(errors.begin(), errors.end());
    EXPECT_EQ(server.Connections(), 2);
}

}  // namespace
