// Databases: a leading little-endian word n splits the rest into "<base>.dat" (its first
// n bytes, modulo the length) and "<base>.project" (the others). Db_LoadFiles reads both
// into the user database; the name indexes are then rebuilt and every name of the first
// types, records and items is asked for, which follows the data-name sources the file
// gave (other types, other databases, chains of them).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "data/Database.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint32_t split = input.Word();
    const std::size_t datSize = split % (input.Left() + 1);
    const std::vector<std::uint8_t> dat = input.Take(datSize);
    const std::vector<std::uint8_t> project = input.Rest();
    const std::string base = fuzz::Folder() + "/Data/" + DbBase_User;
    fuzz::WriteFile(base + ".dat", dat);
    fuzz::WriteFile(base + ".project", project);

    UserDatabase = Database();
    UserDatabase.kind = DbKind_User;
    try {
        if (Db_LoadFiles(UserDatabase, DbBase_User) == 1) {
            Db_BuildNameIndex();
            const std::int32_t types = std::min<std::int32_t>(static_cast<std::int32_t>(UserDatabase.types.size()), 8);
            for (std::int32_t t = 0; t < types; ++t) {
                Db_TypeName(UserDatabase, t);
                const std::int32_t records = std::min<std::int32_t>(Db_DataCount(UserDatabase, t), 16);
                for (std::int32_t d = 0; d < records; ++d)
                    Db_DataName(UserDatabase, t, d);
                const std::int32_t items = std::min<std::int32_t>(Db_ItemCount(UserDatabase, t), 16);
                for (std::int32_t i = 0; i < items; ++i) {
                    Db_ItemName(UserDatabase, t, i);
                    if (records > 0) {
                        Db_GetInt(UserDatabase, t, 0, i);
                        Db_GetString(UserDatabase, t, records - 1, i);
                    }
                }
            }
        }
    } catch (const fuzz::ProcessEnd&) {
        DataFileCursor.Detach();
        return false;
    }
    UserDatabase = Database();
    UserDatabase.kind = DbKind_User;
    Db_BuildNameIndex();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
