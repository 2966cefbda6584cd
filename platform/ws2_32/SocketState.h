// What the socket functions and the notifications share: the start count, the
// thread's last error and the state of each socket (its selection and the
// bytes read ahead from it), under one lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "Win32Winsock.h"

namespace Platform::Winsock {

// The most a socket reads ahead of its caller.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

// A socket's WSAAsyncSelect registration and which of its events may be
// posted now (each is disarmed when posted and re-armed by its re-enabling
// call), and the bytes read ahead from a non-blocking socket: a look that
// finds the socket readable reads what is there in one call, and recv serves
// from those bytes first, so a reader of many small pieces (a length, then a
// body) costs one system call per batch rather than per piece. The bytes
// belong to the socket: they survive a new selection and go with closesocket.
struct Selection {
  HWND window = nullptr;
  DWORD thread = 0;          // the window's thread, the only one that looks
  UINT message = 0;
  long events = 0;
  bool readArmed = true;
  bool writeArmed = false;
  bool acceptArmed = true;
  bool connectArmed = false;
  bool closeArmed = true;
  bool connecting = false;   // a non-blocking connect is under way
  bool listening = false;
  bool peekHold = false;     // the last recv peeked: read waits for more than peekSeen bytes
  int peekSeen = 0;
  bool nonBlocking = false;
  std::vector<char> ahead;   // read-ahead bytes, unread from aheadHead on
  std::size_t aheadHead = 0;

  std::size_t Ahead() const { return ahead.size() - aheadHead; }
};

struct SocketState {
  std::mutex lock;
  int startCount = 0;
  std::map<int, Selection> selections;   // by descriptor
  std::atomic<int> selectedCount{0};     // selections with events, read without the lock
};

SocketState& State();

// Sets the calling thread's error.
void SetError(int code);
// The Windows code for an errno value.
int MapErrno(int error);
// False (error WSANOTINITIALISED) before WSAStartup.
bool Started();
// The descriptor of a socket value, or -1 (error WSAENOTSOCK) when it is none.
int Descriptor(SOCKET socket);

// Reads what the socket holds into its read-ahead bytes (one non-blocking
// recv, at most up to kReadAheadBytes held); the recv's result, errno kept.
// Under the lock.
long FillAhead(int fd, Selection& s);
// Records the socket's blocking mode.
void NoteBlocking(int fd, bool nonBlocking);

// Re-enabling calls.
void NoteSend(int fd, bool wouldBlock);
void NoteAccept(int listening, int accepted);
void NoteConnect(int fd, bool inProgress);
void ForgetSocket(int fd);

// Bytes waiting to be read in the system, or 0.
int BytesAvailable(int fd);
// The same with the socket's read-ahead bytes.
int BytesReadable(int fd);

}  // namespace Platform::Winsock
