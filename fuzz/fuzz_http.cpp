// HTTP response handling of the WinINet layer. The status line, the headers, the lengths
// and the chunking are parsed by libcurl, not by our code; ours is what it hands back:
// the header lines (each response of a redirect chain resets what the last one said,
// Content-Length kept as text), the body pieces (held in the layer, with libcurl paused
// once 1 MB waits and resumed as the reader drains it), the answers of HttpQueryInfoA
// and the reads of InternetReadFile. The narrowest seam that feeds all of that is a
// server: a responder on 127.0.0.1 in this process sends the input's bytes as the
// answers, and the layer's request runs as the download job runs it.
//
// The input holds one or more answers, separated by "#NEXT#"; each connection gets the
// next one (then an empty 404). An answer's first byte repeats its last 512 bytes after
// it (low four bits k: 2^(k-1) times, up to 4 MB), so that long bodies pause libcurl.
// Every header line that names a location is replaced by one that points back at the
// responder, so that redirects stay on this machine.
//
// What is checked: the status as a number and as text agree, the Content-Length text
// comes whole once its buffer is large enough, no read gives more than asked, the end
// stays the end, and an answer that libcurl takes whole with a Content-Length and no
// Transfer-Encoding gives exactly the bytes after its headers.
//
// Input: a byte of set-up (bits 0-1 the verb: GET, POST, HEAD, PUT; bit 2 the
// Content-Length read as a number), a byte choosing the read size, then the answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "Win32.h"
#include "Win32Inet.h"

namespace {

constexpr std::size_t RepeatUnit = 512;
constexpr std::size_t MostSent = 4u << 20;
constexpr std::size_t MostRead = 8u << 20;
constexpr std::string_view Separator = "#NEXT#";

// With MD_FUZZ_REPORTS set, what the layer answered is printed.
void Report(const char* what, long long value)
{
    static const bool print = std::getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        std::fprintf(stderr, "report %s: %lld\n", what, value);
}

[[noreturn]] void Mismatch(const char* what, long long got, long long want)
{
    std::fprintf(stderr, "==fuzz== HTTP response handling: %s is %lld, not %lld\n", what, got, want);
    std::abort();
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsNoCase(std::string_view text, std::string_view word)
{
    if (word.size() > text.size())
        return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < word.size() && Lower(text[i + j]) == word[j])
            ++j;
        if (j == word.size())
            return true;
    }
    return false;
}

// An answer as sent: any line naming a location points back here, and the repeats follow.
std::string Answer(std::string_view part, const std::string& path)
{
    const int repeatCode = part.empty() ? 0 : static_cast<unsigned char>(part[0]) & 15;
    if (!part.empty())
        part.remove_prefix(1);
    std::string out;
    std::size_t at = 0;
    while (at < part.size()) {
        std::size_t end = part.find('\n', at);
        end = end == std::string_view::npos ? part.size() : end + 1;
        const std::string_view line = part.substr(at, end - at);
        if (ContainsNoCase(line, "location"))
            out += "Location: " + path + "\r\n";
        else
            out.append(line);
        at = end;
    }
    if (repeatCode > 0 && !out.empty()) {
        const std::string unit = out.substr(out.size() - std::min(out.size(), RepeatUnit));
        for (std::size_t times = std::size_t{1} << (repeatCode - 1); times > 0 && out.size() + unit.size() <= MostSent;
             --times)
            out += unit;
    }
    return out;
}

// The responder: one connection at a time, each given the next answer of the current
// input (the request's path names the input), then shut.
class Responder {
public:
    Responder()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            std::abort();
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }

    std::uint16_t Port() const { return port_; }

    // A new input: connections of earlier ones get the empty 404 from now on. The path
    // the new input's requests go to.
    std::string NewInput()
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++input_;
        answers_.clear();
        served_ = 0;
        fallbacks_ = 0;
        return PathLocked();
    }
    void SetAnswers(std::vector<std::string> answers)
    {
        std::lock_guard<std::mutex> guard(lock_);
        answers_ = std::move(answers);
    }
    // The last answer served to the current input, or null when there is none or the
    // empty 404 came after it.
    std::string LastServed()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return served_ > 0 && fallbacks_ == 0 ? answers_[served_ - 1] : std::string();
    }

private:
    static bool Wait(int socket)
    {
        pollfd p{socket, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    }

    void Serve()
    {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            Answer(client);
            ::close(client);
        }
    }

    void Answer(int client)
    {
        std::string request;
        char buffer[4096];
        std::size_t headEnd;
        while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
            if (request.size() > 65536 || !Wait(client))
                return;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // The body a POST or PUT sends is short; take it so that the close is clean.
        const std::size_t lengthAt = request.find("Content-Length: ");
        if (lengthAt != std::string::npos && lengthAt < headEnd) {
            const std::size_t body = std::strtoul(request.c_str() + lengthAt + 16, nullptr, 10);
            while (request.size() < headEnd + 4 + body && Wait(client)) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
        }
        std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        {
            std::lock_guard<std::mutex> guard(lock_);
            const std::string line = request.substr(0, request.find("\r\n"));
            if (line.find(' ' + PathLocked() + ' ') != std::string::npos) {
                if (served_ < answers_.size())
                    answer = answers_[served_++];
                else
                    ++fallbacks_;
            }
        }
        std::size_t sent = 0;
        while (sent < answer.size()) {
            pollfd p{client, POLLOUT, 0};
            if (::poll(&p, 1, 5000) != 1)
                break;
            const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(client, SHUT_WR);
        // What the client still sends (a request on a connection it meant to keep) is
        // taken, so that the close is no reset before the answer; the client opens a new
        // connection for it.
        pollfd p{client, POLLIN, 0};
        while (::poll(&p, 1, 20) == 1 && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
    }

    std::string PathLocked() const { return "/input" + std::to_string(input_); }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex lock_;
    unsigned input_ = 0;
    std::vector<std::string> answers_;
    std::size_t served_ = 0;
    std::size_t fallbacks_ = 0;
};

Responder* TheResponder = nullptr;

// The bytes after the headers of an answer that libcurl reads plainly: a 2xx status line
// of HTTP/1.1, header lines that each end in CR LF and begin with no blank, no NUL, one
// Content-Length of digits and no Transfer-Encoding. False for anything else.
bool PlainBody(const std::string& answer, std::string* body, unsigned long long* length)
{
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos || answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12 ||
        answer[9] != '2' || answer.compare(9, 3, "204") == 0)
        return false;
    const std::string_view head(answer.data(), headEnd + 4);
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '\0' || (c == '\n' && (i == 0 || head[i - 1] != '\r')) ||
            (c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) ||
            (c == '\n' && i + 1 < head.size() && (head[i + 1] == ' ' || head[i + 1] == '\t')))
            return false;
    }
    if (ContainsNoCase(head, "transfer-encoding") || head.find("HTTP/", 1) != std::string_view::npos)
        return false;
    std::size_t named = 0;
    for (std::size_t i = 0; i + 14 <= head.size(); ++i)
        if (ContainsNoCase(head.substr(i, 14), "content-length"))
            ++named;
    const std::size_t at = head.find("\r\nContent-Length: ");
    if (named != 1 || at == std::string_view::npos)
        return false;
    std::size_t digit = at + 18;
    *length = 0;
    while (digit < head.size() && head[digit] >= '0' && head[digit] <= '9' && digit - at - 18 < 12)
        *length = *length * 10 + static_cast<unsigned long long>(head[digit++] - '0');
    if (digit == at + 18 || head[digit] != '\r')
        return false;
    *body = answer.substr(headEnd + 4);
    return true;
}

void RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t setup = input.Byte();
    const std::uint8_t readChoice = input.Byte();
    const DWORD readSize = readChoice == 0 ? 65536 : static_cast<DWORD>(readChoice) * readChoice / 4 + 1;
    const std::vector<std::uint8_t> rest = input.Rest();
    const std::string all(rest.begin(), rest.end());

    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = all.find(Separator, at);
        parts.emplace_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            break;
        at = next + Separator.size();
    }
    const std::string target = TheResponder->NewInput();
    std::vector<std::string> answers;
    for (const std::string& part : parts)
        answers.push_back(Answer(part, target));
    TheResponder->SetAnswers(std::move(answers));

    static const char* const Verbs[] = {"GET", "POST", "HEAD", "PUT"};
    const char* verb = Verbs[setup & 3];
    HINTERNET session = InternetOpenA("MdFuzz", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", TheResponder->Port(), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, verb, target.c_str(), nullptr, nullptr, nullptr,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (session == nullptr || connection == nullptr || request == nullptr)
        std::abort();
    static char postBody[] = "name=value&x=1";
    const bool sendsBody = (setup & 3) == 1 || (setup & 3) == 3;
    const std::string headers = sendsBody ? "Content-Type: application/x-www-form-urlencoded" : "Accept: */*\r\n\r\n";
    const BOOL sent = HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                       sendsBody ? postBody : nullptr, sendsBody ? sizeof postBody - 1 : 0);
    if (!sent)
        Report("send failed", GetLastError());
    if (sent) {
        DWORD code = 0;
        DWORD codeSize = sizeof code;
        char codeText[16] = {};
        DWORD codeTextSize = sizeof codeText;
        const BOOL haveCode = HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &codeSize, nullptr);
        const BOOL haveText = HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, codeText, &codeTextSize, nullptr);
        if (haveCode != haveText || (haveCode && std::to_string(code) != codeText))
            Mismatch("the status as text", haveText, haveCode);
        Report("status", haveCode ? code : -1);

        unsigned long long announced = 0;
        bool haveLength = false;
        if ((setup & 4) != 0) {
            DWORD value = 0;
            DWORD valueSize = sizeof value;
            haveLength = HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, &valueSize,
                                        nullptr) != 0;
        } else {
            DWORD needed = 1;
            char small[1];
            if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, small, &needed, nullptr) &&
                GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
                std::vector<char> text(needed);
                DWORD got = needed;
                if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text.data(), &got, nullptr) ||
                    got + 1 != needed || std::strlen(text.data()) != got)
                    Mismatch("the Content-Length text", got, needed - 1);
                haveLength = true;
                announced = std::strtoull(text.data(), nullptr, 10);
            }
        }

        std::string body;
        std::vector<char> buffer(readSize);
        BOOL ended = FALSE;
        bool failed = false;
        while (body.size() < MostRead) {
            DWORD got = 0xFFFFFFFFu;
            if (!InternetReadFile(request, buffer.data(), readSize, &got)) {
                failed = true;
                break;
            }
            if (got > readSize)
                Mismatch("a read's bytes", got, readSize);
            if (got == 0) {
                ended = TRUE;
                break;
            }
            body.append(buffer.data(), got);
        }
        if (ended) {
            DWORD again = 1;
            if (!InternetReadFile(request, buffer.data(), readSize, &again) || again != 0)
                Mismatch("a read after the end", again, 0);
        }
        Report("length", haveLength ? static_cast<long long>(announced) : -1);
        Report(failed ? "body, then a failure" : "body", static_cast<long long>(body.size()));
        std::string plain;
        unsigned long long length = 0;
        if (ended && !failed && haveLength && (setup & 4) == 0 && std::strcmp(verb, "HEAD") != 0 &&
            PlainBody(TheResponder->LastServed(), &plain, &length) && length == announced && plain.size() >= length) {
            if (body.size() != length || std::memcmp(body.data(), plain.data(), body.size()) != 0)
                Mismatch("the body's bytes", static_cast<long long>(body.size()), static_cast<long long>(length));
            Report("body checked", static_cast<long long>(length));
        }
    }
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TheResponder = new Responder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RunOne(data, size);
    return 0;
}
