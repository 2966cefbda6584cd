// The graphics options of the test seam. The forced "no GL" is the GL core's
// own switch, so the two can never disagree.
#include <mutex>

#include "PlatformPresent.h"

namespace Platform {

namespace {

struct Stored {
  std::mutex lock;
  GraphicsOptions options;
};

Stored& State() {
  static Stored* stored = new Stored;
  return *stored;
}

}  // namespace

void SetGraphicsOptions(const GraphicsOptions& options) {
  Stored& stored = State();
  {
    std::lock_guard<std::mutex> guard(stored.lock);
    stored.options = options;
  }
  SetForceNoGl(options.forceNoGl);
}

GraphicsOptions GetGraphicsOptions() {
  Stored& stored = State();
  GraphicsOptions options;
  {
    std::lock_guard<std::mutex> guard(stored.lock);
    options = stored.options;
  }
  options.forceNoGl = GetForceNoGl();
  return options;
}

}  // namespace Platform
