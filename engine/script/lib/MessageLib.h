#pragma once
// The message engine type (type key 2, ".msg"): mailboxes on world objects.
// A component keeps the messages of the current frame and those pushed for
// the next frame; its frame update ages the current ones and moves the next
// frame's in. The MSSG_ script library (library number 2) reads and writes
// them.

#include <cstdint>

#include "bigfile/Loader.h"
#include "core/GrowArray.h"
#include "core/math/Vector3.h"
#include "script/vm/ScriptTypes.h"
#include "world/Mdf.h"

constexpr uint16_t MSSG_TypeKey = 2;
constexpr uint32_t MSSG_MessageSize = 156;
constexpr uint32_t MSSG_QueueGrowth = 10;

// TYPE_message, the script value.
struct MSSG_Message {
    int32_t id;
    float lifetime;     // seconds; 0 = until consumed
    uint32_t sender;    // object word
    int32_t stationSource;
    SCR_Stock stock;
};
static_assert(sizeof(MSSG_Message) == MSSG_MessageSize);

class MSSG_Modifier : public MDF {
public:
    MSSG_Modifier();
    ~MSSG_Modifier() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    void RegisterScriptLibrary() override;
    // The frame update ages the queues: the owner joins the apply list.
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    GrowArray current{MSSG_MessageSize, MSSG_QueueGrowth};
    GrowArray nextFrame{MSSG_MessageSize, MSSG_QueueGrowth};
};

MDF* MSSG_CreatePrototype();
void* MSSG_Load(loa::LoadRequest* request);
void MSSG_RegisterLibrary();
// The frame's ageing of the current queue, then the next frame's messages in.
void MSSG_UpdateQueues(MSSG_Modifier* m, float frameTime);

// ---- natives (the component first) ----
int32_t MSSG_GetCount(MSSG_Modifier* m);
void MSSG_Clear(MSSG_Modifier* m);
void MSSG_Push(MSSG_Modifier* m, const MSSG_Message* message, int32_t queue);
void MSSG_Pop(MSSG_Modifier* m, MSSG_Message* out);
void MSSG_PopFirst(MSSG_Modifier* m, MSSG_Message* out);
void MSSG_Read(MSSG_Modifier* m, int32_t index, MSSG_Message* out);
int32_t MSSG_SearchId(MSSG_Modifier* m, int32_t id);
void MSSG_SetNull(MSSG_Message* message);
void MSSG_Delete(MSSG_Modifier* m, int32_t index);
void MSSG_Write(MSSG_Modifier* m, int32_t index, const MSSG_Message* message);
void MSSG_ReadTo(MSSG_Modifier* m, int32_t index, MSSG_Message* out);
void MSSG_NetPushStatic(int32_t player, uint32_t objectKey, int32_t index, const MSSG_Message* message, int32_t extra);
void MSSG_NetPush(OBJ* object, int32_t player, int32_t index, const MSSG_Message* message, int32_t extra);
void MSSG_CurFrameClear(MSSG_Modifier* m);
