// The scancode table: one row per physical key, its virtual key and its
// DirectInput key code (numbers as the Windows headers define them).
#include "KeyMap.h"

#include <array>

namespace Platform::Input {

namespace {

struct KeyRow {
  SDL_Scancode scancode;
  BYTE virtualKey;
  BYTE directInputKey;
};

constexpr KeyRow kKeyRows[] = {
    // letters: virtual keys 'A'..'Z'
    {SDL_SCANCODE_A, 0x41, 0x1E}, {SDL_SCANCODE_B, 0x42, 0x30}, {SDL_SCANCODE_C, 0x43, 0x2E},
    {SDL_SCANCODE_D, 0x44, 0x20}, {SDL_SCANCODE_E, 0x45, 0x12}, {SDL_SCANCODE_F, 0x46, 0x21},
    {SDL_SCANCODE_G, 0x47, 0x22}, {SDL_SCANCODE_H, 0x48, 0x23}, {SDL_SCANCODE_I, 0x49, 0x17},
    {SDL_SCANCODE_J, 0x4A, 0x24}, {SDL_SCANCODE_K, 0x4B, 0x25}, {SDL_SCANCODE_L, 0x4C, 0x26},
    {SDL_SCANCODE_M, 0x4D, 0x32}, {SDL_SCANCODE_N, 0x4E, 0x31}, {SDL_SCANCODE_O, 0x4F, 0x18},
    {SDL_SCANCODE_P, 0x50, 0x19}, {SDL_SCANCODE_Q, 0x51, 0x10}, {SDL_SCANCODE_R, 0x52, 0x13},
    {SDL_SCANCODE_S, 0x53, 0x1F}, {SDL_SCANCODE_T, 0x54, 0x14}, {SDL_SCANCODE_U, 0x55, 0x16},
    {SDL_SCANCODE_V, 0x56, 0x2F}, {SDL_SCANCODE_W, 0x57, 0x11}, {SDL_SCANCODE_X, 0x58, 0x2D},
    {SDL_SCANCODE_Y, 0x59, 0x15}, {SDL_SCANCODE_Z, 0x5A, 0x2C},
    // digits: virtual keys '0'..'9'
    {SDL_SCANCODE_1, 0x31, 0x02}, {SDL_SCANCODE_2, 0x32, 0x03}, {SDL_SCANCODE_3, 0x33, 0x04},
    {SDL_SCANCODE_4, 0x34, 0x05}, {SDL_SCANCODE_5, 0x35, 0x06}, {SDL_SCANCODE_6, 0x36, 0x07},
    {SDL_SCANCODE_7, 0x37, 0x08}, {SDL_SCANCODE_8, 0x38, 0x09}, {SDL_SCANCODE_9, 0x39, 0x0A},
    {SDL_SCANCODE_0, 0x30, 0x0B},
    // editing and control keys
    {SDL_SCANCODE_RETURN, 0x0D, 0x1C},      // VK_RETURN, DIK_RETURN
    {SDL_SCANCODE_ESCAPE, 0x1B, 0x01},      // VK_ESCAPE, DIK_ESCAPE
    {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E},   // VK_BACK, DIK_BACK
    {SDL_SCANCODE_TAB, 0x09, 0x0F},         // VK_TAB, DIK_TAB
    {SDL_SCANCODE_SPACE, 0x20, 0x39},       // VK_SPACE, DIK_SPACE
    // punctuation by Japanese-layout position
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C},           // "-": VK_OEM_MINUS, DIK_MINUS
    {SDL_SCANCODE_EQUALS, 0xDE, 0x90},          // "^": VK_OEM_7, DIK_CIRCUMFLEX
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC, 0x7D},  // yen sign: VK_OEM_5, DIK_YEN
    {SDL_SCANCODE_LEFTBRACKET, 0xC0, 0x91},     // "@": VK_OEM_3, DIK_AT
    {SDL_SCANCODE_RIGHTBRACKET, 0xDB, 0x1A},    // "[": VK_OEM_4, DIK_LBRACKET
    {SDL_SCANCODE_SEMICOLON, 0xBB, 0x27},       // ";": VK_OEM_PLUS, DIK_SEMICOLON
    {SDL_SCANCODE_APOSTROPHE, 0xBA, 0x92},      // ":": VK_OEM_1, DIK_COLON
    {SDL_SCANCODE_BACKSLASH, 0xDD, 0x1B},       // "]": VK_OEM_6, DIK_RBRACKET
    {SDL_SCANCODE_NONUSHASH, 0xDD, 0x1B},       // the same key as some keyboards report it
    {SDL_SCANCODE_COMMA, 0xBC, 0x33},           // VK_OEM_COMMA, DIK_COMMA
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34},          // VK_OEM_PERIOD, DIK_PERIOD
    {SDL_SCANCODE_SLASH, 0xBF, 0x35},           // VK_OEM_2, DIK_SLASH
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2, 0x2B},  // "\" (ro): VK_OEM_102, DIK_BACKSLASH
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x2B},  // the key left of Z on other keyboards
    // Japanese input keys
    {SDL_SCANCODE_GRAVE, 0xF4, 0x94},           // hankaku/zenkaku (Kanji): VK 0xF4, DIK_KANJI
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C, 0x79},  // henkan: VK_CONVERT, DIK_CONVERT
    {SDL_SCANCODE_INTERNATIONAL5, 0x1D, 0x7B},  // muhenkan: VK_NONCONVERT, DIK_NOCONVERT
    {SDL_SCANCODE_INTERNATIONAL2, 0xF2, 0x70},  // katakana/hiragana: VK 0xF2, DIK_KANA
    {SDL_SCANCODE_LANG3, 0xF2, 0x70},
    {SDL_SCANCODE_LANG4, 0xF2, 0x70},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A},        // VK_CAPITAL, DIK_CAPITAL
    // function keys
    {SDL_SCANCODE_F1, 0x70, 0x3B}, {SDL_SCANCODE_F2, 0x71, 0x3C}, {SDL_SCANCODE_F3, 0x72, 0x3D},
    {SDL_SCANCODE_F4, 0x73, 0x3E}, {SDL_SCANCODE_F5, 0x74, 0x3F}, {SDL_SCANCODE_F6, 0x75, 0x40},
    {SDL_SCANCODE_F7, 0x76, 0x41}, {SDL_SCANCODE_F8, 0x77, 0x42}, {SDL_SCANCODE_F9, 0x78, 0x43},
    {SDL_SCANCODE_F10, 0x79, 0x44}, {SDL_SCANCODE_F11, 0x7A, 0x57}, {SDL_SCANCODE_F12, 0x7B, 0x58},
    {SDL_SCANCODE_F13, 0x7C, 0x64}, {SDL_SCANCODE_F14, 0x7D, 0x65}, {SDL_SCANCODE_F15, 0x7E, 0x66},
    // system keys
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0xB7},  // VK_SNAPSHOT, DIK_SYSRQ
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46},   // VK_SCROLL, DIK_SCROLL
    {SDL_SCANCODE_PAUSE, 0x13, 0xC5},        // VK_PAUSE, DIK_PAUSE
    {SDL_SCANCODE_APPLICATION, 0x5D, 0xDD},  // VK_APPS, DIK_APPS
    // navigation
    {SDL_SCANCODE_INSERT, 0x2D, 0xD2}, {SDL_SCANCODE_HOME, 0x24, 0xC7}, {SDL_SCANCODE_PAGEUP, 0x21, 0xC9},
    {SDL_SCANCODE_DELETE, 0x2E, 0xD3}, {SDL_SCANCODE_END, 0x23, 0xCF}, {SDL_SCANCODE_PAGEDOWN, 0x22, 0xD1},
    {SDL_SCANCODE_RIGHT, 0x27, 0xCD}, {SDL_SCANCODE_LEFT, 0x25, 0xCB}, {SDL_SCANCODE_DOWN, 0x28, 0xD0},
    {SDL_SCANCODE_UP, 0x26, 0xC8},
    // numeric pad (the digit virtual keys, whatever the Num Lock state)
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0x45},  // VK_NUMLOCK, DIK_NUMLOCK
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 0xB5}, {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A}, {SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 0x9C},  // Enter's virtual key, DIK_NUMPADENTER
    {SDL_SCANCODE_KP_1, 0x61, 0x4F}, {SDL_SCANCODE_KP_2, 0x62, 0x50}, {SDL_SCANCODE_KP_3, 0x63, 0x51},
    {SDL_SCANCODE_KP_4, 0x64, 0x4B}, {SDL_SCANCODE_KP_5, 0x65, 0x4C}, {SDL_SCANCODE_KP_6, 0x66, 0x4D},
    {SDL_SCANCODE_KP_7, 0x67, 0x47}, {SDL_SCANCODE_KP_8, 0x68, 0x48}, {SDL_SCANCODE_KP_9, 0x69, 0x49},
    {SDL_SCANCODE_KP_0, 0x60, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53},
    {SDL_SCANCODE_KP_COMMA, 0x6C, 0xB3},  // VK_SEPARATOR, DIK_NUMPADCOMMA
    // modifiers: the sided virtual keys (the generic ones are derived from them)
    {SDL_SCANCODE_LCTRL, 0xA2, 0x1D}, {SDL_SCANCODE_LSHIFT, 0xA0, 0x2A}, {SDL_SCANCODE_LALT, 0xA4, 0x38},
    {SDL_SCANCODE_LGUI, 0x5B, 0xDB}, {SDL_SCANCODE_RCTRL, 0xA3, 0x9D}, {SDL_SCANCODE_RSHIFT, 0xA1, 0x36},
    {SDL_SCANCODE_RALT, 0xA5, 0xB8}, {SDL_SCANCODE_RGUI, 0x5C, 0xDC},
    // volume keys
    {SDL_SCANCODE_MUTE, 0xAD, 0xA0}, {SDL_SCANCODE_VOLUMEDOWN, 0xAE, 0xAE}, {SDL_SCANCODE_VOLUMEUP, 0xAF, 0xB0},
};

std::array<KeyCodes, SDL_NUM_SCANCODES> BuildTable() {
  std::array<KeyCodes, SDL_NUM_SCANCODES> table{};
  for (const KeyRow& row : kKeyRows) table[row.scancode] = {row.virtualKey, row.directInputKey};
  return table;
}

}  // namespace

KeyCodes KeyCodesOf(SDL_Scancode scancode) {
  static const std::array<KeyCodes, SDL_NUM_SCANCODES> table = BuildTable();
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return {};
  return table[scancode];
}

}  // namespace Platform::Input
