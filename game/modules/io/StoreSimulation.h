#pragma once
// The savegames' access to the world simulation's maps over the stand-in
// map store: what a load sets, a later save writes again.

#include "meridan/MeridanMapStore.h"
#include "modules/io/Archive.h"

namespace TolmIO {

class StoreSimulationAccess final : public SimulationAccess {
public:
    explicit StoreSimulationAccess(meridan::MeridanMapStore& store) : m_store(store) {}

    void CopyMap(int32_t mapKey, int32_t elementType, void* destination) override
    {
        m_store.CopySimulationMap(mapKey, destination, elementType);
    }
    void SetMap(int32_t mapKey, int32_t elementType, const void* source) override
    {
        m_store.SetSimulationMap(mapKey, source, elementType);
    }
    uint32_t* MapStoreData(int32_t mapKey) override { return m_store.Data(mapKey); }
    uint32_t MapStoreWords(int32_t mapKey) override { return m_store.Words(mapKey); }
    bool PrepareMap(int32_t mapKey, int32_t elementType, int32_t widthExp, int32_t heightExp) override
    {
        return m_store.Prepare(mapKey, elementType, 0, widthExp, heightExp);
    }
    void ReleaseMap(int32_t mapKey) override { m_store.Release(mapKey); }

private:
    meridan::MeridanMapStore& m_store;
};

} // namespace TolmIO
