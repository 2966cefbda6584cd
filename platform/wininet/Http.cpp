// WinINet's session, connection and request handles over libcurl. A request owns one
// easy handle inside its own multi handle; the thread that sends it drives the transfer
// in small steps (perform, then poll), so the body can be pulled a chunk at a time and a
// close from another thread is seen at once: the close sets the handle's aborted flag and
// wakes the poll, and libcurl's progress callback then fails the transfer.
//
// Handles are numbers looked up in one table, never raw pointers: a handle closed by
// one thread while another still holds its number answers "invalid" instead of pointing
// at freed memory, and the object itself lives until the last running call on it returns.

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Win32Inet.h"
#include "Win32Kernel.h"

namespace {

enum class Kind { Session, Connection, Request };

// Body bytes kept in the layer before libcurl is told to pause; the reader drains them.
constexpr std::size_t MaxPendingBody = 1u << 20;
constexpr long MaxRedirects = 10;
constexpr long ReceiveBufferBytes = 256 * 1024;
constexpr long ConnectTimeoutSeconds = 60;
// How long one step waits on the sockets; a close of the request itself wakes it at once,
// a close of its session or connection is seen after at most this long.
constexpr int PollMilliseconds = 100;

struct Object {
    explicit Object(Kind k) : kind(k) {}
    ~Object()
    {
        std::lock_guard<std::mutex> guard(multiLock);
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle(multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        if (multi != nullptr)
            curl_multi_cleanup(multi);
        if (headerList != nullptr)
            curl_slist_free_all(headerList);
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    bool Aborted() const
    {
        for (const Object* o = this; o != nullptr; o = o->parent.get())
            if (o->closed.load())
                return true;
        return false;
    }

    const Kind kind;
    std::atomic<bool> closed{false};
    std::shared_ptr<Object> parent;

    // Session.
    std::string agent;
    DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxy;
    // Connection.
    std::string host;
    INTERNET_PORT port = 0;
    // Request: what was asked for, then the transfer's state.
    std::string verb;
    std::string objectName;
    DWORD flags = 0;
    std::string postBody;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::mutex multiLock;  // the multi handle against a wake-up from a closing thread
    curl_slist* headerList = nullptr;
    bool sent = false;
    bool bodyStarted = false;
    bool done = false;
    bool paused = false;
    CURLcode result = CURLE_OK;
    long status = 0;
    bool haveLength = false;
    std::string contentLength;
    std::string pending;
    std::size_t pendingAt = 0;
};

std::mutex TableLock;
std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> Table;
std::uintptr_t NextId = 0x100;

std::mutex CaLock;
std::string CaFile;

std::once_flag CurlInit;

HINTERNET Register(std::shared_ptr<Object> object)
{
    std::lock_guard<std::mutex> guard(TableLock);
    const std::uintptr_t id = NextId++;
    Table.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<Object> Find(HINTERNET handle, Kind kind)
{
    std::shared_ptr<Object> found;
    {
        std::lock_guard<std::mutex> guard(TableLock);
        const auto it = Table.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it != Table.end())
            found = it->second;
    }
    if (found == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (found->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return found;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    Object& r = *static_cast<Object*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    // Each response of a redirect chain starts with its status line; only the last counts.
    if (line.compare(0, 5, "HTTP/") == 0) {
        r.haveLength = false;
        r.contentLength.clear();
        return size * count;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(line.substr(0, colon)) == "content-length") {
        std::size_t start = colon + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        r.contentLength = line.substr(start);
        r.haveLength = true;
    }
    return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    Object& r = *static_cast<Object*>(user);
    const std::size_t n = size * count;
    r.bodyStarted = true;
    if (r.pending.size() - r.pendingAt >= MaxPendingBody) {
        r.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (r.pendingAt == r.pending.size()) {
        r.pending.clear();
        r.pendingAt = 0;
    }
    r.pending.append(data, n);
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Object*>(user)->Aborted() ? 1 : 0;
}

DWORD ErrorOf(CURLcode code)
{
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_SEC_CERT_ERRORS;
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// One step of the transfer: let libcurl work, note its end, and wait on the sockets
// when nothing is waiting for the reader.
void Step(Object& r)
{
    int running = 0;
    curl_multi_perform(r.multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(r.multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            r.done = true;
            r.result = message->data.result;
        }
    }
    if (!r.done && r.Aborted()) {
        r.done = true;
        r.result = CURLE_ABORTED_BY_CALLBACK;
    }
    if (!r.done && r.pendingAt == r.pending.size())
        curl_multi_poll(r.multi, nullptr, 0, PollMilliseconds, nullptr);
}

bool SetUp(Object& r, LPCSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength)
{
    const Object& connection = *r.parent;
    const Object& session = *connection.parent;
    r.easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    {
        std::lock_guard<std::mutex> guard(r.multiLock);
        r.multi = multi;
    }
    if (r.easy == nullptr || r.multi == nullptr)
        return false;

    const bool secure = (r.flags & INTERNET_FLAG_SECURE) != 0;
    std::string host = connection.host;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string path = r.objectName;
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    const std::string url = std::string(secure ? "https://" : "http://") + host + ":" +
                            std::to_string(static_cast<unsigned>(connection.port)) + path;

    CURL* e = r.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Larger receive steps: fewer trips through perform and poll for a long body.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Certificates and host names are checked whatever the request's flags ask.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard<std::mutex> guard(CaLock);
        if (!CaFile.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, CaFile.c_str());
    }
    if (!session.agent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, session.agent.c_str());
    if (session.accessType == INTERNET_OPEN_TYPE_DIRECT)
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    else if (session.accessType == INTERNET_OPEN_TYPE_PROXY)
        curl_easy_setopt(e, CURLOPT_PROXY, session.proxy.c_str());

    if (headers != nullptr) {
        const std::string all(headers, headersLength == static_cast<DWORD>(-1) || headersLength == 0
                                           ? std::strlen(headers)
                                           : headersLength);
        std::size_t at = 0;
        while (at < all.size()) {
            std::size_t end = all.find("\r\n", at);
            if (end == std::string::npos)
                end = all.size();
            const std::string line = all.substr(at, end - at);
            if (!line.empty())
                r.headerList = curl_slist_append(r.headerList, line.c_str());
            at = end + 2;
        }
    }
    r.headerList = curl_slist_append(r.headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.headerList);

    if (optional != nullptr && optionalLength != 0)
        r.postBody.assign(static_cast<const char*>(optional), optionalLength);
    if (r.verb == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.postBody.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.postBody.data());
    } else if (r.verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.verb != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &r);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    std::lock_guard<std::mutex> guard(r.multiLock);
    return curl_multi_add_handle(r.multi, e) == CURLM_OK;
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR, DWORD)
{
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
        accessType != INTERNET_OPEN_TYPE_PROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (accessType == INTERNET_OPEN_TYPE_PROXY && (proxy == nullptr || proxy[0] == '\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::call_once(CurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto session = std::make_shared<Object>(Kind::Session);
    session->agent = agent != nullptr ? agent : "";
    session->accessType = accessType;
    if (accessType == INTERNET_OPEN_TYPE_PROXY)
        session->proxy = proxy;
    return Register(std::move(session));
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR, LPCSTR,
                           DWORD service, DWORD, DWORD_PTR)
{
    std::shared_ptr<Object> session = Find(internet, Kind::Session);
    if (session == nullptr)
        return nullptr;
    if (service != INTERNET_SERVICE_HTTP || serverName == nullptr || serverName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connection = std::make_shared<Object>(Kind::Connection);
    connection->parent = std::move(session);
    connection->host = serverName;
    connection->port = serverPort != 0 ? serverPort : INTERNET_DEFAULT_HTTP_PORT;
    return Register(std::move(connection));
}

HINTERNET HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR objectName, LPCSTR, LPCSTR, LPCSTR*, DWORD flags,
                           DWORD_PTR)
{
    std::shared_ptr<Object> connection = Find(connect, Kind::Connection);
    if (connection == nullptr)
        return nullptr;
    auto request = std::make_shared<Object>(Kind::Request);
    request->parent = std::move(connection);
    request->verb = verb != nullptr && verb[0] != '\0' ? verb : "GET";
    request->objectName = objectName != nullptr ? objectName : "";
    request->flags = flags;
    return Register(std::move(request));
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength)
{
    std::shared_ptr<Object> r = Find(request, Kind::Request);
    if (r == nullptr)
        return 0;
    if (r->sent)
        return Fail(ERROR_INVALID_PARAMETER);
    r->sent = true;
    if (!SetUp(*r, headers, headersLength, optional, optionalLength)) {
        r->done = true;
        r->result = CURLE_FAILED_INIT;
        return Fail(ERROR_INTERNET_CANNOT_CONNECT);
    }
    // The answer's headers are complete once its body begins or the transfer ends; only
    // then are the status and the length those of the last response of any redirects.
    while (!r->bodyStarted && !r->done)
        Step(*r);
    // A transfer that failed once its body had begun has answered: the reads see the
    // failure after the bytes that came.
    if (r->done && r->result != CURLE_OK && !r->bodyStarted)
        return Fail(ErrorOf(r->result));
    curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &r->status);
    return 1;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD)
{
    std::shared_ptr<Object> r = Find(request, Kind::Request);
    if (r == nullptr)
        return 0;
    if (bufferLength == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    const bool asNumber = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    std::string text;
    switch (infoLevel & 0xFFFFu) {
    case HTTP_QUERY_STATUS_CODE:
        if (r->status <= 0)
            return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
        text = std::to_string(r->status);
        break;
    case HTTP_QUERY_CONTENT_LENGTH:
        if (r->status <= 0 || !r->haveLength)
            return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
        text = r->contentLength;
        break;
    default:
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    }
    if (asNumber) {
        if (*bufferLength < sizeof(DWORD) || buffer == nullptr) {
            *bufferLength = sizeof(DWORD);
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        const DWORD value = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
        std::memcpy(buffer, &value, sizeof value);
        *bufferLength = sizeof(DWORD);
        return 1;
    }
    if (buffer == nullptr || static_cast<std::size_t>(*bufferLength) < text.size() + 1) {
        *bufferLength = static_cast<DWORD>(text.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *bufferLength = static_cast<DWORD>(text.size());
    return 1;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead)
{
    if (bytesRead == nullptr || (buffer == nullptr && bytesToRead != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    *bytesRead = 0;
    std::shared_ptr<Object> r = Find(file, Kind::Request);
    if (r == nullptr)
        return 0;
    if (!r->sent || r->easy == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    for (;;) {
        if (r->Aborted())
            return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
        if (r->pendingAt < r->pending.size()) {
            const std::size_t n = std::min<std::size_t>(bytesToRead, r->pending.size() - r->pendingAt);
            std::memcpy(buffer, r->pending.data() + r->pendingAt, n);
            r->pendingAt += n;
            *bytesRead = static_cast<DWORD>(n);
            return 1;
        }
        if (r->done)
            return r->result == CURLE_OK ? 1 : Fail(ErrorOf(r->result));
        if (r->paused) {
            r->paused = false;
            curl_easy_pause(r->easy, CURLPAUSE_CONT);
            continue;
        }
        Step(*r);
    }
}

BOOL InternetCloseHandle(HINTERNET internet)
{
    std::shared_ptr<Object> object;
    {
        std::lock_guard<std::mutex> guard(TableLock);
        const auto it = Table.find(reinterpret_cast<std::uintptr_t>(internet));
        if (it == Table.end())
            return Fail(ERROR_INVALID_HANDLE);
        object = std::move(it->second);
        Table.erase(it);
    }
    object->closed.store(true);
    {
        std::lock_guard<std::mutex> guard(object->multiLock);
        if (object->multi != nullptr)
            curl_multi_wakeup(object->multi);
    }
    // A call running on another thread still holds the object; it is freed when that
    // call returns.
    return 1;
}

void WinInet_SetCaFileForTest(const char* pemFile)
{
    std::lock_guard<std::mutex> guard(CaLock);
    CaFile = pemFile != nullptr ? pemFile : "";
}
