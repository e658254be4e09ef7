// Containers, switch sets, category trees and clustered sounds from
// outside: the first byte picks the kind, the rest is the stored form.
// A container read keeps its choices inside its entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/SoundLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    MemoryStream s(data + 1, uint32_t(size - 1));
    StreamReader r(&s);
    const snd::LoaderContext none{nullptr, 0, false};
    static snd::SwitchSet switches;
    if (switches.switches.empty()) switches.switches.push_back({1, 0, 1, {0, 1, 2}});
    switch (data[0] % 4) {
        case 0: {
            snd::ContainerData c;
            if (!c.LoadFrom(r, none, &switches)) return 0;
            for (int i = 0; i < 8; ++i) {
                const int32_t e = c.ChooseNext();
                if (e < -1 || e >= int32_t(c.entryCount)) std::abort();
            }
            break;
        }
        case 1: {
            snd::SwitchSet set;
            (void)set.LoadFrom(r);
            break;
        }
        case 2: {
            snd::CategoryTree t;
            if (t.LoadFrom(r)) t.Finalize();
            break;
        }
        default: {
            snd::ClusterData c;
            (void)c.LoadFrom(r, none, &switches);
            break;
        }
    }
    return 0;
}
