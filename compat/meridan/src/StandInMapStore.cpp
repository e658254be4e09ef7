/*
 * Keeps two independent sets of 32-bit words by key: store maps, which callers reach through a raw
 * pointer, and simulation maps, which pass in and out by copy. Simulation elements are widened to
 * 32 bits on the way in and cut to the asked type on the way out, so a map may be set as one type
 * and read as another.
 */
#include "meridan/MeridanMapStore.h"

#include <cstring>

namespace meridan {

uint32_t MapElementBytes(int32_t elementType)
{
    switch (elementType) {
    case 1:
        return 1;
    case 3:
    case 4:
        return 2;
    case 7:
    case 8:
        return 4;
    default:
        return 0;
    }
}

bool MeridanMapStore::Prepare(int32_t key, int32_t elementType, int32_t, int32_t widthExp, int32_t heightExp)
{
    if (MapElementBytes(elementType) == 0 || widthExp < 0 || heightExp < 0 || widthExp + heightExp > 22)
        return false;
    // Every cell takes a whole word whatever its type: exponents 3 and 4 give 128 words. Preparing
    // a key again may move them, so fetch Data anew.
    store_[key].assign(size_t{1} << (widthExp + heightExp), 0);
    return true;
}

void MeridanMapStore::Release(int32_t key) { store_.erase(key); }

uint32_t* MeridanMapStore::Data(int32_t key)
{
    const auto found = store_.find(key);
    return found != store_.end() ? found->second.data() : nullptr;
}

uint32_t MeridanMapStore::Words(int32_t key) const
{
    const auto found = store_.find(key);
    return found != store_.end() ? static_cast<uint32_t>(found->second.size()) : 0;
}

void MeridanMapStore::CopySimulationMap(int32_t simulationKey, void* block, int32_t elementType) const
{
    const uint32_t bytes = MapElementBytes(elementType);
    if (bytes == 0 || block == nullptr)
        return;
    const size_t count = size_t{kSimulationMapSide} * kSimulationMapSide;
    const auto found = simulation_.find(simulationKey);
    auto* out = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < count; ++i) {
        // A map present here has its full count of elements, since SetSimulationMap sizes it
        // first. A narrower type keeps the low bytes: 0x1234 read as type 1 gives 0x34.
        const uint32_t v = found != simulation_.end() ? found->second[i] : 0;
        // Little-endian elements, as the other installs' x86 order.
        for (uint32_t b = 0; b < bytes; ++b)
            out[i * bytes + b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

void MeridanMapStore::SetSimulationMap(int32_t simulationKey, const void* block, int32_t elementType)
{
    const uint32_t bytes = MapElementBytes(elementType);
    if (bytes == 0 || block == nullptr)
        return;
    const size_t count = size_t{kSimulationMapSide} * kSimulationMapSide;
    std::vector<uint32_t>& map = simulation_[simulationKey];
    // The bytes are ORed in below, so the old values must be cleared first.
    map.assign(count, 0);
    const auto* in = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < count; ++i)
        for (uint32_t b = 0; b < bytes; ++b)
            map[i] |= uint32_t{in[i * bytes + b]} << (8 * b);
}

} // namespace meridan
