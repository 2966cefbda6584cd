// Text font faces, the five font slots and the font-handle table. The faces come from the
// game's settings with a default face per language; each language row lists faces that
// Windows systems of that language carry, tried in order, and ends on a face taken
// without a test, which the font layer resolves to an installed face of that language.

#include "text/TextFont.h"

#include <algorithm>
#include <cstddef>

#include "MdFont.h"
#include "data/BasicGameData.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "map/GameSystemState.h"

FontHandleCacheRecord FontHandleCache;

int (*Txt_IsFontNameInstalled)(const char* name, int charSet) = &MdLib::IsFontNameInstalled;

namespace {

std::uint8_t Option(std::size_t index)
{
    return index < BasicGameData.options.size() ? BasicGameData.options[index] : 0;
}

// The configured face of text font n (string settings 3 to 6); empty = the default face.
std::string ConfiguredFace(int font)
{
    const std::size_t index = static_cast<std::size_t>(BasicGameData_TextFirstFont + font);
    return index < BasicGameData.texts.size() ? BasicGameData.texts[index] : std::string();
}

// The faces tried for a font language code L (remainder of the signed byte modulo 100),
// the last one taken without a test. Empty for 8 and above: the default face stays.
std::vector<std::string> LanguageFaces(int language)
{
    if (language <= 1)
        return {"Yu Gothic UI", "Meiryo", "MS Gothic"};
    switch (language) {
    case 2:
        return {"Malgun Gothic", "Batang", "Gulim", "Malgun Gothic"};
    case 3:
        return {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體", "Microsoft JhengHei"};
    case 4:
        return {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体",
                "Microsoft YaHei"};
    case 5:
        return {"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System", "Arial"};
    case 6:
    case 7:
        return {"Segoe UI", "Times New Roman", "MS Serif", "Arial"};
    default:
        return {};
    }
}

void ChooseDefaultFace()
{
    const int language = static_cast<std::int8_t>(Option(BasicGameData_OptionCodePage)) % 100;
    const std::vector<std::string> row = LanguageFaces(language);
    if (row.empty())
        return;
    std::size_t i = 0;
    FontHandleCache.defaultFace = row[0];
    while (i + 1 < row.size() && Txt_IsFontNameInstalled(FontHandleCache.defaultFace.c_str(), -1) == 0)
        FontHandleCache.defaultFace = row[++i];
}

// The handle list of a key, grown so that it has an entry at pixelSize.
std::vector<std::int32_t>& HandleList(int face, int edge, int index, int pixelSize)
{
    std::vector<std::int32_t>& list = FontHandleCache.handles[static_cast<std::size_t>(face)]
                                                             [static_cast<std::size_t>(edge)]
                                                             [static_cast<std::size_t>(index)];
    if (list.size() <= static_cast<std::size_t>(pixelSize))
        list.resize(static_cast<std::size_t>(pixelSize) + 1, 0);
    return list;
}

}  // namespace

void Txt_SelectFontFaces()
{
    FontHandleCache.faces.resize(4);
    for (int font = 0; font < 4; ++font)
        FontHandleCache.faces[static_cast<std::size_t>(font)] = ConfiguredFace(font);
    MdLib::SetDefaultFontSize(10);
    MdLib::SetDefaultFontThickness(5);
    ChooseDefaultFace();
    FontHandleCache.textCodePage = Txt_CodePage;
    SystemState.slot4Face = FontHandleCache.defaultFace;
    MdLib::SetDefaultFontName(FontHandleCache.defaultFace.c_str(), Txt_CharSetUtf8);
    for (int font = 0; font < 4; ++font) {
        std::string& face = FontHandleCache.faces[static_cast<std::size_t>(font)];
        if (face.empty())
            face = FontHandleCache.defaultFace;
        FontHandleCache.charSets[static_cast<std::size_t>(font)] = Txt_CharSetUtf8;
    }
    FontCache_Clear();
    FontHandleCache.textScale = 100;
    switch (Option(14)) {
    case 0:
        FontHandleCache.plainType = MdLib::MD_FONTTYPE_ANTIALIASING_8X8;
        FontHandleCache.edgedType = MdLib::MD_FONTTYPE_ANTIALIASING_EDGE_8X8;
        FontHandleCache.smoothingFlag = 1;
        break;
    case 1:
        FontHandleCache.plainType = MdLib::MD_FONTTYPE_NORMAL;
        FontHandleCache.edgedType = MdLib::MD_FONTTYPE_EDGE;
        FontHandleCache.smoothingFlag = 0;
        break;
    case 2:
        FontHandleCache.plainType = MdLib::MD_FONTTYPE_NORMAL;
        FontHandleCache.edgedType = MdLib::MD_FONTTYPE_EDGE;
        FontHandleCache.textScale = 200;
        break;
    default:
        break;
    }
}

bool Txt_SetFontSlot(int slot, const std::string& name)
{
    if (slot >= 0 && slot < 5) {
        const std::size_t s = static_cast<std::size_t>(slot);
        if (SystemState.fontFaces.size() < 5)
            SystemState.fontFaces.resize(5);
        SystemState.fontFaces[s] = name;
        FontHandleCache.faces.resize(4);
        if (!name.empty() && Txt_IsFontNameInstalled(name.c_str(), Txt_CharSetUtf8) != 0) {
            SystemState.slotFlags[s] = 1;
            if (slot < 4)
                FontHandleCache.faces[s] = name;
            else
                SystemState.slot4Face = name;
        } else {
            SystemState.slotFlags[s] = -1;
            if (slot < 4) {
                const std::string configured = ConfiguredFace(slot);
                FontHandleCache.faces[s] = configured.empty() ? FontHandleCache.defaultFace : configured;
            } else {
                SystemState.slot4Face = FontHandleCache.defaultFace;
            }
        }
        if (name.empty())
            SystemState.slotFlags[s] = 0;
    }
    FontCache_Clear();
    return true;
}

std::int32_t FontCache_GetHandle(int face, int pixelSize, int thickness, int edge, int mode)
{
    face = std::clamp(face, 0, 3);
    edge = std::clamp(edge, 0, FontCache_EdgeWidths - 1);
    pixelSize = std::max(pixelSize, 0);
    MdLib::SetFontCacheCharCount(FontCache_GlyphCount);

    int plainType = FontHandleCache.plainType;
    int edgedType = FontHandleCache.edgedType;
    int index = FontHandleCache.smoothingFlag != 0 ? 1 : 0;
    if (mode == 0) {
        plainType = MdLib::MD_FONTTYPE_NORMAL;
        edgedType = MdLib::MD_FONTTYPE_EDGE;
        index = 0;
    } else if (mode == 1) {
        plainType = MdLib::MD_FONTTYPE_ANTIALIASING_8X8;
        edgedType = MdLib::MD_FONTTYPE_ANTIALIASING_EDGE_8X8;
        index = 1;
    }
    if (FontHandleCache.createdCount > FontCache_CreationLimit)
        FontCache_Clear();

    FontHandleCache.faces.resize(4);
    const std::size_t f = static_cast<std::size_t>(face);
    std::int32_t& entry = HandleList(face, edge, index, pixelSize)[static_cast<std::size_t>(pixelSize)];
    if (entry != 0)
        return entry;

    const int type = edge > 0 ? edgedType : plainType;
    const int charSet = FontHandleCache.charSets[f];
    auto create = [&]() {
        return MdLib::CreateFontToHandle(FontHandleCache.faces[f].c_str(), pixelSize, thickness, type, charSet, edge,
                                         0, -1);
    };
    std::int32_t handle = create();
    if (handle <= 0) {
        // Too many live fonts can make a creation fail: start over with an empty table.
        FontCache_Clear();
        handle = create();
        if (handle <= 0) {
            ErrWin_Show(true, FontHandleCache.faces[f], "This font was not generable.", "");
            FontHandleCache.faces[f] = FontHandleCache.defaultFace;
            handle = create();
        }
    }
    // The clear above emptied every list, so the entry is looked up again.
    std::int32_t& slot = HandleList(face, edge, index, pixelSize)[static_cast<std::size_t>(pixelSize)];
    slot = handle;
    FontHandleCache.createdCount += 1;
    return slot;
}

void FontCache_Clear()
{
    MdLib::DeleteAllFontHandles();
    FontHandleCache.createdCount = 0;
    for (auto& face : FontHandleCache.handles)
        for (auto& edge : face)
            for (auto& list : edge)
                list.assign(FontCache_ListLength, 0);
}

std::int32_t Txt_GetFontThickness()
{
    return SystemState.textThickness;
}

void Txt_InstallServices()
{
    SceneServices.Txt_SelectFontFaces = &Txt_SelectFontFaces;
}
