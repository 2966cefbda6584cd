#pragma once

// What the end-to-end runs share: the ID of a normal variable, a common event that runs
// once at the start, a fresh game folder per test, the bytes of a file the run wrote, a
// frame compared with a composed picture, a run repeated on Direct3D 11 and its frames
// compared with the software run's, and the system locale a run sees.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "EventDataWriter.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"

namespace e2e {

constexpr std::int32_t NormalVariable(std::int32_t index)
{
    return 2000000 + index;
}

// A command of the given operands and strings.
inline GameData::CommandDesc Command(std::vector<std::int32_t> args, std::vector<std::string> strings = {})
{
    GameData::CommandDesc command;
    command.args = std::move(args);
    command.strings = std::move(strings);
    return command;
}

// A command at an indent (the depth inside branches and loops).
inline GameData::CommandDesc Command(std::vector<std::int32_t> args, std::uint8_t indent,
                                     std::vector<std::string> strings = {})
{
    GameData::CommandDesc command = Command(std::move(args), std::move(strings));
    command.indent = indent;
    return command;
}

// Draws the w x h part at (sx, sy) of a character sheet over the picture at (left, top)
// as the software path draws an opaque character: alpha-blended at 254, each channel
// (d x 256 + (s - d) x 254) >> 8.
inline void BlendCharacterCell(GameData::RgbaImage& picture, const GameData::RgbaImage& sheet, int sx, int sy, int w,
                               int h, int left, int top)
{
    auto mix = [](int sc, int dc) { return static_cast<std::uint8_t>((dc * 256 + (sc - dc) * 254) >> 8); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const GameData::RgbaPixel& s = sheet.At(sx + x, sy + y);
            GameData::RgbaPixel& d = picture.At(left + x, top + y);
            d = GameData::RgbaPixel{mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), 255};
        }
}

// Draws one map cell of value v with its top-left corner at (left, top) as the tile map
// draws it, copying only opaque pixels (clipped to the picture): a plain tile n is
// element n + 1 of the base image cut into T x T parts, 8 to a row; an autotile cell
// (pattern digits d1 d2 d3 d4) takes half-tile elements of its image of `frames` frames
// (part (c, r) element 1 + r x 2 frames + c) at animation frame a: 2(a + 2F d1) + 1 top
// left, 2(a + 2F d2) + 2 top right, 2(a + F(2 d3 + 1)) + 1 bottom left and
// 2(a + F(2 d4 + 1)) + 2 bottom right.
inline void PaintMapCell(GameData::RgbaImage& picture, const GameData::RgbaImage& base,
                         const GameData::RgbaImage& autotile, int frames, int a, int tile, std::int32_t v, int left,
                         int top)
{
    auto element = [&](const GameData::RgbaImage& source, int e, int columns, int w, int h, int dx, int dy) {
        const int sx = (e - 1) % columns * w;
        const int sy = (e - 1) / columns * h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (dx + x >= 0 && dx + x < picture.width && dy + y >= 0 && dy + y < picture.height &&
                    source.At(sx + x, sy + y).a == 255)
                    picture.At(dx + x, dy + y) = source.At(sx + x, sy + y);
    };
    if (v < 100000) {
        element(base, v + 1, 8, tile, tile, left, top);
        return;
    }
    const int p = v % 100000;
    const int d1 = p / 1000, d2 = p % 1000 / 100, d3 = p % 100 / 10, d4 = p % 10;
    const int f = frames;
    const int h = tile / 2;
    element(autotile, 2 * (a + 2 * f * d1) + 1, 2 * f, h, h, left, top);
    element(autotile, 2 * (a + 2 * f * d2) + 2, 2 * f, h, h, left + h, top);
    element(autotile, 2 * (a + f * (2 * d3 + 1)) + 1, 2 * f, h, h, left, top + h);
    element(autotile, 2 * (a + f * (2 * d4 + 1)) + 2, 2 * f, h, h, left + h, top + h);
}

// A run that ended normally after the given frames, with no message box and no problem.
inline void ExpectRunWentWell(const Headless::RunResult& result, int frames)
{
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.framesPresented, frames);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
}

// A key pressed at one frame and let go at another, as the runner's script events.
inline std::vector<Headless::ScriptEvent> KeyHeld(SDL_Scancode key, int downFrame, int upFrame)
{
    Headless::ScriptEvent press;
    press.frame = downFrame;
    press.kind = Headless::ScriptEvent::Kind::KeyDown;
    press.scancode = key;
    Headless::ScriptEvent release = press;
    release.frame = upFrame;
    release.kind = Headless::ScriptEvent::Kind::KeyUp;
    return {press, release};
}

// A common event that runs `commands` once at the start: auto-run while variable 1 is 0,
// its last command (121, both operands literal) sets variable 1 to 1.
inline GameData::CommonEventDesc RunOnceAtStart(std::string name, std::vector<GameData::CommandDesc> commands)
{
    GameData::CommonEventDesc start;
    start.name = std::move(name);
    start.trigger = 0x21;
    start.conditionId = NormalVariable(1);
    start.conditionValue = 0;
    GameData::CommandDesc done;
    done.args = {121, NormalVariable(1), 1, 0, (1 << 2) | (1 << 3)};
    commands.push_back(done);
    commands.push_back(GameData::CommandDesc{});
    start.commands = std::move(commands);
    return start;
}

// A parallel common event that counts the frames the game runs: each frame it adds 1 to
// `variable` while variable 99 is 0.
inline GameData::CommonEventDesc FrameCounter(std::int32_t variable)
{
    GameData::CommonEventDesc event;
    event.name = "Frames";
    event.trigger = 0x22;
    event.conditionId = NormalVariable(99);
    event.conditionValue = 0;
    event.commands = {Command({121, variable, variable, 1, 1 << 3}), GameData::CommandDesc{}};
    return event;
}

// A new empty folder below the temporary directory; an empty path when none can be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

inline void RemoveFolder(const std::filesystem::path& folder)
{
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares the frame's colours with the picture; reports the first few differences.
inline void ExpectSamePicture(const GameData::RgbaImage& frame, const GameData::RgbaImage& picture, const char* what)
{
    ASSERT_EQ(frame.width, picture.width) << what;
    ASSERT_EQ(frame.height, picture.height) << what;
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const GameData::RgbaPixel& f = frame.At(x, y);
            const GameData::RgbaPixel& p = picture.At(x, y);
            if ((f.r != p.r || f.g != p.g || f.b != p.b) && ++wrong <= 5)
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): frame " << int(f.r) << "," << int(f.g) << ","
                              << int(f.b) << " expected " << int(p.r) << "," << int(p.g) << "," << int(p.b);
        }
    EXPECT_EQ(wrong, 0) << what;
}

// Where a frame drawn on Direct3D 11 may differ from the software frame of the same run,
// and by how much per channel: `everywhere` outside the areas, an area's own limit inside
// it (a later area wins where areas overlap). The device rounds where the software path
// shifts, so the everyday limit is 2; an image with per-pixel alpha blended below 255
// allows 3, partly covered pixels of antialiased glyphs 10. An area whose limit is
// NotCompared is left out.
struct FrameTolerance {
    static constexpr int NotCompared = 256;
    struct Area {
        int left, top, right, bottom;   // right and bottom exclusive
        int limit;
    };
    int everywhere = 2;
    std::vector<Area> areas;

    int At(int x, int y) const
    {
        int limit = everywhere;
        for (const Area& area : areas)
            if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
                limit = area.limit;
        return limit;
    }
};

// Compares a frame drawn on a Direct3D back end (`name`) with another frame of the same
// game under the tolerance; reports the first few pixels beyond it.
inline void ExpectCloseFrames(const GameData::RgbaImage& direct3D, const GameData::RgbaImage& other,
                              const FrameTolerance& tolerance, const std::string& what,
                              const char* name = "Direct3D 11", const char* otherName = "software")
{
    ASSERT_EQ(direct3D.width, other.width) << what;
    ASSERT_EQ(direct3D.height, other.height) << what;
    int wrong = 0;
    for (int y = 0; y < other.height; ++y)
        for (int x = 0; x < other.width; ++x) {
            const GameData::RgbaPixel& a = direct3D.At(x, y);
            const GameData::RgbaPixel& b = other.At(x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            if (d > tolerance.At(x, y) && ++wrong <= 5)
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): " << name << " " << int{a.r} << ","
                              << int{a.g} << "," << int{a.b} << " " << otherName << " " << int{b.r} << ","
                              << int{b.g} << "," << int{b.b};
        }
    EXPECT_EQ(wrong, 0) << what;
}

// The Direct3D 9 device presents its cleared back buffer three times as it is made, before
// the graphics start's own frames, so that every later frame comes three presents later
// than on the other back ends.
constexpr int Direct3D9StartPresents = 3;

// The run's options on a Direct3D back end: the same game, frames and input, each capture
// written beside the software run's under the name `prefix` + its own. Frame numbers
// (captures, input, the closing frame and the callbacks') move on by `shift` presents.
inline Headless::RunOptions OnBackEnd(Headless::RunOptions options, Headless::BackEnd backEnd,
                                      const std::string& prefix, int shift = 0)
{
    options.backEnd = backEnd;
    std::map<int, std::string> pngs;
    for (const auto& [frame, png] : options.pngs) {
        const std::filesystem::path path(png);
        pngs[frame + shift] = (path.parent_path() / (prefix + path.filename().string())).string();
    }
    options.pngs = pngs;
    if (options.frames > 0)
        options.frames += shift;
    for (Headless::ScriptEvent& event : options.events)
        event.frame += shift;
    if (shift != 0 && options.onFrame) {
        options.onFrame = [onFrame = options.onFrame, shift](int frame) {
            if (frame > shift)
                onFrame(frame - shift);
        };
    }
    if (shift != 0 && options.closeWhen) {
        options.closeWhen = [closeWhen = options.closeWhen, shift](int frame) {
            return frame > shift && closeWhen(frame - shift);
        };
    }
    return options;
}

inline Headless::RunOptions OnDirect3D11(const Headless::RunOptions& options)
{
    return OnBackEnd(options, Headless::BackEnd::Direct3D11, "d3d11-");
}

inline Headless::RunOptions OnDirect3D9(const Headless::RunOptions& options)
{
    return OnBackEnd(options, Headless::BackEnd::Direct3D9, "d3d9-", Direct3D9StartPresents);
}

// The frames `run` captured (its numbers `shift` presents on), each compared with the same
// frame of `reference` (already played) under the tolerance.
inline void ExpectCapturesClose(const Headless::RunOptions& run, int shift, const char* name,
                                const Headless::RunOptions& reference, int referenceShift,
                                const char* referenceName, const FrameTolerance& tolerance)
{
    for (const auto& [frame, png] : reference.pngs) {
        const int game = frame - referenceShift;
        const auto captured = run.pngs.find(game + shift);
        if (captured == run.pngs.end() || !std::filesystem::exists(captured->second) ||
            !std::filesystem::exists(png)) {
            ADD_FAILURE() << name << " or " << referenceName << " frame " << game << " was not captured";
            continue;
        }
        ExpectCloseFrames(GameData::DecodePng(ReadBytes(captured->second)), GameData::DecodePng(ReadBytes(png)),
                          tolerance, "frame " + std::to_string(game), name, referenceName);
    }
}

// Runs the game again on Direct3D 11 and compares each frame it captures with the one the
// software run (`software`, already played) captured, under the tolerance.
inline Headless::RunResult ExpectDirect3D11CloseToSoftware(const Headless::RunOptions& software,
                                                           const FrameTolerance& tolerance)
{
    SCOPED_TRACE("Direct3D 11 run");
    const Headless::RunOptions direct3D = OnDirect3D11(software);
    const Headless::RunResult result = Headless::RunGame(direct3D);
    ExpectRunWentWell(result, software.frames);
    ExpectCapturesClose(direct3D, 0, "Direct3D 11", software, 0, "software", tolerance);
    return result;
}

// Runs the game again on Direct3D 9 and compares each frame it captures with the software
// run's under the tolerance and, when the Direct3D 11 run (`OnDirect3D11(software)`) was
// played too, with its frames within 1 per channel: both back ends draw with the same
// device arithmetic.
inline Headless::RunResult ExpectDirect3D9CloseToSoftware(const Headless::RunOptions& software,
                                                          const FrameTolerance& tolerance,
                                                          bool comparedWithDirect3D11 = true)
{
    SCOPED_TRACE("Direct3D 9 run");
    const Headless::RunOptions direct3D = OnDirect3D9(software);
    const Headless::RunResult result = Headless::RunGame(direct3D);
    ExpectRunWentWell(result, direct3D.frames);
    ExpectCapturesClose(direct3D, Direct3D9StartPresents, "Direct3D 9", software, 0, "software", tolerance);
    if (comparedWithDirect3D11)
        ExpectCapturesClose(direct3D, Direct3D9StartPresents, "Direct3D 9", OnDirect3D11(software), 0, "Direct3D 11",
                            FrameTolerance{1, {}});
    return result;
}

// A child process's end: its exit status (-1 when it did not exit normally) and its
// standard output and standard error together.
struct Ran {
    int status = -1;
    std::string output;
};

// Runs a shell command line with standard input closed; its output is read whole.
inline Ran RunCommand(const std::string& commandLine)
{
    Ran ran;
    FILE* pipe = popen((commandLine + " </dev/null 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return ran;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        ran.output.append(buffer, got);
    const int wait = pclose(pipe);
    if (wait != -1 && WIFEXITED(wait))
        ran.status = WEXITSTATUS(wait);
    return ran;
}

// A word for the shell: in single quotes, each quote in it closed, escaped and reopened.
inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The rising zero crossings of samples [from, to), in samples from the start and placed
// between samples by linear interpolation. A crossing counts only once the signal has been
// below a third of the window's peak, so that noise near zero does not count.
inline std::vector<double> RisingZeroCrossings(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    to = std::min(to, samples.size());
    float peak = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    const float arm = -peak / 3.0f;
    bool armed = false;
    std::vector<double> crossings;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (samples[i] < arm)
            armed = true;
        if (armed && samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const double fraction = -samples[i - 1] / static_cast<double>(samples[i] - samples[i - 1]);
            crossings.push_back(static_cast<double>(i - 1) + fraction);
            armed = false;
        }
    }
    return crossings;
}

// The system locale the program sees (LC_ALL, which the layer reads first) for the life
// of the guard; the previous value comes back afterwards. The player's messages follow the
// locale's language, so a test that checks their text names the language it reads.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale)
    {
        if (const char* previous = getenv("LC_ALL")) {
            hadPrevious_ = true;
            previous_ = previous;
        }
        setenv("LC_ALL", locale, 1);
    }
    ~ScopedLocale()
    {
        if (hadPrevious_)
            setenv("LC_ALL", previous_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    bool hadPrevious_ = false;
    std::string previous_;
};

// A test that writes its game into a folder of its own, removed after the test.
class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTempFolder("mde2e");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { RemoveFolder(folder_); }

    std::filesystem::path folder_;
};

}  // namespace e2e
