#pragma once

// Save files: their names, the 20-byte scrambled header, the frame around the saved
// components (start tag, title, format version ... end tag) and the one safe way a save
// reaches the disk.
//
// A save file, all integers little-endian:
//   0..19  header: byte 0, 3, 9 the three scramble seeds, byte 2 the 8-bit sum of the
//          plain bytes from 20 to the end, byte 6 'U' (texts are UTF-8), byte 8 0; the
//          other bytes are filler
//   20     start tag 0x19
//   21     u16 title length L counting its NUL, L title bytes, u16 format version (140)
//   ...    the components (map with events, system state, variables, player, pictures,
//          variable database, replay block)
//   last   end tag 0x19
// Everything from byte 20 on is scrambled with the three seeds; three 0 seeds mean a
// plain file whose sum is never tested.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int Save_HeaderSize = 20;
inline constexpr std::uint8_t Save_FrameTag = 0x19;
inline constexpr std::uint8_t Save_Utf8Flag = 'U';
// The format this player writes; files up to it are read.
inline constexpr std::int32_t Save_FormatWritten = 140;
// Bytes that may stay unread after the last component before a file counts as broken.
inline constexpr std::int32_t Save_SlackBytes = 200;
// Files larger than this are broken without being read (the cursor counts in int32).
inline constexpr std::int64_t Save_MaxFileBytes = 0x7FFFFFFF;
inline constexpr const char Save_DefaultBaseName[] = "Save/SaveData";

// The game folder that save names start with (UTF-8, "/"-separated, ending with "/").
const std::string& Save_GameFolder();

// The name part of a save: slot above 0 formats the base name with "%s%.2i.sav", slot 0
// is the base name itself. A negative slot names no file: false (a save refuses it, a
// load fails).
bool Save_NamePart(std::int32_t slot, const std::string& baseName, std::string& namePart);
// The full name: the game folder followed by the name part ("" for a negative slot). The
// store keeps its snapshots and flags under this name.
std::string Save_FullName(std::int32_t slot, const std::string& baseName);

// ---- the frame ----

// At the SaveStreamCursor: u16 L = title length + 1, the title with its NUL, u16 140;
// SaveFormatVersion becomes 140 and SaveTextIsUtf8 true. Follows the cursor's
// measure-only mode. True.
bool Save_WriteTitleAndVersion();

// Why a frame's identity was refused.
enum class SaveIdentity {
    Accepted,
    Truncated,     // the file ends inside the title or the version (overrun raised)
    AnotherGame,   // another game's title
    NewerFormat,   // a version above 140 (as a signed 16-bit value)
};

// Reads the title and the version at the SaveStreamCursor (just after the start tag).
// The title is converted from the data code page when SaveTextIsUtf8 is false; the
// version becomes SaveFormatVersion. A title that is not the game's, or a newer
// version, renames the file currentName to currentName + ".anotherGame" (Save_MoveAside)
// and reports it with the new name in the error window.
SaveIdentity Save_CheckIdentity(const std::string& currentName);

// Renames a refused or broken file to name + suffix, appending "x" while the target
// exists, at most DataFile_BrokenRenameAttempts names. Answers the name it got, or ""
// when no rename succeeded.
std::string Save_MoveAside(const std::string& fullName, const std::string& suffix);

// Seals a serialised frame in place: bytes 20 .. length - 1 are the plain frame
// (start tag to end tag). Seeds the scrambling generator with timeSeed, draws three seeds
// (generator >> 4, as bytes; all three drawn again once when all are 0), stores the
// 8-bit sum of the plain bytes and scrambles, then fills header bytes 0..19 with
// (generator >> 8) as bytes and sets byte 0, 3, 9 to the seeds, byte 2 to the sum, byte
// 8 to 0 and byte 6 to 'U'. length must be at least 20 and within bytes.
void Save_SealFrame(std::vector<std::uint8_t>& bytes, std::int32_t length, std::uint32_t timeSeed);

// Opens a sealed file's bytes in place: descrambles bytes 20 .. size - 1 with the header
// seeds (nothing for three 0 seeds) and sets SaveTextIsUtf8 from byte 6.
// bodySum, when given, receives the 8-bit sum of the descrambled bytes 20 .. size - 1
// (taken on the way; 0 for a plain file). False when the file is shorter than its header.
bool Save_OpenFrame(std::vector<std::uint8_t>& bytes, std::uint8_t* bodySum = nullptr);
// The 8-bit sum of bytes 20 .. end - 1.
std::uint8_t Save_FrameSum(const std::vector<std::uint8_t>& bytes, std::int32_t end);

// ---- the safe write ----

// Writes bytes as the file fullName (UTF-8, inside the game folder) so that a failure
// never loses the previous save: the folders of the name are created, the free space is
// checked (fewer than size - 200 free bytes refuse the write), the bytes go to a
// temporary file beside the target ("<name>.writing"), every write, the flush and the
// close are checked, and the temporary file then replaces the target in one
// write-through move. On any failure the temporary file is deleted, the old file stays
// as it was and false is answered; with showErrors the failure is reported in the error
// window (too little space: the disk-space text with the flush flag; any other: the
// write-failure text with the full name). The game folder is the current folder
// afterwards.
bool Save_WriteBytesSafely(bool showErrors, const std::string& fullName, const std::vector<std::uint8_t>& bytes,
                           std::size_t size);

// The suffix of the temporary file of a safe write.
inline constexpr const char Save_TemporarySuffix[] = ".writing";

// Test seam of the safe write: the step named here fails as if the system refused it
// (the real handle is still closed). None in the game.
enum class SaveWriteFault { None, FreeSpace, Create, Write, Flush, Close, Rename };
extern SaveWriteFault Save_WriteFaultForTest;

// ---- writing a snapshot ----

struct GameSnapshot;

// Keeps the SaveStreamCursor and the save format of a load in progress while another
// write runs (the error window's flush during a failing load): everything is put back
// when the keeper goes.
struct SaveStreamKeeper {
    SaveStreamKeeper();
    ~SaveStreamKeeper();
    SaveStreamKeeper(const SaveStreamKeeper&) = delete;
    SaveStreamKeeper& operator=(const SaveStreamKeeper&) = delete;

private:
    struct Kept;
    Kept* kept_;
};

// Serialises the snapshot's frame (start tag to end tag, offset 20 on) into bytes: one
// measuring pass, then one buffer of that length plus 100 zero bytes. length is the file
// length. Sets the snapshot's saved flag. False when the frame would not fit the cursor's
// 32-bit positions.
bool Save_SerialiseSnapshot(GameSnapshot& snapshot, std::vector<std::uint8_t>& bytes, std::int32_t& length);

// Writes the store's snapshot of fullName (created empty when absent) to its file through
// the safe write, with a cursor of its own. On success the name is flagged loaded, not
// missing, pending 0.
bool Save_WriteFile(bool showErrors, const std::string& fullName);

// Writes every snapshot flagged pending (in name order, errors not shown), then forgets
// all pending flags. Nothing pending: nothing is done and nothing allocated.
void Save_FlushPending();

// Saves the running game. During replay playback nothing is saved and the answer is
// true. A slot-0 name containing ':' or ".." is refused: false, with the test-play report
// in test play. A negative slot is refused too: false, reported with the slot in test
// play and written to the debug log outside it. Otherwise the running game is captured into the
// name's snapshot, the slot becomes the running state's last slot, and the snapshot is
// written with errors shown.
bool Save_SaveToFile(std::int32_t slot, const std::string& baseName);

// Fills SceneServices.Save_FlushPending and Snapshot_Reset (pending writes flushed, then
// the store replaced).
void Save_InstallServices();

// ---- reading a file into its snapshot ----

// How reading a save file into its snapshot ended.
enum class SaveReadResult {
    Loaded,
    Missing,     // the file could not be opened (flagged missing; nothing shown)
    Truncated,   // the file ends before the start tag, inside the title or version, or
                 // before the end tag (nothing shown)
    Refused,     // another game's or a newer format's file (moved aside and reported)
    Broken,      // a wrong tag, an overrun inside a component, more than 200 bytes left,
                 // or a file over 2 GiB: moved to ".broken" and reported
};

// Reads the file fullName whole into the store's snapshot of that name (reset first; the
// running game is not touched) and checks it whole: tags, identity, overrun, bytes left.
// The component readers run with the file's format and text converter, restored after.
// On Loaded the snapshot's saved flag is 1, the name is flagged loaded and, for a
// scrambled file, the sum of bytes 20 through the end tag is compared with byte 2: a
// mismatch moves the file to ".broken", reports it and ends the process with exit code 1.
// On Broken the snapshot is reset to empty. A name flagged loaded before keeps its
// snapshot and its mark whenever the read fails. When fileBytes is given it receives the
// plain file on Loaded.
SaveReadResult Save_ReadIntoSnapshot(const std::string& fullName, std::vector<std::uint8_t>* fileBytes = nullptr);

// The load without flags: a name flagged loaded answers true and one flagged missing
// false, without touching the disk; otherwise Save_ReadIntoSnapshot. A negative slot
// fails.
bool Save_LoadSnapshot(std::int32_t slot, const std::string& baseName);

// Loads a save. With neither flag: Save_LoadSnapshot. With applyToGame the file is read
// and checked whole into its snapshot first; only then is the running game emptied (music
// and sounds stopped, graphics, fonts and icons, databases renewed; in test play the
// common events read again) and the same bytes read into it (Snap_ApplyToGame); the
// running game then waits for the scene's resume step (Runtime.PostLoadPending,
// Ev_LoadedThisFrame), the slot becomes its last slot and the store is cleared. The interpreter that asked may be gone afterwards. With startReplay the
// snapshot's replay log becomes the running one, replay playback starts and the scene
// restarts the game. A file that fails leaves the running game as it was: false. A file
// without variable-database types cannot be run: applied, it ends the game with its
// report (scene index -1) before anything of it is read into the running game; false.
bool Save_LoadFromFile(std::int32_t slot, bool applyToGame, bool startReplay, const std::string& baseName);
