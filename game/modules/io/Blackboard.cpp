#include "modules/io/Blackboard.h"

#include <cstdio>
#include <vector>

#include "modules/io/Documents.h"

namespace TolmIO {

namespace {

constexpr const char* kSection = "Blackboard.xml";
constexpr uint32_t kNoPayload = 0xFFFFFFFFu;

bool Persistent(const BoardMessage* m) { return m->payload != nullptr && (m->payload->flags & 1u) != 0; }

// A failed step leaves its code in the document's result; the walk goes on.
void Note(Document& document, int32_t result)
{
    if (result != kOk)
        document.SetResult(result);
}

// The list's next item; an end of the list is not recorded.
bool NextItem(Document& document, int32_t result)
{
    if (result == kEndOfList)
        return false;
    Note(document, result);
    return true;
}

MessageData* CreatePayload(const QelGameManager* manager, int32_t type)
{
    if (manager == nullptr || manager->ops == nullptr || manager->ops->createMessageData == nullptr)
        return nullptr;
    QelMessageData made{};
    if (manager->ops->createMessageData(manager->self, type, &made) == 0 || made.ops == nullptr)
        return nullptr;
    return new NativeMessageData(made);
}

} // namespace

NativeMessageData::~NativeMessageData()
{
    if (m_native.ops->destroy != nullptr)
        m_native.ops->destroy(m_native.self);
}

int32_t NativeMessageData::GetType() const
{
    return m_native.ops->type != nullptr ? m_native.ops->type(m_native.self) : 0;
}

MessageData* NativeMessageData::Clone() const
{
    QelMessageData copy{};
    if (m_native.ops->clone == nullptr || m_native.ops->clone(m_native.self, &copy) == 0 || copy.ops == nullptr)
        return nullptr;
    auto* made = new NativeMessageData(copy);
    made->flags = flags;
    return made;
}

int32_t NativeMessageData::Write(void* document)
{
    return m_native.ops->write != nullptr ? m_native.ops->write(m_native.self, document) : kOk;
}

int32_t NativeMessageData::Read(void* document)
{
    return m_native.ops->read != nullptr ? m_native.ops->read(m_native.self, document) : kOk;
}

void SaveBlackboard(MessageBoard& board, SaveDocument& document)
{
    board.Sweep();
    if (document.PushSection(document.OpenSection(kSection, 2, 0, 0)) != kOk)
        return;
    ArchiveWriter* w = document.GetCurrentSection();
    if (w == nullptr) {
        document.SetResult(kNoDocument);
        return;
    }
    // The payloads' own operations take the document as the C table does.
    void* const handle = static_cast<Document*>(&document);
    std::vector<BoardMessage*> saved;
    board.ForEachQueued([&saved](BoardMessage* m) {
        if (Persistent(m))
            saved.push_back(m);
    });
    // A payload per message, in the messages' order, even where messages
    // share one: a load pairs each message with the next payload of the
    // list whose id it names, and every payload's id is 1, so a payload
    // written once would go to its first message and the next messages
    // would take the payloads of others.
    Note(document, w->BeginList("MessageDataList", "MessageData", nullptr));
    for (BoardMessage* m : saved) {
        NextItem(document, w->NextListItem(nullptr));
        m->payload->id = 1;
        Note(document, w->WriteUInt("Id", 1));
        Note(document, w->WriteInt("Type", m->payload->GetType()));
        Note(document, m->payload->Write(handle));
    }
    Note(document, w->EndList());
    Note(document, w->BeginList("MessageList", "Message", nullptr));
    for (BoardMessage* m : saved) {
        NextItem(document, w->NextListItem(nullptr));
        Note(document, w->WriteInt("Type", m->type));
        Note(document, w->WriteUInt("Id", m->id));
        Note(document, w->WriteInt("ZoneId", m->channel));
        Note(document, w->WriteUInt("Flags", m->payloadFlags));
        Note(document, w->WriteUInt("UserFilter", static_cast<uint32_t>(m->subtype)));
        Note(document, w->WriteUInt("MessageDataId", static_cast<uint32_t>(m->payload->id)));
        Note(document, w->WriteUInt("Dirty", (m->state & BoardMessage::kPending) != 0 ? 1 : 0));
    }
    Note(document, w->EndList());
    if (!document.IsBinaryDocument())
        document.PopSection();
}

void LoadBlackboard(MessageBoard& board, const QelGameManager* manager, LoadDocument& document)
{
    if (document.PushSection(document.OpenSection(kSection, 2, 0, 0)) != kOk)
        return;
    ArchiveReader* r = document.GetCurrentSection();
    if (r == nullptr) {
        document.SetResult(kNoDocument);
        return;
    }
    void* const handle = static_cast<Document*>(&document);
    // The loader holds one reference of each payload it made until the end.
    std::vector<MessageData*> created;
    int32_t result = r->BeginList("MessageDataList", "MessageData", nullptr);
    Note(document, result);
    if (result == kOk) {
        while (NextItem(document, r->NextListItem(nullptr))) {
            uint32_t id = 0;
            int32_t type = 0;
            Note(document, r->ReadUInt("Id", &id));
            Note(document, r->ReadInt("Type", &type));
            MessageData* payload = CreatePayload(manager, type);
            if (payload == nullptr) {
                std::fprintf(stderr, "[Tolm] the blackboard's payload of type %d cannot be made; skipped\n", type);
                continue;
            }
            ++payload->refCount;
            payload->id = static_cast<int32_t>(id);
            Note(document, payload->Read(handle));
            created.push_back(payload);
        }
        Note(document, r->EndList());
    }
    result = r->BeginList("MessageList", "Message", nullptr);
    Note(document, result);
    if (result == kOk) {
        while (NextItem(document, r->NextListItem(nullptr))) {
            BoardMessage t;
            uint32_t subtype = 0, dataId = kNoPayload, dirty = 0;
            Note(document, r->ReadInt("Type", &t.type));
            Note(document, r->ReadUInt("Id", &t.id));
            Note(document, r->ReadInt("ZoneId", &t.channel));
            Note(document, r->ReadUInt("Flags", &t.payloadFlags));
            Note(document, r->ReadUInt("UserFilter", &subtype));
            Note(document, r->ReadUInt("MessageDataId", &dataId));
            Note(document, r->ReadUInt("Dirty", &dirty));
            t.subtype = static_cast<int32_t>(subtype);
            // The next payload of that id not yet taken.
            if (dataId != kNoPayload)
                for (MessageData* p : created)
                    if (p->id == static_cast<int32_t>(dataId)) {
                        t.payload = p;
                        ++p->refCount;
                        p->id = -1;
                        break;
                    }
            // The hub slot and channel come from the file: a message naming
            // neither of the two hubs or no channel is left out. A message
            // saved waiting for its dispatch still waits for it.
            const int32_t hub = static_cast<int32_t>(t.id & 0xFFu);
            const int32_t posted = board.PostOnChannel(hub, t.id, t, nullptr, dirty != 0);
            if (posted != MessageHub::kDone)
                std::fprintf(stderr,
                             "[Tolm] the blackboard's message of type %d on hub %d, channel %d is not valid; skipped\n",
                             t.type, hub, t.channel);
            if (t.payload != nullptr) {
                --t.payload->refCount;
                t.payload = nullptr;
            }
        }
        Note(document, r->EndList());
    }
    if (!document.IsBinaryDocument())
        document.PopSection();
    for (MessageData* p : created)
        MessageData::Release(p);
}

} // namespace TolmIO
