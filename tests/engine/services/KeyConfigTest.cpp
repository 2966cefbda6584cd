// Key configuration: storing settings with the swap rule and the pad-code table, reading
// them back as codes and names, and the "which key is pressed" questions of the
// key-input command, read from a hand-filled input state.
//
// Expected values from the rules: keyboard codes are key code + 100 (Z is 0x2C, so 144);
// pad code n is the mask 0x10 << (n - 301), except the accepted codes 316 .. 320 whose
// masks (0x80000, 0x100000, 0x400, 0x2000, 0x400000) read back as 0, 0, 307, 310, 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "data/EngineSettings.h"
#include "map/GameSystemState.h"
#include "services/Input.h"
#include "services/KeyConfig.h"

namespace MD_FILE_LOCAL {

class KeyConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedKeys_ = SystemState.buttonKeys;
        savedPads_ = SystemState.buttonPads;
        savedLanguage_ = EngineSettings.language;
        savedTestPlay_ = EngineSettings.testPlay;
        EngineSettings.testPlay = 0;
        savedInput_ = Input;
        Input = InputState{};
    }
    void TearDown() override
    {
        SystemState.buttonKeys = savedKeys_;
        SystemState.buttonPads = savedPads_;
        EngineSettings.language = savedLanguage_;
        EngineSettings.testPlay = savedTestPlay_;
        Input = savedInput_;
    }

    std::array<std::int32_t, 3> savedKeys_{};
    std::array<std::int32_t, 3> savedPads_{};
    int savedLanguage_ = 0;
    int savedTestPlay_ = 0;
    InputState savedInput_;
};

TEST_F(KeyConfigTest, SettingAValueAnotherButtonHoldsSwapsTheTwo)
{
    struct Case {
        bool keyboard;
        std::array<std::int32_t, 3> before;
        int button;
        std::int32_t code;
        std::array<std::int32_t, 3> after;
    };
    const Case cases[] = {
        {true, {144, 145, 146}, 1, 144, {145, 144, 146}},
        {true, {144, 145, 146}, 2, 130, {144, 145, 130}},    // nobody holds 130: no swap
        {false, {16, 32, 32}, 0, 302, {32, 16, 16}},          // both holders take the old mask
        {false, {16, 32, 64}, 2, 318, {16, 32, 0x400}},       // 318 stores the mask of 307
        {false, {16, 32, 64}, 0, 320, {0x400000, 32, 64}},
        // Rejected: nothing changes.
        {true, {144, 145, 146}, 0, 0, {144, 145, 146}},
        {true, {144, 145, 146}, 0, 356, {144, 145, 146}},
        {false, {16, 32, 64}, 0, 300, {16, 32, 64}},
        {false, {16, 32, 64}, 0, 321, {16, 32, 64}},
    };
    for (const Case& c : cases) {
        GameSystemState state;
        (c.keyboard ? state.buttonKeys : state.buttonPads) = c.before;
        KeyCfg_SetKey(c.code, c.button, c.keyboard, &state);
        EXPECT_EQ(c.keyboard ? state.buttonKeys : state.buttonPads, c.after) << c.code << " on " << c.button;
    }
    // Null means the running game's state.
    SystemState.buttonKeys = {144, 145, 146};
    KeyCfg_SetKey(146, 0, true, nullptr);
    EXPECT_EQ(SystemState.buttonKeys, (std::array<std::int32_t, 3>{146, 145, 144}));
}

TEST_F(KeyConfigTest, PadMasksReadBackAsCodesAndNames)
{
    EngineSettings.language = 1;
    struct Case {
        std::int32_t mask;
        std::int32_t code;
        std::string name;
    };
    const Case cases[] = {
        {0x10, 301, "Button 1"},    {0x40000, 315, "Button 15"}, {0x400, 307, "Button 7"},
        {0x80000, 0, ""},           {0x400000, 0, ""},           {0x30, 0, ""},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        SystemState.buttonPads = {c.mask, 32, 64};
        EXPECT_EQ(KeyCfg_GetKeySetting(0, false, nullptr), c.code) << c.mask;
        EXPECT_EQ(KeyCfg_GetKeyName(0, false), c.name) << c.mask;
    }
    // The round trip of the codes that read back as another or none.
    GameSystemState state;
    for (const auto& [code, readBack] : {std::pair{318, 307}, {319, 310}, {316, 0}, {317, 0}, {320, 0}}) {
        KeyCfg_SetKey(code, 1, false, &state);
        EXPECT_EQ(KeyCfg_GetKeySetting(1, false, &state), readBack) << code;
    }
    EXPECT_EQ(KeyCfg_GetKeySetting(3, true, nullptr), 0);
    EXPECT_EQ(KeyCfg_GetKeySetting(-1, false, nullptr), 0);
    EXPECT_EQ(KeyCfg_GetKeyName(3, true), "");
}

TEST_F(KeyConfigTest, KeyNames)
{
    EngineSettings.language = 0;
    struct Case {
        int scanCode;
        std::string japanese;
        std::string english;
    };
    const Case cases[] = {
        {0xD2, "???", "???"},     {0x05, "4", "4"},           {0x02, "1", "1"},          {0x0A, "9", "9"},
        {0x0B, "0", "0"},         {0x2C, "Z", "Z"},           {0x1D, "左Ctrl", "Left Ctrl"},
        {0xC8, "↑", "↑"},         {0x39, "SPACE", "SPACE"},   {0x9C, "Num Enter", "Num Enter"},
        {0x00, "???", "???"},     {0x0D, "???", "???"},       {-1, "???", "???"},        {0x100, "???", "???"},
    };
    for (const Case& c : cases) {
        EngineSettings.language = 0;
        EXPECT_EQ(KeyCfg_ScanCodeName(c.scanCode), c.japanese) << c.scanCode;
        EngineSettings.language = 1;
        EXPECT_EQ(KeyCfg_ScanCodeName(c.scanCode), c.english) << c.scanCode;
    }
    EngineSettings.language = 1;
    SystemState.buttonKeys = {144, 129, 100};   // Z, 0x1D, key code 0 (no name)
    EXPECT_EQ(KeyCfg_GetKeyName(0, true), "Z");
    EXPECT_EQ(KeyCfg_GetKeyName(1, true), "Left Ctrl");
    EXPECT_EQ(KeyCfg_GetKeyName(2, true), "???");
}

TEST_F(KeyConfigTest, PressedKeyTestsOneKeyOrScansSkippingTheReservedKeys)
{
    std::int32_t last = 77;
    Input.keys[0x14] = 1;   // T
    EXPECT_EQ(KeyCfg_GetPressedKey(false, false, last, 120), 120);
    EXPECT_EQ(last, 77);   // one-key questions leave the memory
    Input.keys[0x14] = 0;
    EXPECT_EQ(KeyCfg_GetPressedKey(false, false, last, 120), 0);
    EXPECT_EQ(last, 77);

    // Enter, the Shift keys, Backspace, Space, Caps and Kana are passed over; so is
    // everything above 0x92.
    for (int k : {0x1C, 0x2A, 0x36, 0x0E, 0x39, 0x3A, 0x70, 0x93, 0xC8})
        Input.keys[static_cast<std::size_t>(k)] = 1;
    EXPECT_EQ(KeyCfg_GetPressedKey(false, false, last, -1), 0);
    EXPECT_EQ(last, 0);
    Input.keys[0x92] = 1;
    Input.keys[0x2D] = 1;   // X
    EXPECT_EQ(KeyCfg_GetPressedKey(false, false, last, -1), 145);
    Input.keys[0x01] = 1;   // Escape is below the scan's start
    EXPECT_EQ(KeyCfg_GetPressedKey(false, false, last, 0), 145);
}

TEST_F(KeyConfigTest, StartAndFreshPassOverKeysAlreadyHeld)
{
    std::int32_t last = 0;
    // The frame Z goes down.
    Input.keys[0x2C] = 1;
    EXPECT_EQ(KeyCfg_GetPressedKey(true, false, last, 0), 144);
    EXPECT_EQ(last, 0x2C);
    // Still held at the next update: never reported while start or fresh is set.
    Input.previousKeys[0x2C] = 1;
    EXPECT_EQ(KeyCfg_GetPressedKey(false, true, last, 0), 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(KeyCfg_GetPressedKey(true, false, last, 0), 0);
    // Without either flag the held key is simply the answer.
    EXPECT_EQ(KeyCfg_GetPressedKey(false, false, last, 0), 144);
    // A new key next to the held one is found; fresh does not remember it.
    Input.keys[0x2D] = 1;
    last = 0x2C;
    EXPECT_EQ(KeyCfg_GetPressedKey(false, true, last, 0), 145);
    EXPECT_EQ(last, 0);
    // The remembered key is passed over even when it was not held before.
    Input.previousKeys = {};
    Input.keys = {};
    Input.keys[0x2C] = 1;
    last = 0x2C;
    EXPECT_EQ(KeyCfg_GetPressedKey(false, true, last, 0), 0);
}

TEST_F(KeyConfigTest, PressedPadButton)
{
    std::int32_t last = 0;
    Input.padBits = 0x40 | 0x100;   // buttons 3 and 5
    EXPECT_EQ(KeyCfg_GetPressedPadButton(true, false, last, 0), 303);
    EXPECT_EQ(last, 303);
    // The remembered button is not reported again.
    EXPECT_EQ(KeyCfg_GetPressedPadButton(false, true, last, 0), 0);
    EXPECT_EQ(last, 303);
    EXPECT_EQ(KeyCfg_GetPressedPadButton(false, true, last, 305), 305);
    EXPECT_EQ(last, 0);
    // Neither flag: the memory is cleared first.
    last = 303;
    EXPECT_EQ(KeyCfg_GetPressedPadButton(false, false, last, 0), 303);
    EXPECT_EQ(last, 0);
    // One-button questions that cannot be pressed, and no button.
    last = 303;
    for (std::int32_t code : {300, 304, 316, 320}) {
        last = 303;
        EXPECT_EQ(KeyCfg_GetPressedPadButton(false, true, last, code), 0) << code;
        EXPECT_EQ(last, 0) << code;
    }
    Input.padBits = 0x40000;
    EXPECT_EQ(KeyCfg_GetPressedPadButton(true, false, last, 0), 315);
    Input.padBits = 0x80000 | 0xF;   // no numbered button: directions and button 16 only
    last = 303;
    EXPECT_EQ(KeyCfg_GetPressedPadButton(false, true, last, 0), 0);
    EXPECT_EQ(last, 0);
}

}  // namespace
