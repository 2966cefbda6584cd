#pragma once

// The one HTTP download job of event scripts: a GET or POST whose answer goes into a
// file of the game folder or into a string variable. The start checks the request on the
// main thread and hands it to one worker thread, which talks to the server, keeps the
// body in memory and writes it through a temporary file; the scene polls the job once a
// frame, publishing its progress and finishing it on the main thread once the worker has
// ended (the worker never touches the variables, the catalogue or the error window).
//
// Threads: every function here runs on the main thread; Net_ThreadEntry is the worker.
// The worker shares only the progress fields (atomics), the three network handles
// (atomics, so that an abort can close them) and the abort flag with the main thread;
// everything else it writes is read after it has ended.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Win32Inet.h"
#include "Win32Types.h"

struct HttpDownloadJob;

// The waits of the throttle and the pause before reading; tests put a recorder here.
using NetWaitFunction = void (*)(HttpDownloadJob& job, std::int32_t milliseconds);

// Longest file name taken from a URL, NUL included.
inline constexpr std::size_t Net_FileNameCapacity = 2560;
// "total" while the server announced no size.
inline constexpr std::int32_t Net_UnknownTotal = 100000000;
// Most bytes set aside ahead from an announced Content-Length; more grows as it comes.
inline constexpr std::size_t Net_MaxReserve = 16u << 20;
// Further temporary names tried after the first ("name_tmp1" .. "name_tmp16").
inline constexpr int Net_TempNameAttempts = 16;
// Requests to other hosts remembered for the throttle, newest first.
inline constexpr std::size_t Net_RequestTimeSlots = 7;

struct HttpDownloadJob {
    bool busy = false;
    bool post = false;
    std::array<char, Net_FileNameCapacity> fileName{};
    bool noFile = false;
    // -1 idle or failed, 0 running, 1 done; the counters as the worker keeps them.
    std::atomic<std::int32_t> status{-1};
    std::atomic<std::int32_t> received{0};
    std::atomic<std::int32_t> total{0};
    std::atomic<std::int32_t> bytesPerSecond{0};
    std::int32_t startTick = 0;
    std::atomic<std::int32_t> elapsedSeconds{0};
    std::atomic<std::int32_t> remainingSeconds{0};
    // Variable that receives the body as text (0 or less: none; -2: the file stays under
    // its temporary name).
    std::int32_t targetVariable = 0;
    std::string targetFile;
    std::string url;
    // The number of this job; an event that waits for it keeps the number (never an
    // address) and goes on once Net_DownloadRunning denies it.
    std::int32_t serial = 0;
    // Play seconds of the latest requests to other hosts than localhost, newest first.
    std::array<std::int32_t, Net_RequestTimeSlots> requestTimes{};
    std::string tempFile;
    std::string postData;
    bool convertText = false;
    bool local = false;
    // The running event's map event, common event and map numbers, for the expansion of
    // control codes in a received text.
    std::array<std::int32_t, 3> eventContext{};
    std::atomic<HINTERNET> hInternet{nullptr};
    HANDLE hFile = nullptr;
    std::atomic<HINTERNET> hConnect{nullptr};
    std::atomic<HINTERNET> hRequest{nullptr};
    std::string host;
    std::string urlPath;
    std::uint16_t port = 0;
    std::string verb;
    std::string headers;
    std::array<char, 4096> chunk{};
    std::vector<char> body;
    HANDLE thread = nullptr;
    // Failure texts from the worker: message1 as a catalogue key (its "%s" the file name
    // when message1TakesFileName) or, when the key is empty, as a finished text; message2
    // always finished.
    std::u16string message1Key;
    bool message1TakesFileName = false;
    std::string message1Text;
    std::string message2;
    std::string text;
    // Throttle waits worked out by the start: the worker's before reading and at the end.
    std::int32_t readWaitMs = 0;
    std::int32_t endWaitMs = 0;
    std::atomic<bool> abortRequested{false};
    NetWaitFunction wait = nullptr;
};

extern HttpDownloadJob DownloadJob;

// received, total (-1 when no size was announced), bytes per second, seconds elapsed,
// seconds remaining, status: what the game reads, written only by the poll.
extern std::array<std::int32_t, 6> DownloadProgress;
// -1 while a request has no answer, then its HTTP status code (the worker sets it).
extern std::atomic<std::int32_t> LastHttpStatus;

// The default wait: sleeps, ending early once the job is being aborted.
void Net_SleepWait(HttpDownloadJob& job, std::int32_t milliseconds);

void Net_InitDownloadState();
void Net_DestroyDownloadState();

// Starts a job. False when one is running (nothing changes); true otherwise, also when
// the request was refused and the job ended at once. A caller that waits keeps
// DownloadJob.serial after the call and asks Net_DownloadRunning.
bool Net_StartDownload(const std::string& url, const std::string& path, bool noFile, std::int32_t targetVariable,
                       bool post, const std::string& postData, bool convertText);
void Net_PollDownload();
void Net_AbortDownload();
void Net_FailDownload(const std::string& text1, const std::string& text2, const std::string& text3);
DWORD Net_ThreadEntry(void* job);

// True while the job of that serial number has not been finished by the poll or an abort.
bool Net_DownloadRunning(std::int32_t serial);
// System values 43 to 48 (DownloadProgress) and 51 (LastHttpStatus); 0 for other indexes.
std::int32_t Net_DownloadValue(std::int32_t index);

// Fills SceneServices.Net_PollDownload and Net_AbortDownload and EvServices.Net_DownloadValue
// and Net_DownloadRunning.
void Net_InstallServices();
