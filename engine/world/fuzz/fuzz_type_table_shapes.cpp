// The shape table of an object table from outside, shared by a valid table
// component of a world object loaded through the real services.

#include "FuzzEngineTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qeltest::Bytes table = typesb::TableComponentFile(qelfuzz::kTemplates, qelfuzz::kShared, 1, 0);
    qelfuzz::FuzzShared(data, size, 7, table);
    return 0;
}
