/*
 * Builds Game.dat in one pass through a ByteWriter: the ten-byte header, the option bytes and
 * texts, the values, the two tables and the format byte, then, if asked, scrambles everything
 * after the header. The format byte's offset is known only once the tables are written, so its
 * slot first holds a zero and is patched when the writer reaches that point. WriteBasicData only
 * hands the finished bytes to WriteFileBytes.
 */
#include "BasicDataWriter.h"

#include <stdexcept>

namespace GameData {

std::vector<std::uint8_t> BasicDataFile(const BasicDataDescription& description)
{
    const DataFileOptions& storage = description.storage;
    // Only one length L is written for both tables, so a second table of another length could not
    // be laid out.
    if (description.firstTable.size() != description.secondTable.size())
        throw std::invalid_argument("the two tables of Game.dat must have the same length");
    if (storage.scrambled && storage.seeds[1] == 'M')
        throw std::invalid_argument("a scrambled Game.dat cannot have 'M' as its second seed");

    ByteWriter file;
    file.Byte(storage.seeds[0]);                     // 0: first seed
    file.Byte('Z');                                  // 1
    file.Byte(0);                                    // 2: no check byte in Game.dat
    file.Byte(0);                                    // 3
    file.Byte('E');                                  // 4
    file.Byte('L');                                  // 5
    file.Byte(storage.seeds[2]);                     // 6: third seed
    file.Byte('K');                                  // 7
    file.Byte(storage.scrambled ? storage.seeds[1] : 'M');   // 8: plain flag or second seed
    file.Byte(storage.utf8 ? 'U' : 0);               // 9: UTF-8 flag

    file.Int32(static_cast<std::int32_t>(description.options.size()));
    file.Bytes(description.options.data(), description.options.size());
    file.Int32(static_cast<std::int32_t>(description.texts.size()));
    for (const std::string& text : description.texts)
        file.Text(EncodeText(text, storage.utf8, description.codePage));

    const std::size_t formatOffsetAt = file.Size();
    file.Int32(0);   // patched below
    const auto tableLength = static_cast<std::int32_t>(description.firstTable.size());
    file.Int32(tableLength);
    file.Int32(static_cast<std::int32_t>(description.values.size()));
    for (const std::uint16_t value : description.values)
        file.Int16(value);

    // The table offsets are absolute and count the eight bytes of the two offset fields
    // themselves: with Size() at 100 and L = 3, the first table starts at 108 and the second at
    // 114.
    const std::size_t firstTableAt = file.Size() + 8;
    const std::size_t secondTableAt = firstTableAt + 2 * description.firstTable.size();
    file.Int32(static_cast<std::int32_t>(firstTableAt));
    file.Int32(static_cast<std::int32_t>(secondTableAt));
    for (const std::uint16_t entry : description.firstTable)
        file.Int16(entry);
    for (const std::uint16_t entry : description.secondTable)
        file.Int16(entry);

    // Size() here is the offset the format byte is about to take, which is what the placeholder
    // written earlier must hold.
    file.PatchInt32(formatOffsetAt, static_cast<std::int32_t>(file.Size()));
    file.Byte(description.formatByte);

    std::vector<std::uint8_t> bytes = file.Take();
    // The ten header bytes are left as written; only the range from offset 10 to the end is
    // scrambled.
    if (storage.scrambled) {
        // The seeds in the order the body is scrambled: bytes 0, 8, 6.
        ScrambleBytes(bytes, 10, bytes.size(), Seeds{storage.seeds[0], storage.seeds[1], storage.seeds[2]});
    }
    return bytes;
}

void WriteBasicData(const std::string& path, const BasicDataDescription& description)
{
    WriteFileBytes(path, BasicDataFile(description));
}

}  // namespace GameData
