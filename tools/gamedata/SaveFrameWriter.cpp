/*
 * Builds the frame in a ByteWriter behind a zeroed 20-byte header, then patches the header in the
 * taken bytes. The check byte is summed over the still-plain body, and only after that is the body
 * scrambled, so the sum always covers unscrambled bytes.
 */
#include "SaveFrameWriter.h"

namespace GameData {

std::vector<std::uint8_t> WriteSaveFrame(const SaveFrameOptions& options)
{
    ByteWriter out;
    out.Fill(20, 0);
    out.Byte(options.startTag);
    out.Int16(static_cast<std::int32_t>(options.title.size() + 1));
    out.Bytes(options.title.data(), options.title.size());
    out.Byte(0);
    out.Int16(options.version);
    out.Bytes(options.components);
    if (options.replay.has_value()) {
        out.Byte(1);
        out.Int32(static_cast<std::int32_t>(options.replay->size()));
        for (const auto& [code, value] : *options.replay) {
            out.Byte(code);
            if (code >= 250)
                out.Int32(value);
            else
                out.Byte(static_cast<std::uint8_t>(value));
        }
    } else {
        out.Byte(0);
    }
    out.Byte(options.endTag);
    // Marks where summing stops, so the padding after the end tag never enters the check byte.
    const std::size_t summedEnd = out.Size();
    out.Fill(options.bytesAfterEnd, 0);

    std::vector<std::uint8_t> bytes = out.Take();
    bytes[0] = options.seeds[0];
    bytes[3] = options.seeds[1];
    bytes[9] = options.seeds[2];
    bytes[2] = static_cast<std::uint8_t>(ByteSum(bytes, 20, summedEnd) + options.sumOffset);
    bytes[6] = options.utf8 ? 'U' : 0;
    bytes[8] = 0;
    ScrambleBytes(bytes, 20, bytes.size(), options.seeds);
    return bytes;
}

}  // namespace GameData
