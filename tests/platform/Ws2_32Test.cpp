// ws2_32 over the host's sockets, on 127.0.0.1 with ports the system picks:
// start-up, errors in Windows' codes, accepted addresses, and the window
// messages of WSAAsyncSelect with Windows' re-enabling rules. The peers are
// plain host sockets of the test. Every wait is for a condition of the
// sockets, with a deadline far beyond what it needs.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <cstring>
#include <vector>

#include "User32Fixture.h"
#include "Win32Winsock.h"

namespace MD_FILE_LOCAL {

constexpr UINT kSocketMessage = 0x505;
constexpr int kDeadlineMs = 20000;

// Waits (with the deadline) until the descriptor reports one of `events`.
bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, kDeadlineMs) == 1;
}

// Waits until at least `count` bytes can be read from the descriptor.
bool WaitForBytes(int fd, int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  for (;;) {
    unsigned long available = 0;
    if (Winsock::ioctlsocket(static_cast<SOCKET>(fd), WS_FIONREAD, &available) == 0 &&
        available >= static_cast<unsigned long>(count)) {
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10);
  }
}

sockaddr_in Loopback(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A host socket connected to the port (blocking).
int HostClient(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The socket messages among those taken: (socket, event, error).
struct Note {
  SOCKET socket;
  int event;
  int error;
  bool operator==(const Note&) const = default;
};

std::vector<Note> Notes(const std::vector<MSG>& messages) {
  std::vector<Note> notes;
  for (const MSG& m : messages) {
    if (m.message == kSocketMessage) {
      notes.push_back(Note{static_cast<SOCKET>(m.wParam), static_cast<int>(m.lParam & 0xFFFF),
                           static_cast<int>((m.lParam >> 16) & 0xFFFF)});
    }
  }
  return notes;
}

class Ws2_32Test : public User32Test {
 protected:
  void SetUp() override {
    User32Test::SetUp();
    WSADATA data{};
    ASSERT_EQ(Winsock::WSAStartup(0x0202, &data), 0);
    window_ = Create(WS_POPUP);
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override {
    for (SOCKET s : sockets_) Winsock::closesocket(s);
    for (int fd : hostFds_) ::close(fd);
    Winsock::WSACleanup();
    User32Test::TearDown();
  }

  SOCKET Keep(SOCKET s) {
    if (s != INVALID_SOCKET) sockets_.push_back(s);
    return s;
  }
  int KeepHost(int fd) {
    if (fd >= 0) hostFds_.push_back(fd);
    return fd;
  }

  // A listening socket on 127.0.0.1 and the port the system gave it.
  SOCKET Listen(unsigned short* port) {
    const SOCKET s = Keep(Winsock::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(Winsock::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(Winsock::listen(s, 8), 0);
    sockaddr_in bound{};
    int length = sizeof(bound);
    EXPECT_EQ(Winsock::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    *port = ntohs(bound.sin_port);
    return s;
  }

  // A connected pair: our accepted socket and the host client.
  void Pair(SOCKET* accepted, int* client) {
    unsigned short port = 0;
    const SOCKET listening = Listen(&port);
    *client = KeepHost(HostClient(port));
    ASSERT_GE(*client, 0);
    *accepted = Keep(Winsock::accept(listening, nullptr, nullptr));
    ASSERT_NE(*accepted, INVALID_SOCKET);
  }

  HWND window_ = nullptr;
  std::vector<SOCKET> sockets_;
  std::vector<int> hostFds_;
};

TEST(Ws2_32StartTest, VersionsAndCallsBeforeStart) {
  WSADATA data{};
  EXPECT_EQ(Winsock::WSAStartup(0x0101, &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(Winsock::WSAStartup(0x0202, nullptr), WSAEFAULT);
  // Nothing started: every call is refused with the not-started error.
  EXPECT_EQ(Winsock::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(Winsock::WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(Winsock::WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(Winsock::WSAGetLastError(), WSANOTINITIALISED);

  // 2.2 and a later request (3.0) are granted as 2.2.
  ASSERT_EQ(Winsock::WSAStartup(0x0003, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0202);
  EXPECT_EQ(data.wHighVersion, 0x0202);
  const SOCKET s = Winsock::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(Winsock::closesocket(s), 0);
  EXPECT_EQ(Winsock::WSACleanup(), 0);
  EXPECT_EQ(Winsock::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
}

TEST_F(Ws2_32Test, AcceptGivesThePeerAndErrorsComeInWindowsCodes) {
  unsigned short port = 0;
  const SOCKET listening = Listen(&port);
  const int client = KeepHost(HostClient(port));
  ASSERT_GE(client, 0);
  sockaddr_in clientAddress{};
  socklen_t clientLength = sizeof(clientAddress);
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &clientLength), 0);

  sockaddr_in peer{};
  int length = sizeof(peer);
  const SOCKET accepted = Keep(Winsock::accept(listening, reinterpret_cast<sockaddr*>(&peer), &length));
  ASSERT_NE(accepted, INVALID_SOCKET);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(peer.sin_family, 2);
  EXPECT_EQ(peer.sin_port, clientAddress.sin_port);   // network byte order on both sides
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), 0x7F000001u);

  // Failures, each with the error Windows gives for it.
  char byte = 0;
  unsigned long on = 1;
  ASSERT_EQ(Winsock::ioctlsocket(accepted, WS_FIONBIO, &on), 0);
  unsigned short closedPort = 0;
  const SOCKET closed = Listen(&closedPort);
  Winsock::closesocket(closed);
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), closed));
  const sockaddr_in nobody = Loopback(closedPort);
  const SOCKET connector = Keep(Winsock::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in small{};
  int smallLength = 8;
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  const Case cases[] = {
      {"recv with nothing there, non-blocking", [&] { return Winsock::recv(accepted, &byte, 1, 0); }, WSAEWOULDBLOCK},
      {"recv on no socket", [&] { return Winsock::recv(INVALID_SOCKET, &byte, 1, 0); }, WSAENOTSOCK},
      {"recv with a flag it does not know", [&] { return Winsock::recv(accepted, &byte, 1, 0x40); }, WSAEOPNOTSUPP},
      {"send of a negative length", [&] { return Winsock::send(accepted, &byte, -1, 0); }, WSAEFAULT},
      {"connect to a port nobody listens on",
       [&] { return Winsock::connect(connector, reinterpret_cast<const sockaddr*>(&nobody), sizeof(nobody)); },
       WSAECONNREFUSED},
      {"an ioctl it does not know", [&] { return Winsock::ioctlsocket(accepted, 0x12345, &on); }, WSAEINVAL},
      {"an address buffer too small",
       [&] { return Winsock::getsockname(accepted, reinterpret_cast<sockaddr*>(&small), &smallLength); }, WSAEFAULT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), SOCKET_ERROR) << c.what;
    EXPECT_EQ(Winsock::WSAGetLastError(), c.error) << c.what;
  }
}

TEST_F(Ws2_32Test, AcceptIsNotedOnceUntilTheNextAccept) {
  unsigned short port = 0;
  const SOCKET listening = Listen(&port);
  ASSERT_EQ(Winsock::WSAAsyncSelect(listening, window_, kSocketMessage, FD_ACCEPT), 0);
  EXPECT_TRUE(Notes(Collect()).empty());

  ASSERT_GE(KeepHost(HostClient(port)), 0);
  ASSERT_GE(KeepHost(HostClient(port)), 0);
  ASSERT_TRUE(WaitFor(static_cast<int>(listening), POLLIN));
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{listening, FD_ACCEPT, 0}}));
  // Two connections wait, but the event is not enabled again before an accept.
  EXPECT_TRUE(Notes(Collect()).empty());
  ASSERT_NE(Keep(Winsock::accept(listening, nullptr, nullptr)), INVALID_SOCKET);
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{listening, FD_ACCEPT, 0}}));
  ASSERT_NE(Keep(Winsock::accept(listening, nullptr, nullptr)), INVALID_SOCKET);
  EXPECT_TRUE(Notes(Collect()).empty());
}

TEST_F(Ws2_32Test, ReadIsEnabledAgainByRecvAndAPeekWaitsForMoreBytes) {
  SOCKET s = INVALID_SOCKET;
  int client = -1;
  Pair(&s, &client);
  ASSERT_EQ(Winsock::WSAAsyncSelect(s, window_, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE), 0);
  // A connected socket is writable: one write event, then none.
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_WRITE, 0}}));
  EXPECT_TRUE(Notes(Collect()).empty());

  ASSERT_EQ(::send(client, "ab", 2, 0), 2);
  ASSERT_TRUE(WaitForBytes(static_cast<int>(s), 2));
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_READ, 0}}));
  EXPECT_TRUE(Notes(Collect()).empty());   // not before a recv

  char buffer[8] = {};
  EXPECT_EQ(Winsock::recv(s, buffer, 4, MSG_PEEK), 2);
  // The peek saw both bytes: nothing new, no event.
  EXPECT_TRUE(Notes(Collect()).empty());
  ASSERT_EQ(::send(client, "cde", 3, 0), 3);
  ASSERT_TRUE(WaitForBytes(static_cast<int>(s), 5));
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_READ, 0}}));

  // A recv that leaves bytes behind enables the event again at once.
  EXPECT_EQ(Winsock::recv(s, buffer, 1, 0), 1);
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_READ, 0}}));
  EXPECT_EQ(Winsock::recv(s, buffer, 8, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "bcde");
  EXPECT_TRUE(Notes(Collect()).empty());
}

TEST_F(Ws2_32Test, ReadsOfAnySizeAndPeeksGiveTheStreamInOrder) {
  SOCKET s = INVALID_SOCKET;
  int client = -1;
  Pair(&s, &client);
  ASSERT_EQ(Winsock::WSAAsyncSelect(s, window_, kSocketMessage, FD_READ), 0);
  std::vector<char> sent(300000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 31 + (i >> 9));
  ASSERT_EQ(::send(client, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
  ::shutdown(client, SHUT_WR);

  // Peeks, small reads and reads larger than anything held, in turn; each
  // read is checked against the bytes the peek before it saw.
  const int sizes[] = {4, 1024, 3, 100000, 1, 65536, 70000};
  std::vector<char> got;
  std::vector<char> buffer(100000);
  std::vector<char> peeked(16);
  for (int round = 0; got.size() < sent.size() && round < 100000; ++round) {
    const int size = sizes[round % std::size(sizes)];
    ASSERT_TRUE(WaitFor(static_cast<int>(s), POLLIN));
    const int seen = Winsock::recv(s, peeked.data(), 16, MSG_PEEK);
    if (seen == SOCKET_ERROR) {
      ASSERT_EQ(Winsock::WSAGetLastError(), WSAEWOULDBLOCK);
      continue;
    }
    ASSERT_GT(seen, 0);
    const int n = Winsock::recv(s, buffer.data(), size, 0);
    ASSERT_GT(n, 0);
    ASSERT_EQ(std::memcmp(buffer.data(), peeked.data(), static_cast<std::size_t>(std::min(n, seen))), 0);
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    unsigned long readable = 0;
    ASSERT_EQ(Winsock::ioctlsocket(s, WS_FIONREAD, &readable), 0);
    EXPECT_LE(got.size() + readable, sent.size());
  }
  EXPECT_TRUE(got == sent);
  char byte = 0;
  EXPECT_EQ(Winsock::recv(s, &byte, 1, 0), 0);   // the end, after every byte
}

TEST_F(Ws2_32Test, CloseComesOnceAndOnlyAfterTheLastByte) {
  SOCKET s = INVALID_SOCKET;
  int client = -1;
  Pair(&s, &client);
  ASSERT_EQ(Winsock::WSAAsyncSelect(s, window_, kSocketMessage, FD_READ | FD_CLOSE), 0);
  ASSERT_EQ(::send(client, "z", 1, 0), 1);
  ::shutdown(client, SHUT_WR);
  ASSERT_TRUE(WaitForBytes(static_cast<int>(s), 1));
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_READ, 0}}));
  EXPECT_TRUE(Notes(Collect()).empty());   // the byte is still unread

  char byte = 0;
  EXPECT_EQ(Winsock::recv(s, &byte, 1, 0), 1);
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_CLOSE, 0}}));
  EXPECT_TRUE(Notes(Collect()).empty());
  EXPECT_EQ(Winsock::recv(s, &byte, 1, 0), 0);
  EXPECT_TRUE(Notes(Collect()).empty());
}

TEST_F(Ws2_32Test, WriteComesBackAfterASendThatWouldBlock) {
  SOCKET s = INVALID_SOCKET;
  int client = -1;
  Pair(&s, &client);
  ASSERT_EQ(Winsock::WSAAsyncSelect(s, window_, kSocketMessage, FD_WRITE), 0);
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_WRITE, 0}}));

  // Fill the connection until a send would block (the loop is bounded).
  std::vector<char> chunk(64 * 1024, 'x');
  long long sent = 0;
  int error = 0;
  for (int i = 0; i < 100000 && error == 0; ++i) {
    const int n = Winsock::send(s, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (n == SOCKET_ERROR) {
      error = Winsock::WSAGetLastError();
    } else {
      sent += n;
    }
  }
  ASSERT_EQ(error, WSAEWOULDBLOCK);
  EXPECT_TRUE(Notes(Collect()).empty());   // full: nothing to report yet

  // The peer reads everything; the socket becomes writable and says so once.
  long long read = 0;
  std::vector<char> sink(256 * 1024);
  while (read < sent) {
    ASSERT_TRUE(WaitFor(client, POLLIN));
    const ssize_t n = ::recv(client, sink.data(), sink.size(), 0);
    ASSERT_GT(n, 0);
    read += n;
  }
  ASSERT_TRUE(WaitFor(static_cast<int>(s), POLLOUT));
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_WRITE, 0}}));
  EXPECT_TRUE(Notes(Collect()).empty());
}

TEST_F(Ws2_32Test, ConnectIsReportedWithItsResult) {
  unsigned short port = 0;
  const SOCKET listening = Listen(&port);
  const SOCKET s = Keep(Winsock::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(Winsock::WSAAsyncSelect(s, window_, kSocketMessage, FD_CONNECT | FD_WRITE), 0);
  const sockaddr_in address = Loopback(port);
  const int result = Winsock::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  if (result != 0) {
    EXPECT_EQ(Winsock::WSAGetLastError(), WSAEWOULDBLOCK);
  }
  ASSERT_TRUE(WaitFor(static_cast<int>(s), POLLOUT));
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{s, FD_CONNECT, 0}, {s, FD_WRITE, 0}}));
  ASSERT_NE(Keep(Winsock::accept(listening, nullptr, nullptr)), INVALID_SOCKET);

  // A port nobody listens on: the event carries the refusal in its high word.
  unsigned short closedPort = 0;
  const SOCKET closed = Listen(&closedPort);
  Winsock::closesocket(closed);
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), closed));
  const SOCKET refused = Keep(Winsock::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(Winsock::WSAAsyncSelect(refused, window_, kSocketMessage, FD_CONNECT), 0);
  const sockaddr_in nobody = Loopback(closedPort);
  Winsock::connect(refused, reinterpret_cast<const sockaddr*>(&nobody), sizeof(nobody));
  ASSERT_TRUE(WaitFor(static_cast<int>(refused), POLLOUT));
  EXPECT_EQ(Notes(Collect()), (std::vector<Note>{{refused, FD_CONNECT, WSAECONNREFUSED}}));
}

TEST_F(Ws2_32Test, ALoopThatTakesUntilNothingIsLeftEndsUnderAFlood) {
  SOCKET s = INVALID_SOCKET;
  int client = -1;
  Pair(&s, &client);
  ASSERT_EQ(Winsock::WSAAsyncSelect(s, window_, kSocketMessage, FD_READ), 0);
  std::vector<char> data(100000, 'f');
  ASSERT_EQ(::send(client, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  ASSERT_TRUE(WaitForBytes(static_cast<int>(s), 1000));

  // Each read event reads one byte, so the socket stays readable and every
  // recv enables the event again; still each loop ends, having taken one.
  for (int pass = 0; pass < 3; ++pass) {
    int taken = 0;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != kSocketMessage) continue;
      ++taken;
      char byte = 0;
      ASSERT_EQ(Winsock::recv(s, &byte, 1, 0), 1);
    }
    EXPECT_EQ(taken, 1) << "pass " << pass;
  }
}

TEST_F(Ws2_32Test, SelectionIsRefusedForNoWindowAndClosedSocketsAreForgotten) {
  SOCKET s = INVALID_SOCKET;
  int client = -1;
  Pair(&s, &client);
  EXPECT_EQ(Winsock::WSAAsyncSelect(s, nullptr, kSocketMessage, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(Winsock::WSAGetLastError(), WSAEINVAL);
  ASSERT_EQ(Winsock::WSAAsyncSelect(s, window_, kSocketMessage, FD_READ | FD_CLOSE), 0);
  // A selected socket cannot be made blocking again.
  unsigned long off = 0;
  EXPECT_EQ(Winsock::ioctlsocket(s, WS_FIONBIO, &off), SOCKET_ERROR);
  ASSERT_EQ(::send(client, "q", 1, 0), 1);
  ASSERT_TRUE(WaitForBytes(static_cast<int>(s), 1));
  EXPECT_EQ(Winsock::closesocket(s), 0);
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), s));
  EXPECT_TRUE(Notes(Collect()).empty());
}

}  // namespace
