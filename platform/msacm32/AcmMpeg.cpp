// MPEG audio to 16-bit PCM over mpg123. The decoder runs in feed mode
// without gapless trimming and decodes a LAME/Xing info frame as the silent
// frame it is, so the PCM holds exactly the samples of the frames a caller
// counts by scanning the headers.
#include <mpg123.h>

#include <mutex>
#include <new>

#include "AcmDecoder.h"

namespace Platform::Acm {

namespace {

void InitialiseMpg123Once() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

class MpegDecoder final : public Decoder {
 public:
  explicit MpegDecoder(mpg123_handle* handle) : handle_(handle) {}
  ~MpegDecoder() override { mpg123_delete(handle_); }

  bool Feed(const std::uint8_t* data, std::size_t bytes, std::vector<std::uint8_t>& out) override {
    if (bytes > 0 && mpg123_feed(handle_, data, bytes) != MPG123_OK) return false;
    // Decode every frame the fed bytes complete.
    for (;;) {
      off_t frame = 0;
      unsigned char* audio = nullptr;
      std::size_t decoded = 0;
      const int result = mpg123_decode_frame(handle_, &frame, &audio, &decoded);
      if (result == MPG123_OK && decoded > 0) {
        out.insert(out.end(), audio, audio + decoded);
        continue;
      }
      if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
      return true;   // MPG123_NEED_MORE, the end of the fed data, or a bad frame
    }
  }

 private:
  mpg123_handle* handle_;
};

// Samples per frame of Layer III: 1152 for MPEG-1 rates, 576 below them.
int SamplesPerFrame(const WAVEFORMATEX* f) { return f->nSamplesPerSec >= 32000 ? 1152 : 576; }

}  // namespace

bool IsMpegSource(const WAVEFORMATEX* f) {
  return f != nullptr && f->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && f->nChannels >= 1 && f->nChannels <= 2 &&
         f->nSamplesPerSec != 0;
}

std::unique_ptr<Decoder> MakeMpegDecoder(const WAVEFORMATEX* source) {
  if (!IsMpegSource(source)) return nullptr;
  InitialiseMpg123Once();
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (handle == nullptr) return nullptr;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0.0);
  mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_format_none(handle);
  if (mpg123_format(handle, static_cast<long>(source->nSamplesPerSec),
                    source->nChannels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
      mpg123_open_feed(handle) != MPG123_OK) {
    mpg123_delete(handle);
    return nullptr;
  }
  auto* decoder = new (std::nothrow) MpegDecoder(handle);
  if (decoder == nullptr) mpg123_delete(handle);
  return std::unique_ptr<Decoder>(decoder);
}

bool MpegPcmBytes(const WAVEFORMATEX* source, std::uint64_t sourceBytes, std::uint64_t* pcmBytes) {
  if (!IsMpegSource(source) || source->nAvgBytesPerSec == 0) return false;
  // A constant-rate frame is this long, or one byte longer when padded: so
  // many frames at most fit the bytes.
  const std::uint64_t samples = static_cast<std::uint64_t>(SamplesPerFrame(source));
  const std::uint64_t shortest = samples * source->nAvgBytesPerSec / source->nSamplesPerSec;
  if (shortest == 0) return false;
  const std::uint64_t frames = (sourceBytes + shortest - 1) / shortest;
  *pcmBytes = frames * samples * source->nChannels * 2;
  return true;
}

}  // namespace Platform::Acm
