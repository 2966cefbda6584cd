// Network handles' receive path against the host's recv, same run: 10,000
// packets of 1 KiB (a 4-byte length and 1,024 bytes) from a client on
// 127.0.0.1, written in batches of 80 that fit the connection's buffers.
//
// - RecvSocket: the packets arrive on an accepted network handle of a
//   started network (hidden window, type 10, Winsock) and are taken with
//   RecvSocket until the batch is complete; the receive ring is then emptied
//   with ReadRingBuffer, as a consumer of the packets would.
// - recv: the same bytes on a plain connected socket, each packet taken with
//   one recv of its length and one of its body into a buffer (the baseline
//   of the goal), and, as the floor, each batch taken with one recv.
// Both write the same batches with the same client sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "MdHandle.h"
#include "MdNetWork.h"
#include "MdRingBuffer.h"
#include "MdWinAPI.h"
#include "Win32.h"
#include "Win32Winsock.h"

namespace {

using namespace MdLib;

constexpr int kPackets = 10000;
constexpr int kBody = 1024;
constexpr int kBatch = 80;

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == NETWORK_SOCKET_MESSAGE) return HandleSocketMessage(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// One batch of packets on the wire.
std::vector<unsigned char> Batch() {
  std::vector<unsigned char> wire;
  for (int p = 0; p < kBatch; ++p) {
    const unsigned char length[4] = {kBody & 0xFF, (kBody >> 8) & 0xFF, 0, 0};
    wire.insert(wire.end(), length, length + 4);
    for (int i = 0; i < kBody; ++i) wire.push_back(static_cast<unsigned char>(p + i));
  }
  return wire;
}

bool SendAll(int fd, const std::vector<unsigned char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int HostClient(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port comes from a sockaddr_in filled by getsockname, so it is already in network byte
  // order and is stored without htons.
  address.sin_port = port;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A started network with one accepted handle, and its client.
struct StartedNetwork {
  HWND window = nullptr;
  int handle = -1;
  int client = -1;
  bool ok = false;

  StartedNetwork() {
    // The last argument 0 keeps any SDL_VIDEODRIVER already set; otherwise SDL is told to use its
    // dummy driver, which needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    MakeWinApiTablePresent();
    WSADATA data{};
    // 0x0202 asks for Winsock version 2.2; on failure ok stays false, and the benchmark skips.
    if (Winsock::WSAStartup(0x0202, &data) != 0) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Procedure;
    windowClass.lpszClassName = u"MdNetworkBenchWindow";
    RegisterClassExW(&windowClass);
    window = CreateWindowExW(0, u"MdNetworkBenchWindow", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
    if (window == nullptr) return;
    RegisterHandleType(HANDLETYPE_NETWORK, sizeof(NetworkRecord), 16, CreateNetworkRecord, DeleteNetworkRecord,
                       nullptr, u"Network");
    const SOCKET listening = Winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero so the system picks a free one, which getsockname then reads back
    // into address for the client to connect to.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (Winsock::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        Winsock::listen(listening, 4) != 0 ||
        Winsock::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    // The listening socket is wrapped in a network handle and published through Network before the
    // client connects, so that AcceptNetWork can find it.
    const int listenHandle = CreateHandle(HANDLETYPE_NETWORK, 0, -1);
    reinterpret_cast<NetworkRecord*>(GetHandleRecord(listenHandle))->Socket = listening;
    Network.ListenHandle = listenHandle;
    Network.Window = window;
    Network.Started = 1;
    client = HostClient(address.sin_port);
    // Construction goes on only when the client connected and AcceptNetWork returned 1.
    if (client < 0 || AcceptNetWork() != 1) return;
    const HandleTypeInfo& type = HandleTypeTable[HANDLETYPE_NETWORK];
    // Every occupied slot other than the listening handle is taken as the accepted handle; if
    // there are several, the one in the highest slot wins, and if there are none, handle stays -1
    // and ok is false.
    for (int slot = type.LowestSlot; slot <= type.HighestSlot; ++slot) {
      if (type.Slots[slot] != nullptr && type.Slots[slot]->Handle != listenHandle) handle = type.Slots[slot]->Handle;
    }
    ok = handle >= 0;
  }

  // Runs even when the constructor returned early, because those returns still finish
  // construction, so teardown and closing the client happen on every path.
  ~StartedNetwork() {
    TerminateNetwork();
    UnregisterHandleType(HANDLETYPE_NETWORK);
    if (client >= 0) ::close(client);
  }
};

void BM_RecvSocket(benchmark::State& state) {
  StartedNetwork network;
  if (!network.ok) {
    state.SkipWithError("the network could not be started");
    return;
  }
  const std::vector<unsigned char> batch = Batch();
  std::vector<unsigned char> consumed(batch.size());
  for (auto _ : state) {
    // 10,000 packets in steps of 80 make exactly 125 batches, each 80 × 1,028 = 82,240 bytes on
    // the wire.
    for (int sent = 0; sent < kPackets; sent += kBatch) {
      if (!SendAll(network.client, batch)) {
        state.SkipWithError("send failed");
        return;
      }
      // The record is looked up again for each batch rather than once before the loop.
      auto* record = reinterpret_cast<NetworkRecord*>(GetHandleRecord(network.handle));
      // The goal is the current count plus 80 × 1,024 = 81,920; RecvSocket is called until the
      // record's completed count reaches it, and any nonzero return ends the benchmark.
      const int target = record->RecvCompletedBytes + kBatch * kBody;
      while (record->RecvCompletedBytes < target) {
        if (RecvSocket(network.handle) != 0) {
          state.SkipWithError("RecvSocket failed");
          return;
        }
      }
      // Everything the ring holds is read into consumed, which is sized to one full batch of
      // 82,240 bytes. The counter is then set back to zero, so the next batch's goal is again
      // 81,920.
      ReadRingBuffer(&record->RecvRing, consumed.data(), record->RecvRing.Stored, 0);
      record->RecvCompletedBytes = 0;
      benchmark::DoNotOptimize(consumed.data());
    }
  }
  // Each iteration counts 10,000 × 1,028 = 10,280,000 bytes, headers included, the same figure as
  // the two host benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPackets * (kBody + 4));
}

// A plain connected pair of host sockets.
struct HostPair {
  // A value of -1 marks a socket that was never opened; the destructor closes only values of zero
  // or more.
  int listening = -1, client = -1, server = -1;
  HostPair() {
    listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listening, 4) != 0 || ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    client = HostClient(address.sin_port);
    // The client's connect has already been queued on the listening socket's backlog of 4, so this
    // accept returns on the same thread without another party.
    server = ::accept(listening, nullptr, nullptr);
  }
  ~HostPair() {
    for (int fd : {client, server, listening}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

// The floor: each batch taken with one recv of all its bytes.
void BM_HostRecvWholeBatch(benchmark::State& state) {
  HostPair pair;
  if (pair.server < 0 || pair.client < 0) {
    state.SkipWithError("no connection");
    return;
  }
  const std::vector<unsigned char> batch = Batch();
  std::vector<unsigned char> consumed(batch.size());
  for (auto _ : state) {
    for (int sent = 0; sent < kPackets; sent += kBatch) {
      if (!SendAll(pair.client, batch) ||
          ::recv(pair.server, consumed.data(), consumed.size(), MSG_WAITALL) != static_cast<ssize_t>(batch.size())) {
        state.SkipWithError("transfer failed");
        return;
      }
      benchmark::DoNotOptimize(consumed.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPackets * (kBody + 4));
}

void BM_HostRecv(benchmark::State& state) {
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listening, 4) != 0 ||
      ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("no listening socket");
    return;
  }
  // Same sequence as HostPair, written out here: the client connects, then accept takes it from
  // the backlog.
  const int client = HostClient(address.sin_port);
  const int server = ::accept(listening, nullptr, nullptr);
  const std::vector<unsigned char> batch = Batch();
  std::vector<unsigned char> consumed(batch.size());
  for (auto _ : state) {
    for (int sent = 0; sent < kPackets; sent += kBatch) {
      if (!SendAll(client, batch)) {
        state.SkipWithError("send failed");
        break;
      }
      std::size_t at = 0;
      // Each packet costs two recv calls, one for its header and one for its body, so each batch
      // costs 160 calls.
      for (int p = 0; p < kBatch; ++p) {
        unsigned char header[4];
        if (::recv(server, header, 4, MSG_WAITALL) != 4) state.SkipWithError("recv failed");
        // The header is little-endian: the bytes 0x00, 0x04, 0, 0 written by Batch decode to
        // 1,024.
        const int body = header[0] | header[1] << 8 | header[2] << 16 | header[3] << 24;
        // Bodies are packed one after another in consumed. 80 bodies fill 81,920 of its 82,240
        // bytes, because the headers are not stored.
        if (::recv(server, consumed.data() + at, static_cast<std::size_t>(body), MSG_WAITALL) != body) {
          state.SkipWithError("recv failed");
        }
        at += static_cast<std::size_t>(body);
      }
      benchmark::DoNotOptimize(consumed.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPackets * (kBody + 4));
  ::close(client);
  ::close(server);
  ::close(listening);
}

// All three run in milliseconds per iteration, and each iteration moves the full 10,000 packets,
// so their times compare directly.
BENCHMARK(BM_HostRecv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRecvWholeBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecvSocket)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the three benchmarks registered above.
BENCHMARK_MAIN();
