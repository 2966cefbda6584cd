// "GuruGuruSMF4.dll": the twelve functions the engine keeps. Loading the
// module starts the synthesiser; when it cannot start, the module is missing.
// Freeing it (by its last holder) puts the player back as a first load finds it.
#include <iterator>

#include "MidiPlayer.h"
#include "Win32Module.h"

namespace {

namespace M = Platform::Midi;

const PlatformExport kGuruGuruSmfExports[] = {
    {"GGS4OpenDevice", PlatformProc(&M::OpenDevice)},
    {"GGS4Play", PlatformProc(&M::Play)},
    {"GGS4Stop", PlatformProc(&M::Stop)},
    {"GGS4Pause", PlatformProc(&M::Pause)},
    {"GGS4Restart", PlatformProc(&M::Restart)},
    {"GGS4SetMasterTempo", PlatformProc(&M::SetMasterTempo)},
    {"GGS4SetMasterVolume", PlatformProc(&M::SetMasterVolume)},
    {"GGS4GetPlayerStatus", PlatformProc(&M::GetPlayerStatus)},
    {"GGS4AddListFromMemory", PlatformProc(&M::AddListFromMemory)},
    {"GGS4DeleteListItem", PlatformProc(&M::DeleteListItem)},
    {"GGS4ClearList", PlatformProc(&M::ClearList)},
    {"GGS4GetSmfInformation", PlatformProc(&M::GetSmfInformation)},
    {"GGS4CloseDevice", PlatformProc(&M::CloseDevice)},
};

BOOL Attach() { return M::StartSynthesiser() ? TRUE : FALSE; }

}  // namespace

const PlatformModule g_GuruGuruSmfModule = {"GuruGuruSMF4.dll", kGuruGuruSmfExports, std::size(kGuruGuruSmfExports),
                                            Attach, M::Unload};
