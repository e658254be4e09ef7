#pragma once
// The game's message board: ten channels in a fixed tree and two hubs.
// Messages posted through a hub wait in their channel's queue for that hub
// and reach its subscribed listeners at the hub's next update; a listener
// subscribed on a channel also hears the channels below it. Everything is
// deferred while a dispatch runs, so handlers may register, subscribe and
// post from inside.

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

class MessageData {
public:
    virtual ~MessageData() = default;
    virtual int32_t GetType() const = 0;
    // A copy of this payload, or null.
    virtual MessageData* Clone() const = 0;
    // Its own values into and from a savegame document's current section
    // (the document as the game manager's archive table takes it).
    virtual int32_t Write(void* document) { (void)document; return 0; }
    virtual int32_t Read(void* document) { (void)document; return 0; }
    // Drops one reference; the last one deletes.
    static void Release(MessageData* payload)
    {
        if (payload != nullptr && --payload->refCount <= 0)
            delete payload;
    }

    int32_t refCount = 0;
    // Bit 0: persistent (saved with the blackboard).
    uint32_t flags = 0;
    int32_t id = -1;
};

struct BoardMessage {
    enum State : uint32_t { kPublished = 1, kPending = 2, kPublishRequested = 4 };
    enum PayloadFlags : uint32_t { kOwnsCopy = 1, kCopyOnPost = 2 };

    ~BoardMessage();

    // The template that posting copies.
    int32_t type = 0;
    uint32_t id = 0xFFFFFFFFu;
    int32_t channel = 0;
    int32_t sender = -1;
    uint32_t payloadFlags = 1;
    int32_t subtype = 0;
    MessageData* payload = nullptr;
    // The posted message's own.
    int32_t refCount = 0;
    uint32_t state = 0;
    BoardMessage* link = nullptr;
    int32_t target = -1;
};

struct MessageContext {
    BoardMessage* message;
};

class MessageListener {
public:
    virtual ~MessageListener() = default;
    virtual void OnMessage(MessageContext& context) = 0;

    int32_t id = -1;
    // Bit 0: removal pending.
    uint32_t flags = 0;
};

using MessageHandler = void (*)(MessageListener* listener, MessageContext& context);

class MessageBoard;

class MessageHub {
public:
    enum Result : int32_t {
        kDone = 0,
        kNotRegistered = 3,
        kAlreadyRegistered = 4,
        kInvalid = 6,
        kAlreadySubscribed = 7,
        kNoSubscription = 8,
        // A call that would move messages the running dispatch still visits.
        kBusy = 9,
    };

    ~MessageHub();

    int32_t RegisterListener(MessageListener* listener);
    int32_t UnregisterListener(MessageListener* listener);
    bool IsListenerRegistered(const MessageListener* listener) const;
    int32_t Subscribe(MessageListener* listener, int32_t type, int32_t channel, int32_t subtype,
                      MessageHandler handler = nullptr);
    int32_t Unsubscribe(MessageListener* listener, int32_t type, int32_t channel, int32_t subtype);
    bool IsSubscribed(const MessageListener* listener, int32_t type, int32_t channel, int32_t subtype) const;
    int32_t Post(const BoardMessage& message, BoardMessage** out = nullptr);
    int32_t PostTo(int32_t targetListenerId, const BoardMessage& message);
    int32_t Repost(BoardMessage** message);
    int32_t DropOwnMessages();
    int32_t Update();

    int32_t GetSlot() const { return m_slot; }

private:
    friend class MessageBoard;
    using Key = std::tuple<int32_t, int32_t, int32_t>; // type, channel, subtype
    struct Subscriber {
        MessageListener* listener;
        MessageHandler handler;
    };
    struct PendingChange {
        int32_t operation; // 0 subscribe, 1 unsubscribe
        MessageListener* listener;
        MessageHandler handler;
        int32_t type, channel, subtype;
    };

    void Dispatch(BoardMessage* message);
    void RemoveEverywhere(MessageListener* listener);
    int32_t SubscribeNow(const PendingChange& change);
    int32_t UnsubscribeNow(const PendingChange& change);

    int32_t m_slot = -1;
    MessageBoard* m_board = nullptr;
    std::vector<MessageListener*> m_listeners;
    uint32_t m_listenerSerial = 0;
    std::map<Key, std::vector<Subscriber>> m_subscriptions;
    std::vector<MessageListener*> m_pendingRegistrations;
    std::vector<MessageListener*> m_pendingUnregistrations;
    bool m_dispatching = false;
    std::vector<PendingChange> m_pendingChanges;
    uint32_t m_messageSerial = 0;
};

class MessageBoard {
public:
    static constexpr int32_t kChannels = 10;
    static constexpr int32_t kHubs = 2;

    MessageBoard();
    ~MessageBoard();
    MessageBoard(const MessageBoard&) = delete;
    MessageBoard& operator=(const MessageBoard&) = delete;

    // The first free hub, or null.
    MessageHub* TakeHub();
    void ReleaseHub(MessageHub* hub);
    void Sweep();
    void Collect();
    // In a hub's queues (selector = slot) or the published lists (-1): 0
    // when found, 2 when not.
    int32_t FindMessage(int32_t selector, uint32_t id, BoardMessage** out) const;
    // The posting step; also the blackboard's restore (pending false).
    int32_t PostOnChannel(int32_t hubSlot, uint32_t id, const BoardMessage& message, BoardMessage** out, bool pending);

    static int32_t Parent(int32_t channel);
    // Whether a subscription on channel s hears messages of channel c.
    static bool Hears(int32_t s, int32_t c);
    // Board order: hub 0's queues on channels 0 to 9, then hub 1's.
    template <typename F>
    void ForEachQueued(F&& visit) const
    {
        for (int32_t hub = 0; hub < kHubs; ++hub)
            for (int32_t c = 0; c < kChannels; ++c)
                for (BoardMessage* m : m_channels[c].queues[hub])
                    visit(m);
    }

private:
    friend class MessageHub;
    struct Channel {
        std::vector<BoardMessage*> published;
        std::vector<BoardMessage*> queues[kHubs];
    };
    static void Destroy(BoardMessage* message);

    Channel m_channels[kChannels];
    MessageHub m_hubs[kHubs];
};
