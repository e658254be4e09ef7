/*
 * Queues posted events and later runs them against a flat list of handlers matched by message id.
 * Deliver walks events in posting order and resets the owner's VM before each trigger; the
 * subscription's connection number plays no part in the match.
 */
#include "script/vm/MessageReceiver.h"

#include "script/vm/Vm.h"

SCR_GameMessageReceiver& SCR_GameMessages() {
    static SCR_GameMessageReceiver receiver;
    return receiver;
}

// Numbers start at 1, so a connected subscription does not carry the -1 that marks an unconnected
// one.
void SCR_GameMessageReceiver::Connect(SCR_Subscription* subscription) { subscription->connection = nextConnection_++; }
void SCR_GameMessageReceiver::Disconnect(SCR_Subscription*) {}
void SCR_GameMessageReceiver::Post(const SCR_MessageEvent& event) { queue_.push_back(event); }

void SCR_GameMessageReceiver::AddHandler(int32_t id, const SCR_Trigger& trigger, SCR_Component* owner) {
    Handler h{{id, 0, trigger}, owner};
    SCR_TriggerResolve(&h.record.trigger);
    handlers_.push_back(h);
}

void SCR_GameMessageReceiver::RemoveHandlersOf(const SCR_Component* owner) {
    for (size_t i = 0; i < handlers_.size();) {
        if (handlers_[i].owner == owner) {
            // The last handler fills the gap, so i stays put to test it too; handler order is not
            // preserved.
            handlers_[i] = handlers_.back();
            handlers_.pop_back();
        } else {
            ++i;
        }
    }
}

uint32_t SCR_GameMessageReceiver::Deliver() {
    std::vector<SCR_MessageEvent> events;
    // Taking the queue first keeps a handler's own posts out of this loop, which could otherwise
    // go on without end.
    events.swap(queue_);
    uint32_t ran = 0;
    for (const SCR_MessageEvent& e : events) {
        // By index: a handler may subscribe further handlers.
        for (size_t i = 0; i < handlers_.size(); ++i) {
            if (handlers_[i].record.id != e.id) continue;
            // Copied because a handler that subscribes another can make the vector reallocate
            // under a reference.
            SCR_MessageRecord record = handlers_[i].record;
            SCR_Component* owner = handlers_[i].owner;
            SCR_ResetVM(owner);
            SCR_MessageCallback(&record, e.payload != nullptr ? &e.payload->stock : nullptr);
            ++ran;
        }
    }
    return ran;
}

void SCR_GameMessageReceiver::Clear() {
    handlers_.clear();
    queue_.clear();
}
