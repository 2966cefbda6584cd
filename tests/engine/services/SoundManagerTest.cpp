// The sound manager on a running library with the dummy audio driver: cross-fades and
// their volumes frame by frame, MIDI BGM through a recording stand-in for the MIDI
// module, the SE queue with delays, copies and tags, loop tags, the "SEandBGM" gate and
// names that would leave the data folder. Expected volumes come from the fade rule:
// at update k of a fade of length T (fade argument + 1) the time left is
// L = T - (k - 1) x frame step (never below 0) and the new sound's volume is
// trunc((T - L) / T x target) x 2.5.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/services/SoundTestSupport.h"
#include "services/SoundManager.h"

using namespace sound_manager_test;

namespace MD_FILE_LOCAL {

using SoundManagerTest = SoundTest;

struct FadeCase {
    int frameUnits;
    int fullOnUpdate;   // the first update that reaches the target
};

class SoundFadeTest : public SoundTest, public testing::WithParamInterface<FadeCase> {};

// Fade 30: T = 31. At 60 fps L reaches 0 on update 32; at 30 fps (step 2) on update 17.
// The update before has L = 1 (60 fps: 31 - 30; 30 fps: 31 - 2 x 15): trunc(30/31 x 100)
// = 96, library volume 240; the target 100 gives 250.
TEST_P(SoundFadeTest, NewBgmReachesFullVolumeOnItsUpdate)
{
    EngineSettings.frameUnits = GetParam().frameUnits;
    Snd_Play(SoundKind_Bgm, 0, 30, 0, -1);
    const int handle = Sound.curBgm;
    ASSERT_GT(handle, 0);
    EXPECT_EQ(SystemState.currentBgm, 0);
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), 1);
    const int full = GetParam().fullOnUpdate;
    for (int update = 1; update <= full; ++update) {
        Snd_UpdateFrame();
        if (update == 1) {
            EXPECT_TRUE(HasVolume255(handle, 0)) << "update 1";
        } else if (update == full - 1) {
            EXPECT_TRUE(HasVolume255(handle, 240)) << "update " << update;
        } else if (update == full) {
            EXPECT_TRUE(HasVolume255(handle, 250)) << "update " << update;
        } else {
            EXPECT_FALSE(HasVolume255(handle, 250)) << "update " << update;
        }
    }
    EXPECT_EQ(Sound.bgmFadeLeft, -1);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, SoundFadeTest, testing::Values(FadeCase{1, 32}, FadeCase{2, 17}));

TEST_F(SoundManagerTest, CrossFadeLetsTheOldBgmFadeOutAndKeepsItsHandleForItsEntry)
{
    Snd_Play(SoundKind_Bgm, 0, 0, 0, -1);
    const int first = Sound.curBgm;
    Snd_UpdateFrame();
    Snd_UpdateFrame();
    EXPECT_TRUE(HasVolume255(first, 250));
    // Fade 3: T = 4; the old sound goes 100 -> 100, 75, 50, 25, 0 (x 2.5).
    Snd_Play(SoundKind_Bgm, 4, 3, 0, -1);
    const int second = Sound.curBgm;
    ASSERT_GT(second, 0);
    ASSERT_NE(second, first);
    EXPECT_EQ(Sound.prevBgm, first);
    const int expectedOld[] = {250, 187, 125, 62, 0};
    // Entry 4 has volume 80: 0, 20, 40, 60, 80 (x 2.5).
    const int expectedNew[] = {0, 50, 100, 150, 200};
    for (int update = 0; update < 5; ++update) {
        Snd_UpdateFrame();
        if (update < 4) {
            EXPECT_TRUE(HasVolume255(first, expectedOld[update])) << update;
        }
        EXPECT_TRUE(HasVolume255(second, expectedNew[update])) << update;
    }
    // Once faded out the old list BGM is released: its entry no longer holds a handle.
    EXPECT_EQ(Sound.prevBgm, 0);
    EXPECT_EQ(Sound.entryHandle[SoundKind_Bgm][0], 0);
    EXPECT_EQ(MdLib::IsSoundPlaying(first), -1);
    EXPECT_EQ(BgmVolumePercent, 80);
    EXPECT_EQ(SystemState.bgmFile, "bgm2.wav");
}

TEST_F(SoundManagerTest, StopWithFadeZeroDeletesAListBgmAtOnce)
{
    Snd_Play(SoundKind_Bgm, 0, 0, 0, -1);
    const int handle = Sound.curBgm;
    Snd_Play(SoundKind_Bgm, -1, 0, 0, -1);
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), -1);
    EXPECT_EQ(Sound.curBgm, 0);
    EXPECT_EQ(SystemState.currentBgm, -1);
    EXPECT_EQ(SystemState.bgmFile, "");
}

TEST_F(SoundManagerTest, ReplayingTheCurrentBgmChangesNothingWithoutAPosition)
{
    Snd_Play(SoundKind_Bgm, 0, 0, 0, -1);
    const int handle = Sound.curBgm;
    Snd_UpdateFrame();
    Snd_UpdateFrame();
    Snd_Play(SoundKind_Bgm, 0, 30, 0, -1);
    EXPECT_EQ(Sound.curBgm, handle);
    EXPECT_EQ(Sound.bgmFadeLeft, -1);   // no new fade
    // With a position it seeks, still without a fade.
    Snd_Play(SoundKind_Bgm, 0, 30, 1500, -1);
    EXPECT_EQ(Sound.curBgm, handle);
    EXPECT_EQ(Sound.bgmFadeLeft, -1);
    EXPECT_GE(MdLib::GetSoundPlayPositionMs(handle), 1500);
}

struct MidiFadeCase {
    int versionCode;
    int finalVolume;
};

class SoundMidiFadeTest : public SoundTest, public testing::WithParamInterface<MidiFadeCase> {};

// Volume 100, fade 0 (T = 1): the first update (L = 1) gives trunc((0 + 0 - 110) x 1.27)
// = -139, the second (L = 0) trunc((100 - 110) x 1.27) = -12. Above version 210, M below
// -110 becomes M - trunc((M + 110) / 2): -139 -> -125; at 210 or less M <= 0 is halved:
// -139 -> -69, -12 -> -6.
TEST_P(SoundMidiFadeTest, FadeInEndsAtTheCompressedVolume)
{
    BasicGameData.values[BasicGameData_ValueCompatibility] = static_cast<std::uint16_t>(GetParam().versionCode);
    InstallFakeMidiModule();
    Snd_Play(SoundKind_Bgm, 1, 0, 0, -1);
    EXPECT_TRUE(Sound.curBgmIsMidi);
    EXPECT_EQ(Sound.curBgm, 0);
    // The list was registered first (14 bytes, option 1, key = entry + 1), then the song
    // starts silent at tempo 1.0 with the record's key shift 5.
    const std::vector<std::string> start{"add 14 1 2", "volume -127", "tempo 1000", "play 1 2 0 0 5"};
    EXPECT_EQ(MidiCalls(), start);
    MidiCalls().clear();
    Snd_UpdateFrame();
    Snd_UpdateFrame();
    const int first = GetParam().versionCode > 210 ? -125 : -69;
    const std::vector<std::string> fade{"volume " + std::to_string(first),
                                        "volume " + std::to_string(GetParam().finalVolume)};
    EXPECT_EQ(MidiCalls(), fade);
    EXPECT_EQ(SystemState.bgmFile, "song.mid");
}

INSTANTIATE_TEST_SUITE_P(Versions, SoundMidiFadeTest, testing::Values(MidiFadeCase{10000, -12}, MidiFadeCase{210, -6}));

TEST_F(SoundManagerTest, ReseekOfTheCurrentMidiBgmKeepsItsKeyShift)
{
    InstallFakeMidiModule();
    SystemDatabase.types[1].records[1].numbers[2] = 40;   // clamped to 24
    Snd_Play(SoundKind_Bgm, 1, 0, 0, -1);
    MidiCalls().clear();
    Snd_Play(SoundKind_Bgm, 1, 0, 1500, -1);
    EXPECT_EQ(MidiCalls(), (std::vector<std::string>{"stop 0", "play 1 2 1500 0 24"}));
}

TEST_F(SoundManagerTest, StoppingAMidiBgmFadesItOutThenStopsTheModule)
{
    InstallFakeMidiModule();
    Snd_Play(SoundKind_Bgm, 1, 0, 0, -1);
    Snd_UpdateFrame();
    Snd_UpdateFrame();
    MidiCalls().clear();
    // Stop with fade 1 (T = 2): M = trunc((100 - 110) x 1.27 - (T - L) x 127 / T):
    // L = 2: -12; L = 1: -12.7 - 63.5 = -76; L = 0: -12.7 - 127 = -139 -> -125, then stop.
    Snd_Play(SoundKind_Bgm, -1, 1, 0, -1);
    Snd_UpdateFrame();
    Snd_UpdateFrame();
    Snd_UpdateFrame();
    EXPECT_EQ(MidiCalls(), (std::vector<std::string>{"volume -12", "volume -76", "volume -125", "stop 0"}));
}

TEST_F(SoundManagerTest, WithoutTheModuleAMidiBgmIsSilentButRecorded)
{
    Snd_Play(SoundKind_Bgm, 1, 0, 0, -1);
    EXPECT_EQ(SystemState.currentBgm, 1);
    EXPECT_FALSE(Sound.curBgmIsMidi);
    EXPECT_EQ(Sound.curBgm, 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SoundManagerTest, AMidiBgsIsReportedUnderTheBgsHeading)
{
    Snd_Play(SoundKind_Bgs, 1, 0, 0, -1);
    EXPECT_TRUE(ReportsContain("音声ファイル読み込みエラー  BGSにMIDIが設定されています\nrain.mid"));
    EXPECT_EQ(Sound.curBgs, 0);
}

TEST_F(SoundManagerTest, BgsFadesInFromItsStart)
{
    Snd_Play(SoundKind_Bgs, 0, 1, 0, -1);
    const int handle = Sound.curBgs;
    ASSERT_GT(handle, 0);
    EXPECT_TRUE(HasVolume255(handle, 0));
    EXPECT_EQ(MdLib::IsSoundPlaying(handle), 1);
    Snd_UpdateFrame();
    EXPECT_TRUE(HasVolume255(handle, 0));
    Snd_UpdateFrame();
    EXPECT_TRUE(HasVolume255(handle, 125));
    Snd_UpdateFrame();
    EXPECT_TRUE(HasVolume255(handle, 250));
    EXPECT_EQ(SystemState.currentBgs, 0);
}

// ---- sound effects ----

TEST_F(SoundManagerTest, TwoUntaggedRequestsShareTheEntrysHandle)
{
    Snd_Play(SoundKind_Se, 0, 0, 0, 0);
    Snd_Play(SoundKind_Se, 0, 0, 0, 0);
    const int own = Sound.entryHandle[SoundKind_Se][0];
    ASSERT_GT(own, 0);
    EXPECT_EQ(Sound.seHandles, (std::vector<std::int32_t>{own, own}));
    Snd_UpdateFrame();
    EXPECT_EQ(MdLib::IsSoundPlaying(own), 1);
    EXPECT_EQ(Sound.seDelays, (std::vector<std::int32_t>{-1, -1}));
}

TEST_F(SoundManagerTest, ATaggedRequestPlaysACopyThatItsTagStops)
{
    Snd_Play(SoundKind_Se, 0, 0, 0, 0);
    Snd_Play(SoundKind_Se, 2, 0, 0, 7);
    const int own = Sound.entryHandle[SoundKind_Se][0];
    ASSERT_EQ(Sound.seHandles.size(), 2u);
    const int copy = Sound.seHandles[1];
    EXPECT_NE(copy, Sound.entryHandle[SoundKind_Se][2]);
    // Entry 2 has volume 50: trunc(50 x 100 / 100) x 2.5 = 125.
    EXPECT_TRUE(HasVolume255(copy, 125));
    Snd_UpdateFrame();
    EXPECT_EQ(MdLib::IsSoundPlaying(copy), 1);
    Snd_StopSe(7);
    EXPECT_EQ(MdLib::IsSoundPlaying(copy), -1);   // the copy is deleted
    EXPECT_EQ(Sound.seHandles, (std::vector<std::int32_t>{own}));
    EXPECT_EQ(MdLib::IsSoundPlaying(own), 1);
}

TEST_F(SoundManagerTest, DelaysCountFrameSteps)
{
    struct Case {
        int frameUnits;
        int delay;
        int startsOnUpdate;
    };
    // Delay d starts once it has counted down to 0 in the updates before: 1 + ceil(d / step).
    for (const Case& c : {Case{1, 0, 1}, Case{1, 1, 2}, Case{1, 3, 4}, Case{2, 3, 3}}) {
        ResetManager();
        EngineSettings.frameUnits = c.frameUnits;
        Snd_Play(SoundKind_Se, 0, c.delay, 0, 0);
        const int own = Sound.entryHandle[SoundKind_Se][0];
        for (int update = 1; update <= c.startsOnUpdate; ++update) {
            Snd_UpdateFrame();
            EXPECT_EQ(MdLib::IsSoundPlaying(own), update == c.startsOnUpdate ? 1 : 0)
                << "units " << c.frameUnits << " delay " << c.delay << " update " << update;
        }
        Snd_StopSe(-1);
    }
}

TEST_F(SoundManagerTest, ADelayedStopRequestStopsItsTagWhenDue)
{
    Snd_Play(SoundKind_Se, 0, 0, 0, 0);
    Snd_UpdateFrame();
    const int own = Sound.entryHandle[SoundKind_Se][0];
    ASSERT_EQ(MdLib::IsSoundPlaying(own), 1);
    Snd_Play(SoundKind_Se, -1, 2, 0, 0);
    Snd_UpdateFrame();
    Snd_UpdateFrame();
    EXPECT_EQ(MdLib::IsSoundPlaying(own), 1);
    Snd_UpdateFrame();
    EXPECT_EQ(MdLib::IsSoundPlaying(own), 0);
    EXPECT_TRUE(Sound.seHandles.empty());
}

TEST_F(SoundManagerTest, AnSeMasterOfZeroIgnoresEvenStopRequests)
{
    Snd_Play(SoundKind_Se, 0, 0, 0, 0);
    Snd_UpdateFrame();
    const int own = Sound.entryHandle[SoundKind_Se][0];
    SystemState.seVolumePercent = 0;
    Snd_Play(SoundKind_Se, -1, 0, 0, -1);
    Snd_Play(SoundKind_Se, 2, 0, 0, 0);
    EXPECT_EQ(Sound.seHandles, (std::vector<std::int32_t>{own}));
    EXPECT_EQ(MdLib::IsSoundPlaying(own), 1);
}

TEST_F(SoundManagerTest, AnSeThatDidNotLoadQueuesNothingAndStopsNothing)
{
    Snd_Play(SoundKind_Se, 0, 0, 0, 0);
    Snd_UpdateFrame();
    const int own = Sound.entryHandle[SoundKind_Se][0];
    Snd_Play(SoundKind_Se, 3, 0, 0, -1);
    EXPECT_EQ(Sound.seHandles, (std::vector<std::int32_t>{own}));
    EXPECT_EQ(MdLib::IsSoundPlaying(own), 1);
    EXPECT_TRUE(ReportsContain("ｼｽﾃﾑDBﾀｲﾌﾟ3-3:"));
    EXPECT_TRUE(ReportsContain("Data/missing.wav が見つかりません"));
}

TEST_F(SoundManagerTest, AnEmptyNameIsReportedAsEmpty)
{
    EXPECT_FALSE(Snd_LoadEntry(SoundKind_Se, 1));
    EXPECT_TRUE(ReportsContain("ｼｽﾃﾑDBﾀｲﾌﾟ3-1 のファイル名を読み込もうとしましたが空欄です。"));
}

// ---- the gate, names, loop tags ----

TEST_F(SoundManagerTest, TheSoundGateOfGameIni)
{
    struct Case {
        int mode;
        bool music;
        bool effects;
    };
    for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
        ResetManager();
        SystemState.currentBgm = -1;
        EngineSettings.soundMode = c.mode;
        Snd_Play(SoundKind_Bgm, 0, 0, 0, -1);
        Snd_Play(SoundKind_Se, 0, 0, 0, 0);
        // The entry is recorded as current either way.
        EXPECT_EQ(SystemState.currentBgm, 0) << c.mode;
        EXPECT_EQ(Sound.curBgm != 0, c.music) << c.mode;
        EXPECT_EQ(Sound.seHandles.size(), c.effects ? 1u : 0u) << c.mode;
        if (!c.music) {
            EXPECT_TRUE(Snd_LoadEntry(SoundKind_Bgm, 0)) << c.mode;
            EXPECT_EQ(Sound.entryHandle[SoundKind_Bgm][0], 0) << c.mode;
        }
        Snd_Play(SoundKind_Bgm, -1, 0, 0, -1);
        Snd_StopSe(-1);
    }
}

TEST_F(SoundManagerTest, ANameLeavingTheDataFolderIsNotFound)
{
    EXPECT_FALSE(Snd_LoadEntry(SoundKind_Bgm, 3));
    EXPECT_EQ(Sound.entryHandle[SoundKind_Bgm][3], 0);
    EXPECT_TRUE(ReportsContain("ｼｽﾃﾑDBﾀｲﾌﾟ1-3:"));
    EXPECT_TRUE(ReportsContain("Data/../outside.wav が見つかりません"));
    Reports().clear();
    Snd_LoadFile(SoundKind_Se, SoundListLength[SoundKind_Se], "../outside.wav");
    EXPECT_TRUE(ReportsContain("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/../outside.wav」が見つかりません"));
    EXPECT_TRUE(SeFileHandles.empty());
}

TEST_F(SoundManagerTest, LoopTagsInTheFirstThousandBytes)
{
    struct Case {
        std::size_t startAt;        // where "LOOPSTART=1234" begins (npos: absent)
        std::size_t lengthAt;       // where "LOOPLENGTH=500" begins (npos: absent)
        std::int64_t loopStart;     // 0: not recorded
        std::int64_t loopEnd;       // 0: not recorded
    };
    const std::size_t none = std::string::npos;
    const Case cases[] = {
        {10, 40, 1234, 1734},
        {none, 40, 0, 500},      // a length alone ends the loop at the length
        {999, 40, 1234, 1734},   // a tag that starts inside the first 1000 bytes counts
        {1000, 40, 0, 500},      // one that starts after them does not
        {10, 1000, 1234, 0},
    };
    for (const Case& c : cases) {
        std::string image(1100, 'x');
        if (c.startAt != none)
            image.replace(c.startAt, 14, "LOOPSTART=1234");
        if (c.lengthAt != none)
            image.replace(c.lengthAt, 14, "LOOPLENGTH=500");
        Sound.loopStart.clear();
        Sound.loopEnd.clear();
        Snd_ScanOggLoopTags(9, reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
        EXPECT_EQ(Sound.loopStart.contains(9) ? Sound.loopStart[9] : 0, c.loopStart) << c.startAt << " " << c.lengthAt;
        EXPECT_EQ(Sound.loopEnd.contains(9) ? Sound.loopEnd[9] : 0, c.loopEnd) << c.startAt << " " << c.lengthAt;
    }
    // A later tag wins; the digits end at the first other byte.
    const std::string twice = "LOOPSTART=5;LOOPSTART=77x";
    Sound.loopStart.clear();
    Snd_ScanOggLoopTags(9, reinterpret_cast<const std::uint8_t*>(twice.data()), twice.size());
    EXPECT_EQ(Sound.loopStart[9], 77);
}

TEST_F(SoundManagerTest, LoadedMusicTakesItsLoopTags)
{
    WriteFile("tagged.wav", MakeWav(1000, "LOOPSTART=100 LOOPLENGTH=200"));
    SystemDatabase.types[1].records[0].strings[0] = "tagged.wav";
    SystemDatabase.types[3].records[0].strings[0] = "tagged.wav";
    ASSERT_TRUE(Snd_LoadEntry(SoundKind_Bgm, 0));
    const int music = Sound.entryHandle[SoundKind_Bgm][0];
    EXPECT_EQ(Sound.loopStart[music], 100);
    EXPECT_EQ(Sound.loopEnd[music], 300);
    EXPECT_EQ(Sound.baseFrequency[music], 22050);
    // Sound effects ignore them.
    ASSERT_TRUE(Snd_LoadEntry(SoundKind_Se, 0));
    EXPECT_FALSE(Sound.loopStart.contains(Sound.entryHandle[SoundKind_Se][0]));
}

// ---- release and reset ----

TEST_F(SoundManagerTest, FreeUnusedKeepsWhatPlaysAndFreeAllTakesEverything)
{
    Snd_Play(SoundKind_Bgm, 0, 0, 0, -1);
    ASSERT_TRUE(Snd_LoadEntry(SoundKind_Bgs, 0));
    const int music = Sound.curBgm;
    const int idle = Sound.entryHandle[SoundKind_Bgs][0];
    Snd_FreeUnused(false);
    EXPECT_EQ(MdLib::IsSoundPlaying(music), 1);
    EXPECT_EQ(Sound.entryHandle[SoundKind_Bgs][0], 0);
    EXPECT_EQ(MdLib::IsSoundPlaying(idle), -1);
    Snd_FreeUnused(true);
    EXPECT_EQ(MdLib::IsSoundPlaying(music), -1);
    EXPECT_EQ(Sound.entryHandle[SoundKind_Bgm][0], 0);
}

TEST_F(SoundManagerTest, ReleaseEntryRefusesTheCurrentBgm)
{
    Snd_Play(SoundKind_Bgm, 0, 0, 0, -1);
    EXPECT_FALSE(Snd_ReleaseEntry(SoundKind_Bgm, 0));
    EXPECT_FALSE(Snd_ReleaseEntry(SoundKind_Bgm, -1));
    ASSERT_TRUE(Snd_LoadEntry(SoundKind_Bgm, 4));
    const int other = Sound.entryHandle[SoundKind_Bgm][4];
    EXPECT_TRUE(Snd_ReleaseEntry(SoundKind_Bgm, 4));
    EXPECT_EQ(MdLib::IsSoundPlaying(other), -1);
    EXPECT_EQ(Sound.entryHandle[SoundKind_Bgm][4], 0);
}

TEST_F(SoundManagerTest, TheRestartPassEntriesResetTheManager)
{
    Snd_InstallServices();
    Snd_Play(SoundKind_Bgm, 0, 0, 0, -1);
    Snd_Play(SoundKind_Se, 0, 0, 0, 0);
    for (int kind = 0; kind < 3; ++kind)
        SceneServices.Snd_StopKind(kind);
    for (int i = 0; i < 3; ++i)
        SceneServices.Snd_FrameUpdate();
    SceneServices.Snd_Rebuild();
    EXPECT_EQ(Sound.curBgm, 0);
    EXPECT_TRUE(Sound.seHandles.empty());
    EXPECT_EQ(Sound.bgmMidiState.size(), SystemDatabase.types[1].records.size() + 20);
    EXPECT_EQ(SoundListLength, (std::array<std::int32_t, 3>{5, 2, 4}));
    EXPECT_EQ(SystemState.currentBgm, -1);
}

}  // namespace
