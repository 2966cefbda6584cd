#include "data/EngineSettings.h"

#include "messages/MessageCatalogue.h"

// The values must hold before any other global's dynamic initialiser reads them (the
// first message lookup happens while global data is still being constructed). GCC
// evaluates the record's std::string members at compile time, so the record is
// constant-initialised. Clang 14 cannot evaluate libstdc++'s std::string constructor
// in a constant expression; there the record is constructed ahead of every ordinary
// dynamic initialiser of the program instead (priority 101, the first one not reserved).
#if defined(__clang__)
[[gnu::init_priority(101)]] EngineSettingsRecord EngineSettings{};
#else
constinit EngineSettingsRecord EngineSettings{};
#endif

namespace {
// The message catalogue reads the language from the record from the start (it answers
// in English, the record's own first value, before this runs).
[[maybe_unused]] const bool LanguageRegistered = (MsgCat_SetLanguageSource(&EngineSettings.language), true);
}  // namespace

void EngineSettings_FollowRenderer(int hardwareActive)
{
    EngineSettingsRecord& settings = EngineSettings;
    if (hardwareActive == 0 && settings.softMode == 0) {
        settings.softMode = 1;
        settings.softModeFromRenderer = 1;
    } else if (hardwareActive != 0 && settings.softModeFromRenderer) {
        settings.softMode = 0;
        settings.softModeFromRenderer = 0;
    }
}
