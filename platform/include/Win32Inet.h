// wininet: the HTTP client functions the engine's download job calls, over libcurl.
//
// The back-end contract:
//  1. InternetOpenA makes a session: direct (INTERNET_OPEN_TYPE_DIRECT, no proxy even
//     when the environment names one), the environment's proxy settings
//     (INTERNET_OPEN_TYPE_PRECONFIG: http_proxy, https_proxy, no_proxy) or the named proxy
//     "host:port" (INTERNET_OPEN_TYPE_PROXY). Its agent text is the User-Agent header.
//  2. InternetCrackUrlA splits an http or https URL into scheme, host, port (80 and 443
//     by default) and path; the path keeps the query unless an extra-info buffer is given.
//  3. InternetConnectA and HttpOpenRequestA only record what the request needs.
//     HttpSendRequestA sends it and returns once the answer's status line and headers are
//     in (redirects followed, at most 10; connect time-out 60 s); HttpQueryInfoA answers
//     the status code and Content-Length from them; InternetReadFile pulls the body
//     through libcurl's multi interface, a read of 0 bytes meaning the end.
//  4. TLS certificates and host names are always verified, whatever the request flags
//     say. INTERNET_FLAG_SECURE selects https.
//  5. Threads: a request is used by one thread at a time (the one that sends and reads
//     it). InternetCloseHandle may come from any thread: on a handle whose call is
//     running it marks the handle aborted, the running call fails at once, and the handle
//     is freed when that call returns. A closed handle is never valid again, so a second
//     close or a late call answers FALSE with ERROR_INVALID_HANDLE.
//  6. Left out: caching, cookies, authentication, FTP and Gopher, asynchronous mode,
//     status callbacks, the other query levels.
#pragma once

#include "Win32Types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;
constexpr DWORD INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000u;
constexpr DWORD INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000u;

constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;

enum INTERNET_SCHEME : std::int32_t {
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
};

// Each part has a buffer and its size in bytes (NUL included); on return the size is the
// part's length. A part whose buffer is null and size 0 is not asked for.
struct URL_COMPONENTSA {
    DWORD dwStructSize;
    LPSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPSTR lpszUserName;
    DWORD dwUserNameLength;
    LPSTR lpszPassword;
    DWORD dwPasswordLength;
    LPSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD flags, URL_COMPONENTSA* components);
HINTERNET InternetConnectA(HINTERNET internet, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR userName,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR objectName, LPCSTR version, LPCSTR referrer,
                           LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL InternetCloseHandle(HINTERNET internet);

// Test seam, never called by the program: a file of PEM certificates that every later
// request trusts in place of the system's store (an empty name restores the system's).
void WinInet_SetCaFileForTest(const char* pemFile);
