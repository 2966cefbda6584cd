// Key configuration and key names. A setting is stored the way the input update tests
// it (a keyboard code, or a pad bit mask), so a pad code is turned into its mask once,
// here, and back into a code only for reading; the few codes whose mask no code reads
// back (316, 317, 320) read as 0.

#include "services/KeyConfig.h"

#include <array>
#include <cstdio>

#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "map/GameSystemState.h"
#include "messages/MessageCatalogue.h"
#include "services/Input.h"

namespace {

// Keyboard codes index Input.keys after subtracting 100, so 355 is key 255.
constexpr std::int32_t KeyboardLast = 355;
constexpr std::int32_t PadFirst = 301;
constexpr std::int32_t PadNamedLast = 315;   // codes with a bit that reads back
// Codes 316 .. 320 can be stored and asked about, but no read or scan returns them, since those
// stop at 315.
constexpr std::int32_t PadAcceptedLast = 320;
constexpr int ButtonCount = 3;

// Masks of the accepted pad codes 301 .. 320.
constexpr std::array<std::int32_t, 20> PadMasks{0x10,    0x20,    0x40,     0x80,     0x100,
                                                0x200,   0x400,   0x800,    0x1000,   0x2000,
                                                0x4000,  0x8000,  0x10000,  0x20000,  0x40000,
                                                0x80000, 0x100000, 0x400,   0x2000,   0x400000};

GameSystemState& StateOrGame(GameSystemState* state)
{
    return state != nullptr ? *state : SystemState;
}

// Callers pass only 301 .. 315: 301 gives 0x10, 303 gives 0x40, 315 gives 0x40000.
std::uint32_t PadBitOf(std::int32_t code)
{
    return 0x10u << static_cast<unsigned>(code - PadFirst);
}

// The pad code of a mask of one of buttons 1 .. 15; 0 otherwise.
std::int32_t PadCodeOfMask(std::int32_t mask)
{
    // Needs an exact match, so a mask with two bits set, or one stored for 316, 317 or 320, yields
    // 0.
    for (std::int32_t code = PadFirst; code <= PadNamedLast; ++code)
        if (static_cast<std::uint32_t>(mask) == PadBitOf(code))
            return code;
    return 0;
}

// A key name; catalogue names are looked up in the current message language.
struct KeyName {
    int code;
    const char* text;
    // Used only when text is null; it is looked up on each call, so the name follows the current
    // language.
    const char16_t* catalogueKey;
};

constexpr KeyName KeyNames[] = {
    {0x01, "ESC", nullptr},        {0x0B, "0", nullptr},           {0x0C, "-", nullptr},
    {0x0E, "BS", nullptr},         {0x0F, "TAB", nullptr},         {0x10, "Q", nullptr},
    {0x11, "W", nullptr},          {0x12, "E", nullptr},           {0x13, "R", nullptr},
    {0x14, "T", nullptr},          {0x15, "Y", nullptr},           {0x16, "U", nullptr},
    {0x17, "I", nullptr},          {0x18, "O", nullptr},           {0x19, "P", nullptr},
    {0x1A, "[", nullptr},          {0x1B, "]", nullptr},           {0x1C, "Enter", nullptr},
    {0x1D, nullptr, u"左Ctrl"},    {0x1E, "A", nullptr},           {0x1F, "S", nullptr},
    {0x20, "D", nullptr},          {0x21, "F", nullptr},           {0x22, "G", nullptr},
    {0x23, "H", nullptr},          {0x24, "J", nullptr},           {0x25, "K", nullptr},
    {0x26, "L", nullptr},          {0x27, nullptr, u";"},          {0x2A, nullptr, u"左Shift"},
    {0x2B, "\\", nullptr},         {0x2C, "Z", nullptr},           {0x2D, "X", nullptr},
    {0x2E, "C", nullptr},          {0x2F, "V", nullptr},           {0x30, "B", nullptr},
    {0x31, "N", nullptr},          {0x32, "M", nullptr},           {0x33, nullptr, u","},
    {0x34, ".", nullptr},          {0x35, "/", nullptr},           {0x36, nullptr, u"右Shift"},
    {0x37, "Num *", nullptr},      {0x38, nullptr, u"左Alt"},      {0x39, "SPACE", nullptr},
    {0x3A, "Caps", nullptr},       {0x3B, "F1", nullptr},          {0x3C, "F2", nullptr},
    {0x3D, "F3", nullptr},         {0x3E, "F4", nullptr},          {0x3F, "F5", nullptr},
    {0x40, "F6", nullptr},         {0x41, "F7", nullptr},          {0x42, "F8", nullptr},
    {0x43, "F9", nullptr},         {0x44, "F10", nullptr},         {0x45, "NumLock", nullptr},
    {0x46, "Scroll", nullptr},     {0x47, "Num 7", nullptr},       {0x48, "Num 8", nullptr},
    {0x49, "Num 9", nullptr},      {0x4A, "Num -", nullptr},       {0x4B, "Num 4", nullptr},
    {0x4C, "Num 5", nullptr},      {0x4D, "Num 6", nullptr},       {0x4E, "Num +", nullptr},
    {0x4F, "Num 1", nullptr},      {0x50, "Num 2", nullptr},       {0x51, "Num 3", nullptr},
    {0x52, "Num 0", nullptr},      {0x53, "Num .", nullptr},       {0x57, "F11", nullptr},
    {0x58, "F12", nullptr},        {0x7D, "\\", nullptr},          {0x90, "^", nullptr},
    {0x91, "@", nullptr},          {0x92, nullptr, u":"},          {0x9C, "Num Enter", nullptr},
    {0x9D, nullptr, u"右Ctrl"},    {0xB5, "Num /", nullptr},       {0xB8, nullptr, u"右Alt"},
    {0xC5, "Pause", nullptr},      {0xC7, "HOME", nullptr},        {0xC8, nullptr, u"↑"},
    {0xC9, "PageUp", nullptr},     {0xCB, nullptr, u"←"},          {0xCD, nullptr, u"→"},
    {0xCF, "END", nullptr},        {0xD0, nullptr, u"↓"},          {0xD1, "PageDown", nullptr},
    {0xD3, "DEL", nullptr},
};

// Keys that the scan for "any key" passes over: Enter, both Shift keys, Backspace,
// Space, Caps and Kana.
bool SkippedByScan(int scanCode)
{
    switch (scanCode) {
    case 0x1C:
    case 0x2A:
    case 0x36:
    case 0x0E:
    case 0x39:
    case 0x3A:
    case 0x70: return true;
    default: return false;
    }
}

// The scan range, as indexes into Input.keys; keys above 0x92, such as the arrow keys at 0xC8 ..
// 0xD0, are found only by asking for their code.
constexpr int ScanFirst = 0x02;
constexpr int ScanLast = 0x92;
constexpr int NameCapacity = 31;

}  // namespace

void KeyCfg_SetKey(std::int32_t code, int button, bool keyboard, GameSystemState* state)
{
    // The ranges overlap at 301 .. 320, so the flag picks the check: 310 passes as either kind.
    const bool accepted = keyboard ? (code >= KeyCfg_KeyCodeBase && code <= KeyboardLast)
                                   : (code >= PadFirst && code <= PadAcceptedLast);
    if (!accepted) {
        // Only a bad code is reported, and only in test play; a bad button is dropped silently.
        if (EngineSettings.testPlay == 1) {
            const char16_t* key = keyboard ? u"ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"
                                           : u"ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました";
            ErrWin_Show(true, MsgCat_Lookup(key), "", "");
        }
        return;
    }
    if (button < 0 || button >= ButtonCount)
        return;
    GameSystemState& s = StateOrGame(state);
    auto& values = keyboard ? s.buttonKeys : s.buttonPads;
    // A pad code is stored as its mask: 303 stores 0x40, and 318 stores 0x400, the mask of 307.
    const std::int32_t value = keyboard ? code : PadMasks[static_cast<std::size_t>(code - PadFirst)];
    const std::int32_t old = values[static_cast<std::size_t>(button)];
    // Another button holding the same stored value gets the old one: keys [120, 130, 140] with
    // button 0 set to 130 become [130, 120, 140]. Pads compare masks, so 318 swaps with a button
    // holding 307.
    for (int other = 0; other < ButtonCount; ++other)
        if (other != button && values[static_cast<std::size_t>(other)] == value)
            values[static_cast<std::size_t>(other)] = old;
    values[static_cast<std::size_t>(button)] = value;
}

std::int32_t KeyCfg_GetKeySetting(int button, bool keyboard, const GameSystemState* state)
{
    if (button < 0 || button >= ButtonCount)
        return 0;
    const GameSystemState& s = state != nullptr ? *state : SystemState;
    if (keyboard)
        return s.buttonKeys[static_cast<std::size_t>(button)];
    return PadCodeOfMask(s.buttonPads[static_cast<std::size_t>(button)]);
}

std::string KeyCfg_GetKeyName(int button, bool keyboard)
{
    if (button < 0 || button >= ButtonCount)
        return {};
    // Removing the 100 offset gives the library key code that the name table uses: a setting of
    // 130 names key 30.
    if (keyboard)
        return KeyCfg_ScanCodeName(SystemState.buttonKeys[static_cast<std::size_t>(button)] - KeyCfg_KeyCodeBase);
    const std::int32_t code = PadCodeOfMask(SystemState.buttonPads[static_cast<std::size_t>(button)]);
    if (code == 0)
        return {};
    // The button number, code minus 300, is widened digit by digit and appended to the catalogue
    // key prefix: 303 appends "3".
    const std::u16string number = [&] {
        std::u16string digits;
        for (const char c : std::to_string(code - KeyCfg_PadCodeBase))
            digits += static_cast<char16_t>(c);
        return digits;
    }();
    return MsgCat_Lookup(u"ボタン" + number);
}

std::string KeyCfg_ScanCodeName(int scanCode)
{
    // Digit keys 1 .. 9 have consecutive codes: 0x02 + 0x2F is '1' and 0x0A + 0x2F is '9'.
    if (scanCode >= 0x02 && scanCode <= 0x0A)
        return std::string(1, static_cast<char>(scanCode + 0x2F));
    for (const KeyName& name : KeyNames) {
        if (name.code != scanCode)
            continue;
        std::string text = name.text != nullptr ? name.text : MsgCat_Lookup(name.catalogueKey);
        if (text.size() > NameCapacity)
            text.resize(NameCapacity);
        return text;
    }
    return "???";
}

std::int32_t KeyCfg_GetPressedKey(bool start, bool fresh, std::int32_t& lastKey, std::int32_t code)
{
    // Only start clears lastKey; fresh alone keeps the key remembered by an earlier start call.
    if (start)
        lastKey = 0;
    const InputState& s = Input;
    // A single-key query ignores the flags and lastKey: it reports the key on every update while
    // the key is held.
    if (code >= KeyCfg_KeyCodeBase && code <= KeyboardLast)
        return s.keys[static_cast<std::size_t>(code - KeyCfg_KeyCodeBase)] != 0 ? code : 0;
    for (int k = ScanFirst; k <= ScanLast; ++k) {
        const auto at = static_cast<std::size_t>(k);
        if (SkippedByScan(k) || s.keys[at] == 0)
            continue;
        // Without start or fresh, the lowest held key that is not skipped is reported at once,
        // however long it has been held, and lastKey is left alone.
        if (!start && !fresh)
            return k + KeyCfg_KeyCodeBase;
        // lastKey holds a library key code without the 100 offset, like k.
        if (k == lastKey || s.previousKeys[at] != 0)
            continue;
        // A start call remembers the key, so the next fresh call passes it over until it is
        // released; a fresh call that finds another key forgets it.
        lastKey = start ? k : 0;
        return k + KeyCfg_KeyCodeBase;
    }
    lastKey = 0;
    return 0;
}

std::int32_t KeyCfg_GetPressedPadButton(bool start, bool fresh, std::int32_t& lastButton, std::int32_t code)
{
    // Unlike the keyboard scan, start keeps lastButton and a call with neither flag clears it, so
    // such a call reports any pressed button.
    if (!start && !fresh)
        lastButton = 0;
    const std::uint32_t bits = Input.padBits;
    // The remembered button gives 0 and stays remembered; any other button is returned and is
    // remembered only on a start call.
    auto report = [&](std::int32_t found) -> std::int32_t {
        if (found == lastButton)
            return 0;
        lastButton = start ? found : 0;
        return found;
    };
    // Codes 300 and 316 .. 320 pass here but have no bit to test, so they give 0.
    if (code >= KeyCfg_PadCodeBase && code <= PadAcceptedLast) {
        if (code >= PadFirst && code <= PadNamedLast && (bits & PadBitOf(code)) != 0)
            return report(code);
        lastButton = 0;
        return 0;
    }
    // Only the lowest pressed button is considered: if it is the remembered one, the result is 0
    // even with a higher button down.
    for (std::int32_t found = PadFirst; found <= PadNamedLast; ++found)
        if ((bits & PadBitOf(found)) != 0)
            return report(found);
    // Nothing pressed clears lastButton.
    lastButton = 0;
    return 0;
}
