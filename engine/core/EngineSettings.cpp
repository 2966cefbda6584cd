#include "core/EngineSettings.h"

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
