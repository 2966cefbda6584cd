#pragma once

// Where a game's data lies, and the engine's folder operations.
//
// The data is either a data folder beside the executable (EngineSettings.dataFolderName,
// "Data/" unless "-f" names another) or archives of the library's format: one archive
// standing for the data folder (named like it, with the archive extension, beside the
// executable) or several archives inside the data folder. Games packaged with their own
// archive extension or key carry a small scrambled list file beside the executable (or in
// the data folder) that names the extension and holds the key. Start-up resolves all this
// once (App_LocateGameData) and hands the archive layer its extension, key and priority.
//
// The defaults of the data folder name ("Data/") and of the archive extension (".zelk")
// are the initial values of EngineSettings. Main thread only.

#include <cstdint>
#include <string>

// ---- list file ----

// The list file's layout (byte offsets). Bytes ListFileScrambleStart to
// ListFileMarkerOffset - 1 are stored scrambled; the bytes before them and the marker
// are plain.
inline constexpr int ListFileSize = 23736;                 // shortest valid list file
inline constexpr int ListFileExtensionIndexOffset = 2;     // index into ListFileExtensions
inline constexpr int ListFileSeedOffset = 4;               // seed of the scrambling
inline constexpr int ListFileKeyLengthOffset = 19;         // key length c (0: no key)
inline constexpr int ListFileScrambleStart = 20;
inline constexpr int ListFileKeyOffset = 30;               // key byte k at 30 + k * (22705 / c)
inline constexpr int ListFileKeySpread = 22705;
inline constexpr int ListFileMarkerOffset = 23735;
inline constexpr std::uint8_t ListFileMarker = 149;
// Longer keys make the list file invalid.
inline constexpr int ListFileMaxKeyLength = 128;

// Base names and extensions of the list file, in search order; byte 2 of the file indexes
// the extension table.
inline constexpr int ListFileBaseNameCount = 5;
inline constexpr const char* ListFileBaseNames[ListFileBaseNameCount] = {"Game", "List", "Data2", "GameFile",
                                                                         "BasicData2"};
inline constexpr int ListFileExtensionCount = 8;
inline constexpr const char* ListFileExtensions[ListFileExtensionCount] = {
    ".zelk", ".data", ".pak", ".bin", ".assets", ".content", ".res", ".resource"};

// ---- archive kinds ----

// Results of App_ProbeDataArchive.
inline constexpr int ArchiveKindMissing = -1;      // neither the archive nor a folder of its name
inline constexpr int ArchiveKindFolder = 0;        // no archive file, but the folder exists
inline constexpr int ArchiveKindNotArchive = -2;   // the file is not an archive
inline constexpr int ArchiveKindUnknown = -3;      // an archive of a kind this program cannot read
inline constexpr int ArchiveKindOldFormat = 9;     // an archive of an older format version
inline constexpr int ArchiveKindBase = 10;         // the three kinds this program reads
inline constexpr int ArchiveKind300 = 11;
inline constexpr int ArchiveKind314 = 12;

// The archive header fields the probe reads: signature, format version, and the upper
// 16 bits of the flags word, which name the kind.
inline constexpr int ArchiveProbeHeaderSize = 64;
inline constexpr std::uint16_t ArchiveProbeSignature = 0x5844;
inline constexpr std::uint16_t ArchiveProbeVersion = 8;
inline constexpr int ArchiveProbeFlagsOffset = 44;
inline constexpr std::uint16_t ArchiveKindBaseBits = 0;
inline constexpr std::uint16_t ArchiveKind300Bits = 300;
inline constexpr std::uint16_t ArchiveKind314Bits = 314;

// The keys of the three readable kinds, which the program builds itself rather than
// taking them from a list file. Archives in the field were enciphered with them: they
// must never change. Kind 10 and kind 11 keys are written from these character codes;
// the kind 12 key is 45 bytes of the reference C generator's sequence (x = x * 1103515245
// + 12345, draw (x >> 16) & 0x7FFF) from ArchiveKind314KeySeed, each draw taken modulo
// 255, a 0 replaced by a blank.
inline constexpr int ArchiveKindBaseKeyLength = 30;
inline constexpr unsigned char ArchiveKindBaseKeyCodes[ArchiveKindBaseKeyLength] = {
    0x6E, 0x6C, 0x53, 0x41, 0x7C, 0x7A, 0x28, 0x79, 0x69, 0x68, 0x56, 0x32, 0x44, 0x23, 0x24,
    0x32, 0x41, 0x42, 0x59, 0x64, 0x37, 0x33, 0x54, 0x23, 0x76, 0x7D, 0x79, 0x6B, 0x5F, 0x58};
inline constexpr int ArchiveKind300KeyLength = 40;
inline constexpr unsigned char ArchiveKind300KeyCodes[ArchiveKind300KeyLength] = {
    0x5D, 0x42, 0x41, 0x32, 0x60, 0x41, 0x2F, 0x45, 0x54, 0x4E, 0x2F, 0x5E, 0x66, 0x3B,
    0x74, 0x57, 0x6E, 0x21, 0x4E, 0x57, 0x7E, 0x6D, 0x62, 0x75, 0x23, 0x31, 0x57, 0x5F,
    0x6D, 0x35, 0x3B, 0x35, 0x58, 0x50, 0x37, 0x4F, 0x45, 0x5B, 0x61, 0x3E};
inline constexpr int ArchiveKind314KeyLength = 45;
inline constexpr std::uint32_t ArchiveKind314KeySeed = 0x2F6B1D35u;
// Before the kind 12 key is built, the scrambling generator is re-seeded with this value
// and advanced this many draws.
inline constexpr std::uint32_t ArchiveKind314GeneratorSeed = 0x5A17u;
inline constexpr int ArchiveKind314GeneratorAdvance = 23;
// Draws discarded before the key buffer is overwritten after use.
inline constexpr int ArchiveKeyWipeDiscard = 17;

// The key a readable kind (10, 11, 12) uses; empty for any other kind. Building the kind
// 12 key re-seeds and advances the scrambling generator.
std::string App_ArchiveKindKey(int kind);

// ---- folders ----

// The drive and folder of the executable's full path (GetModuleFileNameW, room for 1,024
// characters), ending with the path separator; the same as UTF-8.
std::u16string File_ExeFolderWide();
std::string File_ExeFolder();

// Searches a list file and returns its key, or an empty string. Mode -1 searches beside
// the executable, mode 0 inside the data folder; any other mode returns at once. The first
// existing name of the base names times the extensions (in order) is read; a readable,
// valid one sets archiveExtension to the extension of its byte 2 and gives its key. A list
// file that is short, has the wrong marker, names no extension of the table or holds a key
// longer than ListFileMaxKeyLength is ignored (empty key, extension unchanged). name,
// folder and the two ints are not used (callers pass empty strings and 0).
std::string File_FindGameData(const std::string& name, int reserved1, int reserved2, std::string& archiveExtension,
                              const std::string& folder, int mode);

// The kind of the archive at a path (UTF-8): see the ArchiveKind constants. A path that
// cannot be opened (or is a folder) gives 0 when a folder exists at the path without its
// extension (everything from the last "."), else -1. A file shorter than the 64-byte
// archive header is not an archive (-2).
int App_ProbeDataArchive(const char* path);

// Merges a leftover download folder ("_NetDownloadData" in the data folder, filled by the
// previous run's downloads) into the data folder and removes it. Every name is checked
// with File_IsSafeRelativePath first: an entry that could name a place outside the data
// folder is left where it is (and so is the download folder then).
void File_RemoveDownloadFolder();

// Creates the folders of a relative path below a base folder (UTF-8): "\" counts as "/",
// every ".." is removed, and each "/"-terminated component is created and entered in turn
// (an existing folder is no error; failures are ignored, the following write reports its
// own). The current folder is the base folder afterwards. Returns the text after the last
// "/" (the file name).
std::string File_CreateFolderChain(const std::string& relativePath, const std::string& baseFolder);

// Start-up's resolution of the data location: the list file beside the executable, the
// probe of the single archive beside it or of every archive in the data folder, the
// archive kind's key, and the archive layer's extension, key and priority. Every failure
// shows one message box and answers -1; success answers 0.
// EngineSettings.exeFolder, dataFolderName, dataFolderPath and archiveExtension must be
// set; archiveExtension may change.
int App_LocateGameData();
