/*
 * Builds a grid manager with its default settings, frees the memory it owns and supplies its
 * creation and cloning hooks.
 */
#include "world/GridManager.h"

#include <new>

#include "world/EngineTypeRead.h"

TOLGDM_GridManager::TOLGDM_GridManager() {
    typeKey = TOLGDM_TypeKey;
    flags = MDF_RenderRequested | MDF_RenderActive;
    // Each of the 16 sets starts with the same four values, doubling from 32 to 256.
    for (auto& set : scaleSets) {
        set[0] = 32.0f;
        set[1] = 64.0f;
        set[2] = 128.0f;
        set[3] = 256.0f;
    }
    for (auto& rec : indexSets) {
        rec[0] = {15, 1};
        rec[1] = {0, 2};
        rec[2] = {0, 3};
        rec[3] = {0, 4};
    }
    for (int32_t& l : limits) l = 0x7FFFFFFF;
    for (auto& group : layerMasks) {
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t* b = group[i];
            // The shifted values keep their low 8 bits only.
            b[0] = b[4] = b[8] = b[9] = static_cast<uint8_t>(0x0Fu << i);
            // Gives 7, 28, 112 and 192 for i = 0 to 3: the last shift makes 448, of which the low
            // 8 bits are 192.
            b[1] = b[5] = static_cast<uint8_t>(7u << (2 * i));
            b[2] = b[6] = 8;
            b[3] = b[7] = 32;
            // Runs from 15 up to 18 while b[11] runs from 15 down to 12.
            b[10] = static_cast<uint8_t>(i + 15);
            b[11] = static_cast<uint8_t>(15 - i);
            b[12] = b[13] = b[14] = i < 2 ? 8 : 16;
            b[15] = 0;
        }
    }
}

TOLGDM_GridManager::~TOLGDM_GridManager() {
    // The description is owned here and goes through its virtual destructor.
    delete simDescription;
    simDescription = nullptr;
    ::operator delete[](values, std::align_val_t{16}, std::nothrow);
    values = nullptr;
    valueCount = valueCapacity = 0;
}

MDF* TOLGDM_CreatePrototype() { return new (std::nothrow) TOLGDM_GridManager; }

MDF* TOLGDM_GridManager::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<TOLGDM_GridManager>(newOwner, existing);
}

MDF* TOLGDM_GridManager::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    MDF* copy = NewInstance(newOwner, existing);
    if (copy) MDF_CopyBase(this, newOwner, copy);
    return copy;
}
