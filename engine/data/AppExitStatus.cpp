// The data-error mark behind the program's exit status, kept apart from the start-up and
// restart code so that the map loader can set it without pulling the whole program in.

#include "data/AppExitStatus.h"

bool App_DataErrorEnded = false;

void App_NoteDataError()
{
    App_DataErrorEnded = true;
}
