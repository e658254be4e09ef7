#pragma once
// The world simulation's map store and its simulation maps, as the stand-in
// keeps them: store maps by key of 2^w x 2^h 32-bit words, and simulation
// maps of 512 x 512 elements copied into and set from blocks of an element
// type (1: one byte, 3 and 4: two, 7 and 8: four).

#include <cstdint>
#include <map>
#include <vector>

namespace meridan {

constexpr uint32_t kSimulationMapSide = 512;
// A store map at most this many words (2^22, 16 MB).
constexpr uint32_t kMaxStoreWords = 1u << 22;

// Bytes of one element of the type; 0 for a type the maps do not know.
uint32_t MapElementBytes(int32_t elementType);

class MeridanMapStore {
public:
    // Operation 2: a zeroed map under the key, replacing one there; false
    // for an unknown type or a size beyond the cap.
    bool Prepare(int32_t key, int32_t elementType, int32_t reserved, int32_t widthExp, int32_t heightExp);
    // Operation 3.
    void Release(int32_t key);
    // Operation 23: the map's words, or null.
    uint32_t* Data(int32_t key);
    uint32_t Words(int32_t key) const;

    // Operation 7: the simulation map into the block, 512 x 512 elements of
    // the type (zeros for a map never set); nothing for an unknown type.
    void CopySimulationMap(int32_t simulationKey, void* block, int32_t elementType) const;
    // Operation 4: the simulation map from such a block.
    void SetSimulationMap(int32_t simulationKey, const void* block, int32_t elementType);

private:
    std::map<int32_t, std::vector<uint32_t>> store_;
    // Each element as a 32-bit value, whatever type set it.
    std::map<int32_t, std::vector<uint32_t>> simulation_;
};

} // namespace meridan
