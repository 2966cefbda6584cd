// Font handles and the font system: the handle type "Font", creation of a
// record from a face name or a font data file, the per-handle accessors, the
// default font's settings and its lazy re-creation, measuring, and the start
// and end of the system. A record owns everything it points to; deleting the
// handle releases it in one place (ReleaseFontRecord), whatever stage its
// creation reached.
#include "MdFont.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdBaseImageDraw.h"
#include "MdChar.h"
#include "MdFontWin.h"
#include "MdGraphics.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// The default font's wanted settings, read by CreateDefaultFont. Each *Set flag is 1 only when its
// value was given while the system was not running, and StartupFontSystem keeps just those values;
// a setter called while running stores 0 in the flags it updates.
struct DefaultFontSettings {
  char16_t name[256];
  int size = 16;
  int thickness = 6;
  int type = 0;
  int charSet = 0;
  // Non-zero makes CreateDefaultFont replace an existing default font even when every other
  // setting matches. CreateDefaultFont clears it on each creation attempt, whether or not that
  // attempt succeeds.
  int charSetChanged = 1;
  int edgeSize = 1;
  int italic = 0;
  int spacing = 0;
  // Values set before start-up, kept by it.
  int nameSet = 0, sizeSet = 0, thicknessSet = 0, typeSet = 0, charSetSet = 0, edgeSet = 0, italicSet = 0,
      spacingSet = 0;
  // Every value was put back after a screen-mode change: the next start keeps them all,
  // once (a later start of the library is a new start, with its own defaults).
  int keptAcrossModeChange = 0;
};

// running gates every creation path. defaultHandle is -1 when no default font exists. builtIn is 1
// while the default is the built-in font. cacheCharCount is never negative and is copied into each
// FontCreateSettings.
struct FontSystemState {
  int running = 0;
  int defaultHandle = -1;
  int builtIn = 0;
  int cacheCharCount = 0;
};

DefaultFontSettings DefaultFont;
FontSystemState FontSystem;

// The slot initialiser registered for the "Font" type. It points win at the record's own winData
// and marks both graph slots as absent with -1.
int InitFontRecordSlot(HandleHeader* header) {
  auto* record = reinterpret_cast<FontRecord*>(header);
  record->win = &record->winData;
  record->cacheGraph = -1;
  record->edgeGraph = -1;
  return 0;
}

// The single release path for a font record, run on every deletion. It must cope with a record
// whose creation stopped partway, which is why every pointer is freed and then cleared.
int ReleaseFontRecord(HandleHeader* header) {
  auto* record = reinterpret_cast<FontRecord*>(header);
  ReleaseFontWin(record);
  MD_FREE(record->cachePixels);
  record->cachePixels = nullptr;
  MD_FREE(record->workBuffer);
  record->workBuffer = nullptr;
  ReleaseFontTextureCache(record);
  // For a font made from a data file (fileFlag set), kerning is not freed here, only cleared.
  // fileImage is likewise only cleared, while fileBlock is freed.
  if (!record->fileFlag) MD_FREE(record->kerning);
  record->kerning = nullptr;
  MD_FREE(record->fileBlock);
  record->fileBlock = nullptr;
  record->fileImage = nullptr;
  MD_FREE(record->unpackBuffer);
  record->unpackBuffer = nullptr;
  MD_FREE(record->direct);
  record->direct = nullptr;
  MD_FREE(record->edgeBrush);
  record->edgeBrush = nullptr;
  // Reports the deletion to whoever attached a flag through AttachFontLostFlag. That flag was set
  // to 0 when it was attached.
  if (record->lostFlag != nullptr) *record->lostFlag = 1;
  return 0;
}

// The dump callback for the handle type. The type name is converted from ASCII into a 64-unit
// buffer; sizeof gives the size in bytes, 128.
int DumpFontHandleInfo(HandleHeader* header) {
  auto* record = reinterpret_cast<FontRecord*>(header);
  WCHAR type[64];
  TranscodeString(FontTypeName(record->fontType), -1, MD_CHARCODE_ASCII, type, sizeof(type), MD_CHARCODE_UTF16LE);
  if (record->fileFlag) {
    AddLogFormatW(u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                  header->Handle, record->faceNameUtf16, type, record->metrics.size, record->metrics.thickness,
                  record->metrics.height);
  } else {
    AddLogFormatW(u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                  header->Handle, record->faceNameUtf16, type, record->metrics.size, record->metrics.thickness,
                  record->metrics.height);
  }
  return 0;
}

// Copies a UTF-16 name of at most 255 units, always terminated.
void CopyFaceName(char16_t (&dest)[256], const char16_t* name) {
  // A NULL name gives an empty string. A 300-unit name is cut to its first 255 units, and the
  // terminator goes in dest[255].
  std::size_t n = 0;
  if (name != nullptr) {
    while (n < 255 && name[n] != 0) {
      dest[n] = name[n];
      ++n;
    }
  }
  dest[n] = 0;
}

// The library's string code of a font record's text (UTF-16 when the wide code is UTF-16).
std::u16string ToUtf16(const char* text, int code, int length = -1) {
  // Two passes: the first measures the output in bytes, the second converts into a buffer one unit
  // larger than that. The resize at the end trims at the first NUL, so any terminator counted in
  // the measure is dropped. NULL text or a failed measure gives an empty string.
  if (text == nullptr) return {};
  const int bytes = TranscodeString(text, length, code, nullptr, 0, MD_CHARCODE_UTF16LE);
  if (bytes <= 0) return {};
  std::u16string out(static_cast<std::size_t>(bytes) / 2 + 1, u'\0');
  TranscodeString(text, length, code, out.data(), static_cast<int>(out.size() * 2), MD_CHARCODE_UTF16LE);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

}  // namespace

// Bit 0 of a type is the edge and bit 1 is antialiasing, as InitFontRecord tests them; the higher
// values add a sampling grid. For example, 19 is 16 + 3, the edge and antialiased 4x4 type. Any
// other value is named "Null".
const char* FontTypeName(int fontType) {
  switch (fontType) {
    case 0: return "MD_FONTTYPE_NORMAL";
    case 1: return "MD_FONTTYPE_EDGE";
    case 2: return "MD_FONTTYPE_ANTIALIASING";
    case 3: return "MD_FONTTYPE_ANTIALIASING_EDGE";
    case 18: return "MD_FONTTYPE_ANTIALIASING_4X4";
    case 19: return "MD_FONTTYPE_ANTIALIASING_EDGE_4X4";
    case 34: return "MD_FONTTYPE_ANTIALIASING_8X8";
    case 35: return "MD_FONTTYPE_ANTIALIASING_EDGE_8X8";
    case 50: return "MD_FONTTYPE_ANTIALIASING_16X16";
    case 51: return "MD_FONTTYPE_ANTIALIASING_EDGE_16X16";
    default: return "Null";
  }
}

int IsFontSystemRunning() { return FontSystem.running; }

void CaptureFontCreateSettings(FontCreateSettings* settings) {
  *settings = FontCreateSettings{};
  settings->cacheCharCount = FontSystem.cacheCharCount;
}

int SetFontCacheCharCount(int count) {
  // A negative count is stored as 0.
  FontSystem.cacheCharCount = count < 0 ? 0 : count;
  return 0;
}

// Builds the disc brush of an edge size above 4: a filled circle of radius e
// about the centre of a (2e+1)-square image, drawn by the base-image circle.
int BuildFontEdgeBrush(FontRecord* record) {
  // The caller must have set record->edgeSize first. For e = 5 the image is 11 by 11 and the brush
  // takes 121 bytes. On a failed allocation the base image is disposed and no brush is left.
  const int e = record->edgeSize;
  const int side = 2 * e + 1;
  BASEIMAGE image{};
  if (CreatePAL8BaseImage(side, side, &image, 0) < 0) return -1;
  // Clears every row up to its full pitch, so pixels outside the circle read as 0 after the circle
  // is drawn with palette index 255.
  std::memset(image.pixels, 0, static_cast<std::size_t>(image.pitch) * side);
  std::memset(image.format.palette, 0, sizeof(image.format.palette));
  image.format.palette[255] = ColorPaletteEntry{255, 255, 255, 0};
  DrawBaseImageCircle(&image, e, e, e, 255, 0, 0, 0, 1);
  record->edgeBrush = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(side) * side));
  if (record->edgeBrush == nullptr) {
    DisposeBaseImage(&image);
    return -1;
  }
  // Copies the image into a tight side-by-side array of 0 and 1. The source row stride is pitch,
  // which can be wider than side.
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      record->edgeBrush[y * side + x] = static_cast<const std::uint8_t*>(image.pixels)[y * image.pitch + x] != 0;
    }
  }
  DisposeBaseImage(&image);
  return 0;
}

// Fills the record of an existing handle. A -1 return leaves the partial record for the caller to
// destroy, and ReleaseFontRecord frees it. async is passed on to the glyph cache.
int InitFontRecord(const FontCreateSettings* settings, int handle, const char16_t* name, int size, int thickness,
                   int fontType, int charSet, int edgeSize, int italic, int async) {
  auto* record = reinterpret_cast<FontRecord*>(GetHandleRecord(handle));
  if (record == nullptr) return -1;
  if (fontType < 0) fontType = 0;
  // Negative values take the defaults: size 16, thickness 6, edge 1, type 0.
  if (size < 0) size = 16;
  if (thickness < 0) thickness = 6;
  if (edgeSize < 0) edgeSize = 1;
  int checkFace = 0;
  // The unsigned cast sends negative values beyond 7 as well. Such a value takes the library's
  // character set number, and the face is then checked by CreateFontWin.
  if (static_cast<unsigned>(charSet) > 7) {
    charSet = GetFontCharSetNumber();
    checkFace = 1;
  }
  // Types without the edge bit carry no edge. For example, type 2 with edge 3 gets edge 0.
  if ((fontType & 1) == 0) edgeSize = 0;
  // An 8-bit screen drops antialiasing. For example, type 3 becomes 1, and type 19 becomes 17.
  if (GraphScreenBitDepth() == 8) fontType &= ~2;
  // A font's cell is at least its size: a size or edge that cannot be
  // cached is refused before a face is looked for.
  if (!FontCellFits(size, edgeSize)) return -1;

  // The metrics are filled before CreateFontWin, which receives the record with its measures,
  // character set and face name already set.
  record->metrics = FontMetricsBlock{};
  record->metrics.size = static_cast<std::uint16_t>(size);
  record->metrics.thickness = static_cast<std::uint16_t>(thickness);
  record->metrics.italic = static_cast<std::uint8_t>(italic != 0);
  record->metrics.charSet = static_cast<std::uint16_t>(charSet);
  record->metrics.codeFormat = static_cast<std::uint16_t>(FontCodeFormatOfCharSet(charSet));
  record->fontType = fontType;
  record->edgeSize = edgeSize;
  record->spacing = 0;
  record->lostFlag = nullptr;
  record->fileFlag = 0;
  CopyFaceName(record->faceNameUtf16, name);
  // Only edges wider than 4 get a disc brush.
  if (edgeSize > 4 && BuildFontEdgeBrush(record) < 0) return -1;

  if (CreateFontWin(settings, record, checkFace) < 0) return -1;
  // The library-code copy of the face name is taken after CreateFontWin has run.
  TranscodeString(record->faceNameUtf16, -1, MD_CHARCODE_UTF16LE, record->faceName, sizeof(record->faceName),
                  GetLibraryCharCode());
  if (CreateFontGlyphCache(settings, record, async) < 0) {
    // The Windows font handle made just before is discarded here, since the glyph cache could not
    // be built.
    DiscardFontWinHandle(record);
    return -1;
  }
  return 0;
}

namespace {

// A creation job's parameters, in this order: the settings, the handle, the
// name (absent for the default face) and the six numbers. A null area only
// measures.
int PackFontCreateJob(void* area, const FontCreateSettings* settings, int handle, const char16_t* name, int size,
                      int thickness, int fontType, int charSet, int edgeSize, int italic) {
  // A null area only advances the cursor, so the same call first sizes the job and then fills it.
  // The order must match the unpacking in CreateFontHandleAsyncJob.
  int cursor = 0;
  PackAsyncParamBlock(area, &cursor, settings, static_cast<int>(sizeof(FontCreateSettings)));
  PackAsyncParamInt(area, &cursor, handle);
  PackAsyncParamString(area, &cursor, name);
  for (const int value : {size, thickness, fontType, charSet, edgeSize, italic}) {
    PackAsyncParamInt(area, &cursor, value);
  }
  return cursor;
}

// Ends the handle's load with the creation's result; a failed creation
// leaves no handle.
void EndFontCreateJob(int handle, int result) {
  // The result is stored before the load is ended. The handle is destroyed only after
  // EndHandleAsyncLoad, so a failed creation leaves no handle.
  if (HandleHeader* header = GetHandleRecord(handle)) header->AsyncResult = result < 0 ? -1 : 0;
  EndHandleAsyncLoad(handle);
  if (result < 0) DestroyHandle(handle);
}

void CreateFontHandleAsyncJob(AsyncLoadJob* job) {
  // Unpacks in packing order. numbers[0] to numbers[5] are size, thickness, type, character set,
  // edge and italic. Creation then runs with async set to 1.
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int cursor = 0;
  FontCreateSettings settings;
  // The settings are copied out of the parameter area into a local before use.
  std::memcpy(&settings, UnpackAsyncParamBlock(params, &cursor), sizeof(settings));
  const int handle = UnpackAsyncParamInt(params, &cursor);
  const char16_t* name = UnpackAsyncParamString(params, &cursor);
  int numbers[6];
  for (int& value : numbers) value = UnpackAsyncParamInt(params, &cursor);
  EndFontCreateJob(handle, InitFontRecord(&settings, handle, name, numbers[0], numbers[1], numbers[2], numbers[3],
                                          numbers[4], numbers[5], 1));
}

int PackFontFileJob(void* area, const FontCreateSettings* settings, int handle, const void* image, int size,
                    int edgeSize) {
  // Only the image's address is packed, as a 64-bit integer, not its bytes. The image must still
  // exist when the job runs.
  int cursor = 0;
  PackAsyncParamBlock(area, &cursor, settings, static_cast<int>(sizeof(FontCreateSettings)));
  PackAsyncParamInt(area, &cursor, handle);
  PackAsyncParamInt64(area, &cursor, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(image)));
  PackAsyncParamInt(area, &cursor, size);
  PackAsyncParamInt(area, &cursor, edgeSize);
  return cursor;
}

void CreateFontFromDataFileAsyncJob(AsyncLoadJob* job) {
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int cursor = 0;
  FontCreateSettings settings;
  std::memcpy(&settings, UnpackAsyncParamBlock(params, &cursor), sizeof(settings));
  const int handle = UnpackAsyncParamInt(params, &cursor);
  // Turns the packed integer back into the image address.
  const auto* image = reinterpret_cast<const void*>(static_cast<std::intptr_t>(UnpackAsyncParamInt64(params, &cursor)));
  const int size = UnpackAsyncParamInt(params, &cursor);
  const int edgeSize = UnpackAsyncParamInt(params, &cursor);
  EndFontCreateJob(handle, LoadFontDataFile(&settings, handle, image, size, edgeSize, 1));
}

// Queues a packed creation job for the handle, which stays loading until the
// job has run (graph loading's machinery: the first use of the handle runs a
// job not yet taken and waits for it). The handle, or -1 (handle destroyed).
template <typename Pack>
int QueueFontCreateJob(int handle, AsyncLoadJobFunction body, Pack pack) {
  // pack(nullptr) returns the size needed, and the second call writes into the job's area. On
  // either failure the handle is destroyed, so -1 always means no handle is left.
  AsyncLoadJob* job = AllocateAsyncLoadJob(pack(nullptr));
  if (job == nullptr) {
    DestroyHandle(handle);
    return -1;
  }
  pack(AsyncLoadJobParams(job));
  job->Function = body;
  // The job is tied to exactly one handle, the new font.
  if (QueueHandleAsyncLoadJob(job, &handle, 1) < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

}  // namespace

// reuseHandle is passed on to CreateHandle. With async set, the handle comes back at once with its
// load pending, and GetFontRecord completes it on first use.
int CreateFontHandleCore(const FontCreateSettings* settings, const char16_t* name, int size, int thickness,
                         int fontType, int charSet, int edgeSize, int italic, int reuseHandle, int async) {
  if (!FontSystem.running) return -1;
  // Waits while the main window is inactive before a handle is made.
  if (!IsMainWindowActive()) WaitWhileInactive();
  const int handle = CreateHandle(HANDLETYPE_FONT, 0, reuseHandle);
  if (handle == -1) return -1;
  if (async) {
    // The lambda is called only inside QueueFontCreateJob, before this function returns, while the
    // parameters it references still exist.
    return QueueFontCreateJob(handle, CreateFontHandleAsyncJob, [&](void* area) {
      return PackFontCreateJob(area, settings, handle, name, size, thickness, fontType, charSet, edgeSize, italic);
    });
  }
  if (InitFontRecord(settings, handle, name, size, thickness, fontType, charSet, edgeSize, italic, 0) < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

// Follows the same paths as CreateFontHandleCore, but the record is filled by LoadFontDataFile
// from the image.
int CreateFontFromDataFileImage(const FontCreateSettings* settings, const void* image, int size, int edgeSize,
                                int reuseHandle, int async) {
  if (!FontSystem.running) return -1;
  if (!IsMainWindowActive()) WaitWhileInactive();
  const int handle = CreateHandle(HANDLETYPE_FONT, 0, reuseHandle);
  if (handle == -1) return -1;
  if (async) {
    return QueueFontCreateJob(handle, CreateFontFromDataFileAsyncJob, [&](void* area) {
      return PackFontFileJob(area, settings, handle, image, size, edgeSize);
    });
  }
  if (LoadFontDataFile(settings, handle, image, size, edgeSize, 0) < 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

int CreateFontToHandle(const char* name, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int reuseHandle) {
  FontCreateSettings settings;
  CaptureFontCreateSettings(&settings);
  // A NULL name passes NULL on, which PackFontCreateJob treats as the default face.
  if (name == nullptr) {
    return CreateFontHandleCore(&settings, nullptr, size, thickness, fontType, charSet, edgeSize, italic,
                                reuseHandle, LibrarySystem.asyncLoadEnabled);
  }
  // The name is converted from the library character code. wide outlives the call, so its buffer
  // stays valid throughout.
  const std::u16string wide = ToUtf16(name, GetLibraryCharCode());
  return CreateFontHandleCore(&settings, wide.c_str(), size, thickness, fontType, charSet, edgeSize, italic,
                              reuseHandle, LibrarySystem.asyncLoadEnabled);
}

FontRecord* GetFontRecord(int handle) {
  // Returns NULL until the font type is registered.
  if (!HandleTypeTable[HANDLETYPE_FONT].Initialized) return nullptr;
  // FONT_DEFAULT_HANDLE is an alias. It resolves to the real default handle, and the default font
  // is created first if none exists.
  if (handle == FONT_DEFAULT_HANDLE) {
    if (EnsureDefaultFont() < 0) return nullptr;
    handle = FontSystem.defaultHandle;
  }
  // Rejects -1 and any handle whose type bits are not the font type.
  if (handle < 0 || (handle & HANDLE_TYPE_MASK) != (HANDLETYPE_FONT << HANDLE_TYPE_SHIFT)) return nullptr;
  auto* record = reinterpret_cast<FontRecord*>(GetHandleRecord(handle));
  // A record whose AsyncLoadCount is positive is still being created.
  if (record == nullptr || record->header.AsyncLoadCount <= 0) return record;
  // A creation job not yet taken runs now; the wait and the look-up after it
  // decide (a failed creation has destroyed the handle).
  const int job = record->header.AsyncJobIndex;
  // Runs the job here only on the main thread. Elsewhere the wait alone decides.
  if (job >= 0 && IsMainThread()) RunAsyncLoadJobNow(job);
  if (WaitHandleAsyncLoad(handle) < 0) return nullptr;
  // The record is looked up again after the wait, because a failed job destroys the handle.
  return reinterpret_cast<FontRecord*>(GetHandleRecord(handle));
}

int DeleteFontToHandle(int handle) {
  // Refuses the default alias. GetFontRecord runs first, so a pending creation is finished before
  // the handle is destroyed.
  if (GetFontRecord(handle) == nullptr || handle == FONT_DEFAULT_HANDLE) return -1;
  return DestroyHandle(handle);
}

int GetFontHandleSize(int handle) {
  const FontRecord* record = GetFontRecord(handle);
  return record != nullptr ? record->metrics.size : -1;
}

int GetFontCharSpacing(int handle) {
  const FontRecord* record = GetFontRecord(handle);
  return record != nullptr ? record->spacing : -1;
}

int GetFontTextureCacheFlag(int handle) {
  const FontRecord* record = GetFontRecord(handle);
  return record != nullptr ? record->textureCacheFlag : -1;
}

int IsFontHandleAlive(int handle) { return GetFontRecord(handle) != nullptr ? 1 : 0; }

int GetFontHandleInfo(char16_t* nameOut, int* sizeOut, int* thicknessOut, int handle, int* typeOut,
                      int* charSetOut, int* edgeSizeOut, int* italicOut) {
  const FontRecord* record = GetFontRecord(handle);
  if (record == nullptr) return -1;
  if (nameOut != nullptr) CopyWideString(nameOut, record->faceNameUtf16);
  if (sizeOut != nullptr) *sizeOut = record->metrics.size;
  if (thicknessOut != nullptr) *thicknessOut = record->metrics.thickness;
  if (typeOut != nullptr) *typeOut = record->fontType;
  if (charSetOut != nullptr) *charSetOut = record->metrics.charSet;
  if (edgeSizeOut != nullptr) *edgeSizeOut = record->edgeSize;
  if (italicOut != nullptr) *italicOut = record->metrics.italic;
  return 0;
}

int GetFontCharCodeFormat(int handle) {
  const FontRecord* record = GetFontRecord(handle);
  if (record == nullptr) return -1;
  // 0xFFFF means the font has no code format of its own, and the library character code is used
  // instead.
  return record->metrics.codeFormat != 0xFFFF ? record->metrics.codeFormat : GetLibraryCharCode();
}

int SetFontCharSpacing(int spacing, int handle) {
  FontRecord* record = GetFontRecord(handle);
  if (record == nullptr) return -1;
  record->spacing = spacing;
  return 0;
}

// A record holds one flag, so a second attach replaces the first. The flag is 0 now and is set to
// 1 by ReleaseFontRecord.
int AttachFontLostFlag(int handle, std::int32_t* flag) {
  FontRecord* record = GetFontRecord(handle);
  if (record == nullptr) return -1;
  record->lostFlag = flag;
  if (flag != nullptr) *flag = 0;
  return 0;
}

int AddFontImageGlyph(int handle, const char* character, int graph, int drawX, int drawY, int advance) {
  const int format = GetFontCharCodeFormat(handle);
  if (format < 0 || character == nullptr) return -1;
  // Only the first character is converted. Its byte count is divided by the unit size to give
  // units. For example, a 3-byte UTF-8 character is 3 units, and a UTF-16 surrogate pair of 4
  // bytes is 2 units.
  const int bytes = MeasureCharBytes(character, format);
  if (bytes <= 0) return -1;
  const std::u16string wide = ToUtf16(character, format, bytes / GetCharCodeUnitSize(format));
  return AddFontImageGlyphUtf16(handle, wide.c_str(), graph, drawX, drawY, advance);
}

int AddFontImageGlyphUtf16(int handle, const char16_t* character, int graph, int drawX, int drawY, int advance) {
  FontRecord* record = GetFontRecord(handle);
  if (record == nullptr || character == nullptr) return -1;
  int size = 0;
  // Only the first code point is used, one unit or a surrogate pair.
  const std::uint32_t code = ReadUtf16CharCode(character, MD_CHARCODE_UTF16LE, &size);
  FontGlyphEntry* entry = nullptr;
  // An entry with the same code and no variation selector is reused, so adding a character twice
  // replaces the earlier glyph.
  for (int i = 0; i < record->imageGlyphCount; ++i) {
    if (record->imageGlyphs[i].code == code && record->imageGlyphs[i].variationSelector == 0) {
      entry = &record->imageGlyphs[i];
      break;
    }
  }
  if (entry == nullptr) {
    // A new entry is refused once FONT_IMAGE_GLYPH_MAX entries exist.
    if (record->imageGlyphCount >= FONT_IMAGE_GLYPH_MAX) return -1;
    entry = &record->imageGlyphs[record->imageGlyphCount++];
  }
  int width = 0, height = 0;
  // An unknown graph leaves width and height at 0.
  if (GraphRecord* graphRecord = LookupGraphRecord(graph, 0)) {
    width = graphRecord->width;
    height = graphRecord->height;
  }
  *entry = FontGlyphEntry{};
  entry->code = code;
  entry->valid = 1;
  entry->imageGlyph = 1;
  entry->drawX = static_cast<std::int16_t>(drawX);
  entry->drawY = static_cast<std::int16_t>(drawY);
  entry->advance = static_cast<std::int16_t>(advance);
  entry->width = static_cast<std::uint16_t>(width);
  entry->height = static_cast<std::uint16_t>(height);
  entry->slot = graph;
  return 0;
}

// ---- system ----

int StartupFontSystem() {
  // Starting twice is refused.
  if (FontSystem.running) return -1;
  if (RegisterHandleType(HANDLETYPE_FONT, static_cast<int>(sizeof(FontRecord)), FONT_HANDLE_MAX, InitFontRecordSlot,
                         ReleaseFontRecord, DumpFontHandleInfo, u"Font") != 0) {
    return -1;
  }
  DefaultFontSettings& d = DefaultFont;
  // The kept values apply once. The flag is cleared here, so a later start resets every value not
  // set before start-up.
  if (d.keptAcrossModeChange) {
    d.keptAcrossModeChange = 0;
  } else {
    if (!d.nameSet) d.name[0] = 0;
    if (!d.typeSet) d.type = 0;
    if (!d.sizeSet) d.size = 16;
    if (!d.thicknessSet) d.thickness = 6;
    if (!d.charSetSet) {
      // A character set not given before start-up is taken from the system, and charSetChanged is
      // raised.
      d.charSet = GetFontCharSetNumber();
      d.charSetChanged = 1;
    }
    if (!d.edgeSet) d.edgeSize = 1;
    if (!d.italicSet) d.italic = 0;
    if (!d.spacingSet) d.spacing = 0;
  }
  BuildFontLookupTables();
  // running must be set before ResetAllFontHandles, because CreateDefaultFont returns -1 while the
  // system is not running.
  FontSystem.running = 1;
  FontSystem.defaultHandle = -1;
  ResetAllFontHandles(0);
  return 0;
}

// Deletes every font handle, including the default. Unless ending is set, the default font is then
// made again.
int ResetAllFontHandles(int ending) {
  AddLogTextUTF16(u"フォントの初期化を行います\n");
  IncreaseLogIndent();
  DeleteAllHandlesOfType(HANDLETYPE_FONT, nullptr);
  FontSystem.defaultHandle = -1;
  FontSystem.builtIn = 0;
  if (!ending) CreateDefaultFont();
  DecreaseLogIndent();
  AddLogTextUTF16(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

// Despite deleting all handles, this leaves a fresh default font, because it calls
// ResetAllFontHandles with ending set to 0.
int DeleteAllFontHandles() { return ResetAllFontHandles(0); }

int TerminateFontSystem() {
  if (!FontSystem.running) return -1;
  // ending is set to 1, so no default font is made. The handles are gone before their type is
  // unregistered.
  ResetAllFontHandles(1);
  UnregisterHandleType(HANDLETYPE_FONT);
  ReleaseBuiltinFontData();
  ReleaseFontScreens();
  FontSystem.running = 0;
  FontSystem.defaultHandle = -1;
  return 0;
}

int RebuildAllFonts() {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_FONT];
  if (!info.Initialized) return -1;
  // Walks only the occupied range of slots, and never past MaxCount.
  for (int index = info.LowestSlot; index <= info.HighestSlot && index < info.MaxCount; ++index) {
    auto* record = reinterpret_cast<FontRecord*>(info.Slots[index]);
    if (record == nullptr) continue;
    const int handle = record->header.Handle;
    const int edge = record->edgeSize;
    const int spacing = record->spacing;
    // The face name or the file image is copied out before DestroyHandle frees the record. Only
    // the measures, the face or image, the edge and the spacing carry over to the new record.
    std::vector<std::uint8_t> image;
    char16_t name[256];
    const int fileFont = record->fileFlag;
    const int size = record->metrics.size, thickness = record->metrics.thickness, type = record->fontType,
              charSet = record->metrics.charSet, italic = record->metrics.italic;
    if (fileFont) {
      image.assign(record->fileImage, record->fileImage + record->fileImageSize);
    } else {
      CopyFaceName(name, record->faceNameUtf16);
    }
    // The default is detected before DestroyHandle, comparing the old handle value with
    // defaultHandle.
    const int wasDefault = handle == FontSystem.defaultHandle;
    DestroyHandle(handle);
    FontCreateSettings settings;
    CaptureFontCreateSettings(&settings);
    WaitIfWindowInactive();
    // Asks for the same handle value back, so handles held by callers stay valid. A failure leaves
    // the slot empty.
    const int again = CreateHandle(HANDLETYPE_FONT, 0, handle);
    if (again == -1) continue;
    const int result = fileFont ? LoadFontDataFile(&settings, again, image.data(), static_cast<int>(image.size()),
                                                   edge, 0)
                                : InitFontRecord(&settings, again, name, size, thickness, type, charSet, edge,
                                                 italic, 0);
    if (result < 0) {
      DestroyHandle(again);
      continue;
    }
    SetFontCharSpacing(spacing, again);
    // A rebuilt default becomes the default again, with the delete watch set on the new handle.
    if (wasDefault) {
      FontSystem.defaultHandle = again;
      SetHandleDeleteWatch(again, &FontSystem.defaultHandle);
    }
  }
  return 0;
}

// ---- the default font ----

int IsDefaultFontBuiltIn() { return FontSystem.builtIn; }

// Makes the default font from DefaultFont, keeping the existing one when nothing relevant has
// changed. Negative values are clamped; for example, size -1 becomes 16. The edge applies only
// when type bit 0 is set.
int CreateDefaultFont() {
  if (!FontSystem.running) return -1;
  const DefaultFontSettings& d = DefaultFont;
  const int type = d.type < 0 ? 0 : d.type;
  const int size = d.size < 0 ? 16 : d.size;
  const int thickness = d.thickness < 0 ? 6 : d.thickness;
  const int edge = (type & 1) ? (d.edgeSize < 0 ? 1 : d.edgeSize) : 0;
  if (FontSystem.defaultHandle != -1) {
    FontRecord* record = reinterpret_cast<FontRecord*>(GetHandleRecord(FontSystem.defaultHandle));
    if (record != nullptr) {
      // A built-in default is kept as it is while its graphs exist, even if the settings have
      // changed.
      if (FontSystem.builtIn && BuiltinFontGraphsExist()) return 0;
      // An empty wanted name matches any face.
      const bool sameName = d.name[0] == 0 || CompareWideString(d.name, record->faceNameUtf16) == 0;
      if (!FontSystem.builtIn && sameName && record->fontType == type && record->metrics.size == size &&
          record->metrics.thickness == thickness && record->metrics.italic == (d.italic != 0) &&
          (!(type & 1) || record->edgeSize == edge) && !DefaultFont.charSetChanged) {
        return 0;
      }
      DestroyHandle(FontSystem.defaultHandle);
    }
    FontSystem.defaultHandle = -1;
  }
  FontCreateSettings settings;
  CaptureFontCreateSettings(&settings);
  WaitIfWindowInactive();
  int handle = CreateHandle(HANDLETYPE_FONT, 0, -1);
  // Cleared before the attempt, so a failed attempt does not keep forcing rebuilds.
  DefaultFont.charSetChanged = 0;
  if (handle != -1) {
    if (InitFontRecord(&settings, handle, d.name, size, thickness, type, d.charSet, edge, d.italic, 0) == 0) {
      FontSystem.defaultHandle = handle;
      FontSystem.builtIn = 0;
      SetFontCharSpacing(d.spacing, handle);
      SetHandleDeleteWatch(handle, &FontSystem.defaultHandle);
      return 0;
    }
    DestroyHandle(handle);
  }
  // Falls back to the built-in font when the asked-for face cannot be made, and builtIn becomes 1.
  handle = CreateBuiltinFont(&settings);
  if (handle < 0) return -1;
  FontSystem.defaultHandle = handle;
  FontSystem.builtIn = 1;
  SetHandleDeleteWatch(handle, &FontSystem.defaultHandle);
  return 0;
}

// Returns the default handle value, creating the font if needed, or -1.
int EnsureDefaultFont() {
  if (!FontSystem.running) return -1;
  if (FontSystem.defaultHandle == -1 && CreateDefaultFont() < 0) return -1;
  return FontSystem.defaultHandle;
}

int SetDefaultFontNameUtf16(const char16_t* name, int charSet) {
  CopyFaceName(DefaultFont.name, name);
  // Marks the name as set before start-up only when the system is not running.
  DefaultFont.nameSet = !FontSystem.running;
  if (charSet != DefaultFont.charSet) {
    DefaultFont.charSet = charSet;
    DefaultFont.charSetChanged = 1;
    DefaultFont.charSetSet = !FontSystem.running;
  }
  // The result of CreateDefaultFont is ignored, and the return is 0 either way.
  return FontSystem.running ? (CreateDefaultFont(), 0) : 0;
}

int SetDefaultFontName(const char* name, int charSet) {
  if (name == nullptr) return SetDefaultFontNameUtf16(nullptr, charSet);
  const std::u16string wide = ToUtf16(name, GetLibraryCharCode());
  return SetDefaultFontNameUtf16(wide.c_str(), charSet);
}

int SetDefaultFontType(int type) {
  // Only -1 becomes 0. Other negative values are stored as given and clamped later by
  // CreateDefaultFont.
  DefaultFont.type = type == -1 ? 0 : type;
  DefaultFont.typeSet = !FontSystem.running;
  if (FontSystem.running) CreateDefaultFont();
  return 0;
}

int SetDefaultFontSize(int size) {
  DefaultFont.size = size == -1 ? 16 : size;
  DefaultFont.sizeSet = !FontSystem.running;
  if (FontSystem.running) CreateDefaultFont();
  return 0;
}

int SetDefaultFontThickness(int thickness) {
  DefaultFont.thickness = thickness == -1 ? 6 : thickness;
  DefaultFont.thicknessSet = !FontSystem.running;
  if (FontSystem.running) CreateDefaultFont();
  return 0;
}

int SetDefaultFontCharSpacing(int spacing) {
  // While running, the default font is made or refreshed first, so a handle exists to take the
  // spacing. spacingSet is left unchanged in this branch.
  if (FontSystem.running) {
    CreateDefaultFont();
    DefaultFont.spacing = spacing;
    SetFontCharSpacing(spacing, FontSystem.defaultHandle);
  } else {
    DefaultFont.spacing = spacing;
    DefaultFont.spacingSet = 1;
  }
  return 0;
}

int SetDefaultFontParams(const char* name, int size, int thickness, int type, int charSet, int edgeSize,
                         int italic) {
  // An edge wider than 1 forces the edge bit on. For example, type 2 with edge 3 is stored as type
  // 3.
  if (type < 0) type = 0;
  if (edgeSize > 1) type |= 1;
  DefaultFontSettings& d = DefaultFont;
  d.type = type;
  d.size = size < 0 ? 16 : size;
  d.thickness = thickness < 0 ? 6 : thickness;
  d.edgeSize = edgeSize < 0 ? 1 : edgeSize;
  d.italic = italic;
  if (charSet != d.charSet) {
    d.charSet = charSet;
    d.charSetChanged = 1;
  }
  // A NULL name stores an empty face, which matches any face in CreateDefaultFont.
  const std::u16string wide = name != nullptr ? ToUtf16(name, GetLibraryCharCode()) : std::u16string();
  CopyFaceName(d.name, wide.c_str());
  if (!FontSystem.running) {
    // Before start-up, every value here except spacing is marked as set for StartupFontSystem to
    // keep.
    d.nameSet = d.sizeSet = d.thicknessSet = d.typeSet = d.charSetSet = d.edgeSet = d.italicSet = 1;
    return 0;
  }
  CreateDefaultFont();
  return 0;
}

// ---- the default font across a screen-mode change ----

namespace {

// The default font as RememberDefaultFont found it, until ReapplyDefaultFont uses it.
struct KeptDefaultFont {
  // kept is 1 from a successful RememberDefaultFont until ReapplyDefaultFont uses it. ownMeasures
  // is 0 when the default was the built-in font; the face and measures are then not recorded.
  int kept = 0;
  int ownMeasures = 0;  // the face and measures below are the font's own
  char16_t name[256] = {};
  int size = 0, thickness = 0, type = 0, charSet = 0, edgeSize = 0, italic = 0, spacing = 0;
};
KeptDefaultFont KeptDefault;

}  // namespace

int RememberDefaultFont() {
  KeptDefaultFont& k = KeptDefault;
  // kept is cleared first, so a failed call leaves nothing for ReapplyDefaultFont to use.
  k.kept = 0;
  if (!FontSystem.running || FontSystem.defaultHandle == -1) return -1;
  const FontRecord* record = GetFontRecord(FontSystem.defaultHandle);
  if (record == nullptr) return -1;
  // The built-in font stands in for the font the settings ask for: those settings stay
  // as they are, not the bitmap font's own measures.
  k.ownMeasures = FontSystem.builtIn ? 0 : 1;
  if (k.ownMeasures) {
    CopyFaceName(k.name, record->faceNameUtf16);
    k.size = record->metrics.size;
    k.thickness = record->metrics.thickness;
    k.type = record->fontType;
    k.charSet = record->metrics.charSet;
    k.edgeSize = record->edgeSize;
    k.italic = record->metrics.italic;
  }
  // The spacing is kept even for the built-in font.
  k.spacing = record->spacing;
  k.kept = 1;
  return 0;
}

int ReapplyDefaultFont() {
  KeptDefaultFont& k = KeptDefault;
  // A second call without a new RememberDefaultFont returns -1.
  if (!k.kept) return -1;
  k.kept = 0;
  // Kept for the next start only, not as settings made before start-up: a later start
  // of the library begins from its own defaults again.
  DefaultFontSettings& d = DefaultFont;
  if (k.ownMeasures) {
    CopyFaceName(d.name, k.name);
    d.size = k.size;
    d.thickness = k.thickness;
    d.type = k.type;
    d.edgeSize = k.edgeSize;
    d.italic = k.italic;
    // A different character set raises charSetChanged, so the next default font is built again.
    if (k.charSet != d.charSet) {
      d.charSet = k.charSet;
      d.charSetChanged = 1;
    }
  }
  d.spacing = k.spacing;
  // Takes effect at the next StartupFontSystem, which consumes this flag and then keeps every
  // value. The *Set flags are left untouched.
  d.keptAcrossModeChange = 1;
  return 0;
}

// ---- measuring and small services ----

int MeasureUtf16TextWidth(const char16_t* text, int length, int limit, int font, int vertical) {
  // Unscaled measuring, with an x scale of 1.0.
  return MeasureScaledUtf16TextWidth(1.0, text, length, limit, font, vertical);
}

int MeasureScaledUtf16TextWidth(double xScale, const char16_t* text, int length, int limit, int font,
                                int vertical) {
  FontRecord* record = GetFontRecord(font);
  if (record == nullptr) return -1;
  if (text == nullptr) return 0;
  // A length of 0 means the whole string, capped by limit when limit is 0 or more. For example, 10
  // units with limit 4 measure 4. A non-zero length ignores limit.
  if (length == 0) {
    length = static_cast<int>(std::char_traits<char16_t>::length(text));
    if (limit >= 0 && length > limit) length = limit;
  }
  // Calls the drawing core with zeros and nulls for its drawing arguments; its result is returned
  // as the width.
  return DrawFontTextCore(0, 0, 0, text, 0, nullptr, nullptr, record, 0, length, vertical, nullptr, nullptr, xScale);
}

int MeasureTextWidthWithFont(const char* text, int length, int font, int vertical) {
  const int format = GetFontCharCodeFormat(font);
  if (format < 0) return -1;
  if (text == nullptr) return 0;
  std::u16string wide;
  // A length of 0 or more counts characters, not bytes. The walk stops early at a zero code. For
  // example, UTF-8 "aé" with length 2 covers 1 + 2 = 3 bytes, which is 3 units at unit size 1.
  if (length >= 0) {
    // At most `length` characters of the string.
    const int unit = GetCharCodeUnitSize(format);
    int offset = 0;
    for (int i = 0; i < length; ++i) {
      int bytes = 0;
      if (ReadCharCode(text + offset, format, &bytes) == 0 || bytes <= 0) break;
      offset += bytes;
    }
    wide = ToUtf16(text, format, offset / unit);
  } else {
    wide = ToUtf16(text, format);
  }
  // The converted text is measured whole: length 0 and no limit.
  return MeasureUtf16TextWidth(wide.c_str(), 0, -1, font, vertical);
}

int MeasureTextWidth(const char* text, int length, int vertical) {
  return MeasureTextWidthWithFont(text, length, FONT_DEFAULT_HANDLE, vertical);
}

int IsFontNameInstalled(const char* name, int charSet) {
  if (name == nullptr) return 0;
  const std::u16string wide = ToUtf16(name, GetLibraryCharCode());
  // A negative charSet searches without a character set filter. Any non-zero count from the
  // enumeration gives 1.
  return EnumFontNames(nullptr, 0, 0, charSet >= 0 ? 1 : 0, charSet, wide.c_str(), 1) != 0 ? 1 : 0;
}

// Reads one code point from UTF-16 in either byte order. A unit outside 0xD800 to 0xDBFF,
// including 0, is returned alone with a size of 2 bytes. A high surrogate is combined with the low
// 10 bits of the next unit. For example, D83D DE00 gives 0x3D * 1024 + 0x200 + 0x10000 = 0x1F600,
// with a size of 4.
std::uint32_t ReadUtf16CharCode(const void* text, int format, int* sizeOut) {
  const auto* bytes = static_cast<const std::uint8_t*>(text);
  const bool big = format == MD_CHARCODE_UTF16BE;
  auto unit = [&](int i) -> std::uint32_t {
    return big ? (static_cast<std::uint32_t>(bytes[i * 2]) << 8) | bytes[i * 2 + 1]
               : bytes[i * 2] | (static_cast<std::uint32_t>(bytes[i * 2 + 1]) << 8);
  };
  const std::uint32_t first = unit(0);
  if (first == 0 || first < 0xD800 || first > 0xDBFF) {
    if (sizeOut != nullptr) *sizeOut = 2;
    return first;
  }
  const std::uint32_t second = unit(1);
  if (sizeOut != nullptr) *sizeOut = 4;
  return ((first & 0x3FF) * 1024 + (second & 0x3FF)) + 0x10000;
}

}  // namespace MdLib
