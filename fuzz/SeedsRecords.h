// Seeds of the targets of the game-state save records (save_records), the DIB blits of
// gdi32 (dib) and the text layout (text_layout), written by our own writers: the records'
// save writers through the save stream, BITMAPINFO headers laid out field by field as the
// library fills them, and control sequences made by the message-text expander. The seed
// maker calls SeedsRecords::Write with its writer of one seed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "data/DataFile.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/MoveRoute.h"
#include "picture/Picture.h"
#include "picture/PictureSave.h"

namespace SeedsRecords {

using Bytes = std::vector<std::uint8_t>;
using SeedWriter = std::function<void(const std::string& target, const std::string& name, const Bytes& bytes)>;

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes Le16(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

inline Bytes Le32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The bytes a save writer produces, measured first and then written.
template <typename Writer>
Bytes Saved(Writer write)
{
    SaveStreamCursor = SaveStreamCursorRecord{};
    SaveStreamCursor.measureOnly = 1;
    write();
    Bytes bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
    SaveStreamCursor = SaveStreamCursorRecord{};
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
    write();
    SaveStreamCursor = SaveStreamCursorRecord{};
    return bytes;
}

// ---- save records ----

inline GameSystemState SomeSystemState()
{
    GameSystemState s;
    s.flagBytes = {3, 4};
    s.playTimeSeconds = 3600;
    s.tone = {-100, 0, 50};
    s.toneFadeLeft = 4;
    s.panorama = {3, -2, 1};
    s.partyGraphics = {"CharaChip/a.png", "CharaChip/\xE6\x97\xA5.png"};
    s.followerDisplay = {1, -1, -2, 0, 3, 9};
    s.messagePrefix = "<";
    s.messageSuffix = std::string("\\c[2]") + TextCode_MakeSequence(TextSeq_Colour, 3);
    s.bgmFile = "BGM/a.ogg";
    s.panoramaFile = "Picture/p.png";
    s.keptStrings = {"one", "two", "three"};
    s.tileMode = 1;
    s.mapHue = 30;
    s.mapHsbLeft = 5;
    s.savedLanguage = 1;
    s.unnamedString = "unnamed";
    s.fontFaces = {"Face A", "", "Face C", "", "Face E", "Face F"};
    return s;
}

inline Game_Character SomeCharacter()
{
    Game_Character c;
    c.characterId = 7;
    c.posX = 12;
    c.posY = 9;
    c.pageGraphic = 44;
    c.ResolveChipFile("heroT.png");
    c.opacity = 128;
    c.direction = 8;
    c.forcedRoute = 1;
    c.route.b0 = 1;
    c.route.commands.push_back(MoveRouteCommand{3, {1, -2}, "go"});
    c.savedRoute.commands.push_back(MoveRouteCommand{17, {2, 3}, ""});
    c.moveType = 2;
    c.routeIndex = 1;
    c.extraValues = {5, -6};
    c.blinkPeriod = 10;
    c.fadeTicks = 30;
    c.SetOverlayGraphic("hat.png", 2);
    c.offsetX = 5;
    c.drawSwitch = 1;
    c.restPattern = 2;
    c.pageDirection = 6;
    return c;
}

inline Bytes PictureListBytes();

inline void RecordSeeds(const SeedWriter& seed)
{
    // First byte: the record (0 system state, 1 character, 2 player, 3 map, 4 pictures);
    // second: the version (0x40 the current one, else 90 + low six bits), bit 7 code page.
    const std::uint8_t current = 0x40;
    const std::uint8_t version120 = 120 - 90;
    const GameSystemState state = SomeSystemState();
    const Bytes stateBytes = Saved([&] { SysState_SaveWrite(state); });
    seed("save_records", "system-state", Join({{0, current}, stateBytes}));
    seed("save_records", "system-state-120", Join({{0, version120}, stateBytes}));
    seed("save_records", "system-state-code-page", Join({{0, current | 0x80}, stateBytes}));

    const Game_Character character = SomeCharacter();
    seed("save_records", "character", Join({{1, current}, Saved([&] { character.SaveWrite(); })}));

    Player_Reset();
    Game_Player& player = Player_Get();
    player.posX = 10;
    player.posY = 10;
    player.SyncFollowers();
    player.followers[2].posX = 33;
    player.trail[0] = 6;
    player.shiftHistX = {3, -2};
    player.shiftHistY = {0, 5};
    const Bytes playerBytes = Saved([&] { player.SaveWrite(); });
    Player_Reset();
    seed("save_records", "player", Join({{2, current}, playerBytes}));
    seed("save_records", "player-111", Join({{2, 111 - 90}, playerBytes}));

    MapState& map = Map_Current();
    map = MapState{};
    map.mapNumber = 4;
    map.scrollX = 12;
    map.mapData.header.width = 3;
    map.mapData.header.height = 2;
    MapData_ResizeLayers(map.mapData);
    map.mapData.layers[0][1][1] = 77;
    map.mapData.layers[2][2][0] = 250003;
    map.baseTileFile = "base.png";
    map.autotileFiles[30] = "auto31.png";
    map.tileFlags = {1, 2, 3};
    MapEventData record;
    record.id = 0;
    record.x = 2;
    record.y = 1;
    map.events.emplace_back(4, record);
    map.events[0].ResolveChipFile("npc.png");
    map.zoom = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    map.reserved = {42};
    const Bytes mapBytes = Saved([] { Map_SaveWriteEvents(); });
    map = MapState{};
    seed("save_records", "map", Join({{3, current}, mapBytes}));
    seed("save_records", "map-130", Join({{3, 130 - 90}, mapBytes}));

    seed("save_records", "pictures", Join({{4, current}, PictureListBytes()}));
    seed("save_records", "pictures-116", Join({{4, 116 - 90}, PictureListBytes()}));
}

// A picture list as a save holds it: an image picture of the text layout target's image
// in two parts, cut; a string picture with a colour code; a removed picture.
inline Bytes PictureListBytes()
{
    PictureList list;
    Picture image;
    Picture_Construct(image);
    image.id = 3;
    image.source = "Picture/a.png";
    image.splitX = 2;
    image.splitY = 1;
    image.zoomX = 150;
    image.filters = {{1, 2, 3}, {}};
    image.cut = 1;
    image.cutWidth = 4;
    image.cutHeight = 5;
    Picture text;
    Picture_Construct(text);
    text.id = 9;
    text.isStringPicture = 1;
    text.textLayout.sourceText = "Hello " + TextCode_MakeSequence(TextSeq_Colour, 2) + "there";
    Picture removed;
    Picture_Construct(removed);
    removed.id = 12;
    removed.removed = 1;
    removed.source = "gone.png";
    list.pictures = {image, text, removed};
    return Saved([&] { PicList_SaveWrite(list); });
}

// ---- DIBs ----

// One input of the dib target: mode, the header's fields, its table, the call's eight
// words and the pixel bytes (see fuzz_dib.cpp).
struct DibInput {
    std::uint8_t mode = 0;
    std::uint8_t headerSize = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bits = 32;
    std::uint8_t compression = 0;   // BI_RGB
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> table;
    std::int32_t words[8] = {};
    Bytes pixels;

    Bytes Encode() const
    {
        Bytes out = Join({{mode, headerSize}, Le32(static_cast<std::uint32_t>(width)),
                          Le32(static_cast<std::uint32_t>(height)), Le16(bits), {compression}, Le32(colorsUsed)});
        out.resize(out.size() + (headerSize > 40 ? headerSize - 40u : 0u), 0);
        for (const std::uint32_t entry : table)
            out = Join({out, Le32(entry)});
        for (const std::int32_t word : words)
            out = Join({out, Le32(static_cast<std::uint32_t>(word))});
        return Join({out, pixels});
    }
};

// Rows of a w x h DIB of the given bits in storage order, each padded to 4 bytes, with a
// pattern.
inline Bytes DibPixels(int width, int height, int bits)
{
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
    Bytes out(stride * static_cast<std::size_t>(height < 0 ? -height : height));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return out;
}

inline void DibSeeds(const SeedWriter& seed)
{
    // The way the library presents its software screen: a whole 32-bit top-down frame.
    DibInput frame;
    frame.width = 8;
    frame.height = -6;
    frame.words[2] = 8;
    frame.words[3] = 6;
    frame.words[7] = 6;
    frame.pixels = DibPixels(8, 6, 32);
    seed("dib", "set-bits-32-top-down", frame.Encode());
    frame.mode = 0 | 4;
    seed("dib", "set-bits-32-window", frame.Encode());

    DibInput stretch;
    stretch.mode = 1 | (1 << 3);
    stretch.width = 5;
    stretch.height = 3;
    stretch.bits = 24;
    stretch.words[0] = -1;
    stretch.words[1] = 1;
    stretch.words[2] = -9;   // mirrored across
    stretch.words[3] = 7;
    stretch.words[4] = 1;
    stretch.words[5] = 0;
    stretch.words[6] = 4;
    stretch.words[7] = 3;
    stretch.pixels = DibPixels(5, 3, 24);
    seed("dib", "stretch-24-bottom-up-mirrored", stretch.Encode());

    DibInput fields;
    fields.mode = 1 | (2 << 3);
    fields.width = 3;
    fields.height = -2;
    fields.bits = 16;
    fields.compression = 3;   // BI_BITFIELDS
    fields.table = {0xF800, 0x07E0, 0x001F};
    fields.words[2] = 6;
    fields.words[3] = 4;
    fields.words[6] = 3;
    fields.words[7] = 2;
    fields.pixels = DibPixels(3, 2, 16);
    seed("dib", "stretch-16-bit-fields", fields.Encode());

    DibInput palette;
    palette.mode = 0 | (3 << 3);
    palette.width = 9;
    palette.height = 4;
    palette.bits = 4;
    palette.colorsUsed = 3;
    palette.table = {0x000000, 0xFF8000, 0x0080FF};
    palette.words[0] = 2;
    palette.words[2] = 9;
    palette.words[3] = 4;
    palette.words[6] = 1;   // scans 1 to 2 of 4
    palette.words[7] = 2;
    palette.pixels = DibPixels(9, 2, 4);
    seed("dib", "set-bits-4-palette-scans", palette.Encode());

    DibInput mono;
    mono.mode = 1 | 4;
    mono.headerSize = 124;   // a larger header: the table starts after it
    mono.width = 17;
    mono.height = 2;
    mono.bits = 1;
    mono.table = {0x000000, 0xFFFFFF};
    mono.words[2] = 8;
    mono.words[3] = 6;
    mono.words[6] = 17;
    mono.words[7] = 2;
    mono.pixels = DibPixels(17, 2, 1);
    seed("dib", "stretch-1-bit-v5-header-window", mono.Encode());

    DibInput section;
    section.mode = 2;
    section.width = 6;
    section.height = -5;
    section.bits = 8;
    section.colorsUsed = 4;
    section.table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    section.words[0] = -1;
    section.words[1] = 1;
    section.words[2] = 5;
    section.words[3] = 9;
    section.words[6] = 3;
    section.words[7] = 2;
    seed("dib", "section-8-palette", section.Encode());
    section.bits = 32;
    section.compression = 3;
    section.colorsUsed = 0;
    section.table = {0xFF, 0xFF00, 0xFF0000};
    seed("dib", "section-32-bit-fields", section.Encode());
}

// ---- text layout ----

inline void TextLayoutSeeds(const SeedWriter& seed)
{
    // First byte: bit 0 expand first, 1 choice layout, 2 at once, 3 turned, 4 zoomed,
    // 5 old data version, 6 nearest, 7 origin off the screen; second: passes and step.
    const std::string codes =
        "\\c[2]Hello \\f[30]big\\f[12] small\\i[1]\\i[2]\\isize[150]\\i[1]\n"
        "\\img[Picture/a.png]\\img[<CUT/X2-10/Y1-6>Picture/a.png]\\img[<ANIME/X4/Y2/3>Picture/a.png]"
        "\\imgS[Picture/a.png]\\iS[2]\n"
        "\\r[base,ruby] \\font[1]\\E edged \\cE[3]\\wE[2]\\sh+\\cS[2]shadow\\sh-\\mx[5]\\my[-2]\\ax[40]\\ay[30]"
        "\\sp[2]\\.\\!\\^\\space[4]<C>centre<R>right<L>\\-[3]\\m[3]\\f+[2]\\bx[9] \\>\\< end";
    seed("text_layout", "codes", Join({{1, 4 | (8 << 3)}, Text(codes)}));
    seed("text_layout", "codes-choice-turned", Join({{1 | 2 | 8, 2 | (30 << 3)}, Text(codes)}));
    seed("text_layout", "codes-at-once-zoomed-old", Join({{1 | 4 | 16 | 32 | 64, 0}, Text(codes)}));
    seed("text_layout", "codes-off-screen", Join({{1 | 4 | 128, 1}, Text(codes)}));

    const std::string expanded = TextCode_Expand(codes, -1, 0, 1);
    seed("text_layout", "sequences", Join({{0, 7 | (3 << 3)}, Text(expanded)}));
    std::string sequences;
    for (std::uint8_t code = 1; code <= 0x29; ++code)
        sequences += TextCode_MakeSequence(code, code * 37) + "ab";
    seed("text_layout", "every-sequence", Join({{0 | 4, 3}, Text(sequences)}));
    seed("text_layout", "picture-list", Join({{0, 0x80}, PictureListBytes()}));
    seed("text_layout", "picture-list-120", Join({{32, 0x80}, PictureListBytes()}));
}

inline void Write(const SeedWriter& seed)
{
    RecordSeeds(seed);
    DibSeeds(seed);
    TextLayoutSeeds(seed);
}

}  // namespace SeedsRecords
