#include "DemoGameDesc.h"

#include <string>
#include <utility>
#include <vector>

#include "ImageWriter.h"

namespace Demo {

namespace {

constexpr int T = 32;

// Command 121 storing a literal into a variable: target = A + B with both operands
// literal (flag bits 2 and 3), assignment 0 (=), calculation 0 (+).
GameData::CommandDesc SetVariable(std::int32_t target, std::int32_t value, std::uint8_t indent = 0)
{
    GameData::CommandDesc command;
    command.args = {121, target, value, 0, (1 << 2) | (1 << 3)};
    command.indent = indent;
    return command;
}

GameData::CommandDesc Command(std::vector<std::int32_t> args, std::uint8_t indent = 0,
                              std::vector<std::string> strings = {})
{
    GameData::CommandDesc command;
    command.args = std::move(args);
    command.indent = indent;
    command.strings = std::move(strings);
    return command;
}

// The panorama: one screen of horizontal bands, one per tile row.
GameData::RgbaImage Sky()
{
    GameData::RgbaImage sky(640, 480);
    for (int row = 0; row < 15; ++row)
        sky.FillCell(0, row * T, 640, T, GameData::CellColour(700 + static_cast<std::uint32_t>(row)));
    return sky;
}

// The picture in the corner: a disc of 64 pixels, transparent around it.
GameData::RgbaImage Sun()
{
    GameData::RgbaImage sun(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int dx = 2 * x - 63;
            const int dy = 2 * y - 63;
            if (dx * dx + dy * dy <= 62 * 62)
                sun.At(x, y) = GameData::RgbaPixel{248, static_cast<std::uint8_t>(200 + y / 2), 64, 255};
        }
    return sun;
}

GameData::MapDesc Field()
{
    GameData::MapDesc map;
    map.title = "Field";
    for (auto& layer : map.layers)
        layer.assign(20 * 15, 0);
    auto at = [&map](int layer, int x, int y) -> std::int32_t& {
        return map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x * 15 + y)];
    };
    for (int x = 0; x < 20; ++x)
        for (int y = SkyRows; y < 15; ++y)
            at(0, x, y) = 1 + (x * 3 + y) % 3;   // grass tiles 1 to 3
    // A pond of the animated water autotile (cell values 2xxxxx), its quarters taken
    // from the five sections in turn.
    for (int x = 13; x < 18; ++x)
        for (int y = 9; y < 13; ++y)
            at(1, x, y) = 200000 + (x + y) % 5 * 1111;
    // Flowers (autotile 3xxxxx) along the sky's edge, a sign above the characters.
    for (int x = 0; x < 20; x += 2)
        at(1, x, SkyRows) = 301234;
    at(2, 8, 5) = 12;
    return map;
}

}  // namespace

GameData::PlayableGameDesc DemoGame()
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.texts[0] = "Demo";
    game.basicData.texts[2] = "CharaChip/Hero.png";
    game.basicData.options[1] = 4;   // four-direction character sheets
    game.basicData.options[5] = 0;   // no shadow graphics
    game.basicData.options[8] = 1;   // whole-tile steps

    // "Welcome": runs once at the start, while variable 1 is 0 (trigger kind 1, auto-run,
    // with comparison 2, equal), and sets variable 0 to 2026 and variable 1 to 1.
    GameData::CommonEventDesc welcome;
    welcome.name = "Welcome";
    welcome.trigger = 0x21;
    welcome.conditionId = WelcomeDoneVariable;
    welcome.conditionValue = 0;
    // It also shows the sun as picture 1, anchored by its top-right corner near the
    // screen's (flag bits 12 to 15: anchor 3), fading in over 60 frames, and queues a
    // move 60 frames later that lowers it by 40 pixels over 120 frames. Operands: flags,
    // number, frames, split x, split y, pattern, opacity, x, y, zoom, angle, string
    // variable, colour (neutral), delay.
    welcome.commands = {Command({150, 3 << 12, SunPicture, 60, 1, 1, 1, 255, SunX, SunY, 100, 0, 0, 0x646464, 0}, 0,
                                {"Picture/Sun.png"}),
                        Command({150, 1 | (3 << 12), SunPicture, 120, 1, 1, 1, 255, SunX, SunY + 40, 100, 0, 0,
                                 0x646464, 60}),
                        SetVariable(WelcomeVariable, WelcomeValue), SetVariable(WelcomeDoneVariable, 1),
                        GameData::CommandDesc{}};

    // "Greeting": runs in parallel from the start while the choice variable is 0 (trigger
    // kind 2 with comparison 2, equal): a message with a choice of three below it, whose
    // answer (1 to 3) goes to the choice variable, which ends the greeting. Running on an
    // interpreter of its own, it leaves the game-system interpreter idle, so the walker
    // keeps walking while the message waits.
    GameData::CommonEventDesc greeting;
    greeting.name = "Greeting";
    greeting.trigger = 0x22;
    greeting.conditionId = ChoiceVariable;
    greeting.conditionValue = 0;
    greeting.commands.clear();
    greeting.commands.push_back(Command({101}, 0, {"Welcome to the demo field!\nThe walker paces by the pond."}));
    // Choice command: the count, no cancel case (-1 + 2 in bits 4 to 7), no options.
    greeting.commands.push_back(Command({102, static_cast<std::int32_t>(ChoiceLabels.size()) | (1 << 4)}, 0,
                                        std::vector<std::string>(ChoiceLabels.begin(), ChoiceLabels.end())));
    for (std::int32_t answer = 1; answer <= static_cast<std::int32_t>(ChoiceLabels.size()); ++answer) {
        greeting.commands.push_back(Command({402, answer + 1}));   // case: 2 + the cursor
        greeting.commands.push_back(SetVariable(ChoiceVariable, answer, 1));
    }
    greeting.commands.push_back(Command({499}));   // branch end
    greeting.commands.push_back(GameData::CommandDesc{});
    game.commonEvents.events = {welcome, greeting};

    // Text colour 0 (system database type 12, items red, green, blue): white.
    GameData::DbTypeValuesDesc colours;
    colours.slotCodes = {1000, 1001, 1002};
    colours.records = {GameData::DbRecordDesc{{255, 255, 255}, {}}};
    game.systemDatabase.types.at(12) = colours;
    game.systemDatabase.definitions.at(12).itemNames = {"red", "green", "blue"};

    game.images = {
        {"MapChip/Base.png", GameData::MakeTileSetImage(T, 2)},
        {"MapChip/Water.png", GameData::MakeAutotileImage(T, 3, 100)},
        {"MapChip/Flowers.png", GameData::MakeAutotileImage(T, 4, 200)},
        {"CharaChip/Hero.png", GameData::MakeChipSheet(T, T, 3, 4, 500)},
        {"CharaChip/Walker.png", GameData::MakeChipSheet(T, T, 3, 4, 600)},
        {"Picture/Sky.png", Sky()},
        {"Picture/Sun.png", Sun()},
    };
    GameData::TileSetDescription& tiles = game.tileSets.tileSets.at(0);
    tiles.name = "Field";
    tiles.fileNames = {"MapChip/Base.png", "MapChip/Water.png", "MapChip/Flowers.png"};
    tiles.flags.assign(32 + 16, 0);
    tiles.tags.assign(32 + 16, 0);
    tiles.flags[1] = 0x0F;        // water blocks every direction
    tiles.flags[32 + 12] = 0x10;  // the sign is drawn above the characters

    GameData::MapDesc field = Field();
    GameData::EventDesc walker;
    walker.id = 0;
    walker.name = "Walker";
    walker.x = WalkerX;
    walker.y = WalkerY;
    GameData::PageDesc& page = walker.pages.front();
    page.graphicFile = "CharaChip/Walker.png";
    page.route.b = {1, 3, 3, 1, 0x02, 3};   // custom route, walking animation, repeat, skip
    for (int i = 0; i < 8; ++i)
        page.route.commands.push_back(GameData::RouteCommandDesc{static_cast<std::uint8_t>(i < 4 ? 2 : 1), {}, ""});
    field.events = {walker};
    GameData::SetMap(game, FieldMap, "MapData/Map001.mps", field);
    GameData::SetMapPanorama(game, FieldMap, GameData::AddPanorama(game, "Picture/Sky.png", 0, 0, 0));
    GameData::SetStartPosition(game, FieldMap, StartX, StartY);
    return game;
}

}  // namespace Demo
