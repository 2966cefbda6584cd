// The graphics options of the test seam, and the back-end choices that the
// player and the headless runner offer by name. The forced "no GL" is the GL
// core's own switch, so the two can never disagree.
#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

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

bool BackEndChoiceFromName(std::string_view name, BackEndChoice* choice) {
  static constexpr std::pair<std::string_view, BackEndChoice> kNames[] = {
      {"software", BackEndChoice::Software},
      {"d3d11", BackEndChoice::Direct3D11},
      {"d3d9", BackEndChoice::Direct3D9},
      {"machine", BackEndChoice::Machine},
  };
  for (const auto& [known, value] : kNames) {
    if (name == known) {
      *choice = value;
      return true;
    }
  }
  return false;
}

void OfferBackEnd(BackEndChoice choice, GraphicsOptions* options) {
  switch (choice) {
    case BackEndChoice::Software:
      options->offerDirect3D11 = Direct3DOffer::Never;
      options->offerDirect3D9 = Direct3DOffer::Never;
      break;
    case BackEndChoice::Direct3D11:
      // Direct3D 11 alone: a start that fails goes on to software, whatever the GL is.
      options->offerDirect3D11 = Direct3DOffer::Always;
      options->offerDirect3D9 = Direct3DOffer::Never;
      break;
    case BackEndChoice::Machine:
      options->offerDirect3D11 = Direct3DOffer::OnGraphicsHardware;
      options->offerDirect3D9 = Direct3DOffer::OnGraphicsHardware;
      break;
    case BackEndChoice::Direct3D9:
      // "d3d9.dll" alone: the library falls back to it when Direct3D 11 does not start.
      options->offerDirect3D11 = Direct3DOffer::Never;
      options->offerDirect3D9 = Direct3DOffer::Always;
      break;
  }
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
