// Network handles (handle type 10): stream sockets whose readiness arrives as
// message 0x505 on a hidden network window, exchanging packets of a 4-byte
// little-endian length and that many bytes through a receive and a send ring
// per handle.
//
// This is the event side only: accepting on the listening handle, receiving
// and sending when a socket is ready, dispatching socket events, the per-frame
// pump that deletes failed and closed handles, and the end of the network.
// Starting the network (Winsock, the window, registering type 10, listening
// or connecting) is done by whoever needs it, who then sets the started flag;
// the program itself never does, so in a game every operation returns at once.
#pragma once

#include <cstdint>

#include "MdHandle.h"
#include "MdRingBuffer.h"
#include "MdThreadWin.h"
#include "Win32Types.h"

namespace MdLib {

// The window message that carries socket events.
constexpr UINT NETWORK_SOCKET_MESSAGE = 0x505;
// The largest packet a peer may announce (and the most the receive ring may
// hold with it); a larger or negative length puts the handle in error.
constexpr int NETWORK_PACKET_MAX = 64 * 1024 * 1024;

struct NetworkState {
  int ListenHandle;         // the handle an accept works on
  int Started;
  void* Buffers[2];         // library memory blocks of the network layer, freed at termination
  HWND Window;              // receives the socket message
  int RawMode;              // new connections do not use packets
  int KeepClosed;           // new connections are not deleted automatically once closed
  int ForeignWindow;        // the termination does not pump the window after closing it
  WorkerThread Thread;      // a worker of the network layer, or no thread handle
  volatile int ThreadEnded;
  volatile int ThreadStop;
};

extern NetworkState Network;

// The record of a network handle. Field order as designed; the socket slot is
// pointer-sized, so on 64-bit the record grows around it.
struct NetworkRecord {
  HandleHeader Header;
  int Closing;              // while set, events are only noted
  int Active;               // holds a usable connection
  int IPv6;
  int Error;
  int Connecting;
  int Linked;               // 1 while the connection is up
  int ClosePending;         // the peer closed: the pump deletes the handle (with AutoDelete)
  int StateWordA;           // 0 at accept
  int StateWordB;           // 1 at accept
  int PacketMode;           // length-prefixed packets
  int AutoDelete;           // deleted automatically once closed
  UINT_PTR Socket;
  int RecvExpected;         // bytes still expected for the current packet
  RingBuffer RecvRing;
  int RecvPacketLength;     // length of the current packet
  int RecvCompletedBytes;   // bytes of completely received packets
  RingBuffer SendRing;
  int SendPacketRemaining;  // bytes of the current packet still to send
  int SendLengthRemaining;  // bytes of the 4-byte length still to send
  union {
    unsigned char IPv4[4];
    WORD IPv6Words[8];
  } PeerAddress;
  WORD PeerPort;            // network byte order, as the system returns it
  int ReadNoted;            // a read event arrived while closing
  int WriteNoted;           // a write event arrived while closing
};

// The socket message, forwarded by the main window procedure: the event in
// the low 16 bits of `events`, the error in the high 16. 0 for a socket that
// no handle owns, the accept's result for an accept event, else 1.
LRESULT HandleSocketMessage(HWND window, UINT message, WPARAM socket, LPARAM events);
// 1, or -1 (not started, no listening handle, no handle, accept or selection failed).
int AcceptNetWork();
// 0, or -1 for a refused handle.
int RecvSocket(int handle);
int SendSocket(int handle);
// 0. Flag 1 (once per frame) also deletes failed handles and closed ones
// that are deleted automatically.
int PumpNetworkMessages(int flag);
// -1. Logs "ネットワークログ。<text>[<last socket error>]".
int NetworkLog(const char16_t* format, ...);
// 0. Deletes every network handle, ends Winsock and clears the state.
int TerminateNetwork();

// The create and delete callbacks of handle type 10 for whoever registers it:
// a new record holds no socket; a deleted one closes its socket and frees
// both rings (0: the handle goes).
int CreateNetworkRecord(HandleHeader* record);
int DeleteNetworkRecord(HandleHeader* record);

// Fills the library's component hooks of the network: the pump's service,
// the end at shut-down and the main window's socket message.
void InstallNetworkComponents();

}  // namespace MdLib
