#pragma once

// What the component readers of a save consult while they read one file: the converter of
// saved texts chosen by the file's format and text flag (SaveFormatVersion and
// SaveTextIsUtf8 must already hold them), put back when the scope ends. Reading into a snapshot also puts back the
// language that the system-state record sets; reading into the running game keeps it.

#include "data/Database.h"

DbSavedTextConverter Save_SavedTextConverter();

class SaveComponentReadScope {
public:
    explicit SaveComponentReadScope(bool intoRunningGame);
    ~SaveComponentReadScope();
    SaveComponentReadScope(const SaveComponentReadScope&) = delete;
    SaveComponentReadScope& operator=(const SaveComponentReadScope&) = delete;

private:
    DbSavedTextConverter convert_;
    int language_;
    bool keepLanguage_;
};
