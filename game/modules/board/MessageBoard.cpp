/*
 * Carries typed messages from posters to listeners over a small tree of channels. Post puts a
 * message, marked pending, into the posting hub's own queue on the board, and that hub's next
 * Update dispatches it to matching subscribers. To reach other hubs a message needs the
 * copy-on-post flag and a publish request; Collect then makes or refreshes a published twin, which
 * the other hubs dispatch in their updates. Registrations and subscriptions changed during a
 * dispatch wait for the next Update, so the lists being walked stay still. Reference counts decide
 * when Sweep and Collect may delete a message.
 */
#include "modules/board/MessageBoard.h"

#include <algorithm>

namespace {

// The index is a channel, the value its parent, and -1 marks the root. Channel 5 leads to 4, then
// 1, then 0. Parents have lower numbers than their children, so the climb in Hears ends; a circle
// in this table would make it run forever.
constexpr int32_t kParents[MessageBoard::kChannels] = {-1, 0, 1, 1, 1, 4, 1, 0, 7, 0};

bool ValidChannel(int32_t channel) { return channel >= 0 && channel < MessageBoard::kChannels; }

void Release(MessageData* payload) { MessageData::Release(payload); }

} // namespace

// An original and its published twin point at each other. Whichever goes first clears the other's
// pointer, so Collect later sees null and makes a new twin.
BoardMessage::~BoardMessage()
{
    if (link != nullptr)
        link->link = nullptr;
}

// ---- board ----

MessageBoard::MessageBoard()
{
    for (MessageHub& hub : m_hubs)
        hub.m_board = this;
}

// Messages are destroyed whatever their reference count, so a message pointer kept by a poster
// must not be used after the board is gone.
MessageBoard::~MessageBoard()
{
    for (MessageHub& hub : m_hubs)
        ReleaseHub(&hub);
    for (Channel& channel : m_channels) {
        for (BoardMessage* m : channel.published)
            Destroy(m);
        for (auto& queue : channel.queues)
            for (BoardMessage* m : queue)
                Destroy(m);
    }
}

// The root and an invalid channel both answer -1, which ends the climb in Hears.
int32_t MessageBoard::Parent(int32_t channel) { return ValidChannel(channel) ? kParents[channel] : -1; }

// Tells whether a subscription on channel s receives a message sent on c, by climbing from c
// towards the root. Hears(1, 5) is true by way of 5, 4, 1; Hears(5, 1) is false, since 1 leads
// only to 0.
bool MessageBoard::Hears(int32_t s, int32_t c)
{
    for (int32_t at = c; at >= 0; at = Parent(at))
        if (at == s)
            return true;
    return false;
}

// The payload's reference is given up here and not in the destructor, so deleting a message
// directly would leave that reference counted.
void MessageBoard::Destroy(BoardMessage* message)
{
    Release(message->payload);
    message->payload = nullptr;
    delete message;
}

// A slot of -1 marks a free hub. The lowest free one is taken, and null is returned when all are
// in use.
MessageHub* MessageBoard::TakeHub()
{
    for (int32_t slot = 0; slot < kHubs; ++slot)
        if (m_hubs[slot].m_slot == -1) {
            m_hubs[slot].m_slot = slot;
            m_hubs[slot].m_board = this;
            return &m_hubs[slot];
        }
    return nullptr;
}

// The next taker's message serials start again at 0. DropOwnMessages indexes the queues by m_slot,
// so it has to be called before this, not after.
void MessageBoard::ReleaseHub(MessageHub* hub)
{
    if (hub == nullptr)
        return;
    hub->m_messageSerial = 0;
    hub->m_slot = -1;
}

// Deletes messages that are neither pending, awaiting publication nor referenced. It covers the
// queues of all hubs, not just those of the hub whose Update calls it.
void MessageBoard::Sweep()
{
    auto sweep = [](std::vector<BoardMessage*>& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](BoardMessage* m) {
                                      const bool done = (m->state & (BoardMessage::kPending |
                                                                     BoardMessage::kPublishRequested)) == 0 &&
                                                        m->refCount == 0;
                                      // Deleting inside the predicate works because remove_if
                                      // tests each element once, and the pointers left at the tail
                                      // are erased without being followed.
                                      if (done)
                                          Destroy(m);
                                      return done;
                                  }),
                   list.end());
    };
    for (Channel& channel : m_channels) {
        sweep(channel.published);
        for (auto& queue : channel.queues)
            sweep(queue);
    }
}

// Ends one round of publication and starts the next. Twins from the last round lose their pending
// mark and go unless referenced; then requested messages are published from the hubs' queues.
void MessageBoard::Collect()
{
    for (Channel& channel : m_channels) {
        channel.published.erase(std::remove_if(channel.published.begin(), channel.published.end(),
                                               [](BoardMessage* m) {
                                                   m->state &= ~uint32_t{BoardMessage::kPending};
                                                   if (m->refCount != 0)
                                                       return false;
                                                   Destroy(m);
                                                   return true;
                                               }),
                                channel.published.end());
        for (auto& queue : channel.queues) {
            std::vector<BoardMessage*> kept;
            for (BoardMessage* m : queue) {
                // The pending mark is not looked at here: an unreferenced message that its hub has
                // not yet dispatched is deleted too. Hubs therefore have to update between a post
                // and the next Collect.
                if ((m->state & BoardMessage::kPublishRequested) == 0) {
                    if (m->refCount == 0)
                        Destroy(m);
                    else
                        kept.push_back(m);
                    continue;
                }
                // Without this flag nothing is published and the request is simply cleared below.
                if ((m->payloadFlags & BoardMessage::kCopyOnPost) != 0) {
                    if (m->link == nullptr) {
                        auto* copy = new BoardMessage;
                        copy->type = m->type;
                        // The twin keeps the id, whose low byte names the posting hub. Update
                        // relies on it to avoid delivering the twin to the hub that had the
                        // original.
                        copy->id = m->id;
                        copy->channel = m->channel;
                        copy->sender = m->sender;
                        copy->payloadFlags = m->payloadFlags;
                        copy->subtype = m->subtype;
                        copy->state = BoardMessage::kPublished;
                        copy->target = m->target;
                        copy->link = m;
                        m->link = copy;
                        channel.published.push_back(copy);
                    }
                    BoardMessage* copy = m->link;
                    // A twin that still exists gets a fresh clone of the current payload. If there
                    // is no payload or Clone answers null, it keeps what it had.
                    if (m->payload != nullptr) {
                        MessageData* fresh = m->payload->Clone();
                        if (fresh != nullptr) {
                            ++fresh->refCount;
                            Release(copy->payload);
                            copy->payload = fresh;
                        }
                    }
                    copy->state |= BoardMessage::kPending;
                }
                // The original stays queued for this round even when unreferenced; a later Sweep
                // or Collect removes it.
                m->state &= ~uint32_t{BoardMessage::kPublishRequested};
                kept.push_back(m);
            }
            queue.swap(kept);
        }
    }
}

// Selector -1 searches the published messages, 0 and up the queues of that hub; 2 means a bad
// selector or no match. The reference count is not raised, so the caller must raise it to keep the
// message past the next Sweep or Collect.
int32_t MessageBoard::FindMessage(int32_t selector, uint32_t id, BoardMessage** out) const
{
    if (selector < -1 || selector >= kHubs)
        return 2;
    for (const Channel& channel : m_channels) {
        const std::vector<BoardMessage*>& list = selector < 0 ? channel.published : channel.queues[selector];
        for (BoardMessage* m : list)
            if (m->id == id) {
                if (out != nullptr)
                    *out = m;
                return 0;
            }
    }
    return 2;
}

int32_t MessageBoard::PostOnChannel(int32_t hubSlot, uint32_t id, const BoardMessage& message, BoardMessage** out,
                                    bool pending)
{
    if (message.type < 0 || !ValidChannel(message.channel) || hubSlot < 0 || hubSlot >= kHubs)
        return MessageHub::kInvalid;
    auto* posted = new BoardMessage;
    posted->type = message.type;
    posted->channel = message.channel;
    posted->sender = message.sender;
    posted->payloadFlags = message.payloadFlags;
    posted->subtype = message.subtype;
    posted->id = id;
    if (pending)
        posted->state |= BoardMessage::kPending;
    // Copy-on-post implies an own copy of the payload, so later changes to the poster's payload do
    // not reach the queued message.
    if ((posted->payloadFlags & BoardMessage::kCopyOnPost) != 0)
        posted->payloadFlags |= BoardMessage::kOwnsCopy;
    MessageData* payload = message.payload;
    if ((posted->payloadFlags & BoardMessage::kOwnsCopy) != 0 && payload != nullptr) {
        // When Clone answers null the message shares the caller's payload instead. Either way it
        // takes one reference, which Destroy gives back.
        if (MessageData* copy = payload->Clone())
            payload = copy;
    }
    if (payload != nullptr)
        ++payload->refCount;
    posted->payload = payload;
    m_channels[message.channel].queues[hubSlot].push_back(posted);
    // The caller's variable must hold null or a message it has a reference to: that reference is
    // dropped and one on the new message takes its place. The old message is not deleted here,
    // only left for Sweep or Collect.
    if (out != nullptr && *out != posted) {
        if (*out != nullptr)
            --(*out)->refCount;
        *out = posted;
        ++posted->refCount;
    }
    return MessageHub::kDone;
}

// ---- hub ----

MessageHub::~MessageHub()
{
    // Listeners may outlive the hub, and an id of -1 lets them register again. Those still waiting
    // already have an id, so they are reset too.
    for (MessageListener* listener : m_listeners)
        listener->id = -1;
    for (MessageListener* listener : m_pendingRegistrations)
        listener->id = -1;
}

int32_t MessageHub::RegisterListener(MessageListener* listener)
{
    if (listener == nullptr || listener->id != -1 ||
        std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return kAlreadyRegistered;
    // The serial sits above the low byte, which holds the slot: serial 3 in slot 2 gives 770.
    // During a dispatch the id is valid at once, but IsListenerRegistered answers false until the
    // next Update moves the listener over.
    listener->id = static_cast<int32_t>((m_listenerSerial << 8) | static_cast<uint32_t>(m_slot & 0xFF));
    ++m_listenerSerial;
    (m_dispatching ? m_pendingRegistrations : m_listeners).push_back(listener);
    return kDone;
}

// Changes the lists Dispatch walks, so it must run outside a dispatch. Keys left without
// subscribers are erased along the way.
void MessageHub::RemoveEverywhere(MessageListener* listener)
{
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
        auto& list = it->second;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [listener](const Subscriber& s) { return s.listener == listener; }),
                   list.end());
        it = list.empty() ? m_subscriptions.erase(it) : std::next(it);
    }
}

int32_t MessageHub::UnregisterListener(MessageListener* listener)
{
    if (listener == nullptr || listener->id == -1)
        return kNotRegistered;
    if (m_dispatching) {
        // The flag stops deliveries at once, even later in the running dispatch, while the removal
        // waits. Update still writes to the listener through the pointer kept here.
        listener->flags |= 1;
        m_pendingUnregistrations.push_back(listener);
        return kDone;
    }
    RemoveEverywhere(listener);
    listener->id = -1;
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return kNotRegistered;
    listener->flags &= ~1u;
    m_listeners.erase(it);
    return kDone;
}

bool MessageHub::IsListenerRegistered(const MessageListener* listener) const
{
    return listener != nullptr && listener->id != -1 &&
           std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

int32_t MessageHub::SubscribeNow(const PendingChange& c)
{
    if (c.type < 0 || !ValidChannel(c.channel))
        return kInvalid;
    auto& list = m_subscriptions[Key{c.type, c.channel, c.subtype}];
    // A listener has one entry per type, channel and subtype. Subscribing again with another
    // handler is refused and the first handler stays.
    for (const Subscriber& s : list)
        if (s.listener == c.listener)
            return kAlreadySubscribed;
    list.push_back({c.listener, c.handler});
    return kDone;
}

int32_t MessageHub::UnsubscribeNow(const PendingChange& c)
{
    if (c.type < 0 || !ValidChannel(c.channel))
        return kInvalid;
    const auto it = m_subscriptions.find(Key{c.type, c.channel, c.subtype});
    // Nobody subscribed under this key gives kNoSubscription; others subscribed but not this
    // listener gives kNotRegistered.
    if (it == m_subscriptions.end())
        return kNoSubscription;
    auto& list = it->second;
    const auto at = std::find_if(list.begin(), list.end(), [&](const Subscriber& s) { return s.listener == c.listener; });
    if (at == list.end())
        return kNotRegistered;
    list.erase(at);
    if (list.empty())
        m_subscriptions.erase(it);
    return kDone;
}

int32_t MessageHub::Subscribe(MessageListener* listener, int32_t type, int32_t channel, int32_t subtype,
                              MessageHandler handler)
{
    const PendingChange change{0, listener, handler, type, channel, subtype};
    // Growing a list while Dispatch walks it would invalidate the walk. kDone here means the
    // change was queued; Update applies it later and drops the result.
    if (m_dispatching) {
        for (const PendingChange& p : m_pendingChanges)
            if (p.listener == listener && p.type == type && p.channel == channel)
                return kAlreadySubscribed;
        m_pendingChanges.push_back(change);
        return kDone;
    }
    return SubscribeNow(change);
}

int32_t MessageHub::Unsubscribe(MessageListener* listener, int32_t type, int32_t channel, int32_t subtype)
{
    const PendingChange change{1, listener, nullptr, type, channel, subtype};
    if (m_dispatching) {
        m_pendingChanges.push_back(change);
        return kDone;
    }
    return UnsubscribeNow(change);
}

bool MessageHub::IsSubscribed(const MessageListener* listener, int32_t type, int32_t channel, int32_t subtype) const
{
    if (!IsListenerRegistered(listener))
        return false;
    const auto it = m_subscriptions.find(Key{type, channel, subtype});
    return it != m_subscriptions.end() &&
           std::any_of(it->second.begin(), it->second.end(),
                       [listener](const Subscriber& s) { return s.listener == listener; });
}

int32_t MessageHub::Post(const BoardMessage& message, BoardMessage** out)
{
    if (m_board == nullptr || m_slot < 0 || message.type < 0 || !ValidChannel(message.channel))
        return kInvalid;
    // The low byte is the slot, the rest a serial: the sixth message of slot 3 has serial 5 and id
    // 1283. DropOwnMessages and Update read the slot back from it.
    const uint32_t id = (m_messageSerial << 8) | static_cast<uint32_t>(m_slot);
    ++m_messageSerial;
    return m_board->PostOnChannel(m_slot, id, message, out, true);
}

int32_t MessageHub::PostTo(int32_t targetListenerId, const BoardMessage& message)
{
    // Must start as null, because posting drops a reference on whatever it finds here. The
    // reference gained is held just long enough to set the target, before any Update can dispatch
    // the message.
    BoardMessage* posted = nullptr;
    const int32_t result = Post(message, &posted);
    if (posted != nullptr) {
        posted->target = targetListenerId;
        --posted->refCount;
    }
    return result == kDone ? kDone : result;
}

// Marks a message for another delivery by its own hub. An original with a living twin is also
// requested for publishing, so that Collect refreshes the twin; a twin itself is never requested.
// The caller needs a reference, or the message may already have been swept.
int32_t MessageHub::Repost(BoardMessage** message)
{
    if (message == nullptr || *message == nullptr)
        return kDone;
    BoardMessage* m = *message;
    m->state |= BoardMessage::kPending;
    if (m->link != nullptr) {
        if ((m->state & BoardMessage::kPublished) != 0)
            m->state &= ~uint32_t{BoardMessage::kPublishRequested};
        else
            m->state |= BoardMessage::kPublishRequested;
    }
    return kDone;
}

int32_t MessageHub::DropOwnMessages()
{
    // Update and Dispatch are still using the queued messages at this point, and the code below
    // deletes them whatever their reference count.
    if (m_dispatching)
        return kBusy;
    for (MessageBoard::Channel& channel : m_board->m_channels) {
        for (BoardMessage* m : channel.queues[m_slot])
            MessageBoard::Destroy(m);
        channel.queues[m_slot].clear();
        auto& published = channel.published;
        published.erase(std::remove_if(published.begin(), published.end(),
                                       [this](BoardMessage* m) {
                                           if (static_cast<int32_t>(m->id & 0xFF) != m_slot)
                                               return false;
                                           MessageBoard::Destroy(m);
                                           return true;
                                       }),
                        published.end());
    }
    return kDone;
}

void MessageHub::Dispatch(BoardMessage* message)
{
    // Keeps the message alive if a handler gives up the last other reference or causes a Sweep.
    ++message->refCount;
    const bool outer = m_dispatching;
    m_dispatching = true;
    MessageContext context{message};
    for (auto& [key, list] : m_subscriptions) {
        const auto& [type, channel, subtype] = key;
        // Subtype 0 on either side matches anything: a message of subtype 5 reaches subscriptions
        // to 0 and 5, not 6. The channel test also lets subscribers on parent channels hear it.
        if (type != message->type || !(message->subtype == 0 || subtype == 0 || subtype == message->subtype) ||
            !MessageBoard::Hears(channel, message->channel))
            continue;
        // Subscriptions made during the dispatch wait for the next update, so
        // the array does not change under this walk.
        for (const Subscriber& s : list) {
            if ((s.listener->flags & 1) != 0)
                continue;
            // A target of -1 addresses all matching subscribers. PostTo narrows it to one listener
            // id, but that listener still needs a matching subscription.
            if (message->target != -1 && message->target != s.listener->id)
                continue;
            if (s.handler != nullptr)
                s.handler(s.listener, context);
            else
                s.listener->OnMessage(context);
        }
    }
    // Restores the former value instead of false, because Update keeps the mark set across all its
    // dispatches.
    m_dispatching = outer;
    --message->refCount;
}

int32_t MessageHub::Update()
{
    // A handler that calls Update on its own hub is turned away here, so the lists are not changed
    // under the running walk.
    if (m_dispatching)
        return kBusy;
    if (m_board == nullptr || m_slot < 0)
        return kInvalid;
    m_board->Sweep();
    // Registrations come before unregistrations. A listener that did both in one dispatch is added
    // and then removed; the other way round it would stay in the list with id -1.
    for (MessageListener* l : m_pendingRegistrations)
        m_listeners.push_back(l);
    m_pendingRegistrations.clear();
    for (MessageListener* l : m_pendingUnregistrations) {
        RemoveEverywhere(l);
        l->id = -1;
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
        l->flags &= ~1u;
    }
    m_pendingUnregistrations.clear();
    std::vector<PendingChange> changes;
    changes.swap(m_pendingChanges);
    for (const PendingChange& c : changes)
        c.operation == 0 ? SubscribeNow(c) : UnsubscribeNow(c);

    m_dispatching = true;
    for (MessageBoard::Channel& channel : m_board->m_channels) {
        // The count is read again at every step: handlers may post here.
        for (size_t i = 0; i < channel.queues[m_slot].size(); ++i) {
            BoardMessage* m = channel.queues[m_slot][i];
            if ((m->state & BoardMessage::kPending) == 0)
                continue;
            // Cleared before the dispatch, so that a handler that reposts the message sets the
            // mark anew and it is delivered at the next Update. New messages on this or a later
            // channel still go out in this one.
            m->state &= ~uint32_t{BoardMessage::kPending};
            Dispatch(m);
        }
    }
    for (MessageBoard::Channel& channel : m_board->m_channels)
        for (size_t i = 0; i < channel.published.size(); ++i) {
            BoardMessage* m = channel.published[i];
            // This hub's own messages were handled in the loop above. The pending mark stays set
            // because other hubs have yet to see the twin; Collect clears it.
            if (static_cast<int32_t>(m->id & 0xFF) != m_slot && (m->state & BoardMessage::kPending) != 0)
                Dispatch(m);
        }
    m_dispatching = false;
    return kDone;
}
