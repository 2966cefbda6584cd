// A stand-in for the Live2D Cubism core, built only for tests: it exports the
// 36 entry points the library resolves, with trivial bodies (nothing here runs
// a model). Two variants leave names out, so that the loader's reports of a
// missing entry can be checked:
//   MD_CORE_WITHOUT_RESET    no csmResetDrawableDynamicFlags (the last entry)
//   MD_CORE_WITHOUT_VERSION  no csmGetVersion (the first entry) and four more
#include <cstdint>

// extern "C" keeps the names unmangled, and default visibility exports them even when the build
// hides symbols by default, so a loader can find each one by name.
#define CORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// A single zero returned by the getters of counts, indices and orders, so they give a readable
// pointer whose first element is 0 rather than null.
std::int32_t g_zero[1] = {0};
}

#ifndef MD_CORE_WITHOUT_VERSION
// Defining MD_CORE_WITHOUT_VERSION also drops csmGetLatestMocVersion, csmUpdateModel,
// csmGetPartCount and csmGetDrawableIndices, five names in all.
CORE_EXPORT std::uint32_t csmGetVersion() { return 0x04020000u; }
CORE_EXPORT std::uint32_t csmGetLatestMocVersion() { return 5; }
#endif
// No moc or model can be made: versions and sizes are 0, and the revive and initialize calls
// return null.
CORE_EXPORT std::uint32_t csmGetMocVersion(const void*, std::uint32_t) { return 0; }
CORE_EXPORT void* csmGetLogFunction() { return nullptr; }
// The log function is accepted and dropped; csmGetLogFunction returns null regardless.
CORE_EXPORT void csmSetLogFunction(void*) {}
CORE_EXPORT void* csmReviveMocInPlace(void*, std::uint32_t) { return nullptr; }
CORE_EXPORT std::uint32_t csmGetSizeofModel(const void*) { return 0; }
CORE_EXPORT void* csmInitializeModelInPlace(const void*, void*, std::uint32_t) { return nullptr; }
#ifndef MD_CORE_WITHOUT_VERSION
CORE_EXPORT void csmUpdateModel(void*) {}
#endif
CORE_EXPORT void csmReadCanvasInfo(const void*, void*, void*, float*) {}
// Every count is 0 and every array getter returns null or g_zero, so a caller that follows the
// counts never reads past the first element.
CORE_EXPORT std::int32_t csmGetParameterCount(const void*) { return 0; }
CORE_EXPORT const char** csmGetParameterIds(const void*) { return nullptr; }
CORE_EXPORT const float* csmGetParameterMinimumValues(const void*) { return nullptr; }
CORE_EXPORT const float* csmGetParameterMaximumValues(const void*) { return nullptr; }
CORE_EXPORT const float* csmGetParameterDefaultValues(const void*) { return nullptr; }
CORE_EXPORT float* csmGetParameterValues(void*) { return nullptr; }
#ifndef MD_CORE_WITHOUT_VERSION
CORE_EXPORT std::int32_t csmGetPartCount(const void*) { return 0; }
#endif
CORE_EXPORT const char** csmGetPartIds(const void*) { return nullptr; }
CORE_EXPORT float* csmGetPartOpacities(void*) { return nullptr; }
CORE_EXPORT const std::int32_t* csmGetPartParentPartIndices(const void*) { return g_zero; }
CORE_EXPORT std::int32_t csmGetDrawableCount(const void*) { return 0; }
CORE_EXPORT const char** csmGetDrawableIds(const void*) { return nullptr; }
CORE_EXPORT const std::uint8_t* csmGetDrawableConstantFlags(const void*) { return nullptr; }
CORE_EXPORT const std::uint8_t* csmGetDrawableDynamicFlags(const void*) { return nullptr; }
CORE_EXPORT const std::int32_t* csmGetDrawableTextureIndices(const void*) { return g_zero; }
CORE_EXPORT const std::int32_t* csmGetDrawableDrawOrders(const void*) { return g_zero; }
CORE_EXPORT const std::int32_t* csmGetDrawableRenderOrders(const void*) { return g_zero; }
CORE_EXPORT const float* csmGetDrawableOpacities(const void*) { return nullptr; }
CORE_EXPORT const std::int32_t* csmGetDrawableMaskCounts(const void*) { return g_zero; }
CORE_EXPORT const std::int32_t** csmGetDrawableMasks(const void*) { return nullptr; }
CORE_EXPORT const std::int32_t* csmGetDrawableVertexCounts(const void*) { return g_zero; }
CORE_EXPORT const void** csmGetDrawableVertexPositions(const void*) { return nullptr; }
CORE_EXPORT const void** csmGetDrawableVertexUvs(const void*) { return nullptr; }
CORE_EXPORT const std::int32_t* csmGetDrawableIndexCounts(const void*) { return g_zero; }
#ifndef MD_CORE_WITHOUT_VERSION
CORE_EXPORT const std::uint16_t** csmGetDrawableIndices(const void*) { return nullptr; }
#endif
#ifndef MD_CORE_WITHOUT_RESET
// Defining MD_CORE_WITHOUT_RESET removes only this final entry, leaving the other 35.
CORE_EXPORT void csmResetDrawableDynamicFlags(void*) {}
#endif
