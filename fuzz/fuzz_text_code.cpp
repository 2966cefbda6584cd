// Message texts: the control-code expander and the readers of internal control
// sequences, against a small loaded game (variables, databases with names, common
// events). A leading byte chooses the entry and its options: TextCode_Expand (plain or
// variables only, with affixes, with a leading "@number" line, for a running map event or
// common event), the upgrade of older saved sequences, their conversion back to codes
// and the backslash escape, or a walk over the sequences with TextCode_ReadSequence.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzGame.h"
#include "interpreter/TextCode.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    fuzz::LoadSmallGame();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.Byte();
    const std::uint8_t ids = input.Byte();
    const std::string text(reinterpret_cast<const char*>(input.Here()), input.Left());
    switch (choice & 3) {
    case 0: {
        const std::string prefix = "\\c[2]";
        const std::string suffix = "\\v[5]";
        const bool running = (ids & 0x80) != 0;
        TextCode_Expand(text, running ? ids & 7 : -1, running ? -1 : ids % 6, 1, (choice & 4) != 0, (choice & 8) != 0,
                        (choice & 16) != 0 ? &prefix : nullptr, (choice & 32) != 0 ? &suffix : nullptr,
                        (choice & 64) != 0);
        break;
    }
    case 1:
        TextCode_UpgradeSavedText(TextCode_UpgradeSavedCodePageText(text));
        break;
    case 2:
        TextCode_EscapeBackslashes(TextCode_SequencesToText(text));
        break;
    default: {
        std::size_t pos = 0;
        while (pos < text.size()) {
            TextCodeSequence sequence;
            if (text[pos] == TextSeq_Lead && TextCode_ReadSequence(text, pos, sequence) && sequence.size > 0) {
                pos += sequence.size;
            } else {
                ++pos;
            }
        }
        break;
    }
    }
    // Values the expander wrote (a leading "@number") do not carry over to the next input.
    Var_GameStore() = VariableStore();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
