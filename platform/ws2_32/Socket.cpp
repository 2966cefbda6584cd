// The socket functions: start and clean-up, the calls that pass through to
// the host's sockets, and errno mapped to Windows' error codes.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "SocketState.h"
#include "Win32Winsock.h"

namespace Platform::Winsock {

namespace {
// Each thread keeps its own last error, which WSAGetLastError reports; successful calls leave it
// unchanged, so a caller reads it only after a failure.
thread_local int g_LastError = 0;

// Windows' families on our side, the host's below.
int HostFamily(int family) { return family == WS_AF_INET6 ? AF_INET6 : family; }
int WindowsFamily(int family) { return family == AF_INET6 ? WS_AF_INET6 : family; }

// A copy of a caller's address with the host's family, or false (WSAEFAULT).
bool ToHostAddress(const sockaddr* address, int length, sockaddr_storage* out, socklen_t* outLength) {
  // A length shorter than the family field or longer than sockaddr_storage is refused before any
  // copy, so the memcpy below stays within both buffers.
  if (address == nullptr || length < static_cast<int>(sizeof(sa_family_t)) ||
      length > static_cast<int>(sizeof(sockaddr_storage))) {
    SetError(WSAEFAULT);
    return false;
  }
  // Bytes past the caller's length are zero, so a short address reaches the host with zeroed
  // padding rather than stale stack contents.
  std::memset(out, 0, sizeof(*out));
  std::memcpy(out, address, static_cast<std::size_t>(length));
  // Only the family field is rewritten; port and address bytes pass unchanged.
  out->ss_family = static_cast<sa_family_t>(HostFamily(out->ss_family));
  *outLength = static_cast<socklen_t>(length);
  return true;
}

// Copies a host address to the caller's buffer (cut to its length, as
// Windows refuses only a too small buffer) with Windows' family.
int FromHostAddress(const sockaddr_storage& host, socklen_t hostLength, sockaddr* address, int* length) {
  // A null address means the caller wants no address back, which counts as success even when
  // length is null too.
  if (address == nullptr) return 0;
  // The buffer must hold the whole host address: a 28-byte IPv6 address into a 16-byte buffer
  // fails with WSAEFAULT and leaves both untouched.
  if (length == nullptr || *length < static_cast<int>(hostLength)) {
    SetError(WSAEFAULT);
    return -1;
  }
  sockaddr_storage copy = host;
  copy.ss_family = static_cast<sa_family_t>(WindowsFamily(copy.ss_family));
  std::memcpy(address, &copy, hostLength);
  *length = static_cast<int>(hostLength);
  return 0;
}
}  // namespace

// The state is allocated once and never deleted, so it is not destroyed at exit and calls made
// during static destruction still find it.
SocketState& State() {
  static SocketState* state = new SocketState;
  return *state;
}

void SetError(int code) { g_LastError = code; }

int MapErrno(int error) {
  // EWOULDBLOCK gets its own case only where it differs from EAGAIN, since equal values would be
  // duplicate case labels; any errno not listed becomes WSAEINVAL.
  switch (error) {
    case EAGAIN: return WSAEWOULDBLOCK;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
#endif
    case EINPROGRESS: return WSAEWOULDBLOCK;   // a non-blocking connect, as Windows reports it
    case EINTR: return WSAEINTR;
    // A descriptor number that is not open is reported as not a socket.
    case EBADF: return WSAENOTSOCK;
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case ENFILE: return WSAEMFILE;
    case EALREADY: return WSAEALREADY;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    // send passes MSG_NOSIGNAL, so a write to a vanished peer arrives here as EPIPE and is
    // reported as an aborted connection.
    case EPIPE: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Only failure sets the error; a true result leaves the thread's last error as it was.
bool Started() {
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.startCount > 0) return true;
  SetError(WSANOTINITIALISED);
  return false;
}

int Descriptor(SOCKET socket) {
  // The result is an int, so values above 0x7FFFFFFF cannot be descriptors; they and
  // INVALID_SOCKET give WSAENOTSOCK.
  if (socket == INVALID_SOCKET || socket > 0x7FFFFFFF) {
    SetError(WSAENOTSOCK);
    return -1;
  }
  return static_cast<int>(socket);
}

int BytesAvailable(int fd) {
  int count = 0;
  // A failing FIONREAD counts as nothing waiting rather than an error.
  if (::ioctl(fd, FIONREAD, &count) != 0) return 0;
  return count;
}

}  // namespace Platform::Winsock

namespace Winsock {

using namespace Platform::Winsock;

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // The low byte is the major version, the high byte the minor: 0x0202 gives 2.2 and is accepted,
  // 0x0101 gives 1.1 and returns WSAVERNOTSUPPORTED without touching the start count.
  const int major = versionRequested & 0xFF;
  const int minor = (versionRequested >> 8) & 0xFF;
  if (data == nullptr) return WSAEFAULT;
  if (major < 2 || (major == 2 && minor < 2)) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof(*data));
  data->wVersion = 0x0202;
  data->wHighVersion = 0x0202;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Starts are counted, so each successful WSAStartup needs its own WSACleanup before the
  // functions fail with WSANOTINITIALISED.
  ++state.startCount;
  return 0;
}

int WSACleanup() {
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.startCount == 0) {
    SetError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  --state.startCount;
  return 0;
}

int WSAGetLastError() { return g_LastError; }

SOCKET socket(int family, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  // SOCK_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
  const int fd = ::socket(HostFamily(family), type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    SetError(MapErrno(errno));
    return INVALID_SOCKET;
  }
  ForgetSocket(fd);   // a descriptor number used before starts afresh
  return static_cast<SOCKET>(fd);
}

int bind(SOCKET socket, const sockaddr* address, int length) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  sockaddr_storage host;
  socklen_t hostLength = 0;
  if (fd < 0 || !ToHostAddress(address, length, &host, &hostLength)) return SOCKET_ERROR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&host), hostLength) != 0) {
    SetError(MapErrno(errno));
    return SOCKET_ERROR;
  }
  return 0;
}

int listen(SOCKET socket, int backlog) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  if (fd < 0) return SOCKET_ERROR;
  if (::listen(fd, backlog) != 0) {
    SetError(MapErrno(errno));
    return SOCKET_ERROR;
  }
  return 0;
}

int connect(SOCKET socket, const sockaddr* address, int length) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  sockaddr_storage host;
  socklen_t hostLength = 0;
  if (fd < 0 || !ToHostAddress(address, length, &host, &hostLength)) return SOCKET_ERROR;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&host), hostLength) != 0) {
    const int error = errno;
    // Only a connect still in progress is noted as connecting; it fails with WSAEWOULDBLOCK, as a
    // non-blocking connect does in Windows, while other failures record nothing.
    if (error == EINPROGRESS) NoteConnect(fd, true);
    SetError(MapErrno(error));
    return SOCKET_ERROR;
  }
  NoteConnect(fd, false);
  return 0;
}

SOCKET accept(SOCKET socket, sockaddr* address, int* length) {
  if (!Started()) return INVALID_SOCKET;
  const int fd = Descriptor(socket);
  if (fd < 0) return INVALID_SOCKET;
  sockaddr_storage host{};
  // hostLength starts at the full storage size and accept4 lowers it to the peer address's real
  // size.
  socklen_t hostLength = sizeof(host);
  const int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&host), &hostLength, SOCK_CLOEXEC);
  // errno is saved at once so the bookkeeping call that follows cannot change what is reported.
  const int error = errno;
  NoteAccept(fd, accepted);   // re-enables FD_ACCEPT, also after a failure
  if (accepted < 0) {
    SetError(MapErrno(error));
    return INVALID_SOCKET;
  }
  // The connection is already accepted when the caller's buffer proves too small, so it is
  // forgotten and closed, leaving nothing open, and WSAEFAULT stands.
  if (FromHostAddress(host, hostLength, address, length) != 0) {
    ForgetSocket(accepted);
    ::close(accepted);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(accepted);
}

int send(SOCKET socket, const char* buffer, int length, int flags) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  if (fd < 0) return SOCKET_ERROR;
  if (length < 0 || (buffer == nullptr && length > 0) || (flags & ~MSG_OOB) != 0) {
    SetError(length < 0 || buffer == nullptr ? WSAEFAULT : WSAEOPNOTSUPP);
    return SOCKET_ERROR;
  }
  const ssize_t sent = ::send(fd, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL);
  const int error = errno;
  if (sent < 0) {
    // Only a full buffer (EAGAIN or EWOULDBLOCK) waits for FD_WRITE; other send errors do not.
    NoteSend(fd, error == EAGAIN || error == EWOULDBLOCK);
    SetError(MapErrno(error));
    return SOCKET_ERROR;
  }
  // A part sent means the buffer filled: the rest waits for FD_WRITE too.
  NoteSend(fd, sent < length);
  return static_cast<int>(sent);
}

int closesocket(SOCKET socket) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  if (fd < 0) return SOCKET_ERROR;
  // The socket's state is dropped before close, while the number cannot yet belong to a socket
  // opened elsewhere.
  ForgetSocket(fd);
  if (::close(fd) != 0) {
    SetError(MapErrno(errno));
    return SOCKET_ERROR;
  }
  return 0;
}

int ioctlsocket(SOCKET socket, long command, unsigned long* argument) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  if (fd < 0) return SOCKET_ERROR;
  if (argument == nullptr) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  if (command == WS_FIONREAD) {
    int count = 0;
    // This FIONREAD only detects a bad descriptor; the count given to the caller comes from
    // BytesReadable, which adds the bytes already read ahead and caps the total at 0x7FFFFFFF.
    if (::ioctl(fd, FIONREAD, &count) != 0) {
      SetError(MapErrno(errno));
      return SOCKET_ERROR;
    }
    *argument = static_cast<unsigned long>(BytesReadable(fd));
    return 0;
  }
  if (command == WS_FIONBIO) {
    {
      // A selected socket stays non-blocking, as in Windows.
      SocketState& state = State();
      std::lock_guard<std::mutex> guard(state.lock);
      const auto it = state.selections.find(fd);
      if (*argument == 0 && it != state.selections.end() && it->second.events != 0) {
        SetError(WSAEINVAL);
        return SOCKET_ERROR;
      }
    }
    // The flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, *argument != 0 ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
      SetError(MapErrno(errno));
      return SOCKET_ERROR;
    }
    // The mode is recorded only after the system accepted it, so recv's choice of read-ahead
    // follows the socket's real mode.
    NoteBlocking(fd, *argument != 0);
    return 0;
  }
  SetError(WSAEINVAL);
  return SOCKET_ERROR;
}

int getsockname(SOCKET socket, sockaddr* address, int* length) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  if (fd < 0) return SOCKET_ERROR;
  sockaddr_storage host{};
  socklen_t hostLength = sizeof(host);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&host), &hostLength) != 0) {
    SetError(MapErrno(errno));
    return SOCKET_ERROR;
  }
  // A null address is checked after the system call, so a bad descriptor reports its own error
  // first.
  if (address == nullptr) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  return FromHostAddress(host, hostLength, address, length) == 0 ? 0 : SOCKET_ERROR;
}

}  // namespace Winsock
