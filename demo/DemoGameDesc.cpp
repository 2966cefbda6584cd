#include "DemoGameDesc.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ImageWriter.h"
#include "SmfWriter.h"
#include "TerrainImageWriter.h"
#include "TheoraWriter.h"
#include "WavWriter.h"

namespace Demo {

namespace {

constexpr int T = 32;
// The cell value of no tile (tile id 0).
constexpr std::int32_t NoTile = 100000;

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

// The panorama: one screen of horizontal bands, one per tile row (only the top rows show,
// over the open sky).
GameData::RgbaImage Sky()
{
    GameData::RgbaImage sky(640, 480);
    for (int row = 0; row < 15; ++row) {
        const GameData::RgbaPixel colour = SkyBand(row);
        for (int y = row * T; y < (row + 1) * T; ++y)
            for (int x = 0; x < 640; ++x)
                sky.At(x, y) = colour;
    }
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

// One corner digit: the vertical and horizontal neighbours of the quarter and the diagonal
// one between them.
int CornerDigit(bool vertical, bool horizontal, bool diagonal)
{
    if (vertical && horizontal)
        return diagonal ? 4 : 3;
    return vertical ? 1 : (horizontal ? 2 : 0);
}

// The corner code of cell (x, y) of an area for which joined(x, y) tells which cells it
// covers: the four digits top-left, top-right, bottom-left, bottom-right.
template <typename Joined>
int CornerCode(int x, int y, Joined joined)
{
    const int topLeft = CornerDigit(joined(x, y - 1), joined(x - 1, y), joined(x - 1, y - 1));
    const int topRight = CornerDigit(joined(x, y - 1), joined(x + 1, y), joined(x + 1, y - 1));
    const int bottomLeft = CornerDigit(joined(x, y + 1), joined(x - 1, y), joined(x - 1, y + 1));
    const int bottomRight = CornerDigit(joined(x, y + 1), joined(x + 1, y), joined(x + 1, y + 1));
    return topLeft * 1000 + topRight * 100 + bottomLeft * 10 + bottomRight;
}

GameData::MapDesc Field()
{
    GameData::MapDesc map;
    map.title = "Field";
    // Layers 1 and 2 hold the empty base tile (tile 0, transparent) wherever nothing lies
    // on them; the sky rows hold no tile at all on layer 0.
    for (auto& layer : map.layers)
        layer.assign(20 * 15, 0);
    auto at = [&map](int layer, int x, int y) -> std::int32_t& {
        return map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x * 15 + y)];
    };
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < SkyRows; ++y)
            at(0, x, y) = NoTile;
        for (int y = SkyRows; y < 15; ++y)
            at(0, x, y) = 1 + (x * 3 + y) % 3;   // grass tiles 1 to 3
    }
    // A pond of the animated water autotile (cell values 2xxxxx), each cell with the
    // corner code of its place in the pool, so its shore runs round the whole of it.
    for (int x = PondLeft; x <= PondRight; ++x)
        for (int y = PondTop; y <= PondBottom; ++y)
            if (InPond(x, y))
                at(1, x, y) = 200000 + CornerCode(x, y, InPond);
    // A bed of flowers (autotile 3xxxxx) along the sky's edge, joined from edge to edge
    // (the map's outside counts as joined, as for the map-chip command).
    auto inBed = [](int, int y) { return y == FlowerRow; };
    for (int x = 0; x < 20; ++x)
        at(1, x, FlowerRow) = 300000 + CornerCode(x, FlowerRow, inBed);
    return map;
}

// The field's tune: 480 ticks a quarter note at 120 beats a minute, 16 beats (8 seconds)
// that the BGM loops: a flute melody over a string pad and a bass, every channel at full
// volume (the synthesizer's voices are soft), so that the song and the screen's tone
// sound about as loud as each other.
std::vector<std::uint8_t> FieldSong()
{
    GameData::SmfTrack track;
    track.Tempo(0, 500000);
    track.Program(0, 0, 73);   // flute
    track.Program(0, 1, 32);   // acoustic bass
    track.Program(0, 2, 48);   // string ensemble
    for (int channel = 0; channel < 3; ++channel) {
        track.Controller(0, channel, 7, 127);    // volume
        track.Controller(0, channel, 11, 127);   // expression
    }
    constexpr std::uint32_t Q = 480;
    const int melody[16] = {72, 76, 79, 76, 77, 81, 79, 0, 76, 79, 84, 79, 77, 74, 72, 0};
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (melody[i] == 0)
            continue;
        track.NoteOn(i * Q, 0, melody[i], 120);
        track.NoteOff(i * Q + Q - 40, 0, melody[i]);
    }
    // Two beats a chord: C, G, F, G, C, G, F, C, each with its root in the bass.
    const int bass[8] = {48, 43, 41, 43, 48, 43, 41, 48};
    const int chords[8][3] = {{60, 64, 67}, {59, 62, 67}, {60, 65, 69}, {59, 62, 67},
                              {60, 64, 67}, {59, 62, 67}, {60, 65, 69}, {60, 64, 67}};
    for (std::uint32_t i = 0; i < 8; ++i) {
        track.NoteOn(i * 2 * Q, 1, bass[i], 116);
        track.NoteOff(i * 2 * Q + 2 * Q - 40, 1, bass[i]);
        for (int note : chords[i]) {
            track.NoteOn(i * 2 * Q, 2, note, 84);
            track.NoteOff(i * 2 * Q + 2 * Q - 20, 2, note);
        }
    }
    return GameData::WriteSmf(480, {track}, 16 * Q);
}

// The screen's movie: 4 seconds at 10 frames a second, a white bar a quarter of the
// picture wide sweeping across a background whose hue turns, over a 440 Hz tone.
std::vector<std::uint8_t> ScreenMovie()
{
    GameData::Theora::Movie movie;
    movie.width = MovieWidth;
    movie.height = MovieHeight;
    movie.fpsNumerator = 10;
    movie.fpsDenominator = 1;
    for (int i = 0; i < 40; ++i)
        movie.frames.push_back(GameData::Theora::Frame{
            96, static_cast<std::uint8_t>(128 + 80 * ((i / 10) % 2 == 0 ? 1 : -1)),
            static_cast<std::uint8_t>(128 + 80 * ((i / 20) == 0 ? 1 : -1)), 0, 0});
    movie.paint = [](int frame, th_ycbcr_buffer& planes) {
        constexpr int Bar = MovieWidth / 4;
        const int left = frame * (MovieWidth - Bar) / 39;
        for (int y = 0; y < MovieHeight; ++y)
            for (int x = left; x < left + Bar; ++x)
                planes[0].data[y * planes[0].stride + x] = 235;
    };
    movie.audioMilliseconds = 4000;
    movie.audioRate = 44100;
    movie.audioChannels = 2;
    movie.audioAmplitude = MovieToneAmplitude;
    return GameData::Theora::WriteMovie(movie);
}

// Command 150 showing the window skin as a window frame (source 3, a figure named by a
// file) over the message area: top-left anchor, blend 0, at once, opaque, no tint.
GameData::CommandDesc ShowFrame(std::uint8_t indent = 0)
{
    return Command({150, 3 << 4, FramePicture, 0, FrameWidth, FrameHeight, 1, 255, FrameX, FrameY, 100, 0, 0,
                    0x646464, 0},
                   indent, {SkinFile});
}

// Command 150 erasing the frame at once.
GameData::CommandDesc EraseFrame(std::uint8_t indent = 0)
{
    return Command({150, 2, FramePicture, 0, 0}, indent);
}

// Command 140 playing sound effect entry 0 (kind 2, entry in bits 8 to 23).
GameData::CommandDesc PlayDecideSound(std::uint8_t indent = 0)
{
    return Command({140, 2 << 4, 0, 0, 0}, indent);
}

// Command 151 moving the colour tone to red, green and blue percent over the frames.
GameData::CommandDesc Tone(const std::array<std::int32_t, 3>& percent, int frames, std::uint8_t indent)
{
    return Command({151, percent[0] | (percent[1] << 8) | (percent[2] << 16), frames}, indent);
}

// Command 180 waiting the frames.
GameData::CommandDesc Wait(int frames, std::uint8_t indent)
{
    return Command({180, frames}, indent);
}

// What each answer of the greeting does after the frame is gone and the sound played.
std::vector<GameData::CommandDesc> AnswerResult(std::int32_t answer)
{
    switch (answer) {
    case 1:
        // The walker (map event 0) flashes white, fading out (effect kind 1, code 0).
        return {Command({290, 1, WalkerFlashFrames, 0, 0, 100, 100, 100}, 1)};
    case 2:
        return {Tone(EveningTone, EveningFrames, 1)};
    default:
        return {Tone(RestTone, RestFadeFrames, 1), Wait(RestFadeFrames + RestWaitFrames, 1),
                Tone({100, 100, 100}, RestFadeFrames, 1)};
    }
}

// A figure sheet ringed with the outline colour. The figures stand one pixel above their
// cells' bottom edge, so the outline runs under their feet too.
GameData::RgbaImage Figure(const GameData::FigureLook& look)
{
    const GameData::RgbaImage drawn = GameData::MakeFigureSheet(T, T, look);
    GameData::RgbaImage sheet(drawn.width, drawn.height);
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (y % T != T - 1)
                sheet.At(x, y) = drawn.At(x, y + 1);
    GameData::OutlineCells(sheet, T, T, FigureOutline);
    return sheet;
}

}  // namespace

GameData::RgbaPixel SkyBand(int row)
{
    // From a deep blue at the top to a pale one at the horizon (row SkyRows - 1) and on.
    const int step = std::min(row, SkyRows - 1);
    return GameData::RgbaPixel{static_cast<std::uint8_t>(72 + 40 * step), static_cast<std::uint8_t>(128 + 40 * step),
                               static_cast<std::uint8_t>(216 + 16 * step), 255};
}

std::vector<GameData::CommandDesc> ScreenCommands()
{
    return {Command({150, 0, MoviePicture, 0, 1, 1, 1, 255, MovieX, MovieY, 100, 0, 0, 0x646464, 0}, 0, {MovieFile}),
            Command({180, MovieWaitFrames}), Command({150, 2, MoviePicture, 0, 0}), GameData::CommandDesc{}};
}

GameData::PlayableGameDesc DemoGame()
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.texts[0] = "Demo";
    game.basicData.texts[2] = "CharaChip/Hero.png";
    game.basicData.options[1] = 4;   // four-direction character sheets
    game.basicData.options[3] = 1;   // MIDI music through the MIDI module
    game.basicData.options[5] = 0;   // no shadow graphics
    game.basicData.options[8] = 1;   // whole-tile steps
    // An English game: with the default code page (byte 17 stays 1) byte 20 chooses the
    // message language, 1 for English, and the language text names English too; so the
    // player's own texts around it (title bar, key banners, boxes) are English on any
    // system once its data is read.
    game.basicData.options[20] = 1;
    game.basicData.texts[7] = "English";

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
    // kind 2 with comparison 2, equal): a framed message with a choice of three right of
    // the hero; each answer takes the frame away, sounds, shows its result and last goes
    // to the choice variable (1 to 3), which ends the greeting. Running on an interpreter
    // of its own, it leaves the game-system interpreter idle, so the walker keeps walking
    // while the message waits.
    GameData::CommonEventDesc greeting;
    greeting.name = "Greeting";
    greeting.trigger = 0x22;
    greeting.conditionId = ChoiceVariable;
    greeting.conditionValue = 0;
    greeting.commands.clear();
    greeting.commands.push_back(ShowFrame());
    greeting.commands.push_back(SetVariable(9000003, ChoiceCentreX));   // choice window x (centre)
    greeting.commands.push_back(SetVariable(9000004, ChoiceTop));       // choice window y (top)
    greeting.commands.push_back(
        Command({101}, 0, {"Welcome to the demo field!\nZ or Enter reads the sign."}));
    // Choice command: the count, the cancel case (its index + 2 in bits 4 to 7), no options.
    const std::int32_t cancelCase = (CancelAnswer - 1) + 2;
    greeting.commands.push_back(Command({102, static_cast<std::int32_t>(ChoiceLabels.size()) | (cancelCase << 4)}, 0,
                                        std::vector<std::string>(ChoiceLabels.begin(), ChoiceLabels.end())));
    for (std::int32_t answer = 1; answer <= static_cast<std::int32_t>(ChoiceLabels.size()); ++answer) {
        greeting.commands.push_back(Command({402, answer + 1}));   // case: 2 + the cursor
        greeting.commands.push_back(EraseFrame(1));
        greeting.commands.push_back(PlayDecideSound(1));
        for (const GameData::CommandDesc& command : AnswerResult(answer))
            greeting.commands.push_back(command);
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

    // Window images (type 10): item 0 the file, item 1 the frames of a cursor.
    GameData::DbTypeValuesDesc windows;
    windows.slotCodes = {2000, 1000};
    windows.records = {GameData::DbRecordDesc{{PageCursorFrames}, {PageCursorFile}},
                       GameData::DbRecordDesc{{1}, {SkinFile}},
                       GameData::DbRecordDesc{{CursorFrames}, {CursorFile}}};
    game.systemDatabase.types.at(10) = windows;
    game.systemDatabase.definitions.at(10).itemNames = {"file", "frames"};

    // Music and sound (types 1 and 3: file, volume, tempo, balance or key).
    game.systemDatabase.types.at(1).records = {GameData::DbRecordDesc{{100, 100, 0}, {SongFile}}};
    game.systemDatabase.types.at(3).records = {GameData::DbRecordDesc{{90, 100, 0}, {DecideSoundFile}}};
    game.files = {{SongFile, FieldSong()},
                  {DecideSoundFile, GameData::MakeToneWav(44100, 160, 880.0, 0.5)},
                  {MovieFile, ScreenMovie()}};

    const std::vector<GameData::RgbaPixel> cursorColours(CursorColours.begin(), CursorColours.end());
    game.images = {
        {"MapChip/Base.png", GameData::MakeGrassTileSet(T, GrassVariants)},
        {"MapChip/Water.png", GameData::MakeWaterAutotile(T, WaterFrames)},
        {"MapChip/Flowers.png", GameData::MakeFlowerAutotile(T, FlowerFrames)},
        {"CharaChip/Hero.png", Figure(HeroLook)},
        {"CharaChip/Walker.png", Figure(WalkerLook)},
        {"CharaChip/Sign.png", GameData::MakeSignSheet(T, T, {200, 152, 88, 255}, {112, 80, 40, 255})},
        {"CharaChip/Screen.png", GameData::MakeSignSheet(T, T, {48, 48, 64, 255}, {168, 176, 200, 255})},
        {"Picture/Sky.png", Sky()},
        {"Picture/Sun.png", Sun()},
        {SkinFile, GameData::MakeWindowSkin(SkinPart, SkinBorder, SkinLight, SkinFill)},
        {CursorFile, GameData::MakeChoiceCursor(CursorPart, CursorFrames, cursorColours)},
        {PageCursorFile, GameData::MakePageCursor(PageCursorSize, PageCursorFrames, PageCursorColour)},
    };
    // Chip flags: index 0 to 31 the autotiles (0 the empty cell), 32 + n the base image's
    // tile n. The empty base tile (32) passes the test on to the layer below, where the
    // sky's empty cell blocks every step (0x0F) and the grass passes; water blocks.
    GameData::TileSetDescription& tiles = game.tileSets.tileSets.at(0);
    tiles.name = "Field";
    tiles.fileNames = {"MapChip/Base.png", "MapChip/Water.png", "MapChip/Flowers.png"};
    tiles.flags.assign(32 + 16, 0);
    tiles.tags.assign(32 + 16, 0);
    tiles.flags[0] = 0x0F;
    tiles.flags[1] = 0x0F;
    tiles.flags[32] = 0x200;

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

    // The sign: read with confirm (start kind 0), a framed message, then the sound.
    GameData::EventDesc sign;
    sign.id = 1;
    sign.name = "Sign";
    sign.x = SignX;
    sign.y = SignY;
    GameData::PageDesc& signPage = sign.pages.front();
    signPage.graphicFile = "CharaChip/Sign.png";
    // After the message flowers spring up in a 3 x 3 patch on layer 2 (chip 2, the flower
    // autotile, joined to its neighbours by the map-chip change) and the hero flashes
    // yellow for 20 frames (effect kind 1, code 0, character -2, tint +100, +100, 0).
    signPage.commands = {ShowFrame(),
                         Command({101}, 0, {"The pond is deep and cold.\nPlease walk around it!"}),
                         EraseFrame(),
                         PlayDecideSound(),
                         Command({242, 2, PatchX, PatchY, 3, 3, 2}),
                         Command({290, 1, 20, -2, 0, 100, 100, 0}),
                         GameData::CommandDesc{}};
    // The screen: confirm plays its movie as a picture, waits for it to end and erases it.
    GameData::EventDesc screen;
    screen.id = 2;
    screen.name = "Screen";
    screen.x = ScreenX;
    screen.y = ScreenY;
    GameData::PageDesc& screenPage = screen.pages.front();
    screenPage.graphicFile = "CharaChip/Screen.png";
    screenPage.commands = ScreenCommands();
    field.events = {walker, sign, screen};

    GameData::SetMap(game, FieldMap, "MapData/Map001.mps", field);
    GameData::SetMapPanorama(game, FieldMap, GameData::AddPanorama(game, "Picture/Sky.png", 0, 0, 0));
    // The field plays BGM entry 0 (item 1 of its map record).
    game.systemDatabase.types.at(GameData::SystemDbMapType).records.at(FieldMap).numbers.at(0) = 0;
    GameData::SetStartPosition(game, FieldMap, StartX, StartY);
    return game;
}

}  // namespace Demo
