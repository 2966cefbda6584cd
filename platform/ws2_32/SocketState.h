// What the socket functions and the notifications share: the start count, the
// thread's last error and the selection of each socket, under one lock.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "Win32Winsock.h"

namespace Platform::Winsock {

// A socket's WSAAsyncSelect registration and which of its events may be
// posted now (each is disarmed when posted and re-armed by its re-enabling
// call).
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

// Re-enabling calls.
void NoteRecv(int fd, bool peek);
void NoteSend(int fd, bool wouldBlock);
void NoteAccept(int listening, int accepted);
void NoteConnect(int fd, bool inProgress);
void ForgetSocket(int fd);

// Bytes waiting to be read, or 0.
int BytesAvailable(int fd);

}  // namespace Platform::Winsock
