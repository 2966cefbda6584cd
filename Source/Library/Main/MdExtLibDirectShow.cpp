// MP3 through a DirectShow graph (converter type 4): the whole file is copied
// into memory, a graph of the library's memory reader, the layer's parser and
// decoder, the library's sample grabber and a null renderer decodes it at full
// speed (no clock), and the converter then serves the PCM from memory.
// Also the two small pieces of plumbing that graph needs: finding a filter's
// pin to connect, and collecting every decoded sample into one growing buffer.
//
// Collection never loses bytes silently: a growth that fails (or would pass
// the 2 GiB limit) frees the buffer and leaves it null, which the set-up
// reports once the graph has finished.
#include <cstring>

#include "MdExtLib.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "MdSystem.h"
#include "MdUseCStrmBaseFilter.h"
#include "MdWinAPI.h"
#include "Win32DShow.h"

namespace MdLib {

IPin* FindGraphFilterPin(IBaseFilter* filter, int direction) {
  if (filter == nullptr) return nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
  IPin* found = nullptr;
  for (;;) {
    IPin* pin = nullptr;
    ULONG fetched = 0;
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
    PIN_DIRECTION pinDirection = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && static_cast<int>(pinDirection) == direction) {
      found = pin;
      break;
    }
    pin->Release();
  }
  pins->Release();
  return found;
}

HRESULT AppendGrabbedSample(IMediaSample* sample, LONGLONG, LONGLONG, BOOL, void* converter) {
  auto* owner = static_cast<SoundConverter*>(converter);
  if (owner == nullptr || sample == nullptr) return S_OK;
  auto* state = static_cast<DirectShowMp3State*>(owner->codecState);
  if (state == nullptr || state->pcm == nullptr) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
  const std::int64_t length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  const std::int64_t needed = state->pcmSize + length;
  if (needed > state->capacity) {
    std::uint8_t* grown = nullptr;
    std::int64_t capacity = state->capacity;
    if (needed <= kGrabbedPcmLimit) {
      const std::int64_t steps = (needed - capacity + kGrabbedPcmGrowth - 1) / kGrabbedPcmGrowth;
      capacity += steps * kGrabbedPcmGrowth;
      grown = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(capacity), __FILE__, __LINE__));
    }
    if (grown == nullptr) {
      FreeMemoryBlock(state->pcm);
      state->pcm = nullptr;
      return S_OK;
    }
    if (state->pcmSize > 0) std::memcpy(grown, state->pcm, static_cast<std::size_t>(state->pcmSize));
    FreeMemoryBlock(state->pcm);
    state->pcm = grown;
    state->capacity = capacity;
  }
  std::memcpy(state->pcm + state->pcmSize, data, static_cast<std::size_t>(length));
  state->pcmSize = needed;
  return S_OK;
}

namespace {

DirectShowMp3State* Mp3State(const SoundConverter* c) { return static_cast<DirectShowMp3State*>(c->codecState); }

// The graph wait's step: the window stays responsive and a program end is
// noticed within it.
constexpr LONG kCompletionWaitMs = 100;

// Everything the set-up makes, released in reverse order whatever step it
// reached. The graph is stopped first, so that no streaming thread is still
// delivering into the PCM buffer when the objects go.
struct Mp3Graph {
  BYTE* fileCopy = nullptr;
  D_CMemStream* stream = nullptr;
  D_CMemReader* reader = nullptr;
  IBaseFilter* nullRenderer = nullptr;
  IGraphBuilder* graph = nullptr;
  D_CSampleGrabber* grabber = nullptr;
  IMediaFilter* mediaFilter = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* event = nullptr;
  bool startedCom = false;   // COM started here for this thread, ended with the graph

  ~Mp3Graph() {
    if (control != nullptr) {
      control->Stop();
      control->Release();
    }
    if (event != nullptr) event->Release();
    if (mediaFilter != nullptr) mediaFilter->Release();
    if (graph != nullptr) graph->Release();
    if (grabber != nullptr) DeleteFilterObject(grabber);
    if (nullRenderer != nullptr) nullRenderer->Release();
    if (reader != nullptr) DeleteFilterObject(reader);
    if (stream != nullptr) DeleteMemStreamObject(stream);
    FreeMemoryBlock(fileCopy);
    if (startedCom && WinAPIData.CoUninitializeFunc != nullptr) WinAPIData.CoUninitializeFunc();
  }
};

HRESULT CreateComObject(REFCLSID classId, REFIID iid, void** object) {
  *object = nullptr;
  return WinCoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, iid, object, 0);
}

// The renderer the graph chose: the first filter with a connected input pin
// and no output pin. The filter, its input pin and the upstream pin, all
// counted, or false.
bool FindChosenRenderer(IGraphBuilder* graph, IBaseFilter** renderer, IPin** input, IPin** upstream) {
  IEnumFilters* filters = nullptr;
  if (FAILED(graph->EnumFilters(&filters)) || filters == nullptr) return false;
  bool found = false;
  IBaseFilter* filter = nullptr;
  ULONG fetched = 0;
  while (!found && filters->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
    IPin* in = FindGraphFilterPin(filter, PINDIR_INPUT);
    IPin* out = FindGraphFilterPin(filter, PINDIR_OUTPUT);
    IPin* up = nullptr;
    if (in != nullptr && out == nullptr && in->ConnectedTo(&up) == S_OK && up != nullptr) {
      *renderer = filter;
      *input = in;
      *upstream = up;
      filter = nullptr;
      in = nullptr;
      found = true;
    }
    if (in != nullptr) in->Release();
    if (out != nullptr) out->Release();
    if (filter != nullptr) filter->Release();
  }
  filters->Release();
  return found;
}

// Writes the step's line and fails.
int Mp3Fail(const char16_t* line) {
  AddLogTextUTF16(line);
  return -1;
}

int RunMp3Graph(SoundConverter* c, Mp3Graph& g) {
  DirectShowMp3State* state = Mp3State(c);
  // 1. The whole stream into memory.
  c->stream.Seek(c->streamData, 0, 2);
  const std::int64_t fileSize = c->stream.Tell(c->streamData);
  c->stream.Seek(c->streamData, 0, 0);
  if (fileSize <= 0) return -1;
  g.fileCopy = static_cast<BYTE*>(AllocMemoryBlock(static_cast<std::size_t>(fileSize), __FILE__, __LINE__));
  if (g.fileCopy == nullptr) return -1;
  if (c->stream.Read(g.fileCopy, 1, static_cast<std::size_t>(fileSize), c->streamData) !=
      static_cast<std::size_t>(fileSize)) {
    return -1;
  }

  // 2, 3. The memory source offering an MPEG audio byte stream.
  g.stream = D_CMemStream::Make(g.fileCopy, fileSize, 0xFFFFFFFFu);
  if (g.stream == nullptr) return Mp3Fail(u"MP3変換用 D_CMemStream の作成に失敗しました");
  D_CMediaType sourceType;
  sourceType.SetType(&MEDIATYPE_Stream);
  sourceType.SetSubtype(&MEDIASUBTYPE_MPEG1Audio);
  HRESULT hr = S_OK;
  g.reader = D_CMemReader::Make(g.stream, &sourceType, &hr);
  if (g.reader == nullptr) return Mp3Fail(u"MP3変換用 D_CMemReader の作成に失敗しました");

  // 4. The null renderer; a thread without COM gets it after starting COM,
  // which ends again with the graph so that the thread is left as it was.
  if (FAILED(CreateComObject(CLSID_NullRenderer, IID_IBaseFilter, reinterpret_cast<void**>(&g.nullRenderer)))) {
    if (WinAPIData.CoInitializeExFunc != nullptr) {
      g.startedCom = SUCCEEDED(WinAPIData.CoInitializeExFunc(nullptr, COINIT_APARTMENTTHREADED));
    }
    if (FAILED(CreateComObject(CLSID_NullRenderer, IID_IBaseFilter, reinterpret_cast<void**>(&g.nullRenderer)))) {
      g.nullRenderer = nullptr;
      return Mp3Fail(u"MP3変換用 NullRender の作成に失敗しました");
    }
  }
  // 5. The graph.
  if (FAILED(CreateComObject(CLSID_FilterGraph, IID_IGraphBuilder, reinterpret_cast<void**>(&g.graph)))) {
    g.graph = nullptr;
    return Mp3Fail(u"MP3変換用 IGraphBuilder の作成に失敗しました");
  }
  // 6, 7. The grabber, taking 16-bit PCM only, so that the graph puts it
  // after the decoder.
  g.grabber = D_CSampleGrabber::Make(nullptr, &hr);
  if (g.grabber == nullptr) return Mp3Fail(u"MP3変換用 D_CSampleGrabber の作成に失敗しました");
  D_CMediaType pcmType;
  pcmType.SetType(&MEDIATYPE_Audio);
  pcmType.SetSubtype(&MEDIASUBTYPE_PCM);
  if (FAILED(g.grabber->SetGrabberAcceptedType(&pcmType))) {
    return Mp3Fail(u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");
  }
  // 8, 9. Into the graph.
  if (FAILED(g.graph->AddFilter(g.grabber, u"SampleGrabber"))) {
    return Mp3Fail(u"サンプルグラバフィルタのグラフへの追加に失敗しました");
  }
  if (FAILED(g.graph->AddFilter(g.reader, u"MemFile"))) {
    return Mp3Fail(u"メモリファイルフィルタのグラフへの追加に失敗しました");
  }
  // 10. The graph builds the chain from the reader through the grabber to
  // its own audio renderer.
  IPin* readerOut = FindGraphFilterPin(g.reader, PINDIR_OUTPUT);
  hr = readerOut != nullptr ? g.graph->Render(readerOut) : E_FAIL;
  if (readerOut != nullptr) readerOut->Release();
  if (FAILED(hr)) return Mp3Fail(u"グラフの構築に失敗しました");
  // 11, 12. The null renderer takes the audio renderer's place.
  if (FAILED(g.graph->AddFilter(g.nullRenderer, u"File Renderer"))) {
    return Mp3Fail(u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");
  }
  // A graph that rendered nothing (a file without audio) has no renderer to
  // replace: the grabber's missing connection is reported next.
  // The displaced renderer leaves the graph too: left there unconnected it
  // would report the end of its (empty) stream as soon as the graph runs.
  {
    IBaseFilter* chosen = nullptr;
    IPin* chosenIn = nullptr;
    IPin* freedOut = nullptr;
    if (FindChosenRenderer(g.graph, &chosen, &chosenIn, &freedOut)) {
      g.graph->Disconnect(freedOut);
      g.graph->Disconnect(chosenIn);
      chosenIn->Release();
      g.graph->RemoveFilter(chosen);
      chosen->Release();
      IPin* nullIn = FindGraphFilterPin(g.nullRenderer, PINDIR_INPUT);
      const bool swapped = nullIn != nullptr && SUCCEEDED(g.graph->Connect(freedOut, nullIn));
      if (nullIn != nullptr) nullIn->Release();
      freedOut->Release();
      if (!swapped) return Mp3Fail(u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");
    }
  }
  // 13, 14. The PCM format the decoder agreed with the grabber.
  {
    AM_MEDIA_TYPE connected{};
    if (FAILED(g.grabber->GetGrabberConnectionType(&connected))) {
      return Mp3Fail(u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
    }
    const bool waveFormat = connected.formattype == FORMAT_WaveFormatEx && connected.pbFormat != nullptr &&
                            connected.cbFormat >= 16;
    WAVEFORMATEX wave{};
    if (waveFormat) std::memcpy(&wave, connected.pbFormat, connected.cbFormat < sizeof(wave) ? connected.cbFormat : sizeof(wave));
    FreeMediaType(connected);
    if (!waveFormat) return Mp3Fail(u"サポート外のストリームフォーマットです。");
    if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.nChannels == 0 || wave.nBlockAlign == 0 || wave.nSamplesPerSec == 0) {
      return Mp3Fail(u"サポート外のオーディオフォーマットです。");
    }
    c->outputFormat = WAVEFORMATEX{};
    c->outputFormat.wFormatTag = wave.wFormatTag;
    c->outputFormat.nChannels = wave.nChannels;
    c->outputFormat.nSamplesPerSec = wave.nSamplesPerSec;
    c->outputFormat.nBlockAlign = wave.nBlockAlign;
    c->outputFormat.wBitsPerSample = static_cast<WORD>(wave.nBlockAlign * 8 / wave.nChannels);
    c->outputFormat.nAvgBytesPerSec = static_cast<DWORD>(wave.nBlockAlign) * wave.nSamplesPerSec;
    c->outputFormat.cbSize = 0;
  }
  // 15, 16. Collection: ten times the file size to start with.
  if (FAILED(g.grabber->SetGrabberCallback(&AppendGrabbedSample, c))) {
    return Mp3Fail(u"コールバック関数を設定できません");
  }
  std::int64_t capacity = fileSize * 10;
  if (capacity > kGrabbedPcmLimit) capacity = kGrabbedPcmLimit;
  state->pcm = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(capacity), __FILE__, __LINE__));
  if (state->pcm == nullptr) return Mp3Fail(u"PCMデータを格納するメモリ領域の確保に失敗しました");
  state->capacity = capacity;
  state->pcmSize = 0;
  // 17. No clock: the graph decodes as fast as it can.
  if (FAILED(g.graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&g.mediaFilter)))) {
    g.mediaFilter = nullptr;
    return Mp3Fail(u"IMediaFilter の取得に失敗しました");
  }
  g.mediaFilter->SetSyncSource(nullptr);
  if (FAILED(g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g.control)))) {
    g.control = nullptr;
    return Mp3Fail(u"IMediaControl の取得に失敗しました");
  }
  if (FAILED(g.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&g.event)))) {
    g.event = nullptr;
    return Mp3Fail(u"IMediaEvent の取得に失敗しました");
  }
  // 18. Run to the end, keeping the window responsive.
  g.control->Run();
  for (;;) {
    if (PumpWindowMessagesCore() != 0) return Mp3Fail(u"MP3変換の途中でソフトが終了しました");
    LONG code = 0;
    const HRESULT waited = g.event->WaitForCompletion(kCompletionWaitMs, &code);
    if (waited == E_ABORT) continue;   // the step's time-out
    if (code == EC_COMPLETE) break;
    // An abort, or a graph that stopped without completing, never completes:
    // an error, not an endless wait.
    if (FAILED(waited) || code != 0) return Mp3Fail(u"MP3変換の途中でエラーが発生しました");
  }
  // The streaming thread is done with the buffer once the graph stops.
  g.control->Stop();
  // 19.
  if (state->pcm == nullptr) return Mp3Fail(u"PCMデータを格納するメモリ領域の再確保に失敗しました");
  return 0;
}

}  // namespace

int SetupMp3ConvertDirectShow(SoundConverter* c) {
  MakeWinApiTablePresent();
  auto* state = static_cast<DirectShowMp3State*>(AllocMemoryBlockZeroed(sizeof(DirectShowMp3State), __FILE__, __LINE__));
  if (state == nullptr) return -1;
  c->codecState = state;
  int result;
  {
    Mp3Graph graph;
    result = RunMp3Graph(c, graph);
  }
  if (result != 0) {
    FreeMemoryBlock(state->pcm);
    FreeMemoryBlock(state);
    c->codecState = nullptr;
    return -1;
  }
  // 20. One second of output a block.
  c->type = SOUNDCONV_TYPE_DSMP3;
  c->destinationSize = c->outputFormat.nAvgBytesPerSec;
  return 0;
}

int DecodeDirectShowBlock(SoundConverter* c) {
  DirectShowMp3State* state = Mp3State(c);
  if (state == nullptr || state->readPosition >= state->pcmSize) return -1;
  std::int64_t n = state->pcmSize - state->readPosition;
  if (n > c->destinationSize) n = c->destinationSize;
  std::memcpy(c->destination, state->pcm + state->readPosition, static_cast<std::size_t>(n));
  c->bytesLeft = n;
  state->readPosition += n;
  return 0;
}

int SeekDirectShow(SoundConverter* c, std::int64_t sample) {
  DirectShowMp3State* state = Mp3State(c);
  if (state == nullptr) return -1;
  const std::int64_t align = c->outputFormat.nBlockAlign;
  std::int64_t position = 0;
  if (sample > 0) position = sample > state->pcmSize / align ? state->pcmSize : sample * align;
  c->outputPosition = position;
  c->bytesLeft = 0;
  c->readOffset = 0;
  state->readPosition = position;
  return 0;
}

std::int64_t GetDirectShowTotalBytes(const SoundConverter* c) {
  const DirectShowMp3State* state = Mp3State(c);
  return state != nullptr ? state->pcmSize : 0;
}

int CloseDirectShowConverter(SoundConverter* c) {
  DirectShowMp3State* state = Mp3State(c);
  if (state == nullptr) return 0;
  FreeMemoryBlock(state->pcm);
  FreeMemoryBlock(state);
  c->codecState = nullptr;
  return 0;
}

}  // namespace MdLib
