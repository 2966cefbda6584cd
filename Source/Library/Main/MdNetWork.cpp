// Network handles: the event side of the library's packet sockets.
//
// Everything runs on the main thread inside window-message processing: a
// socket's readiness arrives as message 0x505 on the network window, and the
// receive and send steps pump that window between socket calls, so an event
// that arrives meanwhile is handled at once (the two guards keep a receive or
// a send from starting again inside its own pump). Each socket and window
// call goes through the Windows function table.
#include "MdNetWork.h"

#include <cstdarg>
#include <cstring>
#include <iterator>

#include "MdBase.h"
#include "MdChar.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdPrintf.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

NetworkState Network;

namespace {

// Stop a receive or a send from starting again inside its own pump.
int RecvGuard = 0;
int SendGuard = 0;

// The accepted socket's events: read, write and close.
constexpr long kAcceptedSocketEvents = 35;
// The library's address buffers for an accept.
constexpr int kIPv4AddressBytes = 16;
constexpr int kIPv6AddressBytes = 28;

HandleTypeInfo& NetworkType() { return HandleTypeTable[HANDLETYPE_NETWORK]; }

// Holds the type's lock for a scope when the type is registered.
class NetworkLock {
 public:
  explicit NetworkLock(int line) : held_(NetworkType().Initialized != 0) {
    if (held_) EnterCriticalLock(&NetworkType().Lock, __FILE__, line);
  }
  ~NetworkLock() {
    if (held_) LeaveCriticalLock(&NetworkType().Lock);
  }
  NetworkLock(const NetworkLock&) = delete;
  NetworkLock& operator=(const NetworkLock&) = delete;

 private:
  bool held_;
};

// The record of a valid handle of type 10, or null.
NetworkRecord* FindNetworkRecord(int handle) {
  if (handle < 0 || ((handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT) != HANDLETYPE_NETWORK) return nullptr;
  return reinterpret_cast<NetworkRecord*>(GetHandleRecord(handle));
}

// ---- the socket calls; a function the table lacks fails as the call would ----

int LastSocketError() { return WinAPIData.WSAGetLastErrorFunc != nullptr ? WinAPIData.WSAGetLastErrorFunc() : 0; }

int SocketRecv(UINT_PTR socket, void* buffer, int length, int flags) {
  if (WinAPIData.recvFunc == nullptr) return SOCKET_ERROR;
  return WinAPIData.recvFunc(socket, static_cast<char*>(buffer), length, flags);
}

int SocketSend(UINT_PTR socket, const void* buffer, int length) {
  if (WinAPIData.sendFunc == nullptr) return SOCKET_ERROR;
  return WinAPIData.sendFunc(socket, static_cast<const char*>(buffer), length, 0);
}

void CloseSocket(UINT_PTR socket) {
  if (socket != INVALID_SOCKET && WinAPIData.closesocketFunc != nullptr) WinAPIData.closesocketFunc(socket);
}

// Takes every pending message of the network window and dispatches it.
void DispatchNetworkWindowMessages(HWND window) {
  MSG message;
  while (WinPeekMessage(&message, window, 0, 0, PM_REMOVE)) {
    if (WinAPIData.TranslateMessageFunc != nullptr) WinAPIData.TranslateMessageFunc(&message);
    WinDispatchMessage(&message);
  }
}

void PutLength(unsigned char* bytes, int value) {
  const auto v = static_cast<std::uint32_t>(value);
  bytes[0] = static_cast<unsigned char>(v);
  bytes[1] = static_cast<unsigned char>(v >> 8);
  bytes[2] = static_cast<unsigned char>(v >> 16);
  bytes[3] = static_cast<unsigned char>(v >> 24);
}

int GetLength(const unsigned char* bytes) {
  return static_cast<int>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

void WrapRingPositions(RingBuffer& ring) {
  if (ring.Start == ring.Size) ring.Start = 0;
  if (ring.End == ring.Size) ring.End = 0;
}

// The pump's deletion filter: 0 deletes a failed handle, and a closed one
// that goes automatically.
int KeepNetworkHandle(HandleHeader* header) {
  const auto* record = reinterpret_cast<const NetworkRecord*>(header);
  if (record->Active == 0) return 1;
  if (record->Error != 0) return 0;
  if (record->Linked == 0 && record->ClosePending != 0 && record->AutoDelete != 0) return 0;
  return 1;
}

// Receives the current packet's expected bytes into the ring's free space.
// The bytes that arrived, or -1 after a receive error.
int ReceiveIntoRing(NetworkRecord& record) {
  RingBuffer& ring = record.RecvRing;
  WrapRingPositions(ring);
  const int want = record.RecvExpected;
  if (want <= 0) return 0;
  // Free space runs from the end up to the start, or up to the buffer's end and on from 0.
  const int contiguous = ring.End < ring.Start ? ring.Start - ring.End : ring.Size - ring.End;
  const int first = want < contiguous ? want : contiguous;
  const int got = SocketRecv(record.Socket, ring.Data + ring.End, first, 0);
  if (got == SOCKET_ERROR) return -1;
  int total = got;
  if (got == first && want > first) {
    const int rest = SocketRecv(record.Socket, ring.Data, want - first, 0);
    if (rest > 0) total += rest;   // an error here counts as nothing received
  }
  ring.End += total;
  if (ring.End > ring.Size) ring.End -= ring.Size;
  ring.Stored += total;
  record.RecvExpected -= total;
  return total;
}

}  // namespace

// ---- callbacks of handle type 10 ----

int CreateNetworkRecord(HandleHeader* header) {
  reinterpret_cast<NetworkRecord*>(header)->Socket = INVALID_SOCKET;
  return 0;
}

int DeleteNetworkRecord(HandleHeader* header) {
  auto* record = reinterpret_cast<NetworkRecord*>(header);
  CloseSocket(record->Socket);
  record->Socket = INVALID_SOCKET;
  FreeRingBuffer(&record->RecvRing);
  FreeRingBuffer(&record->SendRing);
  return 0;
}

// ---- the log ----

int NetworkLog(const char16_t* format, ...) {
  char16_t text[512 + 1];
  text[0] = 0;
  va_list args;
  va_start(args, format);
  FormatStringVByCode(MD_CHARCODE_UTF16LE, 1, GetLibraryCharCode(), GetWideCharCode(), text, 512, format, args);
  va_end(args);
  // The text is UTF-16 whatever the wide code, so the line is made with UTF-16 as the wide code.
  char16_t line[512 + 64];
  line[0] = 0;
  FormatStringNByCode(MD_CHARCODE_UTF16LE, 1, GetLibraryCharCode(), MD_CHARCODE_UTF16LE, line, std::size(line),
                      u"ネットワークログ。%s[%d]\n", text, LastSocketError());
  AddLogTextUTF16(line);
  return -1;
}

// ---- events ----

LRESULT HandleSocketMessage(HWND, UINT, WPARAM socket, LPARAM events) {
  NetworkLock lock(__LINE__);
  HandleTypeInfo& type = NetworkType();
  NetworkRecord* record = nullptr;
  if (type.Initialized != 0 && type.LiveCount > 0) {
    for (int slot = type.LowestSlot; slot <= type.HighestSlot && record == nullptr; ++slot) {
      auto* candidate = reinterpret_cast<NetworkRecord*>(type.Slots[slot]);
      if (candidate != nullptr && candidate->Socket == static_cast<UINT_PTR>(socket)) record = candidate;
    }
  }
  if (record == nullptr) {
    AddLogTextUTF16(u"通信エラー No.1\n");
    return 0;
  }
  const int event = static_cast<int>(events & 0xFFFF);
  const int error = static_cast<int>((events >> 16) & 0xFFFF);
  if (record->Closing != 0) {
    if (event == 1) record->ReadNoted = 1;
    if (event == 2) record->WriteNoted = 1;
    return 1;
  }
  const int handle = record->Header.Handle;
  switch (event) {
    case 1: RecvSocket(handle); break;
    case 2: SendSocket(handle); break;
    case 8: return AcceptNetWork();
    case 16:
      if (error == 0) {
        record->Linked = 1;
        record->Connecting = 0;
      }
      break;
    case 32:
      // The peer closed: the handle goes at the next per-frame pump when it
      // is deleted automatically.
      record->Linked = 0;
      record->ClosePending = 1;
      break;
    default: break;
  }
  return 1;
}

int AcceptNetWork() {
  MakeWinApiTablePresent();
  if (Network.Started == 0) return -1;
  // The wait for a pending load of the listening handle happens before the
  // type's lock is taken: the worker that ends the load needs it.
  if (FindNetworkRecord(Network.ListenHandle) == nullptr) return -1;
  if (IsHandleAsyncLoading(Network.ListenHandle) == 1) WaitHandleAsyncLoad(Network.ListenHandle);
  NetworkLock lock(__LINE__);
  PumpNetworkMessages(0);
  NetworkRecord* listening = FindNetworkRecord(Network.ListenHandle);
  if (listening == nullptr) return -1;
  const int handle = CreateHandle(HANDLETYPE_NETWORK, 0, -1);
  NetworkRecord* record = FindNetworkRecord(handle);
  if (record == nullptr) {
    AddLogTextUTF16(u"accept 用のハンドル作成に失敗しました \n");
    return -1;
  }
  record->Closing = 0;
  record->Active = 1;
  record->IPv6 = listening->IPv6;
  record->Error = 0;
  record->Connecting = 0;
  record->Linked = 1;
  record->ClosePending = 0;
  record->StateWordA = 0;
  record->StateWordB = 1;
  record->PacketMode = Network.RawMode == 0 ? 1 : 0;
  record->AutoDelete = Network.KeepClosed == 0 ? 1 : 0;
  record->Socket = INVALID_SOCKET;
  if (record->PacketMode != 0) {
    InitializeRingBuffer(&record->RecvRing);
    InitializeRingBuffer(&record->SendRing);
    record->RecvExpected = 0;
    record->RecvPacketLength = 0;
    record->RecvCompletedBytes = 0;
    record->SendPacketRemaining = 0;
    record->SendLengthRemaining = 0;
  }

  unsigned char address[kIPv6AddressBytes] = {};
  int addressBytes = record->IPv6 != 0 ? kIPv6AddressBytes : kIPv4AddressBytes;
  const UINT_PTR socket = WinAPIData.acceptFunc != nullptr
                              ? WinAPIData.acceptFunc(listening->Socket, reinterpret_cast<sockaddr*>(address),
                                                      &addressBytes)
                              : INVALID_SOCKET;
  if (socket == INVALID_SOCKET) {
    NetworkLog(u"acceptに失敗しました");
    DestroyHandle(handle);
    return -1;
  }
  record->Socket = socket;
  // Both address records hold the port at byte 2; the IPv4 address follows at
  // byte 4, the IPv6 one at byte 8 (after the flow information).
  std::memcpy(&record->PeerPort, address + 2, 2);
  if (record->IPv6 != 0) {
    std::memcpy(record->PeerAddress.IPv6Words, address + 8, 16);
  } else {
    std::memcpy(record->PeerAddress.IPv4, address + 4, 4);
  }
  if (WinAPIData.WSAAsyncSelectFunc == nullptr ||
      WinAPIData.WSAAsyncSelectFunc(socket, Network.Window, NETWORK_SOCKET_MESSAGE, kAcceptedSocketEvents) != 0) {
    NetworkLog(u"WSAAsyncSelectのエラー in AcceptNetWork");
    DestroyHandle(handle);
    return -1;
  }
  return 1;
}

namespace {

// The record a transfer works on, looked up again after the pump: null when the handle is
// gone, and with a log line when it is not active or has failed.
NetworkRecord* TransferRecord(int handle, const char16_t* inactiveText, const char16_t* failedText) {
  NetworkRecord* record = FindNetworkRecord(handle);
  if (record == nullptr) return nullptr;
  if (record->Active == 0) {
    AddLogTextUTF16(inactiveText);
    return nullptr;
  }
  if (record->Error != 0) {
    AddLogTextUTF16(failedText);
    return nullptr;
  }
  return record;
}

}  // namespace

int RecvSocket(int handle) {
  MakeWinApiTablePresent();
  if (Network.Started == 0) return -1;
  NetworkRecord* record = FindNetworkRecord(handle);
  if (record == nullptr || record->Closing != 0 || RecvGuard != 0) return -1;
  NetworkLock lock(__LINE__);
  RecvGuard = 1;
  PumpNetworkMessages(0);
  record = TransferRecord(handle, u"有効なネットワークハンドルではありません in RecvSocket\n",
                          u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
  int result = 0;
  if (record == nullptr) {
    result = -1;
  } else if (record->PacketMode != 0) {
    for (;;) {
      bool lengthRead = false;
      if (record->RecvExpected == 0) {
        unsigned char length[4];
        if (SocketRecv(record->Socket, length, 4, MSG_PEEK) < 4) break;
        if (SocketRecv(record->Socket, length, 4, 0) != 4) break;
        const int expected = GetLength(length);
        // A peer cannot make the ring grow without bound: a length past the
        // limit, or one the ring cannot hold besides what it keeps, fails the
        // handle as a failed growth would.
        if (expected < 0 || expected > NETWORK_PACKET_MAX - record->RecvRing.Stored) {
          AddLogFormatUTF16(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", expected);
          record->Error = 1;
          result = -1;
          break;
        }
        record->RecvExpected = expected;
        record->RecvPacketLength = expected;
        lengthRead = true;
      }
      if (GrowRingBuffer(&record->RecvRing, record->RecvExpected) != 0) {
        AddLogFormatUTF16(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                          record->RecvExpected);
        record->Error = 1;
        result = -1;
        break;
      }
      const int got = ReceiveIntoRing(*record);
      if (got < 0) break;
      const bool complete = record->RecvExpected == 0;
      if (complete) record->RecvCompletedBytes += record->RecvPacketLength;
      PumpNetworkMessages(0);
      record = FindNetworkRecord(handle);
      if (record == nullptr || !complete || (got == 0 && !lengthRead)) break;
    }
  }
  RecvGuard = 0;
  return result;
}

int SendSocket(int handle) {
  MakeWinApiTablePresent();
  if (Network.Started == 0) return -1;
  NetworkRecord* record = FindNetworkRecord(handle);
  if (record == nullptr || record->Closing != 0 || SendGuard != 0) return -1;
  NetworkLock lock(__LINE__);
  SendGuard = 1;
  PumpNetworkMessages(0);
  record = TransferRecord(handle, u"有効なネットワークハンドルではありません in SendSocket\n",
                          u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
  int result = 0;
  if (record == nullptr) {
    result = -1;
  } else if (record->PacketMode != 0) {
    while (record->SendRing.Stored > 0) {
      unsigned char length[4];
      if (record->SendLengthRemaining > 0) {
        // The length of the packet under way is its whole size, none of its body gone yet.
        PutLength(length, record->SendPacketRemaining);
        const int sent = SocketSend(record->Socket, length + 4 - record->SendLengthRemaining,
                                    record->SendLengthRemaining);
        if (sent == SOCKET_ERROR) break;
        record->SendLengthRemaining -= sent;
        if (record->SendLengthRemaining > 0) break;
      } else if (record->SendPacketRemaining == 0) {
        record->SendPacketRemaining = record->SendRing.Stored;
        PutLength(length, record->SendPacketRemaining);
        const int sent = SocketSend(record->Socket, length, 4);
        if (sent == SOCKET_ERROR) {
          record->SendPacketRemaining = 0;
          break;
        }
        if (sent < 4) {
          record->SendLengthRemaining = 4 - sent;
          break;
        }
      }
      RingBuffer& ring = record->SendRing;
      WrapRingPositions(ring);
      const int want = record->SendPacketRemaining;
      const int first = want < ring.Size - ring.Start ? want : ring.Size - ring.Start;
      int sent = SocketSend(record->Socket, ring.Data + ring.Start, first);
      if (sent == SOCKET_ERROR) break;
      if (sent == first && want > first) {
        const int rest = SocketSend(record->Socket, ring.Data, want - first);
        if (rest > 0) sent += rest;
      }
      ring.Start += sent;
      if (ring.Start >= ring.Size) ring.Start -= ring.Size;
      ring.Stored -= sent;
      record->SendPacketRemaining -= sent;
      PumpNetworkMessages(0);
      record = FindNetworkRecord(handle);
      if (record == nullptr || sent == 0 || record->SendPacketRemaining != 0) break;
    }
  }
  SendGuard = 0;
  return result;
}

int PumpNetworkMessages(int flag) {
  MakeWinApiTablePresent();
  if (Network.Window == nullptr || Network.Started == 0) return 0;
  NetworkLock lock(__LINE__);
  if (flag == 1 && NetworkType().Initialized != 0) DeleteAllHandlesOfType(HANDLETYPE_NETWORK, KeepNetworkHandle);
  DispatchNetworkWindowMessages(Network.Window);
  return 0;
}

int TerminateNetwork() {
  MakeWinApiTablePresent();
  if (Network.Started == 0) return 0;
  NetworkLog(u"ネットワーク関連の終了処理を行います \n");
  if (IsWorkerThreadValid(&Network.Thread) != 0) {
    Network.ThreadStop = 1;
    while (Network.ThreadEnded == 0) SleepMilliseconds(1);
    CloseWorkerThread(&Network.Thread);
  }
  {
    NetworkLock lock(__LINE__);
    if (NetworkType().Initialized != 0) DeleteAllHandlesOfType(HANDLETYPE_NETWORK, nullptr);
  }
  for (void*& buffer : Network.Buffers) {
    if (buffer != nullptr) FreeMemoryBlock(buffer);
    buffer = nullptr;
  }
  if (Network.Window != nullptr) {
    WinPostMessage(Network.Window, WM_CLOSE, 0, 0);
    if (Network.ForeignWindow == 0) DispatchNetworkWindowMessages(Network.Window);
  }
  std::memset(&Network, 0, sizeof(Network));
  if (WinAPIData.WSACleanupFunc != nullptr) WinAPIData.WSACleanupFunc();
  NetworkLog(u"ネットワーク関連の終了処理は完了しました\n");
  return 0;
}

void InstallNetworkComponents() {
  LibraryComponents.pumpNetworkMessages = PumpNetworkMessages;
  LibraryComponents.endNetwork = TerminateNetwork;
  WindowServices.handleSocketMessage = HandleSocketMessage;
}

}  // namespace MdLib
