// Skeleton data and skeleton components from outside, loaded with the
// world of the object that carries them, finished and unloaded: no count,
// parent index or channel may make the readers run past their data. The
// first byte picks the resource.

#include "FuzzTypeData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint32_t target = data[0] % 2 ? qelfuzz::kSkeletonComponent : qelfuzz::kSkeletonData;
    qelfuzz::LoadTypeWorld(target, qeltest::Bytes(data + 1, data + size));
    return 0;
}
