// The sound command: the file-name half (spare records, text lines, the current file
// adjusted in place, "INITIALIZE"), the operand decoding of command 140, the map's
// music hooks and the sound-length query.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/EventCommand.h"
#include "engine/services/SoundTestSupport.h"
#include "interpreter/EventInterpreter.h"
#include "services/SoundCommand.h"
#include "services/SoundManager.h"

using namespace sound_manager_test;

namespace MD_FILE_LOCAL {

using SoundCommandTest = SoundTest;

// The first spare record of each list in the fixture: 5 BGM, 2 BGS and 4 SE entries.
constexpr std::int32_t FirstBgmSlot = 5;
constexpr std::int32_t FirstSeSlot = 4;

const DbData& Record(int kind, std::int32_t entry)
{
    return SystemDatabase.types[static_cast<std::size_t>(kind + 1)].records[static_cast<std::size_t>(entry)];
}

TEST_F(SoundCommandTest, TextLinesReplaceTheOperands)
{
    struct Case {
        const char* text;
        std::vector<std::int32_t> values;   // volume, rate, loop written to the record
        std::int32_t lastVolume;
    };
    // Operands: volume 90, rate 110, loop 7.
    const Case cases[] = {
        {"bgm.wav\n80\n120\n5000", {80, 120, 5000}, 80},
        {"bgm.wav\r\n80\r\n120\r\n5000", {80, 120, 5000}, 80},
        {"bgm.wav\n80", {80, 110, 7}, 80},
        {"bgm.wav", {90, 110, 7}, 90},
        {"bgm.wav\n-5x\n\n12\n34", {-5, 110, 12}, -5},   // line 4 runs to the end
    };
    for (const Case& c : cases) {
        ResetManager();
        EXPECT_EQ(Snd_ExecCommand(SoundKind_Bgm, 0, 7, 90, 110, 0, c.text), FirstBgmSlot) << c.text;
        const DbData& record = Record(SoundKind_Bgm, FirstBgmSlot);
        EXPECT_EQ(record.strings[0], "bgm.wav") << c.text;
        EXPECT_EQ(record.numbers, c.values) << c.text;
        EXPECT_EQ(LastFileSoundVolume, c.lastVolume) << c.text;
        const std::int32_t handle = MusicFileHandles["Data/bgm.wav"];
        EXPECT_GT(handle, 0) << c.text;
        EXPECT_EQ(Sound.entryHandle[SoundKind_Bgm][FirstBgmSlot], handle) << c.text;
        EXPECT_EQ(FileSlotCursor[SoundKind_Bgm], 1) << c.text;
        Snd_FreeUnused(true);
    }
}

TEST_F(SoundCommandTest, TextsWithoutAFileNameGiveNothingToLoad)
{
    for (const char* text : {"", "\n", "\r\n", "a\nb", "a\n"})
        EXPECT_EQ(Snd_ExecCommand(SoundKind_Se, 0, 0, 100, 100, 0, text), -1) << '"' << text << '"';
    EXPECT_EQ(FileSlotCursor[SoundKind_Se], 0);
    // One character without a line feed is a file name (here one that is not there).
    EXPECT_EQ(Snd_ExecCommand(SoundKind_Se, 0, 0, 100, 100, 0, "a"), FirstSeSlot);
    EXPECT_TRUE(ReportsContain("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/a」が見つかりません"));
    // The failed load keeps its name with handle 0, so it is not tried again.
    EXPECT_EQ(SeFileHandles.at("Data/a"), 0);
    Reports().clear();
    EXPECT_EQ(Snd_ExecCommand(SoundKind_Se, 0, 0, 100, 100, 0, "a"), FirstSeSlot + 1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SoundCommandTest, ElevenFilesGoRoundTheTenSpareRecords)
{
    std::vector<std::int32_t> slots;
    for (int i = 0; i < 11; ++i)
        slots.push_back(Snd_ExecCommand(SoundKind_Se, 0, 0, 100, 100, 0, "se.wav"));
    const std::vector<std::int32_t> expected{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 4};
    EXPECT_EQ(slots, expected);
    for (std::int32_t slot = 4; slot < 14; ++slot)
        EXPECT_EQ(Record(SoundKind_Se, slot).strings[0], slot == 4 ? "se.wav" : "") << slot;
    EXPECT_EQ(FileSlotCursor[SoundKind_Se], 1);
    // The file was read once: every record holds the same handle.
    EXPECT_EQ(Sound.entryHandle[SoundKind_Se][4], Sound.entryHandle[SoundKind_Se][13]);
}

TEST_F(SoundCommandTest, ThePlayingBgmFileAtAnotherVolumeFadesWithoutRestart)
{
    const std::int32_t slot = Snd_ExecCommand(SoundKind_Bgm, 0, 0, 100, 100, 0, "bgm.wav");
    ASSERT_EQ(slot, FirstBgmSlot);
    Snd_Play(SoundKind_Bgm, slot, 0, 0, -1);
    Snd_UpdateFrame();
    Snd_UpdateFrame();
    const int handle = Sound.curBgm;
    ASSERT_TRUE(HasVolume255(handle, 250));
    EXPECT_EQ(Snd_ExecCommand(SoundKind_Bgm, 3, 0, 50, 100, 0, "bgm.wav"), SndCmd_Handled);
    EXPECT_EQ(Sound.curBgm, handle);
    EXPECT_EQ(FileSlotCursor[SoundKind_Bgm], 1);
    EXPECT_EQ(SystemState.bgmPlayValues[0], 50);
    // T = 4 from 100 to 50: trunc((T - L) / T x 50) + trunc(100 x L / T) = 100, 87, 75,
    // 62, 50, times 2.5.
    const int expected[] = {250, 217, 187, 155, 125};
    for (int update = 0; update < 5; ++update) {
        Snd_UpdateFrame();
        EXPECT_TRUE(HasVolume255(handle, expected[update])) << update;
    }
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), 1);
}

TEST_F(SoundCommandTest, AFileBgmThatHasFadedOutIsDeleted)
{
    const std::int32_t slot = Snd_ExecCommand(SoundKind_Bgm, 0, 0, 100, 100, 0, "bgm.wav");
    Snd_Play(SoundKind_Bgm, slot, 0, 0, -1);
    const int handle = Sound.curBgm;
    // Stopped with fade 0, a spare record's sound keeps its handle for its file name...
    Snd_Play(SoundKind_Bgm, -1, 0, 0, -1);
    EXPECT_EQ(Sound.entryHandle[SoundKind_Bgm][slot], 0);
    EXPECT_EQ(MusicFileHandles["Data/bgm.wav"], handle);
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), 1);
    // ... until its fade-out (length 1) has ended; then nothing holds it and it goes.
    Snd_UpdateFrame();
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), 1);
    Snd_UpdateFrame();
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), -1);
    EXPECT_FALSE(MusicFileHandles.contains("Data/bgm.wav"));
}

TEST_F(SoundCommandTest, InitializeResetsAllSound)
{
    Snd_Play(SoundKind_Bgm, 0, 0, 0, -1);
    Snd_Play(SoundKind_Bgs, Snd_ExecCommand(SoundKind_Bgs, 0, 0, 100, 100, 0, "bgs.wav"), 0, 0, -1);
    Snd_Play(SoundKind_Se, 0, 0, 0, 0);
    const int music = Sound.curBgm;
    const int background = Sound.curBgs;
    EXPECT_EQ(Snd_ExecCommand(SoundKind_Se, 0, 0, 100, 100, 0, "INITIALIZE"), SndCmd_Handled);
    EXPECT_EQ(MdLib::IsSoundPlaying(music), -1);
    EXPECT_EQ(MdLib::IsSoundPlaying(background), -1);
    EXPECT_EQ(Sound.curBgm, 0);
    EXPECT_EQ(Sound.curBgs, 0);
    EXPECT_TRUE(Sound.seHandles.empty());
    EXPECT_TRUE(MusicFileHandles.empty());
    EXPECT_FALSE(Sound.listsPrepared);
    EXPECT_EQ(SystemState.currentBgm, -1);
    EXPECT_EQ(SystemState.currentBgs, -1);
    for (const auto& map : Sound.entryHandle)
        for (const auto& [entry, handle] : map)
            EXPECT_EQ(handle, 0) << entry;
}

// ---- command 140 ----

struct CommandCase {
    const char* what;
    std::vector<std::int32_t> args;   // code 140, then operands 1..
    std::string text;
};

constexpr std::int32_t Source(std::int32_t s) { return s << 24; }
constexpr std::int32_t Kind(std::int32_t k) { return k << 4; }
constexpr std::int32_t EntryBits(std::int32_t e) { return e << 8; }

class SoundCommandDecodeTest : public SoundTest {
protected:
    void Run(const std::vector<std::int32_t>& args, const std::string& text = std::string())
    {
        EventCommand command;
        command.args = args;
        if (!text.empty())
            command.strings.push_back(text);
        EventInterpreter interpreter;
        interpreter.currentCommand = &command;
        EXPECT_TRUE(EvCmd_Sound(interpreter));
    }
};

TEST_F(SoundCommandDecodeTest, EntriesFromTheFlagsOrTheThirdOperand)
{
    Run({140, Kind(0) | EntryBits(4), 9});
    EXPECT_EQ(SystemState.currentBgm, 4);
    EXPECT_EQ(Sound.bgmFadeTotal, 10);   // operand 2 is the fade
    Run({140, Source(1) | Kind(0), 0, 0});
    EXPECT_EQ(SystemState.currentBgm, 0);
    Run({140, Kind(0) | EntryBits(65535)});   // 65535 stops
    EXPECT_EQ(SystemState.currentBgm, -1);
}

TEST_F(SoundCommandDecodeTest, TheSeTagIsTheSeventhOperandWhenPresent)
{
    Run({140, Kind(2) | EntryBits(0), 0, 0, 0, 0, 0, 5});
    Run({140, Kind(2) | EntryBits(0), 0, 0, 0, 0, 0});
    ASSERT_EQ(Sound.seTags, (std::vector<std::int32_t>{5, 0}));
    EXPECT_NE(Sound.seHandles[0], Sound.entryHandle[SoundKind_Se][0]);   // a tagged copy
    EXPECT_EQ(Sound.seHandles[1], Sound.entryHandle[SoundKind_Se][0]);
}

TEST_F(SoundCommandDecodeTest, PreloadReleaseAndFree)
{
    Run({140, 1 | Kind(1) | EntryBits(0)});
    const int handle = Sound.entryHandle[SoundKind_Bgs][0];
    EXPECT_GT(handle, 0);
    EXPECT_EQ(Sound.curBgs, 0);
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), 0);
    Run({140, 2 | Kind(1) | EntryBits(0)});
    EXPECT_EQ(Sound.entryHandle[SoundKind_Bgs][0], 0);
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), -1);
    Run({140, 1 | Kind(2) | EntryBits(0)});
    Run({140, 3});
    EXPECT_EQ(Sound.entryHandle[SoundKind_Se][0], 0);
}

TEST_F(SoundCommandDecodeTest, AFileNameInTheTextOperand)
{
    // Operands 5 and 6 of 0 read as 100; the text's second line sets the volume.
    Run({140, Source(2) | Kind(0), 0, 0, 0, 0, 0, 0}, "bgm2.wav\n70");
    EXPECT_EQ(SystemState.currentBgm, FirstBgmSlot);
    EXPECT_EQ(Record(SoundKind_Bgm, FirstBgmSlot).numbers, (std::vector<std::int32_t>{70, 100, 0}));
    EXPECT_EQ(BgmVolumePercent, 70);
    EXPECT_GT(Sound.curBgm, 0);
    // "INITIALIZE" ends the command after the reset.
    Run({140, Source(2) | Kind(0)}, "INITIALIZE");
    EXPECT_EQ(Sound.curBgm, 0);
    EXPECT_EQ(SystemState.currentBgm, -1);
}

// ---- the map's hooks and the length query ----

TEST_F(SoundCommandTest, TheMapStartsAFileBgmAndItsVolumeTakesEffectNextUpdate)
{
    Snd_InstallServices();
    const std::int32_t slot = MapSoundHooks.execCommand(SoundKind_Bgm, "bgm.wav");
    ASSERT_EQ(slot, FirstBgmSlot);
    MapSoundHooks.play(SoundKind_Bgm, slot);
    const int handle = Sound.curBgm;
    EXPECT_EQ(MapSoundHooks.commandVolume(SoundKind_Bgm), 100);
    MapSoundHooks.applyVolume(SoundKind_Bgm, 60);
    EXPECT_EQ(SystemState.bgmPlayValues[0], 60);
    Snd_UpdateFrame();
    EXPECT_TRUE(HasVolume255(handle, 150));
    // Route sounds play an SE entry one update later.
    MapHooks.playSound(SoundKind_Se, 0, 1, 0, -1);
    EXPECT_EQ(Sound.seDelays, (std::vector<std::int32_t>{1}));
}

TEST_F(SoundCommandTest, SoundLengthOfAFile)
{
    EXPECT_EQ(Snd_GetLengthMs("Data/bgm.wav"), 3000);
    EXPECT_EQ(Snd_GetLengthMs("Data/none.wav"), -1);
    EXPECT_EQ(Snd_GetLengthMs("../outside.wav"), -1);
}

}  // namespace
