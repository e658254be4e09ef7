#pragma once

// The one command target of run-time material changes: script functions
// queue records on the renderer's command list and the render side applies
// them between frames. After the record head every record carries three
// 32-bit words, the target (a multi-material handle: a record whose target
// went is skipped), the layer (-1: every layer) and the parameter id, then
// its value:
//   0 fresh source copy, 2 layers take the source's values, 3 refresh: one
//     word of 0
//   1 the target is the copy's handle (the record owns the copy), the layer
//     the sub-material, the parameter the visual's handle; one word of 0
//   4, 7 one word; 5 two; 6 four; 10 a block: set, then refresh
//   11 hole: mode, extra value, second integer, then the 4 x 4 matrix

#include <cstddef>
#include <cstdint>

#include "core/CommandBuffer.h"
#include "core/EngineObject.h"

class Z3D_MultiMaterial;
class Z3D_Visual;

struct Z3D_MaterialRecord {
    Z3D_CommandRecord head;  // head.parameter: the operation
    uint32_t target = 0;
    int32_t layer = 0;
    uint32_t parameter = 0;
    uint32_t value[4] = {};
    // The record's size with n value words.
    static constexpr uint16_t SizeWith(uint32_t n) { return uint16_t(offsetof(Z3D_MaterialRecord, value) + 4 * n); }
};

struct Z3D_MaterialHoleRecord {
    Z3D_CommandRecord head;
    uint32_t target = 0;
    int32_t layer = 0;
    uint32_t parameter = 0;
    uint32_t mode = 0, extra = 0, second = 0;
    float matrix[16] = {};
};

class Z3D_MaterialCommands final : public EngineObject {
public:
    enum Id : uint32_t {
        ResetCopy = 0, AddInstance = 1, CopyValues = 2, Refresh = 3, SetFloat = 4, SetFloat2 = 5, SetFloat4 = 6,
        SetInt = 7, SetBlock = 10, Hole = 11,
    };
    static constexpr uint32_t HoleMode = 0xB0001, HoleSecond = 0xB0002, HoleExtra = 0xB0100, HoleMatrix = 0xB0010;

    uint32_t ExecuteCommand(const void* record) override;
    // A discarded instance record gives back the copy it owns.
    void DiscardCommand(const void* record) override;
};

// The static target, for the script side.
extern Z3D_MaterialCommands* const g_Z3DMaterialCommands;
