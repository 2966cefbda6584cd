// The device-context table and the capabilities each device context reports:
// those of its display (a window's: the display holding the window).
#include "DeviceContext.h"

#include <map>
#include <memory>
#include <mutex>

#include "SdlVideo.h"
#include "WindowSurface.h"

namespace Platform::Gdi {

namespace {

// One record per handle. The mutex guards both the map and the contents of every record, because
// UpdateDeviceContextWith runs its change while holding it.
struct DeviceContextTable {
  std::mutex lock;
  std::map<HDC, std::unique_ptr<DeviceContext>> contexts;
};

DeviceContextTable& Table() {
  // Made on first use and never freed, so calls made while static objects are being destroyed
  // still find the table.
  static DeviceContextTable* table = new DeviceContextTable;
  return *table;
}

HDC Insert(std::unique_ptr<DeviceContext> context) {
  // The handle is the record's own address, so every live record has a distinct handle.
  const HDC handle = reinterpret_cast<HDC>(context.get());
  DeviceContextTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.contexts.emplace(handle, std::move(context));
  return handle;
}

}  // namespace

HDC CreateDisplayDC(HWND window) {
  auto context = std::make_unique<DeviceContext>();
  context->window = window;
  return Insert(std::move(context));
}

HDC CreateDisplayDCOf(int display) {
  auto context = std::make_unique<DeviceContext>();
  context->display = display;
  return Insert(std::move(context));
}

HDC CreateMemoryDC() {
  auto context = std::make_unique<DeviceContext>();
  context->memory = true;
  return Insert(std::move(context));
}

bool ReleaseDisplayDC(HDC dc) {
  DeviceContext record;
  // The copy is taken before anything changes. Presenting and deselecting the bitmap happen while
  // the handle is still in the table, so SelectBitmap can still find the record; only then is it
  // erased.
  if (!ReadDeviceContext(dc, &record)) return false;
  // Whatever was drawn through a window's device context is shown now.
  if (record.window != nullptr && record.drew) PresentWindowSurface(record.window);
  if (record.memory && record.bitmap != nullptr) SelectBitmap(dc, nullptr);
  DeviceContextTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.contexts.erase(dc) != 0;
}

bool IsDeviceContext(HDC dc) {
  DeviceContextTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.contexts.count(dc) != 0;
}

bool ReadDeviceContext(HDC dc, DeviceContext* out) {
  DeviceContextTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.contexts.find(dc);
  if (found == table.contexts.end()) return false;
  *out = *found->second;
  return true;
}

bool UpdateDeviceContextWith(HDC dc, void (*change)(DeviceContext&, void*), void* data) {
  DeviceContextTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.contexts.find(dc);
  if (found == table.contexts.end()) return false;
  // The change runs under the table's std::mutex, which is not recursive, so it must not call back
  // into any function here.
  change(*found->second, data);
  return true;
}

}  // namespace Platform::Gdi

// The device name is checked before the driver name. "DISPLAY" in any case means display 0. Any
// other name goes to DisplayFromDeviceName, and a negative answer returns null. For example,
// CreateDCW(u"display", nullptr, ...) gives display 0, and two null names also give display 0.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
  using Platform::User::DisplayFromDeviceName;
  static constexpr char16_t kDisplay[] = u"DISPLAY";
  auto isDisplayWord = [](LPCWSTR text) {
    if (text == nullptr) return false;
    int at = 0;
    for (; kDisplay[at] != 0; ++at) {
      // OR with 0x20 folds ASCII capitals to small letters, so "Display" matches "DISPLAY".
      if ((text[at] | 0x20) != (kDisplay[at] | 0x20)) return false;
    }
    return text[at] == 0;
  };
  if (device != nullptr && !isDisplayWord(device)) {
    const int display = DisplayFromDeviceName(device);
    return display < 0 ? nullptr : Platform::Gdi::CreateDisplayDCOf(display);
  }
  if (driver != nullptr && !isDisplayWord(driver)) {
    const int display = DisplayFromDeviceName(driver);
    return display < 0 ? nullptr : Platform::Gdi::CreateDisplayDCOf(display);
  }
  return Platform::Gdi::CreateDisplayDCOf(0);
}

int GetDeviceCaps(HDC dc, int index) {
  Platform::Gdi::DeviceContext record;
  if (!Platform::Gdi::ReadDeviceContext(dc, &record)) return 0;
  // A window's record keeps display -1, so its display is taken from the window that holds it.
  const int display = record.display >= 0 ? record.display : Platform::User::DisplayOfWindow(record.window);
  Platform::User::DisplayMetrics metrics;
  const bool known = Platform::User::GetDisplayMetricsOf(display, &metrics);
  switch (index) {
    // SDL counts XRGB as 24 bits; Windows counts the bytes a pixel takes.
    case BITSPIXEL: return Platform::User::DesktopBitsPerPixel(display);
    case PLANES: return 1;
    case HORZRES:
    case DESKTOPHORZRES: return metrics.width;
    case VERTRES:
    case DESKTOPVERTRES: return metrics.height;
    // When the display's metrics are unknown, both resolutions default to 96 and the refresh rate
    // to 0.
    case LOGPIXELSX: return known ? metrics.dpiX : 96;
    case LOGPIXELSY: return known ? metrics.dpiY : 96;
    case VREFRESH: return known ? metrics.refreshRate : 0;
    default: return 0;
  }
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  COLORREF previous = CLR_INVALID;
  Platform::Gdi::UpdateDeviceContext(dc, [&](Platform::Gdi::DeviceContext& context) {
    previous = context.textColor;
    // Only the low three bytes (red, green, blue) are kept. For an unknown handle the lambda never
    // runs, so CLR_INVALID comes back.
    context.textColor = color & 0xFFFFFF;
  });
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  COLORREF previous = CLR_INVALID;
  Platform::Gdi::UpdateDeviceContext(dc, [&](Platform::Gdi::DeviceContext& context) {
    previous = context.backColor;
    context.backColor = color & 0xFFFFFF;
  });
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  // Any other mode is refused before the record is touched. An unknown handle also returns 0,
  // because previous stays 0.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  int previous = 0;
  Platform::Gdi::UpdateDeviceContext(dc, [&](Platform::Gdi::DeviceContext& context) {
    previous = context.backMode;
    context.backMode = mode;
  });
  return previous;
}
