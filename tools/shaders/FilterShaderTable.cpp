// The filter programs of the filter shader archive, by file name: each name
// of the back end's filter table is one program of the layer with the
// definitions of its variant.
#include "ShaderTable.h"

namespace MdShaderTool {

std::vector<FilterShaderMember> FilterShaderMembers() {
  std::vector<FilterShaderMember> members;
  for (FilterShaderMember& member : SpatialFilterMembers()) members.push_back(std::move(member));
  return members;
}

}  // namespace MdShaderTool
