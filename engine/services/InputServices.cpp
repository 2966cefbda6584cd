// Plugs the input state into the parts that read it through hook tables: the scene's
// frame loop and restart pass, the error window's wait, the player's movement and the
// key-input command.

#include <cstddef>

#include "data/SceneServices.h"
#include "map/GameSystemState.h"
#include "map/MapHooks.h"
#include "services/EvCmdInputControl.h"
#include "services/EvCmdKeyInput.h"
#include "services/Input.h"

namespace {

// The player moves by the direction codes and starts events with a fresh decide press;
// the input-enable command's control flags say which of them it may use.
void ReadPlayerInput(MapInput& in)
{
    const InputState& s = Input;
    in.eightDir = s.dir8;
    in.fourDir = s.dir4;
    in.confirmPressed = s.buttonPressed[0] != 0;
    in.confirmEnabled = s.controlEnabled[InputControl_Button1] != 0;
    in.upEnabled = s.controlEnabled[InputControl_Up] != 0;
    in.downEnabled = s.controlEnabled[InputControl_Down] != 0;
    in.leftEnabled = s.controlEnabled[InputControl_Left] != 0;
    in.rightEnabled = s.controlEnabled[InputControl_Right] != 0;
}

}  // namespace

void Input_InstallServices()
{
    SceneServiceTable& scene = SceneServices;
    scene.Input_Update = &Input_Update;
    scene.Input_Reset = &Input_Reset;
    scene.Input_ReplayPlaying = [] { return ReplayPlayback; };
    scene.Input_MouseCursorFlag = [] { return static_cast<int>(SystemState.mouseCursorShown); };
    scene.Input_ConfirmOrClickJustPressed = &Input_ConfirmOrClickJustPressed;
    scene.Input_ConfirmOrClickHeld = &Input_ConfirmOrClickHeld;
    scene.Input_FunctionKeyJustPressed = &Input_FunctionKeyJustPressed;
    scene.Input_SetHatSwitchUsable = [](int usable) { Input.hatTrusted = usable != 0 ? 1 : 0; };
    scene.Replay_TakeRestart = &Input_TakeReplayRestart;
    // The message and choice windows: presses of this frame, the four-way direction with
    // its repeat, and the mouse in game pixels. The extra buttons are button 3 (sub) and
    // button 4 (the left trigger).
    scene.Input_ConfirmPressed = [] { return Input.buttonPressed[0] != 0; };
    scene.Input_CancelPressed = [] { return Input.buttonPressed[1] != 0; };
    scene.Input_ExtraButtonPressed = [](int button) {
        return (button == 0 || button == 1) && Input.buttonPressed[static_cast<std::size_t>(2 + button)] != 0;
    };
    scene.Input_LeftClicked = [] { return Input.mousePressed[InputMouse_Left] != 0; };
    scene.Input_RightClicked = [] { return Input.mousePressed[InputMouse_Right] != 0; };
    scene.Input_Direction4 = [] { return static_cast<int>(Input.dir4Trigger); };
    scene.Input_MousePosition = [](int& x, int& y) {
        x = Input.mouseX;
        y = Input.mouseY;
    };
    scene.Replay_NextPeriod = &Input_ReplayFramePeriod;
    MapHooks.readInput = &ReadPlayerInput;
    EvCommands_RegisterKeyInput();
    EvCommands_RegisterInputControl();
}
