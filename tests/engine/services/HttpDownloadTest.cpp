// The download job and command 260 against a server of the test's own on 127.0.0.1:
// where files land, what the game reads of a job, text answers into string variables,
// POST and the URL options, a second start and an abort, the refusals that keep files in
// the game folder (before any connection), the throttle's waits (recorded, never slept)
// and an event that waits while its interpreter is moved.
//
// Every job is driven to its end by polling as the frame does, with a generous deadline;
// no result depends on how long anything takes.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestServer.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "data/FileUtil.h"
#include "data/TextUtil.h"
#include "engine/interpreter/InterpreterTestSupport.h"
#include "interpreter/EventCommands.h"
#include "map/GameSystemState.h"
#include "services/EvCmdDownload.h"
#include "services/HttpDownload.h"
#include "Win32Inet.h"

namespace MD_FILE_LOCAL {

using namespace InterpreterTest;
using Response = HttpTestServer::Response;
using Request = HttpTestServer::Request;
namespace fs = std::filesystem;

// The option words, written out again rather than taken from the command's header.
constexpr std::int32_t WaitFlag = 2;
// These are flag-word values. NoFileFlag sends the answer to a string variable and writes no file
// (checked at 426). WaitFlag makes the calling interpreter record the job's serial and wait on it
// (checked at 467).
constexpr std::int32_t NoFileFlag = 1;
// Bit 2 turns the spaces in the query into '+'.
constexpr std::int32_t OptEncodeQuery = 1 << 2;
// Bit 4 sends a POST, with its type and body taken from the marked third string.
constexpr std::int32_t OptPost = 1 << 4;

// String variables are numbered from VarId_StringBase, so slot 4 is VarId_StringBase + 4.
constexpr std::int32_t StringVar(std::int32_t slot)
{
    return VarId_StringBase + slot;
}

// The lock lets the job's wait hook and the test's reads share the list.
std::mutex WaitsLock;
std::vector<std::int32_t>& Waits()
{
    // A function-local static, so the list exists before its first use from any thread.
    static std::vector<std::int32_t> waits;
    return waits;
}
// This is installed as DownloadJob.wait. It records each pause the job asks for, in milliseconds,
// instead of sleeping, so the throttle test can compare exact values and no test is slowed down.
void RecordWait(HttpDownloadJob&, std::int32_t milliseconds)
{
    std::lock_guard<std::mutex> guard(WaitsLock);
    Waits().push_back(milliseconds);
}
// Returns a copy taken under the lock, so the caller can compare it while the job may still
// append.
std::vector<std::int32_t> RecordedWaits()
{
    std::lock_guard<std::mutex> guard(WaitsLock);
    return Waits();
}

// Reads the whole file as bytes. A missing file gives an empty string, because the failed stream
// yields no characters.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stand-in expander that shows the context it was given.
std::string ContextExpand(const std::string& text, std::int32_t eventId, std::int32_t commonEventId,
                          std::int32_t mapId, bool, bool, const std::string*, const std::string*, bool)
{
    // Replaces each "<ctx>" with the ids it was given; with the Run helper's context this gives
    // "ev=3,ce=-1,map=7". This shows which interpreter's context reached the expansion.
    return Str_ReplaceAll(text, "<ctx>",
                          "ev=" + std::to_string(eventId) + ",ce=" + std::to_string(commonEventId) +
                              ",map=" + std::to_string(mapId));
}

// Turns each "%XX" into the byte it names, so "%82%A0" becomes the bytes 0x82 0xA0. Every other
// character passes through unchanged.
std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two more characters follow it.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two hex digits just consumed.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

class HttpDownloadTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        // Each test works in a fresh scratch game folder, and the exe folder points there. Every
        // download therefore lands below it, where Files() can see it.
        game_.Enter("mddownload");
        keptSettings_ = EngineSettings;
        EngineSettings.exeFolder = game_.GameFolder();
        // "NO" makes the job connect directly and ignore any proxy in the environment (checked at
        // 587).
        EngineSettings.proxy = "NO";
        EngineSettings.testPlay = 0;
        // The system state is kept because the throttle test moves the play time on.
        keptSystem_ = SystemState;
        // The download state is set up first; then the services and both command groups are
        // registered so that command 260 can run.
        Net_InitDownloadState();
        Net_InstallServices();
        EvCommands_RegisterBranchAndVariable();
        EvCommands_RegisterDownload();
        // Every pause the job asks for is recorded instead of slept.
        DownloadJob.wait = &RecordWait;
        std::lock_guard<std::mutex> guard(WaitsLock);
        Waits().clear();
    }
    void TearDown() override
    {
        // Undoes SetUp: the download state is destroyed, the hook and the scene service pointers
        // are cleared, the globals are restored and the folder is left.
        Net_DestroyDownloadState();
        DownloadJob.wait = nullptr;
        SceneServices.Net_PollDownload = nullptr;
        SceneServices.Net_AbortDownload = nullptr;
        SystemState = keptSystem_;
        EngineSettings = keptSettings_;
        game_.Leave();
        InterpreterFixture::TearDown();
    }

    fs::path Host(const std::string& relative) const { return fs::path(game_.Path()) / relative; }

    // Polls as the frame does until the job is idle again.
    static bool PollUntilIdle()
    {
        // A generous deadline. On timeout this returns false, so the caller's ASSERT fails instead
        // of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // Polling is what moves the job on, as the frame would. The loop ends as soon as busy
            // is clear.
            Net_PollDownload();
            if (!DownloadJob.busy)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // A short sleep keeps the loop from spinning at full speed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Command 260 as an event of map 7, event 3 runs it.
    static EventCommand Download(std::int32_t flags, std::int32_t variable, std::vector<std::string> strings,
                                 std::optional<std::int32_t> options = 0)
    {
        // The words are code 260, the flags, the result variable and, unless nullopt is given, the
        // options word. Nullopt gives the three-word form tried at 440.
        std::vector<std::int32_t> args{260, flags, variable};
        if (options)
            args.push_back(*options);
        EventCommand command;
        command.args = args;
        command.strings = std::move(strings);
        return command;
    }
    static EventInterpreter& Runner()
    {
        // One interpreter that lasts for the whole test program.
        static EventInterpreter I;
        return I;
    }
    static void Run(EventCommand command, EventInterpreter& I)
    {
        // A fixed context of event 3, no common event (-1) and map 7; these are the values that
        // ContextExpand prints.
        I.eventId = 3;
        I.commonEventId = -1;
        I.mapId = 7;
        // The command is a local copy, so the pointer is cleared after the call and the
        // interpreter keeps nothing that points at it.
        I.currentCommand = &command;
        // The command returns true in every case here, including the refused starts.
        EXPECT_TRUE(EvCmd_Download(I));
        I.currentCommand = nullptr;
    }
    static void Run(EventCommand command)
    {
        EventInterpreter I;
        Run(std::move(command), I);
    }

    // Every file below the game folder, with "/" between its parts.
    std::vector<std::string> Files() const
    {
        // Sorted so that the tests can compare against fixed lists, whatever order the directory
        // gives.
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(game_.Path()))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), game_.Path()).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }

    ErrorReportTest::ScratchFolder game_;
    EngineSettingsRecord keptSettings_;
    GameSystemState keptSystem_;
};

HttpTestServer::Handler Pages()
{
    // Picks the answer by the start of the target: /missing gives a 404, /stream sends no length,
    // /moved redirects with a 301 to /a/moved-here.txt, and anything else gives "page " plus the
    // target.
    return [](const Request& q) {
        Response r;
        if (q.target.rfind("/missing", 0) == 0) {
            r.status = 404;
            r.reason = "Not Found";
            r.body = "no";
        } else if (q.target.rfind("/stream", 0) == 0) {
            r.sendLength = false;
            r.body = "streamed body";
        } else if (q.target.rfind("/moved", 0) == 0) {
            r.status = 301;
            r.reason = "Moved";
            r.headers.push_back({"Location", "/a/moved-here.txt"});
        } else {
            r.body = "page " + q.target;
        }
        return r;
    };
}

TEST_F(HttpDownloadTest, FilesLandWhereTheTargetAndTheUrlSay)
{
    HttpTestServer server(Pages());
    struct Row {
        const char* target;
        const char* path;
        const char* saved;
        const char* body;
    };
    // A target ending in a separator is a folder. The name then comes from the URL's last part
    // without its query, or is index.htm when the URL ends in "/". Backslashes act as separators,
    // and a redirected file keeps the name from the first URL.
    const Row rows[] = {
        {"dl/", "/a/b.txt?x=1", "dl/b.txt", "page /a/b.txt?x=1"},
        {"dl/", "/a/", "dl/index.htm", "page /a/"},
        {"dl\\sub\\", "/c.txt", "dl/sub/c.txt", "page /c.txt"},
        {"named.bin", "/a/b.txt", "named.bin", "page /a/b.txt"},
        {"dl/", "/moved", "dl/moved", "page /a/moved-here.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.saved);
        Run(Download(0, 0, {server.Url(row.path), row.target}));
        ASSERT_TRUE(PollUntilIdle());
        // One more poll after the job goes idle, before its values are read, as every test here
        // does.
        Net_PollDownload();
        EXPECT_EQ(ReadFile(Host(row.saved)), row.body);
        // The expected size is the body's length; "page /a/b.txt?x=1" is 17 bytes. Values 43 and
        // 44 both equal it when the server sends a length.
        const std::int32_t size = static_cast<std::int32_t>(std::strlen(row.body));
        EXPECT_EQ(Net_DownloadValue(43), size);
        EXPECT_EQ(Net_DownloadValue(44), size);
        EXPECT_EQ(Net_DownloadValue(48), 1);
        EXPECT_EQ(Net_DownloadValue(51), 200);
    }
    // Five rows give five files; the redirected body is saved under "moved", not "moved-here.txt".
    EXPECT_EQ(Files(), (std::vector<std::string>{"dl/b.txt", "dl/index.htm", "dl/moved", "dl/sub/c.txt",
                                                 "named.bin"}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(Logs().empty());
}

TEST_F(HttpDownloadTest, UnknownSizeAndErrorStatusesAsTheGameReadsThem)
{
    HttpTestServer server(Pages());
    // With no length sent, value 43 still counts the 13 bytes of "streamed body", while 44 stays
    // -1.
    Run(Download(0, 0, {server.Url("/stream.txt"), "s.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    Net_PollDownload();
    EXPECT_EQ(ReadFile(Host("s.txt")), "streamed body");
    EXPECT_EQ(Net_DownloadValue(43), 13);
    EXPECT_EQ(Net_DownloadValue(44), -1);
    EXPECT_EQ(Net_DownloadValue(47), 0);
    EXPECT_EQ(Net_DownloadValue(48), 1);

    // A 404 writes nothing and gives -1 for values 43, 44 and 48, while value 51 holds the status.
    Run(Download(0, 0, {server.Url("/missing.txt"), "m.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    Net_PollDownload();
    EXPECT_EQ(Net_DownloadValue(43), -1);
    EXPECT_EQ(Net_DownloadValue(44), -1);
    EXPECT_EQ(Net_DownloadValue(48), -1);
    EXPECT_EQ(Net_DownloadValue(51), 404);
    EXPECT_EQ(Files(), std::vector<std::string>{"s.txt"});  // no "m.txt", no temporary file
    EXPECT_TRUE(Logs().empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(HttpDownloadTest, ABodyCutShortOfItsAnnouncedLengthIsReportedAsInterrupted)
{
    // The server announces 2,147,483,647 bytes and sends 6: the job sets aside no more
    // than its bounded amount, and the early end of the connection fails the read.
    HttpTestServer server([](const Request&) {
        Response r;
        r.sendLength = false;
        // The length is sent as a header of its own, because sendLength is off.
        r.headers.push_back({"Content-Length", "2147483647"});
        r.body = "short!";
        return r;
    });
    Run(Download(0, 0, {server.Url("/huge.bin"), "dl/"}));
    ASSERT_TRUE(PollUntilIdle());
    Net_PollDownload();
    EXPECT_EQ(Net_DownloadValue(48), -1);
    EXPECT_EQ(Net_DownloadValue(51), 200);
    ASSERT_EQ(Logs().size(), 1u);
    // rfind at position 0 checks that the log begins with this text, which is followed by two
    // newlines.
    EXPECT_EQ(Logs()[0].rfind("ファイル huge.bin のダウンロードが途中中断されてしまいました\n\n", 0), 0u) << Logs()[0];
    // The error log file may or may not have been written; nothing else may be.
    EXPECT_TRUE(Files().empty() || Files() == std::vector<std::string>{"Game_ErrorLog.txt"});
    // A capacity of 0 shows that the body buffer holds no memory after the failure.
    EXPECT_EQ(DownloadJob.body.capacity(), 0u);
}

TEST_F(HttpDownloadTest, TextAnswersReachTheVariableInUtf8ExpandedInTheEventsContext)
{
    EvServices.TextCode_Expand = &ContextExpand;
    // "あ" in code page 932 is 82 A0; in UTF-8 E3 81 82.
    HttpTestServer server([](const Request&) {
        Response r;
        // The length is given explicitly because the literal holds a NUL. The expected value stops
        // before "tail", so the text is taken only up to the NUL.
        r.body = std::string("\x82\xa0 <ctx>\0tail", 13);
        return r;
    });
    Run(Download(NoFileFlag, StringVar(4), {server.Url("/t.txt"), "ignored.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    // The code-page bytes arrive converted to UTF-8, and "<ctx>" is expanded with the running
    // event's ids.
    EXPECT_EQ(Var_GetString(StringVar(4)), "\xe3\x81\x82 ev=3,ce=-1,map=7");
    // With NoFileFlag the target name is ignored and nothing is written.
    EXPECT_TRUE(Files().empty());
}

TEST_F(HttpDownloadTest, PostSendsItsTypeAndBodyAndTheQueryOptionEncodesSpaces)
{
    HttpTestServer server(Pages());
    // The third string wraps the content type and the body in markers. OptPost sends them as a
    // POST, and OptEncodeQuery turns the space in the query into '+'.
    Run(Download(NoFileFlag, 0,
                 {server.Url("/form.cgi?name=a b&x=1"), "f.txt", "<<CONTENT>>text/plain<<CONTENT_END>>body"},
                 OptPost | OptEncodeQuery));
    ASSERT_TRUE(PollUntilIdle());
    // A three-word command: a GET, its URL converted to the data's code page.
    Run(Download(0, 0, {server.Url("/\xe3\x81\x82.txt"), "g.txt"}, std::nullopt));
    ASSERT_TRUE(PollUntilIdle());

    // The server records the requests in arrival order; header names are looked up in lower case.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/form.cgi?name=a+b&x=1");
    EXPECT_EQ(requests[0].headers.at("content-type"), "text/plain");
    EXPECT_EQ(requests[0].body, "body");
    EXPECT_EQ(requests[1].method, "GET");
    // libcurl writes the bytes above 0x7F percent-encoded; the server reads the same bytes.
    EXPECT_EQ(PercentDecoded(requests[1].target), "/\x82\xa0.txt");
    EXPECT_EQ(requests[1].headers.at("user-agent"), "MDPLAYER");
}

TEST_F(HttpDownloadTest, ASecondStartIsRefusedAndAnAbortEndsTheRunningOne)
{
    // The server sends 100 of the 5000 bytes and then holds the connection, so the first job stays
    // running while a second start is tried.
    HttpTestServer server([](const Request&) {
        Response r;
        r.body = std::string(5000, 'x');
        r.hold = true;
        r.heldAfter = 100;
        return r;
    });
    EventInterpreter waiting;
    Run(Download(WaitFlag, 0, {server.Url("/slow.bin"), "dl/slow.bin"}), waiting);
    // The waiting interpreter stores the running job's serial.
    const std::int32_t serial = DownloadJob.serial;
    EXPECT_EQ(waiting.downloadWait, serial);
    // Waits until the server is holding, so the job is surely mid-transfer.
    ASSERT_TRUE(server.WaitUntilHolding());

    // The second start is refused with an error naming its URL, and the running job keeps its own
    // URL.
    Run(Download(0, 0, {server.Url("/other.bin"), "dl/other.bin"}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "前のインターネット接続が未終了です、以下のURLに接続できませんでした");
    EXPECT_EQ(Errors()[0].second, server.Url("/other.bin"));
    EXPECT_EQ(DownloadJob.url, server.Url("/slow.bin"));
    EXPECT_TRUE(EvServices.Net_DownloadRunning(serial));

    // The abort takes effect at once: busy is clear, the serial no longer runs, and value 48 is -1
    // before any poll.
    SceneServices.Net_AbortDownload();
    EXPECT_FALSE(DownloadJob.busy);
    EXPECT_FALSE(EvServices.Net_DownloadRunning(serial));
    EXPECT_EQ(Net_DownloadValue(48), -1);
    // A poll after the abort changes nothing, and the temporary file is removed.
    Net_PollDownload();
    EXPECT_EQ(Net_DownloadValue(43), -1);
    EXPECT_EQ(Net_DownloadValue(44), -1);
    EXPECT_EQ(Net_DownloadValue(48), -1);
    EXPECT_TRUE(Files().empty());  // the temporary file is gone
    // Only the first job ever connected.
    EXPECT_EQ(server.Connections(), 1);
    // Lets the held connection go so the server can shut down.
    server.Release();
}

TEST_F(HttpDownloadTest, TargetsOutsideTheFolderAndCodeNamesAreRefusedBeforeAnyConnection)
{
    HttpTestServer server(Pages());
    struct Row {
        const char* target;
        const char* urlPath;
        bool commandReports;  // refused by the command itself, which always reports
    };
    // The first four targets climb out of the folder or are absolute, and the command refuses them
    // with an error. The other three are code-like names or a URL path that would climb; these are
    // refused without an error in normal play and logged in test play.
    const Row rows[] = {
        {"../x", "/f.txt", true},       {"C:x", "/f.txt", true},     {"/x", "/f.txt", true},
        {"a\\..\\..\\x", "/f.txt", true}, {"x.dll", "/f.txt", false}, {"dl/", "/..\\x", false},
        {"dl/", "/lib.so.1", false},
    };
    // Every row is tried both outside and inside test play.
    for (const int testPlay : {0, 1}) {
        EngineSettings.testPlay = testPlay;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.target) + " " + row.urlPath + " test play " + std::to_string(testPlay));
            Errors().clear();
            Logs().clear();
            Run(Download(0, 0, {server.Url(row.urlPath), row.target}));
            EXPECT_FALSE(DownloadJob.busy);
            if (row.commandReports) {
                ASSERT_EQ(Errors().size(), 1u);
                EXPECT_EQ(Errors()[0].first,
                          "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
                EXPECT_EQ(Errors()[0].second, row.target);
            } else if (testPlay != 0) {
                ASSERT_EQ(Logs().size(), 1u);
                EXPECT_EQ(Logs()[0].rfind("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。\n"
                                          "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)",
                                          0),
                          0u)
                    << Logs()[0];
            } else {
                EXPECT_TRUE(Logs().empty());
                EXPECT_TRUE(Errors().empty());
            }
            // Result variable -4: nothing at all, whatever the target.
            const std::int32_t serial = DownloadJob.serial;
            Errors().clear();
            // With result variable -4 the serial does not move: no job starts, and no error is
            // shown.
            Run(Download(0, -4, {server.Url(row.urlPath), row.target}));
            EXPECT_EQ(DownloadJob.serial, serial);
            EXPECT_TRUE(Errors().empty());
        }
    }
    // No run of any row, in either mode, reached the server.
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(Files().empty() || Files() == std::vector<std::string>{"Game_ErrorLog.txt"});
}

TEST_F(HttpDownloadTest, AUrlFileNameTooLongToKeepIsReportedAsMissing)
{
    HttpTestServer server(Pages());
    // 2,559 bytes fit with their NUL; 2,560 do not.
    Run(Download(NoFileFlag, 0, {server.Url("/" + std::string(2559, 'n')), "fits.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    EXPECT_TRUE(Logs().empty());

    const std::string url = server.Url("/" + std::string(2560, 'n'));
    // With a folder target the 2,560-byte name does not fit. The job is refused and logs the
    // message with the URL, and the single connection counted is the first run's.
    Run(Download(0, 0, {url, "dl/"}));
    EXPECT_FALSE(DownloadJob.busy);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0].rfind("URLにファイル名が指定されていません\nURL : " + url + "\n", 0), 0u) << Logs()[0];
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(HttpDownloadTest, ThrottleWaitsGrowWithRecentRequestsButNotForLocalhost)
{
    HttpTestServer server(Pages());
    // Three requests in a row with the play time unchanged, so each later request counts the
    // earlier ones.
    for (int i = 0; i < 3; ++i) {
        Run(Download(NoFileFlag, 0, {server.Url("/n.txt"), "n.txt"}));
        ASSERT_TRUE(PollUntilIdle());
    }
    // Request 1: 500 before reading, 900 at the end. Request 2: 200 at its start (one
    // recent request), 500, 900 + 100. Request 3: 400 (two), 500, 900 + 200.
    EXPECT_EQ(RecordedWaits(), (std::vector<std::int32_t>{500, 900, 200, 500, 1000, 400, 500, 1100}));

    {
        std::lock_guard<std::mutex> guard(WaitsLock);
        Waits().clear();
    }
    // For localhost only the 500 before reading is recorded: there is no wait for earlier requests
    // and no wait at the end.
    Run(Download(NoFileFlag, 0, {"http://localhost:" + std::to_string(server.Port()) + "/l.txt", "l.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    Net_PollDownload();
    EXPECT_EQ(Net_DownloadValue(48), 1);
    EXPECT_EQ(RecordedWaits(), std::vector<std::int32_t>{500});

    // Thirty-one seconds of play later the three requests no longer count.
    SystemState.playTimeSeconds += 31;
    {
        std::lock_guard<std::mutex> guard(WaitsLock);
        Waits().clear();
    }
    // Only 500 and 900 are recorded, with no start wait, so none of the earlier requests counts
    // any more.
    Run(Download(NoFileFlag, 0, {server.Url("/n.txt"), "n.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    EXPECT_EQ(RecordedWaits(), (std::vector<std::int32_t>{500, 900}));
}

TEST_F(HttpDownloadTest, ProxyNoConnectsDirectlyWhateverTheEnvironmentSays)
{
    HttpTestServer server(Pages());
    // A loopback socket bound to a port the system picks is never listened on, so a proxy URL
    // pointing at it refuses connections.
    const int unused = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(unused, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(unused, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // The environment's proxy is kept here and restored at the end of the test.
    const char* kept = std::getenv("http_proxy");
    const std::string keptValue = kept != nullptr ? kept : "";
    ::setenv("http_proxy", proxy.c_str(), 1);

    // With the "NO" setting the environment's proxy is ignored, and the page arrives directly.
    Run(Download(0, 0, {server.Url("/direct.txt"), "direct.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    EXPECT_EQ(ReadFile(Host("direct.txt")), "page /direct.txt");

    // With no proxy setting the environment's proxy is used, and nothing listens there.
    EngineSettings.proxy.clear();
    Run(Download(0, 0, {server.Url("/viaproxy.txt"), "viaproxy.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    Net_PollDownload();
    EXPECT_EQ(Net_DownloadValue(48), -1);
    // Still one connection: the second request never reached the server.
    EXPECT_EQ(server.Connections(), 1);

    if (kept != nullptr)
        ::setenv("http_proxy", keptValue.c_str(), 1);
    else
        ::unsetenv("http_proxy");
    ::close(unused);
}

TEST_F(HttpDownloadTest, AnEventWaitsThroughAMoveOfItsInterpreterAndThenGoesOn)
{
    // The server sends 4 bytes and holds the connection, so the event stays waiting through the
    // move below.
    HttpTestServer server([](const Request&) {
        Response r;
        r.body = "moved along";
        r.hold = true;
        r.heldAfter = 4;
        return r;
    });
    // The common event downloads with WaitFlag and then adds 1 to normal variable 5. That variable
    // shows whether the event went on past the download.
    const std::int32_t k = AddCommonEvent({Download(WaitFlag, 0, {server.Url("/m.txt"), "dl/m.txt"}),
                                           AddCommand(NormalVariable(5), 1)});
    RebuildStore();
    // The interpreter lives on the heap so it can be copied away and its old storage freed.
    auto first = std::make_unique<std::vector<EventInterpreter>>(1);
    StartCommonEvent((*first)[0], k);
    RunFrame((*first)[0]);
    const std::int32_t serial = DownloadJob.serial;
    EXPECT_EQ((*first)[0].downloadWait, serial);
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), 0);
    ASSERT_TRUE(server.WaitUntilHolding());

    // The map changes: the interpreters are copied elsewhere and the old ones freed.
    auto second = std::make_unique<std::vector<EventInterpreter>>();
    // The interpreter is copied into a new vector and the old one is freed. reserve(64) makes the
    // vector reallocate and move it again.
    second->push_back((*first)[0]);
    first.reset();
    second->reserve(64);
    // A poll with the old storage freed must not touch it.
    Net_PollDownload();
    RunFrame((*second)[0]);
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), 0);  // still waiting

    server.Release();
    ASSERT_TRUE(PollUntilIdle());
    EXPECT_EQ(Net_DownloadValue(48), 1);
    EXPECT_EQ(Net_DownloadValue(43), 11);
    // Once the job is done, the next frame clears the wait and runs the add. Value 43 is 11, the
    // length of "moved along".
    RunFrame((*second)[0]);
    EXPECT_EQ((*second)[0].downloadWait, 0);
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), 1);
    EXPECT_EQ(ReadFile(Host("dl/m.txt")), "moved along");
}


// ---- HTTPS against openssl s_server ----

namespace tls {

bool Openssl(const fs::path& dir, const std::string& arguments)
{
    // The folder is put in single quotes, and all openssl output is discarded; the result is true
    // only on exit status 0.
    const std::string command = "cd '" + dir.string() + "' && openssl " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A CA of the test, and leaf certificates it signs: one for 127.0.0.1, one for another
// name, one for 127.0.0.1 that expired in 2020; and a self-signed one for 127.0.0.1.
bool MakeCertificates(const fs::path& dir)
{
    // openssl ca needs the empty index and the serial file that start at 01; ca.cnf names both.
    fs::create_directories(dir / "db");
    std::ofstream(dir / "db/index.txt").close();
    std::ofstream(dir / "db/serial") << "01\n";
    // The policy accepts any subject with a CN, and unique_subject=no lets several leaves share CN
    // 127.0.0.1. The ip and other sections set each leaf's subjectAltName.
    std::ofstream(dir / "ca.cnf") << "[ca]\ndefault_ca = testca\n"
                                     "[testca]\ndatabase = db/index.txt\nnew_certs_dir = db\nserial = db/serial\n"
                                     "default_md = sha256\npolicy = anything\nunique_subject = no\n"
                                     "[anything]\ncommonName = supplied\n"
                                     "[ip]\nbasicConstraints = CA:FALSE\nsubjectAltName = IP:127.0.0.1\n"
                                     "[other]\nbasicConstraints = CA:FALSE\nsubjectAltName = DNS:other.example\n";
    // P-256 EC keys, written without a passphrase so the server can read them unattended.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    bool ok = Openssl(dir, "req -x509 " + ec + " -keyout ca.key -out ca.pem -days 36500 -subj /CN=MdTestCA");
    // Each leaf is a new request signed by the CA, with its section's extensions and the given
    // dates.
    auto leaf = [&](const std::string& name, const std::string& cn, const std::string& section,
                    const std::string& dates) {
        return Openssl(dir, "req -new " + ec + " -keyout " + name + ".key -out " + name + ".csr -subj /CN=" + cn) &&
               Openssl(dir, "ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in " + name + ".csr -out " +
                                name + ".pem -extensions " + section + " " + dates);
    };
    // Fixed start and end dates, so whether a leaf is valid does not depend on the day the test
    // runs.
    const std::string current = "-startdate 20200101000000Z -enddate 20991231000000Z";
    // Each step runs only if all the earlier ones succeeded, so ok is false as soon as one fails.
    ok = ok && leaf("good", "127.0.0.1", "ip", current);
    ok = ok && leaf("othername", "other.example", "other", current);
    ok = ok && leaf("expired", "127.0.0.1", "ip", "-startdate 20200101000000Z -enddate 20200201000000Z");
    ok = ok && Openssl(dir, "req -x509 " + ec +
                                " -keyout self.key -out self.pem -days 36500 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1");
    std::ofstream(dir / "page.txt") << "secure page\n";
    return ok;
}

// openssl s_server on 127.0.0.1 and a port the system picks, serving the folder's files.
class SServer {
public:
    SServer(const fs::path& dir, const std::string& name)
    {
        int out[2];
        // If the pipe fails, the object keeps pid -1 and port 0, and the tests' port check fails.
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        // In the child, stdout goes into the pipe and stderr to /dev/null. It then moves into the
        // folder and becomes openssl s_server with the named pair; if chdir or exec fails it exits
        // with 127.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 2);
            ::close(out[0]);
            ::close(out[1]);
            if (::chdir(dir.c_str()) != 0)
                ::_exit(127);
            const std::string cert = name + ".pem";
            const std::string key = name + ".key";
            ::execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.c_str(), "-key",
                     key.c_str(), "-WWW", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The server names its port on a line "ACCEPT 127.0.0.1:<port>" once it listens.
        std::string line;
        char c = 0;
        // Reads one byte at a time until the ACCEPT line gives a port, or the pipe ends. When the
        // pipe ends first, for example because the child exited, the port stays 0.
        while (port_ == 0 && ::read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind("ACCEPT ", 0) == 0)
                port_ = std::atoi(line.c_str() + line.rfind(':') + 1);
            line.clear();
        }
        // The read end stays open for the server's life and is closed in the destructor.
        output_ = out[0];
    }
    ~SServer()
    {
        // Stops the server and reaps the child.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            ::close(output_);
    }
    // Copying is deleted, since two copies would each stop the process and close the descriptor.
    SServer(const SServer&) = delete;
    SServer& operator=(const SServer&) = delete;
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int output_ = -1;
};

}  // namespace tls

// Certificates are made once per suite in a temporary folder. Each test points the connection
// layer's CA file at the test CA and clears it afterwards.
class HttpsDownloadTest : public HttpDownloadTest {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp replaces the X's and creates the folder.
        char pattern[] = "/tmp/mdtls-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir() = pattern;
        // The result is kept, so each test's SetUp can stop the test when the certificates could
        // not be made.
        Made() = tls::MakeCertificates(Dir());
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(Dir(), ignored);
    }
    void SetUp() override
    {
        HttpDownloadTest::SetUp();
        ASSERT_TRUE(Made());
        // Only this test CA is used for checking, so the self-signed certificate is not trusted.
        WinInet_SetCaFileForTest((Dir() / "ca.pem").c_str());
    }
    void TearDown() override
    {
        WinInet_SetCaFileForTest("");
        HttpDownloadTest::TearDown();
    }
    static fs::path& Dir()
    {
        static fs::path dir;
        return dir;
    }
    static bool& Made()
    {
        static bool made = false;
        return made;
    }
};

TEST_F(HttpsDownloadTest, ACertificateFromTheTrustedCaFor127001Downloads)
{
    tls::SServer server(Dir(), "good");
    ASSERT_GT(server.Port(), 0);
    Run(Download(0, 0, {"https://127.0.0.1:" + std::to_string(server.Port()) + "/page.txt", "tls.txt"}));
    ASSERT_TRUE(PollUntilIdle());
    Net_PollDownload();
    EXPECT_EQ(Net_DownloadValue(48), 1);
    EXPECT_EQ(Net_DownloadValue(51), 200);
    EXPECT_EQ(ReadFile(Host("tls.txt")), "secure page\n");
}

TEST_F(HttpsDownloadTest, WrongNameExpiredAndSelfSignedCertificatesFailAndWriteNothing)
{
    // Each certificate fails for one reason: the wrong name, an end date long past, or no CA
    // signature. In each case values 48, 43 and 51 are -1, nothing is written, and nothing is
    // logged.
    for (const char* name : {"othername", "expired", "self"}) {
        SCOPED_TRACE(name);
        tls::SServer server(Dir(), name);
        ASSERT_GT(server.Port(), 0);
        Run(Download(0, 0, {"https://127.0.0.1:" + std::to_string(server.Port()) + "/page.txt", "tls.txt"}));
        ASSERT_TRUE(PollUntilIdle());
        Net_PollDownload();
        EXPECT_EQ(Net_DownloadValue(48), -1);
        EXPECT_EQ(Net_DownloadValue(43), -1);
        EXPECT_EQ(Net_DownloadValue(51), -1);
        EXPECT_TRUE(Files().empty());
        EXPECT_TRUE(Logs().empty());
    }
}

}  // namespace
