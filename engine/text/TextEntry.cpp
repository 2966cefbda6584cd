// The text entry over the library's key-input handles. The library copies a handle's text
// without a length, so the buffer is sized from the handle's own length first: four bytes
// for each UTF-16 unit covers any character code, and a bad handle copies nothing.

#include "text/TextEntry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "MdFont.h"
#include "MdInputString.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "text/TextFont.h"

namespace {

// The basic data's smoothing option: 0 antialiased text.
constexpr std::size_t SmoothingOption = 14;
constexpr int FontTypePlain = 0;
constexpr int FontTypeAntialiased = 2;

}  // namespace

std::int32_t TextEntry_Open(std::int32_t maxLength, bool allowCancel, const std::string* preset)
{
    const std::string face = FontHandleCache.faces.empty() ? std::string() : FontHandleCache.faces[0];
    MdLib::SetDefaultFontName(face.c_str(), -1);
    MdLib::SetDefaultFontSize(SystemState.systemTextSize * std::max(1, EngineSettings.pixelScale));
    MdLib::SetDefaultFontThickness(Txt_GetFontThickness());
    const bool smooth =
        BasicGameData.options.size() > SmoothingOption && BasicGameData.options[SmoothingOption] == 0;
    MdLib::SetDefaultFontType(smooth ? FontTypeAntialiased : FontTypePlain);
    MdLib::EnableImeInput(1);
    const int handle = MdLib::CreateKeyInputHandle(maxLength, allowCancel ? 1 : 0, 0, 0, 0, 0);
    if (handle <= 0)
        return -1;
    MdLib::SelectActiveKeyInput(handle);
    if (preset != nullptr)
        MdLib::StoreKeyInputText(preset->c_str(), handle);
    return handle;
}

int TextEntry_CopyText(std::string& text, std::int32_t handle)
{
    text.clear();
    const MdLib::KeyInputRecord* record = MdLib::GetKeyInputRecord(handle);
    if (record == nullptr)
        return -1;
    std::vector<char> buffer(static_cast<std::size_t>(std::max(0, record->length)) * 4 + 4, '\0');
    if (MdLib::CopyKeyInputText(buffer.data(), handle) != 0)
        return -1;
    text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return 0;
}

void TextEntry_InstallServices()
{
    EvServices.TextEntry_Open = &TextEntry_Open;
    EvServices.CopyKeyInputText = &TextEntry_CopyText;
    EvServices.QueryKeyInputDone = [](std::int32_t handle) { return MdLib::QueryKeyInputDone(handle); };
    EvServices.ReleaseKeyInputHandle = [](std::int32_t handle) { return MdLib::ReleaseKeyInputHandle(handle); };
}
