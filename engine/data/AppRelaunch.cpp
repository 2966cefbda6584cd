#include "data/AppRelaunch.h"

bool App_RelaunchRequested = false;
