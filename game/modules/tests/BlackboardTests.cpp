// The blackboard in savegames: what an XML save writes, read back through
// TinyXML itself; a hand-written "Blackboard.xml" posted back; a binary
// whole-game round trip over payloads of a game manager's C table.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/GameAbi.h"
#include "modules/io/BinaryArchive.h"
#include "modules/io/Blackboard.h"
#include "modules/io/Documents.h"
#include "modules/io/XmlArchive.h"
#include "temp_folder.h"

namespace TolmIO {
namespace {

namespace fs = std::filesystem;

// A payload of the C interface: its type and one value.
struct Payload {
    int32_t type;
    int32_t value;
};

// Counts calls of the payloads' destroy entry. It is global because the table's functions capture
// nothing, and SetUp sets it back to 0 because it outlives a test.
int32_t g_destroyed = 0;

// Declared ahead of its definition because Made needs the table's address while the table's copy
// entry calls Made.
extern const QelMessageDataOps kPayloadOps;

// Allocates a payload on the heap and pairs it with its function table. It is freed through the
// table's last entry, so whoever ends up with the handle has to call that.
QelMessageData Made(int32_t type, int32_t value) { return {&kPayloadOps, new Payload{type, value}}; }

// The entries give the type, write, read, copy and destroy a payload. Write and read use the same
// attribute name and go through the archive's own function table, so one payload serves both the
// XML and the binary tests.
const QelMessageDataOps kPayloadOps = {
    [](void* self) { return static_cast<Payload*>(self)->type; },
    [](void* self, void* document) { return GetArchiveOps()->writeInt(document, "Value", static_cast<Payload*>(self)->value); },
    [](void* self, void* document) { return GetArchiveOps()->readInt(document, "Value", &static_cast<Payload*>(self)->value); },
    [](void* self, QelMessageData* out) -> int32_t {
        *out = Made(static_cast<Payload*>(self)->type, static_cast<Payload*>(self)->value);
        return 1;
    },
    [](void* self) {
        ++g_destroyed;
        delete static_cast<Payload*>(self);
    },
};

// Payloads of types 7 and 8 only.
const QelGameManagerOps kManagerOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr,
    [](void*, int32_t type, QelMessageData* out) -> int32_t {
        // Answering 0 leaves the output untouched and says that no payload of this type can be
        // made; the hand-written save uses type 99 to reach this.
        if (type != 7 && type != 8)
            return 0;
        *out = Made(type, 0);
        // The new payload starts with value 0; its stored value comes later, through the table's
        // read entry.
        return 1;
    },
    nullptr, nullptr};
const QelGameManager kManager = {&kManagerOps, nullptr};

// Bit 0 of the flags marks a payload as persistent. The tests below expect messages whose payload
// lacks it to be missing from a save.
MessageData* NewPayload(int32_t type, int32_t value, bool persistent)
{
    auto* p = new NativeMessageData(Made(type, value));
    p->flags = persistent ? 1u : 0u;
    return p;
}

// Posted as held by someone (one reference), so that the save's sweep keeps
// it pending or not.
void Post(MessageBoard& board, int32_t hub, uint32_t id, int32_t type, int32_t channel, MessageData* payload,
          bool pending, int32_t subtype = 0)
{
    BoardMessage* held = nullptr;
    BoardMessage t;
    t.type = type;
    t.channel = channel;
    // The subtype appears in the XML as UserFilter, written unsigned: -1 comes out as 4294967295.
    t.subtype = subtype;
    t.payloadFlags = 0;
    t.payload = payload;
    // A failed ASSERT in a void helper leaves the helper and not the calling test, so the test
    // goes on and reports its own failures as well.
    ASSERT_EQ(board.PostOnChannel(hub, id, t, &held, pending), MessageHub::kDone);
    // The payload now belongs with the posted message, so the local message gives up its pointer
    // before it is destroyed.
    t.payload = nullptr;
}

// The board's queued messages, in board order: type/id/channel, the
// payload's type:value or "-", and "p" when pending.
std::string Describe(const MessageBoard& board)
{
    std::string out;
    board.ForEachQueued([&out](BoardMessage* m) {
        out += std::to_string(m->type) + "/" + std::to_string(m->id) + "/" + std::to_string(m->channel) + " ";
        if (m->payload != nullptr) {
            int32_t value = 0;
            // A payload of another class keeps the value 0 in the text; the value of the C
            // payloads can be had from their write function.
            if (auto* n = dynamic_cast<NativeMessageData*>(m->payload)) {
                // The value through the payload's own write, as a save takes it.
                SaveDocument scratch(0);
                scratch.OpenMemorySection();
                n->Write(static_cast<Document*>(&scratch));
                const auto& bytes = dynamic_cast<BinaryArchiveWriter*>(scratch.GetCurrentSection())->GetContent();
                // The stream holds one big-endian int, so 0, 0, 0, 11 gives 11. Fewer than four
                // bytes give -1, a value these tests do not store, so a payload that wrote nothing
                // shows up in the comparison.
                value = bytes.size() >= 4 ? int32_t(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]) : -1;
            }
            out += std::to_string(m->payload->GetType()) + ":" + std::to_string(value);
        } else {
            out += "-";
        }
        out += (m->state & BoardMessage::kPending) != 0 ? " p; " : "; ";
    });
    return out;
}

// An element and its children as "Name{a=1,b=2}[child child]".
std::string Flatten(const TiXmlElement* e)
{
    // Walks the element tree recursively, keeping attributes and children in document order.
    // Separators go between entries only, and text or comment nodes are skipped, so that one
    // string comparison covers names, values and order.
    std::string out = e->Value();
    out += "{";
    for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next())
        out += std::string(a->Name()) + "=" + a->Value() + (a->Next() != nullptr ? "," : "");
    out += "}";
    if (e->FirstChildElement() != nullptr) {
        out += "[";
        for (const TiXmlElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            out += Flatten(c) + (c->NextSiblingElement() != nullptr ? " " : "");
        out += "]";
    }
    return out;
}

class BlackboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing is written when
        // there is no temporary folder.
        ASSERT_FALSE(folder.Path().empty());
        InstallXmlArchives();
        g_destroyed = 0;
    }

    hv::common::testing::TempFolder folder;
};

// The lists are paired by position and not by number: each entry carries id 1, and the first
// MessageData belongs to the first Message, and so on. Posted last, message 512 is written first
// because it sits on channel 1 of hub 0, ahead of the two on channel 3. Message 257 comes last
// because its low byte, 1, puts it in hub 1.
TEST_F(BlackboardTest, AnXmlSaveWritesPersistentMessagesInBoardOrderEachWithItsPayload)
{
    const struct Case {
        const char* what;
        bool filled;
        const char* expected;
    } cases[] = {
        {"an empty board", false, "MessageDataList{} MessageList{}"},
        {"hub 0 before hub 1, channels in order; shared payloads once per message", true,
         "MessageDataList{}[MessageData{Id=1,Type=8,Value=4} MessageData{Id=1,Type=7,Value=11} "
         "MessageData{Id=1,Type=7,Value=11} MessageData{Id=1,Type=8,Value=22}] "
         "MessageList{}[Message{Type=3,Id=512,ZoneId=1,Flags=0,UserFilter=0,MessageDataId=1,Dirty=0} "
         "Message{Type=5,Id=256,ZoneId=3,Flags=0,UserFilter=4294967295,MessageDataId=1,Dirty=1} "
         "Message{Type=6,Id=768,ZoneId=3,Flags=0,UserFilter=0,MessageDataId=1,Dirty=0} "
         "Message{Type=9,Id=257,ZoneId=0,Flags=0,UserFilter=0,MessageDataId=1,Dirty=0}]"},
    };
    for (const Case& c : cases) {
        MessageBoard board;
        if (c.filled) {
            // One payload object carried by two messages. It is written twice, as 7 with 11,
            // because the pairing by position needs an entry per message.
            MessageData* shared = NewPayload(7, 11, true);
            Post(board, 0, 256, 5, 3, shared, true, -1);
            Post(board, 0, 768, 6, 3, shared, false);
            Post(board, 1, 257, 9, 0, NewPayload(8, 22, true), false);
            Post(board, 0, 512, 3, 1, NewPayload(8, 4, true), false);
            Post(board, 0, 1024, 4, 2, NewPayload(7, 5, false), false); // not persistent
            Post(board, 0, 1280, 4, 2, nullptr, false);                // no payload
        }
        const std::string save = folder.Path() + (c.filled ? "filled" : "empty");
        SaveDocument document(0);
        ASSERT_EQ(document.OpenMain(save.c_str(), 0), kOk) << c.what;
        SaveBlackboard(board, document);
        EXPECT_EQ(document.GetResult(), kOk) << c.what;
        // The blackboard is written to a section of its own, and the document must return to index
        // 0 so that later writes go to the main one.
        EXPECT_EQ(document.GetCurrentIndex(), 0) << "back in the main section";
        ASSERT_EQ(document.SaveAll(0), kOk) << c.what;

        TiXmlDocument xml;
        ASSERT_TRUE(xml.LoadFile((save + "/Blackboard.xml").c_str())) << c.what;
        std::string lists;
        // Starts at the root's children, so the root's own name and version attribute stay out of
        // the comparison.
        for (const TiXmlElement* e = xml.RootElement()->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
            lists += Flatten(e) + (e->NextSiblingElement() != nullptr ? " " : "");
        EXPECT_EQ(lists, c.expected) << c.what;
    }
}

// Payload 11 goes to message 256 and 22 to message 257; type 99 cannot be made and does not use up
// a turn. Message 4 names id 5, which no payload has, so it is posted bare and payload 33 is left
// over. The messages for hub slot 2 and channel 12 do not reach the board.
TEST_F(BlackboardTest, AHandWrittenBlackboardIsPostedBackPairedInOrder)
{
    const std::string save = folder.Path() + "hand/";
    // The folder has to exist first, because an ofstream creates files but no directories.
    fs::create_directories(save);
    std::ofstream(save + "MainFile.xml") << "<TolmSavegame TolmVersion=\"249\"/>";
    std::ofstream(save + "Blackboard.xml")
        << "<TolmSavegame TolmVersion=\"249\">"
           "<MessageDataList>"
           "<MessageData Id=\"1\" Type=\"7\" Value=\"11\"/>"
           "<MessageData Id=\"1\" Type=\"99\" Value=\"0\"/>" // a type the manager cannot make
           "<MessageData Id=\"1\" Type=\"8\" Value=\"22\"/>"
           "<MessageData Id=\"1\" Type=\"7\" Value=\"33\"/>" // taken by nobody
           "</MessageDataList>"
           "<MessageList>"
           "<Message Type=\"5\" Id=\"256\" ZoneId=\"3\" Flags=\"0\" UserFilter=\"2\" MessageDataId=\"1\" Dirty=\"1\"/>"
           "<Message Type=\"6\" Id=\"257\" ZoneId=\"0\" Flags=\"0\" UserFilter=\"0\" MessageDataId=\"1\" Dirty=\"0\"/>"
           "<Message Type=\"9\" Id=\"512\" ZoneId=\"4\" Flags=\"0\" UserFilter=\"0\" MessageDataId=\"4294967295\" "
           "Dirty=\"0\"/>"
           "<Message Type=\"9\" Id=\"258\" ZoneId=\"1\" Flags=\"0\" UserFilter=\"0\" MessageDataId=\"4294967295\" "
           "Dirty=\"0\"/>" // hub slot 2
           "<Message Type=\"9\" Id=\"0\" ZoneId=\"12\" Flags=\"0\" UserFilter=\"0\" MessageDataId=\"4294967295\" "
           "Dirty=\"0\"/>" // channel 12
           "<Message Type=\"4\" Id=\"0\" ZoneId=\"1\" Flags=\"0\" UserFilter=\"0\" MessageDataId=\"5\" Dirty=\"0\"/>"
           "</MessageList>"
           "</TolmSavegame>";
    MessageBoard board;
    {
        // The document ends with this scope, so the description below shows that the board's
        // payloads do not depend on it.
        LoadDocument document(0);
        ASSERT_EQ(document.OpenMain(save.c_str(), 0, 0), kOk);
        LoadBlackboard(board, &kManager, document);
        EXPECT_EQ(document.GetResult(), kOk);
        EXPECT_EQ(document.GetCurrentIndex(), 0);
    }
    EXPECT_EQ(Describe(board), "4/0/1 -; 5/256/3 7:11 p; 9/512/4 -; 6/257/0 8:22; ");
    // The board is still alive here, so the payloads its messages carry are not in the count.
    EXPECT_EQ(g_destroyed, 1) << "the payload no message took";

    // Without the section the board's load fails with 6.
    fs::remove(save + "Blackboard.xml");
    // The main file is still there, so opening succeeds and the failure comes from the board's own
    // section.
    LoadDocument missing(0);
    ASSERT_EQ(missing.OpenMain(save.c_str(), 0, 0), kOk);
    MessageBoard untouched;
    LoadBlackboard(untouched, &kManager, missing);
    EXPECT_EQ(missing.GetResult(), kBadSection);
    EXPECT_EQ(Describe(untouched), "");
}

TEST_F(BlackboardTest, ABinaryWholeGameBringsTheBoardBackAfterItsMaps)
{
    MessageBoard board, restored;
    MessageData* shared = NewPayload(7, 11, true);
    Post(board, 0, 256, 5, 3, shared, true);
    Post(board, 0, 768, 6, 3, shared, false);
    Post(board, 1, 257, 9, 0, NewPayload(8, 22, true), false);
    Post(board, 0, 1024, 4, 2, NewPayload(7, 5, false), false);

    // The services are shared by the whole program and hold plain pointers. SaveGame and LoadGame
    // find the board and the payload maker through them, not through arguments.
    DocumentServices& services = GetDocumentServices();
    services.manager = &kManager;
    services.board = &board;
    SaveDocument save(0);
    ASSERT_EQ(save.OpenMemorySection(), kOk);
    ASSERT_EQ(save.SaveGame(), kOk);
    // Takes a copy of the bytes, so that loading does not rely on the save document's buffer.
    const std::vector<uint8_t> stream = dynamic_cast<BinaryArchiveWriter*>(save.GetCurrentSection())->GetContent();

    // Switched before loading, so that the messages land in the second board and cannot be
    // confused with those still in the first.
    services.board = &restored;
    LoadDocument load(0);
    ASSERT_EQ(load.OpenMemory(stream.data(), stream.size(), false), kOk);
    EXPECT_EQ(load.LoadGame(nullptr, 0, 1), kOk);
    // Both boards are locals of this test, so the shared services must not keep a pointer to one
    // after it ends.
    services.board = nullptr;
    services.manager = nullptr;
    // Each message its own copy of what it carried; the payload that was
    // not persistent stays behind.
    EXPECT_EQ(Describe(restored), "5/256/3 7:11 p; 6/768/3 7:11; 9/257/0 8:22; ");
}

} // namespace
} // namespace TolmIO
