// The sound manager's tests: a running headless library whose sound output plays into
// SDL's dummy driver, a data folder with small PCM WAV files, the system database's
// three sound lists (with their ten spare records) and a recording stand-in for the MIDI
// module's functions. Every global the manager touches is saved and put back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MdBase.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSound.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Win32Module.h"
#include "app/AppInternal.h"
#include "data/BasicGameData.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "engine/ErrorReportSupport.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/InterpreterServices.h"
#include "library/GraphicsRunSupport.h"
#include "map/GameSystemState.h"
#include "map/MapHooks.h"
#include "map/MapUpdate.h"
#include "services/SoundCommand.h"
#include "services/SoundManager.h"

namespace sound_manager_test {

// Collects every error report raised while a test runs. The vector is a function-local static, so
// all tests share one list and SetUp has to clear it.
inline std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Hands this to ErrorReportTest::WatchReports. It stores "caption|text", or the bare text when the
// caption is empty, so that ReportsContain can search either part with one substring test.
inline void CollectReport(const std::string& caption, const std::string& text)
{
    Reports().push_back(caption.empty() ? text : caption + "|" + text);
}

// ---- the MIDI module stand-in: every call as a line ----

inline std::vector<std::string>& MidiCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

// Records all five arguments in order, separated by spaces. For example, play(1, 5, 0, 0, 0)
// records "play 1 5 0 0 0". It returns 0 so the caller sees success.
inline int FakePlay(int option, int key, int startMs, int fadeInMs, int keyShift)
{
    MidiCalls().push_back("play " + std::to_string(option) + " " + std::to_string(key) + " " +
                          std::to_string(startMs) + " " + std::to_string(fadeInMs) + " " + std::to_string(keyShift));
    return 0;
}
inline int FakeStop(int fade)
{
    MidiCalls().push_back("stop " + std::to_string(fade));
    return 0;
}
inline int FakePause()
{
    MidiCalls().push_back("pause");
    return 0;
}
inline int FakeRestart()
{
    MidiCalls().push_back("restart");
    return 0;
}
inline int FakeVolume(int volume)
{
    MidiCalls().push_back("volume " + std::to_string(volume));
    return 0;
}
// The tempo factor is recorded as thousandths rounded to the nearest whole number, so tests
// compare integers rather than floats. For example, 1.5 becomes 1500.5 and is recorded as "tempo
// 1500".
inline int FakeTempo(float factor)
{
    MidiCalls().push_back("tempo " + std::to_string(static_cast<int>(factor * 1000.0f + 0.5f)));
    return 0;
}
// The image bytes are never looked at. Only the size, option and key are recorded.
inline int FakeAdd(const void* image, int size, int option, int key)
{
    (void)image;
    MidiCalls().push_back("add " + std::to_string(size) + " " + std::to_string(option) + " " + std::to_string(key));
    return 0;
}
inline int FakeDelete(int key)
{
    MidiCalls().push_back("delete " + std::to_string(key));
    return 0;
}

// A static module record with no handle. Its address marks the MIDI module as loaded when it is
// stored in MidiModule.module.
inline PlatformModule& FakeMidiModule()
{
    static PlatformModule module{"GuruGuruSMF4.dll", nullptr, 0};
    return module;
}

// Plugs the stand-in in as the loaded module.
inline void InstallFakeMidiModule()
{
    // Wipes the record before filling it, so any entry point not set below stays at its default
    // value rather than keeping a value from a previous test.
    MidiModuleRecord& m = MidiModule;
    m = MidiModuleRecord{};
    m.module = &FakeMidiModule();
    m.play = PlatformProc(&FakePlay);
    m.stop = PlatformProc(&FakeStop);
    m.pause = PlatformProc(&FakePause);
    m.restart = PlatformProc(&FakeRestart);
    m.setMasterVolume = PlatformProc(&FakeVolume);
    m.setMasterTempo = PlatformProc(&FakeTempo);
    m.addListFromMemory = PlatformProc(&FakeAdd);
    m.deleteListItem = PlatformProc(&FakeDelete);
    // Cleared after installing, so a test starts with an empty call log.
    MidiCalls().clear();
}

// ---- data ----

inline void Put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    // Writes little-endian: the low byte first, then the next byte. Bits above 16 are dropped.
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    // A 32-bit value as two little-endian 16-bit halves, low half first, which gives the byte
    // order of a WAV file.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A mono 16-bit PCM WAV of `milliseconds` at 22050 Hz (a quiet square wave), with an
// optional extra chunk before the data (its bytes as given).
inline std::vector<std::uint8_t> MakeWav(int milliseconds, const std::string& extra = std::string())
{
    const std::uint32_t rate = 22050;
    // Whole frames, rounded down. For example, 3000 ms gives 22050 × 3000 / 1000 = 66150 frames
    // and 132300 data bytes. The product is computed in 32 bits, so milliseconds has to stay below
    // about 194,000.
    const std::uint32_t frames = rate * static_cast<std::uint32_t>(milliseconds) / 1000;
    // The four RIFF size bytes start as zeros and are filled in once the whole file is built.
    std::vector<std::uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // The fmt chunk: body size 16, format 1 (PCM), 1 channel, the sample rate, a byte rate of rate
    // × 2, a block alignment of 2, and 16 bits per sample.
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, rate);
    Put32(b, rate * 2);
    Put16(b, 2);
    Put16(b, 16);
    if (!extra.empty()) {
        b.insert(b.end(), {'n', 'o', 't', 'e'});
        Put32(b, static_cast<std::uint32_t>(extra.size()));
        b.insert(b.end(), extra.begin(), extra.end());
        // RIFF chunks are padded to an even length. The pad byte follows the body but is not
        // counted in the chunk's size field.
        if (extra.size() & 1)
            b.push_back(0);
    }
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        Put16(b, (i / 25) % 2 == 0 ? 0x0400 : 0xFC00);
    // The RIFF size counts everything after the "RIFF" tag and the size field itself, which is the
    // total length minus 8.
    const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
    std::memcpy(&b[4], &riff, 4);
    return b;
}

// One row of a sound list: a file name plus volume, rate and loop. Each field defaults to 0.
struct SoundEntry {
    std::string name;
    std::int32_t volume = 0;
    std::int32_t rate = 0;
    std::int32_t loop = 0;
};

// A sound-list type of the system database: the entries, then ten spare records.
inline DbType MakeList(const std::vector<SoundEntry>& entries)
{
    DbType type;
    type.slotCodes = {2000, 1000, 1001, 1002};
    for (const SoundEntry& e : entries)
        type.records.push_back(DbData{{e.volume, e.rate, e.loop}, {e.name}});
    type.records.erase(type.records.begin());   // the default first record
    for (int i = 0; i < 10; ++i)
        type.records.push_back(DbData{{0, 0, 0}, {std::string()}});
    return type;
}

class SoundTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        // Only set when the environment names no driver, so a driver chosen outside the test still
        // takes effect.
        if (getenv("SDL_AUDIODRIVER") == nullptr)
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        GraphicsRunTest::SetUp();
        // Every global the tests change is copied here before anything touches it. TearDown puts
        // each one back.
        savedSettings_ = EngineSettings;
        savedSystemDb_ = SystemDatabase;
        savedState_ = SystemState;
        savedBasic_ = BasicGameData.values;
        savedMidi_ = MidiModule;
        savedMapHooks_ = MapHooks;
        savedMapSoundHooks_ = MapSoundHooks;
        savedHandlers_ = EvHandlers;
        savedSuspend_ = MdLib::WindowMedia.suspendSoundHandles;
        savedSuspendSoft_ = MdLib::WindowMedia.suspendSoftSoundPlayers;
        MdLib::InstallSoundComponents();
        MdLib::SetCharCodeFormatPublic(65001);
        // The remaining settings point the engine at a fresh "Data" folder inside the test folder.
        // Both the executable path and the data path end with a slash.
        EngineSettings.language = 0;   // every text is its own key
        EngineSettings.testPlay = 0;
        EngineSettings.soundMode = 3;
        EngineSettings.frameUnits = 1;
        EngineSettings.exeFolder = folder_.string() + "/";
        EngineSettings.dataFolderName = "Data/";
        dataFolder_ = folder_ / "Data";
        std::filesystem::create_directories(dataFolder_);
        EngineSettings.dataFolderPath = dataFolder_.string() + "/";
        // Grows the value table only when the compatibility index would be out of range. Smaller
        // tables get grown, and larger ones stay as they are.
        if (BasicGameData.values.size() <= static_cast<std::size_t>(BasicGameData_ValueCompatibility))
            BasicGameData.values.resize(BasicGameData_ValueCompatibility + 1);
        BasicGameData.values[BasicGameData_ValueCompatibility] = 10000;
        SystemState.bgmVolumePercent = SystemState.bgsVolumePercent = SystemState.seVolumePercent = 100;
        // No BGM or BGS is current, and both volume percentages start at 100.
        SystemState.currentBgm = SystemState.currentBgs = -1;
        SystemState.bgmFile.clear();
        SystemState.bgsFile.clear();
        MidiModule = MidiModuleRecord{};
        MidiCalls().clear();
        Ev_ResetServices();
        Scene_ResetServices();
        Reports().clear();
        // Reports go to CollectReport only after the list was cleared above, so no report from a
        // previous test can leak into this one.
        ErrorReportTest::WatchReports(CollectReport);
        // A fatal failure here ends SetUp and gtest skips the test body. No data files or database
        // are set up in that case.
        ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);

        WriteFile("bgm.wav", MakeWav(3000));
        WriteFile("bgm2.wav", MakeWav(3000));
        WriteFile("bgs.wav", MakeWav(3000));
        WriteFile("se.wav", MakeWav(2000));
        // song.mid has a complete 14-byte header, while rain.mid is only the four-byte tag.
        WriteFile("song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
        WriteFile("rain.mid", {'M', 'T', 'h', 'd'});
        // Beside the data folder: there, but never to be reached through it.
        memory_test::WriteHostFile(folder_ / "outside.wav", MakeWav(500));

        // A fresh system database with four types. Types 1, 2 and 3 are the BGM, BGS and SE lists,
        // and type 0 stays empty.
        SystemDatabase = Database();
        SystemDatabase.kind = DbKind_System;
        SystemDatabase.types.resize(4);
        // The BGM list includes a name with no file behind it and a path that climbs out of the
        // data folder. The last entry uses volume 80.
        SystemDatabase.types[1] = MakeList({{"bgm.wav", 100, 0, 0},
                                            {"song.mid", 100, 0, 5},
                                            {"missing.wav", 100, 0, 0},
                                            {"../outside.wav", 100, 0, 0},
                                            {"bgm2.wav", 80, 0, 0}});
        SystemDatabase.types[2] = MakeList({{"bgs.wav", 100, 0, 0}, {"rain.mid", 100, 0, 0}});
        // The SE list repeats se.wav at half volume and includes an empty name and a missing file.
        SystemDatabase.types[3] = MakeList({{"se.wav", 100, 0, 0}, {"", 0, 0, 0}, {"se.wav", 50, 0, 0},
                                            {"missing.wav", 0, 0, 0}});
        // Runs after the database is built, because Snd_CountLists counts the lists that were just
        // filled.
        ResetManager();
    }

    void TearDown() override
    {
        // Frees the library sound handles while the manager still knows about them. Only after
        // that are the manager and the handle maps cleared.
        Snd_FreeUnused(true);
        Sound = SoundManager{};
        MusicFileHandles.clear();
        SeFileHandles.clear();
        ErrorReportTest::StopWatchingReports();
        Ev_ResetServices();
        Scene_ResetServices();
        MidiModule = savedMidi_;
        MapHooks = savedMapHooks_;
        MapSoundHooks = savedMapSoundHooks_;
        EvHandlers = savedHandlers_;
        SystemDatabase = savedSystemDb_;
        SystemState = savedState_;
        BasicGameData.values = savedBasic_;
        EngineSettings = savedSettings_;
        GraphicsRunTest::TearDown();
        // The two suspend-hook pointers are put back after the base class has torn down.
        MdLib::WindowMedia.suspendSoundHandles = savedSuspend_;
        MdLib::WindowMedia.suspendSoftSoundPlayers = savedSuspendSoft_;
    }

    // The manager as a restart pass leaves it, its lists counted.
    static void ResetManager()
    {
        // Sizes its tables with Snd_ResizeTables and then counts the lists, so the system database
        // has to be in place before it is called.
        Sound = SoundManager{};
        MusicFileHandles.clear();
        SeFileHandles.clear();
        BgmVolumePercent = BgsVolumePercent = 100;
        MidiPaused = false;
        LastFileSoundVolume = 100;
        Snd_ResizeTables();
        Snd_CountLists();
    }

    void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        memory_test::WriteHostFile(dataFolder_ / name, bytes);
    }

    // The library volume a handle was last given, as the 0..255 value that sets it.
    static bool HasVolume255(int handle, int volume)
    {
        // Reads channel 0 of the handle and takes 10000 off the level. The result is then compared
        // against the centibel value the library's current volume curve gives for the 0..255
        // volume.
        const int level = MdLib::GetSoundChannelVolumeLevel(0, handle);
        return level - 10000 == MdLib::SoundVolume255ToCentibels(volume, MdLib::SoundSystem.volumeCurveMode);
    }

    // True when any collected report, caption included, contains the text as a substring.
    static bool ReportsContain(const std::string& text)
    {
        for (const std::string& r : Reports())
            if (r.find(text) != std::string::npos)
                return true;
        return false;
    }

    // The "Data" folder under the test folder. WriteFile places files relative to it.
    std::filesystem::path dataFolder_;
    EngineSettingsRecord savedSettings_;
    Database savedSystemDb_;
    GameSystemState savedState_;
    std::vector<std::uint16_t> savedBasic_;
    MidiModuleRecord savedMidi_;
    MapHookTable savedMapHooks_;
    MapSoundHookTable savedMapSoundHooks_;
    EvCommandHandlerTable savedHandlers_;
    decltype(MdLib::WindowMedia.suspendSoundHandles) savedSuspend_ = nullptr;
    decltype(MdLib::WindowMedia.suspendSoftSoundPlayers) savedSuspendSoft_ = nullptr;
};

}  // namespace sound_manager_test
