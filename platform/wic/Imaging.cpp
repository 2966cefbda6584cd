// The imaging factory and its objects: a stream over memory, a decoder that
// picks GIF or BMP by the data's first bytes, the frame that holds the
// decoded picture, and the converter to 32-bit BGRA. Objects are counted
// atomically and share nothing, so each thread may work with its own.
#include <atomic>
#include <cstring>
#include <new>

#include "PlatformCom.h"
#include "WicPicture.h"

namespace Platform::Wic {

namespace {

// Counting and release for the objects below.
template <typename Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override { return ++count_; }
  // The new count is kept in a local because after delete this no member may be read; with an
  // atomic count, two threads releasing at once each see a different value, so only one of them
  // deletes.
  ULONG Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected so these objects are freed only through Release; being virtual, the delete in
  // Release reaches the derived destructors, which let go of the stream or frame they hold.
  virtual ~Counted() = default;

 private:
  // Starts at 1: the creator owns the first reference, so the factory and GetFrame hand new
  // objects out without an AddRef.
  std::atomic<ULONG> count_{1};
};

// Copies `rect` (null: all) of a picture of `width` x `height`, one row at a
// time through `row(x, y, count, out)`, into rows of `stride` bytes.
template <typename RowFunction>
HRESULT CopyRect(UINT width, UINT height, UINT bytesPerPixel, const WICRect* rect, UINT stride, UINT bufferSize,
                 BYTE* buffer, RowFunction row) {
  WICRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  const WICRect& r = rect != nullptr ? *rect : whole;
  if (buffer == nullptr) return E_INVALIDARG;
  // Sums are taken in 64 bits so X + Width cannot overflow INT; for a width of 10, X 8 and Width 3
  // give 11 and are refused.
  if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 ||
      static_cast<std::uint64_t>(r.X) + static_cast<std::uint64_t>(r.Width) > width ||
      static_cast<std::uint64_t>(r.Y) + static_cast<std::uint64_t>(r.Height) > height) {
    return E_INVALIDARG;
  }
  // An empty rectangle succeeds before the stride and buffer size are looked at.
  if (r.Width == 0 || r.Height == 0) return S_OK;
  const std::uint64_t rowBytes = std::uint64_t{bytesPerPixel} * static_cast<std::uint64_t>(r.Width);
  // The last row needs only its own bytes, not a whole stride: 4 bytes a pixel, Width 3, Height 2
  // and stride 16 need 16 * 1 + 12 = 28 bytes. Height is at least 1 here, so Height - 1 cannot go
  // negative.
  if (stride < rowBytes || std::uint64_t{stride} * static_cast<std::uint64_t>(r.Height - 1) + rowBytes > bufferSize) {
    return E_INVALIDARG;
  }
  for (INT y = 0; y < r.Height; ++y) {
    row(static_cast<UINT>(r.X), static_cast<UINT>(r.Y + y), static_cast<UINT>(r.Width),
        buffer + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y));
  }
  return S_OK;
}

class WicStream final : public Counted<IWICStream> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, nullptr, object); }

  // Only the pointer is kept, not the bytes: the buffer must stay valid as long as GetFrame may be
  // called, since each call decodes from it.
  HRESULT InitializeFromMemory(BYTE* buffer, DWORD size) override {
    if (buffer == nullptr) return E_INVALIDARG;
    // A stream is set up once; a second call is refused rather than swapping the data under a
    // decoder.
    if (data_ != nullptr) return WINCODEC_ERR_WRONGSTATE;
    data_ = buffer;
    size_ = size;
    return S_OK;
  }

  const BYTE* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  const BYTE* data_ = nullptr;
  std::size_t size_ = 0;
};

class Frame final : public Counted<IWICBitmapFrameDecode> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, nullptr, object); }

  HRESULT GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = picture_.width;
    *height = picture_.height;
    return S_OK;
  }

  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = picture_.format;
    return S_OK;
  }

  // Copies in the frame's stored format, so the stride counts 1, 3 or 4 bytes a pixel.
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    const UINT bpp = picture_.bytesPerPixel;
    return CopyRect(picture_.width, picture_.height, bpp, rect, stride, bufferSize, buffer,
                    [&](UINT x, UINT y, UINT count, BYTE* out) {
                      std::memcpy(out, Pixel(x, y), std::size_t{count} * bpp);
                    });
  }

  DecodedPicture& Picture() { return picture_; }
  // No bounds check: callers go through CopyRect, which has already checked the rectangle. For
  // width 10 and 3 bytes a pixel, (2, 1) is at byte (1 * 10 + 2) * 3 = 36.
  const BYTE* Pixel(UINT x, UINT y) const {
    return picture_.pixels.data() +
           (std::size_t{y} * picture_.width + x) * picture_.bytesPerPixel;
  }

 private:
  DecodedPicture picture_;
};

class Decoder final : public Counted<IWICBitmapDecoder> {
 public:
  // The decoder holds its own reference, so the stream outlives it even if the caller releases the
  // stream first; the destructor gives it back.
  explicit Decoder(WicStream* stream) : stream_(stream) { stream_->AddRef(); }

  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, nullptr, object); }

  HRESULT GetFrameCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }

  // Each call decodes the whole file again into a new frame; nothing is cached, so two calls give
  // independent frames.
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    if (index != 0) return E_INVALIDARG;
    Frame* made = new (std::nothrow) Frame();
    if (made == nullptr) return E_OUTOFMEMORY;
    const BYTE* data = stream_->Data();
    const std::size_t size = stream_->Size();
    // GIF is tried by its signature, and anything else goes to BMP, which checks its own;
    // CreateDecoderFromStream has already refused data that is neither.
    const HRESULT result = LooksLikeGif(data, size) ? DecodeGif(data, size, &made->Picture())
                                                    : DecodeBmp(data, size, &made->Picture());
    if (FAILED(result)) {
      // Dropping the only reference deletes the half-filled frame; *frame stays null.
      made->Release();
      return result;
    }
    *frame = made;
    return S_OK;
  }

 private:
  ~Decoder() override { stream_->Release(); }

  WicStream* stream_;
};

// These are the formats that ConvertRow handles: the three the decoders make, plus 32bppBGRA,
// which is copied as it is.
bool Convertible(REFWICPixelFormatGUID format) {
  return format == GUID_WICPixelFormat8bppIndexed || format == GUID_WICPixelFormat24bppBGR ||
         format == GUID_WICPixelFormat32bppBGR || format == GUID_WICPixelFormat32bppBGRA;
}

class Converter final : public Counted<IWICFormatConverter> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, nullptr, object); }

  HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID target, WICBitmapDitherType, IWICPalette*,
                     double, WICBitmapPaletteType) override {
    if (source_ != nullptr) return WINCODEC_ERR_WRONGSTATE;
    // Only the layer's own frames are converted.
    auto* frame = dynamic_cast<Frame*>(source);
    if (frame == nullptr) return E_INVALIDARG;
    if (!(target == GUID_WICPixelFormat32bppBGRA)) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    if (!Convertible(frame->Picture().format)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // The reference is kept until the converter is destroyed, so the picture stays valid for
    // CopyPixels.
    frame->AddRef();
    source_ = frame;
    return S_OK;
  }

  HRESULT CanConvert(REFWICPixelFormatGUID source, REFWICPixelFormatGUID target, BOOL* canConvert) override {
    if (canConvert == nullptr) return E_INVALIDARG;
    *canConvert = Convertible(source) && target == GUID_WICPixelFormat32bppBGRA ? 1 : 0;
    return S_OK;
  }

  HRESULT GetSize(UINT* width, UINT* height) override {
    if (source_ == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    return source_->GetSize(width, height);
  }

  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (source_ == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }

  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    if (source_ == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    const DecodedPicture& picture = source_->Picture();
    // The output side counts 4 bytes a pixel, while the row lambda reads the source at its own
    // bytes per pixel.
    return CopyRect(picture.width, picture.height, 4, rect, stride, bufferSize, buffer,
                    [&](UINT x, UINT y, UINT count, BYTE* out) { ConvertRow(picture, source_->Pixel(x, y), count, out); });
  }

 private:
  ~Converter() override {
    if (source_ != nullptr) source_->Release();
  }

  // Palette entries are 0xAARRGGBB, so writing the low byte first gives B, G, R, A in memory:
  // 0xFF102030 becomes 30 20 10 FF. A GIF's transparent entry of 0 comes out all zero.
  static void ConvertRow(const DecodedPicture& picture, const BYTE* in, UINT count, BYTE* out) {
    if (picture.format == GUID_WICPixelFormat8bppIndexed) {
      for (UINT i = 0; i < count; ++i) {
        const std::uint32_t colour = picture.palette[in[i]];
        out[4 * i] = static_cast<BYTE>(colour);
        out[4 * i + 1] = static_cast<BYTE>(colour >> 8);
        out[4 * i + 2] = static_cast<BYTE>(colour >> 16);
        out[4 * i + 3] = static_cast<BYTE>(colour >> 24);
      }
    } else if (picture.format == GUID_WICPixelFormat24bppBGR) {
      for (UINT i = 0; i < count; ++i) {
        std::memcpy(out + 4 * i, in + 3 * i, 3);
        out[4 * i + 3] = 0xFF;
      }
    } else if (picture.format == GUID_WICPixelFormat32bppBGR) {
      for (UINT i = 0; i < count; ++i) {
        // The source's fourth byte is not read; alpha is always written as opaque.
        std::memcpy(out + 4 * i, in + 4 * i, 3);
        out[4 * i + 3] = 0xFF;
      }
    } else {
      std::memcpy(out, in, std::size_t{count} * 4);
    }
  }

  Frame* source_ = nullptr;
};

class Factory final : public Counted<IWICImagingFactory> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery(this, iid, &IID_IWICImagingFactory, object);
  }

  HRESULT CreateStream(IWICStream** stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    *stream = new (std::nothrow) WicStream();
    return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // The container format hint and the decode options are ignored.
  HRESULT CreateDecoderFromStream(IWICStream* stream, const GUID*, WICDecodeOptions,
                                  IWICBitmapDecoder** decoder) override {
    if (decoder == nullptr) return E_INVALIDARG;
    *decoder = nullptr;
    auto* own = dynamic_cast<WicStream*>(stream);
    if (own == nullptr) return E_INVALIDARG;
    // The stream must have been given its memory first.
    if (own->Data() == nullptr) return WINCODEC_ERR_WRONGSTATE;
    // Only the signature is checked here; damaged data is reported later, by GetFrame.
    if (!LooksLikeGif(own->Data(), own->Size()) && !LooksLikeBmp(own->Data(), own->Size())) {
      return WINCODEC_ERR_COMPONENTNOTFOUND;
    }
    *decoder = new (std::nothrow) Decoder(own);
    return *decoder != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
    if (converter == nullptr) return E_INVALIDARG;
    *converter = new (std::nothrow) Converter();
    return *converter != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

}  // namespace Platform::Wic

HRESULT CreateWicImagingFactoryObject(REFIID iid, void** object) {
  // A null out pointer gives E_POINTER, where the methods above give E_INVALIDARG.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* factory = new (std::nothrow) Platform::Wic::Factory();
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(iid, object);
  // The creation reference is dropped after the query, so the factory lives on only through the
  // reference handed to the caller; if the query failed, this Release deletes it.
  factory->Release();
  return result;
}
