// The graphics options of the test seam. The forced "no GL" is the GL core's
// own switch, so the two can never disagree.
#include <cstdint>
#include <mutex>

#include "PlatformPresent.h"

namespace Platform {

namespace {

struct Stored {
  std::mutex lock;
  GraphicsOptions options;
  unsigned generation = 0;
  std::uint64_t steppedRefresh = 0;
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
    ++stored.generation;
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

unsigned GraphicsOptionsGeneration() {
  Stored& stored = State();
  std::lock_guard<std::mutex> guard(stored.lock);
  return stored.generation;
}

std::uint64_t SteppedRefreshMicroseconds() {
  Stored& stored = State();
  std::lock_guard<std::mutex> guard(stored.lock);
  return stored.steppedRefresh;
}

void SetSteppedRefreshMicroseconds(std::uint64_t microseconds) {
  Stored& stored = State();
  std::lock_guard<std::mutex> guard(stored.lock);
  stored.steppedRefresh = microseconds;
}

}  // namespace Platform
