// The graph filter dispatcher: handle checks, clipping, the parameter record
// built from the variable arguments, the passes the back end asks for, the
// work images every CPU operation reads and writes, and the back-end
// dispatch with the software back end's answers.
//
// The one decision that shapes it: a CPU operation always works on ARGB8
// copies of exactly the clipped rectangle, read once and written once, so
// the operations never see graph formats, texture pieces or the screen.
#include "MdGraphFilter.h"

#include <cstring>

#include "MdBaseImageDraw.h"
#include "MdGraphFilterWork.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"

namespace MdLib {

// Shader handles for the filters, one int32 per slot; ResetFilterShaderHandles marks every slot as
// empty.
std::int32_t FilterShaderHandleTable[FILTER_SHADER_HANDLE_NUM] = {};

int ResetFilterShaderHandles() {
  // Filling every byte with 0xFF sets every signed 32-bit entry to -1, whatever the table's
  // length. The function always returns 0.
  std::memset(FilterShaderHandleTable, 0xFF, sizeof(FilterShaderHandleTable));
  return 0;
}

// ---- back-end dispatch ----

namespace {

// Picks the hook table by GraphicsApiType: 1 selects the Direct3D 9 hooks and 2 the Direct3D 11
// hooks. Any other value gives nullptr, and the dispatch functions below then take their software
// answers.
const GraphicsBackEndHooks* FilterBackEnd() {
  if (GraphicsApiType == 1) return &Direct3D9BackEnd;
  if (GraphicsApiType == 2) return &Direct3D11BackEnd;
  return nullptr;
}

// Entry is a pointer to a function-pointer member of GraphicsBackEndHooks, and the arguments are
// forwarded unchanged. With no back end, or a back end that leaves the entry null, nothing runs
// and the result is 0, the same value a successful hook returns.
template <auto Entry, typename... Args>
int DispatchOperation(Args... args) {
  const GraphicsBackEndHooks* backEnd = FilterBackEnd();
  if (backEnd == nullptr || backEnd->*Entry == nullptr) return 0;
  return (backEnd->*Entry)(args...);
}

}  // namespace

// A back end that supplies filterRectBltSetup decides the passes itself. Otherwise the software
// answer is always one pass.
int DispatchFilterRectBltSetup(GraphFilterContext* context, const GraphFilterParams* params) {
  const GraphicsBackEndHooks* backEnd = FilterBackEnd();
  if (backEnd != nullptr && backEnd->filterRectBltSetup != nullptr) return backEnd->filterRectBltSetup(context, params);
  // The CPU blur filters both directions in one call, so it runs once.
  const bool blur = context->blendFlag == 0 && context->type == GRAPH_FILTER_GAUSS;
  context->passCount = 1;
  // The work target flag is set for a CPU blur, or when the source corner and the destination
  // position differ. For example, left 10, top 0 with destX 10, destY 0 gives 0 for a non-blur
  // type, while destX 20 gives 1.
  context->workTargetFlag = blur || context->left != context->destX || context->top != context->destY ? 1 : 0;
  return 0;
}

// Without a back-end hook, *sourceHandle is left as the caller passed it. The pass target becomes
// the context's target handle.
int DispatchFilterDrawPass(GraphFilterContext* context, int* sourceHandle, int* targetHandle) {
  const GraphicsBackEndHooks* backEnd = FilterBackEnd();
  if (backEnd != nullptr && backEnd->filterDrawPass != nullptr) {
    return backEnd->filterDrawPass(context, sourceHandle, targetHandle);
  }
  *targetHandle = context->targetHandle;
  return 0;
}

int DispatchFilterRestoreDrawParams() { return DispatchOperation<&GraphicsBackEndHooks::filterRestoreDrawParams>(); }

int DispatchFilterCopyBack(GraphFilterContext* context, int lastTarget, int lastResult) {
  return DispatchOperation<&GraphicsBackEndHooks::filterCopyBack>(context, lastTarget, lastResult);
}
// This wrapper and each one after it only forward to the matching hook. When the hook is absent
// they return 0 without touching the context.
int DispatchFilterMono(GraphFilterContext* context, float cb, float cr) {
  return DispatchOperation<&GraphicsBackEndHooks::filterMono>(context, cb, cr);
}
int DispatchFilterGauss(GraphFilterContext* context, int kernel, float strength, const float* weights) {
  return DispatchOperation<&GraphicsBackEndHooks::filterGauss>(context, kernel, strength, weights);
}
int DispatchFilterDownScale(GraphFilterContext* context, int divisor) {
  return DispatchOperation<&GraphicsBackEndHooks::filterDownScale>(context, divisor);
}
int DispatchFilterBrightClip(GraphFilterContext* context, int compare, float threshold, int fillFlag,
                             const ColorF* fillColor, int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::filterBrightClip>(context, compare, threshold, fillFlag, fillColor,
                                                                     premultiplied);
}
int DispatchFilterBrightScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::filterBrightScale>(context, minimum, maximum, premultiplied);
}
int DispatchFilterHsb(GraphFilterContext* context, int hueType, float hue, float saturation, float brightness,
                      int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::filterHsb>(context, hueType, hue, saturation, brightness,
                                                              premultiplied);
}
int DispatchFilterInvert(GraphFilterContext* context, int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::filterInvert>(context, premultiplied);
}
int DispatchFilterLevel(GraphFilterContext* context, float minimum, float maximum, float gamma, float outMin,
                        float outMax, int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::filterLevel>(context, minimum, maximum, gamma, outMin, outMax,
                                                                premultiplied);
}
int DispatchFilterTwoColor(GraphFilterContext* context, float threshold, const ColorF* low, const ColorF* high,
                           int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::filterTwoColor>(context, threshold, low, high, premultiplied);
}
int DispatchFilterGradientMap(GraphFilterContext* context, int gradientGraph, int reverse, int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::filterGradientMap>(context, gradientGraph, reverse, premultiplied);
}
int DispatchFilterReplacement(GraphFilterContext* context, std::uint32_t find, std::uint32_t put,
                              int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::filterReplacement>(context, find, put, premultiplied);
}
int DispatchFilterPremulAlpha(GraphFilterContext* context) {
  return DispatchOperation<&GraphicsBackEndHooks::filterPremulAlpha>(context);
}
int DispatchFilterInterpAlpha(GraphFilterContext* context) {
  return DispatchOperation<&GraphicsBackEndHooks::filterInterpAlpha>(context);
}
int DispatchFilterYuvToRgb(GraphFilterContext* context, int uvGraph) {
  return DispatchOperation<&GraphicsBackEndHooks::filterYuvToRgb>(context, uvGraph);
}
int DispatchFilterBicubic(GraphFilterContext* context, int param1, int param2) {
  return DispatchOperation<&GraphicsBackEndHooks::filterBicubic>(context, param1, param2);
}
int DispatchFilterLanczos3(GraphFilterContext* context, int param1, int param2) {
  return DispatchOperation<&GraphicsBackEndHooks::filterLanczos3>(context, param1, param2);
}
int DispatchFilterSsao(GraphFilterContext* context, int int1, const float* reals4, int int2, float real5, int int3) {
  return DispatchOperation<&GraphicsBackEndHooks::filterSsao>(context, int1, reals4, int2, real5, int3);
}
int DispatchFilterFloatColorScale(GraphFilterContext* context, const ColorF* scales2) {
  return DispatchOperation<&GraphicsBackEndHooks::filterFloatColorScale>(context, scales2);
}
int DispatchBlendBasic(GraphFilterContext* context, int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::blendBasic>(context, premultiplied);
}
int DispatchBlendRgbaMix(GraphFilterContext* context, int selectR, int selectG, int selectB, int selectA,
                         int premultiplied) {
  return DispatchOperation<&GraphicsBackEndHooks::blendRgbaMix>(context, selectR, selectG, selectB, selectA,
                                                                 premultiplied);
}

// ---- work images ----

namespace {

// Disposes pixels only when there are some, then zeroes the record. A second call on the same
// image, or a call on a never-filled image, therefore does nothing.
void ReleaseImage(BASEIMAGE* image) {
  if (image->pixels != nullptr) DisposeBaseImage(image);
  *image = BASEIMAGE{};
}

// Writes the intersection of a and b into *out and reports whether it is non-empty. Example: a
// {0,0,256,256} and b {200,100,400,300} give {200,100,256,256}, which is true. Rectangles that
// only share an edge give left == right, which is false.
bool Overlap(const BaseImageRect& a, const BaseImageRect& b, BaseImageRect* out) {
  out->left = a.left > b.left ? a.left : b.left;
  out->top = a.top > b.top ? a.top : b.top;
  out->right = a.right < b.right ? a.right : b.right;
  out->bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  return out->left < out->right && out->top < out->bottom;
}

}  // namespace

int ReadGraphRectToBaseImage(int graph, BASEIMAGE* image, const BaseImageRect* rect) {
  *image = BASEIMAGE{};
  GraphRecord* record = nullptr;
  // GRAPH_FILTER_SCREEN skips the record lookup. The screen is then read through the non-texture
  // branch below.
  if (graph != GRAPH_FILTER_SCREEN) {
    record = LookupGraphRecord(graph, 0);
    if (record == nullptr || record->source == nullptr) return -1;
  }
  BaseImageRect area{};
  // Without a rectangle, the whole graph as reported by QueryGraphSize is read.
  if (rect != nullptr) {
    area = *rect;
  } else {
    int width = 0, height = 0;
    if (QueryGraphSize(graph, &width, &height) < 0) return -1;
    area = BaseImageRect{0, 0, width, height};
  }
  // An empty or inverted rectangle fails before anything is allocated.
  if (area.right <= area.left || area.bottom <= area.top) return -1;
  BASEIMAGE out{};
  if (CreateARGB8BaseImage(area.right - area.left, area.bottom - area.top, &out) < 0 || out.pixels == nullptr) {
    ReleaseImage(&out);
    return -1;
  }

  // A texture graph is split into tile pieces. Each piece that overlaps the area is locked and
  // copied separately, while any other graph is locked once for the whole area.
  if (record != nullptr && record->source->format.isTexture) {
    // A texture graph: each piece the rectangle touches is locked and
    // copied on its own.
    const GraphTileDrawInfo* pieces = GraphTilePieces(record);
    for (int i = 0; i < record->tileInfoCount; ++i) {
      const BaseImageRect piece{pieces[i].dstX, pieces[i].dstY, pieces[i].dstX + pieces[i].width,
                                pieces[i].dstY + pieces[i].height};
      BaseImageRect part{};
      if (!Overlap(piece, area, &part)) continue;
      BASEIMAGE view{};
      if (LockGraphPixelsForRead(&part, &view, graph, i, 0, 0, 0) < 0) {
        ReleaseImage(&out);
        return -1;
      }
      // The locked view covers exactly the overlap, so it is read from its own 0,0 and written at
      // the overlap's offset inside the area. Example: area left 100 and a piece spanning 64..128
      // give overlap 100..128, written at x 0. The next piece, 128..192, is written at x 28.
      CopyBaseImageRect(0, 0, part.right - part.left, part.bottom - part.top, part.left - area.left,
                        part.top - area.top, &view, &out);
      UnlockGraphPixels();
    }
  } else {
    BASEIMAGE view{};
    if (LockGraphPixelsForRead(&area, &view, graph, 0, 0, 0, 0) < 0) {
      ReleaseImage(&out);
      return -1;
    }
    // The single lock covers the whole area, so the view and the output have the same size and are
    // copied corner to corner.
    CopyBaseImageRect(0, 0, out.width, out.height, 0, 0, &view, &out);
    UnlockGraphPixels();
  }
  *image = out;
  return 0;
}

// Releases all three work images. Because ReleaseImage skips records without pixels, this also
// works on a context that is only partly set up.
int DiscardFilterWork(GraphFilterContext* context) {
  ReleaseImage(&context->sourceImage);
  ReleaseImage(&context->blendImage);
  ReleaseImage(&context->destImage);
  return 0;
}

// The area defaults to the context's clipped source rectangle. Passing a width and height that are
// both 0 or more overrides only the work size, which sizes a new destination image and the
// rectangle written back. The source is still read at the full area.
int BeginFilterWork(GraphFilterContext* context, int newDest, int width, int height, const BaseImageRect* rect) {
  const BaseImageRect area =
      rect != nullptr ? *rect : BaseImageRect{context->left, context->top, context->right, context->bottom};
  context->workWidth = area.right - area.left;
  context->workHeight = area.bottom - area.top;
  if (width >= 0 && height >= 0) {
    context->workWidth = width;
    context->workHeight = height;
  }
  // Clearing the three images before any read means DiscardFilterWork on a failure touches only
  // images made in this call, never stale records.
  context->sourceImage = BASEIMAGE{};
  context->blendImage = BASEIMAGE{};
  context->destImage = BASEIMAGE{};

  if (ReadGraphRectToBaseImage(context->sourceHandle, &context->sourceImage, &area) < 0) {
    DiscardFilterWork(context);
    return -1;
  }
  if (context->blendFlag != 0) {
    // The blend graph is read where the clipping moved the blend position.
    const BaseImageRect blendArea{context->blendX, context->blendY, context->blendX + (area.right - area.left),
                                  context->blendY + (area.bottom - area.top)};
    if (ReadGraphRectToBaseImage(context->blendGraph, &context->blendImage, &blendArea) < 0) {
      DiscardFilterWork(context);
      return -1;
    }
  }
  // With newDest, the destination starts as a zeroed image of the work size. Otherwise it is read
  // from the target at the destination position, so pixels the operation leaves alone are written
  // back unchanged.
  if (newDest) {
    if (CreateARGB8BaseImage(context->workWidth, context->workHeight, &context->destImage) < 0 ||
        context->destImage.pixels == nullptr) {
      DiscardFilterWork(context);
      return -1;
    }
    // Pixels an operation leaves alone are transparent black, never old memory.
    std::memset(context->destImage.pixels, 0,
                static_cast<std::size_t>(context->destImage.pitch) * static_cast<std::size_t>(context->workHeight));
  } else {
    const BaseImageRect destArea{context->destX, context->destY, context->destX + context->workWidth,
                                 context->destY + context->workHeight};
    if (ReadGraphRectToBaseImage(context->targetHandle, &context->destImage, &destArea) < 0) {
      DiscardFilterWork(context);
      return -1;
    }
  }
  return 0;
}

namespace {

// Onto the screen the result is a plain copy of its colours: its alpha is
// not drawn with, and the draw state is as the caller had it afterwards.
void WriteToScreen(int x, int y, const BASEIMAGE& image) {
  // The copy is given an XRGB8 format so its alpha is ignored when drawn. It shares the pixels of
  // image, which is released by the caller afterwards.
  BASEIMAGE colours = image;
  SetupColorFormatXRGB8(&colours.format);
  int mode = 0, param = 0;
  QueryBlendMode(&mode, &param);
  // drawBright is unpacked as 0xRRGGBB when restored. For example, 0x80FF40 becomes 128, 255, 64.
  const std::uint32_t bright = DrawSettings.drawBright;
  // Blending is turned off and brightness set to full so the result lands on the screen exactly as
  // computed. Both settings are put back after the single draw.
  ChangeBlendMode(DRAW_BLEND_NONE, 255);
  ChangeDrawBright(255, 255, 255);
  RenderBaseImageOnce(x, y, &colours);
  ChangeDrawBright(static_cast<int>((bright >> 16) & 0xFF), static_cast<int>((bright >> 8) & 0xFF),
                   static_cast<int>(bright & 0xFF));
  ChangeBlendMode(mode, param);
}

}  // namespace

// The inputs are released first. The destination is written back only if it holds pixels, to the
// screen or into the target graph at destX, destY with the work size, and is then released in
// either case.
int EndFilterWork(GraphFilterContext* context) {
  ReleaseImage(&context->sourceImage);
  ReleaseImage(&context->blendImage);
  if (context->destImage.pixels != nullptr) {
    if (context->targetHandle == GRAPH_FILTER_SCREEN) {
      WriteToScreen(context->destX, context->destY, context->destImage);
    } else {
      const BaseImageRect rect{0, 0, context->workWidth, context->workHeight};
      TransferImageToGraph(&rect, context->destX, context->destY, context->targetHandle, &context->destImage, nullptr,
                           0, 0, 0, nullptr);
    }
  }
  ReleaseImage(&context->destImage);
  return 0;
}

// This is true only for the first pass of a non-blend down scale whose caller named the same graph
// as both source and target.
bool IsInPlaceDownScalePass(const GraphFilterContext* context) {
  return context->blendFlag == 0 && context->type == GRAPH_FILTER_DOWN_SCALE && context->passIndex == 0 &&
         context->callerSource == context->callerTarget;
}

// Builds a transparent-black ARGB8 image the size of the clipped source rectangle and copies it
// over that rectangle of the caller's source graph. The temporary image is freed before the result
// is returned.
int ClearFilterSourceRect(const GraphFilterContext* context) {
  BASEIMAGE clear{};
  const int width = context->right - context->left;
  const int height = context->bottom - context->top;
  if (CreateARGB8BaseImage(width, height, &clear) < 0 || clear.pixels == nullptr) {
    ReleaseImage(&clear);
    return -1;
  }
  FillBaseImage(&clear, 0, 0, 0, 0);
  const BaseImageRect rect{0, 0, width, height};
  // Copied as a rectangle: the graph keeps what it was loaded from.
  const int result = CopyBitmapPairRectToGraph(nullptr, nullptr, nullptr, 0, &clear, nullptr, &rect, context->left,
                                               context->top, context->callerSource);
  ReleaseImage(&clear);
  return result < 0 ? -1 : 0;
}

// ---- the dispatcher ----

namespace {

// A graph filters read from or write to: its record and size, its pending
// load completed and its movie brought to the current frame. Shadow maps
// exist only with a device that draws them, so only graphs are taken here.
GraphRecord* FilterGraph(int handle, int* width, int* height) {
  // Returns nullptr for an unknown handle or one with no source. A graph with a movie is first
  // brought to its current frame, so the filter reads that frame.
  GraphRecord* graph = LookupGraphRecord(handle, 0);
  if (graph == nullptr || graph->source == nullptr) return nullptr;
  if (graph->source->movie != -1 && GraphHandleServices.updateMovieFrame != nullptr) {
    GraphHandleServices.updateMovieFrame(graph->source->movie, 0);
  }
  if (width != nullptr) *width = graph->width;
  // The size outputs are optional; the blend graph passes nullptr for both.
  if (height != nullptr) *height = graph->height;
  return graph;
}

// Rounds the requested ratio up to 2, 4 or 8. Values up to 2 give 2 (0 and negatives included), 3
// and 4 give 4, and anything larger gives 8, so 16 also gives 8.
int DownScaleDivisor(int ratio) { return ratio <= 2 ? 2 : ratio <= 4 ? 4 : 8; }

float Real(int value) { return static_cast<float>(value); }
// Maps 0..255 onto 0..100. For example, 255 gives 100 and 128 gives about 50.2.
float Percent255(int value) { return static_cast<float>(value) * 100.0f / 255.0f; }

// The code is split into 8-bit channels and each channel, alpha included, is scaled to 0..1. Alpha
// 255 gives 1.0.
ColorF ColorFromCode(int code, int alpha) {
  int red = 0, green = 0, blue = 0;
  SplitScreenColorCode(static_cast<std::uint32_t>(code), &red, &green, &blue);
  return ColorF{Real(red) / 255.0f, Real(green) / 255.0f, Real(blue) / 255.0f, Real(alpha) / 255.0f};
}

// Blue goes in the low byte and alpha in the high byte, each masked to 8 bits. Red 0x12, green
// 0x34, blue 0x56 and alpha 0xFF give 0xFF123456, and 256 for any channel becomes 0.
std::uint32_t PackBGRA(int red, int green, int blue, int alpha) {
  return static_cast<std::uint32_t>(blue & 0xFF) | static_cast<std::uint32_t>(green & 0xFF) << 8 |
         static_cast<std::uint32_t>(red & 0xFF) << 16 | static_cast<std::uint32_t>(alpha & 0xFF) << 24;
}

// The filter type behind a premultiplied one (21 to 28 are 3 to 10).
int BaseFilterType(int type) { return type >= GRAPH_FILTER_PMA_FIRST ? type - 18 : type; }

// Arguments are taken in the order the public calls list them, and each case reads exactly its own
// count. A caller passing fewer or different types shifts every later value. Real numbers are read
// as double because floats passed through "..." are promoted. Blend types read arguments only for
// RGBA mix. The modulo folds the premultiplied blend types onto their base.
void ReadArguments(int blendFlag, int type, va_list args, GraphFilterParams* p) {
  if (blendFlag != 0) {
    if (type % GRAPH_BLEND_PMA_FIRST == GRAPH_BLEND_RGBA_MIX) {
      for (int& select : p->rgbaSelect) select = va_arg(args, int);
    }
    return;
  }
  switch (BaseFilterType(type)) {
    case GRAPH_FILTER_MONO: {
      const int cb = va_arg(args, int);
      const int cr = va_arg(args, int);
      p->monoCb = Percent255(cb);
      p->monoCr = Percent255(cr);
      break;
    }
    case GRAPH_FILTER_GAUSS: {
      p->gaussPixelWidth = va_arg(args, int);
      // The strength is given in hundredths, so 100 becomes 1.0.
      p->gaussStrength = Real(va_arg(args, int)) / 100.0f;
      break;
    }
    case GRAPH_FILTER_DOWN_SCALE:
      // The down-scale divisor is stored here because RunGraphFilter needs it for clipping before
      // the operation runs.
      p->scaleParam1 = DownScaleDivisor(va_arg(args, int));
      break;
    case GRAPH_FILTER_BRIGHT_CLIP: {
      p->brightClipCompare = va_arg(args, int);
      p->brightClipThreshold = Real(va_arg(args, int));
      p->brightClipFillFlag = va_arg(args, int);
      const int color = va_arg(args, int);
      const int alpha = va_arg(args, int);
      // The colour and alpha are always consumed to keep the argument positions, but they are
      // converted only when filling is on.
      if (p->brightClipFillFlag != 0) p->brightClipFillColor = ColorFromCode(color, alpha);
      break;
    }
    case GRAPH_FILTER_BRIGHT_SCALE:
      p->brightScaleMin = va_arg(args, int);
      p->brightScaleMax = va_arg(args, int);
      break;
    case GRAPH_FILTER_HSB: {
      p->hsbHueType = va_arg(args, int);
      p->hsbHue = Real(va_arg(args, int));
      const int saturation = va_arg(args, int);
      const int brightness = va_arg(args, int);
      p->hsbSaturation = Percent255(saturation);
      p->hsbBrightness = Percent255(brightness);
      break;
    }
    case GRAPH_FILTER_LEVEL:
      p->levelMin = Real(va_arg(args, int));
      p->levelMax = Real(va_arg(args, int));
      // The gamma is in hundredths, so 100 becomes 1.0 and 250 becomes 2.5.
      p->levelGamma = Real(va_arg(args, int)) / 100.0f;
      p->levelOutMin = Real(va_arg(args, int));
      p->levelOutMax = Real(va_arg(args, int));
      break;
    case GRAPH_FILTER_TWO_COLOR: {
      p->twoColorThreshold = Real(va_arg(args, int));
      const int low = va_arg(args, int);
      const int lowAlpha = va_arg(args, int);
      const int high = va_arg(args, int);
      const int highAlpha = va_arg(args, int);
      p->twoColorLow = ColorFromCode(low, lowAlpha);
      p->twoColorHigh = ColorFromCode(high, highAlpha);
      break;
    }
    case GRAPH_FILTER_GRADIENT_MAP:
      p->gradientGraph = va_arg(args, int);
      p->gradientReverse = va_arg(args, int);
      break;
    case GRAPH_FILTER_REPLACEMENT: {
      int v[8];
      for (int& value : v) value = va_arg(args, int);
      p->replaceFind = PackBGRA(v[0], v[1], v[2], v[3]);
      p->replacePut = PackBGRA(v[4], v[5], v[6], v[7]);
      break;
    }
    case GRAPH_FILTER_YUV_TO_RGB:
    case GRAPH_FILTER_YUV_TO_RGB_ALPHA:
      // These types take no UV argument; -1 records that there is no UV graph.
      p->uvGraph = -1;
      break;
    case GRAPH_FILTER_YUV_TO_RGB_UV:
    case GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV:
      p->uvGraph = va_arg(args, int);
      break;
    case GRAPH_FILTER_BICUBIC:
    case GRAPH_FILTER_LANCZOS3:
      p->scaleParam1 = va_arg(args, int);
      p->scaleParam2 = va_arg(args, int);
      break;
    case GRAPH_FILTER_SSAO:
      p->ssaoInt1 = va_arg(args, int);
      for (float& real : p->ssaoReal) real = static_cast<float>(va_arg(args, double));
      p->ssaoInt2 = va_arg(args, int);
      p->ssaoReal5 = static_cast<float>(va_arg(args, double));
      // No argument is read for this value; it repeats the first integer.
      p->ssaoInt3 = p->ssaoInt1;
      break;
    case GRAPH_FILTER_FLOAT_COLOR_SCALE:
      for (ColorF& scale : p->floatScale) {
        scale.red = static_cast<float>(va_arg(args, double));
        scale.green = static_cast<float>(va_arg(args, double));
        scale.blue = static_cast<float>(va_arg(args, double));
        scale.alpha = static_cast<float>(va_arg(args, double));
      }
      break;
    default:
      break;
  }
}

// Blend types at or above GRAPH_BLEND_PMA_FIRST, and filter types at or above
// GRAPH_FILTER_PMA_FIRST, run their operation in premultiplied mode. A filter type with no case
// here returns -1.
int RunOperation(GraphFilterContext* c, GraphFilterParams* p) {
  if (c->blendFlag != 0) {
    const int premultiplied = c->type >= GRAPH_BLEND_PMA_FIRST ? 1 : 0;
    if (c->type % GRAPH_BLEND_PMA_FIRST == GRAPH_BLEND_RGBA_MIX) {
      return ApplyRgbaMixBlend(c, p->rgbaSelect[0], p->rgbaSelect[1], p->rgbaSelect[2], p->rgbaSelect[3],
                               premultiplied);
    }
    return ApplyBasicBlend(c, premultiplied);
  }
  const int pma = c->type >= GRAPH_FILTER_PMA_FIRST ? 1 : 0;
  switch (BaseFilterType(c->type)) {
    case GRAPH_FILTER_MONO: return ApplyMonoFilter(c, p->monoCb, p->monoCr);
    case GRAPH_FILTER_GAUSS: return ApplyGaussFilter(c, p->gaussPixelWidth, p->gaussStrength);
    // The divisor comes from the context; RunGraphFilter copied it there from the parameters.
    case GRAPH_FILTER_DOWN_SCALE: return ApplyDownScaleFilter(c, c->downScaleDivisor);
    case GRAPH_FILTER_BRIGHT_CLIP:
      return ApplyBrightClipFilter(c, p->brightClipCompare, p->brightClipThreshold, p->brightClipFillFlag,
                                   &p->brightClipFillColor, pma);
    case GRAPH_FILTER_BRIGHT_SCALE: return ApplyBrightScaleFilter(c, p->brightScaleMin, p->brightScaleMax, pma);
    case GRAPH_FILTER_HSB:
      return ApplyHsbFilter(c, p->hsbHueType, p->hsbHue, p->hsbSaturation, p->hsbBrightness, pma);
    case GRAPH_FILTER_INVERT: return ApplyInvertFilter(c, pma);
    case GRAPH_FILTER_LEVEL:
      return ApplyLevelFilter(c, p->levelMin, p->levelMax, p->levelGamma, p->levelOutMin, p->levelOutMax, pma);
    case GRAPH_FILTER_TWO_COLOR:
      return ApplyTwoColorFilter(c, p->twoColorThreshold, &p->twoColorLow, &p->twoColorHigh, pma);
    case GRAPH_FILTER_GRADIENT_MAP: return ApplyGradientMapFilter(c, p->gradientGraph, p->gradientReverse, pma);
    case GRAPH_FILTER_REPLACEMENT: return ApplyReplacementFilter(c, p->replaceFind, p->replacePut, pma);
    case GRAPH_FILTER_PREMUL_ALPHA: return ApplyPremulAlphaFilter(c);
    case GRAPH_FILTER_INTERP_ALPHA: return ApplyInterpAlphaFilter(c);
    case GRAPH_FILTER_YUV_TO_RGB:
    case GRAPH_FILTER_YUV_TO_RGB_UV:
    case GRAPH_FILTER_YUV_TO_RGB_ALPHA:
    case GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV: return ApplyYuvToRgbFilter(c, p->uvGraph);
    case GRAPH_FILTER_BICUBIC: return ApplyBicubicFilter(c, p->scaleParam1, p->scaleParam2);
    case GRAPH_FILTER_LANCZOS3: return ApplyLanczos3Filter(c, p->scaleParam1, p->scaleParam2);
    case GRAPH_FILTER_SSAO:
      return ApplySsaoFilter(c, p->ssaoInt1, p->ssaoReal, p->ssaoInt2, p->ssaoReal5, p->ssaoInt3);
    case GRAPH_FILTER_FLOAT_COLOR_SCALE: return ApplyFloatColorScaleFilter(c, p->floatScale);
    default: return -1;
  }
}

// The screen cannot supply UV data. Each axis of the UV graph must be the source's full, half or
// quarter size, checked independently and with integer division. A 640x480 source accepts 320x480
// or 160x240 but not 200x240, and a 641-wide source accepts 320.
bool ValidUvSize(int uvGraph, int width, int height) {
  int uvWidth = 0, uvHeight = 0;
  if (uvGraph == GRAPH_FILTER_SCREEN || QueryGraphSize(uvGraph, &uvWidth, &uvHeight) < 0) return false;
  const bool widthOk = uvWidth == width || uvWidth == width / 2 || uvWidth == width / 4;
  const bool heightOk = uvHeight == height || uvHeight == height / 2 || uvHeight == height / 4;
  return widthOk && heightOk;
}

}  // namespace

// Checks the graphs, rectangle and type, then clips and reads the variable arguments. It fills the
// context, lets the back end set up the passes, runs them in order, and finally restores draw
// parameters and copies back. The screen as destination is sized by the requested screen size.
int RunGraphFilter(int blendFlag, int src, int blendGraph, int dst, int blendRatio, int type, int x1, int y1,
                   int x2, int y2, int blendX, int blendY, int pass0, int pass1, int pass2, int pass3, int destX,
                   int destY, va_list args) {
  GraphFilterContext c{};
  int srcWidth = 0, srcHeight = 0;
  c.sourceGraph = FilterGraph(src, &srcWidth, &srcHeight);
  if (c.sourceGraph == nullptr) return -1;

  int dstWidth = 0, dstHeight = 0;
  if (dst == GRAPH_FILTER_SCREEN) {
    QueryRequestedScreenSize(&dstWidth, &dstHeight);
  } else {
    c.destGraph = FilterGraph(dst, &dstWidth, &dstHeight);
    if (c.destGraph == nullptr) return -1;
  }

  const int drawTarget = QueryDrawTarget();
  // A multi-sampled current draw target is recorded in the context for the back end.
  if (drawTarget >= 0 && IsGraphMultiSampled(drawTarget)) c.multiSampledTarget = LookupGraphRecord(drawTarget, 0);

  // An empty or inverted rectangle as given is an error (-1). A rectangle that only becomes empty
  // through clipping below returns 0.
  if (x1 >= x2 || y1 >= y2) return -1;

  if (blendFlag != 0) {
    c.blendGraphRecord = FilterGraph(blendGraph, nullptr, nullptr);
    // The unsigned cast makes negative types fail the same range check as types that are too
    // large.
    if (c.blendGraphRecord == nullptr || static_cast<unsigned>(type) > GRAPH_BLEND_TYPE_MAX) return -1;
  } else if (static_cast<unsigned>(type) > GRAPH_FILTER_TYPE_MAX) {
    return -1;
  }

  // The ratio is clamped to 0..255 and later stored as 0..1; for example, 128 becomes about 0.502.
  const int ratio = blendRatio < 0 ? 0 : blendRatio > 255 ? 255 : blendRatio;

  // Clipping: a negative corner moves the destination and blend position,
  // a negative destination moves the source corner.
  if (x1 < 0) {
    destX -= x1;
    blendX -= x1;
    x1 = 0;
  }
  if (y1 < 0) {
    destY -= y1;
    blendY -= y1;
    y1 = 0;
  }
  if (destX < 0) {
    x1 -= destX;
    blendX -= destX;
    destX = 0;
  }
  if (destY < 0) {
    y1 -= destY;
    blendY -= destY;
    destY = 0;
  }
  // A rectangle clipped to nothing, or one lying outside the source or destination, is not an
  // error; the call does nothing and returns 0.
  if (x2 <= x1 || y2 <= y1) return 0;
  if (x2 > srcWidth) x2 = srcWidth;
  if (y2 > srcHeight) y2 = srcHeight;
  if (x1 >= srcWidth || y1 >= srcHeight || x2 <= 0 || y2 <= 0 || destX >= dstWidth || destY >= dstHeight) return 0;
  int w = x2 - x1;
  int h = y2 - y1;
  if (w <= 0 || h <= 0) return 0;

  GraphFilterParams params{};
  ReadArguments(blendFlag, type, args, &params);

  const bool downScale = blendFlag == 0 && type == GRAPH_FILTER_DOWN_SCALE;
  const int divisor = downScale ? params.scaleParam1 : 1;
  // A down scale writes w / divisor pixels, so the width is cut in source pixels. Example: w 400,
  // divisor 4, destX 600 and dstWidth 640 give 100 + 600 > 640, so w becomes 40 * 4 = 160 and x2
  // becomes x1 + 160.
  if (downScale) {
    if (w / divisor + destX > dstWidth) {
      w = (dstWidth - destX) * divisor;
      x2 = x1 + w;
    }
    if (h / divisor + destY > dstHeight) {
      h = (dstHeight - destY) * divisor;
      y2 = y1 + h;
    }
  } else {
    // Otherwise the output matches the source size. For example, w 300 with destX 400 and dstWidth
    // 640 becomes w 240.
    if (w + destX > dstWidth) {
      w = dstWidth - destX;
      x2 = x1 + w;
    }
    if (h + destY > dstHeight) {
      h = dstHeight - destY;
      y2 = y1 + h;
    }
  }
  if (w <= 0 || h <= 0) return 0;

  c.sampleLinear = 1;
  c.passBlendMode = 0;
  c.blendFlag = blendFlag;
  c.type = type;
  c.sourceHandle = src;
  c.blendGraph = blendGraph;
  c.targetHandle = dst;
  c.downScaleFlag = downScale ? 1 : 0;
  c.blendRatio = static_cast<float>(ratio / 255.0);
  c.left = x1;
  c.top = y1;
  c.right = x2;
  c.bottom = y2;
  c.downScaleDivisor = divisor;
  c.blendX = blendX;
  c.blendY = blendY;
  // The four pass values are kept for the back end; every wrapper in this file passes 0 for them.
  c.useBlendPos = pass0;
  c.blendX2 = pass1;
  c.blendY2 = pass2;
  c.useBlendEnd = pass3;
  c.destX = destX;
  c.destY = destY;
  c.callerSource = src;
  c.callerTarget = dst;

  // The UV size check must follow ReadArguments, since the UV graph handle is one of the
  // arguments.
  if (blendFlag == 0 && (type == GRAPH_FILTER_YUV_TO_RGB_UV || type == GRAPH_FILTER_YUV_TO_RGB_ALPHA_UV) &&
      !ValidUvSize(params.uvGraph, srcWidth, srcHeight)) {
    return -1;
  }

  // The setup's return value is not checked; what the loop depends on is the pass count it leaves
  // in the context.
  DispatchFilterRectBltSetup(&c, &params);

  int failed = 0;
  int lastTarget = dst;
  int lastResult = 0;
  int passSource = src;
  // Each pass starts from the caller's handles so the back end can choose textures by pass index.
  // passSource carries the previous pass's target forward, so each pass reads the result of the
  // one before it.
  for (int pass = 0; pass < c.passCount; ++pass) {
    // The preparation chooses the pass's textures by its index.
    c.passIndex = pass;
    c.targetHandle = dst;
    c.sourceHandle = src;
    int passTarget = dst;
    if (DispatchFilterDrawPass(&c, &passSource, &passTarget) < 0) {
      failed = 1;
      break;
    }
    // The target a pass was given must be the screen or a live graph.
    if (passTarget != GRAPH_FILTER_SCREEN && LookupGraphRecord(passTarget, 0) == nullptr) {
      failed = 1;
      break;
    }
    c.sourceHandle = passSource;
    c.targetHandle = passTarget;
    lastResult = RunOperation(&c, &params);
    lastTarget = passTarget;
    // After the first pass of an in-place down scale, and only when the filter shaders are ready,
    // the caller's clipped source rectangle is cleared to transparent black.
    if (filter_work::ShadersReady() && IsInPlaceDownScalePass(&c)) ClearFilterSourceRect(&c);
    if (lastResult < 0) {
      failed = 1;
      break;
    }
    passSource = passTarget;
  }

  // Restore and copy-back run even after a failure, with the caller's handles back in the context.
  // They receive the last target and result reached, which are dst and 0 if the first pass was
  // never run.
  DispatchFilterRestoreDrawParams();
  c.sourceHandle = src;
  c.targetHandle = dst;
  DispatchFilterCopyBack(&c, lastTarget, lastResult);
  return failed ? -1 : 0;
}

// This is the variadic form, without the four pass values; they are passed on as 0.
int RunGraphFilterV(int blendFlag, int src, int blendGraph, int dst, int blendRatio, int type, int x1, int y1,
                    int x2, int y2, int blendX, int blendY, int destX, int destY, ...) {
  va_list args;
  va_start(args, destY);
  const int result = RunGraphFilter(blendFlag, src, blendGraph, dst, blendRatio, type, x1, y1, x2, y2, blendX,
                                    blendY, 0, 0, 0, 0, destX, destY, args);
  va_end(args);
  return result;
}

// Filters the whole graph onto itself at 0,0 with no blending. A negative handle, or a graph whose
// size cannot be read, fails before the arguments are started.
int ApplyGraphFilter(int graph, int type, ...) {
  int width = 0, height = 0;
  if (graph < 0 || QueryGraphSize(graph, &width, &height) < 0) return -1;
  va_list args;
  va_start(args, type);
  const int result = RunGraphFilter(0, graph, -1, graph, 0, type, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0, args);
  va_end(args);
  return result;
}

// Filters the whole source graph into dst at 0,0, clipped to dst's size by RunGraphFilter.
int ApplyGraphFilterBlt(int src, int dst, int type, ...) {
  int width = 0, height = 0;
  if (src < 0 || QueryGraphSize(src, &width, &height) < 0) return -1;
  va_list args;
  va_start(args, type);
  const int result = RunGraphFilter(0, src, -1, dst, 0, type, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0, args);
  va_end(args);
  return result;
}

// No checks are made here; RunGraphFilter validates the handles, the rectangle and the type.
int ApplyGraphFilterRectBlt(int src, int dst, int x1, int y1, int x2, int y2, int dx, int dy, int type, ...) {
  va_list args;
  va_start(args, type);
  const int result = RunGraphFilter(0, src, -1, dst, 0, type, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0, dx, dy, args);
  va_end(args);
  return result;
}

}  // namespace MdLib
