// The Direct3D 9 shader-constant store, the light-combination numbers, the
// model shader slots and the vertex declaration layouts. The store writes
// an area's values first and decides afterwards what the device must see,
// so a write into an inactive or overridden area costs no device call.
#include "MdGraphicsD3D9Shader.h"

#include <cstring>

#include "MdGraphicsD3D9Wrap.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"

namespace MdLib {

// The one store the back end uses. As a global it starts zeroed, so Owner reads as area 0
// everywhere until CreateShaderConstantStoreD3D9 fills it with the no-owner marker.
ShaderConstantStoreD3D9 ShaderConstantsD3D9;
// Static storage leaves every hook null until something fills them, so until then the store writes
// only its mirror.
ShaderConstantDeviceD3D9 ShaderConstantDeviceD3D9Hooks;

namespace {

bool ValidKind(int kind) { return kind >= 0 && kind < ShaderConstantKindCountD3D9; }
bool ValidArea(int area) { return area >= 0 && area < ShaderConstantAreaCountD3D9; }

// A run of registers within `capacity`, logged when it is not.
bool CheckRun(const char16_t* caller, int kind, int first, int count, int capacity) {
  // The test is written as count <= capacity - first so that first + count cannot overflow. With
  // 16 registers, first 10 and count 6 pass, while count 7 is refused.
  if (first >= 0 && count >= 0 && first <= capacity && count <= capacity - first) return true;
  AddLogFormatUTF16(u"%s: register run first %d count %d of kind %d is outside its %d registers; refused\n", caller,
                    first, count, kind, capacity);
  return false;
}

bool CheckKindArea(const char16_t* caller, int kind, int area) {
  if (ValidKind(kind) && ValidArea(area)) return true;
  AddLogFormatUTF16(u"%s: kind %d or area %d does not exist; refused\n", caller, kind, area);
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
  // Runs wholly before the new one are copied, and the first run after it places the new run.
  // Every run that overlaps or touches widens first and end, because the comparisons are strict.
  // Runs [0,4) and [8,10) plus [4,6) give [0,6) and [8,10).
  if (add) {
    bool placed = false;
    for (int i = 0; i < in.RunCount; ++i) {
      const int a = in.Runs[i].First, b = in.Runs[i].End;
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
    // The new run goes last when no run lies after it, which also covers an empty area.
    if (!placed) push(first, end);
  } else {
    // Only a run that extends past the removed span on both sides splits in two, so the result has
    // at most one run more than the input: [0,10) minus [3,5) gives [0,3) and [5,10). Runs that
    // merely touch the span stay whole.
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
  // An empty span changes nothing and is not refused.
  if (count == 0) return 0;
  // The result is built in scratch one run larger than an area, so a refused change leaves the
  // area untouched.
  ShaderConstantRunD3D9 runs[ShaderConstantMaxRunsD3D9 + 1];
  const int n = CombineRuns(*area, add, first, first + count, runs);
  if (n > ShaderConstantMaxRunsD3D9) {
    AddLogFormatUTF16(u"%s: register run first %d count %d would make more than %d separate runs; refused\n", caller,
                      first, count, ShaderConstantMaxRunsD3D9);
    return -1;
  }
  std::memcpy(area->Runs, runs, sizeof(ShaderConstantRunD3D9) * static_cast<std::size_t>(n));
  area->RunCount = n;
  return 0;
}

// The values the owners hold for a run, zeros where there is no owner.
void GatherFromOwners(const ShaderConstantStoreD3D9& store, int kind, int first, int count, std::uint8_t* out) {
  // `out` needs count times the kind's unit size in bytes. Each register is read from its owner's
  // Values at the register's own offset, not at an offset relative to first.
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
  // Kinds follow the header's order: 0..2 are vertex float, int and bool, and 3..5 are pixel. Any
  // other value reaches the pixel bool setter.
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

// Only the mirror's Values are written; its runs stay as CreateShaderConstantStoreD3D9 left them.
void CopyToMirror(ShaderConstantStoreD3D9* store, int kind, int first, const void* values, int count) {
  const std::size_t unit = static_cast<std::size_t>(ShaderConstantUnitSizeD3D9[kind]);
  std::memcpy(store->Device[kind].Values + static_cast<std::size_t>(first) * unit, values,
              static_cast<std::size_t>(count) * unit);
}

}  // namespace

int CreateShaderConstantStoreD3D9(ShaderConstantStoreD3D9* store) {
  if (store == nullptr) return -1;
  // Zeroing leaves AreaMask and every AreaActive at 0, so no area is active until
  // SetShaderConstantAreaMaskD3D9.
  std::memset(store, 0, sizeof(*store));
  for (int k = 0; k < ShaderConstantKindCountD3D9; ++k) {
    for (int a = 0; a < ShaderConstantAreaCountD3D9; ++a) {
      store->Areas[k][a].Capacity = ShaderConstantCapacityD3D9[k];
      store->Areas[k][a].UnitSize = ShaderConstantUnitSizeD3D9[k];
    }
    store->Device[k].Capacity = ShaderConstantCapacityD3D9[k];
    store->Device[k].UnitSize = ShaderConstantUnitSizeD3D9[k];
  }
  // Owner is refilled with the no-owner marker because 0 would name area 0.
  std::memset(store->Owner, ShaderConstantNoOwnerD3D9, sizeof(store->Owner));
  return 0;
}

int AddShaderConstantUseRangeD3D9(ShaderConstantAreaD3D9* area, int add, int first, int count) {
  if (area == nullptr) return -1;
  // The area's own Capacity is also checked against 256, so no run can name a register past the
  // room in Values.
  if (first < 0 || count < 0 || first > area->Capacity || count > area->Capacity - first ||
      area->Capacity > ShaderConstantMaxRegistersD3D9) {
    AddLogFormatUTF16(u"AddShaderConstantUseRangeD3D9: register run first %d count %d is outside its %d registers; "
                      u"refused\n",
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
  // The function returns before values is checked, so null values with an empty run are accepted.
  if (count == 0) return 0;
  if (values == nullptr) {
    AddLogFormatUTF16(u"%s: no values for register run first %d count %d; refused\n", caller, first, count);
    return -1;
  }
  ShaderConstantAreaD3D9& rec = store->Areas[kind][area];
  // The used runs are widened before any value is written, so a refused widening leaves the area
  // as it was.
  if (addToUse != 0 && ChangeUseRange(&rec, true, first, count, caller) != 0) return -1;

  const std::size_t unit = static_cast<std::size_t>(ShaderConstantUnitSizeD3D9[kind]);
  // Values are kept whether or not the area is active; an inactive area's writes wait here until
  // its bit is set in the mask.
  std::memcpy(rec.Values + static_cast<std::size_t>(first) * unit, values, static_cast<std::size_t>(count) * unit);

  const bool active = store->AreaActive[area] != 0;
  bool mixed = false;
  for (int r = first; r < first + count; ++r) {
    // The set flag is kept even for an inactive area, because ResetShaderConstantsD3D9 reads it
    // when it hands registers down.
    store->SetFlags[kind][area][r] = 1;
    if (!active) continue;
    std::uint8_t& owner = store->Owner[kind][r];
    // The area takes a register from a lower or equal owner. A higher owner keeps the register,
    // and the run becomes mixed.
    if (owner == ShaderConstantNoOwnerD3D9 || owner <= area) {
      owner = static_cast<std::uint8_t>(area);
    } else {
      mixed = true;
    }
  }
  // A mixed run is gathered from the owners, so registers held by a higher area resend that area's
  // values. If area 1 writes 4..7 while area 2 owns 6, the device gets 4, 5 and 7 from area 1 and
  // 6 from area 2. The upload's result is not passed on.
  if (active) UploadShaderConstantsD3D9(store, kind, first, mixed ? nullptr : values, count);
  return 0;
}

int ResetShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int area, int first, int count) {
  static constexpr const char16_t* caller = u"ResetShaderConstantsD3D9";
  if (store == nullptr || !CheckKindArea(caller, kind, area) ||
      !CheckRun(caller, kind, first, count, ShaderConstantCapacityD3D9[kind]))
    return -1;
  if (count == 0) return 0;
  // Removing can split a used run. When that would exceed the run room, the call refuses and
  // nothing else changes.
  if (ChangeUseRange(&store->Areas[kind][area], false, first, count, caller) != 0) return -1;

  bool newOwner = false;
  for (int r = first; r < first + count; ++r) {
    // This area's flag is cleared first, so the downward search below starts in effect one area
    // lower.
    store->SetFlags[kind][area][r] = 0;
    std::uint8_t& owner = store->Owner[kind][r];
    // Registers that another area owns, higher or lower, keep their owner.
    if (owner != area) continue;
    // The highest area at or below this one that holds the register, active
    // or not.
    owner = ShaderConstantNoOwnerD3D9;
    for (int a = area; a >= 0; --a) {
      if (store->SetFlags[kind][a][r] != 0) {
        owner = static_cast<std::uint8_t>(a);
        newOwner = true;
        break;
      }
    }
  }
  // The run is sent only when some register found a lower holder. It is then gathered from the
  // owners, so ownerless registers in it go as zeros; otherwise no device call is made.
  if (newOwner) UploadShaderConstantsD3D9(store, kind, first, nullptr, count);
  return 0;
}

int SetShaderConstantAreaMaskD3D9(ShaderConstantStoreD3D9* store, std::uint32_t mask) {
  if (store == nullptr || !IsDirect3DDevice9Created()) return -1;
  if ((mask & ~0xFu) != 0) {
    AddLogFormatUTF16(u"SetShaderConstantAreaMaskD3D9: mask 0x%x names an area above 3; refused\n",
                      static_cast<unsigned>(mask));
    return -1;
  }
  // An unchanged mask makes no device calls, even if area contents changed since the last mask.
  if (mask == store->AreaMask) return 0;
  store->AreaMask = mask;
  for (int a = 0; a < ShaderConstantAreaCountD3D9; ++a) store->AreaActive[a] = (mask >> a) & 1u;

  // Used runs decide, not set flags; ascending order lets the highest active
  // area win.
  std::uint8_t owners[ShaderConstantKindCountD3D9][ShaderConstantMaxRegistersD3D9];
  // The 255 fill leaves every register that no active area uses with no owner.
  std::memset(owners, ShaderConstantNoOwnerD3D9, sizeof(owners));
  for (int a = 0; a < ShaderConstantAreaCountD3D9; ++a) {
    if (store->AreaActive[a] == 0) continue;
    for (int k = 0; k < ShaderConstantKindCountD3D9; ++k) {
      const ShaderConstantAreaD3D9& rec = store->Areas[k][a];
      for (int i = 0; i < rec.RunCount; ++i)
        for (int r = rec.Runs[i].First; r < rec.Runs[i].End; ++r) owners[k][r] = static_cast<std::uint8_t>(a);
    }
  }

  // The buffer is sized for the largest kind: 256 registers of 16 bytes.
  std::uint8_t values[ShaderConstantMaxRegistersD3D9 * 16];
  for (int k = 0; k < ShaderConstantKindCountD3D9; ++k) {
    const int capacity = ShaderConstantCapacityD3D9[k];
    ShaderConstantRunD3D9 runs[ShaderConstantMaxRegistersD3D9];
    int runCount = 0;
    // This loop collects maximal runs of registers whose new owner is a real area that differs
    // from the current one. With old owners 0,0,1,1 and new owners 0,2,2,none, registers 1 and 2
    // form one run. A register that loses every owner is not sent.
    for (int r = 0; r < capacity;) {
      const auto changed = [&](int i) {
        return owners[k][i] != ShaderConstantNoOwnerD3D9 && owners[k][i] != store->Owner[k][i];
      };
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
    // Owner is replaced before gathering so that GatherFromOwners reads the new owners. This also
    // records no owner for the registers that were not sent.
    std::memcpy(store->Owner[k], owners[k], sizeof(owners[k]));
    for (int i = 0; i < runCount; ++i) {
      const int first = runs[i].First, count = runs[i].End - runs[i].First;
      GatherFromOwners(*store, k, first, count, values);
      CallDevice(k, first, values, count);
      CopyToMirror(store, k, first, values, count);
    }
  }
  return 0;
}

int UploadShaderConstantsD3D9(ShaderConstantStoreD3D9* store, int kind, int first, const void* values, int count) {
  static constexpr const char16_t* caller = u"UploadShaderConstantsD3D9";
  if (store == nullptr || !IsDirect3DDevice9Created()) return -1;
  // Area 0 is passed only so that kind gets checked; no area is used.
  if (!CheckKindArea(caller, kind, 0) || !CheckRun(caller, kind, first, count, ShaderConstantCapacityD3D9[kind]))
    return -1;
  if (count == 0) return 0;
  std::uint8_t gathered[ShaderConstantMaxRegistersD3D9 * 16];
  if (values == nullptr) {
    GatherFromOwners(*store, kind, first, count, gathered);
    values = gathered;
  }
  // The device is called only once the graphics system reports shaders ready; the mirror is
  // written either way.
  if (GraphicsSystem.shadersReady != 0) CallDevice(kind, first, values, count);
  CopyToMirror(store, kind, first, values, count);
  return 0;
}

}  // namespace MdLib
