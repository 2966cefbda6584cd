// The device-context table and the capabilities every device context of
// ours reports: those of display 0.
#include "DeviceContext.h"

#include <map>
#include <memory>
#include <mutex>

#include "SdlVideo.h"

namespace Platform::Gdi {

namespace {

struct DeviceContext {
  HWND window = nullptr;   // null: the screen
};

struct DeviceContextTable {
  std::mutex lock;
  std::map<HDC, std::unique_ptr<DeviceContext>> contexts;
};

DeviceContextTable& Table() {
  static DeviceContextTable* table = new DeviceContextTable;
  return *table;
}

}  // namespace

HDC CreateDisplayDC(HWND window) {
  auto context = std::make_unique<DeviceContext>();
  context->window = window;
  const HDC handle = reinterpret_cast<HDC>(context.get());
  DeviceContextTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.contexts.emplace(handle, std::move(context));
  return handle;
}

bool ReleaseDisplayDC(HDC dc) {
  DeviceContextTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.contexts.erase(dc) != 0;
}

bool IsDeviceContext(HDC dc) {
  DeviceContextTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.contexts.count(dc) != 0;
}

}  // namespace Platform::Gdi

int GetDeviceCaps(HDC dc, int index) {
  if (!Platform::Gdi::IsDeviceContext(dc)) return 0;
  Platform::User::DisplayMetrics display;
  const bool known = Platform::User::GetDisplayMetrics(&display);
  switch (index) {
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case HORZRES: return display.width;
    case VERTRES: return display.height;
    case LOGPIXELSX: return display.dpiX;
    case LOGPIXELSY: return display.dpiY;
    case VREFRESH: return known ? display.refreshRate : 0;
    default: return 0;
  }
}
