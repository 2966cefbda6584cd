// recv and the bytes a non-blocking socket has read ahead. A blocking socket
// with nothing read ahead passes straight through to the system's recv, so
// its waits are the system's own.
#include <errno.h>

#include <algorithm>
#include <cstring>

#include "SocketState.h"
#include "Win32Winsock.h"

namespace Platform::Winsock {

long FillAhead(int fd, Selection& s) {
  if (s.aheadHead > 0) {
    s.ahead.erase(s.ahead.begin(), s.ahead.begin() + static_cast<std::ptrdiff_t>(s.aheadHead));
    s.aheadHead = 0;
  }
  const std::size_t held = s.ahead.size();
  if (held >= kReadAheadBytes) return static_cast<long>(held);
  s.ahead.resize(kReadAheadBytes);
  const ssize_t got = ::recv(fd, s.ahead.data() + held, kReadAheadBytes - held, MSG_DONTWAIT);
  const int error = errno;
  s.ahead.resize(held + static_cast<std::size_t>(got > 0 ? got : 0));
  errno = error;
  return static_cast<long>(got);
}

int BytesReadable(int fd) {
  std::size_t ahead = 0;
  {
    SocketState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto it = state.selections.find(fd);
    if (it != state.selections.end()) ahead = it->second.Ahead();
  }
  return static_cast<int>(std::min<std::size_t>(ahead + static_cast<std::size_t>(BytesAvailable(fd)), 0x7FFFFFFF));
}

}  // namespace Platform::Winsock

namespace Winsock {

using namespace Platform::Winsock;

int recv(SOCKET socket, char* buffer, int length, int flags) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  if (fd < 0) return SOCKET_ERROR;
  if (length < 0 || (buffer == nullptr && length > 0) || (flags & ~(MSG_PEEK | MSG_OOB)) != 0) {
    SetError(length < 0 || buffer == nullptr ? WSAEFAULT : WSAEOPNOTSUPP);
    return SOCKET_ERROR;
  }
  const bool peek = (flags & MSG_PEEK) != 0;
  SocketState& state = State();
  std::unique_lock<std::mutex> guard(state.lock);
  const auto it = state.selections.find(fd);
  const bool readAhead = it != state.selections.end() && (it->second.nonBlocking || it->second.Ahead() > 0) &&
                         (flags & MSG_OOB) == 0;
  if (!readAhead) {
    guard.unlock();
    const ssize_t got = ::recv(fd, buffer, static_cast<std::size_t>(length), flags);
    const int error = errno;
    guard.lock();
    const auto again = state.selections.find(fd);
    if (again != state.selections.end()) {   // any recv re-enables FD_READ
      again->second.readArmed = true;
      again->second.peekHold = peek;
      again->second.peekSeen = got > 0 ? static_cast<int>(got) : 0;
    }
    if (got < 0) {
      SetError(MapErrno(error));
      return SOCKET_ERROR;
    }
    return static_cast<int>(got);
  }

  Selection& s = it->second;
  const std::size_t wanted = static_cast<std::size_t>(length);
  long system = 1;   // the last system recv's result (1: none made)
  int error = 0;
  // Small reads and peeks are served from one read-ahead; a large read takes
  // the rest straight into the caller's buffer.
  if (s.Ahead() < wanted && (peek || wanted - s.Ahead() < kReadAheadBytes)) {
    system = FillAhead(fd, s);
    error = errno;
  }
  std::size_t got = std::min(wanted, s.Ahead());
  if (got > 0) std::memcpy(buffer, s.ahead.data() + s.aheadHead, got);
  if (!peek) {
    s.aheadHead += got;
    if (s.aheadHead == s.ahead.size()) {
      s.ahead.clear();
      s.aheadHead = 0;
    }
    if (got < wanted && wanted - got >= kReadAheadBytes) {
      const ssize_t direct = ::recv(fd, buffer + got, wanted - got, MSG_DONTWAIT);
      error = errno;
      system = static_cast<long>(direct);
      if (direct > 0) got += static_cast<std::size_t>(direct);
    }
  }
  s.readArmed = true;   // any recv re-enables FD_READ
  s.peekHold = peek;
  s.peekSeen = static_cast<int>(got);
  if (got > 0 || wanted == 0) return static_cast<int>(got);
  if (system == 0) return 0;   // the peer closed and every byte has been read
  SetError(system < 0 ? MapErrno(error) : WSAEWOULDBLOCK);
  return SOCKET_ERROR;
}

}  // namespace Winsock
