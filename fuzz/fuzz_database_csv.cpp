// The database CSV import: the bytes after three leading ones are a text read by
// Db_ParseTextRows into a small database (a type of numbers and strings, a type of
// strings, and a missing type). The leading bytes choose the type, the first record, the
// row limit and whether the rows are stored or only counted; a counted text is then
// stored, as the CSV command does once it knows how many records the text needs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzGame.h"
#include "data/DatabaseText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.Byte();
    const std::int32_t first = input.Byte() % 8;
    const std::int32_t rowLimit = input.Byte();
    const std::int32_t type = (choice & 3) == 3 ? 5 : choice & 1;
    const bool store = (choice & 4) != 0;
    const std::string_view text(reinterpret_cast<const char*>(input.Here()), input.Left());
    Database db = fuzz::CsvDatabase();
    const std::int32_t rows = Db_ParseTextRows(db, text, type, first, rowLimit, store);
    if (!store && rows > 0) {
        Db_EnsureDataCount(db, type, first + rows < 64 ? first + rows : 64);
        Db_ParseTextRows(db, text, type, first, rowLimit, true);
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
