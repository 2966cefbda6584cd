// The packet receive of network handles: a connection in packet mode takes a 4-byte
// little-endian length and that many bytes per packet into its receive ring, the bytes
// arriving in whatever pieces the peer's sends and the network make of them. The target
// makes one connected handle per input and plays a script of arrivals, read events
// (through the socket message, as the network window gets them), readers taking
// completed bytes out of the ring, failed receives and the peer's close, checking after
// every read event the handle against a model of the stream written here:
//
//   the bytes the handle has taken from the socket are a run of packets, each a length
//   and its body, the last one possibly cut short; a length below 0, or above the
//   largest packet less what the ring still holds (every body taken in, less what the
//   readers took out), fails the handle and nothing more is taken;
//   the ring holds exactly the bodies taken in, less what the readers took, in order;
//   the completed bytes are those of whole bodies not yet taken out, the expected bytes
//   what the last body still lacks;
//   after a read event that no failed receive cut short, what is left in the socket is
//   nothing, or fewer than 4 bytes of a length.
//
// Two sockets, by the first byte's bit 0: a stand-in receive function put into the
// library's function table (arrivals are appended to what it serves; a failed receive
// answers an error once), or the layer's own receive over a local socket pair, with the
// read-ahead of its non-blocking sockets (arrivals are written to the other end).
//
// Script, after the first byte, one step at a time: 0 an arrival (a length byte: 1 to
// 128 bytes, or with bit 7 that many times 512, then its bytes from the input), 1 a read
// event, 2 a reader taking bytes (a byte: how many, scaled to what is complete; bit 7
// peeks), 3 a failed receive, 4 the peer's close. The script ends with a read event.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzHeap.h"
#include "FuzzSupport.h"
#include "MdHandle.h"
#include "MdNetWork.h"
#include "MdRingBuffer.h"
#include "MdWinAPI.h"
#include "Win32.h"
#include "Win32Winsock.h"

namespace {

using namespace MdLib;

constexpr UINT_PTR StandInSocket = 0x7FFF0001u;
constexpr LPARAM FdRead = 1;
constexpr LPARAM FdClose = 32;

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "==fuzz== the network handle differs from the stream: %s\n", what);
    std::abort();
}

// ---- the stand-in socket ----

struct StandIn {
    std::string arrived;
    std::size_t taken = 0;
    bool failNext = false;
    bool closed = false;
} Peer;

int StandInRecv(SOCKET, char* buffer, int length, int flags)
{
    if (Peer.failNext) {
        Peer.failNext = false;
        return SOCKET_ERROR;
    }
    const std::size_t available = Peer.arrived.size() - Peer.taken;
    if (available == 0)
        return Peer.closed ? 0 : SOCKET_ERROR;
    const std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(length));
    std::memcpy(buffer, Peer.arrived.data() + Peer.taken, n);
    if ((flags & MSG_PEEK) == 0)
        Peer.taken += n;
    return static_cast<int>(n);
}

// ---- the model ----

struct Stream {
    bool failed = false;
    std::size_t parsed = 0;             // bytes of the socket taken by the model
    std::string bodies;                 // every body byte taken in, in order
    std::int64_t readerTaken = 0;       // of those, taken out by readers
    std::int64_t completedBodyBytes = 0;
    unsigned char length[4] = {};
    int lengthHave = 0;
    std::int64_t expected = 0;          // body bytes still to come
    std::int64_t packetLength = 0;      // of the last length read
    bool inBody = false;

    std::int64_t Stored() const { return static_cast<std::int64_t>(bodies.size()) - readerTaken; }

    // Takes in bytes [parsed, upTo) of the socket.
    void Parse(const std::string& bytes, std::size_t upTo)
    {
        while (parsed < upTo) {
            if (failed)
                Mismatch("bytes were taken after the handle failed");
            if (!inBody) {
                length[lengthHave++] = static_cast<unsigned char>(bytes[parsed++]);
                if (lengthHave < 4)
                    continue;
                lengthHave = 0;
                const std::int32_t value = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(length[0]) | static_cast<std::uint32_t>(length[1]) << 8 |
                    static_cast<std::uint32_t>(length[2]) << 16 | static_cast<std::uint32_t>(length[3]) << 24);
                if (value < 0 || value > NETWORK_PACKET_MAX - Stored()) {
                    failed = true;
                    continue;
                }
                packetLength = value;
                expected = value;
                inBody = true;
            } else {
                const std::size_t n = std::min<std::size_t>(upTo - parsed, static_cast<std::size_t>(expected));
                bodies.append(bytes, parsed, n);
                parsed += n;
                expected -= static_cast<std::int64_t>(n);
            }
            if (inBody && expected == 0) {
                completedBodyBytes += packetLength;
                inBody = false;
            }
        }
        // A packet of no bytes is complete as soon as its length is read.
        if (inBody && expected == 0) {
            completedBodyBytes += packetLength;
            inBody = false;
        }
    }
};

std::vector<unsigned char> RingBytes(const RingBuffer& ring)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < ring.Stored; ++i)
        bytes.push_back(ring.Data[(static_cast<std::size_t>(ring.Start) + i) % static_cast<std::size_t>(ring.Size)]);
    return bytes;
}

// ---- one connection ----

class Connection {
public:
    explicit Connection(bool layer) : layer_(layer)
    {
        Peer = StandIn{};
        SOCKET socket = StandInSocket;
        if (layer_) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                std::abort();
            socket = static_cast<SOCKET>(pair[0]);
            peer_ = pair[1];
            unsigned long nonBlocking = 1;
            Winsock::ioctlsocket(socket, WS_FIONBIO, &nonBlocking);
            WinAPIData.recvFunc = &Winsock::recv;
        } else {
            WinAPIData.recvFunc = &StandInRecv;
        }
        handle_ = CreateHandle(HANDLETYPE_NETWORK, 0, -1);
        NetworkRecord* r = Record();
        if (r == nullptr)
            std::abort();
        // As an accept of a connection in packet mode sets it up.
        r->Active = 1;
        r->Linked = 1;
        r->StateWordB = 1;
        r->PacketMode = 1;
        r->AutoDelete = 1;
        InitializeRingBuffer(&r->RecvRing);
        InitializeRingBuffer(&r->SendRing);
        r->Socket = socket;
        socket_ = socket;
    }

    ~Connection()
    {
        if (!layer_)
            Record()->Socket = INVALID_SOCKET;
        DestroyHandle(handle_);
        if (peer_ >= 0)
            ::close(peer_);
        WinAPIData.recvFunc = &Winsock::recv;
    }

    NetworkRecord* Record() const { return reinterpret_cast<NetworkRecord*>(GetHandleRecord(handle_)); }

    void Arrive(const std::vector<std::uint8_t>& bytes)
    {
        sent_.append(bytes.begin(), bytes.end());
        if (!layer_) {
            Peer.arrived = sent_;
            return;
        }
        // What the socket pair cannot hold yet goes when the reader makes room.
        Flush();
    }

    void Close()
    {
        if (!layer_)
            Peer.closed = true;
        closing_ = true;
        if (layer_)
            Flush();
        HandleSocketMessage(nullptr, NETWORK_SOCKET_MESSAGE, socket_, FdClose);
    }

    void FailNextReceive() { Peer.failNext = !layer_; }

    void ReadEvent()
    {
        if (layer_)
            Flush();
        const bool failing = Peer.failNext;
        HandleSocketMessage(nullptr, NETWORK_SOCKET_MESSAGE, socket_, FdRead);
        Check(!failing);
    }

    void Take(std::uint8_t amount)
    {
        NetworkRecord* r = Record();
        if (r->RecvCompletedBytes <= 0)
            return;
        const bool peek = (amount & 0x80) != 0;
        const int n = 1 + static_cast<int>((std::int64_t{amount & 0x7F} * (r->RecvCompletedBytes - 1)) / 127);
        std::vector<unsigned char> got(static_cast<std::size_t>(n));
        if (ReadRingBuffer(&r->RecvRing, got.data(), n, peek ? 1 : 0) != 0)
            Mismatch("the ring refuses completed bytes");
        const std::string want = model_.bodies.substr(static_cast<std::size_t>(model_.readerTaken), got.size());
        if (std::memcmp(got.data(), want.data(), got.size()) != 0)
            Mismatch("a reader took other bytes than were sent");
        if (!peek) {
            r->RecvCompletedBytes -= n;
            model_.readerTaken += n;
        }
    }

private:
    // Writes what the socket pair takes of the bytes sent so far.
    void Flush()
    {
        while (written_ < sent_.size()) {
            const ssize_t n = ::send(peer_, sent_.data() + written_, sent_.size() - written_, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written_ += static_cast<std::size_t>(n);
        }
        // The peer closes its side once everything it sent is written.
        if (closing_ && !shut_ && written_ == sent_.size()) {
            ::shutdown(peer_, SHUT_WR);
            shut_ = true;
        }
    }

    // Bytes sent that the handle has not taken: still in the socket (with the layer's
    // read-ahead) or not yet written to it.
    std::size_t Untaken() const
    {
        if (!layer_)
            return Peer.arrived.size() - Peer.taken;
        unsigned long readable = 0;
        if (Winsock::ioctlsocket(socket_, WS_FIONREAD, &readable) != 0)
            std::abort();
        return readable + (sent_.size() - written_);
    }

    void Check(bool complete)
    {
        const std::size_t untaken = Untaken();
        const std::size_t taken = sent_.size() - untaken;
        if (taken < model_.parsed)
            Mismatch("bytes came back into the socket");
        model_.Parse(sent_, taken);
        const NetworkRecord* r = Record();
        if ((r->Error != 0) != model_.failed)
            Mismatch(model_.failed ? "a length past the limit was taken" : "the handle failed");
        if (model_.failed)
            return;
        if (model_.lengthHave != 0)
            Mismatch("a length was taken in part");
        if (r->RecvCompletedBytes != model_.completedBodyBytes - model_.readerTaken)
            Mismatch("the completed bytes");
        if (r->RecvExpected != (model_.inBody ? model_.expected : 0))
            Mismatch("the bytes expected");
        if (model_.inBody && r->RecvPacketLength != model_.packetLength)
            Mismatch("the packet length");
        if (r->RecvRing.Stored != model_.Stored())
            Mismatch("the bytes stored");
        const std::vector<unsigned char> ring = RingBytes(r->RecvRing);
        if (!ring.empty() && std::memcmp(ring.data(), model_.bodies.data() + model_.readerTaken, ring.size()) != 0)
            Mismatch("the ring's bytes");
        // Only what the socket pair could not hold yet stays unwritten.
        const std::size_t waiting = layer_ ? untaken - (sent_.size() - written_) : untaken;
        if (complete && waiting > 0 && (waiting >= 4 || model_.inBody) &&
            (!layer_ || written_ == sent_.size()))
            Mismatch("a read event left bytes in the socket");
    }

    bool layer_;
    SOCKET socket_ = INVALID_SOCKET;
    int peer_ = -1;
    bool closing_ = false;
    bool shut_ = false;
    int handle_ = -1;
    std::string sent_;
    std::size_t written_ = 0;
    Stream model_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    MakeWinApiTablePresent();
    WSADATA data{};
    if (Winsock::WSAStartup(0x0202, &data) != 0 ||
        RegisterHandleType(HANDLETYPE_NETWORK, sizeof(NetworkRecord), 64, CreateNetworkRecord, DeleteNetworkRecord,
                           nullptr, u"Network") != 0)
        std::abort();
    // The event side works once the network is started; without a window its pump has
    // nothing to dispatch.
    Network.Started = 1;
    Network.Window = nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] {
        fuzz::Input input(data, size);
        Connection connection((input.Byte() & 1) != 0);
        while (input.Left() > 0) {
            switch (input.Byte() % 5) {
            case 0: {
                const std::uint8_t n = input.Byte();
                const std::size_t count = (n & 0x80) != 0 ? std::size_t{(n & 0x7Fu) + 1u} * 512 : std::size_t{n} + 1;
                connection.Arrive(input.Take(count));
                break;
            }
            case 1: connection.ReadEvent(); break;
            case 2: connection.Take(input.Byte()); break;
            case 3: connection.FailNextReceive(); break;
            case 4: connection.Close(); break;
            }
        }
        connection.ReadEvent();
        return true;
    });
}
