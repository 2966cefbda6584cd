// The Direct3D 11 back end's built-in shaders: unpacking of the code blobs,
// the shader objects, the input layouts, the simple-transfer objects and the
// brightness volume texture. Every table starts zeroed; the start-up fills
// them and the end empties them again.
#include "MdGraphicsD3D11Shader.h"

namespace MdLib {

// These tables are namespace-scope objects with static storage, so they are zero-initialised
// before any start-up code runs.
ShaderCodeD3D11Info ShaderCodeD3D11;
ShaderObjectsD3D11Info ShaderObjectsD3D11;
InputLayoutsD3D11Info InputLayoutsD3D11;
LightComboTablesD3D11Info LightComboTablesD3D11;
StretchRectObjectsD3D11Info StretchRectObjectsD3D11;
BrightnessVolumeD3D11Info BrightnessVolumeD3D11;

namespace {

// These short aliases keep the layout rows readable. kF4, kF3 and kF2 take 16, 12 and 8 bytes, and
// kC takes 4, which sets each next offset.
constexpr D3D11_INPUT_CLASSIFICATION kPerVertex = D3D11_INPUT_PER_VERTEX_DATA;
constexpr DXGI_FORMAT kF4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr DXGI_FORMAT kF3 = DXGI_FORMAT_R32G32B32_FLOAT;
constexpr DXGI_FORMAT kF2 = DXGI_FORMAT_R32G32_FLOAT;
constexpr DXGI_FORMAT kC = DXGI_FORMAT_R8G8B8A8_UNORM;

}  // namespace

// Each row describes one interleaved stream in slot 0, and each offset is the previous offset plus
// that element's size. Row three, for example, places colours at 16 and 20 and texcoords at 24 and
// 32, for a 40-byte vertex. Rows shorter than BASE_INPUT_ELEMENT_MAX leave their tail entries
// zero-filled. The last row's second position is a float4 at 12, so its normal starts at 28 and
// the vertex ends at 88 bytes.
D3D11_INPUT_ELEMENT_DESC BaseInputElementsD3D11[BASE_VERTEX_SHADER_NUM][BASE_INPUT_ELEMENT_MAX] = {
    {{"POSITION", 0, kF4, 0, 0, kPerVertex, 0}, {"COLOR", 0, kC, 0, 16, kPerVertex, 0}},
    {{"POSITION", 0, kF4, 0, 0, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 16, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 20, kPerVertex, 0}},
    {{"POSITION", 0, kF4, 0, 0, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 16, kPerVertex, 0},
     {"COLOR", 1, kC, 0, 20, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 24, kPerVertex, 0},
     {"TEXCOORD", 1, kF2, 0, 32, kPerVertex, 0}},
    {{"POSITION", 0, kF3, 0, 0, kPerVertex, 0}, {"COLOR", 0, kC, 0, 12, kPerVertex, 0}},
    {{"POSITION", 0, kF3, 0, 0, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 12, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 16, kPerVertex, 0}},
    {{"POSITION", 0, kF3, 0, 0, kPerVertex, 0},
     {"NORMAL", 0, kF3, 0, 12, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 24, kPerVertex, 0},
     {"COLOR", 1, kC, 0, 28, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 32, kPerVertex, 0},
     {"TEXCOORD", 1, kF2, 0, 40, kPerVertex, 0}},
    {{"POSITION", 0, kF3, 0, 0, kPerVertex, 0},
     {"POSITION", 1, kF4, 0, 12, kPerVertex, 0},
     {"NORMAL", 0, kF3, 0, 28, kPerVertex, 0},
     {"TANGENT", 0, kF3, 0, 40, kPerVertex, 0},
     {"BINORMAL", 0, kF3, 0, 52, kPerVertex, 0},
     {"COLOR", 0, kC, 0, 64, kPerVertex, 0},
     {"COLOR", 1, kC, 0, 68, kPerVertex, 0},
     {"TEXCOORD", 0, kF2, 0, 72, kPerVertex, 0},
     {"TEXCOORD", 1, kF2, 0, 80, kPerVertex, 0}},
};

// A 2-D position and two texcoord pairs at 8-byte steps give a 24-byte vertex.
const D3D11_INPUT_ELEMENT_DESC SimpleTransferInputElementsD3D11[3] = {
    {"POSITION", 0, kF2, 0, 0, kPerVertex, 0},
    {"TEXCOORD", 0, kF2, 0, 8, kPerVertex, 0},
    {"TEXCOORD", 1, kF2, 0, 16, kPerVertex, 0},
};

// After the position, eight texcoord pairs follow at 8-byte steps, so index 7 sits at 64 and the
// vertex is 72 bytes.
const D3D11_INPUT_ELEMENT_DESC SimpleTransfer8InputElementsD3D11[9] = {
    {"POSITION", 0, kF2, 0, 0, kPerVertex, 0},  {"TEXCOORD", 0, kF2, 0, 8, kPerVertex, 0},
    {"TEXCOORD", 1, kF2, 0, 16, kPerVertex, 0}, {"TEXCOORD", 2, kF2, 0, 24, kPerVertex, 0},
    {"TEXCOORD", 3, kF2, 0, 32, kPerVertex, 0}, {"TEXCOORD", 4, kF2, 0, 40, kPerVertex, 0},
    {"TEXCOORD", 5, kF2, 0, 48, kPerVertex, 0}, {"TEXCOORD", 6, kF2, 0, 56, kPerVertex, 0},
    {"TEXCOORD", 7, kF2, 0, 64, kPerVertex, 0},
};

}  // namespace MdLib
