// The game's own restart (system special command, sub-code 14) in the real program: the
// player ends normally, writes "Game.ini" and starts its own executable again with the
// words it was given, never through a shell.
//
// The game keeps its stage in a one-row CSV file the test writes first ("Stage" = 1). A
// run-once common event reads it into the user database and from there into variable 10.
// Stage 1 (a parallel map page, V10 == 1) writes stage 2 back to the file and asks for the
// restart after writing 77 into variable 2,000,005 of save slot 6 (a pending write, which
// the normal end flushes); stage 2 (another page, V10 == 2) reads that value back from the
// slot into the stage cell, writes the cell to "second.csv" and ends the game. The data
// lies in "GameData", found only through "-f GameData": the second run finds its data only
// when its words came back unchanged. Another word, "$(touch shell) ; x", would make a file
// "shell" if any shell read the words.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndSupport.h"
#include "PlayableGameWriter.h"

extern char** environ;

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::Command;
using e2e::NormalVariable;

constexpr std::int32_t User = 2 << 8;
constexpr std::int32_t ReadCell = 1 << 12;
constexpr std::int32_t WriteFile = 1 << 12;

GameData::EventDesc StagePage(std::int32_t id, std::int32_t stage, std::vector<GameData::CommandDesc> commands)
{
    GameData::EventDesc event;
    event.id = id;
    event.x = 2 + id;
    event.y = 3;
    GameData::PageDesc& page = event.pages.front();
    page.conditionHeader = 2;   // parallel
    page.conditionFlags[0] = 0x21;   // V10 == stage
    page.conditionIds[0] = NormalVariable(10);
    page.conditionValues[0] = stage;
    commands.push_back(GameData::CommandDesc{});
    page.commands = std::move(commands);
    return event;
}

std::string ReadText(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = e2e::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The id of a child of this process (running or ended, not yet waited for) whose
// program is named `name`, or 0. "/proc/<id>/stat" reads "<id> (<name>) <state>
// <parent> ..."; a name may hold spaces and brackets, so it ends at the last ')'.
pid_t ChildNamed(const std::string& name)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        const std::size_t open = stat.find(" (");
        const std::size_t close = stat.rfind(") ");
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%c %ld", &state, &parent) != 2 || parent != getpid())
            continue;
        if (stat.compare(open + 2, close - open - 2, name) == 0)
            return static_cast<pid_t>(std::stol(stat));
    }
    return 0;
}

// Makes this process the one that orphans of its descendants come to, for the life of
// the guard.
class Subreaper {
public:
    Subreaper() { set_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~Subreaper()
    {
        if (set_)
            prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;
    bool Set() const { return set_; }

private:
    bool set_ = false;
};

using RestartEndToEndTest = e2e::GameFolderTest;

TEST_F(RestartEndToEndTest, TheProgramStartsAgainWithItsWordsUnchanged)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::DbTypeValuesDesc values;
    values.slotCodes = {1000};
    values.records.push_back({{0}, {}});
    GameData::DbTypeDefDesc definition;
    definition.typeName = "Progress";
    definition.itemNames = {"Stage"};
    definition.dataNames = {"Now"};
    game.userDatabase.types = {values};
    game.userDatabase.definitions = {definition};

    game.commonEvents.events = {e2e::RunOnceAtStart(
        "Stage", {
                     Command({251, 0, 0, 0, User, 1}, {"stage.csv"}),
                     Command({250, 0, 0, 0, User | ReadCell, NormalVariable(10)}),
                 })};
    GameData::MapDesc map;
    map.events = {
        StagePage(0, 1,
                  {
                      Command({250, 0, 0, 0, User, 2}),
                      Command({251, 0, 0, 0, User | WriteFile, 1}, {"stage.csv"}),
                      Command({222, 77, 6, NormalVariable(5), 0}),
                      Command({10001, 14}),
                  }),
        StagePage(1, 2,
                  {
                      Command({221, NormalVariable(11), 6, NormalVariable(5), 0}),
                      Command({250, 0, 0, 0, User, NormalVariable(11)}),
                      Command({251, 0, 0, 0, User | WriteFile, 1}, {"second.csv"}),
                      Command({175}),
                  }),
    };
    GameData::SetMap(game, 0, "MapData/Map000.mps", map);
    const fs::path written = folder_ / "written";
    GameData::WritePlayableGame(written.string(), game);
    fs::rename(written / "Data", folder_ / "GameData");
    const std::string stageOne = "\xEF\xBB\xBF\"Stage\",\r\n1,\r\n";
    std::ofstream(folder_ / "stage.csv", std::ios::binary) << stageOne;

    // The player plays the game of the folder it starts in; its output is not needed.
    const std::vector<std::string> words = {MD_GAME_EXE, "-f", "GameData", "$(touch shell) ; x"};
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Both runs write their message boxes here, the second one inheriting it.
    const std::string boxes = (folder_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, boxes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Orphans come to this process, so the second run, the first one's child, can be waited for.
    const Subreaper subreaper;
    ASSERT_TRUE(subreaper.Set());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, MD_GAME_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // The first run ends by itself once it has asked for its successor.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(folder_ / "stage.csv"), "\xEF\xBB\xBF\"Stage\",\r\n2,\r\n");

    // The second run, orphaned when the first ended, is now this process's child (which
    // it stays once ended, until waited for); it ends by the game's own command. Only it
    // is waited for: any other orphan that came here is no sign that it has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    const std::string program = fs::path(MD_GAME_EXE).filename().string().substr(0, 15);
    pid_t second = 0;
    while ((second = ChildNamed(program)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(second, 0) << "the second run did not start";
    pid_t ended = 0;
    while ((ended = waitpid(second, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ended, second) << "the second run did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first run cleared its start-up mark before its successor read "Game.ini": the
    // second start found no failed start to report. (Game.ini itself cannot show it once
    // the first run has ended: the second may already be rewriting it.)
    EXPECT_EQ(ReadText(folder_ / "stderr.txt").find("前回の起動失敗を検知しました"), std::string::npos)
        << ReadText(folder_ / "stderr.txt");
    EXPECT_NE(ReadText(folder_ / "Game.ini").find("Start=0"), std::string::npos) << ReadText(folder_ / "Game.ini");
    // 77 reached the second run only through the first one's flush of its pending save.
    EXPECT_EQ(ReadText(folder_ / "second.csv"), "\xEF\xBB\xBF\"Stage\",\r\n77,\r\n");
    EXPECT_FALSE(fs::exists(folder_ / "shell"));
    EXPECT_TRUE(ReadText(folder_ / "Game_ErrorLog.txt").empty()) << ReadText(folder_ / "Game_ErrorLog.txt");
}

}  // namespace
