#pragma once

// The State engine type: a script-built tree driven onto the owner's
// skeleton, and the state kits whose named playlists its state nodes play.

#include <cstdint>
#include <string>
#include <vector>

#include "anim/actions/DataTree.h"
#include "core/LiveRecord.h"
#include "world/Mdf.h"

constexpr uint16_t StateMdf_TypeKey = 79;

struct StateKit;
struct StateKitEntry {
    StateKit* kit = nullptr;
    char* name = nullptr;  // a heap text of the system's string helpers
    uint32_t extra = 0;
    ACT_Playlist* data = nullptr;  // a loader reference
};
struct StateKit : LiveRecord<StateKit> {
    std::vector<StateKitEntry*> entries;
};
// Reads a kit's payload (entries with their names, extra words when the
// resource says so, and the keys of their data into dataKeys); null,
// logged with the key, when a count or length breaks the stream.
StateKit* StateKit_Read(StreamReader& reader, bool extra, uint32_t key, std::vector<uint32_t>* dataKeys);
// Loader callback of state-kit keys.
void* StateKit_Load(loa::LoadRequest* request);
bool StateKit_IsKit(const void* p);
void StateKit_Release(StateKit* kit);
// Frees an entry with its name (its data is released by the kit).
void StateKitEntry_Free(StateKitEntry* entry);

class StreamReader;

class StateMdf : public MDF {
public:
    StateMdf();
    ~StateMdf() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void RegisterScriptLibrary() override;
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    size_t FindKit(const StateKit* kit) const;
    void AddKit(StateKit* kit, uint8_t flag);
    const StateKitEntry* FindState(const char* name) const;

    SKL* skeleton = nullptr;
    std::vector<StateKit*> kits;
    std::vector<uint8_t> kitFlags;
    SignalList signals;
    DataTree tree;
};

MDF* StateMdf_CreatePrototype();
void* StateMdf_Read(loa::LoadRequest* request);
// The ".stm" payload after the engine-type header: a kit count and keys, or
// with data version 0 one key (the null key gives no kit).
bool StateMdf_ReadKitKeys(StreamReader& reader, uint16_t version, std::vector<uint32_t>& keys);
void State_RegisterLibrary();
