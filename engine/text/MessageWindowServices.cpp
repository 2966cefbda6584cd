// Plugs the message and choice windows and the message icons into the game scene's and
// the interpreter's service tables, and builds and tears down the two windows for the
// scene.
#include "data/SceneServices.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/InterpreterServices.h"
#include "text/ChoiceWindow.h"
#include "text/MessageIcons.h"
#include "text/MessageWindow.h"

void Windows_Create()
{
    // A new scene starts with no message or choice pending: a hand-over left by an earlier
    // run of the program in this process (its interpreters gone) would otherwise block
    // every message and choice.
    EvMessageState = EvMessageChoiceState{};
    MsgWin_Construct(MessageWin);
    ChoiceWin_Construct(ChoiceWin);
}

void Windows_Destroy()
{
    ChoiceWin_Destroy(ChoiceWin);
    MsgWin_Destroy(MessageWin);
}

void MessageWindows_InstallServices()
{
    SceneServiceTable& scene = SceneServices;
    scene.Windows_Create = &Windows_Create;
    scene.Windows_Destroy = &Windows_Destroy;
    scene.MsgWin_LoadImages = &MsgWin_LoadImages;
    scene.ChoiceWin_LoadImages = &ChoiceWin_LoadImages;
    scene.MsgWin_Close = &MsgWin_Close;
    scene.ChoiceWin_Close = &ChoiceWin_Close;
    scene.MsgWin_Update = &MsgWin_Update;
    scene.ChoiceWin_Update = &ChoiceWin_Update;
    scene.MsgWin_Draw = &MsgWin_Draw;
    scene.ChoiceWin_Draw = &ChoiceWin_Draw;
    scene.Txt_LoadIcons = &Txt_LoadIcons;
    EvServices.MsgWin_OnMessageOpened = &MsgWin_OnMessageOpened;
    EvServices.ChoiceWin_ResetCursor = &ChoiceWin_ResetCursor;
}
