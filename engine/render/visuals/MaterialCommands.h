#pragma once

// The one command target of run-time material changes: script functions
// queue records on the renderer's command list and the render side applies
// them between frames. Payloads follow the 16-byte header; M and V are
// material handles in 8-byte fields (a record whose target went is
// skipped), Y the copy the record owns; a layer index is an i32 (-1: every
// layer).
//   0  M                          working copy replaced by a fresh clone of M
//   1  Y, u32 element, pad, V      Y becomes V's instance for the element
//                                  (freed when V went)
//   2  M                          layers take the working copy's values
//   3  M, L                       refresh
//   4-7, 10  M, L, u32 p, value    set, then refresh
//   11 M, L, F, K, W, sampler words  texture of the layer, then refresh

#include <cstdint>

#include "core/EngineObject.h"

class Z3D_MultiMaterial;
class Z3D_Visual;

class Z3D_MaterialCommands final : public EngineObject {
public:
    enum Id : uint32_t {
        ResetCopy = 0, AddInstance = 1, CopyValues = 2, Refresh = 3, SetFloat = 4, SetFloat2 = 5, SetFloat4 = 6,
        SetInt = 7, SetBlock = 10, SetTexture = 11,
    };
    static constexpr uint32_t TextureMode = 0xB0001, TextureKey = 0xB0002, TextureExtra = 0xB0100,
                              TextureSampler = 0xB0010;

    uint32_t ExecuteCommand(const void* record) override;
    // A discarded instance record gives back the copy it owns.
    void DiscardCommand(const void* record) override;
};

// The static target, for the script side.
extern Z3D_MaterialCommands* const g_Z3DMaterialCommands;
