/*
 * Owns the single global router and the subscriptions hanging from it, and turns script calls into
 * events for the receiver. A subscription is created and connected by SCR_Subscribe, then found
 * again by its connection number when SCR_DispatchMessage runs. SCR_PostMessage skips that lookup
 * and goes straight to the router's receiver. Subscriptions are deleted here, on single removal,
 * on removal by component, on reinitialisation or with the router, so pointers to them must not be
 * kept past those points.
 */
#include "script/vm/Messages.h"

#include <cstring>

#include "script/vm/AIDll.h"

namespace {
SCR_MessageRouter* g_router = nullptr;
constexpr uint32_t kRouterEventMask = 4;

// The event may wait in a queue after the caller's stock is gone, so it shares ownership of a
// copy. A null stock stays null, which keeps "no payload" distinct from an empty one.
std::shared_ptr<const SCR_MessagePayload> CopyPayload(const SCR_Stock* stock) {
    if (stock == nullptr) return nullptr;
    auto p = std::make_shared<SCR_MessagePayload>();
    p->stock = *stock;
    return p;
}

void Destroy(SCR_Subscription* s) {
    // The receiver is told while the subscription still exists; one that never got a connection
    // number is deleted without a disconnect.
    if (s->connection != -1 && s->receiver != nullptr) s->receiver->Disconnect(s);
    delete s;
}
}  // namespace

bool SCR_MessagePayload::operator==(const SCR_MessagePayload& o) const {
    // Stocks are compared byte for byte, so two values that differ only in representation count as
    // different.
    return type == o.type && std::memcmp(&stock, &o.stock, sizeof stock) == 0;
}

GameMessageReceiver::~GameMessageReceiver() = default;
void GameMessageReceiver::Subscribe(SCR_Subscription*, int32_t, int32_t, int32_t, int32_t) {}
void GameMessageReceiver::Unsubscribe(SCR_Subscription*, int32_t, int32_t, int32_t) {}

SCR_MessageRouter::SCR_MessageRouter(GameMessageReceiver* r) : receiver(r) {
    if (QeLUserManagerInterface* m = QeLUserManagerInterface::Get()) m->AddListener(this, kRouterEventMask);
}

SCR_MessageRouter::~SCR_MessageRouter() {
    // Done while the router is still whole, since each disconnect hands the receiver a
    // subscription that points back to it.
    SCR_RemoveAllSubscriptions(this);
    if (QeLUserManagerInterface* m = QeLUserManagerInterface::Get()) m->RemoveListener(this);
}

void SCR_MessageRouter::OnReinitBegin() { SCR_RemoveAllSubscriptions(this); }

SCR_MessageRouter* SCR_CreateMessageRouter(GameMessageReceiver* receiver) {
    // The old router goes first, so its subscriptions are disconnected before the new one exists;
    // pointers to it become invalid here.
    SCR_DestroyMessageRouter();
    g_router = new SCR_MessageRouter(receiver);
    return g_router;
}

void SCR_DestroyMessageRouter() {
    delete g_router;
    g_router = nullptr;
}

SCR_MessageRouter* SCR_GetMessageRouter() { return g_router; }

SCR_Subscription* SCR_Subscribe(SCR_MessageRouter* router, void* subscriber) {
    if (router == nullptr || router->receiver == nullptr) return nullptr;
    auto* s = new SCR_Subscription;
    s->receiver = router->receiver;
    s->router = router;
    s->subscriber = subscriber;
    // Connect assigns the number that dispatch searches for, so it runs before the subscription is
    // listed.
    router->receiver->Connect(s);
    router->subscriptions.push_back(s);
    return s;
}

void SCR_Unsubscribe(SCR_MessageRouter* router, SCR_Subscription* subscription) {
    if (router == nullptr) return;
    auto& list = router->subscriptions;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != subscription) continue;
        // Unlinked before it is destroyed, so a disconnect that looks at the list no longer finds
        // it. A pointer that is not in the list is ignored without being dereferenced.
        list[i] = list.back();
        list.pop_back();
        Destroy(subscription);
        return;
    }
}

void SCR_RemoveSubscriptionsOf(SCR_MessageRouter* router, const void* component) {
    if (router == nullptr) return;
    auto& list = router->subscriptions;
    for (size_t i = 0; i < list.size();) {
        // One component may hold several subscriptions, so the scan continues after a match, and i
        // stays to test the entry moved into the gap.
        if (list[i]->subscriber == component) {
            SCR_Subscription* s = list[i];
            list[i] = list.back();
            list.pop_back();
            Destroy(s);
        } else {
            ++i;
        }
    }
}

void SCR_RemoveAllSubscriptions(SCR_MessageRouter* router) {
    if (router == nullptr) return;
    // Taken out first: a disconnect may come back here.
    std::vector<SCR_Subscription*> list;
    list.swap(router->subscriptions);
    for (SCR_Subscription* s : list) Destroy(s);
}

int32_t SCR_DispatchMessage(SCR_MessageRouter* router, int32_t connection, int32_t id, uint32_t c, uint32_t d,
                            uint32_t e, const SCR_Stock* payload) {
    if (router == nullptr) return 0;
    SCR_Subscription* found = nullptr;
    for (SCR_Subscription* s : router->subscriptions)
        if (s->connection == connection) {
            found = s;
            break;
        }
    if (found == nullptr) return 0;
    // Ids from 1000000001 up go to the handler of the AI library, and its answer is returned; with
    // no handler the result is 0.
    if (id >= SCR_MessageExternalFirst) {
        QelMessageHandler handler = SCR_AIDll_MessageHandler();
        return handler != nullptr ? handler(found, id, c, d, e, payload) : 0;
    }
    // For example, 950000000 and 2 are posted to the receiver, while 3 and 1000000000 match no
    // range and return 0.
    if ((id >= SCR_MessagePostedFirst && id <= SCR_MessagePostedLast) || id == SCR_MessageDirectId) {
        if (found->receiver == nullptr) return 0;
        SCR_MessageEvent event;
        event.id = id;
        // The arguments are not stored in order: d becomes first, e second and c third.
        event.first = d;
        event.connection = found->connection;
        event.second = e;
        event.third = c;
        event.payload = CopyPayload(payload);
        found->receiver->Post(event);
        return 1;
    }
    return 0;
}

int32_t SCR_PostMessage(SCR_MessageRouter* router, int32_t id, uint32_t a, uint32_t b, uint32_t flags,
                        const SCR_Stock* payload) {
    if (router == nullptr || router->receiver == nullptr) return 0;
    SCR_MessageEvent event;
    event.id = id;
    event.first = a;
    event.connection = -1;
    // Bit 0 together with connection -1 marks the event as a direct post; the caller's other flag
    // bits are kept.
    event.second = flags | 1u;
    event.third = b;
    event.payload = CopyPayload(payload);
    router->receiver->Post(event);
    return 1;
}
