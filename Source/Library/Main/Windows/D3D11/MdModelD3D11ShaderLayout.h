// The layout of the Direct3D 11 model shader set: its 2,476 code numbers in
// groups, one group (or two halves of one) per shader table, and the index
// of each table's entry from the axes the model back end chooses by. Header-
// only and free of the library, so that the build-time shader writer numbers
// its programs exactly as the back end looks them up.
//
// Axes: V vertex type 0..2 (the CPU-skinned type draws as 0); B bump 0/1; F
// fog mode 0..3 (0 fog off); S shadow maps in use 0/1; A the custom alpha
// test 0/1; T2 second texture 0..4 (its blend type + 1); Tg toon diffuse
// gradation 0/1; Ts toon specular gradation 0/1; Sp sphere map 0..2; N
// enabled lights 1..6; K the kind combination of lights 0..2 (0..19, the
// light-combination numbering); L their class combination (0..9, classes 0
// none, 1 point or spot, 2 directional).
//
// Group order, with some entries that no choice reaches: the special table
// is indexed by the material type itself, so its rows 0..2 (ordinary and
// toon materials never choose it) are never read; the two toon-2 tables
// share one group of 24 laid out [Sp][2][A], of which the shadow table reads
// A + 4 x Sp and the unlit one A alone. The shader writer fills those
// entries too, so every code number holds a program; the special materials
// 3..8 and the special mode draw with the unlit ordinary one.
#pragma once

namespace MdLib {

constexpr int MODEL_SHADER_CODE_NUM = 2476;

enum class ModelShaderTableD3D11 : int {
  PSSpecialMode,         // [B]
  VSPixelLight,          // [S][V][B][F]
  PSPixelLightToon1,     // [S][Tg][Ts][B][N][A]
  PSPixelLightToon2,     // [S][Sp][N][A]
  PSPixelLight,          // [S][T2][B][N][A]
  PSSpecial,             // [material type 0..8][A]
  VSShadow,              // [V][B]
  VSNoLight,             // [V][B][F]
  VSOutlineShadow,       // [V][B]
  VSOutline,             // [V][B][F]
  VSVertexLight,         // [S][V][B][F][K]
  PSShadowToon2,         // A + 4 x Sp
  PSNoLightToon2,        // [A]
  PSShadow,              // [A]
  PSShadowToon1,         // [Tg][A]
  PSNoLightToon1,        // [Tg][A]
  PSNoLight,             // [T2][A]; the outline pass takes its T2 = 0 entries
  PSVertexLightToon1,    // [S][Tg][Ts][B][L][A]
  PSVertexLightToon2,    // [S][Sp][L][A]
  PSVertexLight,         // [S][T2][B][L][A]
};
constexpr int MODEL_SHADER_TABLE_NUM = 20;

struct ModelShaderTableInfoD3D11 {
  int first;    // its first code number
  int count;
  bool vertex;  // vertex shaders, else pixel shaders
};

// In table order, which is also code order.
constexpr ModelShaderTableInfoD3D11 kModelShaderTablesD3D11[MODEL_SHADER_TABLE_NUM] = {
    {0, 2, false},      {2, 48, true},      {50, 192, false},   {242, 72, false},   {314, 240, false},
    {554, 18, false},   {572, 6, true},     {578, 24, true},    {602, 6, true},     {608, 24, true},
    {632, 960, true},   {1592, 12, false},  {1604, 12, false},  {1616, 2, false},   {1618, 4, false},
    {1622, 4, false},   {1626, 10, false},  {1636, 320, false}, {1956, 120, false}, {2076, 400, false},
};

constexpr const ModelShaderTableInfoD3D11& ModelShaderTableInfo(ModelShaderTableD3D11 table) {
  return kModelShaderTablesD3D11[static_cast<int>(table)];
}

// Entry indexes within their tables.
constexpr int ModelVSPixelLightIndex(int S, int V, int B, int F) { return ((S * 3 + V) * 2 + B) * 4 + F; }
constexpr int ModelPSPixelLightToon1Index(int S, int Tg, int Ts, int B, int N, int A) {
  return ((((S * 2 + Tg) * 2 + Ts) * 2 + B) * 6 + (N - 1)) * 2 + A;
}
constexpr int ModelPSPixelLightToon2Index(int S, int Sp, int N, int A) { return ((S * 3 + Sp) * 6 + (N - 1)) * 2 + A; }
constexpr int ModelPSPixelLightIndex(int S, int T2, int B, int N, int A) {
  return (((S * 5 + T2) * 2 + B) * 6 + (N - 1)) * 2 + A;
}
constexpr int ModelPSSpecialIndex(int materialType, int A) { return materialType * 2 + A; }
// The shadow-map and outline-shadow vertex tables.
constexpr int ModelVSShadowIndex(int V, int B) { return V * 2 + B; }
// The unlit and outline vertex tables.
constexpr int ModelVSNoLightIndex(int V, int B, int F) { return (V * 2 + B) * 4 + F; }
constexpr int ModelVSVertexLightIndex(int S, int V, int B, int F, int K) {
  return (((S * 3 + V) * 2 + B) * 4 + F) * 20 + K;
}
constexpr int ModelPSShadowToon2Index(int Sp, int A) { return A + 4 * Sp; }
// The shadow-map and unlit toon type 1 tables.
constexpr int ModelPSToon1Index(int Tg, int A) { return Tg * 2 + A; }
constexpr int ModelPSNoLightIndex(int T2, int A) { return T2 * 2 + A; }
constexpr int ModelPSVertexLightToon1Index(int S, int Tg, int Ts, int B, int L, int A) {
  return ((((S * 2 + Tg) * 2 + Ts) * 2 + B) * 10 + L) * 2 + A;
}
constexpr int ModelPSVertexLightToon2Index(int S, int Sp, int L, int A) { return ((S * 3 + Sp) * 10 + L) * 2 + A; }
constexpr int ModelPSVertexLightIndex(int S, int T2, int B, int L, int A) {
  return (((S * 5 + T2) * 2 + B) * 10 + L) * 2 + A;
}

}  // namespace MdLib
