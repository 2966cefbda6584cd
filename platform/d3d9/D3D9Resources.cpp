// Textures, surfaces and buffers of the Direct3D 9 device, with the locks
// Direct3D 9 allows: a lock hands out rows in the format's own bytes. Memory
// images are locked in place; a GL image is read into a staging copy (unless
// the lock discards) and the locked rectangle goes back at the unlock (unless
// it was read-only); a managed image is locked in its memory copy, whose
// rectangle the unlock sends on to GL.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "D3D9Objects.h"
#include "LayerTextures.h"
#include "SdlVideo.h"

namespace Platform::D3D9 {

namespace {

// Guards g_left: DeleteTextureLater may push names from any thread while DeleteLeftTextures drains
// them.
std::mutex g_leftLock;
// Texture names waiting to be deleted because they were released off the video thread;
// DeleteLeftTextures frees them in one batch.
std::vector<unsigned>* g_left = new std::vector<unsigned>;
// Textures are deleted on the video thread only.
std::uint64_t g_textureDeletions = 0;

// Frees a GL texture name at once on the video thread and otherwise queues it for
// DeleteLeftTextures. Name 0 is GL's "no texture" and is skipped, so objects that never made a
// texture can call this unconditionally.
void DeleteTexture(unsigned name) {
  if (name == 0) return;
  if (OnVideoThread()) {
    glDeleteTextures(1, &name);
    ++g_textureDeletions;
  } else {
    DeleteTextureLater(name);
  }
}

// Binds the format's RGBA swizzle to the texture bound at bindTarget. A zero first entry is
// treated as "no swizzle" and leaves GL's identity mapping in place.
void ApplySwizzle(unsigned bindTarget, const FormatInfo& format) {
  if (format.swizzle[0] == 0) return;
  glTexParameteriv(bindTarget, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
}

// Whether a rectangle lies inside a width x height image, is not empty, and
// (for block-compressed formats) falls on whole blocks.
bool ValidRect(const FormatInfo& format, const RECT& rect, unsigned width, unsigned height) {
  // Right and bottom are exclusive, so right == left is an empty rectangle and is refused, as are
  // negative origins.
  if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom) return false;
  // Left and top are non-negative and below right and bottom here, so the unsigned casts keep the
  // values exact.
  if (static_cast<unsigned>(rect.right) > width || static_cast<unsigned>(rect.bottom) > height) return false;
  // Compressed formats lock whole 4x4 blocks: left and top must be multiples of 4, while right and
  // bottom may also stop at the image edge. In a 10x10 image, {4,4,10,10} passes and {4,4,9,8}
  // fails.
  if (format.kind == FormatKind::kCompressed) {
    if (rect.left % 4 != 0 || rect.top % 4 != 0) return false;
    if (rect.right % 4 != 0 && static_cast<unsigned>(rect.right) != width) return false;
    if (rect.bottom % 4 != 0 && static_cast<unsigned>(rect.bottom) != height) return false;
  }
  // Packed YUV formats store pixels in pairs, so a lock may start only on an even column.
  if (format.kind == FormatKind::kYuvPacked && rect.left % 2 != 0) return false;
  return true;
}

// The byte offset of a rectangle's first texel in an image of `pitch`.
std::size_t RectOffset(const FormatInfo& format, const RECT& rect, std::size_t pitch) {
  // For compressed formats one pitch spans a row of 4x4 blocks, so top is divided by 4. With top 8
  // and pitch 256 the rows part is 2 * 256 = 512, and RowBytes adds the bytes of the `left` texels
  // before it.
  const auto rows = static_cast<std::size_t>(format.kind == FormatKind::kCompressed ? rect.top / 4 : rect.top);
  return rows * pitch + RowBytes(format, static_cast<unsigned>(rect.left));
}

// Puts unpack state back to a tight, buffer-free layout so client pointers are read exactly as
// given: no pixel buffer bound, alignment 1 and no row length or skips.
void ResetUnpack() {
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
}

// The readback counterpart of ResetUnpack, so glGetTexImage writes tightly packed rows into the
// caller's buffer.
void ResetPack() {
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
}

}  // namespace

bool OnVideoThread() { return Platform::User::IsVideoThread(); }

// May run on any thread. The name stays allocated until the next DeleteLeftTextures, which
// PrepareGl calls.
void DeleteTextureLater(unsigned name) {
  std::lock_guard<std::mutex> guard(g_leftLock);
  g_left->push_back(name);
}

void DeleteLeftTextures() {
  // The names are swapped out under the lock, so the GL call runs without holding the mutex and
  // names queued meanwhile land in the emptied vector.
  std::vector<unsigned> names;
  {
    std::lock_guard<std::mutex> guard(g_leftLock);
    names.swap(*g_left);
  }
  if (names.empty()) return;
  glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
  // Counts one deletion per non-empty batch, not one per name.
  ++g_textureDeletions;
}

// The count grows by one for each immediate deletion in DeleteTexture and for each drained batch.
std::uint64_t TextureDeletions() { return g_textureDeletions; }

// Frees queued textures first, then puts the fixed-function GL state into the neutral form the
// draws here expect: capabilities off, fill mode, all write masks open and unit point and line
// sizes.
void PrepareGl() {
  DeleteLeftTextures();
  // Static, so the version and extension check runs once per process. Clip control comes with GL
  // 4.5 or through the ARB extension.
  static const bool clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  // Restores GL's default lower-left origin and -1..1 depth range in case other code sharing the
  // context changed them.
  if (clipControl) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  const GLenum off[] = {GL_SCISSOR_TEST,      GL_FRAMEBUFFER_SRGB,         GL_RASTERIZER_DISCARD, GL_DITHER,
                        GL_DEPTH_CLAMP,       GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_MASK,        GL_POLYGON_OFFSET_FILL,
                        GL_PRIMITIVE_RESTART, GL_STENCIL_TEST,             GL_BLEND,              GL_CULL_FACE,
                        GL_DEPTH_TEST};
  for (GLenum capability : off) glDisable(capability);
  // GL_PRIMITIVE_RESTART_FIXED_INDEX exists only from GL 4.3, so it is disabled only there.
  if (epoxy_gl_version() >= 43) glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  // Opens all 8 stencil bits to writes, so clears of a depth-stencil image reach every stencil
  // bit.
  glStencilMask(0xFF);
  glPointSize(1.0f);
  glLineWidth(1.0f);
}

// Runs after every GL operation in this file. It leaves unit 0 active, no pixel buffers bound and
// GL's default alignment of 4 for both unpack and pack, then reports the change through
// Platform::D3D11::GlStateTouched.
void TouchedGl() {
  glActiveTexture(GL_TEXTURE0);
  ResetUnpack();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  ResetPack();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  Platform::D3D11::GlStateTouched();
}

// Copies `rect` from client rows spaced `pitch` bytes apart into the GL image at `place`. `rows`
// must point at the rectangle's first texel, not at the image start.
void UploadRect(const FormatInfo& format, const ImagePlace& place, const RECT& rect, const std::uint8_t* rows,
                std::size_t pitch) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(place.bindTarget, place.gl);
  ResetUnpack();
  const auto x = static_cast<GLint>(rect.left);
  const auto y = static_cast<GLint>(rect.top);
  const auto width = static_cast<GLsizei>(rect.right - rect.left);
  const auto height = static_cast<GLsizei>(rect.bottom - rect.top);
  if (format.kind == FormatKind::kCompressed) {
    // Compressed rows go in packed: one row of blocks after the other.
    const std::size_t rowBytes = RowBytes(format, static_cast<unsigned>(width));
    const unsigned blockRows = RowCount(format, static_cast<unsigned>(height));
    std::vector<std::uint8_t> packed(rowBytes * blockRows);
    for (unsigned row = 0; row < blockRows; ++row) std::memcpy(&packed[row * rowBytes], rows + row * pitch, rowBytes);
    glCompressedTexSubImage2D(place.target, static_cast<GLint>(place.level), x, y, width, height,
                              format.internalFormat, static_cast<GLsizei>(packed.size()), packed.data());
  } else {
    // GL's row length is counted in texels. A 1024-byte pitch of a 4-byte format gives 256, which
    // lets GL step over the padding between rows without a copy.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / format.bytes));
    glTexSubImage2D(place.target, static_cast<GLint>(place.level), x, y, width, height, format.pixelFormat,
                    format.pixelType, rows);
  }
  TouchedGl();
}

// Reads a whole level, tightly packed, into `out`, which must hold the level's ImageBytes. The
// width and height parameters are not used.
void ReadImage(const FormatInfo& format, const ImagePlace& place, unsigned, unsigned, std::uint8_t* out) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(place.bindTarget, place.gl);
  ResetPack();
  if (format.kind == FormatKind::kCompressed) {
    glGetCompressedTexImage(place.target, static_cast<GLint>(place.level), out);
  } else {
    glGetTexImage(place.target, static_cast<GLint>(place.level), format.pixelFormat, format.pixelType, out);
  }
  TouchedGl();
}

// Attaches the image at `place` to the bound read or draw framebuffer for a transfer. Returns
// whether GL reports the framebuffer complete; callers should skip the transfer when it does not.
bool AttachForTransfer(unsigned framebufferTarget, const FormatInfo& format, const ImagePlace& place) {
  const bool depth = format.kind == FormatKind::kDepth || format.kind == FormatKind::kDepthStencil;
  // Only one attachment at a time: the other kind is let go.
  glFramebufferTexture2D(framebufferTarget, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // Detaching the depth-stencil point clears both the depth and the stencil attachment, so no
  // earlier depth image is left behind.
  glFramebufferTexture2D(framebufferTarget, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  const GLenum attachment = format.kind == FormatKind::kDepthStencil ? GL_DEPTH_STENCIL_ATTACHMENT
                            : depth                                ? GL_DEPTH_ATTACHMENT
                                                                   : GL_COLOR_ATTACHMENT0;
  glFramebufferTexture2D(framebufferTarget, attachment, place.target, place.gl, static_cast<GLint>(place.level));
  // Depth-only transfers name no colour buffer, because a read or draw buffer pointing at an empty
  // colour attachment makes the framebuffer incomplete.
  if (framebufferTarget == GL_READ_FRAMEBUFFER) {
    glReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
  } else {
    glDrawBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
  }
  return glCheckFramebufferStatus(framebufferTarget) == GL_FRAMEBUFFER_COMPLETE;
}

// ---- texture stores ----

TextureStore::~TextureStore() { DeleteTexture(gl); }

// Cube faces offset GL_TEXTURE_CUBE_MAP_POSITIVE_X. GL's six face targets are consecutive in the
// order +X, -X, +Y, -Y, +Z, -Z, the same order as D3DCUBEMAP_FACES.
ImagePlace TextureStore::PlaceOf(unsigned face, unsigned level) const {
  ImagePlace place;
  place.gl = gl;
  place.bindTarget = bindTarget;
  place.level = level;
  place.target = type == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : bindTarget;
  return place;
}

// Records what the memory copy changed. Only level-0 rectangles are merged, into one bounding
// rectangle; a null rect, any other level, or an earlier whole marking leaves the whole texture
// dirty.
void TextureStore::MarkDirty(unsigned level, const RECT* rect) {
  dirty = true;
  if (rect == nullptr || level != 0 || allDirty) {
    allDirty = true;
    return;
  }
  // An empty dirtyRect (right <= left) means nothing has been merged yet, so the first rectangle
  // is taken as is. Merging {0,0,4,4} and then {8,8,16,16} gives {0,0,16,16}.
  if (dirtyRect.right <= dirtyRect.left) {
    dirtyRect = *rect;
    return;
  }
  dirtyRect.left = std::min(dirtyRect.left, rect->left);
  dirtyRect.top = std::min(dirtyRect.top, rect->top);
  dirtyRect.right = std::max(dirtyRect.right, rect->right);
  dirtyRect.bottom = std::max(dirtyRect.bottom, rect->bottom);
}

// Builds the memory copies first so GL can take them as initial contents, then the GL texture.
// Returns false when GL raised an error during creation.
bool TextureStore::Make() {
  const bool volume = type == D3DRTYPE_VOLUMETEXTURE;
  faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
  // Volumes keep a memory copy in every pool: their locks work on it.
  if (pool != D3DPOOL_DEFAULT || volume) {
    // Memory is face-major: image (face, level) sits at face * levels + level, the same order as
    // the texture's surfaces. A volume level is one slice's ImageBytes times its depth.
    memory.resize(static_cast<std::size_t>(faces) * levels);
    for (unsigned face = 0; face < faces; ++face) {
      for (unsigned level = 0; level < levels; ++level) {
        memory[face * levels + level].assign(
            ImageBytes(*format, LevelWidth(level), LevelHeight(level)) * LevelDepth(level), 0);
      }
    }
  }
  // When InMemory reports true, Make stops here and no GL texture is created.
  if (InMemory()) return true;
  bindTarget = volume ? GL_TEXTURE_3D : type == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  // Drains earlier GL errors so the check at the end reports only this creation.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &gl);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(bindTarget, gl);
  ResetUnpack();
  for (unsigned face = 0; face < faces; ++face) {
    const GLenum target = PlaceOf(face, 0).target;
    for (unsigned level = 0; level < levels; ++level) {
      const auto w = static_cast<GLsizei>(LevelWidth(level));
      const auto h = static_cast<GLsizei>(LevelHeight(level));
      // Volumes have a single face, so memory[level] is the level's copy. Volumes always have one,
      // per the comment above.
      if (volume) {
        glTexImage3D(GL_TEXTURE_3D, static_cast<GLint>(level), static_cast<GLint>(format->internalFormat), w, h,
                     static_cast<GLsizei>(LevelDepth(level)), 0, format->pixelFormat, format->pixelType,
                     memory[level].data());
      } else if (format->kind == FormatKind::kCompressed) {
        // Compressed levels are given explicit zero data of the level's byte size instead of a
        // null pointer.
        const std::vector<std::uint8_t> zeros(ImageBytes(*format, LevelWidth(level), LevelHeight(level)), 0);
        glCompressedTexImage2D(target, static_cast<GLint>(level), format->internalFormat, w, h, 0,
                               static_cast<GLsizei>(zeros.size()), zeros.data());
      } else {
        // Default-pool 2D and cube textures have no memory copy, so GL allocates the storage with
        // undefined contents.
        const void* initial = memory.empty() ? nullptr : memory[face * levels + level].data();
        glTexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(format->internalFormat), w, h, 0,
                     format->pixelFormat, format->pixelType, initial);
      }
    }
  }
  glTexParameteri(bindTarget, GL_TEXTURE_BASE_LEVEL, 0);
  // Caps sampling to the levels that were made, so a short chain is still complete; with 3 levels
  // the maximum level is 2.
  glTexParameteri(bindTarget, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  ApplySwizzle(bindTarget, *format);
  // Any error since the drain, such as running out of memory, fails Make, and Finish turns that
  // into D3DERR_OUTOFVIDEOMEMORY.
  const bool made = glGetError() == GL_NO_ERROR;
  TouchedGl();
  return made;
}

// ---- surfaces ----

Surface::Surface(IUnknown* container, Bindable* binding, TextureStore* store, unsigned face, unsigned level)
    : container_(container), binding_(binding), store_(store), face_(face), level_(level), format_(store->format) {
  desc_.Format = store->format->format;
  desc_.Type = D3DRTYPE_SURFACE;
  desc_.Usage = store->usage;
  desc_.Pool = store->pool;
  desc_.Width = store->LevelWidth(level);
  desc_.Height = store->LevelHeight(level);
  // A texture level can be locked only outside the default pool or with dynamic usage.
  lockable_ = store->pool != D3DPOOL_DEFAULT || (store->usage & D3DUSAGE_DYNAMIC) != 0;
}

// A surface owning its own image. Without a container it holds a pool reference on the device,
// which Release gives back through LetGoBy.
Surface::Surface(Device* device, IUnknown* container, const FormatInfo* format, const D3DSURFACE_DESC& desc,
                 bool lockable)
    : device_(device), container_(container), format_(format), desc_(desc), lockable_(lockable) {
  // The sample count is the enum's value, so D3DMULTISAMPLE_4_SAMPLES gives 4.
  samples_ = desc.MultiSampleType == D3DMULTISAMPLE_NONE ? 1u : static_cast<unsigned>(desc.MultiSampleType);
  if (container_ == nullptr) device_->HeldBy(desc_.Pool);
}

Surface::~Surface() { DeleteTexture(gl_); }

bool Surface::Make() {
  const bool yuv = format_->kind == FormatKind::kYuvPacked || format_->kind == FormatKind::kYuvPlanar;
  // YUV formats and the system-memory and scratch pools live only in memory_, so these surfaces
  // never get a GL texture and gl_ is not generated.
  if (yuv || desc_.Pool == D3DPOOL_SYSTEMMEM || desc_.Pool == D3DPOOL_SCRATCH) {
    memory_.assign(ImageBytes(*format_, desc_.Width, desc_.Height), 0);
    return true;
  }
  // Clears stale errors so the final glGetError covers only this creation.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &gl_);
  glActiveTexture(GL_TEXTURE0);
  ResetUnpack();
  const auto w = static_cast<GLsizei>(desc_.Width);
  const auto h = static_cast<GLsizei>(desc_.Height);
  // Multisampled images get fixed sample locations and no mip levels. LockRect refuses them, so
  // they are reached only through GL.
  if (samples_ > 1) {
    glTarget_ = GL_TEXTURE_2D_MULTISAMPLE;
    glBindTexture(glTarget_, gl_);
    glTexImage2DMultisample(glTarget_, static_cast<GLsizei>(samples_), format_->internalFormat, w, h, GL_TRUE);
  } else {
    glTarget_ = GL_TEXTURE_2D;
    glBindTexture(glTarget_, gl_);
    if (format_->kind == FormatKind::kCompressed) {
      const std::vector<std::uint8_t> zeros(ImageBytes(*format_, desc_.Width, desc_.Height), 0);
      glCompressedTexImage2D(glTarget_, 0, format_->internalFormat, w, h, 0, static_cast<GLsizei>(zeros.size()),
                             zeros.data());
    } else {
      glTexImage2D(glTarget_, 0, static_cast<GLint>(format_->internalFormat), w, h, 0, format_->pixelFormat,
                   format_->pixelType, nullptr);
    }
    // A single level keeps the mipless texture complete for sampling.
    glTexParameteri(glTarget_, GL_TEXTURE_MAX_LEVEL, 0);
    ApplySwizzle(glTarget_, *format_);
  }
  const bool made = glGetError() == GL_NO_ERROR;
  TouchedGl();
  return made;
}

// Where the GL image lies: a texture level through the store, or this surface's own texture at
// level 0. A gl of 0 means there is no GL image.
ImagePlace Surface::place() const {
  if (store_ != nullptr) {
    // The store made no GL texture (it lives in memory), so an empty place is returned.
    if (store_->gl == 0) return {};
    return store_->PlaceOf(face_, level_);
  }
  ImagePlace place;
  place.gl = gl_;
  place.target = glTarget_;
  place.bindTarget = glTarget_;
  return place;
}

// The surface's memory copy, or nullptr. Texture levels index the store's face-major memory;
// surfaces of their own use memory_ when it was allocated.
std::vector<std::uint8_t>* Surface::Memory() {
  if (store_ != nullptr) {
    if (store_->memory.empty()) return nullptr;
    return &store_->memory[face_ * store_->levels + level_];
  }
  return memory_.empty() ? nullptr : &memory_;
}

// Uploads `rect` from the memory copy to GL and does nothing when either side is missing.
// UnlockRect uses it for surfaces locked in their memory copy.
void Surface::SendManaged(const RECT& rect) {
  std::vector<std::uint8_t>* memory = Memory();
  const ImagePlace at = place();
  if (memory == nullptr || at.gl == 0) return;
  UploadRect(*format_, at, rect, memory->data() + RectOffset(*format_, rect, Pitch()), Pitch());
}

HRESULT Surface::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDirect3DResource9 || iid == IID_IDirect3DSurface9) {
    AddRef();
    *object = static_cast<IDirect3DSurface9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Texture-level surfaces share the container's reference count, so holding a surface keeps its
// texture alive. Surfaces without a container count in refs_.
ULONG Surface::AddRef() {
  if (container_ != nullptr) return container_->AddRef();
  return ++refs_;
}

ULONG Surface::Release() {
  if (container_ != nullptr) return container_->Release();
  const ULONG left = --refs_;
  if (left != 0) return left;
  // The device goes after the surface: its going may unbind the surface,
  // which then deletes it.
  Device* device = device_;
  // Copied before the possible `delete this`, which would free these fields.
  const D3DPOOL pool = desc_.Pool;
  device_ = nullptr;
  // While the surface is still bound, deletion is left to the last BindRelease.
  if (binds_ == 0) delete this;
  // Uses the local copy, because the surface may already be gone.
  device->LetGoBy(pool);
  return 0;
}

// Texture-level surfaces pass binds on to their texture. Surfaces without a container count their
// own, and surfaces with a container but no binding count nothing.
void Surface::BindRef() {
  if (binding_ != nullptr) {
    binding_->BindRef();
  } else if (container_ == nullptr) {
    ++binds_;
  }
}

void Surface::BindRelease() {
  if (binding_ != nullptr) {
    binding_->BindRelease();
  } else if (container_ == nullptr && --binds_ == 0 && refs_ == 0) {
    delete this;
  }
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (locked == nullptr) return D3DERR_INVALIDCALL;
  // The outputs are cleared first, so every failed lock hands back a null pointer and a zero
  // pitch.
  locked->Pitch = 0;
  locked->pBits = nullptr;
  // Refuses a second lock while one is open, and refuses non-lockable, multisampled and depth
  // surfaces.
  if (locked_ || !lockable_ || samples_ > 1 || IsDepth()) return D3DERR_INVALIDCALL;
  const RECT whole{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
  const RECT area = rect != nullptr ? *rect : whole;
  if (!ValidRect(*format_, area, desc_.Width, desc_.Height)) return D3DERR_INVALIDCALL;
  std::vector<std::uint8_t>* memory = Memory();
  std::uint8_t* base = nullptr;
  if (memory != nullptr) {
    base = memory->data();
  } else {
    // GL is used only on the video thread, so a GL-only image cannot be locked from any other
    // thread.
    if (!OnVideoThread()) return D3DERR_INVALIDCALL;
    // The staging copy holds the whole image, so Pitch() stays the full-image row pitch and the
    // returned pointer is offset into it.
    staging_.assign(ImageBytes(*format_, desc_.Width, desc_.Height), 0);
    // With D3DLOCK_DISCARD the old contents are not read back, and the zeroed staging copy is
    // handed out.
    if ((flags & D3DLOCK_DISCARD) == 0) ReadImage(*format_, place(), desc_.Width, desc_.Height, staging_.data());
    base = staging_.data();
  }
  locked_ = true;
  lockRect_ = area;
  lockFlags_ = flags;
  // Dirty tracking applies only to stores kept in memory, and only when the lock may write. The
  // caller's rect is passed on, so a null rect marks the whole level.
  if (store_ != nullptr && store_->InMemory() && (flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)) == 0) {
    store_->MarkDirty(level_, rect);
  }
  locked->Pitch = static_cast<INT>(Pitch());
  // pBits points at the rectangle's first texel. For rect {4,2,...} with pitch 256 it is base + 2
  // * 256 + RowBytes of 4 texels.
  locked->pBits = base + RectOffset(*format_, area, Pitch());
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  const bool write = (lockFlags_ & D3DLOCK_READONLY) == 0;
  // Read-only locks send nothing back. Other locks send the locked rectangle to GL when InGl
  // reports a GL image.
  if (write && InGl()) {
    // Off the video thread this fails and the surface stays locked.
    if (!OnVideoThread()) return D3DERR_INVALIDCALL;
    // A non-empty staging copy means the lock had no memory copy. Otherwise the memory copy was
    // locked in place and SendManaged uploads from it.
    if (!staging_.empty()) {
      UploadRect(*format_, place(), lockRect_, staging_.data() + RectOffset(*format_, lockRect_, Pitch()), Pitch());
    } else {
      SendManaged(lockRect_);
    }
  }
  // The staging copy is released at every unlock, so a whole-image buffer is not kept between
  // locks.
  staging_.clear();
  staging_.shrink_to_fit();
  locked_ = false;
  return D3D_OK;
}

// ---- textures ----

namespace {

// What the three kinds of texture object share.
class TextureObject : public Bindable {
 public:
  // Virtual, so deleting through TextureObject runs the full derived destructor.
  virtual ~TextureObject() = default;
  // Every surface of the texture points at this store, so it must outlive them.
  TextureStore store;
  // Indexed like the store's memory: face * levels + level.
  std::vector<std::unique_ptr<Surface>> surfaces;  // face-major, one per image (none for volumes)
};

// Shared core of the three texture kinds: COM identity, the reference and bind counts that decide
// deletion, and surface lookup by face and level.
template <typename Interface>
class TextureBase : public Counted<Interface>, public TextureObject {
 public:
  // Takes one pool reference on the device, which Release gives back through LetGoBy.
  TextureBase(Device* device, D3DPOOL pool, const IID* own) : device_(device), pool_(pool), own_(own) {
    device_->HeldBy(pool_);
  }
  // The surfaces go first, since each one points into store.
  ~TextureBase() override { surfaces.clear(); }
  // The device goes after the texture: its going may unbind the texture,
  // which then deletes it.
  ULONG Release() override {
    const ULONG left = --this->refs_;
    if (left != 0) return left;
    Device* device = device_;
    const D3DPOOL pool = pool_;
    // A texture still bound by the device is deleted by its last BindRelease instead.
    if (binds_ == 0) delete this;
    // Uses the local copies, because the texture may already be deleted.
    device->LetGoBy(pool);
    return 0;
  }
  void BindRef() override { ++binds_; }
  void BindRelease() override {
    // Deletes only when the last bind goes after every reference has already gone.
    if (--binds_ == 0 && this->refs_ == 0) delete this;
  }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // own_ is the concrete interface each subclass passes in, such as IID_IDirect3DTexture9.
    if (iid == IID_IUnknown || iid == IID_IDirect3DResource9 || iid == IID_IDirect3DBaseTexture9 || iid == *own_) {
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  D3DRESOURCETYPE GetType() override { return store.type; }
  DWORD GetLevelCount() override { return store.levels; }

  // Makes one Surface per face and level, in face-major order. Volume textures get none; they lock
  // through LockBox instead.
  void MakeSurfaces() {
    if (store.type == D3DRTYPE_VOLUMETEXTURE) return;
    for (unsigned face = 0; face < store.faces; ++face) {
      for (unsigned level = 0; level < store.levels; ++level) {
        // The texture is each surface's container (shared reference count) and binding (shared
        // bind count).
        surfaces.push_back(std::make_unique<Surface>(static_cast<Interface*>(this), this, &store, face, level));
      }
    }
  }

 protected:
  // Returns null for a face or level out of range, which every caller turns into
  // D3DERR_INVALIDCALL.
  Surface* SurfaceAt(unsigned face, unsigned level) {
    if (face >= store.faces || level >= store.levels) return nullptr;
    return surfaces[face * store.levels + level].get();
  }
  // Face 0 stands for the level, since all faces share its size and format.
  HRESULT LevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    Surface* surface = SurfaceAt(0, level);
    if (surface == nullptr || desc == nullptr) return D3DERR_INVALIDCALL;
    return surface->GetDesc(desc);
  }
  HRESULT SurfaceOut(unsigned face, unsigned level, IDirect3DSurface9** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    Surface* surface = SurfaceAt(face, level);
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    // A surface's AddRef adds to the texture's count, so the texture stays alive while the caller
    // holds the surface.
    surface->AddRef();
    *out = surface;
    return D3D_OK;
  }

 private:
  Device* device_;
  D3DPOOL pool_;
  const IID* own_;
  std::atomic<ULONG> binds_{0};
};

class Texture final : public TextureBase<IDirect3DTexture9> {
 public:
  Texture(Device* device, D3DPOOL pool) : TextureBase(device, pool, &IID_IDirect3DTexture9) {}
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return LevelDesc(level, desc); }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override { return SurfaceOut(0, level, surface); }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    Surface* surface = SurfaceAt(0, level);
    return surface == nullptr ? D3DERR_INVALIDCALL : surface->LockRect(locked, rect, flags);
  }
  HRESULT UnlockRect(UINT level) override {
    Surface* surface = SurfaceAt(0, level);
    return surface == nullptr ? D3DERR_INVALIDCALL : surface->UnlockRect();
  }
};

class CubeTexture final : public TextureBase<IDirect3DCubeTexture9> {
 public:
  CubeTexture(Device* device, D3DPOOL pool) : TextureBase(device, pool, &IID_IDirect3DCubeTexture9) {}
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return LevelDesc(level, desc); }
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override {
    return SurfaceOut(face, level, surface);
  }
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override {
    Surface* surface = SurfaceAt(face, level);
    return surface == nullptr ? D3DERR_INVALIDCALL : surface->LockRect(locked, rect, flags);
  }
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
    Surface* surface = SurfaceAt(face, level);
    return surface == nullptr ? D3DERR_INVALIDCALL : surface->UnlockRect();
  }
};

class VolumeTexture final : public TextureBase<IDirect3DVolumeTexture9> {
 public:
  VolumeTexture(Device* device, D3DPOOL pool) : TextureBase(device, pool, &IID_IDirect3DVolumeTexture9) {
    // One lock flag per level. MakeVolumeTexture allows at most 16 levels, matching boxes_ and
    // flags_.
    locked_.assign(16, false);
  }
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override {
    if (desc == nullptr || level >= store.levels) return D3DERR_INVALIDCALL;
    desc->Format = store.format->format;
    desc->Type = D3DRTYPE_VOLUME;
    desc->Usage = store.usage;
    desc->Pool = store.pool;
    desc->Width = store.LevelWidth(level);
    desc->Height = store.LevelHeight(level);
    desc->Depth = store.LevelDepth(level);
    return D3D_OK;
  }
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override {
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    locked->RowPitch = locked->SlicePitch = 0;
    locked->pBits = nullptr;
    if (level >= store.levels || locked_[level]) return D3DERR_INVALIDCALL;
    // Default-pool volumes can be locked only with dynamic usage, the same rule as surfaces.
    if (store.pool == D3DPOOL_DEFAULT && (store.usage & D3DUSAGE_DYNAMIC) == 0) return D3DERR_INVALIDCALL;
    const unsigned w = store.LevelWidth(level);
    const unsigned h = store.LevelHeight(level);
    const unsigned d = store.LevelDepth(level);
    // A null box locks the whole level.
    const D3DBOX area = box != nullptr ? *box : D3DBOX{0, 0, w, h, 0, d};
    // The fields are unsigned, so no negative checks are needed. Empty boxes and boxes past any
    // edge are refused.
    if (area.Left >= area.Right || area.Top >= area.Bottom || area.Front >= area.Back || area.Right > w ||
        area.Bottom > h || area.Back > d) {
      return D3DERR_INVALIDCALL;
    }
    // The pitches describe the whole level, not the box. For an 8x8 level of 4 bytes per texel,
    // row is 32 and slice 256, so box {3,2,...,1,...} starts 256 + 64 + RowBytes(3) bytes in.
    const std::size_t row = RowBytes(*store.format, w);
    const std::size_t slice = row * h;
    locked->RowPitch = static_cast<INT>(row);
    locked->SlicePitch = static_cast<INT>(slice);
    locked->pBits = store.memory[level].data() + area.Front * slice + area.Top * row +
                    RowBytes(*store.format, area.Left);
    locked_[level] = true;
    boxes_[level] = area;
    flags_[level] = flags;
    // Any writing lock marks the whole store dirty, whatever the box.
    if (store.InMemory() && (flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)) == 0) store.MarkDirty(level, nullptr);
    return D3D_OK;
  }
  HRESULT UnlockBox(UINT level) override {
    if (level >= store.levels || !locked_[level]) return D3DERR_INVALIDCALL;
    // A writing unlock sends the whole level to GL, not only the box, when a GL texture exists.
    if ((flags_[level] & D3DLOCK_READONLY) == 0 && store.gl != 0) {
      if (!OnVideoThread()) return D3DERR_INVALIDCALL;
      SendLevel(level);
    }
    locked_[level] = false;
    return D3D_OK;
  }
  // Sends a level's memory copy to GL.
  void SendLevel(unsigned level) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, store.gl);
    ResetUnpack();
    // Uploads the entire level from the memory copy, which therefore must match the GL image at
    // all times.
    glTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(store.LevelWidth(level)),
                    static_cast<GLsizei>(store.LevelHeight(level)), static_cast<GLsizei>(store.LevelDepth(level)),
                    store.format->pixelFormat, store.format->pixelType, store.memory[level].data());
    TouchedGl();
  }

 private:
  std::vector<bool> locked_;
  std::array<D3DBOX, 16> boxes_{};
  std::array<DWORD, 16> flags_{};
};

// The number of levels of a full chain down to 1 x 1 (x 1).
unsigned FullChain(unsigned width, unsigned height, unsigned depth) {
  unsigned levels = 1;
  // Each halving of the largest side adds one level. For 256x64x1 the size runs 256, 128, ..., 2,
  // giving 9 levels.
  for (unsigned size = std::max({width, height, depth}); size > 1; size >>= 1) ++levels;
  return levels;
}

// The checks every texture shares; D3D_OK when the request is one Direct3D 9 takes.
HRESULT CheckTextureRequest(Device* device, D3DRESOURCETYPE type, unsigned width, unsigned height, unsigned depth,
                            unsigned* levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  // Zero sizes are refused for every texture kind.
  if (width == 0 || height == 0 || depth == 0) return D3DERR_INVALIDCALL;
  const FormatInfo* info = FindFormat(format);
  // Unknown and YUV formats cannot be textures; YUV exists only as surfaces.
  if (info == nullptr || info->kind == FormatKind::kYuvPacked || info->kind == FormatKind::kYuvPlanar) {
    return D3DERR_INVALIDCALL;
  }
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // An Ex device has no managed pool.
  if (pool == D3DPOOL_MANAGED && device->ex()) return D3DERR_INVALIDCALL;
  const DWORD targetUsage = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
  // Render-target and depth-stencil textures exist only in the default pool.
  if (targetUsage != 0 && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // Compressed textures need level-0 sides that are multiples of 4.
  if (info->kind == FormatKind::kCompressed && (width % 4 != 0 || height % 4 != 0)) return D3DERR_INVALIDCALL;
  // Volume sides are capped by the volume extent and all other textures by the texture width cap.
  const D3DCAPS9 caps = MakeCaps(0);
  const DWORD largest = type == D3DRTYPE_VOLUMETEXTURE ? caps.MaxVolumeExtent : caps.MaxTextureWidth;
  if (width > largest || height > largest || depth > largest) return D3DERR_INVALIDCALL;
  // Format support is checked only for GPU-side pools. DYNAMIC is masked out, so it does not
  // affect the format answer.
  if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH && CheckFormat(usage & ~D3DUSAGE_DYNAMIC, type, format) != D3D_OK) {
    return D3DERR_INVALIDCALL;
  }
  if (FormatMasked(format) || TextureFormatMasked(format)) return D3DERR_INVALIDCALL;
  const unsigned full = FullChain(width, height, depth);
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) != 0) {
    // The chain below level 0 is not kept: the texture has the one level it
    // shows, as Direct3D 9 reports it.
    *levels = 1;
  } else if (*levels == 0 || *levels > full) {
    // A level count of 0 asks for the full chain; a count beyond it is refused.
    if (*levels > full) return D3DERR_INVALIDCALL;
    *levels = full;
  }
  return D3D_OK;
}

// Makes the surfaces before the store. On failure, Release drops the creation reference and the
// device's pool reference.
template <typename Object, typename Interface>
HRESULT Finish(Object* made, Interface** out) {
  made->MakeSurfaces();
  if (!made->store.Make()) {
    made->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = made;
  return D3D_OK;
}

void FillStore(TextureStore& store, D3DRESOURCETYPE type, unsigned width, unsigned height, unsigned depth,
               unsigned levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  store.format = FindFormat(format);
  store.type = type;
  store.pool = pool;
  // Only these usage bits are kept; the others passed in do not show in the store.
  store.usage = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                         D3DUSAGE_WRITEONLY);
  store.width = width;
  store.height = height;
  store.depth = depth;
  store.levels = levels;
  store.faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
}

}  // namespace

HRESULT MakeTexture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                    D3DPOOL pool, IDirect3DTexture9** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // levels is passed by address because CheckTextureRequest may replace it with the full chain or
  // with 1.
  const HRESULT checked = CheckTextureRequest(device, D3DRTYPE_TEXTURE, width, height, 1, &levels, usage, format, pool);
  if (checked != D3D_OK) return checked;
  // The constructor takes the device's pool reference, and Finish's Release gives it back on
  // failure.
  auto* made = new Texture(device, pool);
  FillStore(made->store, D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format, pool);
  return Finish(made, texture);
}

HRESULT MakeCubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DCubeTexture9** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const HRESULT checked =
      CheckTextureRequest(device, D3DRTYPE_CUBETEXTURE, edge, edge, 1, &levels, usage, format, pool);
  if (checked != D3D_OK) return checked;
  auto* made = new CubeTexture(device, pool);
  FillStore(made->store, D3DRTYPE_CUBETEXTURE, edge, edge, 1, levels, usage, format, pool);
  return Finish(made, texture);
}

HRESULT MakeVolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Volumes cannot be render targets or depth stencils.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) return D3DERR_INVALIDCALL;
  const HRESULT checked =
      CheckTextureRequest(device, D3DRTYPE_VOLUMETEXTURE, width, height, depth, &levels, usage, format, pool);
  if (checked != D3D_OK) return checked;
  // FindFormat cannot be null after the check. Volumes take colour formats only, and at most 16
  // levels to fit VolumeTexture's arrays.
  if (FindFormat(format)->kind != FormatKind::kColour || levels > 16) return D3DERR_INVALIDCALL;
  auto* made = new VolumeTexture(device, pool);
  FillStore(made->store, D3DRTYPE_VOLUMETEXTURE, width, height, depth, levels, usage, format, pool);
  return Finish(made, texture);
}

// dynamic_cast yields null for a surface object of another implementation.
Surface* SurfaceOf(IDirect3DSurface9* surface) { return dynamic_cast<Surface*>(surface); }

TextureStore* StoreOf(IDirect3DBaseTexture9* texture) {
  auto* object = dynamic_cast<TextureObject*>(texture);
  return object == nullptr ? nullptr : &object->store;
}

// Sends a volume level's memory copy to GL (UpdateTexture of volumes).
void SendVolumeLevel(IDirect3DBaseTexture9* texture, unsigned level) {
  // Textures other than volumes are ignored.
  auto* volume = dynamic_cast<VolumeTexture*>(texture);
  if (volume != nullptr) volume->SendLevel(level);
}

// ---- buffers ----

template <typename Interface, typename Desc>
Buffer<Interface, Desc>::Buffer(Device* device, const Desc& desc, const IID* own)
    : DeviceBound<Interface>(device, desc.Pool), desc_(desc), own_(own), bytes_(desc.Size, 0) {}

template <typename Interface, typename Desc>
HRESULT Buffer<Interface, Desc>::Lock(UINT offset, UINT size, void** data, DWORD) {
  if (data == nullptr) return D3DERR_INVALIDCALL;
  *data = nullptr;
  // An offset equal to Size passes, and with size 0 gives a zero-length lock at the end.
  if (locked_ || offset > desc_.Size) return D3DERR_INVALIDCALL;
  // A size of 0 locks from the offset to the end.
  if (size == 0) size = desc_.Size - offset;
  // offset <= Size here, so the subtraction cannot wrap. With Size 100 and offset 40, size 0
  // becomes 60 and size 61 fails.
  if (size > desc_.Size - offset) return D3DERR_INVALIDCALL;
  locked_ = true;
  *data = bytes_.data() + offset;
  return D3D_OK;
}

template <typename Interface, typename Desc>
HRESULT Buffer<Interface, Desc>::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

template <typename Interface, typename Desc>
HRESULT Buffer<Interface, Desc>::GetDesc(Desc* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

// Explicit instantiations give the members defined here for both vertex and index buffers.
template class Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

}  // namespace Platform::D3D9
