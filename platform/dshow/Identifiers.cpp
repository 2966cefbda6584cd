// DirectShow's identifiers. Every one is a GUID of the layer's private block,
// told apart by its first field: nothing outside the layer and the library
// compares them.
#include "Win32DShow.h"

namespace {
// Every identifier below shares the last three fields built here and differs only in the first. A
// first field must therefore never repeat within this file, or two identifiers would compare
// equal.
constexpr GUID DsGuid(DWORD n) { return {n, 0x5344, 0x4D44, {0x8A, 0x02, 0x64, 0x73, 0x68, 0x6F, 0x77, 0x21}}; }
}  // namespace

// Interfaces take first fields from 0x0001 upward. A new interface takes the next unused number in
// this block.
const IID IID_IPersist = DsGuid(0x0001);
const IID IID_IReferenceClock = DsGuid(0x0002);
const IID IID_IMediaFilter = DsGuid(0x0003);
const IID IID_IBaseFilter = DsGuid(0x0004);
const IID IID_IPin = DsGuid(0x0005);
const IID IID_IEnumPins = DsGuid(0x0006);
const IID IID_IEnumMediaTypes = DsGuid(0x0007);
const IID IID_IEnumFilters = DsGuid(0x0008);
const IID IID_IMediaSample = DsGuid(0x0009);
const IID IID_IMediaSample2 = DsGuid(0x000A);
const IID IID_IMemAllocator = DsGuid(0x000B);
const IID IID_IMemInputPin = DsGuid(0x000C);
const IID IID_IAsyncReader = DsGuid(0x000D);
const IID IID_IFilterGraph = DsGuid(0x000E);
const IID IID_IGraphBuilder = DsGuid(0x000F);
const IID IID_IMediaControl = DsGuid(0x0010);
const IID IID_IMediaSeeking = DsGuid(0x0011);
const IID IID_IBasicAudio = DsGuid(0x0012);
const IID IID_IMediaEvent = DsGuid(0x0013);
const IID IID_IMediaEventSink = DsGuid(0x0014);

// Class identifiers use the 0x01xx block of first fields, so they never collide with an interface
// number.
const CLSID CLSID_FilterGraph = DsGuid(0x0101);
const CLSID CLSID_NullRenderer = DsGuid(0x0102);
const CLSID CLSID_SystemClock = DsGuid(0x0103);

// Major media types use the 0x02xx block, subtypes the 0x03xx block and format blocks the 0x04xx
// block, each kind keeping its own range.
const GUID MEDIATYPE_Video = DsGuid(0x0201);
const GUID MEDIATYPE_Audio = DsGuid(0x0202);
const GUID MEDIATYPE_Stream = DsGuid(0x0203);

const GUID MEDIASUBTYPE_RGB8 = DsGuid(0x0301);
const GUID MEDIASUBTYPE_RGB555 = DsGuid(0x0302);
const GUID MEDIASUBTYPE_RGB565 = DsGuid(0x0303);
const GUID MEDIASUBTYPE_RGB24 = DsGuid(0x0304);
const GUID MEDIASUBTYPE_RGB32 = DsGuid(0x0305);
const GUID MEDIASUBTYPE_YV12 = DsGuid(0x0306);
const GUID MEDIASUBTYPE_NV12 = DsGuid(0x0307);
const GUID MEDIASUBTYPE_YUY2 = DsGuid(0x0308);
const GUID MEDIASUBTYPE_UYVY = DsGuid(0x0309);
const GUID MEDIASUBTYPE_YVYU = DsGuid(0x030A);
const GUID MEDIASUBTYPE_NV11 = DsGuid(0x030B);
const GUID MEDIASUBTYPE_PCM = DsGuid(0x030C);
const GUID MEDIASUBTYPE_MPEG1Audio = DsGuid(0x030D);

const GUID FORMAT_None = DsGuid(0x0401);
const GUID FORMAT_VideoInfo = DsGuid(0x0402);
const GUID FORMAT_WaveFormatEx = DsGuid(0x0403);

// TIME_FORMAT_NONE alone lies outside the private block, as GUID_NULL. The two real time formats
// use the 0x05xx block.
const GUID TIME_FORMAT_NONE = GUID_NULL;
const GUID TIME_FORMAT_MEDIA_TIME = DsGuid(0x0501);
const GUID TIME_FORMAT_FRAME = DsGuid(0x0502);
