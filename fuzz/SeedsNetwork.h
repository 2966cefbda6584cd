// Seeds of the network targets (http, network, url): HTTP answers as our HTTP test
// server sends them (each captured from a connection to it), the length-prefixed packets
// of network handles with scripts of arrivals and reads, and URLs of each form the
// download command meets.
//
// NetworkSeeds(seed) writes them through seed(target, name, bytes); each target's
// comment tells what its leading bytes choose.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "HttpTestServer.h"

namespace fuzz_network {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// ---- HTTP ----

// Everything our test server sends for one GET.
inline std::string Captured(const HttpTestServer::Response& response)
{
    HttpTestServer server([response](const HttpTestServer::Request&) { return response; });
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.Port());
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot reach the HTTP test server");
    const std::string request = "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(client);
    return answer;
}

inline HttpTestServer::Response Answer(int status, const std::string& reason, const std::string& body)
{
    HttpTestServer::Response response;
    response.status = status;
    response.reason = reason;
    response.body = body;
    return response;
}

// A body in chunks of the given sizes, as a chunked transfer sends it.
inline std::string Chunked(const std::string& body, std::initializer_list<std::size_t> sizes)
{
    static const char* const hex = "0123456789abcdef";
    std::string out;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        std::string digits;
        for (std::size_t v = size; v > 0 || digits.empty(); v >>= 4)
            digits.insert(digits.begin(), hex[v & 15]);
        out += digits + "\r\n" + body.substr(at, size) + "\r\n";
        at += size;
    }
    return out + "0\r\n\r\n";
}

template <typename SeedFn>
void HttpSeeds(SeedFn seed)
{
    // Set-up byte (bits 0-1 GET, POST, HEAD, PUT; bit 2 the length as a number), the read
    // size byte, then answers, each with its repeat byte first, separated by "#NEXT#".
    auto answers = [](std::uint8_t setup, std::uint8_t read, std::initializer_list<std::pair<std::uint8_t, std::string>> list) {
        Bytes out = {setup, read};
        bool first = true;
        for (const auto& [repeat, answer] : list) {
            if (!first)
                Append(out, Of("#NEXT#"));
            first = false;
            out.push_back(repeat);
            Append(out, Of(answer));
        }
        return out;
    };
    seed("http", "ok-length", answers(0, 40, {{0, Captured(Answer(200, "OK", "hello, world"))}}));
    HttpTestServer::Response untilClose = Answer(200, "OK", std::string(3000, 'b'));
    untilClose.sendLength = false;
    seed("http", "ok-until-close-post", answers(1, 7, {{0, Captured(untilClose)}}));
    HttpTestServer::Response chunked = Answer(200, "OK", Chunked("first piece, then the second", {11, 17}));
    chunked.sendLength = false;
    chunked.headers = {{"Transfer-Encoding", "chunked"}, {"Content-Type", "text/plain"}};
    seed("http", "chunked", answers(0, 3, {{0, Captured(chunked)}}));
    HttpTestServer::Response moved = Answer(302, "Found", "");
    moved.headers = {{"Location", "/elsewhere"}};
    seed("http", "redirect-then-ok", answers(4, 0, {{0, Captured(moved)}, {0, Captured(Answer(200, "OK", "moved here"))}}));
    seed("http", "not-found-head", answers(2, 20, {{0, Captured(Answer(404, "Not Found", "no such file"))}}));
    // 512 bytes said 2049 times over: the answer's own and 2048 repeats (code 12), past
    // the megabyte that pauses the transfer.
    std::string unit;
    for (int i = 0; i < 512; ++i)
        unit.push_back(static_cast<char>('a' + i % 26));
    HttpTestServer::Response large = Answer(200, "OK", unit);
    large.sendLength = false;
    large.headers = {{"Content-Length", std::to_string(512 * 2049)}};
    seed("http", "long-body-pauses", answers(0, 0, {{12, Captured(large)}}));
    seed("http", "length-as-number-put", answers(3 | 4, 255, {{0, Captured(Answer(201, "Created", "made"))}}));
}

// ---- network packets ----

// A packet as a peer sends it: the little-endian length, then the bytes.
inline Bytes Packet(const std::string& body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes out = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 24)};
    Append(out, Of(body));
    return out;
}

// Script steps: an arrival of the bytes (in steps of at most 128), a read event, a
// reader's take (amount byte), a failed receive, the peer's close.
inline void Arrive(Bytes& script, const Bytes& bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, bytes.size() - at);
        script.push_back(0);
        script.push_back(static_cast<std::uint8_t>(n - 1));
        script.insert(script.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
}

template <typename SeedFn>
void PacketSeeds(SeedFn seed)
{
    for (const int through : {0, 1}) {
        const auto layer = static_cast<std::uint8_t>(through);
        const std::string mode = layer != 0 ? "-socket-pair" : "-stand-in";
        // Two packets, the second arriving in three pieces, taken out between events.
        Bytes script = {layer};
        Arrive(script, Packet("hello"));
        script.push_back(1);
        const Bytes second = Packet("a second, longer packet");
        Arrive(script, Bytes(second.begin(), second.begin() + 2));
        script.push_back(1);
        Arrive(script, Bytes(second.begin() + 2, second.begin() + 10));
        script.push_back(1);
        script.insert(script.end(), {2, 0x83});
        Arrive(script, Bytes(second.begin() + 10, second.end()));
        script.push_back(1);
        script.insert(script.end(), {2, 0x7F});
        seed("network", "pieces" + mode, script);

        // An empty packet, a failed receive, many small packets that wrap the ring after
        // takes, then the peer's close.
        Bytes wrap = {layer};
        Arrive(wrap, Packet(""));
        wrap.push_back(3);
        wrap.push_back(1);
        for (int i = 0; i < 12; ++i) {
            Arrive(wrap, Packet(std::string(static_cast<std::size_t>(20 + i * 7), static_cast<char>('A' + i))));
            wrap.push_back(1);
            wrap.insert(wrap.end(), {2, static_cast<std::uint8_t>(40 + i * 5)});
        }
        wrap.push_back(4);
        seed("network", "wrap-close" + mode, wrap);
    }
    // A length past the largest packet fails the handle.
    Bytes tooLong = {0};
    Arrive(tooLong, Bytes{0x01, 0x00, 0x00, 0x04, 'x'});
    seed("network", "too-long", tooLong);
}

// ---- URLs ----

template <typename SeedFn>
void UrlSeeds(SeedFn seed)
{
    // Part modes (two bits each: scheme, host, user, password, path, extra; 0 not asked,
    // 1 a pointer, 2 and 3 a buffer), buffer sizes, call flags, then the URL.
    auto url = [&](const std::string& name, std::uint16_t modes, std::uint8_t sizes, std::uint8_t flags,
                   const std::string& text) {
        Bytes out = {static_cast<std::uint8_t>(modes), static_cast<std::uint8_t>(modes >> 8), sizes, flags};
        Append(out, Of(text));
        seed("url", name, out);
    };
    // Host and path into buffers, as the download job asks.
    url("download-job", 0x0208, 0x40, 0, "http://example.com/files/data.txt?id=3");
    url("every-part-copied", 0x0AAA, 0x12, 0, "https://user:secret@example.com:8443/a/b.png?x=1&y=2#top");
    url("every-part-pointed", 0x0555, 0, 1, "HTTP://name@host:81/path#frag");
    url("bracketed-host", 0x0FFF, 0x03, 0, "https://[2001:db8::1]:443/index.htm");
    url("unknown-scheme", 0x0AAA, 0, 0, "ftp://example.com/file");
    url("empty-port-short-buffers", 0x0BBB, 0xFF, 0, "http://host:/");
    url("at-signs", 0x06A6, 0x5A, 2, "http://a:b@c@d:65535/e?f");
}

template <typename SeedFn>
void NetworkSeeds(SeedFn seed)
{
    HttpSeeds(seed);
    PacketSeeds(seed);
    UrlSeeds(seed);
}

}  // namespace fuzz_network
