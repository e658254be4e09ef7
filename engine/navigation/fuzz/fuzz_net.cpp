// The waypoint network's ".net" body and a search over what it read.
#include <vector>

#include "navigation/Network.h"
#include "navigation/fuzz/FuzzNavigation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return NavFuzz(data, size, [](StreamReader& r, uint16_t version) {
        NET net;
        net.version = uint16_t(version % 3);
        if (NET_ReadBody(&net, r, 0) && !net.nodes.empty()) {
            std::vector<int32_t> path(net.nodes.size());
            NET_FindPath(net, path.data(), int32_t(path.size()), 0, int32_t(net.nodes.size() - 1), true);
        }
    });
}
