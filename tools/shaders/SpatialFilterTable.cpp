// The filter programs that sample more than the pixel they write: blur,
// down-scale, YUV to RGB, bicubic and Lanczos-3 scaling and SSAO.
#include "ShaderTable.h"

namespace MdShaderTool {

std::vector<FilterShaderMember> SpatialFilterMembers() { return {}; }

}  // namespace MdShaderTool
