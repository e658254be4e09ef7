// A shared gizmo list from outside, named by a valid local gizmo of a world
// object loaded through the real services.

#include "FuzzEngineTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qeltest::Bytes gizmo = [] {
        typesb::LocalGizmoLayout g;
        g.headerVersion = 3;
        g.referenceKey = qelfuzz::ObjectKey(3);
        g.listKey = qelfuzz::kShared;
        return typesb::LocalGizmoFile(g);
    }();
    qelfuzz::FuzzShared(data, size, 31, gizmo);
    return 0;
}
