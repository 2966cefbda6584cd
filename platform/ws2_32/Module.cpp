// "ws2_32.dll": the socket functions the library looks up by name.
#include <iterator>

#include "Win32Module.h"
#include "Win32Winsock.h"

namespace {

// Each entry pairs an exported name with the Winsock function of the same name, and a name is
// found only if it appears here.
const PlatformExport kWs2_32Exports[] = {
    {"WSAStartup", PlatformProc(&Winsock::WSAStartup)},
    {"WSACleanup", PlatformProc(&Winsock::WSACleanup)},
    {"WSAGetLastError", PlatformProc(&Winsock::WSAGetLastError)},
    {"WSAAsyncSelect", PlatformProc(&Winsock::WSAAsyncSelect)},
    {"socket", PlatformProc(&Winsock::socket)},
    {"bind", PlatformProc(&Winsock::bind)},
    {"listen", PlatformProc(&Winsock::listen)},
    {"connect", PlatformProc(&Winsock::connect)},
    {"accept", PlatformProc(&Winsock::accept)},
    {"recv", PlatformProc(&Winsock::recv)},
    {"send", PlatformProc(&Winsock::send)},
    {"closesocket", PlatformProc(&Winsock::closesocket)},
    {"ioctlsocket", PlatformProc(&Winsock::ioctlsocket)},
    {"getsockname", PlatformProc(&Winsock::getsockname)},
};

}  // namespace

// std::size counts the entries, so a row added to the table is exported without any other count to
// update.
const PlatformModule g_Ws2_32Module = {"ws2_32.dll", kWs2_32Exports, std::size(kWs2_32Exports)};
