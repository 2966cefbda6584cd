/*
 * Builds the tile-set data file. TileSetDataBody lays out the version byte, the set count, one
 * record per tile set and the terminator. TileSetDataFile passes that body to FinishDataFile with
 * plain flag M and the description's options. WriteTileSetData writes the finished bytes to a
 * path.
 */
#include "TileSetWriter.h"

#include <stdexcept>

namespace GameData {

std::vector<std::uint8_t> TileSetDataBody(const TileSetFileDescription& description)
{
    const int version = description.version;
    if (version < 1 || version > 4)
        throw std::invalid_argument("tile-set file version must be 1 to 4");
    // Versions 1 and 2 give 8 name slots, version 3 gives 16 and version 4 gives 32, whatever the
    // length of each set's list.
    const std::size_t nameCount = version >= 4 ? 32 : version == 3 ? 16 : 8;
    const bool utf8 = description.options.utf8;

    ByteWriter body;
    body.Byte(TileSetVersionByte(version));
    body.Int32(static_cast<std::int32_t>(description.tileSets.size()));
    for (const TileSetDescription& tileSet : description.tileSets) {
        body.Text(EncodeText(tileSet.name, utf8));
        for (std::size_t i = 0; i < nameCount; ++i)
            body.Text(i < tileSet.fileNames.size() ? EncodeText(tileSet.fileNames[i], utf8) : std::string());
        body.Byte(tileSet.separator);
        body.Int32(static_cast<std::int32_t>(tileSet.tags.size()));
        // The tag count comes first so that a reader knows how many raw tag bytes follow.
        body.Bytes(tileSet.tags.data(), tileSet.tags.size());
        body.Byte(tileSet.secondSeparator);
        body.Int32(static_cast<std::int32_t>(tileSet.flags.size()));
        for (const std::int32_t flags : tileSet.flags) {
            // Version 1 keeps only the low byte of each flag word, so 0x1234 is written as 0x34.
            if (version >= 2)
                body.Int32(flags);
            else
                body.Byte(static_cast<std::uint8_t>(flags & 0xFF));
        }
    }
    body.Byte(description.terminator);
    return body.Take();
}

std::vector<std::uint8_t> TileSetDataFile(const TileSetFileDescription& description)
{
    return FinishDataFile(TileSetDataBody(description), PlainFlagM, description.options);
}

void WriteTileSetData(const std::string& path, const TileSetFileDescription& description)
{
    WriteFileBytes(path, TileSetDataFile(description));
}

}  // namespace GameData
