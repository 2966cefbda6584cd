// WSAAsyncSelect: readiness of selected sockets becomes posted window
// messages. Nothing runs in the background: the owning thread's own looks at
// its message queue poll the sockets without waiting, so a message arrives in
// the order the thread takes its queue, and a peer that floods a socket can
// add at most one message per event to each look.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>

#include <utility>
#include <vector>

#include "SocketState.h"
#include "Win32Kernel.h"
#include "Win32User.h"
#include "Win32Winsock.h"

namespace Platform::Winsock {

namespace {

// Set on a thread whose last look posted messages, so that thread's next look returns at once
// without polling; a flooding socket therefore adds messages at most on every second look.
thread_local bool g_SkipNextLook = false;

// O_NONBLOCK is added only when missing, and the other status flags are kept; if F_GETFL fails the
// descriptor is left as it is.
void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// getpeername succeeds only once the socket has a peer, so a socket still connecting or never
// connected reads as not connected.
bool IsConnected(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// A failing getsockopt counts as not listening.
bool IsListening(int fd) {
  int value = 0;
  socklen_t length = sizeof(value);
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value != 0;
}

// Under the lock.
void Recount(SocketState& state) {
  // selectedCount is read without the lock by HasSelectedSockets and PostSocketNotifications, so
  // it must be redone after any change to a selection's events.
  int count = 0;
  for (const auto& entry : state.selections) count += entry.second.events != 0 ? 1 : 0;
  state.selectedCount.store(count);
}

// One message, gathered under the lock and posted only after the lock is released.
struct Post {
  HWND window;
  UINT message;
  int fd;
  long event;
  int error;
};

// The events due for one socket, from its poll result; under the lock.
void CollectDue(int fd, short revents, Selection& s, std::vector<Post>& posts) {
  auto post = [&](long event, int error) { posts.push_back(Post{s.window, s.message, fd, event, error}); };
  if (s.connecting) {
    // An armed connect finishes once the socket is writable or failed. SO_ERROR gives the result,
    // or errno if getsockopt fails. On success it arms FD_WRITE and falls through to the data
    // checks below.
    if (!s.connectArmed || (revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    s.connecting = false;
    s.connectArmed = false;
    if ((s.events & FD_CONNECT) != 0) post(FD_CONNECT, error != 0 ? MapErrno(error) : 0);
    if (error != 0) return;
    s.writeArmed = true;
  } else if (s.listening) {
    // FD_ACCEPT fires once per arming. NoteAccept arms it again, so a backlog of connections gives
    // one message per accept call.
    if (s.acceptArmed && (s.events & FD_ACCEPT) != 0 && (revents & POLLIN) != 0) {
      s.acceptArmed = false;
      post(FD_ACCEPT, 0);
    }
    return;
  }
  // Data first: the close is reported only once every byte has been read.
  const bool systemReadable = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  // Reads ahead only when the buffer is empty. Zero bytes is an orderly close with error 0. An
  // error other than would-block or interruption is a close with the mapped error. errno is saved
  // before anything can change it.
  if (s.Ahead() == 0 && systemReadable) {
    const long got = FillAhead(fd, s);
    const int error = errno;
    if (got == 0 || (got < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR)) {
      if (s.closeArmed && (s.events & FD_CLOSE) != 0) {
        s.closeArmed = false;
        post(FD_CLOSE, got == 0 ? 0 : MapErrno(error));
      }
    }
  }
  // After a peek, only bytes that arrived since (the system has some, or more
  // were read ahead than the peek saw) bring the event back.
  if (s.Ahead() > 0 && s.readArmed && (s.events & FD_READ) != 0 &&
      (!s.peekHold || systemReadable || s.Ahead() > static_cast<std::size_t>(s.peekSeen))) {
    // FD_READ is posted once and stays quiet until readArmed is set again.
    s.readArmed = false;
    s.peekHold = false;
    post(FD_READ, 0);
  }
  // FD_WRITE is armed by a successful connect, a send that would block, an accepted copy, or
  // selecting a socket already connected.
  if ((revents & POLLOUT) != 0 && s.writeArmed && (s.events & FD_WRITE) != 0) {
    s.writeArmed = false;
    post(FD_WRITE, 0);
  }
}

}  // namespace

// A send that went through arms nothing; only one that would block re-arms FD_WRITE for the next
// writable poll.
void NoteSend(int fd, bool wouldBlock) {
  if (!wouldBlock) return;
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const auto it = state.selections.find(fd);
  if (it != state.selections.end()) it->second.writeArmed = true;
}

// FD_ACCEPT on the listener is re-armed even when accept failed. The accepted socket inherits the
// listener's non-blocking mode. If the listener has events, it also inherits window, thread,
// message and events, with FD_WRITE armed.
void NoteAccept(int listening, int accepted) {
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const auto it = state.selections.find(listening);
  const int listeningFlags = ::fcntl(listening, F_GETFL);
  const bool nonBlocking = listeningFlags >= 0 && (listeningFlags & O_NONBLOCK) != 0;
  if (it != state.selections.end()) it->second.acceptArmed = true;
  if (accepted < 0) return;
  state.selections.erase(accepted);   // a descriptor number used before starts afresh
  if (nonBlocking) {
    SetNonBlocking(accepted);
    state.selections[accepted].nonBlocking = true;
  }
  if (it == state.selections.end() || it->second.events == 0) return;
  Selection& copy = state.selections[accepted];
  copy.window = it->second.window;
  copy.thread = it->second.thread;
  copy.message = it->second.message;
  copy.events = it->second.events;
  copy.writeArmed = true;
  copy.nonBlocking = true;
  Recount(state);
}

// Creates an entry with no events if the descriptor has none; Recount does not count such entries.
void NoteBlocking(int fd, bool nonBlocking) {
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.selections[fd].nonBlocking = nonBlocking;
}

// The connect is marked pending either way, and only a look at a socket with selected events
// finishes it.
void NoteConnect(int fd, bool inProgress) {
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Selection& s = state.selections[fd];
  s.connecting = true;
  s.connectArmed = true;
  // A connect that completed at once is reported by the next look all the same.
  (void)inProgress;
}

// A reused descriptor number must not inherit the old selection.
void ForgetSocket(int fd) {
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.selections.erase(fd);
  Recount(state);
}

bool HasSelectedSockets() { return State().selectedCount.load() != 0; }

// Returns true only when it posted. The lock is dropped around poll, so each entry is looked up
// and checked again before its events are collected.
bool PostSocketNotifications() {
  SocketState& state = State();
  if (state.selectedCount.load() == 0) return false;
  if (g_SkipNextLook) {
    g_SkipNextLook = false;
    return false;
  }
  const DWORD thread = GetCurrentThreadId();
  std::vector<pollfd> fds;
  std::vector<Post> posts;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (const auto& [fd, s] : state.selections) {
      // Only sockets whose window belongs to the calling thread are polled, so messages come from
      // the window's own thread.
      if (s.events == 0 || s.thread != thread) continue;
      short wanted = 0;
      if (s.connecting ? s.connectArmed : (s.writeArmed && (s.events & FD_WRITE) != 0)) wanted |= POLLOUT;
      if (!s.connecting && (s.listening ? s.acceptArmed : (s.readArmed || s.closeArmed))) wanted |= POLLIN;
      if (wanted != 0) fds.push_back(pollfd{fd, wanted, 0});
    }
  }
  // A zero timeout means poll never waits; an error or no ready socket posts nothing.
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      const auto it = state.selections.find(p.fd);
      if (it == state.selections.end() || it->second.events == 0 || it->second.thread != thread) continue;
      CollectDue(p.fd, p.revents, it->second, posts);
    }
  }
  for (const Post& p : posts) {
    // The error, cut to 16 bits, goes in the high word and the event in the low word; an error of
    // 0 leaves only the event bit.
    const LPARAM reply = static_cast<LPARAM>((static_cast<DWORD>(p.error & 0xFFFF) << 16) | static_cast<DWORD>(p.event));
    PostMessageW(p.window, p.message, static_cast<WPARAM>(p.fd), reply);
  }
  g_SkipNextLook = !posts.empty();
  return !posts.empty();
}

}  // namespace Platform::Winsock

namespace Winsock {

using namespace Platform::Winsock;

int WSAAsyncSelect(SOCKET socket, HWND window, UINT message, long events) {
  if (!Started()) return SOCKET_ERROR;
  const int fd = Descriptor(socket);
  if (fd < 0) return SOCKET_ERROR;
  // An events value of zero cancels the selection and needs no window.
  if (events != 0 && (window == nullptr || !IsWindow(window))) {
    SetError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    SetError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  // The socket becomes non-blocking even when events is zero.
  SetNonBlocking(fd);
  const DWORD thread = events != 0 ? GetWindowThreadProcessId(window, nullptr) : 0;
  const bool listening = IsListening(fd);
  const bool connected = !listening && IsConnected(fd);
  SocketState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Selection& s = state.selections[fd];
  // A pending connect survives reselection only while the socket is not yet connected.
  const bool connecting = s.connecting && !connected;
  // Bytes already read ahead survive the reset, so data taken from the system is still delivered.
  std::vector<char> ahead = std::move(s.ahead);
  const std::size_t aheadHead = s.aheadHead;
  s = Selection{};
  s.ahead = std::move(ahead);
  s.aheadHead = aheadHead;
  s.nonBlocking = true;
  s.window = events != 0 ? window : nullptr;
  s.thread = thread;
  s.message = message;
  s.events = events;
  s.listening = listening;
  s.connecting = connecting;
  s.connectArmed = connecting;
  s.writeArmed = connected;
  Recount(state);
  return 0;
}

}  // namespace Winsock
