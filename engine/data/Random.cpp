/*
 * Keeps one process-wide Park-Miller state that every draw, seed query and seed change goes
 * through, seeded once from the millisecond clock. A fresh replay log stores that seed first, then
 * run-length entries of frame count and button mask. Playback re-seeds from that entry and
 * consumes the runs frame by frame, counting each code down in place. The save block writes and
 * reads the same code and value pairs through the SaveStreamCursor.
 */
#include "data/Random.h"

#include <mutex>
#include <string>

#include "MdSystem.h"
#include "data/DataFile.h"
#include "data/ErrorLog.h"
#include "messages/MessageCatalogue.h"

ReplayLog Replay_Log{ReplayLog::EmptyTag{}};
bool ReplayEnded = false;

namespace {

constexpr std::uint64_t RngModulus = 2147483647u;   // 2^31 - 1
constexpr std::uint64_t RngMultiplier = 16807u;
constexpr std::uint32_t RngDrawLimit = 2000000000u;

std::uint32_t RngState = 0;
std::once_flag RngSeeded;

std::uint32_t TickCount()
{
    return static_cast<std::uint32_t>(MdLib::GetMillisecondCount());
}

void SeedOnFirstUse()
{
    // Only the first call reaches the clock here; later calls, set-seed ones included, leave the
    // seeding alone.
    std::call_once(RngSeeded, [] { RngState = TickCount(); });
}

// Each "%d" of a catalogue text, in order, replaced by the next value.
std::string FormatInts(const char* format, std::initializer_list<std::int32_t> values)
{
    std::string text = format;
    std::size_t from = 0;
    for (const std::int32_t value : values) {
        const std::size_t at = text.find("%d", from);
        if (at == std::string::npos)
            break;
        const std::string digits = std::to_string(value);
        text.replace(at, 2, digits);
        from = at + digits.size();
    }
    return text;
}

}  // namespace

// ---- generator ----

int Rng_Generate(int mode, int value)
{
    SeedOnFirstUse();
    std::uint32_t result;
    if (mode == Rng_ModeDraw) {
        // The product fits 64 bits, since a 32-bit state times 16807 stays under 2^47. Example:
        // state 1 draws 16807, and 16807 draws 282475249.
        std::uint64_t x = (static_cast<std::uint64_t>(RngState) * RngMultiplier) % RngModulus;
        // Values above 2,000,000,000 are redrawn rather than clipped, so the sequence itself skips
        // them.
        while (x > RngDrawLimit)
            x = (x * RngMultiplier) % RngModulus;
        result = static_cast<std::uint32_t>(x);
    } else if (mode == Rng_ModeSetSeed) {
        result = static_cast<std::uint32_t>(value);
    } else {
        result = RngState;
    }
    // This holds in every mode, so a get-seed that finds a zero state also moves the state to the
    // clock.
    if (result == 0)
        result = TickCount();
    RngState = result;
    return static_cast<int>(result);
}

// ---- replay ----

ReplayLog::ReplayLog()
{
    // The seed entry comes first, so ReplayLog_StartPlayback finds it as the first code 250.
    codes.push_back(Replay_CodeSeed);
    values.push_back(Rng_Generate(Rng_ModeGetSeed));
}

void ReplayLog_FlushRun(ReplayLog& log)
{
    if (log.pendingCount == 0)
        return;
    log.codes.push_back(static_cast<std::uint8_t>(log.pendingCount));
    log.values.push_back(log.pendingState);
    log.pendingCount = 0;
    log.pendingState = 0;
}

void ReplayLog_RecordFrame(ReplayLog& log, std::uint8_t mask)
{
    // A pendingCount of 0 means no run is open, so a mask of 0 on the first frame still starts a
    // run.
    if (log.pendingCount != 0 && mask == log.pendingState) {
        ++log.pendingCount;
        // Example: mask 3 held for 241 frames closes the entry (240, 3) at frame 240. The next
        // frame starts a new run of 1, because pendingCount is 0 again.
        if (log.pendingCount >= Replay_RunLimit)
            ReplayLog_FlushRun(log);
        return;
    }
    ReplayLog_FlushRun(log);
    log.pendingState = mask;
    log.pendingCount = 1;
}

void ReplayLog_StartPlayback(ReplayLog& log)
{
    // Only the first seed entry counts.
    for (std::size_t i = 0; i < log.codes.size() && i < log.values.size(); ++i) {
        if (log.codes[i] == Replay_CodeSeed) {
            Rng_Generate(Rng_ModeSetSeed, log.values[i]);
            break;
        }
    }
    log.readPosition = 0;
    log.framesPlayed = 0;
    ReplayEnded = false;
}

void Replay_NextFrameInput(ReplayLog& log, std::uint8_t outputs[8])
{
    // Cleared first so that every exit, the end of the codes included, leaves no buttons from an
    // earlier frame.
    for (int i = 0; i < 8; ++i)
        outputs[i] = 0;
    const auto count = static_cast<std::int64_t>(log.codes.size());
    while (log.readPosition >= 0 && log.readPosition < count) {
        const std::size_t at = static_cast<std::size_t>(log.readPosition);
        const std::uint8_t code = log.codes[at];
        // When values is shorter than codes, the missing entries read as 0.
        const std::int32_t value = at < log.values.size() ? log.values[at] : 0;
        if (code == Replay_CodeSeed) {
            // Playback seeds the generator itself at the restart; here the seed is only read.
            (void)Rng_Generate(Rng_ModeGetSeed);
            ++log.readPosition;
        } else if (code == Replay_CodeSeedCheck) {
            const int current = Rng_Generate(Rng_ModeGetSeed);
            // Checks at read positions 0 to 9 are read and passed over without a comparison.
            if (log.readPosition >= Replay_SeedCheckStart && current != value)
                ErrWin_Show(true, FormatInts(MsgCat_Lookup(u"乱数シードが違います 保存=%d 現在=%d"), {value, current}),
                            "", "");
            ++log.readPosition;
        } else if (code >= 1 && code < Replay_CodeSeed) {
            // Example: value 5 sets outputs 0 and 2 to 1, and a zero mask leaves all eight at 0.
            if (value != 0) {
                for (int i = 0; i < 8; ++i)
                    outputs[i] = static_cast<std::uint8_t>((value >> i) & 1);
            }
            // The read position stays put, so code 3 yields three frames. Once the code reaches 0,
            // it falls to the skip branch and the position moves on.
            log.codes[at] = static_cast<std::uint8_t>(code - 1);
            ++log.framesPlayed;
            return;
        } else {
            ++log.readPosition;
        }
    }
    // Reached only when no run with frames left remains from the read position onward.
    ErrWin_Show(true, MsgCat_Lookup(u"リプレイデータが終了しました"), "", "");
    ReplayEnded = true;
    ++log.framesPlayed;
}

void ReplayLog_WriteSave(const ReplayLog& log)
{
    SaveStreamCursor.WriteByte(1);
    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(log.codes.size()));
    for (std::size_t i = 0; i < log.codes.size(); ++i) {
        const std::uint8_t code = log.codes[i];
        const std::int32_t value = i < log.values.size() ? log.values[i] : 0;
        SaveStreamCursor.WriteByte(code);
        // Run values are masks that fit in a byte, while seed codes and 252 to 255 keep the full
        // int.
        if (code < Replay_CodeSeed)
            SaveStreamCursor.WriteByte(static_cast<std::uint8_t>(value));
        else
            SaveStreamCursor.WriteInt32(value);
    }
}

bool ReplayLog_ReadSave(ReplayLog& log)
{
    SaveStreamCursorRecord& cursor = SaveStreamCursor;
    std::uint8_t present = 0;
    if (!cursor.ReadByte(present))
        return false;
    if (present != 1)
        return true;
    std::int32_t rawCount = 0;
    if (!cursor.ReadInt32(rawCount))
        return false;
    // Every entry takes at least two bytes: a count the data cannot hold is refused before
    // anything is sized from it.
    const std::uint32_t count = static_cast<std::uint32_t>(rawCount);
    const std::int64_t left = static_cast<std::int64_t>(cursor.size) - cursor.offset;
    // A negative raw count turns into a huge unsigned one. For example, -1 gives 4294967295, whose
    // 8589934590 bytes exceed any remaining data.
    if (static_cast<std::int64_t>(count) * 2 > left) {
        cursor.overrun = 1;
        return false;
    }
    std::vector<std::uint8_t> codes(count);
    std::vector<std::int32_t> values(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!cursor.ReadByte(codes[i]))
            return false;
        if (codes[i] < Replay_CodeSeed) {
            std::uint8_t small = 0;
            if (!cursor.ReadByte(small))
                return false;
            values[i] = small;
        } else if (!cursor.ReadInt32(values[i])) {
            return false;
        }
    }
    // Moved in only after every entry has been read, so a short read leaves the log as it was.
    log.codes = std::move(codes);
    log.values = std::move(values);
    return true;
}

void ReplayLog_Destroy(ReplayLog& log)
{
    // Swapping with empty vectors releases their capacity, which clear would keep.
    std::vector<std::uint8_t>().swap(log.codes);
    std::vector<std::int32_t>().swap(log.values);
}
