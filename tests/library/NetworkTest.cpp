// Network handles on 127.0.0.1 with ports the system picks. The program never
// starts the network; the fixture does it as a network layer would: Winsock
// started, a hidden window whose procedure forwards message 0x505, handle type
// 10 registered, a listening socket on a handle of its own, the started flag
// set. Peers are plain host sockets; each step waits for a condition of the
// sockets with a generous deadline and then runs the pump as a frame would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MdHandle.h"
#include "MdNetWork.h"
#include "MdRingBuffer.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"
#include "Win32.h"
#include "Win32Winsock.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

constexpr int kDeadlineMs = 20000;
const char16_t kClassName[] = u"MdNetworkTestWindow";

bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, kDeadlineMs) == 1;
}

// Bytes the socket holds for its reader (the system's and those the layer read ahead).
int Available(int fd) {
  unsigned long count = 0;
  return Winsock::ioctlsocket(static_cast<SOCKET>(fd), WS_FIONREAD, &count) == 0 ? static_cast<int>(count) : -1;
}

bool WaitForBytes(int fd, int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (Available(fd) < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  return true;
}

// Reads exactly `count` bytes from a blocking host socket (deadline per read).
std::vector<unsigned char> ReadExactly(int fd, std::size_t count) {
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> chunk(64 * 1024);
  while (bytes.size() < count) {
    if (!WaitFor(fd, POLLIN)) break;
    const ssize_t n = ::recv(fd, chunk.data(), std::min(chunk.size(), count - bytes.size()), 0);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return bytes;
}

void SendAll(int fd, const std::vector<unsigned char>& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// The little-endian bytes of a 32-bit length.
std::vector<unsigned char> LengthBytes(std::uint32_t length) {
  return {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
          static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
}

// The ring's stored bytes in order, from its start.
std::vector<unsigned char> RingBytes(const RingBuffer& ring) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < ring.Stored; ++i) bytes.push_back(ring.Data[(ring.Start + i) % ring.Size]);
  return bytes;
}

// Puts bytes into an empty ring so that they begin `fromEnd` bytes before the
// buffer's end (0: at index 0), wrapping past it.
void FillRing(RingBuffer& ring, const std::vector<unsigned char>& bytes, int fromEnd) {
  ASSERT_EQ(ring.Stored, 0);
  ASSERT_EQ(GrowRingBuffer(&ring, static_cast<int>(bytes.size())), 0);
  ring.Start = fromEnd == 0 ? 0 : ring.Size - fromEnd;
  for (std::size_t i = 0; i < bytes.size(); ++i) ring.Data[(ring.Start + i) % ring.Size] = bytes[i];
  ring.Stored = static_cast<int>(bytes.size());
  ring.End = (ring.Start + ring.Stored) % ring.Size;
}

LRESULT NetworkWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == NETWORK_SOCKET_MESSAGE) return HandleSocketMessage(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

class NetworkTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    MakeWinApiTablePresent();
    memory_test::EnterLogFolder("/tmp/mdnetwork_test_XXXXXX", folder_, oldFolder_);
    std::memset(&Network, 0, sizeof(Network));

    WSADATA data{};
    ASSERT_EQ(Winsock::WSAStartup(0x0202, &data), 0);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &NetworkWindowProcedure;
    windowClass.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    window_ = CreateWindowExW(0, kClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(RegisterHandleType(HANDLETYPE_NETWORK, sizeof(NetworkRecord), 64, CreateNetworkRecord,
                                 DeleteNetworkRecord, nullptr, u"Network"),
              0);

    const SOCKET listening = Winsock::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(listening, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(Winsock::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(Winsock::listen(listening, 8), 0);
    int length = sizeof(address);
    ASSERT_EQ(Winsock::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = address.sin_port;
    listenHandle_ = CreateHandle(HANDLETYPE_NETWORK, 0, -1);
    auto* record = reinterpret_cast<NetworkRecord*>(GetHandleRecord(listenHandle_));
    ASSERT_NE(record, nullptr);
    record->Socket = listening;
    record->Active = 1;
    ASSERT_EQ(Winsock::WSAAsyncSelect(listening, window_, NETWORK_SOCKET_MESSAGE, FD_ACCEPT), 0);

    Network.ListenHandle = listenHandle_;
    Network.Window = window_;
    Network.Started = 1;
  }

  void TearDown() override {
    if (Network.Started != 0) TerminateNetwork();
    UnregisterHandleType(HANDLETYPE_NETWORK);
    if (IsWindow(window_)) DestroyWindow(window_);
    UnregisterClassW(kClassName, nullptr);
    for (int fd : clients_) ::close(fd);
    // A test that ended early leaves Winsock started; balance it.
    while (Winsock::WSACleanup() == 0) {
    }
    memory_test::LeaveLogFolder(folder_, oldFolder_);
  }

  // A host client connected to the listening socket, accepted as a handle
  // through the socket message. Its handle, or -1.
  int Connect(int* client) {
    *client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*client < 0) return -1;
    clients_.push_back(*client);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = port_;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(*client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
    const int before = HandleTypeTable[HANDLETYPE_NETWORK].LiveCount;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (HandleTypeTable[HANDLETYPE_NETWORK].LiveCount == before) {
      if (std::chrono::steady_clock::now() > end) return -1;
      WaitFor(static_cast<int>(Listening()->Socket), POLLIN);
      PumpNetworkMessages(1);
    }
    return NewestHandle();
  }

  NetworkRecord* Listening() const {
    return reinterpret_cast<NetworkRecord*>(GetHandleRecord(listenHandle_));
  }
  static NetworkRecord* Record(int handle) { return reinterpret_cast<NetworkRecord*>(GetHandleRecord(handle)); }

  // The live handle with the highest slot other than the listening one.
  int NewestHandle() const {
    const HandleTypeInfo& type = HandleTypeTable[HANDLETYPE_NETWORK];
    for (int slot = type.HighestSlot; slot >= type.LowestSlot; --slot) {
      const HandleHeader* header = type.Slots[slot];
      if (header != nullptr && header->Handle != listenHandle_) return header->Handle;
    }
    return -1;
  }

  std::string ReadLog() const { return memory_test::ReadLogFile(folder_); }

  memory_test::fs::path folder_;
  WCHAR oldFolder_[1024] = {};
  HWND window_ = nullptr;
  int listenHandle_ = -1;
  unsigned short port_ = 0;   // network byte order
  std::vector<int> clients_;
};

// ---- nothing started ----

// Counts every socket and window call the library makes through its table.
int g_SystemCalls = 0;

TEST(NetworkUnstartedTest, EveryOperationReturnsAtOnceWithoutASystemCall) {
  MakeWinApiTablePresent();
  const WinApiTable saved = WinAPIData;
  std::memset(&Network, 0, sizeof(Network));
  Network.Window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));   // a window alone starts nothing
  g_SystemCalls = 0;
  WinAPIData.acceptFunc = [](SOCKET, sockaddr*, int*) -> SOCKET { return ++g_SystemCalls, INVALID_SOCKET; };
  WinAPIData.recvFunc = [](SOCKET, char*, int, int) { return ++g_SystemCalls, -1; };
  WinAPIData.sendFunc = [](SOCKET, const char*, int, int) { return ++g_SystemCalls, -1; };
  WinAPIData.closesocketFunc = [](SOCKET) { return ++g_SystemCalls, -1; };
  WinAPIData.WSAAsyncSelectFunc = [](SOCKET, HWND, UINT, long) { return ++g_SystemCalls, -1; };
  WinAPIData.WSACleanupFunc = [] { return ++g_SystemCalls, -1; };
  WinAPIData.WSAGetLastErrorFunc = [] { return ++g_SystemCalls, 0; };
  WinAPIData.PeekMessageWFunc = [](LPMSG, HWND, UINT, UINT, UINT) -> BOOL { return ++g_SystemCalls, FALSE; };
  WinAPIData.PostMessageWFunc = [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return ++g_SystemCalls, FALSE; };
  WinAPIData.DispatchMessageWFunc = [](const MSG*) -> LRESULT { return ++g_SystemCalls, 0; };
  WinAPIData.TranslateMessageFunc = [](const MSG*) -> BOOL { return ++g_SystemCalls, FALSE; };

  EXPECT_EQ(AcceptNetWork(), -1);
  EXPECT_EQ(RecvSocket(0x28040000), -1);
  EXPECT_EQ(SendSocket(0x28040000), -1);
  EXPECT_EQ(PumpNetworkMessages(1), 0);
  EXPECT_EQ(PumpNetworkMessages(0), 0);
  EXPECT_EQ(TerminateNetwork(), 0);
  EXPECT_EQ(g_SystemCalls, 0);

  WinAPIData = saved;
  std::memset(&Network, 0, sizeof(Network));
}

TEST(NetworkUnstartedTest, InstallFillsThePumpTheEndAndTheSocketMessage) {
  const LibraryComponentHooks components = LibraryComponents;
  const WindowServiceHooks services = WindowServices;
  InstallNetworkComponents();
  EXPECT_EQ(LibraryComponents.pumpNetworkMessages, &PumpNetworkMessages);
  EXPECT_EQ(LibraryComponents.endNetwork, &TerminateNetwork);
  EXPECT_EQ(WindowServices.handleSocketMessage, &HandleSocketMessage);
  LibraryComponents = components;
  WindowServices = services;
}

// ---- a started network ----

TEST_F(NetworkTest, AConnectGivesAnAcceptedHandleWithThePeer) {
  int client = -1;
  const int handle = Connect(&client);
  ASSERT_GE(handle, 0);
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length), 0);

  const NetworkRecord* r = Record(handle);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Closing, 0);
  EXPECT_EQ(r->Active, 1);
  EXPECT_EQ(r->IPv6, 0);
  EXPECT_EQ(r->Error, 0);
  EXPECT_EQ(r->Connecting, 0);
  EXPECT_EQ(r->Linked, 1);
  EXPECT_EQ(r->ClosePending, 0);
  EXPECT_EQ(r->StateWordA, 0);
  EXPECT_EQ(r->StateWordB, 1);
  EXPECT_EQ(r->PacketMode, 1);
  EXPECT_EQ(r->AutoDelete, 1);
  EXPECT_NE(r->Socket, INVALID_SOCKET);
  EXPECT_NE(r->Socket, Listening()->Socket);
  const unsigned char loopback[4] = {127, 0, 0, 1};
  EXPECT_EQ(std::memcmp(r->PeerAddress.IPv4, loopback, 4), 0);
  EXPECT_EQ(r->PeerPort, local.sin_port);   // both in network byte order
}

TEST_F(NetworkTest, APacketInThreePartsCompletesOnlyWithTheLast) {
  int client = -1;
  const int handle = Connect(&client);
  ASSERT_GE(handle, 0);
  const int server = static_cast<int>(Record(handle)->Socket);
  // A 10-byte packet on the wire: length 6, then "packet". It arrives as 2, 4
  // and 4 bytes: half the length; the rest of it and "pa"; "cket".
  std::vector<unsigned char> wire = LengthBytes(6);
  for (char c : std::string("packet")) wire.push_back(static_cast<unsigned char>(c));
  ASSERT_EQ(wire.size(), 10u);

  struct Step {
    int from, count;        // bytes of the wire sent in this step
    int available;          // bytes the server socket holds afterwards, before the pump
    int expected;           // RecvExpected after the pump
    int stored;             // ring bytes after the pump
    int completed;          // RecvCompletedBytes after the pump
    int leftOnSocket;       // bytes still unread after the pump
  };
  const Step steps[] = {
      {0, 2, 2, 0, 0, 0, 2},   // fewer than 4 bytes: nothing consumed
      {2, 4, 6, 4, 2, 0, 0},   // length 6 read, 2 of its bytes in
      {6, 4, 4, 0, 6, 6, 0},   // complete: only now it counts
  };
  for (const Step& s : steps) {
    SendAll(client, std::vector<unsigned char>(wire.begin() + s.from, wire.begin() + s.from + s.count));
    ASSERT_TRUE(WaitForBytes(server, s.available)) << "step at " << s.from;
    PumpNetworkMessages(1);
    const NetworkRecord* r = Record(handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->RecvExpected, s.expected) << "step at " << s.from;
    EXPECT_EQ(r->RecvRing.Stored, s.stored) << "step at " << s.from;
    EXPECT_EQ(r->RecvCompletedBytes, s.completed) << "step at " << s.from;
    EXPECT_EQ(Available(server), s.leftOnSocket) << "step at " << s.from;
    EXPECT_EQ(r->Error, 0);
  }
  const NetworkRecord* r = Record(handle);
  EXPECT_EQ(r->RecvPacketLength, 6);
  const std::vector<unsigned char> body(wire.begin() + 4, wire.end());
  EXPECT_EQ(RingBytes(r->RecvRing), body);
}

TEST_F(NetworkTest, FewerThanFourBytesAtAPacketStartConsumeNothing) {
  int client = -1;
  const int handle = Connect(&client);
  ASSERT_GE(handle, 0);
  const int server = static_cast<int>(Record(handle)->Socket);
  SendAll(client, {0x03, 0x00, 0x00});
  ASSERT_TRUE(WaitForBytes(server, 3));
  EXPECT_EQ(RecvSocket(handle), 0);
  EXPECT_EQ(RecvSocket(handle), 0);
  const NetworkRecord* r = Record(handle);
  EXPECT_EQ(r->RecvExpected, 0);
  EXPECT_EQ(r->RecvRing.Stored, 0);
  EXPECT_EQ(r->RecvCompletedBytes, 0);
  EXPECT_EQ(Available(server), 3);
}

TEST_F(NetworkTest, TwoPacketsInOneArrivalAreBothTakenAndABodyWrapsInTheRing) {
  int client = -1;
  const int handle = Connect(&client);
  ASSERT_GE(handle, 0);
  NetworkRecord* r = Record(handle);
  const int server = static_cast<int>(r->Socket);
  // An earlier packet left the ring grown (1,005 bytes, 0 x 3 / 2 + 5 + 1000)
  // and its start 3 bytes before the end; the next body must wrap.
  ASSERT_EQ(GrowRingBuffer(&r->RecvRing, 5), 0);
  ASSERT_EQ(r->RecvRing.Size, 1005);
  r->RecvRing.Start = r->RecvRing.End = 1002;

  std::vector<unsigned char> wire = LengthBytes(5);
  for (char c : std::string("abcde")) wire.push_back(static_cast<unsigned char>(c));
  for (unsigned char b : LengthBytes(2)) wire.push_back(b);
  wire.push_back('f');
  wire.push_back('g');
  SendAll(client, wire);
  ASSERT_TRUE(WaitForBytes(server, static_cast<int>(wire.size())));
  PumpNetworkMessages(1);
  r = Record(handle);
  EXPECT_EQ(r->RecvCompletedBytes, 7);
  EXPECT_EQ(r->RecvExpected, 0);
  EXPECT_EQ(r->RecvRing.Size, 1005);   // room enough: no growth
  EXPECT_EQ(RingBytes(r->RecvRing), (std::vector<unsigned char>{'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
  EXPECT_EQ(r->RecvRing.End, 4);      // 1002 + 7 - 1005
}

TEST_F(NetworkTest, TheSendRingArrivesAsOneLengthPrefixedPacket) {
  struct Case {
    const char* what;
    int bytes;
    int fromEnd;   // where the data begin in the ring (0: at its start)
  };
  const Case cases[] = {
      {"in one piece", 100, 0},
      {"wrapping past the buffer's end", 100, 30},
  };
  int client = -1;
  const int handle = Connect(&client);
  ASSERT_GE(handle, 0);
  for (const Case& c : cases) {
    std::vector<unsigned char> data(static_cast<std::size_t>(c.bytes));
    for (int i = 0; i < c.bytes; ++i) data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 7 + 1);
    NetworkRecord* r = Record(handle);
    FreeRingBuffer(&r->SendRing);
    FillRing(r->SendRing, data, c.fromEnd);
    EXPECT_EQ(SendSocket(handle), 0) << c.what;
    r = Record(handle);
    EXPECT_EQ(r->SendRing.Stored, 0) << c.what;
    EXPECT_EQ(r->SendPacketRemaining, 0) << c.what;
    EXPECT_EQ(r->SendLengthRemaining, 0) << c.what;

    std::vector<unsigned char> expected = LengthBytes(static_cast<std::uint32_t>(c.bytes));
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(ReadExactly(client, expected.size()), expected) << c.what;
  }
}

TEST_F(NetworkTest, ASendThatWouldBlockGoesOnAtTheWriteEvent) {
  int client = -1;
  const int handle = Connect(&client);
  ASSERT_GE(handle, 0);
  // Far more than the connection's buffers hold while the client reads nothing.
  const int size = 16 * 1024 * 1024;
  std::vector<unsigned char> data(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i ^ (i >> 8));
  FillRing(Record(handle)->SendRing, data, 0);
  EXPECT_EQ(SendSocket(handle), 0);
  ASSERT_GT(Record(handle)->SendPacketRemaining, 0);   // stopped, the rest waits

  // The client reads slowly: a chunk, then a frame's pump.
  std::vector<unsigned char> expected = LengthBytes(static_cast<std::uint32_t>(size));
  expected.insert(expected.end(), data.begin(), data.end());
  std::vector<unsigned char> received;
  std::vector<unsigned char> chunk(256 * 1024);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (received.size() < expected.size() && std::chrono::steady_clock::now() < end) {
    PumpNetworkMessages(1);
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 10) != 1) continue;
    const ssize_t n = ::recv(client, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n > 0) received.insert(received.end(), chunk.begin(), chunk.begin() + n);
  }
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  EXPECT_EQ(Record(handle)->SendRing.Stored, 0);
  EXPECT_EQ(Record(handle)->SendPacketRemaining, 0);
}

TEST_F(NetworkTest, TheClientsCloseDeletesTheHandleAtTheNextFramePump) {
  struct Case {
    const char* what;
    int keepClosed;
    bool deleted;
  };
  const Case cases[] = {
      {"deleted automatically", 0, true},
      {"kept closed", 1, false},
  };
  for (const Case& c : cases) {
    Network.KeepClosed = c.keepClosed;
    int client = -1;
    const int handle = Connect(&client);
    ASSERT_GE(handle, 0) << c.what;
    const int server = static_cast<int>(Record(handle)->Socket);
    ::shutdown(client, SHUT_RDWR);
    ASSERT_TRUE(WaitFor(server, POLLIN)) << c.what;
    // This pump deletes first and then takes the close event.
    PumpNetworkMessages(1);
    const NetworkRecord* r = Record(handle);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->Linked, 0) << c.what;
    EXPECT_EQ(r->ClosePending, 1) << c.what;
    PumpNetworkMessages(1);
    EXPECT_EQ(Record(handle) == nullptr, c.deleted) << c.what;
  }
}

TEST_F(NetworkTest, EventsOnAClosingHandleAreOnlyNoted) {
  int client = -1;
  const int handle = Connect(&client);
  ASSERT_GE(handle, 0);
  NetworkRecord* r = Record(handle);
  const int server = static_cast<int>(r->Socket);
  r->Closing = 1;
  SendAll(client, {0x01, 0x00, 0x00, 0x00, 'x'});
  ASSERT_TRUE(WaitForBytes(server, 5));
  EXPECT_EQ(HandleSocketMessage(window_, NETWORK_SOCKET_MESSAGE, r->Socket, 1), 1);
  EXPECT_EQ(r->ReadNoted, 1);
  EXPECT_EQ(r->WriteNoted, 0);
  EXPECT_EQ(HandleSocketMessage(window_, NETWORK_SOCKET_MESSAGE, r->Socket, 2), 1);
  EXPECT_EQ(r->WriteNoted, 1);
  EXPECT_EQ(RecvSocket(handle), -1);
  EXPECT_EQ(r->RecvRing.Stored, 0);
  EXPECT_EQ(r->RecvCompletedBytes, 0);
  EXPECT_EQ(Available(server), 5);
}

TEST_F(NetworkTest, ASocketNoHandleOwnsIsACommunicationError) {
  EXPECT_EQ(HandleSocketMessage(window_, NETWORK_SOCKET_MESSAGE, 0x7FFF0000, 1), 0);
  EXPECT_NE(ReadLog().find("通信エラー No.1"), std::string::npos);
}

TEST_F(NetworkTest, AHostileLengthFailsTheHandleWithoutGrowingTheRing) {
  struct Case {
    const char* what;
    std::uint32_t length;
    const char* logged;
  };
  const Case cases[] = {
      {"0x7FFFFFFF", 0x7FFFFFFFu, "(データサイズ 2147483647 byte)"},
      {"negative", 0x80000000u, "(データサイズ -2147483648 byte)"},
      {"64 MiB + 1", 64u * 1024 * 1024 + 1, "(データサイズ 67108865 byte)"},
  };
  for (const Case& c : cases) {
    int client = -1;
    const int handle = Connect(&client);
    ASSERT_GE(handle, 0) << c.what;
    const int server = static_cast<int>(Record(handle)->Socket);
    SendAll(client, LengthBytes(c.length));
    ASSERT_TRUE(WaitForBytes(server, 4)) << c.what;
    EXPECT_EQ(RecvSocket(handle), -1) << c.what;
    const NetworkRecord* r = Record(handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Error, 1) << c.what;
    EXPECT_EQ(r->RecvRing.Size, 0) << c.what;
    EXPECT_EQ(r->RecvRing.Data, nullptr) << c.what;
    EXPECT_NE(ReadLog().find(std::string("受信データを保存するリングバッファのリサイズに失敗しました") + c.logged),
              std::string::npos)
        << c.what;
    // Refused from now on, and gone at the next frame's pump.
    EXPECT_EQ(RecvSocket(handle), -1) << c.what;
    EXPECT_EQ(SendSocket(handle), -1) << c.what;
    PumpNetworkMessages(1);
    EXPECT_EQ(Record(handle), nullptr) << c.what;
  }
  EXPECT_NE(ReadLog().find("このネットワークハンドルにはエラーが発生しています in RecvSocket"), std::string::npos);
  EXPECT_NE(ReadLog().find("このネットワークハンドルにはエラーが発生しています in SendSocket"), std::string::npos);
}

TEST_F(NetworkTest, TerminationEndsEveryConnectionAndWinsock) {
  int first = -1;
  int second = -1;
  ASSERT_GE(Connect(&first), 0);
  ASSERT_GE(Connect(&second), 0);
  ASSERT_EQ(HandleTypeTable[HANDLETYPE_NETWORK].LiveCount, 3);   // the listening handle and two

  EXPECT_EQ(TerminateNetwork(), 0);
  for (int client : {first, second}) {
    ASSERT_TRUE(WaitFor(client, POLLIN));
    char byte = 0;
    EXPECT_EQ(::recv(client, &byte, 1, MSG_DONTWAIT), 0);   // the end of the connection
  }
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_NETWORK].LiveCount, 0);
  EXPECT_EQ(Network.Started, 0);
  EXPECT_EQ(Network.Window, nullptr);
  EXPECT_FALSE(IsWindow(window_));   // closed by the close message
  // Winsock was cleaned up: it refuses sockets again.
  EXPECT_EQ(Winsock::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(Winsock::WSAGetLastError(), WSANOTINITIALISED);
  const std::string log = ReadLog();
  const std::size_t begin = log.find("ネットワークログ。ネットワーク関連の終了処理を行います");
  const std::size_t done = log.find("ネットワークログ。ネットワーク関連の終了処理は完了しました");
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(done, std::string::npos);
  EXPECT_LT(begin, done);
  // A second end does nothing.
  EXPECT_EQ(TerminateNetwork(), 0);
}

}  // namespace
