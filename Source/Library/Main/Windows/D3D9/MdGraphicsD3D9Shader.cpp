// The Direct3D 9 shader-constant store, the light-combination numbers, the
// model shader slots and the vertex declaration layouts. The store writes
// an area's values first and decides afterwards what the device must see,
// so a write into an inactive or overridden area costs no device call.
#include "D3D9/MdGraphicsD3D9Shader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "MdChar.h"
#include "MdGraphicsHwLightCombo.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"

namespace MdLib {

// The one store the back end uses; CreateBaseShadersD3D9 writes its register-0 constants.
ShaderConstantStoreD3D9 ShaderConstantsD3D9;
// A null hook makes CallDevice skip that kind's device call; the mirror is updated all the same.
ShaderConstantDeviceD3D9 ShaderConstantDeviceD3D9Hooks;

namespace {

bool ValidKind(int kind) { return kind >= 0 && kind < ShaderConstantKindCountD3D9; }
bool ValidArea(int area) { return area >= 0 && area < ShaderConstantAreaCountD3D9; }

// A run of registers within `capacity`, logged when it is not.
bool CheckRun(const char16_t* caller, int kind, int first, int count, int capacity) {
  if (first >= 0 && count >= 0 && first <= capacity && count <= capacity - first) return true;
  AddLogFormatUTF16(u"%s: register run first %d count %d of kind %d is outside its %d registers; refused", caller,
                    first, count, kind, capacity);
  return false;
}

bool CheckKindArea(const char16_t* caller, int kind, int area) {
  if (ValidKind(kind) && ValidArea(area)) return true;
  AddLogFormatUTF16(u"%s: kind %d or area %d does not exist; refused", caller, kind, area);
  return false;
}

// The union (add) or difference (remove) of `in` and [first, end) into
// `out`, which has room for one run more than an area. The run count.
int CombineRuns(const ShaderConstantAreaD3D9& in, bool add, int first, int end,
                ShaderConstantRunD3D9 (&out)[ShaderConstantMaxRunsD3D9 + 1]) {
  int n = 0;
  auto push = [&](int a, int b) {
    out[n].First = static_cast<std::uint16_t>(a);
    out[n].End = static_cast<std::uint16_t>(b);
    ++n;
  };
  if (add) {
    bool placed = false;
    for (int i = 0; i < in.RunCount; ++i) {
      const int a = in.Runs[i].First, b = in.Runs[i].End;
      // Strict comparisons make a run that ends exactly at first, or starts exactly at end, merge
      // rather than stay separate.
      if (b < first) {
        push(a, b);
      } else if (a > end) {
        if (!placed) push(first, end), placed = true;
        push(a, b);
      } else {
        // Overlapping or touching: absorbed into the new run.
        if (a < first) first = a;
        if (b > end) end = b;
      }
    }
    if (!placed) push(first, end);
  } else {
    for (int i = 0; i < in.RunCount; ++i) {
      const int a = in.Runs[i].First, b = in.Runs[i].End;
      if (b <= first || a >= end) {
        push(a, b);
        continue;
      }
      if (a < first) push(a, first);
      if (b > end) push(end, b);
    }
  }
  return n;
}

// Applies a run change to an area after checking that the result fits.
int ChangeUseRange(ShaderConstantAreaD3D9* area, bool add, int first, int count, const char16_t* caller) {
  if (count == 0) return 0;
  ShaderConstantRunD3D9 runs[ShaderConstantMaxRunsD3D9 + 1];
  const int n = CombineRuns(*area, add, first, first + count, runs);
  // The result is checked before it is copied, so a refused change leaves the area's runs as they
  // were.
  if (n > ShaderConstantMaxRunsD3D9) {
    AddLogFormatUTF16(u"%s: register run first %d count %d would make more than %d separate runs; refused", caller,
                      first, count, ShaderConstantMaxRunsD3D9);
    return -1;
  }
  std::memcpy(area->Runs, runs, sizeof(ShaderConstantRunD3D9) * static_cast<std::size_t>(n));
  area->RunCount = n;
  return 0;
}

// The values the owners hold for a run, zeros where there is no owner.
void GatherFromOwners(const ShaderConstantStoreD3D9& store, int kind, int first, int count, std::uint8_t* out) {
  const int unit = ShaderConstantUnitSizeD3D9[kind];
  for (int r = first; r < first + count; ++r) {
    std::uint8_t* to = out + static_cast<std::size_t>(r - first) * static_cast<std::size_t>(unit);
    const std::uint8_t owner = store.Owner[kind][r];
    if (owner == ShaderConstantNoOwnerD3D9) {
      std::memset(to, 0, static_cast<std::size_t>(unit));
    } else {
      std::memcpy(to, store.Areas[kind][owner].Values + static_cast<std::size_t>(r) * static_cast<std::size_t>(unit),
                  static_cast<std::size_t>(unit));
    }
  }
}

void CallDevice(int kind, int first, const void* values, int count) {
  const ShaderConstantDeviceD3D9& h = ShaderConstantDeviceD3D9Hooks;
  const UINT f = static_cast<UINT>(first), c = static_cast<UINT>(count);
  // Kinds 0 to 2 are vertex float, int and bool, and 3 to 4 are pixel float and int. Kind 5, and
  // any other kind, reaches the pixel-bool branch; callers validate kinds first.
  switch (kind) {
    case 0:
      if (h.setVertexF != nullptr) h.setVertexF(f, static_cast<const float*>(values), c);
      break;
    case 1:
      if (h.setVertexI != nullptr) h.setVertexI(f, static_cast<const int*>(values), c);
      break;
    case 2:
      if (h.setVertexB != nullptr) h.setVertexB(f, static_cast<const BOOL*>(values), c);
      break;
    case 3:
      if (h.setPixelF != nullptr) h.setPixelF(f, static_cast<const float*>(values), c);
      break;
    case 4:
      if (h.setPixelI != nullptr) h.setPixelI(f, static_cast<const int*>(values), c);
      break;
    default:
      if (h.setPixelB != nullptr) h.setPixelB(f, static_cast<const BOOL*>(values), c);
      break;
  }
}

// Device[kind] mirrors what was last sent for each register.
void CopyToMirror(ShaderConstantStoreD3D9* store, int kind, int first, const void* values, int count) {
  const std::size_t unit = static_cast<std::size_t>(ShaderConstantUnitSizeD3D9[kind]);
  std::memcpy(store->Device[kind].Values + static_cast<std::size_t>(first) * unit, values,
              static_cast<std::size_t>(count) * unit);
}

}  // namespace

// The zeroed memory leaves AreaMask at 0, so no area is active and no set call uploads until
// SetShaderConstantAreaMaskD3D9 activates one. Every register starts with no owner.
int CreateShaderConstantStoreD3D9(ShaderConstantStoreD3D9* store) {
  if (store == nullptr) return -1;
  std::memset(store, 0, sizeof(*store));
  for (int k = 0; k < ShaderConstantKindCountD3D9; ++k) {
    for (int a = 0; a < ShaderConstantAreaCountD3D9; ++a) {
      store->Areas[k][a].Capacity = ShaderConstantCapacityD3D9[k];
      store->Areas[k][a].UnitSize = ShaderConstantUnitSizeD3D9[k];
    }
    store->Device[k].Capacity = ShaderConstantCapacityD3D9[k];
    store->Device[k].UnitSize = ShaderConstantUnitSizeD3D9[k];
  }
  std::memset(store->Owner, ShaderConstantNoOwnerD3D9, sizeof(store->Owner));
  return 0;
}

// add == 0 removes the run from the used runs instead of adding it.
int AddShaderConstantUseRangeD3D9(ShaderConstantAreaD3D9* area, int add, int first, int count) {
  if (area == nullptr) return -1;
  if (first < 0 || count < 0 || first > area->Capacity || count > area->Capacity - first ||
      area->Capacity > ShaderConstantMaxRegistersD3D9) {
    AddLogFormatUTF16(u"AddShaderConstantUseRangeD3D9: register run first %d count %d is outside its %d registers; "
                      u"refused",
                      first, count, area->Capacity);
    return -1;
  }
  return ChangeUseRange(area, add != 0, first, count, u"AddShaderConstantUseRangeD3D9");
}

int SetShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int area, int first, const void* values,
                           int count, int addToUse) {
  static constexpr const char16_t* caller = u"SetShaderConstantsD3D9";
  if (store == nullptr || !CheckKindArea(caller, kind, area) ||
      !CheckRun(caller, kind, first, count, ShaderConstantCapacityD3D9[kind]))
    return -1;
  // A zero count returns before the values check, so null values with count 0 succeed.
  if (count == 0) return 0;
  if (values == nullptr) {
    AddLogFormatUTF16(u"%s: no values for register run first %d count %d; refused", caller, first, count);
    return -1;
  }
  ShaderConstantAreaD3D9& rec = store->Areas[kind][area];
  // With addToUse, a run that would exceed the run limit refuses the whole call before any value
  // is written.
  if (addToUse != 0 && ChangeUseRange(&rec, true, first, count, caller) != 0) return -1;

  const std::size_t unit = static_cast<std::size_t>(ShaderConstantUnitSizeD3D9[kind]);
  std::memcpy(rec.Values + static_cast<std::size_t>(first) * unit, values, static_cast<std::size_t>(count) * unit);

  const bool active = store->AreaActive[area] != 0;
  bool mixed = false;
  for (int r = first; r < first + count; ++r) {
    store->SetFlags[kind][area][r] = 1;
    if (!active) continue;
    std::uint8_t& owner = store->Owner[kind][r];
    // Within an active area, the highest area wins: a register passes to this area only if it has
    // no owner or its owner is this area or a lower one.
    if (owner == ShaderConstantNoOwnerD3D9 || owner <= area) {
      owner = static_cast<std::uint8_t>(area);
    } else {
      mixed = true;
    }
  }
  // When a higher area keeps some registers, the upload gathers each register from its owner
  // instead of sending the caller's values. Example: area 1 sets r0..r3 while area 2 owns r2, so
  // r0, r1 and r3 come from area 1 and r2 from area 2.
  if (active) UploadShaderConstantsD3D9(store, kind, first, mixed ? nullptr : values, count);
  return 0;
}

int ResetShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int area, int first, int count) {
  static constexpr const char16_t* caller = u"ResetShaderConstantsD3D9";
  if (store == nullptr || !CheckKindArea(caller, kind, area) ||
      !CheckRun(caller, kind, first, count, ShaderConstantCapacityD3D9[kind]))
    return -1;
  if (count == 0) return 0;
  // The run leaves the area's used runs; a split that would exceed the run limit refuses the call
  // before any flag changes.
  if (ChangeUseRange(&store->Areas[kind][area], false, first, count, caller) != 0) return -1;

  bool newOwner = false;
  for (int r = first; r < first + count; ++r) {
    store->SetFlags[kind][area][r] = 0;
    std::uint8_t& owner = store->Owner[kind][r];
    // Registers owned by another area are untouched by this reset.
    if (owner != area) continue;
    // The highest area at or below this one that holds the register, active
    // or not.
    owner = ShaderConstantNoOwnerD3D9;
    // This area's flag was already cleared, so the search effectively starts below it.
    for (int a = area; a >= 0; --a) {
      if (store->SetFlags[kind][a][r] != 0) {
        owner = static_cast<std::uint8_t>(a);
        newOwner = true;
        break;
      }
    }
  }
  // Only when some register found a new owner is the run re-sent. Registers left with no owner
  // keep the values the device already holds.
  if (newOwner) UploadShaderConstantsD3D9(store, kind, first, nullptr, count);
  return 0;
}

int SetShaderConstantAreaMaskD3D9(ShaderConstantStoreD3D9* store, std::uint32_t mask) {
  if (store == nullptr || !IsDirect3DDevice9Created()) return -1;
  // Bits 0 to 3 activate areas 0 to 3; any higher bit refuses the call, and an unchanged mask does
  // nothing.
  if ((mask & ~0xFu) != 0) {
    AddLogFormatUTF16(u"SetShaderConstantAreaMaskD3D9: mask 0x%x names an area above 3; refused",
                      static_cast<unsigned>(mask));
    return -1;
  }
  if (mask == store->AreaMask) return 0;
  store->AreaMask = mask;
  for (int a = 0; a < ShaderConstantAreaCountD3D9; ++a) store->AreaActive[a] = (mask >> a) & 1u;

  // Used runs decide, not set flags; ascending order lets the highest active
  // area win.
  std::uint8_t owners[ShaderConstantKindCountD3D9][ShaderConstantMaxRegistersD3D9];
  std::memset(owners, ShaderConstantNoOwnerD3D9, sizeof(owners));
  for (int a = 0; a < ShaderConstantAreaCountD3D9; ++a) {
    if (store->AreaActive[a] == 0) continue;
    for (int k = 0; k < ShaderConstantKindCountD3D9; ++k) {
      const ShaderConstantAreaD3D9& rec = store->Areas[k][a];
      for (int i = 0; i < rec.RunCount; ++i)
        for (int r = rec.Runs[i].First; r < rec.Runs[i].End; ++r) owners[k][r] = static_cast<std::uint8_t>(a);
    }
  }

  std::uint8_t values[ShaderConstantMaxRegistersD3D9 * 16];
  for (int k = 0; k < ShaderConstantKindCountD3D9; ++k) {
    const int capacity = ShaderConstantCapacityD3D9[k];
    ShaderConstantRunD3D9 runs[ShaderConstantMaxRegistersD3D9];
    int runCount = 0;
    for (int r = 0; r < capacity;) {
      const auto changed = [&](int i) {
        return owners[k][i] != ShaderConstantNoOwnerD3D9 && owners[k][i] != store->Owner[k][i];
      };
      // A register changes when its new owner exists and differs from the old one. Example: old
      // owners {0,0,1} and new {0,2,2} send the run [1,3). A register whose areas all became
      // inactive gets no owner and is not re-sent.
      if (!changed(r)) {
        ++r;
        continue;
      }
      const int start = r;
      while (r < capacity && changed(r)) ++r;
      runs[runCount].First = static_cast<std::uint16_t>(start);
      runs[runCount].End = static_cast<std::uint16_t>(r);
      ++runCount;
    }
    // The owners are replaced before gathering, so GatherFromOwners reads the new owners' values.
    std::memcpy(store->Owner[k], owners[k], sizeof(owners[k]));
    for (int i = 0; i < runCount; ++i) {
      const int first = runs[i].First, count = runs[i].End - runs[i].First;
      GatherFromOwners(*store, k, first, count, values);
      // Unlike UploadShaderConstantsD3D9, this path calls the device without checking
      // shadersReady.
      CallDevice(k, first, values, count);
      CopyToMirror(store, k, first, values, count);
    }
  }
  return 0;
}

int UploadShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int first, const void* values, int count) {
  static constexpr const char16_t* caller = u"UploadShaderConstantsD3D9";
  if (store == nullptr || !IsDirect3DDevice9Created()) return -1;
  // Area 0 is passed only so the kind gets checked; the upload itself belongs to no area.
  if (!CheckKindArea(caller, kind, 0) || !CheckRun(caller, kind, first, count, ShaderConstantCapacityD3D9[kind]))
    return -1;
  if (count == 0) return 0;
  std::uint8_t gathered[ShaderConstantMaxRegistersD3D9 * 16];
  if (values == nullptr) {
    GatherFromOwners(*store, kind, first, count, gathered);
    values = gathered;
  }
  // Without shaders, only the mirror is updated.
  if (GraphicsSystem.shadersReady != 0) CallDevice(kind, first, values, count);
  CopyToMirror(store, kind, first, values, count);
  return 0;
}

// ---- light combinations and use indexes ---------------------------------------

LightCombinationTablesD3D9 LightCombinationsD3D9;
ShaderUseIndexD3D9 ShaderUseD3D9;

int BuildLightCombinationTablesD3D9(LightCombinationTablesD3D9* t) {
  if (t == nullptr) return -1;
  std::memset(t, 0, sizeof(*t));
  // Each combination gets the number of the order it is yielded in. Its digits, one per light with
  // 0 meaning off and 1 to 3 a light type, form a base-4 index. Six and Three keep the reverse
  // mapping.
  ForEachLightCombo(6, 3, [&](const int* c) {
    t->SixNumber[((((c[0] * 4 + c[1]) * 4 + c[2]) * 4 + c[3]) * 4 + c[4]) * 4 + c[5]] =
        static_cast<std::int16_t>(t->SixCount);
    for (int i = 0; i < 6; ++i) t->Six[t->SixCount][i] = static_cast<std::uint8_t>(c[i]);
    ++t->SixCount;
  });
  ForEachLightCombo(3, 3, [&](const int* c) {
    t->ThreeNumber[c[0] * 16 + c[1] * 4 + c[2]] = static_cast<std::int16_t>(t->ThreeCount);
    for (int i = 0; i < 3; ++i) t->Three[t->ThreeCount][i] = static_cast<std::uint8_t>(c[i]);
    ++t->ThreeCount;
  });
  ForEachLightCombo(3, 2, [&](const int* k) {
    t->KindNumber[k[0] * 9 + k[1] * 3 + k[2]] = static_cast<std::int16_t>(t->KindCount);
    // The kind digits run 0 to 2, and digit 2 is stored as light type 3, matching the kind lambda
    // in ComputeShaderUseIndexD3D9, which maps type 3 to 2.
    for (int i = 0; i < 3; ++i) t->Kind[t->KindCount][i] = static_cast<std::uint8_t>(k[i] == 2 ? 3 : k[i]);
    ++t->KindCount;
  });
  return 0;
}

D3D9ShaderHooks D3D9ShaderServices;

int RefreshShaderUseIndexD3D9() {
  // Without shaders or an input reader, the indexes stay as they are and 0 is returned; a failing
  // reader returns -1.
  if (GraphicsSystem.shadersReady == 0 || D3D9ShaderServices.readShaderUseInput == nullptr) return 0;
  ShaderUseInputD3D9 in{};
  if (D3D9ShaderServices.readShaderUseInput(&in) < 0) return -1;
  return ComputeShaderUseIndexD3D9(LightCombinationsD3D9, in, &ShaderUseD3D9);
}

int ComputeShaderUseIndexD3D9(const LightCombinationTablesD3D9& tables, const ShaderUseInputD3D9& in,
                              ShaderUseIndexD3D9* out) {
  if (out == nullptr) return -1;
  const auto flag = [](int v) { return v == 0 || v == 1; };
  bool good = flag(in.ShadowMapSet) && flag(in.DrawingShadowMap) && in.FogVertexMode >= 0 && in.FogVertexMode <= 3;
  int t[6];
  int moreLights = 0;
  for (int i = 0; i < 6; ++i) {
    // A light counts only when lighting and that light are both on, and an off light's type is 0.
    // MoreLights, however, is set by any enabled light 3 to 5, even with lighting off.
    const bool on = in.LightingEnabled != 0 && in.LightEnabled[i] != 0;
    if (on && (in.LightType[i] < 1 || in.LightType[i] > 3)) good = false;
    t[i] = on ? in.LightType[i] : 0;
    if (i >= 3 && in.LightEnabled[i] != 0) moreLights = 1;
  }
  if (!good) {
    AddLogTextUTF16(u"ComputeShaderUseIndexD3D9: a light type, the fog mode or a shadow-map flag is out of range\n");
    return -1;
  }
  const auto kind = [](int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; };
  // f is the shadow-map-set flag, and k takes the values 0, 1, 4 or 5, which add
  // drawing-a-shadow-map as its own factor.
  const int f = in.ShadowMapSet, k = f + 4 * in.DrawingShadowMap;
  const int m = in.FogEnabled != 0 ? in.FogVertexMode : 0;
  const int three = tables.ThreeNumber[t[0] * 16 + t[1] * 4 + t[2]];
  const int kinds = tables.KindNumber[kind(t[0]) * 9 + kind(t[1]) * 3 + kind(t[2])];
  const int six = tables.SixNumber[((((t[0] * 4 + t[1]) * 4 + t[2]) * 4 + t[3]) * 4 + t[4]) * 4 + t[5]];
  // Example: only light 0 on with type 1, fog off and no shadow map gives t = {1,0,0,...}, so
  // VertexLighting = 2 * ThreeNumber[16], Fog = 0 and Kind = 2 * KindNumber[9].
  out->VertexLighting = 2 * (three + 20 * (m + 24 * k));
  out->Kind = 2 * (kinds + 9600 * k);
  out->Fog = m + 24 * f;
  out->SixLight = 2 * (six + 40320 * f);
  out->MoreLights = moreLights;
  return 0;
}

// ---- model shaders --------------------------------------------------------------

namespace {

// Each storage array is one table, and its length bounds the slots the slot functions below can
// name.
ModelShaderEntryD3D9 ModelShaderStorage0[48], ModelShaderStorage1[32256], ModelShaderStorage2[6720],
    ModelShaderStorage3[9], ModelShaderStorage4[12], ModelShaderStorage5[3], ModelShaderStorage6[12],
    ModelShaderStorage7[3840], ModelShaderStorage8[1], ModelShaderStorage9[12], ModelShaderStorage10[1],
    ModelShaderStorage11[4], ModelShaderStorage12[5], ModelShaderStorage13[7680], ModelShaderStorage14[1600];

// Digit of radix r at place p.
int Digit(int x, int r, int p) { return (x / p) % r; }

// Table -1 makes HasCode false, so an out-of-range index never reaches a table.
constexpr ModelShaderSlotD3D9 NoSlot{-1, 0};

}  // namespace

ModelShaderEntryD3D9* const ModelShadersD3D9[ModelShaderTableCountD3D9] = {
    ModelShaderStorage0,  ModelShaderStorage1,  ModelShaderStorage2,  ModelShaderStorage3,  ModelShaderStorage4,
    ModelShaderStorage5,  ModelShaderStorage6,  ModelShaderStorage7,  ModelShaderStorage8,  ModelShaderStorage9,
    ModelShaderStorage10, ModelShaderStorage11, ModelShaderStorage12, ModelShaderStorage13, ModelShaderStorage14};

ModelShaderSlotD3D9 ModelVertexShaderSlotD3D9(int a, int vs30) {
  if (a < 0 || a >= ModelVertexIndexLimitD3D9) return NoSlot;
  // a is read as mixed-radix digits: 2, 20, 4, 2, 3, 2 and 2 places, then a 3-way family digit at
  // place 3840. A 3.0 vertex shader forces a6 to 1. Example: a = 2 gives a0 0 and e 1 in family 0,
  // which is the lit table, slot 2.
  const int a0 = Digit(a, 2, 1), e = Digit(a, 20, 2), g = Digit(a, 4, 40), a3 = Digit(a, 2, 160);
  const int h = Digit(a, 3, 320), a5 = Digit(a, 2, 960), a6 = vs30 != 0 ? 1 : Digit(a, 2, 1920);
  switch (Digit(a, 3, 3840)) {
    case 0:
      if (e == 0) return {ModelShaderVertexUnlit, g + 4 * h};
      return {ModelShaderVertexLit, a0 + 2 * (e + 20 * (g + 4 * (a3 + 2 * (h + 3 * (a5 + 2 * a6)))))};
    case 1:
      return {ModelShaderVertexFamily1, h};
    default:
      return {ModelShaderVertexFamily2, g + 4 * h};
  }
}

ModelShaderSlotD3D9 ModelPerPixelVertexShaderSlotD3D9(int b) {
  if (b < 0 || b >= ModelPerPixelVertexIndexLimitD3D9) return NoSlot;
  return {ModelShaderPerPixelVertex, b};
}

ModelShaderSlotD3D9 ModelPixelShaderSlotD3D9(int c, int ps30) {
  if (c < 0 || c >= ModelPixelIndexLimitD3D9) return NoSlot;
  const int c0 = Digit(c, 2, 1), l = Digit(c, 10, 2), c2 = Digit(c, 2, 20), c3 = Digit(c, 2, 40);
  const int c4 = Digit(c, 2, 80), c5 = Digit(c, 2, 160), c6 = Digit(c, 3, 320), c7 = Digit(c, 2, 960);
  const int c8 = Digit(c, 2, 1920), y = Digit(c, 5, 3840), c10 = Digit(c, 2, 19200);
  const int c11 = ps30 != 0 ? 1 : Digit(c, 2, 38400);
  const int u = Digit(c, 3, 76800), t = Digit(c, 9, 230400);
  // The checks run in order: t of 3 or more first, then u, then whether c8 (textured) is set; each
  // gives its own table.
  if (t >= 3) return {ModelShaderPixelSpecial, t};
  if (u == 2) return {ModelShaderPixelU2, 0};
  if (u == 1) return c8 == 1 ? ModelShaderSlotD3D9{ModelShaderPixelU1Textured, c5 + 2 * (c6 + 3 * c7)}
                             : ModelShaderSlotD3D9{ModelShaderPixelU1, 0};
  if (c8 == 1) {
    if (l == 0) return {ModelShaderPixelUnlitTextured, c5 + 2 * c7};
    return {ModelShaderPixelLitTextured,
            c0 + 2 * (l + 10 * (c2 + 2 * (c3 + 2 * (c4 + 2 * (c5 + 2 * (c6 + 3 * (c7 + 2 * (c10 + 2 * c11))))))))};
  }
  if (l == 0) return {ModelShaderPixelUnlit, y};
  return {ModelShaderPixelLit, c0 + 2 * (l + 10 * (c2 + 2 * (c3 + 2 * (y + 5 * (c10 + 2 * c11)))))};
}

ModelShaderSlotD3D9 ModelPerPixelPixelShaderSlotD3D9(int d) {
  if (d < 0 || d >= ModelPerPixelPixelIndexLimitD3D9) return NoSlot;
  const int d0 = Digit(d, 2, 1), n = Digit(d, 84, 2), d2 = Digit(d, 2, 168), d3 = Digit(d, 2, 336);
  const int d4 = Digit(d, 2, 672), d5 = Digit(d, 2, 1344), d6 = Digit(d, 3, 2688), d7 = Digit(d, 2, 8064);
  const int z = Digit(d, 5, 16128), f = Digit(d, 2, 80640);
  // The digit at place 161280 chooses between the short per-pixel table and the full one; the full
  // table drops z and uses d4 to d7 instead.
  if (Digit(d, 2, 161280) == 0) return {ModelShaderPerPixelPixel, d0 + 2 * (n + 84 * (d2 + 2 * (d3 + 2 * (z + 5 * f))))};
  return {ModelShaderPerPixelPixelFull,
          d0 + 2 * (n + 84 * (d2 + 2 * (d3 + 2 * (d4 + 2 * (d5 + 2 * (d6 + 3 * (d7 + 2 * f)))))))};
}

int IsVertexShaderTableD3D9(int table) {
  return table == ModelShaderPerPixelVertex || table == ModelShaderVertexUnlit || table == ModelShaderVertexFamily1 ||
                 table == ModelShaderVertexFamily2 || table == ModelShaderVertexLit
             ? 1
             : 0;
}

namespace {

// The device reads byte code as whole DWORDs: code from an archive or a
// code table may start anywhere, so it is copied to a word-aligned block
// (zero-padded) first.
std::vector<DWORD> WordAligned(const void* code, std::size_t size) {
  // Always one word longer than needed, zero-filled. Example: 10 bytes give 3 words, the last 2
  // bytes zero; 8 bytes give 3 words, the last all zero.
  std::vector<DWORD> words(size / sizeof(DWORD) + 1, 0);
  std::memcpy(words.data(), code, size);
  return words;
}

bool MakeShader(const void* code, std::size_t size, IDirect3DVertexShader9** shader) {
  const std::vector<DWORD> words = WordAligned(code, size);
  *shader = nullptr;
  // On any failure *shader ends null, so the caller's lazy creation retries on the next use.
  if (Direct3DDevice9CreateVertexShader(words.data(), shader) == D3D_OK && *shader != nullptr) return true;
  *shader = nullptr;
  return false;
}

bool MakeShader(const void* code, std::size_t size, IDirect3DPixelShader9** shader) {
  const std::vector<DWORD> words = WordAligned(code, size);
  *shader = nullptr;
  if (Direct3DDevice9CreatePixelShader(words.data(), shader) == D3D_OK && *shader != nullptr) return true;
  *shader = nullptr;
  return false;
}

template <typename Shader>
void ReleaseShader(Shader*& shader) {
  if (shader != nullptr) shader->Release();
  shader = nullptr;
}

bool HasCode(ModelShaderSlotD3D9 s) {
  return s.Table >= 0 && ModelShadersD3D9[s.Table][s.Slot].Code != nullptr &&
         ModelShadersD3D9[s.Table][s.Slot].CodeSize > 0;
}

// Makes the slot's shader from its code when it has none yet, and binds it
// through the state cache as one of the library's, so that the cache knows
// what the device holds. False when the slot has no code or the device
// refuses it.
bool MakeAndBind(ModelShaderSlotD3D9 s) {
  // Shaders are made on first use and kept in the entry until ReleaseShadersD3D9. The 1 passed to
  // the cache marks the binding as the library's own.
  if (!HasCode(s) || !IsDirect3DDevice9Created()) return false;
  ModelShaderEntryD3D9& e = ModelShadersD3D9[s.Table][s.Slot];
  if (IsVertexShaderTableD3D9(s.Table) != 0) {
    if (e.VertexShader == nullptr && !MakeShader(e.Code, e.CodeSize, &e.VertexShader)) return false;
    return SetCachedVertexShaderD3D9(e.VertexShader, 1) == 0;
  }
  if (e.PixelShader == nullptr && !MakeShader(e.Code, e.CodeSize, &e.PixelShader)) return false;
  return SetCachedPixelShaderD3D9(e.PixelShader, 1) == 0;
}

// Nothing released may stay bound, and the cache must not keep a shader or
// declaration that goes: both are unbound through it.
void UnbindShadersAndDeclaration() {
  ResetCachedVertexShaderD3D9(0);
  ResetCachedPixelShaderD3D9(0);
}

}  // namespace

int SetupModelShaderD3D9(int a, int b, int c, int d) {
  // Without shaders, 0 means nothing was bound. A negative index skips its stage, and an index at
  // or past its limit is logged and returns 0.
  if (GraphicsSystem.shadersReady == 0) return 0;
  const int vs30 = D3D9Start.VertexShader30, ps30 = D3D9Start.PixelShader30;
  if (a >= ModelVertexIndexLimitD3D9 || b >= ModelPerPixelVertexIndexLimitD3D9 || c >= ModelPixelIndexLimitD3D9 ||
      d >= ModelPerPixelPixelIndexLimitD3D9) {
    AddLogFormatUTF16(u"SetupModelShaderD3D9: model shader index out of range (%d, %d, %d, %d)", a, b, c, d);
    return 0;
  }
  const ModelShaderSlotD3D9 sa = ModelVertexShaderSlotD3D9(a, vs30), sb = ModelPerPixelVertexShaderSlotD3D9(b);
  const ModelShaderSlotD3D9 sc = ModelPixelShaderSlotD3D9(c, ps30), sd = ModelPerPixelPixelShaderSlotD3D9(d);

  // Per-pixel lighting needs both 3.0 models, the lit vertex table, a lit pixel table and code in
  // both per-pixel slots.
  const bool perPixelEligible = b >= 0 && d >= 0 && vs30 != 0 && ps30 != 0 && sa.Table == ModelShaderVertexLit &&
                                (sc.Table == ModelShaderPixelLitTextured || sc.Table == ModelShaderPixelLit) &&
                                HasCode(sb) && HasCode(sd);
  // The per-pixel pair stands in for A and C.
  const auto perPixel = [&] {
    if (a >= 0 && !MakeAndBind(sb)) return 0;
    if (c >= 0 && !MakeAndBind(sd)) return 0;
    return 1;
  };
  // More than three lights always take the per-pixel pair when it is eligible.
  if (perPixelEligible && ShaderUseD3D9.MoreLights != 0) return perPixel();

  // When the standard shader cannot be bound, an eligible per-pixel pair is tried instead of
  // failing.
  if (a >= 0 && !MakeAndBind(sa)) return perPixelEligible ? perPixel() : 0;
  // Binding only a vertex shader counts as success.
  if (c < 0) return 1;
  if (!MakeAndBind(sc)) return perPixelEligible ? perPixel() : 0;
  return 1;
}

// ---- vertex declarations ---------------------------------------------------------

namespace {

using D3D9Decl::VertexElement;

struct ElementSpec {
  std::uint8_t usage, usageIndex, type;
  std::uint16_t offset;
};

// Writes `specs` then the end marker when they fit.
int WriteElements(const ElementSpec* specs, int count, VertexElement* out, int room, const char16_t* caller) {
  // Room must fit every element plus the end marker; the answer is the number of elements written,
  // end marker included.
  if (out == nullptr || room < count + 1) {
    AddLogFormatUTF16(u"%s: room for %d vertex elements, %d needed", caller, room, count + 1);
    return -1;
  }
  for (int i = 0; i < count; ++i)
    out[i] = VertexElement{0, specs[i].offset, specs[i].type, D3D9Decl::MethodDefault, specs[i].usage,
                           specs[i].usageIndex};
  out[count] = D3D9Decl::End;
  return count + 1;
}

using namespace D3D9Decl;

}  // namespace

int VertexDeclarationElementsD3D9(int index, VertexElement* out, int room, int* size) {
  static constexpr const char16_t* caller = u"VertexDeclarationElementsD3D9";
  if (index < 0 || index >= VertexDeclarationTableSizeD3D9) {
    AddLogFormatUTF16(u"%s: no vertex declaration %d", caller, index);
    return -1;
  }
  // The index splits into t = index / 27 (tangent and binormal when 1), s = blend sets 0 to 2, and
  // n = 0 to 8 float4 texture coordinates. Example: 40 gives t 1, s 1 and n 4, so 12 elements plus
  // the end marker and a 140-byte vertex.
  const int t = index / 27, s = index / 9 % 3, n = index % 9;
  ElementSpec e[VertexDeclarationMaxElementsD3D9];
  int count = 0;
  std::uint16_t at = 0;
  const auto put = [&](std::uint8_t usage, std::uint8_t usageIndex, std::uint8_t type, int bytes) {
    e[count++] = ElementSpec{usage, usageIndex, type, at};
    at = static_cast<std::uint16_t>(at + bytes);
  };
  // Offsets build up in put order, all in stream 0 with the default method; `at` ends as the
  // vertex size.
  put(UsagePosition, 0, TypeFloat3, 12);
  if (s >= 1) put(UsageBlendIndices, 0, TypeUByte4, 4);
  if (s == 2) put(UsageBlendIndices, 1, TypeUByte4, 4);
  if (s >= 1) put(UsageBlendWeight, 0, TypeFloat4, 16);
  if (s == 2) put(UsageBlendWeight, 1, TypeFloat4, 16);
  if (t == 1) {
    put(UsageTangent, 0, TypeFloat3, 12);
    put(UsageBinormal, 0, TypeFloat3, 12);
  }
  put(UsageNormal, 0, TypeFloat3, 12);
  put(UsageColor, 0, TypeColor, 4);
  put(UsageColor, 1, TypeColor, 4);
  for (int k = 0; k < n; ++k) put(UsageTexCoord, static_cast<std::uint8_t>(k), TypeFloat4, 16);
  const int written = WriteElements(e, count, out, room, caller);
  if (written > 0 && size != nullptr) *size = at;
  return written;
}

int FixedVertexDeclarationElementsD3D9(int number, VertexElement* out, int room, int* size) {
  static constexpr const char16_t* caller = u"FixedVertexDeclarationElementsD3D9";
  // Declarations 3, 5, 11 and 12 repeat 1, 4, 8 and 9.
  static constexpr int kSameAs[FixedVertexDeclarationCountD3D9 + 1] = {0, 1, 2, 1, 4, 4, 6, 7, 8, 9, 10, 8, 9};
  if (number < 1 || number > FixedVertexDeclarationCountD3D9) {
    AddLogFormatUTF16(u"%s: no fixed vertex declaration %d", caller, number);
    return -1;
  }
  ElementSpec e[VertexDeclarationMaxElementsD3D9];
  int count = 0, bytes = 0;
  const auto put = [&](std::uint8_t usage, std::uint8_t usageIndex, std::uint8_t type, int offset) {
    e[count++] = ElementSpec{usage, usageIndex, type, static_cast<std::uint16_t>(offset)};
  };
  // These layouts give explicit offsets; bytes is the vertex stride written to *size.
  switch (kSameAs[number]) {
    case 1:  // pre-transformed, one texture set
      put(UsagePosition, 0, TypeFloat4, 0), put(UsageColor, 0, TypeColor, 16), put(UsageTexCoord, 0, TypeFloat2, 20);
      bytes = 28;
      break;
    case 2:
      put(UsagePosition, 0, TypeFloat4, 0), put(UsageColor, 0, TypeColor, 16);
      bytes = 20;
      break;
    case 4:
      put(UsagePosition, 0, TypeFloat4, 0), put(UsageColor, 0, TypeColor, 16), put(UsageColor, 1, TypeColor, 20);
      put(UsageTexCoord, 0, TypeFloat2, 24), put(UsageTexCoord, 1, TypeFloat2, 32);
      bytes = 40;
      break;
    case 6:
      put(UsagePosition, 0, TypeFloat3, 0), put(UsageColor, 0, TypeColor, 12);
      bytes = 16;
      break;
    case 7:
      put(UsagePosition, 0, TypeFloat3, 0), put(UsageColor, 0, TypeColor, 12), put(UsageTexCoord, 0, TypeFloat2, 16);
      bytes = 24;
      break;
    case 8:
      put(UsagePosition, 0, TypeFloat3, 0), put(UsageNormal, 0, TypeFloat3, 12), put(UsageColor, 0, TypeColor, 24);
      put(UsageColor, 1, TypeColor, 28), put(UsageTexCoord, 0, TypeFloat2, 32), put(UsageTexCoord, 1, TypeFloat2, 40);
      bytes = 48;
      break;
    case 9:
      // The second position is a float4 at offset 12, so the normal starts at 28.
      put(UsagePosition, 0, TypeFloat3, 0), put(UsagePosition, 1, TypeFloat4, 12), put(UsageNormal, 0, TypeFloat3, 28);
      put(UsageTangent, 0, TypeFloat3, 40), put(UsageBinormal, 0, TypeFloat3, 52), put(UsageColor, 0, TypeColor, 64);
      put(UsageColor, 1, TypeColor, 68), put(UsageTexCoord, 0, TypeFloat2, 72), put(UsageTexCoord, 1, TypeFloat2, 80);
      bytes = 88;
      break;
    default:  // 10: pre-transformed, eight texture sets
      put(UsagePosition, 0, TypeFloat4, 0), put(UsageColor, 0, TypeColor, 16);
      for (int k = 0; k < 8; ++k) put(UsageTexCoord, static_cast<std::uint8_t>(k), TypeFloat2, 20 + 8 * k);
      bytes = 84;
      break;
  }
  const int written = WriteElements(e, count, out, room, caller);
  if (written > 0 && size != nullptr) *size = bytes;
  return written;
}

VertexDeclarationsD3D9Info VertexDeclarationsD3D9;

int CreateVertexDeclarationsD3D9() {
  // Existing declarations are released first, and without a device nothing is made. The result of
  // each creation call is not checked.
  ReleaseVertexDeclarationsD3D9();
  if (!IsDirect3DDevice9Created()) return 0;
  VertexElement elements[VertexDeclarationMaxElementsD3D9];
  int size = 0;
  for (int i = 0; i < VertexDeclarationTableSizeD3D9; ++i) {
    if (VertexDeclarationElementsD3D9(i, elements, VertexDeclarationMaxElementsD3D9, &size) > 0) {
      Direct3DDevice9CreateVertexDeclaration(elements, &VertexDeclarationsD3D9.Table[i]);
    }
  }
  for (int n = 1; n <= FixedVertexDeclarationCountD3D9; ++n) {
    if (FixedVertexDeclarationElementsD3D9(n, elements, VertexDeclarationMaxElementsD3D9, &size) > 0) {
      Direct3DDevice9CreateVertexDeclaration(elements, &VertexDeclarationsD3D9.Fixed[n - 1]);
    }
  }
  return 0;
}

int ReleaseVertexDeclarationsD3D9() {
  if (!IsDirect3DDevice9Created()) return 0;
  UnbindShadersAndDeclaration();
  for (IDirect3DVertexDeclaration9*& declaration : VertexDeclarationsD3D9.Table) {
    if (declaration != nullptr) declaration->Release();
    declaration = nullptr;
  }
  for (IDirect3DVertexDeclaration9*& declaration : VertexDeclarationsD3D9.Fixed) {
    if (declaration != nullptr) declaration->Release();
    declaration = nullptr;
  }
  return 0;
}

// ---- base shaders ------------------------------------------------------------------

BaseShadersD3D9Info BaseShadersD3D9;

namespace {

// Makes `shader` from the base archive's member `name`. True when made or
// when the archive has no such member (the object stays null); false when
// the device refuses the code.
template <typename Shader>
bool MakeBaseShader(const char* name, Shader** shader) {
  *shader = nullptr;
  std::uint64_t position = 0, size = 0;
  // A missing or empty member counts as success and leaves the shader null, so
  // CountBaseShadersD3D9 can come out below the full set.
  if (LocateArchiveMember(&ShaderCodeD3D9.BaseArchive, MD_CHARCODE_UTF8, name, &position, &size) < 0 || size == 0) {
    return true;
  }
  const auto* image = static_cast<const std::uint8_t*>(ShaderCodeD3D9.BaseArchiveImage);
  return MakeShader(image + position, static_cast<std::size_t>(size), shader);
}

// The base set, in archive-name order; false at the first refusal, with
// its message logged.
bool MakeBaseShaders() {
  BaseShadersD3D9Info& o = BaseShadersD3D9;
  char name[64];
  // The shaders made before a failure stay in BaseShadersD3D9 until the next ReleaseShadersD3D9.
  if (!MakeBaseShader("Base2DVertexShader.vso", &o.Vertex2D)) {
    AddLogTextUTF16(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
    return false;
  }
  const auto baseFailed = [] {
    AddLogTextUTF16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
    return false;
  };
  for (int type = 0; type < 7; ++type) {
    for (int variant = 0; variant < 2; ++variant) {
      std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, variant);
      // Untextured shaders are indexed as type * 2 + variant, 14 in all.
      if (!MakeBaseShader(name, &o.Untextured[type * 2 + variant])) return baseFailed();
    }
  }
  for (int blend = 0; blend < 4; ++blend) {
    for (int type = 0; type < 7; ++type) {
      for (int colour = 0; colour < 2; ++colour) {
        for (int alpha = 0; alpha < 2; ++alpha) {
          for (int variant = 0; variant < 2; ++variant) {
            std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", blend, type, colour,
                          alpha, variant);
            if (!MakeBaseShader(name, &o.Textured[TexturedPixelShaderIndexD3D9(blend, type, colour, alpha, variant)])) {
              return baseFailed();
            }
          }
        }
      }
    }
  }
  const auto maskFailed = [] {
    AddLogTextUTF16(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
    return false;
  };
  if (!MakeBaseShader("ps_mask_blend.pso", &o.Mask)) return maskFailed();
  static constexpr char kChannels[MaskChannelCountD3D9] = {'a', 'r', 'g', 'b'};
  for (int k = 0; k < MaskChannelCountD3D9; ++k) {
    std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c.pso", kChannels[k]);
    if (!MakeBaseShader(name, &o.MaskWithGraph[k])) return maskFailed();
    std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c_reverse.pso", kChannels[k]);
    if (!MakeBaseShader(name, &o.MaskWithGraphReverse[k])) return maskFailed();
  }
  return true;
}

}  // namespace

int CreateBaseShadersD3D9() {
  ReleaseShadersD3D9();
  const D3D9StartState& s = D3D9Start;
  // Shaders are wanted only with a device whose vertex and pixel models are both 3.0 or both 2.0.
  const bool wanted = IsDirect3DDevice9Created() != 0 && ((s.VertexShader30 != 0 && s.PixelShader30 != 0) ||
                                                          (s.VertexShader20 != 0 && s.PixelShader20 != 0));
  bool made = false;
  if (wanted) {
    GraphicsSystem.shadersReady = 1;
    if (SetupShaderCodeD3D9() == 0) {
      AddLogTextUTF16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    } else if (MakeBaseShaders()) {
      AddLogTextUTF16(u"プログラマブルシェーダーを使用します\n");
      made = true;
    }
  }
  // Failing to unpack the code or make a shader leaves shadersReady at 0, as does a device without
  // the models.
  if (!made) {
    GraphicsSystem.shadersReady = 0;
    AddLogTextUTF16(u"プログラマブルシェーダーを使用しません\n");
  }
  // The base shaders read these fixed values from register 0: the vertex
  // shader's (0, 1, 0, 0) and the pixel shaders' (0, 0.5, 1, 2).
  static constexpr float kVertexZero[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  static constexpr float kPixelZero[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  // Kind 0 is vertex float and kind 3 is pixel float; area 0's use is extended to register 0. This
  // runs whether or not shaders were made, and the function always answers 1.
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, 0, 0, 0, kVertexZero, 1, 1);
  SetShaderConstantsD3D9(&ShaderConstantsD3D9, 3, 0, 0, kPixelZero, 1, 1);
  return 1;
}

int ReleaseShadersD3D9() {
  // Shaders are unbound through the cache before release, so neither the device nor the cache
  // keeps a released object. Model slot code stays, so MakeAndBind can make the shaders again.
  if (IsDirect3DDevice9Created()) UnbindShadersAndDeclaration();
  BaseShadersD3D9Info& o = BaseShadersD3D9;
  ReleaseShader(o.Vertex2D);
  for (IDirect3DPixelShader9*& shader : o.Untextured) ReleaseShader(shader);
  for (IDirect3DPixelShader9*& shader : o.Textured) ReleaseShader(shader);
  ReleaseShader(o.Mask);
  for (IDirect3DPixelShader9*& shader : o.MaskWithGraph) ReleaseShader(shader);
  for (IDirect3DPixelShader9*& shader : o.MaskWithGraphReverse) ReleaseShader(shader);
  for (int t = 0; t < ModelShaderTableCountD3D9; ++t) {
    for (int slot = 0; slot < ModelShaderTableSizeD3D9[t]; ++slot) {
      ReleaseShader(ModelShadersD3D9[t][slot].VertexShader);
      ReleaseShader(ModelShadersD3D9[t][slot].PixelShader);
    }
  }
  GraphicsSystem.shadersReady = 0;
  return 0;
}

int CountBaseShadersD3D9() {
  const BaseShadersD3D9Info& o = BaseShadersD3D9;
  int count = o.Vertex2D != nullptr ? 1 : 0;
  const auto add = [&](IDirect3DPixelShader9* const* shaders, int n) {
    for (int i = 0; i < n; ++i) count += shaders[i] != nullptr ? 1 : 0;
  };
  add(o.Untextured, UntexturedPixelShaderCountD3D9);
  add(o.Textured, TexturedPixelShaderCountD3D9);
  add(&o.Mask, 1);
  add(o.MaskWithGraph, MaskChannelCountD3D9);
  add(o.MaskWithGraphReverse, MaskChannelCountD3D9);
  return count;
}

// ---- shader code -------------------------------------------------------------------------

ShaderCodeD3D9Info ShaderCodeD3D9;

int SetupShaderCodeD3D9() {
  ShaderCodeD3D9Info& c = ShaderCodeD3D9;
  // The code is unpacked once; later calls return 1 until ReleaseShaderCodeD3D9 clears Done.
  if (c.Done) return 1;
  BuildLightCombinationTablesD3D9(&LightCombinationsD3D9);
  bool unpacked = OpenShaderArchiveBlob(BaseShaderArchiveBlobD3D9, BaseShaderArchiveBlobD3D9Size, &c.BaseDecoded,
                                        &c.BaseArchiveImage, &c.BaseArchive, &c.BaseArchiveOpen);
  // The three blobs are opened in order, each only if the ones before succeeded. Any failure
  // releases everything opened so far and returns 0, so Done is set only after full success.
  if (unpacked) {
    c.FilterTableImage = UnpackShaderCodeTable(FilterShaderBlobD3D9, FilterShaderBlobD3D9Size, &c.FilterTableDecoded,
                                               FilterShaderCodeCountD3D9, c.Filter);
    unpacked = c.FilterTableImage != nullptr;
  }
  if (unpacked) {
    unpacked = OpenShaderArchiveBlob(FilterShaderArchiveBlobD3D9, FilterShaderArchiveBlobD3D9Size,
                                     &c.FilterArchiveDecoded, &c.FilterArchiveImage, &c.FilterArchive,
                                     &c.FilterArchiveOpen);
  }
  if (!unpacked) {
    ReleaseShaderCodeD3D9();
    return 0;
  }
  c.Done = 1;
  return 1;
}

int ReleaseShaderCodeD3D9() {
  ShaderCodeD3D9Info& c = ShaderCodeD3D9;
  // An archive opened in memory reads its image: closed before it is freed.
  if (c.BaseArchiveOpen) ReleaseAndClearArchive(&c.BaseArchive);
  c.BaseArchiveOpen = 0;
  FreeShaderBlock(&c.BaseArchiveImage);
  FreeShaderBlock(&c.FilterTableImage);
  // The Filter entries are cleared together with the table image that UnpackShaderCodeTable filled
  // them from.
  std::memset(c.Filter, 0, sizeof c.Filter);
  if (c.FilterArchiveOpen) ReleaseAndClearArchive(&c.FilterArchive);
  c.FilterArchiveOpen = 0;
  FreeShaderBlock(&c.FilterArchiveImage);
  c.Done = 0;
  return 1;
}

}  // namespace MdLib
