/*
 * Builds the bytes of two packaging files. GameIniText joins "key=value" lines in a fixed order
 * after a section header. BuildListFile first fills a ListFileBytes buffer with filler from one
 * generator, then writes the header bytes and spreads the key, and then XOR-scrambles bytes 20 to
 * 23734 with a second generator seeded from desc.seed.
 */
#include "PackagingWriter.h"

#include <stdexcept>

#include "GameDataWriter.h"

namespace GameData {

std::string GameIniText(const GameIniSettings& s)
{
    const auto line = [](const char* key, const std::string& value) { return std::string(key) + "=" + value + "\r\n"; };
    const auto number = [&](const char* key, int value) { return line(key, std::to_string(value)); };
    // The header line ends in CR CR LF, written out by hand; each later line gets its single CR LF
    // from `line`.
    std::string text = "[DEFAULT]\r\r\n";
    text += number("Start", s.start);
    text += number("SoftModeFlag", s.softModeFlag);
    text += number("WindowModeFlag", s.windowModeFlag);
    text += line("SEandBGM",
                 std::to_string(s.seAndBgm) + "  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり");
    text += number("FrameSkip", s.frameSkip);
    text += line("Proxy", s.proxy);
    text += line("ProxyPort", s.proxyPort);
    text += number("ScreenShotFlag", s.screenShotFlag);
    text += number("F12_Reset", s.f12Reset);
    text += number("Display_Number", s.displayNumber);
    text += number("Old_DirectX_Use", s.oldDirectXUse);
    text += number("ClipBoard_Use", s.clipboardUse);
    text += number("MainText_to_ClipBoard", s.mainTextToClipboard);
    text += number("SelectedText_to_ClipBoard_F2", s.selectedTextToClipboardF2);
    return text;
}

std::vector<std::uint8_t> BuildListFile(const ListFileDesc& desc)
{
    // Byte 19 stores the length in one byte, so a longer key could not be recorded.
    if (desc.key.size() > 255)
        throw std::invalid_argument("list file key longer than 255 bytes");
    std::vector<std::uint8_t> bytes(ListFileBytes);
    ScrambleGenerator filler(desc.fillerSeed);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(filler.Next());
    bytes[2] = desc.extensionIndex;
    bytes[4] = desc.seed;
    const auto c = static_cast<std::uint8_t>(desc.key.size());
    bytes[19] = c;
    if (c > 0) {
        // For c = 5 the step is 4541, so the key bytes land at 30, 4571, 9112, 13653 and 18194.
        // For c = 255 the step is 89 and the last byte lands at 22636. An empty key skips this
        // block, so there is no division by zero.
        const std::size_t step = 22705 / c;
        for (std::size_t k = 0; k < c; ++k)
            bytes[30 + k * step] = static_cast<std::uint8_t>(desc.key[k]);
    }
    ScrambleGenerator scramble(desc.seed);
    // The scramble runs after the key is placed, so the key bytes are stored XORed. Bytes 2, 4 and
    // 19 lie below 20 and stay plain, and the marker is written after the loop.
    for (std::size_t i = 20; i < 23735; ++i)
        bytes[i] ^= static_cast<std::uint8_t>(scramble.Next() >> 12);
    bytes[23735] = desc.marker;
    return bytes;
}

}  // namespace GameData
