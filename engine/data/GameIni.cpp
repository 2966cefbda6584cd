#include "data/GameIni.h"

#include "Win32.h"
#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/DataLocation.h"
#include "data/EngineSettings.h"
#include "data/TextUtil.h"
#include "messages/MessageCatalogue.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char GameIniFileName[] = "Game.ini";

// The file as written, before the message catalogue translates its comment. The keys and
// their order are fixed; only the comment after "SEandBGM" differs between languages.
constexpr char16_t GameIniTemplate[] = u"[DEFAULT]\r\n"
                                       u"Start=%d\n"
                                       u"SoftModeFlag=%d\n"
                                       u"WindowModeFlag=%d\n"
                                       u"SEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n"
                                       u"FrameSkip=%d\n"
                                       u"Proxy=%s\n"
                                       u"ProxyPort=%s\n"
                                       u"ScreenShotFlag=%d\n"
                                       u"F12_Reset=%d\n"
                                       u"Display_Number=%d\n"
                                       u"Old_DirectX_Use=%d\n"
                                       u"ClipBoard_Use=%d\n"
                                       u"MainText_to_ClipBoard=%d\n"
                                       u"SelectedText_to_ClipBoard_F2=%d\n";

// The value of a key: the text after the first "key=" up to the next line feed (or the
// end of the text); absent when the key is not there.
bool FindValue(std::string_view text, std::string_view key, std::string_view& value)
{
    const std::string needle = std::string(key) + "=";
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos)
        return false;
    const std::size_t start = at + needle.size();
    const std::size_t end = text.find('\n', start);
    value = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return true;
}

// A number read from the first `width` characters of the value (0: the whole line).
int ReadNumber(std::string_view text, std::string_view key, std::size_t width, int fallback)
{
    std::string_view value;
    if (!FindValue(text, key, value))
        return fallback;
    return Str_ParseIntSaturating(width == 0 ? value : value.substr(0, width));
}

// A text: the line less the carriage return of a CR LF line end. A line without one (the
// last line of a file without a final line end, or a line ended by a bare line feed) is
// taken whole: its last character is part of the value.
std::string ReadText(std::string_view text, std::string_view key)
{
    std::string_view value;
    if (!FindValue(text, key, value))
        return std::string();
    if (!value.empty() && value.back() == '\r')
        value.remove_suffix(1);
    return std::string(value);
}

// The template with each "%d" and "%s" replaced, in order, by the next value ("%%" is
// "%"). The template is ours; the texts filled in are never read as formats.
struct FillValue {
    int number = 0;
    const std::string* text = nullptr;
};

std::string FillTemplate(std::string_view format, const std::vector<FillValue>& values)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const char kind = format[i + 1];
        if (kind == '%') {
            out += '%';
            ++i;
        } else if (kind == 'd' || kind == 's') {
            if (next < values.size()) {
                const FillValue& value = values[next++];
                out += value.text != nullptr ? *value.text : std::to_string(value.number);
            }
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void Ini_Read(int& start, int& softModeFlag, int& windowModeFlag, int& seAndBgm, int& frameSkip)
{
    std::string text;
    {
        std::vector<std::uint8_t> storage;
        if (DataFile_ReadWhole(File_ExeFolder() + GameIniFileName, storage) == DataFileLoadResult::Ok) {
            const std::size_t limit = std::min<std::size_t>(storage.size(), GameIni_ReadLimit);
            const auto nul = std::find(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(limit), 0);
            text.assign(storage.begin(), nul);
        }
        DataFileCursor.Detach();
    }
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());

    EngineSettingsRecord& settings = EngineSettings;
    start = ReadNumber(text, "Start", 0, 0);
    softModeFlag = ReadNumber(text, "SoftModeFlag", 1, 0);
    windowModeFlag = ReadNumber(text, "WindowModeFlag", 2, 1);
    seAndBgm = ReadNumber(text, "SEandBGM", 1, 3);
    frameSkip = ReadNumber(text, "FrameSkip", 1, 0);
    settings.proxy = ReadText(text, "Proxy");
    settings.proxyPort = ReadText(text, "ProxyPort");
    settings.screenShotFlag = ReadNumber(text, "ScreenShotFlag", 1, 1);
    settings.f12Reset = ReadNumber(text, "F12_Reset", 1, 1);
    settings.displayNumber = ReadNumber(text, "Display_Number", 1, 0);
    settings.oldDirectXUse = ReadNumber(text, "Old_DirectX_Use", 1, 0);
    settings.clipboardUse = ReadNumber(text, "ClipBoard_Use", 1, 1);
    settings.mainTextToClipboard = ReadNumber(text, "MainText_to_ClipBoard", 1, 0);
    settings.selectedTextToClipboardF2 = ReadNumber(text, "SelectedText_to_ClipBoard_F2", 1, 0);
}

int Ini_Write(int start, int frameSkip)
{
    const EngineSettingsRecord& settings = EngineSettings;
    std::string format = MsgCat_Lookup(GameIniTemplate);
    // Without a catalogue text (no message language) the file would lose every setting:
    // write the keys with their Japanese comment instead.
    if (format == MsgCat_ErrorString)
        format = Str_WideToUtf8(GameIniTemplate);
    const std::string filled = FillTemplate(format, {{start},
                                                     {settings.softModeFromRenderer ? 0 : settings.softMode},
                                                     {settings.windowMode},
                                                     {settings.soundMode},
                                                     {frameSkip},
                                                     {0, &settings.proxy},
                                                     {0, &settings.proxyPort},
                                                     {settings.screenShotFlag},
                                                     {settings.f12Reset},
                                                     {settings.displayNumber},
                                                     {settings.oldDirectXUse},
                                                     {settings.clipboardUse},
                                                     {settings.mainTextToClipboard},
                                                     {settings.selectedTextToClipboardF2}});
    // Windows text mode: every line feed reaches the disk as carriage return and line feed.
    std::string bytes;
    bytes.reserve(filled.size() + 32);
    for (const char c : filled) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }

    const std::u16string path = File_ExeFolderWide() + u"Game.ini";
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = file != INVALID_HANDLE_VALUE;
    if (written) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD count = 0;
            if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count, nullptr) ||
                count == 0) {
                written = false;
                break;
            }
            done += count;
        }
        CloseHandle(file);
    }
    if (!written) {
        App_ShowMessageBox(MsgCat_Lookup(u"書き込みエラー"),
                           MsgCat_Lookup(u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"));
        return 0;
    }
    return 1;
}

bool Ini_ClipboardCopyEnabled()
{
    return EngineSettings.clipboardUse >= 1 && EngineSettings.mainTextToClipboard >= 1;
}
