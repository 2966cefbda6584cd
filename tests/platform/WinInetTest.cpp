// The HTTP client layer against a server of the test's own on 127.0.0.1: URL splitting,
// a whole request with its status, length and body, redirects up to the limit, POST,
// the three proxy settings, and a close from a second thread while a read waits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../HttpTestServer.h"
#include "Win32Inet.h"
#include "Win32Kernel.h"

namespace MD_FILE_LOCAL {

using Response = HttpTestServer::Response;
using Request = HttpTestServer::Request;

struct Cracked {
    bool ok = false;
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    std::string host;
    int port = 0;
    std::string path;
};

// Gives the crack call its own 256-byte host and path buffers, with their full sizes as the
// lengths, and copies the parts out only on success. Every other component keeps a null pointer
// and a zero length, so it is not asked for.
Cracked Crack(const char* url)
{
    char host[256] = {};
    char path[256] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    Cracked result;
    result.ok = InternetCrackUrlA(url, 0, 0, &parts) != 0;
    if (result.ok) {
        result.scheme = parts.nScheme;
        result.host = host;
        result.port = parts.nPort;
        result.path = path;
    }
    return result;
}

// Each row holds the parts a URL must split into. A missing port takes the scheme's default (80 or
// 443). The scheme matches in any case, while the host keeps its case. User info is cut from the
// host, and the brackets around an IPv6 host are dropped. A query right after the host becomes the
// whole path.
TEST(WinInetUrlTest, SplitsHttpAndHttpsUrls)
{
    struct Row {
        const char* url;
        INTERNET_SCHEME scheme;
        const char* host;
        int port;
        const char* path;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8080/a/b.txt?x=1", INTERNET_SCHEME_HTTP, "127.0.0.1", 8080, "/a/b.txt?x=1"},
        {"HTTPS://Example.com/", INTERNET_SCHEME_HTTPS, "Example.com", 443, "/"},
        {"http://host", INTERNET_SCHEME_HTTP, "host", 80, ""},
        {"http://user:pw@host:81/p", INTERNET_SCHEME_HTTP, "host", 81, "/p"},
        {"http://[::1]:82/v6", INTERNET_SCHEME_HTTP, "::1", 82, "/v6"},
        {"http://h?q=/x", INTERNET_SCHEME_HTTP, "h", 80, "?q=/x"},
    };
    for (const Row& row : rows) {
        // Any failure in this pass of the loop is labelled with the row's URL.
        SCOPED_TRACE(row.url);
        const Cracked c = Crack(row.url);
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.scheme, row.scheme);
        EXPECT_EQ(c.host, row.host);
        EXPECT_EQ(c.port, row.port);
        EXPECT_EQ(c.path, row.path);
    }
}

// Each row holds the error left in GetLastError. Unknown schemes get one code. A malformed
// authority gets the other: an empty host, a port outside 1..65535, a port with a letter, or an
// unclosed bracket.
TEST(WinInetUrlTest, RefusesOtherSchemesAndBrokenAuthorities)
{
    struct Row {
        const char* url;
        DWORD error;
    };
    const Row rows[] = {
        {"ftp://host/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"file:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"no scheme at all", ERROR_INTERNET_INVALID_URL},
        {"http:///path", ERROR_INTERNET_INVALID_URL},
        {"http://host:99999/", ERROR_INTERNET_INVALID_URL},
        {"http://host:0/", ERROR_INTERNET_INVALID_URL},
        {"http://host:8a/", ERROR_INTERNET_INVALID_URL},
        {"http://[::1/", ERROR_INTERNET_INVALID_URL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // The crack must fail before GetLastError is read, which is why the EXPECT_FALSE comes
        // first.
        EXPECT_FALSE(Crack(row.url).ok);
        EXPECT_EQ(GetLastError(), row.error);
    }
}

// A 4-byte buffer cannot hold "abcdef". The call fails and writes back the length the host needs,
// counting its NUL: 6 letters + 1 = 7.
TEST(WinInetUrlTest, ReportsTheSizeAPartNeeds)
{
    char host[4] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    EXPECT_FALSE(InternetCrackUrlA("http://abcdef/", 0, 0, &parts));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(parts.dwHostNameLength, 7u);  // "abcdef" and its NUL
}

// The user name and password, asked for into buffers and as pointers into the URL. A URL
// without "@" has neither: empty texts, and null pointers of length 0. An "@" with an
// empty side has that side as an empty part at its place in the text.
TEST(WinInetUrlTest, UserNameAndPasswordInBothForms)
{
    struct Row {
        const char* url;
        const char* user;      // nullptr: absent
        int userAt;            // its offset in the URL
        const char* password;  // nullptr: absent
        int passwordAt;
    };
    const Row rows[] = {
        {"http://user:pw@host:81/p", "user", 7, "pw", 12},
        {"http://host/p", nullptr, 0, nullptr, 0},
        {"https://h", nullptr, 0, nullptr, 0},
        {"http://u@h/", "u", 7, "", 8},
        {"http://:pw@h/", "", 7, "pw", 8},
        {"http://@h/", "", 7, "", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // Filling with 'x' makes an untouched buffer or a missing NUL show up as a wrong text
        // instead of passing as zeros.
        char user[32];
        char password[32];
        std::memset(user, 'x', sizeof user);
        std::memset(password, 'x', sizeof password);
        URL_COMPONENTSA buffers{};
        buffers.dwStructSize = sizeof buffers;
        buffers.lpszUserName = user;
        buffers.dwUserNameLength = sizeof user;
        buffers.lpszPassword = password;
        buffers.dwPasswordLength = sizeof password;
        // First form: buffers are given, and the lengths come back without the NUL ("user" gives
        // 4, an absent part gives 0).
        ASSERT_TRUE(InternetCrackUrlA(row.url, 0, 0, &buffers));
        const std::string expectedUser = row.user != nullptr ? row.user : "";
        const std::string expectedPassword = row.password != nullptr ? row.password : "";
        EXPECT_EQ(std::string(user), expectedUser);
        EXPECT_EQ(buffers.dwUserNameLength, expectedUser.size());
        EXPECT_EQ(std::string(password), expectedPassword);
        EXPECT_EQ(buffers.dwPasswordLength, expectedPassword.size());

        // Second form: a null pointer with a nonzero length asks for a pointer into the URL
        // itself. The 1 only marks the part as wanted.
        URL_COMPONENTSA pointers{};
        pointers.dwStructSize = sizeof pointers;
        pointers.dwUserNameLength = 1;
        pointers.dwPasswordLength = 1;
        ASSERT_TRUE(InternetCrackUrlA(row.url, 0, 0, &pointers));
        EXPECT_EQ(pointers.lpszUserName, row.user != nullptr ? row.url + row.userAt : nullptr);
        EXPECT_EQ(pointers.dwUserNameLength, expectedUser.size());
        EXPECT_EQ(pointers.lpszPassword, row.password != nullptr ? row.url + row.passwordAt : nullptr);
        EXPECT_EQ(pointers.dwPasswordLength, expectedPassword.size());
    }
}

// One request, as the download job makes it; the body read in small chunks.
struct Answer {
    // True only when HttpSendRequestA succeeded; only then are the fields below filled.
    bool sent = false;
    DWORD status = 0;
    bool haveLength = false;
    // The Content-Length value as the text the header carried, for example "25".
    std::string length;
    // The result of the last InternetReadFile: false when the body ended with a failed read rather
    // than a read of 0 bytes.
    bool readOk = false;
    std::string body;
};

// Opens the session, connection and request in that order, sends once, reads the whole body, and
// always closes all three. The default headers end with the blank line.
Answer Fetch(const std::string& host, INTERNET_PORT port, const char* verb, const std::string& path,
             const std::string& headers = "Accept: */*\r\n\r\n", const std::string& body = "",
             DWORD access = INTERNET_OPEN_TYPE_DIRECT, const char* proxy = nullptr, DWORD flags = 0)
{
    Answer a;
    // access picks direct, preconfigured or named-proxy; proxy is read only for the named setting.
    HINTERNET session = InternetOpenA("MDPLAYER", access, proxy, nullptr, 0);
    EXPECT_NE(session, nullptr);
    HINTERNET connection =
        InternetConnectA(session, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, verb, path.c_str(), nullptr, nullptr, nullptr,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | flags, 0);
    // An empty body goes as a null pointer with length 0. The body's size is passed explicitly, so
    // a body holding NUL bytes is sent whole.
    a.sent = HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                              body.empty() ? nullptr : const_cast<char*>(body.data()),
                              static_cast<DWORD>(body.size())) != 0;
    if (a.sent) {
        DWORD size = sizeof a.status;
        // FLAG_NUMBER returns the status as a DWORD straight into a.status, so size must be that
        // field's byte size.
        EXPECT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &a.status, &size,
                                   nullptr));
        char text[1024] = {};
        size = sizeof text;
        // Without the number flag the header comes back as text. If the header is absent, the call
        // fails with ERROR_HTTP_HEADER_NOT_FOUND, and that counts as a normal answer.
        a.haveLength = HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr) != 0;
        if (a.haveLength)
            a.length = text;
        else
            EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
        // The 7-byte chunk forces many reads. A 25-byte body takes reads of 7, 7, 7 and 4 bytes,
        // then a read of 0 that ends the loop.
        char chunk[7];
        DWORD n = 0;
        // The loop stops on a failed read (readOk false) or on a successful read of 0 bytes, which
        // is the end of the body.
        while ((a.readOk = InternetReadFile(request, chunk, sizeof chunk, &n) != 0) && n > 0)
            a.body.append(chunk, n);
    }
    // The handles are closed child first: the request, then its connection, then the session.
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_TRUE(InternetCloseHandle(connection));
    EXPECT_TRUE(InternetCloseHandle(session));
    return a;
}

// Beyond the answer itself, this checks what the server saw: the query passed through untouched,
// the agent name from InternetOpenA, and the Accept header from the extra headers.
TEST(WinInetTest, GetAnswersStatusLengthAndBody)
{
    HttpTestServer server([](const Request&) {
        Response r;
        r.body = "hello, body of 25 bytes.\n";
        return r;
    });
    const Answer a = Fetch("127.0.0.1", server.Port(), "GET", "/a/b.txt?x=1");
    ASSERT_TRUE(a.sent);
    EXPECT_EQ(a.status, 200u);
    ASSERT_TRUE(a.haveLength);
    EXPECT_EQ(a.length, "25");
    EXPECT_TRUE(a.readOk);
    EXPECT_EQ(a.body, "hello, body of 25 bytes.\n");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a/b.txt?x=1");
    // The server's header map is looked up by lower-case names.
    EXPECT_EQ(requests[0].headers.at("user-agent"), "MDPLAYER");
    EXPECT_EQ(requests[0].headers.at("accept"), "*/*");
}

TEST(WinInetTest, BodyWithoutLengthEndsWithTheConnectionAndErrorStatusesAreAnswers)
{
    HttpTestServer server([](const Request& q) {
        Response r;
        if (q.target == "/missing") {
            r.status = 404;
            r.reason = "Not Found";
            r.body = "gone";
        } else {
            // With no Content-Length, the body ends only when the server closes the connection.
            // The 10000 bytes also take many 7-byte reads.
            r.sendLength = false;
            r.body = std::string(10000, 'z');
        }
        return r;
    });
    const Answer open = Fetch("127.0.0.1", server.Port(), "GET", "/stream");
    ASSERT_TRUE(open.sent);
    EXPECT_EQ(open.status, 200u);
    EXPECT_FALSE(open.haveLength);
    EXPECT_EQ(open.body, std::string(10000, 'z'));

    const Answer missing = Fetch("127.0.0.1", server.Port(), "GET", "/missing");
    // A 404 still counts as a sent request; its status and body are read like any other answer.
    ASSERT_TRUE(missing.sent);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, "gone");
}

// /r/N answers a redirect to /r/N-1; /r/0 the body "end".
HttpTestServer::Handler RedirectChain()
{
    return [](const Request& q) {
        Response r;
        // Skipping the three characters of "/r/" leaves the count, so "/r/10" gives 10.
        const int n = std::atoi(q.target.c_str() + 3);
        if (n == 0) {
            r.body = "end";
        } else {
            r.status = 302;
            r.reason = "Found";
            // The Location is a path on the same server, so each hop comes back to this handler.
            r.headers.push_back({"Location", "/r/" + std::to_string(n - 1)});
        }
        return r;
    };
}

TEST(WinInetTest, ABodyCutShortOfItsLengthFailsTheReadAfterItsBytes)
{
    HttpTestServer server([](const Request&) {
        Response r;
        r.sendLength = false;
        // The server writes its own Content-Length of 100 but sends only the 16 bytes, then
        // closes.
        r.headers.push_back({"Content-Length", "100"});
        r.body = "only 16 of them.";
        return r;
    });
    const Answer a = Fetch("127.0.0.1", server.Port(), "GET", "/cut");
    ASSERT_TRUE(a.sent);
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.length, "100");
    // All 16 bytes arrive first. The read that then finds the connection closed short of 100 fails
    // instead of returning 0.
    EXPECT_FALSE(a.readOk);
    EXPECT_EQ(a.body, "only 16 of them.");
}

TEST(WinInetTest, FollowsTenRedirectsAndRefusesAnEleventh)
{
    HttpTestServer server(RedirectChain());
    // /r/10 takes ten hops (10 down to 0). The status and length reported are those of the final
    // "end" answer.
    const Answer ten = Fetch("127.0.0.1", server.Port(), "GET", "/r/10");
    ASSERT_TRUE(ten.sent);
    EXPECT_EQ(ten.status, 200u);
    EXPECT_EQ(ten.length, "3");
    EXPECT_EQ(ten.body, "end");

    // /r/11 needs an eleventh hop, so the send itself fails.
    const Answer eleven = Fetch("127.0.0.1", server.Port(), "GET", "/r/11");
    EXPECT_FALSE(eleven.sent);
    EXPECT_EQ(GetLastError(), ERROR_HTTP_REDIRECT_FAILED);
}

TEST(WinInetTest, PostSendsItsHeadersAndBody)
{
    HttpTestServer server([](const Request&) {
        Response r;
        r.body = "ok";
        return r;
    });
    // These headers have no closing CRLF. The body is 10 bytes with a NUL inside, built with an
    // explicit length so the bytes after the NUL are kept.
    const Answer a = Fetch("127.0.0.1", server.Port(), "POST", "/form", "Content-Type: text/plain",
                           std::string("a=1&b=\0two", 10));
    ASSERT_TRUE(a.sent);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.at("content-type"), "text/plain");
    EXPECT_EQ(requests[0].body, std::string("a=1&b=\0two", 10));
    // No Expect header: the body goes with the request instead of waiting for a 100 Continue.
    EXPECT_EQ(requests[0].headers.count("expect"), 0u);
}

// A port on 127.0.0.1 that nothing listens on: bound, never listened to, kept open.
struct DeadPort {
    DeadPort()
    {
        // Binding with port 0 lets the system pick a free port, and getsockname reads which one it
        // chose. Because listen is never called, a connection to it is refused. The socket is kept
        // open until the destructor runs, so no one else can take the port meanwhile.
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~DeadPort() { ::close(socket); }
    int socket = -1;
    std::uint16_t port = 0;
};

struct ProxyEnvironment {
    explicit ProxyEnvironment(const std::string& value)
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
            const char* old = std::getenv(name);
            // nullopt records that the variable was unset, so the destructor removes it instead of
            // setting it to empty.
            saved.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
            ::unsetenv(name);
        }
        ::setenv("http_proxy", value.c_str(), 1);
    }
    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(WinInetTest, DirectIgnoresTheEnvironmentsProxyAndTheOtherTwoSettingsUseTheirs)
{
    HttpTestServer server([](const Request&) {
        Response r;
        r.body = "here";
        return r;
    });
    DeadPort dead;
    // The environment's proxy is the dead port, so any request that uses it cannot connect.
    ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(dead.port));

    const Answer direct = Fetch("127.0.0.1", server.Port(), "GET", "/d");
    ASSERT_TRUE(direct.sent);
    EXPECT_EQ(direct.body, "here");

    // PRECONFIG takes the proxy from the environment, tries the dead port, and the send fails with
    // ERROR_INTERNET_CANNOT_CONNECT.
    const Answer fromEnvironment =
        Fetch("127.0.0.1", server.Port(), "GET", "/e", "Accept: */*\r\n\r\n", "", INTERNET_OPEN_TYPE_PRECONFIG);
    EXPECT_FALSE(fromEnvironment.sent);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);

    // Our server as the named proxy: it sees the whole URL of a host that does not exist.
    const std::string proxy = "127.0.0.1:" + std::to_string(server.Port());
    // The .invalid name never resolves; the request can only succeed by going whole to the named
    // proxy.
    const Answer named = Fetch("unknown.invalid", 80, "GET", "/through", "Accept: */*\r\n\r\n", "",
                               INTERNET_OPEN_TYPE_PROXY, proxy.c_str());
    ASSERT_TRUE(named.sent);
    EXPECT_EQ(named.body, "here");
    const std::string target = server.Requests().back().target;
    // rfind from position 0 tests for a prefix. A port may stand between the host and "/through",
    // so only the two ends are checked.
    EXPECT_EQ(target.rfind("http://unknown.invalid", 0), 0u) << target;
    EXPECT_EQ(target.substr(target.size() - 8), "/through");
    // Two connections reached the server, the direct one and the named-proxy one; the
    // preconfigured attempt never did.
    EXPECT_EQ(server.Connections(), 2);
}

TEST(WinInetTest, CloseFromAnotherThreadFailsTheWaitingReadAndTheHandleStaysInvalid)
{
    HttpTestServer server([](const Request&) {
        Response r;
        r.body = std::string(1000, 'p');
        // The server sends at most the first 10 bytes, then keeps the rest back until Release.
        r.hold = true;
        r.heldAfter = 10;
        return r;
    });
    HINTERNET session = InternetOpenA("MDPLAYER", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection =
        InternetConnectA(session, "127.0.0.1", server.Port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "GET", "/slow", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));

    std::string received;
    // Starting at 1 means lastRead is false only if a read actually failed.
    BOOL lastRead = 1;
    std::thread reader([&] {
        char chunk[64];
        DWORD n = 0;
        while ((lastRead = InternetReadFile(request, chunk, sizeof chunk, &n)) != 0 && n > 0)
            received.append(chunk, n);
    });
    // Once the server is holding, the reader has nothing more to read; only the close can end its
    // wait.
    ASSERT_TRUE(server.WaitUntilHolding());
    EXPECT_TRUE(InternetCloseHandle(request));
    reader.join();  // returns only because of the close: the server still holds the rest
    EXPECT_FALSE(lastRead);
    EXPECT_LE(received.size(), 10u);

    // After the close the request handle is gone: a read and a second close both fail with
    // ERROR_INVALID_HANDLE. The parent handles still close normally.
    DWORD n = 0;
    char chunk[4];
    EXPECT_FALSE(InternetReadFile(request, chunk, sizeof chunk, &n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(InternetCloseHandle(request));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(InternetCloseHandle(connection));
    EXPECT_TRUE(InternetCloseHandle(session));
    server.Release();
}

TEST(WinInetTest, HandlesOfTheWrongKindAreRefused)
{
    HINTERNET session = InternetOpenA("MDPLAYER", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    // A session handle where a connection is expected is refused with
    // ERROR_INTERNET_INCORRECT_HANDLE_TYPE, and so is a read on a session.
    EXPECT_EQ(HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    DWORD n = 0;
    char chunk[4];
    EXPECT_FALSE(InternetReadFile(session, chunk, sizeof chunk, &n));
    // The named-proxy setting with an empty proxy list yields no session.
    EXPECT_EQ(InternetOpenA("MDPLAYER", INTERNET_OPEN_TYPE_PROXY, "", nullptr, 0), nullptr);
    EXPECT_TRUE(InternetCloseHandle(session));
}

}  // namespace
