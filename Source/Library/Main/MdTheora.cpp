// The Ogg Theora movie decoder (see MdTheora.h).
#include "MdTheora.h"

namespace MdLib {

TheoraDecoder* OpenTheoraDecoder(const StreamCallbackTable*, void*, int, int, int) { return nullptr; }
int CloseTheoraDecoder(TheoraDecoder*) { return 0; }
int GetTheoraInfo(TheoraDecoder*, TheoraMovieInfo*) { return -1; }
int GetTheoraCurrentFrame(TheoraDecoder*) { return -1; }
int SeekTheoraToFrame(TheoraDecoder*, int) { return -1; }
int SeekTheoraToTime(TheoraDecoder*, std::int64_t) { return -1; }
int AdvanceTheoraFrames(TheoraDecoder*, int) { return -1; }
int PrepareTheoraFrameImages(TheoraDecoder*, int, int, int, int) { return 0; }
BASEIMAGE* GetTheoraFrameImage(TheoraDecoder*) { return nullptr; }
int GetTheoraLumaGraph(TheoraDecoder*) { return -1; }
int GetTheoraChromaGraph(TheoraDecoder*) { return -1; }
void* GetTheoraSurface(TheoraDecoder*) { return nullptr; }
int CreateTheoraSurface(TheoraDecoder*, int) { return 0; }
int InvalidateTheoraSurface(TheoraDecoder*) { return 0; }

}  // namespace MdLib
