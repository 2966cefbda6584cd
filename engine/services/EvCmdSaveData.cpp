// Event commands 221 and 222: read one variable of a save file into a variable, or write
// one value into a save file, without loading the save. The save is a slot of the
// default base name "Save/SaveData" when the command's save operand names a number, or
// the string it names as the file's own name (slot 0), cleaned and checked as command
// 220 does.

#include <cstdint>
#include <string>
#include <vector>

#include "data/EventCommand.h"
#include "data/TextUtil.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "services/EvCmdSaveLoad.h"
#include "services/SaveFile.h"
#include "services/SaveValue.h"

namespace {

struct SaveNamed {
    std::int32_t slot = 0;
    std::string baseName = Save_DefaultBaseName;
};

// The save that args[2] names. False (reported) when its name leaves the game folder.
bool ChooseSave(const EventInterpreter& I, std::int32_t operand, SaveNamed& save)
{
    if (Var_IsNumericId(operand))
        save.slot = Ev_ReadIntOperand(I, operand);
    else
        save.baseName = EvSave_BaseNameFromText(Ev_ReadStringOperand(I, operand));
    if (File_IsSafeRelativePath(save.baseName.c_str(), 1))
        return true;
    Ev_ShowError(true, Ev_Message(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                 save.baseName, Ev_PositionText());
    return false;
}

// The variable id inside the save: args[3] as written, or the value it names when bit 0
// of args[4] asks for that (commands of five arguments only).
std::int32_t IdInsideSave(const EventInterpreter& I, const std::vector<std::int32_t>& args)
{
    const std::int32_t id = EvCmd_Arg(args, 3);
    if (args.size() >= 5 && (args[4] & 1) != 0)
        return Ev_ReadIntOperand(I, id);
    return id;
}

}  // namespace

bool EvCmd_ReadSaveData(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    SaveNamed save;
    if (!ChooseSave(I, EvCmd_Arg(args, 2), save))
        return true;
    const std::int32_t id = IdInsideSave(I, args);
    const std::int32_t destination = EvCmd_Arg(args, 1);
    if (Var_IsNumericId(destination))
        Ev_LogIntWatch(I, destination, Save_ReadSaveVariable(save.slot, id, save.baseName));
    else
        Ev_LogStringWatch(I, destination, Save_ReadSaveString(save.slot, id, save.baseName));
    return true;
}

bool EvCmd_WriteSaveData(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const std::vector<std::int32_t> args = I.currentCommand->args;
    SaveNamed save;
    if (!ChooseSave(I, EvCmd_Arg(args, 2), save))
        return true;
    const std::int32_t id = IdInsideSave(I, args);
    const std::int32_t source = EvCmd_Arg(args, 1);
    if (Var_IsNumericId(source))
        Save_WriteSaveVariable(save.slot, id, Ev_ReadIntOperand(I, source), save.baseName);
    else
        Save_WriteSaveString(save.slot, id, Ev_ReadStringOperand(I, source), save.baseName);
    return true;
}
