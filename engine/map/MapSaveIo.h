#pragma once

// The reads and writes of the character and map save records. Every read checks the
// bytes left before it takes a value or sizes anything from a count; a record cut short
// sets the cursor's overrun flag and fails. Texts are written with their length checked
// against the width of their length field, so that nothing is written that no reader
// could read back.

#include <cstdint>
#include <string>

namespace MapSave {

// The format of the save being read: its version and whether its texts are UTF-8.
std::int32_t Version();
bool TextIsUtf8();

std::int32_t Remaining();
// count items of at least minBytes each fit in what is left; otherwise the overrun flag.
bool Fits(std::int64_t count, std::int64_t minBytes);

bool U8(std::uint8_t& value);
bool I16(std::int16_t& value);
bool I32(std::int32_t& value);
// A text: its length (16 or 32 bits, counting the terminating zero) and its bytes, cut at
// the first zero, converted from the data code page when the save is not UTF-8 and
// upgraded to the current control sequences for saves before version 125 (through the
// variable store's upgrade hook, as the store's own texts are). A negative
// length is a broken record (overrun flag, false).
bool Text(std::string& text, bool wideLength);

void PutU8(std::uint8_t value);
void PutI16(std::int16_t value);
void PutI32(std::int32_t value);
// Writes a text; one longer than its length field can count is cut at the last whole
// UTF-8 character that fits, with a log line naming field.
void PutText(const std::string& text, bool wideLength, const char* field);

}  // namespace MapSave
