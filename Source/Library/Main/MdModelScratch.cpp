// Temporary stand-ins for the model module's common part, so that the back
// ends' model bodies link before that part arrives. Removed at its merge.
#include "MdModel.h"

namespace MdLib {

ModelModuleState ModelModule{};
ModelBackEndHooks Direct3D9ModelBackEnd{};
ModelBackEndHooks Direct3D11ModelBackEnd{};

ModelBase* MV1GetModelBase(int handle) {
  if (handle < 0 || (handle & HANDLE_TYPE_MASK) != (HANDLETYPE_MODELBASE << HANDLE_TYPE_SHIFT)) return nullptr;
  return reinterpret_cast<ModelBase*>(GetHandleRecord(handle));
}

Model* MV1GetModel(int handle) {
  if (handle < 0 || (handle & HANDLE_TYPE_MASK) != (HANDLETYPE_MODEL << HANDLE_TYPE_SHIFT)) return nullptr;
  return reinterpret_cast<Model*>(GetHandleRecord(handle));
}

int MV1ReleaseAllVertexBuffers() { return 0; }
int MV1RebuildAllVertexBuffers(int) { return 0; }

}  // namespace MdLib
