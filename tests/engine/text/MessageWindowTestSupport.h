// The message and choice windows on a running headless library (software screen 640 x
// 480) with a data folder, the interpreter's state for pages that open messages and
// choices, the windows built and their services installed, and scripted window inputs
// (one frame's keys at a time). Every global the windows touch is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/BasicGameData.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "engine/interpreter/InterpreterTestSupport.h"
#include "engine/picture/DataImageTestSupport.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "text/ChoiceWindow.h"
#include "text/MessageWindow.h"

namespace window_test {

// One frame's window inputs.
struct Keys {
    bool confirm = false;
    bool cancel = false;
    bool extra0 = false;
    bool extra1 = false;
    bool left = false;
    bool right = false;
    int direction = 0;
    int mouseX = -1000;
    int mouseY = -1000;
};

inline Keys& CurrentKeys()
{
    static Keys keys;
    return keys;
}

inline std::vector<int>& PlayedSounds()
{
    static std::vector<int> sounds;
    return sounds;
}

// The byte sequences the text expander leaves for the auto-close code (\^) and the
// key-wait code (\!).
inline const std::string AutoCloseCode = std::string("\x01\x02\x10", 3);
inline const std::string KeyWaitCode = std::string("\x01\x02\x0F", 3);

class WindowTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        savedSystem_ = SystemState;
        savedRuntime_ = Runtime;
        savedValues_ = BasicGameData.values;
        savedSystemDb_ = SystemDatabase;
        SystemState = GameSystemState{};
        Runtime = RuntimeState{};
        EvMessageState = EvMessageChoiceState{};
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.frameUnits = 1;
        EngineSettings.tileSize = 32;
        EngineSettings.pixelScale = 1;
        EngineSettings.softMode = 1;
        SetDataVersion(300);
        // The variable arrays (system types 14 to 23: 100 normal variables) and the window
        // images (type 10: item 0 a file, item 1 a number).
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        DbType& images = SystemDatabase.types[10];
        images.slotCodes = {2000, 1000};
        images.records.assign(3, DbData{{1}, {std::string()}});
        // One text colour (type 12: red, green, blue items): white.
        DbType& colours = SystemDatabase.types[12];
        colours.slotCodes = {1000, 1001, 1002};
        colours.records.assign(1, DbData{{255, 255, 255}, {std::string()}});
        Var_GameStore() = VariableStore();
        Ev_ResetServices();
        EvHandlers = EvCommandHandlerTable{};
        EvCommands_RegisterBranchAndVariable();
        Ev_CommandsThisFrame = 0;
        CurrentKeys() = Keys{};
        PlayedSounds().clear();
        MessageWindows_InstallServices();
        InstallInputs();
        Windows_Create();
    }

    void TearDown() override
    {
        Windows_Destroy();
        EvMessageState = EvMessageChoiceState{};
        EvHandlers = EvCommandHandlerTable{};
        Var_GameStore() = VariableStore();
        SystemDatabase = savedSystemDb_;
        BasicGameData.values = savedValues_;
        Runtime = savedRuntime_;
        SystemState = savedSystem_;
        DataImageTest::TearDown();
    }

    static void SetDataVersion(int version)
    {
        BasicGameData.values[BasicGameData_ValueCompatibility] = static_cast<std::uint16_t>(version);
    }

    static void SetImage(int data, const std::string& file, int frames = 1)
    {
        DbData& record = SystemDatabase.types[10].records[static_cast<std::size_t>(data)];
        record.strings[0] = file;
        record.numbers[0] = frames;
    }

    static void InstallInputs()
    {
        SceneServiceTable& s = SceneServices;
        s.Input_ConfirmPressed = [] { return CurrentKeys().confirm; };
        s.Input_CancelPressed = [] { return CurrentKeys().cancel; };
        s.Input_ExtraButtonPressed = [](int button) { return button == 0 ? CurrentKeys().extra0 : CurrentKeys().extra1; };
        s.Input_LeftClicked = [] { return CurrentKeys().left; };
        s.Input_RightClicked = [] { return CurrentKeys().right; };
        s.Input_Direction4 = [] { return CurrentKeys().direction; };
        s.Input_MousePosition = [](int& x, int& y) {
            x = CurrentKeys().mouseX;
            y = CurrentKeys().mouseY;
        };
        s.Snd_PlaySeEntry = [](int entry) { PlayedSounds().push_back(entry); };
    }

    // The windows' part of a game frame (update, then draw) with these keys held for it.
    static void WindowFrame(const Keys& keys = Keys{})
    {
        CurrentKeys() = keys;
        ChoiceWin_Update();
        MsgWin_Update();
        MsgWin_Draw();
        ChoiceWin_Draw();
        CurrentKeys() = Keys{};
    }

    // A whole game frame: the interpreters first, then the windows.
    static void GameFrame(std::vector<EventInterpreter*> interpreters, const Keys& keys = Keys{})
    {
        for (EventInterpreter* interpreter : interpreters) {
            Ev_CommandsThisFrame = 0;
            Ev_RunFrame(*interpreter);
        }
        WindowFrame(keys);
    }

    static void StartPage(EventInterpreter& interpreter, std::vector<EventCommand>& page)
    {
        Ev_ResetState(interpreter);
        interpreter.commands.SetExternal(&page);
        interpreter.eventId = 0;
        interpreter.commonEventId = -1;
        interpreter.mapId = 0;
        interpreter.line = 0;
    }

    static std::int32_t Variable(int index) { return Var_GetInt(InterpreterTest::NormalVariable(index)); }

private:
    GameSystemState savedSystem_;
    RuntimeState savedRuntime_;
    std::vector<std::uint16_t> savedValues_;
    Database savedSystemDb_;
};

// The choice command: count, cancel index (-1 none) and option bits in int 1.
inline EventCommand ChoiceCommand(std::vector<std::string> labels, int cancelIndex, int options,
                                  std::uint8_t indent = 0)
{
    const int count = static_cast<int>(labels.size());
    return InterpreterTest::Cmd(102, {count | ((cancelIndex + 2) << 4) | (options << 8)}, indent, std::move(labels));
}

}  // namespace window_test
