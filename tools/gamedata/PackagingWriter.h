#pragma once

// Our writers of the files a packaged game keeps beside the executable: the player's
// settings file "Game.ini" and the scrambled list file that names the data archives'
// extension and holds their key.
//
// Nothing here reads the engine's code: the layouts are written out by hand, so that the
// engine's readers are checked against an independent producer.

#include <cstdint>
#include <string>
#include <vector>

namespace GameData {

// ---- "Game.ini" ----

// The settings, with the defaults of a missing key.
struct GameIniSettings {
    int start = 0;
    int softModeFlag = 0;
    int windowModeFlag = 1;
    int seAndBgm = 3;
    int frameSkip = 0;
    std::string proxy;
    std::string proxyPort;
    int screenShotFlag = 1;
    int f12Reset = 1;
    int displayNumber = 0;
    int oldDirectXUse = 0;
    int clipboardUse = 1;
    int mainTextToClipboard = 0;
    int selectedTextToClipboardF2 = 0;
};

// "Game.ini" as the player writes it with Japanese messages: "[DEFAULT]", the fourteen
// keys in their fixed order, the comment after "SEandBGM", and the bytes of Windows text
// mode (every line feed is CR LF, so the first line, which already ends in CR LF, ends in
// CR CR LF).
std::string GameIniText(const GameIniSettings& settings);

// ---- list file ----

// The list file (23,736 bytes): byte 2 the extension index (0 ".zelk", 1 ".data", 2 ".pak",
// 3 ".bin", 4 ".assets", 5 ".content", 6 ".res", 7 ".resource"), byte 4 the scrambling seed,
// byte 19 the key length c, key byte k at 30 + k * (22705 / c), the marker 149 at 23735.
// Bytes 20 to 23734 are scrambled (generator x = x * 214013 + 2531011, each byte XORed
// with ((x >> 16) & 0x7FFF) >> 12); the other bytes are plain. Unused bytes hold filler
// drawn from fillerSeed.
struct ListFileDesc {
    std::uint8_t extensionIndex = 0;
    std::uint8_t seed = 0;
    std::string key;               // 0 to 255 bytes
    std::uint8_t marker = 149;
    std::uint32_t fillerSeed = 1;
};

inline constexpr std::size_t ListFileBytes = 23736;

// Throws std::invalid_argument for a key longer than 255 bytes.
std::vector<std::uint8_t> BuildListFile(const ListFileDesc& desc);

}  // namespace GameData
