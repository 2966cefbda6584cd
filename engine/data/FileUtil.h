#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small string and file helpers shared by the HTTP and string commands, the data location
// and the message codes. Main thread only.

// Standard Base64 (RFC 4648 alphabet, "=" padding) on one line without line breaks, as the
// system's CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF conversion gives it. No bytes give the
// empty string.
std::string Str_Base64Encode(const void* bytes, std::size_t byteCount);

// Percent encoding for URLs: letters, digits and "*.-_&=" stay, a space becomes "+", every
// other byte becomes "%" and two upper-case hexadecimal digits. "&" and "=" stay so that a
// whole query string can be encoded at once.
std::string Str_PercentEncode(std::string_view text);

// The value in decimal ("-" for negative values) in the next of 10 result buffers of 256
// bytes; valid for ten further calls.
const char* Str_IntToText(std::int32_t value);

// Every occurrence of from in text replaced by to, left to right; the inserted text is never
// searched again. An empty from gives text unchanged.
std::string Str_ReplaceAll(std::string text, std::string_view from, std::string_view to);

// Puts a UTF-8 text on the clipboard as Unicode text. 1 when copied; 0 for an empty text or
// when the clipboard (or the system's clipboard functions) cannot be used.
int Str_CopyToClipboard(const char* text);

// Writes a text file (path in UTF-8), replacing any earlier file, with the line ends of
// Windows text mode (each "\n" is written as "\r\n"). When the file cannot be opened or
// written, shows the "could not write" box and answers false.
bool File_WriteText(const char* text, const char* path);

// Longest folder path File_MoveFolder works with, in bytes, trailing separator included.
inline constexpr std::size_t File_MoveFolderMaxPath = 259;

// Moves the contents of the source folder into the destination folder (ANSI paths),
// creating the destination, overwriting files there, recursing into sub-folders and
// removing each emptied source sub-folder; entries whose name begins with "." stay. The
// source folder itself stays (empty). 1 on success; 0 when an argument is missing, the
// source does not exist, the two name the same folder (ignoring case) or the destination
// lies inside the source, a path is longer than File_MoveFolderMaxPath, or a listing, copy or nested move
// fails (what was moved before the failure stays moved).
int File_MoveFolder(const char* source, const char* destination);

// True when the system would load a file of this name as program code: a name ending in
// ".dll", ".exe" or ".so", or holding ".so." (a versioned shared library), any case.
// Scripts may not write such files.
bool File_IsLoadableCodeName(std::string_view name);
