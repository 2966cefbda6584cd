// The HTTP download job: start and throttle on the main thread, the transfer on one
// worker thread, and the per-frame poll that publishes progress and finishes the job.
//
// The one decision that shapes the file: the worker owns nothing the game reads. It
// fills the job's own fields, records failures as catalogue keys, and ends; the poll then
// looks the texts up, converts and expands the received text and writes the variable on
// the main thread. Names the worker needs in the system's encodings are worked out by the
// start, because the text utilities keep result rings that only the main thread may use.

#include "services/HttpDownload.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include "MdSystem.h"
#include "Win32Kernel.h"
#include "data/DataFile.h"
#include "data/DataLocation.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/FileUtil.h"
#include "data/SceneServices.h"
#include "data/TextUtil.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "messages/MessageCatalogue.h"

HttpDownloadJob DownloadJob;
// Refreshed by each poll for Net_DownloadValue: received bytes, total (-1 when unknown), bytes per
// second, elapsed seconds, remaining seconds and the job status (-1 failed or not started, 0
// running, 1 done).
std::array<std::int32_t, 6> DownloadProgress{0, 0, 0, 0, 0, -1};
// Reset to -1 at each request and set by the worker once a response code arrives; the main thread
// reads it through code 51.
std::atomic<std::int32_t> LastHttpStatus{-1};

namespace {

constexpr char UserAgent[] = "MDPLAYER";
// Requests older than this many seconds of play time add no throttling delay.
constexpr std::int32_t ThrottleWindowSeconds = 30;
constexpr std::int32_t ReadPauseMs = 500;
constexpr std::size_t ContentLengthBuffer = 1024;
// The body size is kept in 32-bit counters, so a longer response is treated as an interrupted
// download.
constexpr std::int32_t MaxBodyBytes = INT32_MAX;

// The system code page's name of a UTF-8 path, and back, so that the ANSI name the
// worker creates and the wide name it copies from are the same file.
struct SystemNames {
    std::string ansi;
    std::u16string wide;
};

// Main thread only (the text utilities' rings).
SystemNames NamesOf(const std::string& utf8)
{
    // The ANSI name goes back through UTF-8 to a wide name, so a character the code page cannot
    // hold is lost from both names alike.
    SystemNames names;
    names.ansi = Str_WideToCodePage(Str_Utf8ToWide(utf8.c_str()), "");
    const std::string back = Str_CodePageToUtf8(names.ansi.c_str(), nullptr, "");
    names.wide = Str_Utf8ToWide(back.c_str());
    return names;
}

// Worked out by the start for the worker.
struct WorkerPaths {
    SystemNames temp;
    std::u16string destination;
    std::string destinationUtf8;
};
// Filled by the start before the worker runs; the worker replaces the temp name with the one it
// actually created; the failure and abort paths read it on the main thread.
WorkerPaths Paths;

std::int32_t NextSerial = 0;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string GameFolder()
{
    return EngineSettings.exeFolder;
}

void EnterGameFolder()
{
    const std::string folder = GameFolder();
    if (!folder.empty())
        SetCurrentDirectoryW(Str_Utf8ToWide(folder.c_str()));
}

std::string ReduceDoubleSlashes(std::string text)
{
    // A single ReplaceAll turns "///" into "//", so the loop repeats until no pair is left:
    // "a///b" becomes "a//b", then "a/b".
    while (text.find("//") != std::string::npos)
        text = Str_ReplaceAll(text, "//", "/");
    return text;
}

bool HasColonOrDotDot(const std::string& text)
{
    return text.find(':') != std::string::npos || text.find("..") != std::string::npos;
}

bool EndsWithSeparator(const std::string& text)
{
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

void CloseNet(std::atomic<HINTERNET>& handle)
{
    // exchange empties the slot before closing, so the worker's Keep and the main thread's abort
    // can never both close one handle.
    if (HINTERNET h = handle.exchange(nullptr))
        InternetCloseHandle(h);
}

void CloseFile(HttpDownloadJob& job)
{
    if (job.hFile != nullptr && job.hFile != INVALID_HANDLE_VALUE)
        CloseHandle(job.hFile);
    job.hFile = nullptr;
}

void ForgetBody(HttpDownloadJob& job)
{
    // Swapping with an empty vector gives back the capacity, which clear() would keep.
    std::vector<char>().swap(job.body);
}

void EndAsFailed(HttpDownloadJob& job)
{
    job.status = -1;
    job.received = -1;
    job.total = -1;
    job.busy = false;
}

void Wait(HttpDownloadJob& job, std::int32_t milliseconds)
{
    // A test can set job.wait in place of the real sleep.
    if (milliseconds <= 0)
        return;
    (job.wait != nullptr ? job.wait : &Net_SleepWait)(job, milliseconds);
}

// ---- the worker ----

void WorkerFail(HttpDownloadJob& job, const char16_t* key = nullptr, bool takesFileName = false,
                std::string second = std::string())
{
    job.message1Key = key != nullptr ? key : u"";
    job.message1TakesFileName = takesFileName;
    job.message2 = std::move(second);
    job.status = -1;
}

bool Aborted(const HttpDownloadJob& job)
{
    return job.abortRequested.load();
}

// Stores a handle the worker just made; false when an abort came first (the handle is
// then closed here, since the abort may have looked before it was stored).
bool Keep(HttpDownloadJob& job, std::atomic<HINTERNET>& slot, HINTERNET handle)
{
    // The handle is stored before the abort flag is checked: an abort that comes later finds the
    // handle and closes it, and an abort that came earlier is seen here.
    slot.store(handle);
    if (Aborted(job)) {
        CloseNet(slot);
        return false;
    }
    // A null handle from a failed call also stops the worker, as a failure.
    return handle != nullptr;
}

bool CreateTempFile(HttpDownloadJob& job)
{
    const SystemNames first = Paths.temp;
    // The loop makes Net_TempNameAttempts + 1 tries: the plain name first, then the same name with
    // the attempt number appended, e.g. "x_tmp", "x_tmp1", "x_tmp2". Share mode 0 makes a name
    // that is held open elsewhere fail, so the next name is tried.
    for (int attempt = 0; attempt <= Net_TempNameAttempts; ++attempt) {
        std::string ansi = first.ansi;
        std::u16string wide = first.wide;
        if (attempt > 0) {
            const std::string digits = std::to_string(attempt);
            ansi += digits;
            wide.append(digits.begin(), digits.end());
        }
        HANDLE file = CreateFileA(ansi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            job.hFile = file;
            // The chosen name replaces the start's, so the later copy and delete use the file that
            // was actually created.
            Paths.temp.ansi = ansi;
            Paths.temp.wide = wide;
            job.tempFile = ansi;
            return true;
        }
    }
    return false;
}

std::int32_t Elapsed(const HttpDownloadJob& job)
{
    return (MdLib::GetMillisecondCount() - job.startTick) / 1000;
}

void RunWorker(HttpDownloadJob& job)
{
    // With noFile the body is kept in memory only.
    if (!job.noFile && !CreateTempFile(job)) {
        WorkerFail(job, u"ネット接続エラー：一時ファイルが作成できませんでした", false, Paths.temp.ansi);
        return;
    }

    char hostBuffer[4096] = {};
    char pathBuffer[4096] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = hostBuffer;
    parts.dwHostNameLength = sizeof hostBuffer;
    parts.lpszUrlPath = pathBuffer;
    parts.dwUrlPathLength = sizeof pathBuffer;
    if (!InternetCrackUrlA(job.url.c_str(), 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        // A failure with no key and no second text opens no error window; the poll just ends the
        // job.
        WorkerFail(job);
        return;
    }
    job.host = hostBuffer;
    job.urlPath = pathBuffer;
    job.port = parts.nPort;
    // The https flags that would skip certificate checks are not passed: a certificate
    // with a wrong name or date fails the request.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS)
        flags |= INTERNET_FLAG_SECURE;

    std::string sendBody;
    if (!job.post) {
        job.verb = "GET";
        job.headers = "Accept: */*\r\n\r\n";
    } else {
        job.verb = "POST";
        std::string contentType = "application/x-www-form-urlencoded";
        sendBody = job.postData;
        // A POST body can set its own content type. "<<CONTENT>>text/plain<<CONTENT_END>>a=1"
        // sends "a=1" as text/plain. Unless both markers are present, the whole postData is sent
        // as form data.
        const std::size_t open = job.postData.find("<<CONTENT>>");
        if (open != std::string::npos) {
            const std::size_t typeStart = open + std::strlen("<<CONTENT>>");
            const std::size_t close = job.postData.find("<<CONTENT_END>>", typeStart);
            if (close != std::string::npos) {
                contentType = job.postData.substr(typeStart, close - typeStart);
                sendBody = job.postData.substr(close + std::strlen("<<CONTENT_END>>"));
            }
        }
        job.headers = "Content-Type: " + contentType;
    }

    // Cleared so that a code from an earlier request does not outlive a request that fails before
    // any reply.
    LastHttpStatus = -1;
    const std::string& proxy = EngineSettings.proxy;
    DWORD access = INTERNET_OPEN_TYPE_PROXY;
    std::string proxyName;
    // "NO" connects directly, an empty setting uses the system's configuration, and any other
    // value is taken as a proxy host, joined with the configured port.
    if (proxy == "NO")
        access = INTERNET_OPEN_TYPE_DIRECT;
    else if (proxy.empty())
        access = INTERNET_OPEN_TYPE_PRECONFIG;
    else
        proxyName = proxy + ":" + EngineSettings.proxyPort;
    if (!Keep(job, job.hInternet,
              InternetOpenA(UserAgent, access, proxyName.empty() ? nullptr : proxyName.c_str(), nullptr, 0))) {
        // An abort ends without a message; any other failure names the URL.
        if (Aborted(job))
            WorkerFail(job);
        else
            WorkerFail(job, u"ファイル %s のダウンロードに失敗しました", true, job.url);
        return;
    }
    if (!Keep(job, job.hConnect,
              InternetConnectA(job.hInternet.load(), job.host.c_str(), job.port, nullptr, nullptr,
                               INTERNET_SERVICE_HTTP, 0, 0)) ||
        !Keep(job, job.hRequest,
              HttpOpenRequestA(job.hConnect.load(), job.verb.c_str(), job.urlPath.c_str(), nullptr, nullptr,
                               nullptr, flags, 0)) ||
        !HttpSendRequestA(job.hRequest.load(), job.headers.c_str(), static_cast<DWORD>(job.headers.size()),
                          sendBody.empty() ? nullptr : sendBody.data(), static_cast<DWORD>(sendBody.size()))) {
        WorkerFail(job);
        return;
    }

    DWORD code = 0;
    DWORD size = sizeof code;
    const bool haveCode =
        HttpQueryInfoA(job.hRequest.load(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr);
    if (haveCode)
        LastHttpStatus = static_cast<std::int32_t>(std::min<DWORD>(code, INT32_MAX));
    // Any code other than 200 fails without a message, but the code can still be read through
    // LastHttpStatus.
    if (!haveCode || code != 200) {
        WorkerFail(job);
        return;
    }

    char lengthText[ContentLengthBuffer] = {};
    size = sizeof lengthText;
    std::int32_t total = Net_UnknownTotal;
    // If the length header is missing or parses as negative, the total stays unknown.
    if (HttpQueryInfoA(job.hRequest.load(), HTTP_QUERY_CONTENT_LENGTH, lengthText, &size, nullptr)) {
        const int announced = Str_ParseIntSaturating(lengthText);
        if (announced >= 0)
            total = announced;
    }
    job.total = total;
    job.received = 0;
    // The announced size is a hint from the server: it sets aside at most a bounded amount.
    const std::size_t reserve = total == Net_UnknownTotal
                                    ? 0
                                    : std::min<std::size_t>(static_cast<std::size_t>(total) + 10, Net_MaxReserve);
    job.body.clear();
    job.body.reserve(reserve);

    // The 500 ms pause before the first read; an abort cuts it short.
    Wait(job, job.readWaitMs);

    for (;;) {
        DWORD n = 0;
        // A failed read, or a body that would grow past MaxBodyBytes, ends with the
        // interrupted-download message for the file.
        if (!InternetReadFile(job.hRequest.load(), job.chunk.data(), static_cast<DWORD>(job.chunk.size()), &n) ||
            static_cast<std::int64_t>(job.body.size()) + n > MaxBodyBytes) {
            WorkerFail(job, u"ファイル %s のダウンロードが途中中断されてしまいました", true);
            return;
        }
        // A successful read of zero bytes means the response is complete.
        if (n == 0)
            break;
        job.body.insert(job.body.end(), job.chunk.data(), job.chunk.data() + n);
        const std::int32_t received = static_cast<std::int32_t>(job.body.size());
        job.received = received;
        const std::int32_t elapsed = Elapsed(job);
        job.elapsedSeconds = elapsed;
        // The divisor is at least 1. For example, 5000 bytes in the first second give 5000 per
        // second, and with 10000 announced, 4000 received at 2000 per second leave 3 seconds.
        const std::int32_t perSecond = received / std::max(1, elapsed);
        job.bytesPerSecond = perSecond;
        if (total != Net_UnknownTotal)
            job.remainingSeconds = (total - received) / std::max(1, perSecond);
        job.status = 0;
    }

    // endWaitMs comes from the throttle (900 ms or more), or is 0 for localhost.
    Wait(job, job.endWaitMs);

    if (job.targetVariable > 0) {
        // Only the bytes before the first NUL become the variable's text.
        const auto end = std::find(job.body.begin(), job.body.end(), '\0');
        job.text.assign(job.body.begin(), end);
    }
    if (!job.noFile) {
        DWORD written = 0;
        bool ok = WriteFile(job.hFile, job.body.data(), static_cast<DWORD>(job.body.size()), &written, nullptr) &&
                  written == job.body.size();
        // The flush is written first in the expression, so it still runs after a failed write.
        ok = FlushFileBuffers(job.hFile) && ok;
        CloseFile(job);
        if (!ok) {
            DeleteFileW(Paths.temp.wide.c_str());
            WorkerFail(job, u"ファイル %s のダウンロードに失敗しました", true, job.url);
            return;
        }
    }
    CloseNet(job.hRequest);
    CloseNet(job.hConnect);
    CloseNet(job.hInternet);

    // With targetVariable -2, the temp file is neither copied nor deleted here.
    if (job.noFile || job.targetVariable == -2) {
        job.status = 1;
        return;
    }
    // FALSE lets the copy overwrite an existing destination.
    if (CopyFileW(Paths.temp.wide.c_str(), Paths.destination.c_str(), FALSE)) {
        DeleteFileW(Paths.temp.wide.c_str());
        job.status = 1;
        return;
    }
    // The key is cleared, so the poll shows this literal text, with the destination path as its
    // second line.
    job.message1Key.clear();
    job.message1Text = "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";
    job.message2 = Paths.destinationUtf8;
    DeleteFileW(Paths.temp.wide.c_str());
    job.status = -1;
}

// ---- the start's checks ----

// The file name a URL gives: the text after the last "/" (from position 1) of the part
// before the first "?", "index.htm" when that "/" ends it, empty when there is none.
std::string UrlFileName(const std::string& url)
{
    const std::string beforeQuery = url.substr(0, url.find('?'));
    const std::size_t slash = beforeQuery.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return std::string();
    if (slash + 1 == beforeQuery.size())
        return "index.htm";
    return beforeQuery.substr(slash + 1);
}

// Where the file would land must stay a plain name inside the game folder and never be
// one the system loads as code.
bool NameIsSafe(const std::string& name)
{
    // Empty names, separators, colons and ".." are turned away before File_IsSafeRelativePath is
    // consulted.
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && !HasColonOrDotDot(name) &&
           File_IsSafeRelativePath(name.c_str(), 1);
}

void ThrottleAndRemember(HttpDownloadJob& job)
{
    const std::int32_t now = SystemState.playTimeSeconds;
    auto& times = job.requestTimes;
    // The newest six move down one place; the seventh slot keeps its first value.
    for (std::size_t i = 5; i >= 1; --i)
        times[i] = times[i - 1];
    times[0] = now;
    // Counted in play-time seconds: with now at 100, a request at 70 or later is recent.
    auto recent = [&](std::size_t i) { return times[i] >= now - ThrottleWindowSeconds; };
    std::int32_t startWait = 0;
    std::int32_t endWait = 900;
    // Slots 1, 2, 4 and 5 are checked. Three requests inside the window (slots 1 and 2 recent)
    // give a 400 ms start wait and a 1100 ms end wait; six requests give 2400 ms and 1800 ms.
    for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
        if (recent(i)) {
            startWait += 200;
            endWait += 100;
        }
    }
    if (recent(4)) {
        startWait += 1000;
        endWait += 300;
    }
    if (recent(5)) {
        startWait += 1000;
        endWait += 400;
    }
    job.endWaitMs = endWait;
    // The start wait blocks the caller of Net_StartDownload, which is the main thread.
    Wait(job, startWait);
}

void ResetJob(HttpDownloadJob& job)
{
    job.status = -1;
    job.received = -1;
    job.total = -1;
    job.busy = false;
}

void RefusePath()
{
    // Outside test play, a refused path just ends the job with no message.
    if (EngineSettings.testPlay != 0) {
        Net_FailDownload(
            MsgCat_Lookup(u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
            MsgCat_Lookup(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
            Ev_PositionText());
    } else {
        ResetJob(DownloadJob);
    }
}

std::string FormatFileName(const std::string& pattern, const char* fileName)
{
    // Only the first "%s" is replaced.
    const std::size_t at = pattern.find("%s");
    if (at == std::string::npos)
        return pattern;
    return pattern.substr(0, at) + fileName + pattern.substr(at + 2);
}

void FinishForgetting(HttpDownloadJob& job)
{
    // Closes only the handle; every caller reaches this after the thread has ended or has been
    // waited for.
    if (job.thread != nullptr) {
        CloseHandle(job.thread);
        job.thread = nullptr;
    }
}

}  // namespace

void Net_SleepWait(HttpDownloadJob& job, std::int32_t milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The abort flag is checked at least every 20 ms, so an abort ends the wait promptly.
    while (!job.abortRequested.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now,
                                                                                    std::chrono::milliseconds(20)));
    }
}

void Net_InitDownloadState()
{
    HttpDownloadJob& job = DownloadJob;
    // A program started again in the same process may find the previous run's ended
    // worker, never polled: its handle and file go now.
    if (job.thread != nullptr) {
        // Waits for the worker without asking it to stop.
        WaitForSingleObject(job.thread, INFINITE);
        FinishForgetting(job);
    }
    CloseFile(job);
    job.busy = false;
    job.status = -1;
    job.received = 0;
    job.total = 0;
    // -100 lies 70 s before play time 0, so for any play time from 0 on these slots never count as
    // recent.
    job.requestTimes.fill(-100);
    ForgetBody(job);
    DownloadProgress = {0, 0, 0, 0, 0, -1};
    LastHttpStatus = -1;
}

void Net_DestroyDownloadState()
{
    // Aborting first makes a running worker end before the wait below.
    Net_AbortDownload();
    if (DownloadJob.thread != nullptr) {
        WaitForSingleObject(DownloadJob.thread, INFINITE);
        FinishForgetting(DownloadJob);
    }
    CloseFile(DownloadJob);
    ForgetBody(DownloadJob);
    DownloadJob.busy = false;
}

bool Net_StartDownload(const std::string& url, const std::string& path, bool noFile, std::int32_t targetVariable,
                       bool post, const std::string& postData, bool convertText)
{
    HttpDownloadJob& job = DownloadJob;
    // A second request while one is running is turned away with false; every other path returns
    // true, refusals included.
    if (job.busy)
        return false;
    job.busy = true;
    // Counts 1, 2, 3… and goes back to 1 after INT32_MAX, so a serial is never 0 or negative.
    job.serial = NextSerial = NextSerial >= INT32_MAX || NextSerial < 0 ? 1 : NextSerial + 1;
    job.noFile = noFile;
    job.url = url;
    job.post = post;
    job.postData = postData;
    job.convertText = convertText;
    job.abortRequested = false;
    job.message1Key.clear();
    job.message1Text.clear();
    job.message2.clear();
    job.text.clear();
    Paths = WorkerPaths{};
    // Requests to localhost skip the throttle.
    job.local = StartsWith(url, "http://localhost:") || StartsWith(url, "https://localhost:") ||
                StartsWith(url, "http://localhost/") || StartsWith(url, "https://localhost/");

    // A colon or ".." anywhere in the path is refused, even with noFile.
    if (HasColonOrDotDot(path)) {
        RefusePath();
        return true;
    }
    const std::string name = UrlFileName(url);
    // The name must leave room for the terminating NUL in fileName, which is zero-filled below.
    if (name.empty() || name.size() >= Net_FileNameCapacity) {
        Net_FailDownload(MsgCat_Lookup(u"URLにファイル名が指定されていません"),
                         FormatFileName("URL : %s", url.c_str()), "");
        return true;
    }
    std::fill(job.fileName.begin(), job.fileName.end(), '\0');
    std::copy(name.begin(), name.end(), job.fileName.begin());

    const std::string gameFolder = GameFolder();
    job.targetFile = ReduceDoubleSlashes(gameFolder + path);
    const bool intoFolder = EndsWithSeparator(job.targetFile);
    // A path ending in a separator names a folder: "data/" with "a.txt" lands at the game folder's
    // "data/a.txt".
    const std::string destination = intoFolder ? job.targetFile + name : job.targetFile;
    // With noFile nothing is written, so the destination goes unchecked.
    if (!noFile && ((intoFolder && !NameIsSafe(name)) || File_IsLoadableCodeName(destination))) {
        RefusePath();
        return true;
    }

    // The folders are created before the worker starts, so the final copy finds them.
    File_CreateFolderChain(Str_ReplaceAll(path, "\\", "/"), gameFolder);
    job.targetVariable = targetVariable;
    job.startTick = MdLib::GetMillisecondCount();
    job.received = 0;
    job.total = 0;
    job.bytesPerSecond = 0;
    job.elapsedSeconds = 0;
    job.remainingSeconds = 0;

    job.readWaitMs = ReadPauseMs;
    job.endWaitMs = 0;
    if (!job.local)
        ThrottleAndRemember(job);

    // The worker writes here first and copies to the destination only after the whole body
    // arrived.
    job.tempFile = job.targetFile + "_tmp";
    Paths.temp = NamesOf(job.tempFile);
    Paths.destinationUtf8 = destination;
    Paths.destination = Str_Utf8ToWide(destination.c_str());
    // Set before the thread starts, so the next poll already reads the job as running.
    job.status = 0;
    job.thread = CreateThread(nullptr, 0, &Net_ThreadEntry, &job, 0, nullptr);
    // Net_FailDownload shows the error and ends the job; the call still returns true.
    if (job.thread == nullptr) {
        Net_FailDownload(FormatFileName(MsgCat_Lookup(u"ファイル %s のダウンロードに失敗しました"), job.fileName.data()),
                         url, "");
    }
    EnterGameFolder();
    return true;
}

DWORD Net_ThreadEntry(void* job)
{
    RunWorker(*static_cast<HttpDownloadJob*>(job));
    return 0;
}

void Net_PollDownload()
{
    HttpDownloadJob& job = DownloadJob;
    const std::int32_t total = job.total.load();
    // Refreshed on every frame, busy or not, so the values keep the last job's results until the
    // next job starts.
    DownloadProgress = {job.received.load(), total == Net_UnknownTotal ? -1 : total, job.bytesPerSecond.load(),
                        job.elapsedSeconds.load(), job.remainingSeconds.load(), job.status.load()};
    if (!job.busy)
        return;
    DWORD exitCode = 0;
    // While the worker is still running, the poll does nothing more.
    if (job.thread != nullptr && GetExitCodeThread(job.thread, &exitCode) && exitCode == STILL_ACTIVE) {
        EnterGameFolder();
        return;
    }
    // The worker left only a catalogue key; the lookup and file-name formatting happen here, and
    // EndAsFailed inside Net_FailDownload clears busy.
    if (job.status.load() == -1) {
        std::string first = job.message1Text;
        if (!job.message1Key.empty()) {
            first = MsgCat_Lookup(job.message1Key);
            if (job.message1TakesFileName)
                first = FormatFileName(first, job.fileName.data());
        }
        Net_FailDownload(first, job.message2, "");
        FinishForgetting(job);
    } else if (job.status.load() == 1) {
        if (job.targetVariable > 0) {
            std::string text = job.text;
            // The text may be converted from the data file's locale first; text codes are then
            // expanded with the event context stored in the job.
            if (job.convertText)
                text = Str_CodePageToUtf8(text.c_str(), nullptr, DataFile_TextLocaleName());
            const auto& c = job.eventContext;
            text = Ev_ExpandText(text, c[0], c[1], c[2], false, false, nullptr, nullptr, false);
            Var_SetString(job.targetVariable, text);
        }
        job.busy = false;
        ForgetBody(job);
        FinishForgetting(job);
    }
    EnterGameFolder();
}

void Net_FailDownload(const std::string& text1, const std::string& text2, const std::string& text3)
{
    HttpDownloadJob& job = DownloadJob;
    // If all three texts are empty, the job ends without a window.
    if (!text1.empty() || !text2.empty() || !text3.empty())
        ErrWin_Show(true, text1, text2, text3);
    ForgetBody(job);
    if (!job.noFile)
        CloseFile(job);
    CloseNet(job.hRequest);
    CloseNet(job.hInternet);
    CloseNet(job.hConnect);
    EnterGameFolder();
    // Paths.temp is empty when the start failed before naming it, so nothing is deleted then.
    if (!job.noFile && !Paths.temp.wide.empty())
        DeleteFileW(Paths.temp.wide.c_str());
    EndAsFailed(job);
}

void Net_AbortDownload()
{
    HttpDownloadJob& job = DownloadJob;
    // Does nothing when no thread was started or its handle was already closed.
    if (job.thread == nullptr)
        return;
    DWORD exitCode = 0;
    // Only a running worker is stopped; one that has already ended is left for the poll to report.
    if (GetExitCodeThread(job.thread, &exitCode) && exitCode == STILL_ACTIVE) {
        job.abortRequested = true;
        // Closing the handles makes the worker's pending network calls fail, so the wait below
        // ends.
        CloseNet(job.hRequest);
        CloseNet(job.hInternet);
        CloseNet(job.hConnect);
        WaitForSingleObject(job.thread, INFINITE);
        FinishForgetting(job);
        ForgetBody(job);
        if (!job.noFile) {
            CloseFile(job);
            DeleteFileW(Paths.temp.wide.c_str());
        }
        EndAsFailed(job);
        // The status reads as failed at once, before the next poll.
        DownloadProgress[5] = -1;
    }
    EnterGameFolder();
}

bool Net_DownloadRunning(std::int32_t serial)
{
    return DownloadJob.busy && DownloadJob.serial == serial;
}

std::int32_t Net_DownloadValue(std::int32_t index)
{
    // Codes 43 to 48 read DownloadProgress in order, and 51 reads the last HTTP status; any other
    // code gives 0.
    if (index >= 43 && index <= 48)
        return DownloadProgress[static_cast<std::size_t>(index - 43)];
    if (index == 51)
        return LastHttpStatus.load();
    return 0;
}

void Net_InstallServices()
{
    // Hooks the frame loop and the interpreter up to this single job.
    SceneServices.Net_PollDownload = &Net_PollDownload;
    SceneServices.Net_AbortDownload = &Net_AbortDownload;
    EvServices.Net_DownloadValue = &Net_DownloadValue;
    EvServices.Net_DownloadRunning = &Net_DownloadRunning;
}
