#pragma once
// The script message router between script components and the game's
// message receiver: scripts subscribe, messages are dispatched by id range.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/UserManager.h"
#include "script/vm/ScriptTypes.h"

class SCR_MessageRouter;
class GameMessageReceiver;

struct SCR_Subscription {
    int32_t connection = -1;  // assigned by the receiver's connect
    GameMessageReceiver* receiver = nullptr;
    uint32_t flags = 0;
    SCR_MessageRouter* router = nullptr;
    void* subscriber = nullptr;  // the script component
};

// A copy of a stock carried by a message (type 3, 148 bytes).
struct SCR_MessagePayload {
    static constexpr uint32_t Type = 3;
    static constexpr uint32_t Size = 148;
    uint32_t type = Type;
    SCR_Stock stock{};
    bool operator==(const SCR_MessagePayload& o) const;
};

struct SCR_MessageEvent {
    int32_t id = 0;
    int32_t unused = -1;
    uint32_t first = 0;
    int32_t connection = -1;  // -1 for direct posts
    uint32_t second = 0;      // bit 0 set for direct posts
    uint32_t third = 0;
    std::shared_ptr<const SCR_MessagePayload> payload;
};

// The game modules' receiver of posted messages.
class GameMessageReceiver {
public:
    virtual ~GameMessageReceiver();
    virtual void Connect(SCR_Subscription* subscription) = 0;
    virtual void Disconnect(SCR_Subscription* subscription) = 0;
    virtual void Post(const SCR_MessageEvent& event) = 0;
    // The user wants, or no longer wants, messages of that id (the meaning
    // of a, b and flags is the receiver's); receivers without subscriptions
    // of their own ignore both.
    virtual void Subscribe(SCR_Subscription* subscription, int32_t message, int32_t a, int32_t b, int32_t flags);
    virtual void Unsubscribe(SCR_Subscription* subscription, int32_t message, int32_t a, int32_t b);
};

// The id ranges of dispatched messages.
constexpr int32_t SCR_MessagePostedFirst = 900000001;
constexpr int32_t SCR_MessagePostedLast = 999999999;
constexpr int32_t SCR_MessageExternalFirst = 1000000001;
constexpr int32_t SCR_MessageDirectId = 2;

class SCR_MessageRouter final : public QeLUserManagerListener {
public:
    explicit SCR_MessageRouter(GameMessageReceiver* receiver);
    ~SCR_MessageRouter() override;
    void OnReinitBegin() override;  // the event of mask 4

    GameMessageReceiver* receiver = nullptr;
    std::vector<SCR_Subscription*> subscriptions;
};

// Replaces the router by a new one for the receiver (registered with the
// user manager, when it is published).
SCR_MessageRouter* SCR_CreateMessageRouter(GameMessageReceiver* receiver);
void SCR_DestroyMessageRouter();
SCR_MessageRouter* SCR_GetMessageRouter();

SCR_Subscription* SCR_Subscribe(SCR_MessageRouter* router, void* subscriber);
void SCR_Unsubscribe(SCR_MessageRouter* router, SCR_Subscription* subscription);
void SCR_RemoveSubscriptionsOf(SCR_MessageRouter* router, const void* component);
void SCR_RemoveAllSubscriptions(SCR_MessageRouter* router);

int32_t SCR_DispatchMessage(SCR_MessageRouter* router, int32_t connection, int32_t id, uint32_t c, uint32_t d,
                            uint32_t e, const SCR_Stock* payload);
int32_t SCR_PostMessage(SCR_MessageRouter* router, int32_t id, uint32_t a, uint32_t b, uint32_t flags,
                        const SCR_Stock* payload);
