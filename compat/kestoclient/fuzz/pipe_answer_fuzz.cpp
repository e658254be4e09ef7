// Any bytes as an answer frame's body from the launcher's pipes: the
// hand-written reader refuses or takes them, never reading outside.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv/kestoclient/Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace hv::kestoclient::wire;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    KestoResponse kesto;
    if (ParseKestoResponse(bytes, kesto) && kesto.savegames.size() > size)
        __builtin_trap();
    TarvoResponse tarvo;
    ParseTarvoResponse(bytes, tarvo);
    return 0;
}
