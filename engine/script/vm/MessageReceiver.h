#pragma once
// The game's receiver of script messages: posted messages wait for the
// frame's message step, which hands each to the triggers that subscribed to
// its id.

#include <cstdint>
#include <vector>

#include "script/vm/Messages.h"
#include "script/vm/TriggerRun.h"

struct SCR_Component;

class SCR_GameMessageReceiver final : public GameMessageReceiver {
public:
    void Connect(SCR_Subscription* subscription) override;
    void Disconnect(SCR_Subscription* subscription) override;
    void Post(const SCR_MessageEvent& event) override;

    // The trigger runs for every message of that id (resolved here).
    void AddHandler(int32_t id, const SCR_Trigger& trigger, SCR_Component* owner);
    void RemoveHandlersOf(const SCR_Component* owner);
    // Delivers the messages posted so far (those posted meanwhile wait for
    // the next step); answers how many handlers ran.
    uint32_t Deliver();
    void Clear();

    size_t Pending() const { return queue_.size(); }
    size_t HandlerCount() const { return handlers_.size(); }

private:
    struct Handler {
        SCR_MessageRecord record;
        SCR_Component* owner;
    };
    std::vector<Handler> handlers_;
    std::vector<SCR_MessageEvent> queue_;
    int32_t nextConnection_ = 1;
};

SCR_GameMessageReceiver& SCR_GameMessages();
