/*
 * Runs event command 220 and registers it with commands 221 and 222 in the dispatcher's handler
 * table. The command's operand decides the save: a text equal to Var_ErrorString sends the same
 * operand to the integer read as a slot number of the default base name, while any other text
 * becomes the base name, with slot 0. A name leaving the game folder is reported and ends the
 * command before any mode runs. Loading in mode 1 is refused inside a parallel run.
 */
#include "services/EvCmdSaveLoad.h"

#include <cstdint>
#include <vector>

#include "data/EventCommand.h"
#include "data/TextUtil.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/EvCmdMap.h"
#include "map/GameSystemState.h"
#include "services/SaveFile.h"

namespace {

// Values of int 1; any other value does nothing beyond the flush and the name check.
enum SaveLoadMode : std::int32_t { Mode_Save = 0, Mode_Load = 1, Mode_LoadAsReplay = 2 };

}  // namespace

std::string EvSave_BaseNameFromText(std::string text)
{
    return EvCmd_UnescapeFileName(text);
}

bool EvCmd_SaveLoad(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    const std::int32_t mode = EvCmd_Arg(args, 1);
    const std::int32_t operand = EvCmd_Arg(args, 2);
    const bool parallel = I.parallelRun >= 1;

    // Runs before the name is checked, so it happens for every mode, refused names and unknown
    // modes included.
    Save_FlushPending();

    std::string baseName = Save_DefaultBaseName;
    std::int32_t slot = 0;
    const std::string text = Ev_ReadStringOperand(I, operand);
    if (text == Var_ErrorString) {
        slot = Ev_ReadIntOperand(I, operand);
    } else {
        baseName = EvSave_BaseNameFromText(text);
    }
    if (!File_IsSafeRelativePath(baseName.c_str(), 1)) {
        Ev_ShowError(true, Ev_Message(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                     baseName, Ev_PositionText());
        return true;
    }

    switch (mode) {
    case Mode_Save:
        Save_SaveToFile(slot, baseName);
        break;
    case Mode_Load:
        // Only mode 1 is refused here; a replay load in mode 2 runs inside a parallel run too.
        if (parallel) {
            Ev_ShowError(true, Ev_Message(u"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                         Ev_PositionText(), "");
            break;
        }
        // From here on I may be gone with the state it belonged to.
        if (Save_LoadFromFile(slot, true, false, baseName)) {
            Map_RunPreparedTransition();
            Ev_LoadedThisFrame = true;
            SystemState.commonInterpreter.commands.Clear();
        }
        break;
    case Mode_LoadAsReplay:
        // The flags are swapped against mode 1, and no map transition is run and no common
        // commands are cleared.
        if (Save_LoadFromFile(slot, false, true, baseName))
            Ev_LoadedThisFrame = true;
        break;
    default:
        break;
    }
    return true;
}

void EvCommands_RegisterSaveLoad()
{
    EvHandlers.EvCmd_SaveLoad = &EvCmd_SaveLoad;
    EvHandlers.EvCmd_ReadSaveData = &EvCmd_ReadSaveData;
    EvHandlers.EvCmd_WriteSaveData = &EvCmd_WriteSaveData;
}
