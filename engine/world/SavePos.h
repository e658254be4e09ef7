#pragma once

// Saved positions (type key 37): named lists of {object, transform}
// snapshots and one list of objects. References are object keys, or channel
// numbers of a skeleton resource, until the component is loaded.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Transform.h"
#include "world/Mdf.h"

struct OBJ;

constexpr uint16_t SP_TypeKey = 37;
constexpr uint32_t SP_DefaultListCount = 32;
constexpr uint32_t SP_NameSize = 64;

struct SP_Entry {
    uint32_t reference = 0;  // stored reference until resolved
    OBJ* object = nullptr;   // after resolution (null when unresolved)
    mth::Transform transform{};
};

struct SP_List {
    char name[SP_NameSize] = {};
    std::vector<SP_Entry> entries;
};

class SP_SavePos : public MDF {
public:
    SP_SavePos();
    void Unregister(bool deleteSelf) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    // Existing lists keep their contents; new ones are named "Save List %d".
    void ResizeLists(uint32_t count);

    uint32_t skeletonKey = 0;
    std::vector<uint32_t> objectRefs;
    std::vector<OBJ*> objects;  // after resolution
    std::vector<SP_List> lists;
};

MDF* SP_CreatePrototype();
void* SP_Read(loa::LoadRequest* request);

// The object that a channel of a loaded skeleton resource carries; the
// skeleton type installs it. Without one, channel references stay null.
using SP_ChannelObjectSource = OBJ* (*)(void* skeletonResource, uint32_t channel);
void SP_SetChannelObjectSource(SP_ChannelObjectSource source);
