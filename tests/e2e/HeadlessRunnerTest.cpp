// The runner's own logic without the program: script lines, the schedule by frame, the
// command line, the SDL events it queues and the PNG it writes.

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessRunner.h"

namespace MD_FILE_LOCAL {

using Headless::ScriptEvent;
using Kind = Headless::ScriptEvent::Kind;

struct LineCase {
    const char* name;
    const char* line;
    // frame, kind, scancode, x, y, button per expected event
    std::vector<ScriptEvent> expected;
};

ScriptEvent Key(int frame, Kind kind, SDL_Scancode code)
{
    ScriptEvent event;
    event.frame = frame;
    event.kind = kind;
    event.scancode = code;
    return event;
}

ScriptEvent Mouse(int frame, Kind kind, int x, int y, int button = SDL_BUTTON_LEFT)
{
    ScriptEvent event;
    event.frame = frame;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.button = button;
    return event;
}

ScriptEvent Close(int frame)
{
    ScriptEvent event;
    event.frame = frame;
    event.kind = Kind::Close;
    return event;
}

ScriptEvent WindowEvent(int frame, Kind kind)
{
    ScriptEvent event;
    event.frame = frame;
    event.kind = kind;
    return event;
}

ScriptEvent Text(int frame, const std::string& text)
{
    ScriptEvent event;
    event.frame = frame;
    event.kind = Kind::Text;
    event.text = text;
    return event;
}

void ExpectSameEvents(const std::vector<ScriptEvent>& actual, const std::vector<ScriptEvent>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].frame, expected[i].frame) << i;
        EXPECT_EQ(actual[i].kind, expected[i].kind) << i;
        EXPECT_EQ(actual[i].scancode, expected[i].scancode) << i;
        EXPECT_EQ(actual[i].x, expected[i].x) << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << i;
        EXPECT_EQ(actual[i].button, expected[i].button) << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
    }
}

TEST(HeadlessScriptTest, LinesGiveTheirEvents)
{
    // SDL's scancodes: Z 29, Return 40, Left 80, F12 69.
    const std::vector<LineCase> cases = {
        {"key down by name", "10 key-down Z", {Key(10, Kind::KeyDown, static_cast<SDL_Scancode>(29))}},
        {"key up by number", "11 key-up #40", {Key(11, Kind::KeyUp, static_cast<SDL_Scancode>(40))}},
        {"key press and release",
         "5 key Left",
         {Key(5, Kind::KeyDown, static_cast<SDL_Scancode>(80)), Key(6, Kind::KeyUp, static_cast<SDL_Scancode>(80))}},
        {"function key", "7 key-down F12", {Key(7, Kind::KeyDown, static_cast<SDL_Scancode>(69))}},
        {"mouse move", "3 mouse-move 320 -4", {Mouse(3, Kind::MouseMove, 320, -4)}},
        {"right button down", "4 mouse-down 1 2 right", {Mouse(4, Kind::MouseDown, 1, 2, SDL_BUTTON_RIGHT)}},
        {"click", "8 click 100 200", {Mouse(8, Kind::MouseDown, 100, 200), Mouse(9, Kind::MouseUp, 100, 200)}},
        {"close", "60 close", {Close(60)}},
        {"focus out", "20 focus-out", {WindowEvent(20, Kind::FocusOut)}},
        {"focus in", "21 focus-in", {WindowEvent(21, Kind::FocusIn)}},
        {"text", "12 text Abc", {Text(12, "Abc")}},
        {"text kept as written", "13 text  a b ", {Text(13, " a b ")}},
        {"blank", "   ", {}},
        {"comment", "# 5 key Z", {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScriptEvent> events;
        std::string error;
        ASSERT_TRUE(Headless::ParseScriptLine(c.line, events, error)) << error;
        ExpectSameEvents(events, c.expected);
    }
}

TEST(HeadlessScriptTest, MalformedLinesAreRefused)
{
    for (const char* line : {"key-down Z", "0 key-down Z", "-3 close", "5 key-down", "5 key-down NoSuchKey",
                             "5 key-down #0", "5 key-down #512", "5 mouse-move 1", "5 mouse-move 1 2 left",
                             "5 click 1 2 thumb", "5 close now", "5 focus-out now", "5 focus", "5 jump", "x close", "5 text", "5 text ",
                             "5 text 0123456789012345678901234567890123"}) {
        std::vector<ScriptEvent> events;
        std::string error;
        EXPECT_FALSE(Headless::ParseScriptLine(line, events, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
        EXPECT_TRUE(events.empty()) << line;
    }
}

TEST(HeadlessScriptTest, ScriptErrorsNameTheLineAndTheScheduleKeepsOrderWithinAFrame)
{
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(Headless::ParseScript("# start\r\n3 key Z\r\n4 bogus\r\n", events, error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;

    events.clear();
    ASSERT_TRUE(Headless::ParseScript("4 key-down X\n3 key Z\n4 mouse-move 5 6\n", events, error)) << error;
    Headless::EventSchedule schedule;
    for (const ScriptEvent& event : events)
        schedule.Add(event);
    // Frame 4: the X press, Z's release (from "3 key Z"), then the move, in script order.
    ExpectSameEvents(schedule.Due(4), {Key(4, Kind::KeyDown, static_cast<SDL_Scancode>(27)),
                                       Key(4, Kind::KeyUp, static_cast<SDL_Scancode>(29)), Mouse(4, Kind::MouseMove, 5, 6)});
    EXPECT_TRUE(schedule.Due(5).empty());
    EXPECT_EQ(schedule.LastFrame(), 4);
}

TEST(HeadlessScriptTest, EventsBecomeTheSdlEventsOfAPlayer)
{
    const SDL_Event down = Headless::ToSdlEvent(Key(1, Kind::KeyDown, SDL_SCANCODE_Z));
    EXPECT_EQ(down.type, static_cast<Uint32>(SDL_KEYDOWN));
    EXPECT_EQ(down.key.state, SDL_PRESSED);
    EXPECT_EQ(down.key.keysym.scancode, SDL_SCANCODE_Z);
    EXPECT_EQ(down.key.windowID, 0u);

    const SDL_Event up = Headless::ToSdlEvent(Mouse(1, Kind::MouseUp, 7, 9, SDL_BUTTON_MIDDLE));
    EXPECT_EQ(up.type, static_cast<Uint32>(SDL_MOUSEBUTTONUP));
    EXPECT_EQ(up.button.state, SDL_RELEASED);
    EXPECT_EQ(up.button.button, SDL_BUTTON_MIDDLE);
    EXPECT_EQ(up.button.x, 7);
    EXPECT_EQ(up.button.y, 9);

    const SDL_Event close = Headless::ToSdlEvent(Close(1));
    EXPECT_EQ(close.type, static_cast<Uint32>(SDL_WINDOWEVENT));
    EXPECT_EQ(close.window.event, SDL_WINDOWEVENT_CLOSE);

    // The focus events name no window: the layer gives them the game's.
    const std::pair<Kind, Uint8> focusCases[] = {{Kind::FocusOut, SDL_WINDOWEVENT_FOCUS_LOST},
                                                 {Kind::FocusIn, SDL_WINDOWEVENT_FOCUS_GAINED}};
    for (const auto& [kind, sdlEvent] : focusCases) {
        const SDL_Event focus = Headless::ToSdlEvent(WindowEvent(1, kind));
        EXPECT_EQ(focus.type, static_cast<Uint32>(SDL_WINDOWEVENT));
        EXPECT_EQ(focus.window.event, sdlEvent);
        EXPECT_EQ(focus.window.windowID, 0u);
    }

    const SDL_Event typed = Headless::ToSdlEvent(Text(1, "Abc"));
    EXPECT_EQ(typed.type, static_cast<Uint32>(SDL_TEXTINPUT));
    EXPECT_STREQ(typed.text.text, "Abc");
}

TEST(HeadlessArgumentsTest, OptionsFillTheRun)
{
    Headless::RunOptions options;
    EXPECT_FALSE(options.steppedClock);
    EXPECT_EQ(options.audioFile, "");
    EXPECT_EQ(options.backEnd, Headless::BackEnd::Software);
    bool help = false;
    std::string error;
    // "--stepped-clock" takes no value: the "--frames" after it is read as an option.
    ASSERT_TRUE(Headless::ParseArguments({"--game", "g", "--arg", "Test_Of_Main", "--stepped-clock", "--frames", "60",
                                          "--event", "5 key Z", "--png", "30=a.png", "--var", "2000000,3000001",
                                          "--var", "-5", "--dump-vars", "v.txt", "--copy-save", "Save/S01.sav=out",
                                          "--boxes", "b.txt", "--audio", "out.raw", "--back-end", "d3d11", "--",
                                          "Use_Debug_Window",
                                          "--frames"},
                                         options, help, error))
        << error;
    EXPECT_FALSE(help);
    EXPECT_TRUE(options.steppedClock);
    EXPECT_EQ(options.audioFile, "out.raw");
    EXPECT_EQ(options.backEnd, Headless::BackEnd::Direct3D11);
    // The last one given counts.
    Headless::RunOptions twice;
    ASSERT_TRUE(Headless::ParseArguments({"--back-end", "d3d11", "--back-end", "software"}, twice, help, error))
        << error;
    EXPECT_EQ(twice.backEnd, Headless::BackEnd::Software);
    Headless::RunOptions machine;
    ASSERT_TRUE(Headless::ParseArguments({"--back-end", "machine"}, machine, help, error)) << error;
    EXPECT_EQ(machine.backEnd, Headless::BackEnd::Machine);
    EXPECT_EQ(options.gameFolder, "g");
    EXPECT_EQ(options.gameWords, (std::vector<std::string>{"Test_Of_Main", "Use_Debug_Window", "--frames"}));
    EXPECT_EQ(options.frames, 60);
    EXPECT_EQ(options.events.size(), 2u);
    EXPECT_EQ(options.pngs.at(30), "a.png");
    EXPECT_EQ(options.variables, (std::vector<std::int32_t>{2000000, 3000001, -5}));
    EXPECT_EQ(options.variablesPath, "v.txt");
    ASSERT_EQ(options.copySaves.size(), 1u);
    EXPECT_EQ(options.copySaves[0].first, "Save/S01.sav");
    EXPECT_EQ(options.copySaves[0].second, "out");
    EXPECT_EQ(options.boxesPath, "b.txt");

    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--frames"}, {"--frames", "0"}, {"--png", "a.png"}, {"--png", "0=a"},
                                               {"--var", "2000000,x"}, {"--var", "4000000000"},
                                               {"--copy-save", "=x"}, {"--event", "5 fly"}, {"--nope", "1"},
                                               {"--script", "/no/such/script"}, {"--audio"},
                                               {"--stepped-clock", "--audio"}, {"--back-end", "opengl"},
                                               {"--back-end", "D3D11"}, {"--back-end"}}) {
        Headless::RunOptions rejected;
        std::string message;
        EXPECT_FALSE(Headless::ParseArguments(bad, rejected, help, message)) << bad[0];
        EXPECT_FALSE(message.empty()) << bad[0];
    }
}

TEST(HeadlessPngTest, FramesAreWrittenAsRgbInRowOrder)
{
    // 3 x 2 pixels, XRGB: red, green, blue / white, black, (0x12, 0x34, 0x56).
    const std::vector<std::uint32_t> pixels = {0x00FF0000u, 0x0000FF00u, 0x000000FFu,
                                               0x00FFFFFFu, 0x00000000u, 0x00123456u};
    const std::string path =
        (std::filesystem::temp_directory_path() / ("headless_png_" + std::to_string(getpid()) + ".png")).string();
    std::string error;
    ASSERT_TRUE(Headless::WritePng(path, 3, 2, pixels.data(), error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
    std::remove(path.c_str());
    EXPECT_EQ(rgb, (std::vector<png_byte>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0x12, 0x34, 0x56}));

    EXPECT_FALSE(Headless::WritePng("/no/such/folder/x.png", 3, 2, pixels.data(), error));
    EXPECT_FALSE(Headless::WritePng(path, 0, 2, pixels.data(), error));
}

}  // namespace
