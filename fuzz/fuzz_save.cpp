// The readers of save data, which share the save stream: a leading byte chooses the
// reader (modulo 3 of its low seven bits: the variable store's record, with the seed set
// when bit 7 is, the variable database's section, the input replay's block, which is
// then played back) and a second one the save's format version and text encoding; the rest
// is the save data, read through the SaveStreamCursor against a small loaded game.
// Texts of older or code-page saves pass through the converters the save reader sets.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzGame.h"
#include "data/DatabaseSave.h"
#include "data/Random.h"

namespace {

constexpr std::int32_t Versions[] = {9999, 125, 124, 111, 110, 100};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    fuzz::LoadSmallGame();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t reader = input.Byte();
    const std::uint8_t format = input.Byte();
    std::vector<std::uint8_t> save = input.Rest();

    SaveFormatVersion = Versions[(format & 0x7F) % std::size(Versions)];
    SaveTextIsUtf8 = (format & 0x80) == 0;
    if (SaveFormatVersion < 125)
        Db_SavedTextConvert = SaveTextIsUtf8 ? &TextCode_UpgradeSavedText : &TextCode_UpgradeSavedCodePageText;
    else
        Db_SavedTextConvert = SaveTextIsUtf8 ? nullptr : &Db_SavedTextFromCodePage;

    SaveStreamCursor = SaveStreamCursorRecord{};
    SaveStreamCursor.buffer = save.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(save.size());
    bool ended = false;
    bool read = false;
    try {
        switch ((reader & 0x7F) % 3) {
        case 0: {
            VariableStore store;
            read = Var_ReadSave(store, (reader & 0x80) != 0);
            break;
        }
        case 1: {
            Database db = VariableDatabase;
            read = Db_LoadVariableDbFromSave(db);
            break;
        }
        default: {
            ReplayLog log{ReplayLog::EmptyTag{}};
            read = ReplayLog_ReadSave(log);
            if (read) {
                ReplayLog_StartPlayback(log);
                std::uint8_t buttons[8];
                for (int frame = 0; frame < 64; ++frame)
                    Replay_NextFrameInput(log, buttons);
            }
            break;
        }
        }
    } catch (const fuzz::ProcessEnd&) {
        DataFileCursor.Detach();
        ended = true;
    }
    // With MD_FUZZ_REPORTS set, the reader's answer is printed.
    static const bool print = getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        fprintf(stderr, "report reader %d: %s, overrun %d\n", (reader & 0x7F) % 3, read ? "read" : "refused",
                SaveStreamCursor.overrun);
    SaveStreamCursor = SaveStreamCursorRecord{};
    Db_SavedTextConvert = nullptr;
    DatabaseUsesSaveStream = 0;
    return !ended;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
