/*
 * Holds posted messages in one process-wide queue and hands them out in posting order. Posting
 * appends to g_queue; delivery swaps that queue into a local batch and points g_delivering at it,
 * so a receiver destroyed during a delivery can be cleared out of both lists. A null receiver
 * marks a dead entry, which delivery, removal and counting pass over.
 */
#include "ui/Messages.h"

#include <mutex>

namespace {
std::vector<VSK_Message> g_queue;
std::vector<VSK_Message>* g_delivering = nullptr;  // the batch being delivered
}  // namespace

// A derived class that wants its own Discard called for pending messages has to call
// VSK_RemoveReceiver in its own destructor, because here only the base part is left.
VSK_Receiver::~VSK_Receiver() { VSK_RemoveReceiver(this); }

VSK_Message VSK_CallMessage(VSK_Receiver* receiver, VSK_Player* player, const char16_t* name, uint32_t count,
                            const char16_t* const* args, size_t cell) {
    VSK_Message m;
    m.receiver = receiver;
    m.kind = 0;
    m.player = player;
    auto cut = [cell](const char16_t* s) {
        std::u16string c = s ? s : u"";
        if (c.size() > cell) c.resize(cell);
        return c;
    };
    m.args.push_back(cut(name));
    // A null argument list still gives count empty strings, so args holds count + 1 entries.
    for (uint32_t i = 0; i < count; ++i) m.args.push_back(cut(args ? args[i] : nullptr));
    return m;
}

void VSK_PostMessage(VSK_Message m) {
    if (m.receiver) g_queue.push_back(std::move(m));
}

uint32_t VSK_DeliverMessages() {
    std::vector<VSK_Message> now;
    now.swap(g_queue);
    std::vector<VSK_Message>* outer = g_delivering;
    g_delivering = &now;
    uint32_t n = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        // A receiver destroyed by a delivery loses the rest of its messages
        // (their receiver is cleared here).
        if (!now[i].receiver) continue;
        // Copied and cleared before the call, so a receiver that goes away inside Deliver gets no
        // Discard for the message it is handling.
        const VSK_Message m = now[i];
        now[i].receiver = nullptr;
        m.receiver->Deliver(m);
        ++n;
    }
    g_delivering = outer;
    return n;
}

void VSK_RemoveReceiver(const VSK_Receiver* receiver) {
    for (std::vector<VSK_Message>* q : {&g_queue, g_delivering}) {
        if (!q) continue;
        for (VSK_Message& m : *q)
            if (m.receiver == receiver) {
                m.receiver->Discard(m);
                m.receiver = nullptr;
            }
    }
}

size_t VSK_PendingMessages() {
    size_t n = 0;
    for (const VSK_Message& m : g_queue) n += m.receiver != nullptr;
    return n;
}

void VSK_ClearMessages() {
    for (VSK_Message& m : g_queue)
        if (m.receiver) m.receiver->Discard(m);
    g_queue.clear();
}
