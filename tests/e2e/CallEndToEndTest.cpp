// Calls, routes and label jumps end to end through the runner, on the stepped clock: one
// run-once common event ("Start") does everything in turn, then the variables are read.
//
// Worked by hand:
// - Common event 1, "Add", returns its self slot 10 = slot 0 + slot 1. Called by number
//   (210, 500,001) with 2 and 3 into variable 2: 5. Called by name (300, "Add") with 10
//   and 20 into variable 3: 30.
// - "extra.common" (in the game folder, as the name is written) holds one event that
//   adds 7 to variable 20. Called twice: inserted once (as common event 2), run twice: 14.
// - The player starts on tile (5, 7) of open ground; three whole-tile steps right with
//   the wait bit hold the script until the route ends; then variable 4 = the player's
//   tile X (9,180,000): 8.
// - Variable 6: jump to "in", inside an endless loop whose body adds 100 before the label
//   and 1 after it; when the sum is 100 or more a jump to "out" (after the loop) leaves.
//   First pass from the label: 1 (< 100); the loop end goes back: + 100 + 1 = 102, out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "EventDataWriter.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

using e2e::Command;
using e2e::NormalVariable;
using GameData::CommandDesc;

// "target += value" (value a literal).
CommandDesc AddTo(std::int32_t target, std::int32_t value, std::uint8_t indent = 0)
{
    return Command({121, target, value, 0, 1 << 8}, indent);
}

CommandDesc EndOfScript()
{
    return Command({-1});
}

using CallEndToEndTest = e2e::GameFolderTest;

TEST_F(CallEndToEndTest, CallsByNumberAndNameAnInsertedFileARouteAndLabelJumpsGiveTheWorkedValues)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.options[8] = 1;   // whole-tile steps
    // Open flag words for the plain tiles, so the player may step.
    game.tileSets.tileSets.front().flags.assign(32 + 16, 0);
    game.tileSets.tileSets.front().tags.assign(32 + 16, 0);
    GameData::MapDesc map;
    map.title = "Calls";
    GameData::SetMap(game, 1, "MapData/Map001.mps", map);
    GameData::SetStartPosition(game, 1, 5, 7);

    const std::int32_t giveBack = 1 << 24;
    GameData::RouteDesc steps;
    steps.b[5] = 0x04;   // wait until done
    for (int i = 0; i < 3; ++i)
        steps.commands.push_back(GameData::RouteCommandDesc{2, {}, ""});
    CommandDesc route = Command({201, -2});
    route.route = steps;

    std::vector<CommandDesc> start = {
        Command({210, 500001, 2 | giveBack, 2, 3, NormalVariable(2)}),
        Command({300, 0, 2 | giveBack, 10, 20, NormalVariable(3)}, 0, {"Add"}),
        Command({300, 0, 0}, 0, {"extra.common"}),
        Command({300, 0, 0}, 0, {"extra.common"}),
        route,
        Command({121, NormalVariable(4), 9180000, 0, 0}),
        Command({213}, 0, {"in"}),
        Command({170}),
        AddTo(NormalVariable(6), 100, 1),
        Command({212}, 1, {"in"}),
        AddTo(NormalVariable(6), 1, 1),
        Command({111, 1, NormalVariable(6), 100, 1}, 1),   // variable 6 >= 100
        Command({401, 1}, 1),
        Command({213}, 2, {"out"}),
        Command({499}, 1),
        Command({498}),
        Command({212}, 0, {"out"}),
    };
    GameData::CommonEventDesc add;
    add.name = "Add";
    add.commands = {Command({121, 1600010, 1600000, 1600001, 0}), EndOfScript()};
    add.returnSlot = 10;
    game.commonEvents.events = {e2e::RunOnceAtStart("Start", start), add};

    GameData::CommonEventDesc extra;
    extra.name = "Extra";
    extra.commands = {AddTo(NormalVariable(20), 7), EndOfScript()};
    game.gameFolderFiles = {{"extra.common", GameData::BuildCommonExportFile({extra}, true)}};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 240;
    options.variables = {NormalVariable(1), NormalVariable(2), NormalVariable(3), NormalVariable(20),
                         NormalVariable(4), NormalVariable(6)};
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, 240);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(1), "1"},  {NormalVariable(2), "5"}, {NormalVariable(3), "30"},
        {NormalVariable(20), "14"}, {NormalVariable(4), "8"}, {NormalVariable(6), "102"}};
    EXPECT_EQ(result.variables, expected);
}

}  // namespace
