#include "core/EngineSettings.h"

// Constant-initialised, so the values hold before any dynamic initialisation runs.
constinit EngineSettingsRecord EngineSettings{};
