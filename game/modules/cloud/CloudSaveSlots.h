#pragma once
// Named savegame slots in the online storage, through the client library.
// Every operation blocks: it sends one request after the other and pumps
// the client until each answer came or the wait ran out.

#include <cstdint>
#include <string>

namespace hv::kestoclient {
class KestoClient;
}

enum SlotKind : int32_t {
    kSlotConfig = 0,
    kSlotCfgUser = 1,
    kSlotProfile = 2,
    kSlotOptionsPc = 3,
    kSlotOptionsMac = 4,
    kSlotWorld = 5,
    kSlotNone = 6,
};

std::u16string SlotKindName(int32_t kind);
std::u16string MakeSlotName(const char16_t* name, int32_t kind);
std::u16string MakeWorldSlotName(const char16_t* name, const char* levelKey);
int32_t ParseSlotKind(const std::u16string& slotName);
bool ParseSlotName(const std::u16string& slotName, int32_t& kind, std::u16string& namePart);

class CloudSaveSlots {
public:
    // Every request names this product.
    static constexpr uint32_t kProductId = 30;
    static constexpr uint32_t kWaitMs = 15000;
    // Steps that move no byte before a read or write gives up.
    static constexpr uint32_t kMaxEmptySteps = 8;

    // client may be null; usable says whether it can be used.
    CloudSaveSlots(hv::kestoclient::KestoClient* client, bool usable) : m_client(client), m_usable(usable) {}

    bool GetSlotSize(const char16_t* name, int32_t kind, uint32_t* outSize);
    bool ReadSlot(const char16_t* name, int32_t kind, void* buffer, uint32_t size);
    bool WriteSlot(const char16_t* name, int32_t kind, const void* buffer, uint32_t size);
    bool WorldSlotExists(const char16_t* name, const char* levelKey);
    bool GetWorldSlotSize(const char16_t* name, const char* levelKey, uint32_t* outSize);
    bool ReadWorldSlot(const char16_t* name, const char* levelKey, void* buffer, uint32_t size);
    bool WriteWorldSlot(const char16_t* name, const char* levelKey, const void* buffer, uint32_t size);
    bool RemoveWorldSlot(const char16_t* name, const char* levelKey);
    bool RemoveSlotsNamed(const char16_t* name);

    // Tests shorten the waits.
    void SetWaitMs(uint32_t waitMs) { m_waitMs = waitMs; }
    hv::kestoclient::KestoClient* GetClient() const { return m_client; }
    bool IsReady() const;

private:
    bool SizeOf(const std::u16string& slotName, uint32_t* outSize);
    bool ReadNamed(const std::u16string& slotName, void* buffer, uint32_t size);
    bool WriteNamed(const std::u16string& slotName, const void* buffer, uint32_t size);

    hv::kestoclient::KestoClient* m_client;
    bool m_usable;
    uint32_t m_waitMs = kWaitMs;
};
