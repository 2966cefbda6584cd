// ws2_32: stream sockets over BSD sockets, with window-message notification.
//
// The back-end contract:
//  1. A SOCKET is the host's descriptor. The functions keep Windows' names but
//     live in namespace Winsock, because the host's C library already owns
//     accept, recv, send, socket, bind, listen and connect; the library reaches
//     them through GetProcAddress on "ws2_32.dll" in any case.
//  2. Address records are the host's sockaddr_in and sockaddr_in6, whose
//     in-memory layouts are Windows' (16 and 28 bytes). The family field holds
//     Windows' values on our side of the boundary (AF_INET 2, WS_AF_INET6 23);
//     the layer converts to and from the host's values.
//  3. Every function but WSAStartup fails with WSANOTINITIALISED until
//     WSAStartup has run (and after the last WSACleanup). Failures return
//     SOCKET_ERROR or INVALID_SOCKET and leave the error, mapped from errno to
//     Windows' codes, for WSAGetLastError (per thread). send never raises
//     SIGPIPE.
//  4. WSAAsyncSelect makes the socket non-blocking and notifies its window
//     with a posted message (wParam the socket, lParam the event in the low
//     word and the error in the high word). Readiness is looked at with a
//     poll that never waits, on the window's own thread, when a look at that
//     thread's message queue finds nothing to take; one look posts at most one
//     message per socket and event, and a look that posted leaves the next
//     empty look to report "nothing" without polling, so a loop that takes
//     messages until none is left always ends. Events follow Windows'
//     re-enabling rules: FD_READ again after a recv (after a recv with
//     MSG_PEEK only once more bytes than it saw have arrived), FD_WRITE once
//     after a connect or at selection of a connected socket and again after a
//     send that would block or went only in part, FD_ACCEPT again after an
//     accept, FD_CONNECT and FD_CLOSE once. FD_CLOSE comes only when every
//     byte has been read. A socket accepted from a selected listening socket
//     takes over its selection and its non-blocking mode.
//  5. A non-blocking socket (any selected one) reads ahead: a look that finds
//     it readable, or a small recv, takes what the system holds (up to
//     64 KiB) in one call, and recv and MSG_PEEK serve from those bytes
//     first, so a reader of lengths and bodies costs one system call per
//     batch. ioctlsocket knows FIONBIO and FIONREAD (which counts the bytes
//     read ahead).
//  6. Left out: datagrams, name resolution, select, socket options, shutdown,
//     overlapped and event objects.
//  7. Threads: any thread may call; the notification of a socket happens on
//     the thread of the window it is selected to.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "Win32Types.h"

using SOCKET = UINT_PTR;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

// Windows' value of the IPv6 family (the host's AF_INET6 differs).
constexpr int WS_AF_INET6 = 23;

constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;

// Windows' ioctlsocket commands (the host's FIONBIO and FIONREAD differ).
constexpr long WS_FIONREAD = 0x4004667FL;
constexpr long WS_FIONBIO = static_cast<long>(0x8004667EUL);

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;   // Windows' 64-bit order: these fields before the texts
  char szDescription[257];
  char szSystemStatus[129];
};
using LPWSADATA = WSADATA*;

namespace Winsock {

// Version 2.2 or any later request is granted as 2.2; below 2.2 gives
// WSAVERNOTSUPPORTED. 0 or the error code (WSAStartup does not set the
// thread's error).
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
int WSAAsyncSelect(SOCKET socket, HWND window, UINT message, long events);

SOCKET socket(int family, int type, int protocol);
int bind(SOCKET socket, const sockaddr* address, int length);
int listen(SOCKET socket, int backlog);
int connect(SOCKET socket, const sockaddr* address, int length);
// `length` (optional with `address`) is in and out, as in Windows.
SOCKET accept(SOCKET socket, sockaddr* address, int* length);
int recv(SOCKET socket, char* buffer, int length, int flags);   // MSG_PEEK, MSG_OOB
int send(SOCKET socket, const char* buffer, int length, int flags);
int closesocket(SOCKET socket);
int ioctlsocket(SOCKET socket, long command, unsigned long* argument);
int getsockname(SOCKET socket, sockaddr* address, int* length);

}  // namespace Winsock

namespace Platform::Winsock {
// Posts the notifications due for sockets selected to windows of the calling
// thread (one look; see the contract above). True when it posted something.
// Called by user32 when a look at the queue finds nothing.
bool PostSocketNotifications();
// True while any socket is selected to a window (GetMessage then keeps looking).
bool HasSelectedSockets();
}  // namespace Platform::Winsock
