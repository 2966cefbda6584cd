// The light table and the mapping of its lights onto the device's light
// slots.
//
// Slots are handed out afresh at each assignment, by type and then by table
// order: directional lights first, then spot lights, then point lights, so
// the lights that every lit draw needs sit in the lowest slots that even a
// small device has. A light is only sent again when its slot moved or its
// parameters changed.
#include <initializer_list>

#include "MdGraphics.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

LightTableState LightTable = [] {
  LightTableState table{};
  table.highestSlot = -1;
  return table;
}();

namespace {

constexpr int kLightTypeBits = HANDLETYPE_LIGHT << 8;   // the type above the check number

void SetDefaults(LightParams* light) {
  for (int i = 0; i < 4; ++i) {
    light->diffuse[i] = 1.0f;
    light->specular[i] = 1.0f;
    light->ambient[i] = 0.33f;
  }
  light->range = 2000.0f;
  light->falloff = 1.0f;
  light->attenuation0 = 0.1f;
  light->attenuation1 = 0.0f;
  light->attenuation2 = 0.0f;
  light->theta = 2.0f;
  light->phi = 2.0f;
}

void MarkLightsChanged() {
  DrawTransforms.lightsChanged = 1;
  DrawSettings.stateChanged = 1;
}

// The table index of a valid handle, else -1.
int ValidIndex(int handle) {
  if (handle < 0 || (handle & HANDLE_TYPE_MASK) != (HANDLETYPE_LIGHT << HANDLE_TYPE_SHIFT)) return -1;
  const int index = handle & HANDLE_INDEX_MASK;
  if (index >= LIGHT_TABLE_MAX) return -1;
  const LightRecord* light = LightTable.lights[index];
  if (light == nullptr) return -1;
  if (light->checkNumber != ((handle & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT)) return -1;
  return index;
}

void FreeLight(int index) {
  MD_FREE(LightTable.lights[index]);
  LightTable.lights[index] = nullptr;
  LightTable.count--;
  if (LightTable.count <= 0) {
    LightTable.count = 0;
    LightTable.nextIndex = 0;
  }
  MarkLightsChanged();
}

}  // namespace

int CreateLightRecord() {
  LightTableState& t = LightTable;
  int index = t.nextIndex;
  if (index >= LIGHT_TABLE_MAX) {
    for (index = 0; index < LIGHT_TABLE_MAX && t.lights[index] != nullptr; ++index) {
    }
    if (index >= LIGHT_TABLE_MAX) return -1;
  }
  auto* light = static_cast<LightRecord*>(MD_ALLOC_ZEROED(sizeof(LightRecord)));
  if (light == nullptr) {
    AddLogTextUTF16(u"ライト用のメモリの確保に失敗しました");
    return -1;
  }
  SetDefaults(&light->params);
  light->deviceSlot = -1;

  light->checkNumber = t.nextCheckNumber;
  t.nextCheckNumber = t.nextCheckNumber >= HANDLE_CHECK_MAX ? 0 : t.nextCheckNumber + 1;
  light->handle = index | ((light->checkNumber | kLightTypeBits) << HANDLE_CHECK_SHIFT);
  t.lights[index] = light;
  t.count++;
  if (index == t.nextIndex) t.nextIndex++;

  light->enabled = 1;
  light->changed = 1;
  for (std::int32_t& use : light->shadowMapUse) use = 1;
  MarkLightsChanged();
  return light->handle;
}

LightRecord* LookupLightRecord(int handle) {
  const int index = ValidIndex(handle);
  return index < 0 ? nullptr : LightTable.lights[index];
}

int CreateDirectionalLightRecord(Vec3F direction) {
  const int handle = CreateLightRecord();
  LightRecord* light = LookupLightRecord(handle);
  if (light == nullptr) return -1;
  light->params.type = LIGHT_TYPE_DIRECTIONAL;
  light->params.direction = direction;
  return handle;
}

int DeleteLightRecord(int handle) {
  const int index = ValidIndex(handle);
  if (index < 0) return -1;
  FreeLight(index);
  return 0;
}

int DeleteAllLightRecords() {
  const int keep = ValidIndex(DrawTransforms.defaultLight);
  for (int index = 0; index < LIGHT_TABLE_MAX; ++index) {
    if (index != keep && LightTable.lights[index] != nullptr) FreeLight(index);
  }
  return 0;
}

int ApplyLightsToDevice() {
  LightTableState& t = LightTable;
  SetLightingEnableHw(DrawTransforms.lightingOff ? 0 : 1);
  if (!DrawTransforms.lightsChanged && !t.resendAll) return 0;

  int counter = 0;
  for (const int type : {LIGHT_TYPE_DIRECTIONAL, LIGHT_TYPE_SPOT, LIGHT_TYPE_POINT}) {
    for (int index = 0; index < t.nextIndex; ++index) {
      LightRecord* light = t.lights[index];
      if (light == nullptr || !light->enabled || light->params.type != type) continue;
      // The slot map holds 256 slots; a light beyond them gets none.
      if (counter >= LIGHT_DEVICE_SLOT_MAX) {
        light->deviceSlot = -1;
        continue;
      }
      t.slotLights[counter] = index;
      if (light->deviceSlot != counter || light->changed || t.resendAll) {
        light->deviceSlot = counter;
        light->changed = 0;
        SetLightStateHw(counter, &light->params);
        SetLightEnableHw(counter, 1);
      }
      counter++;
    }
  }
  // Lights that are disabled or of no known type hold no slot any more.
  for (int index = 0; index < t.nextIndex; ++index) {
    LightRecord* light = t.lights[index];
    if (light == nullptr) continue;
    const int type = light->params.type;
    if (!light->enabled || (type != LIGHT_TYPE_DIRECTIONAL && type != LIGHT_TYPE_SPOT && type != LIGHT_TYPE_POINT)) {
      light->deviceSlot = -1;
    }
  }

  for (int slot = counter; slot <= t.highestSlot; ++slot) SetLightEnableHw(slot, 0);
  t.slotsUsed = counter;
  t.highestSlot = counter - 1;
  DrawTransforms.lightsChanged = 0;
  t.resendAll = 0;
  DrawSettings.stateChanged = 1;
  UploadShadowMapParamsHw();
  return 0;
}

int ResetLightDeviceSlots() {
  LightTableState& t = LightTable;
  for (int& slot : t.slotLights) slot = 0;
  t.slotsUsed = 0;
  t.highestSlot = -1;
  for (LightRecord* light : t.lights) {
    if (light != nullptr) light->deviceSlot = -1;
  }
  return 0;
}

}  // namespace MdLib
