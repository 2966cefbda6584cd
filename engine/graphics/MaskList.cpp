// The mask-screen record: recording, clearing, stamping and the replay.

#include "graphics/MaskList.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "MdMask.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "graphics/GraphicCache.h"
#include "messages/MessageCatalogue.h"

// Keeps the mask screen together with a replayable log of what was drawn on it. Mask_LoadAndDraw
// opens the screen on first use, gets the mask through the name cache, stamps it and logs the
// stamp. Opening and clearing log a fill, which restarts the log, so a stored log begins with a
// fill. Mask_Recreate stops logging, drops the cache and the library's masks, reopens the screen,
// replays the log (reloading masks by name) and then resumes logging.
MaskListRecord MaskList;

namespace {

// The fill the opening of the mask screen and a clear record.
void RecordFill(int value)
{
    // Kind -1 ignores x, y and name: it discards the whole log and starts it again with this fill.
    Mask_ApplyEntry(-1, -1, -1, value, std::string());
}

void OpenIfNeeded()
{
    if (MaskList.MaskScreenOpen != 0)
        return;
    MdLib::OpenMaskScreen();
    MaskList.MaskScreenOpen = 1;
    // Logging a fill of 0 right after opening lets a replay start from the same blank screen.
    RecordFill(0);
}

// The cached mask of name, loaded (and a failure reported) on its first use.
int CachedMask(const std::string& name)
{
    const auto found = MaskList.cache.find(name);
    if (found != MaskList.cache.end())
        return found->second;
    int handle = -1;
    // Clears any earlier decoder reason, so the note below reports this load's reason only.
    Gfx_ForgetDecodeFailure();
    if (Gfx_IsNameInsideDataFolder(name))
        handle = MdLib::LoadMaskFile((EngineSettings.dataFolderPath + name).c_str());
    // A failed load is cached as -1 too, so a missing file is reported once; later stamps pass -1
    // to the library.
    MaskList.cache.emplace(name, handle);
    if (handle == -1) {
        Gfx_NoteDecodeFailure(EngineSettings.dataFolderPath + name);
        const std::string first = MsgCat_Lookup(u"■LoadGraphic error:以下のファイルが見つかりません");
        const std::string third =
            MsgCat_Lookup(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります");
        ErrWin_Show(true, first, name, third);
    }
    return handle;
}

int ToInt(std::int64_t value)
{
    // Saturates to the int range: x = 2,000,000,000 at pixel scale 2 gives 4,000,000,000, which is
    // stamped and logged as 2,147,483,647.
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

void Mask_ApplyEntry(int kind, int x, int y, int value, const std::string& name)
{
    if (MaskList.MaskRecording <= 0)
        return;
    if (kind == -1) {
        MaskList.entries.clear();
        MaskList.names.clear();
        MaskList.entries.push_back({MaskFillEntryMark, -1, value});
        MaskList.names.emplace_back();
    } else if (kind == 1) {
        MaskList.entries.push_back({x, y, value});
        MaskList.names.push_back(name);
    }
}

void Mask_ClearAll()
{
    // Handles of -1 are failed loads and have nothing to delete.
    for (const auto& [name, handle] : MaskList.cache) {
        if (handle != -1)
            MdLib::DeleteAnyHandle(handle);
    }
    MaskList.cache.clear();
    if (MaskList.MaskScreenOpen == 1) {
        MdLib::PaintMaskScreen(0);
        RecordFill(0);
    }
}

void Mask_LoadAndDraw(int x, int y, int mode, int centre, const std::string& name)
{
    OpenIfNeeded();
    const int handle = CachedMask(name);
    // In 64 bits: positions come from the game's variables and may be anything.
    std::int64_t atX = static_cast<std::int64_t>(x) * EngineSettings.pixelScale;
    std::int64_t atY = static_cast<std::int64_t>(y) * EngineSettings.pixelScale;
    if (centre == 1) {
        int width = 0;
        int height = 0;
        // Centring applies only when the size query returns 0. For example, a 64×32 mask at (100,
        // 50) with scale 1 is stamped at (68, 34).
        if (MdLib::QueryMaskSize(&width, &height, handle) == 0) {
            atX -= width / 2;
            atY -= height / 2;
        }
    }
    // Only x is raised. This keeps a stamp entry's x from ever equalling the fill mark -9999.
    atX = std::max<std::int64_t>(atX, MaskLowestStampX);
    // The screen is already open and the mask already loaded (and possibly reported) before an
    // invalid mode is refused.
    if (mode != 0 && mode != 1)
        return;
    const int stampX = ToInt(atX);
    const int stampY = ToInt(atY);
    MdLib::StampMaskOnMaskScreen(stampX, stampY, handle, mode);
    Mask_ApplyEntry(1, stampX, stampY, mode, name);
}

void Mask_Recreate()
{
    // With recording at 0, the replay cannot add to or restart the log it is walking.
    MaskList.MaskRecording = 0;
    MaskList.cache.clear();
    MdLib::CloseMaskScreen();
    MdLib::ReleaseAllMasks();
    MaskList.MaskScreenOpen = 0;
    MdLib::OpenMaskScreen();
    MaskList.MaskScreenOpen = 1;
    // entries and names are parallel, so names[i] is the file of stamp entry i.
    for (std::size_t i = 0; i < MaskList.entries.size(); ++i) {
        const MaskListEntry& entry = MaskList.entries[i];
        if (entry.x == MaskFillEntryMark) {
            MdLib::PaintMaskScreen(entry.value);
        } else {
            const int handle = CachedMask(MaskList.names[i]);
            MdLib::StampMaskOnMaskScreen(entry.x, entry.y, handle, entry.value);
        }
    }
    MaskList.MaskRecording = 1;
}
