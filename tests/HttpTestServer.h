/*
 * The constructor binds a listening socket to a loopback port the system picks and starts an
 * acceptor thread, which starts one worker thread per connection to run Serve. Serve parses one
 * request, records it, asks the handler for the answer, writes it and closes the connection. All
 * threads share lock_, which guards the recorded requests, the worker list and the hold gate.
 * gate_ wakes held workers on Release and wakes WaitUntilHolding when an answer starts holding.
 * The destructor stops and joins the acceptor before it joins the workers, so no worker is added
 * after they are collected.
 */
#pragma once

// A small HTTP/1.1 server for tests, on 127.0.0.1 and a port the system picks. Each
// connection gets one answer from the test's handler and is closed. The handler sees the
// request line, the headers (names in lower case) and the body; its answer may leave out
// Content-Length (the body then ends with the connection) or hold back the body after a
// first part until the test releases it, which is how tests make a transfer that is still
// running at a point they choose without depending on time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class HttpTestServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::string version;
        // Keys are lower-cased names; a name sent twice keeps its last value.
        std::map<std::string, std::string> headers;
        std::string body;
    };
    struct Response {
        int status = 200;
        std::string reason = "OK";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool sendLength = true;
        // When set, only the first `heldAfter` bytes of the body go out until Release().
        bool hold = false;
        // A value past the body's size sends the whole body before holding.
        std::size_t heldAfter = 0;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit HttpTestServer(Handler handler) : handler_(std::move(handler))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose; getsockname below reads the chosen port back.
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread starts last, once the listener and port_ are ready.
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~HttpTestServer()
    {
        // stopping_ is set before the acceptor is woken, so its failing accept makes it return
        // instead of retrying; Release frees any worker waiting at the gate, and shutting the
        // listener down wakes the blocked accept.
        stopping_ = true;
        Release();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The list is swapped out only after the acceptor is joined, so no worker can be added
            // to it afterwards.
            workers.swap(workers_);
        }
        for (std::thread& t : workers)
            t.join();
    }

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Counts every accepted connection, including ones that close before sending a full request.
    int Connections() const { return connections_.load(); }
    std::vector<Request> Requests() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A copy, in the order requests finished arriving, which need not be the order connections
        // were accepted.
        return requests_;
    }

    // Lets every held body go on.
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock_);
        // released_ is never reset, so answers that reach their hold after a Release go on at
        // once.
        released_ = true;
        gate_.notify_all();
    }
    // True once a held answer has sent its first part (waits up to the deadline).
    bool WaitUntilHolding(int seconds = 60)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // holding_ is never lowered: once any answer has held this returns true at once, and it
        // returns false when the deadline passes first.
        return gate_.wait_for(guard, std::chrono::seconds(seconds), [this] { return holding_ > 0; });
    }

private:
    void AcceptLoop()
    {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) {
                if (stopping_)
                    return;
                continue;
            }
            // A connection accepted while stopping is closed unserved.
            if (stopping_) {
                ::close(client);
                return;
            }
            ++connections_;
            std::lock_guard<std::mutex> guard(lock_);
            // The worker closes the connection on every return from Serve, early ones included.
            workers_.emplace_back([this, client] {
                Serve(client);
                ::close(client);
            });
        }
    }

    static bool SendAll(int socket, const char* data, std::size_t size)
    {
        while (size > 0) {
            // Partial sends continue from where they stopped; any error or zero result gives up.
            const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static std::string Lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return text;
    }

    void Serve(int client)
    {
        std::string data;
        char buffer[65536];
        std::size_t headerEnd = std::string::npos;
        // A client that closes before the blank line ends the exchange unrecorded and unanswered.
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        Request request;
        const std::string head = data.substr(0, headerEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // The request line splits at its first and last space, so "GET /a b HTTP/1.1" gives the
        // target "/a b".
        const std::size_t s1 = first.find(' ');
        const std::size_t s2 = first.rfind(' ');
        request.method = first.substr(0, s1);
        request.target = first.substr(s1 + 1, s2 - s1 - 1);
        request.version = first.substr(s2 + 1);
        // Each line after the request line runs to the next CRLF; lines without a colon are
        // skipped, and only spaces after the colon are trimmed, not trailing ones.
        while (lineEnd != std::string::npos) {
            const std::size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos
                                                                                         : next - lineEnd - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::size_t start = colon + 1;
                while (start < line.size() && line[start] == ' ')
                    ++start;
                request.headers[Lower(line.substr(0, colon))] = line.substr(start);
            }
            lineEnd = next;
        }
        std::size_t bodyLength = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
            bodyLength = std::stoul(it->second);
        // Body bytes that came with the headers count first; without Content-Length the body is
        // just those bytes, and bytes beyond the length are kept too.
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < bodyLength) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The request is recorded before the handler runs, so a test sees it even while its
            // answer is held.
            requests_.push_back(request);
        }

        const Response response = handler_(request);
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (response.sendLength)
            out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (!SendAll(client, out.data(), out.size()))
            return;
        std::size_t sent = 0;
        if (response.hold) {
            // A 10-byte body with heldAfter 4 sends 4 bytes, waits for Release, then sends the
            // other 6.
            sent = std::min(response.heldAfter, response.body.size());
            if (!SendAll(client, response.body.data(), sent))
                return;
            std::unique_lock<std::mutex> guard(lock_);
            // One condition variable serves both waits: this wakes WaitUntilHolding, and the wait
            // below ends on Release.
            ++holding_;
            gate_.notify_all();
            gate_.wait(guard, [this] { return released_; });
        }
        SendAll(client, response.body.data() + sent, response.body.size() - sent);
        ::shutdown(client, SHUT_WR);
        // Drain until the client closes, so that it never sees a reset before the body.
        pollfd p{client, POLLIN, 0};
        // Each poll waits up to 2000 ms; the drain ends when the client closes, an error occurs or
        // the client stays silent that long.
        while (::poll(&p, 1, 2000) > 0 && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
    }

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    // mutable so the const Requests can lock it; it guards released_, holding_, requests_ and
    // workers_.
    mutable std::mutex lock_;
    std::condition_variable gate_;
    bool released_ = false;
    int holding_ = 0;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};
