/*
 * Builds the requests for the launcher's two pipes and parses the answers, all as protobuf wire
 * bytes. A request is made from the inside out: the body is encoded first, since its length has to
 * precede it, and Request then wraps it behind the request id. Answers are walked field by field
 * by Fields, whose views point into the caller's bytes, and the parsers copy out what they keep.
 * Unknown fields are stepped over, while malformed bytes make the whole parse fail. No state is
 * kept between calls, and the strings returned carry no length prefix of their own.
 */
#include "hv/kestoclient/Wire.h"

namespace hv::kestoclient::wire {

namespace {

// The low three bits of a tag. Types 3 and 4, protobuf's groups, are left out, so Next fails on
// them.
enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };

// Seven bits to a byte, lowest group first, with the high bit set on all but the last: 300 becomes
// AC 02, and 0 is the single byte 00.
void Varint(std::string& out, uint64_t value)
{
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// Field 3 of type kLength gives 3 << 3 | 2 = 26, the byte 1A.
void Tag(std::string& out, uint32_t field, WireType type) { Varint(out, (uint64_t{field} << 3) | type); }

// A zero is written out too rather than left away, so the receiver finds the field present.
void UInt(std::string& out, uint32_t field, uint64_t value)
{
    Tag(out, field, kVarint);
    Varint(out, value);
}

void Bytes(std::string& out, uint32_t field, std::string_view bytes)
{
    Tag(out, field, kLength);
    Varint(out, bytes.size());
    out.append(bytes.data(), bytes.size());
}

// Product 30 with savegame 1 encodes as 08 1E 10 01.
std::string Slot(uint32_t productId, uint32_t savegameId)
{
    std::string slot;
    UInt(slot, 1, productId);
    UInt(slot, 2, savegameId);
    return slot;
}

// The field number the body is stored under is what tells the receiver which request this is: a
// kRead body follows the tag 5 << 3 | 2 = 2A.
std::string Request(uint32_t requestId, uint32_t body, std::string_view message)
{
    std::string out;
    UInt(out, 1, requestId);
    Bytes(out, body, message);
    return out;
}

// One field of a message: its number, type and value (varints and fixed
// numbers in value, length-delimited bytes in bytes).
class Fields {
public:
    explicit Fields(std::string_view bytes) : m_p(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    // False at the end, or with failed set for bytes that do not hold.
    bool Next(uint32_t& field, uint32_t& type, uint64_t& value, std::string_view& bytes)
    {
        if (m_p == m_end)
            return false;
        uint64_t tag = 0;
        // Protobuf field numbers run from 1 to 2^29 - 1.
        if (!ReadVarint(tag) || (tag >> 3) == 0 || (tag >> 3) > 0x1FFFFFFF)
            return Fail();
        field = static_cast<uint32_t>(tag >> 3);
        type = static_cast<uint32_t>(tag & 7);
        switch (type) {
        case kVarint:
            // Only value is set here; bytes still holds whatever an earlier field left, so callers
            // must test type before using either.
            return ReadVarint(value) || Fail();
        case kFixed64:
            return Skip(8, bytes) || Fail();
        case kFixed32:
            return Skip(4, bytes) || Fail();
        case kLength: {
            uint64_t length = 0;
            // Compared in 64 bits before the cast to size_t, so a huge length cannot shrink into a
            // plausible one.
            if (!ReadVarint(length) || length > static_cast<uint64_t>(m_end - m_p))
                return Fail();
            return Skip(static_cast<size_t>(length), bytes);
        }
        default:
            // The size of an unknown type cannot be told, so there is no way to reach the next
            // field.
            return Fail();
        }
    }
    // Next returns false both at a clean end and on bad bytes; ask this after the loop to tell
    // them apart.
    bool Failed() const { return m_failed; }

private:
    bool Fail()
    {
        m_failed = true;
        return false;
    }
    bool ReadVarint(uint64_t& value)
    {
        value = 0;
        // Shifts 0 to 63 allow ten bytes, enough for 64 bits; a tenth byte that still has its high
        // bit set fails.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_p == m_end)
                return false;
            const uint8_t byte = static_cast<uint8_t>(*m_p++);
            value |= uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool Skip(size_t n, std::string_view& bytes)
    {
        if (static_cast<size_t>(m_end - m_p) < n)
            return false;
        bytes = std::string_view(m_p, n);
        m_p += n;
        return true;
    }

    const char* m_p;
    const char* m_end;
    bool m_failed = false;
};

// Fields that are absent leave out as it was, so pass a fresh entry. A repeated field keeps its
// last value.
bool ParseListed(std::string_view bytes, ListedSavegame& out)
{
    Fields fields(bytes);
    uint32_t field = 0, type = 0;
    uint64_t value = 0;
    std::string_view text;
    while (fields.Next(field, type, value, text)) {
        if (field == 1 && type == kVarint)
            out.savegameId = static_cast<uint32_t>(value);
        else if (field == 2 && type == kVarint)
            out.size = static_cast<uint32_t>(value);
        else if (field == 3 && type == kLength)
            out.nameUtf8.assign(text.data(), text.size());
    }
    return !fields.Failed();
}

} // namespace

std::string StartGame(uint32_t requestId, const std::string& cookie, uint32_t productId)
{
    std::string body;
    Bytes(body, 1, cookie);
    UInt(body, 2, productId);
    return Request(requestId, kStartGame, body);
}

std::string SavegameList(uint32_t requestId, uint32_t productId)
{
    std::string body;
    UInt(body, 1, productId);
    return Request(requestId, kSavegameList, body);
}

std::string SlotRequest(uint32_t requestId, KestoBody body, uint32_t productId, uint32_t savegameId)
{
    return Request(requestId, body, Slot(productId, savegameId));
}

std::string Read(uint32_t requestId, uint32_t productId, uint32_t savegameId, uint32_t offset, uint32_t size)
{
    std::string body;
    Bytes(body, 1, Slot(productId, savegameId));
    UInt(body, 2, offset);
    UInt(body, 3, size);
    return Request(requestId, kRead, body);
}

// The data is copied into the message, so the caller's buffer is free again on return.
std::string Write(uint32_t requestId, uint32_t productId, uint32_t savegameId, const void* data, uint32_t size)
{
    std::string body;
    Bytes(body, 1, Slot(productId, savegameId));
    Bytes(body, 2, std::string_view(static_cast<const char*>(data), size));
    return Request(requestId, kWrite, body);
}

std::string StopWrite(uint32_t requestId, uint32_t productId, uint32_t savegameId, const std::string& nameUtf8,
                      bool persist)
{
    std::string body;
    Bytes(body, 1, Slot(productId, savegameId));
    Bytes(body, 2, nameUtf8);
    UInt(body, 3, persist ? 1 : 0);
    return Request(requestId, kStopWrite, body);
}

std::string TarvoHandshake(uint32_t requestId, const std::string& cookie)
{
    std::string body;
    Bytes(body, 1, cookie);
    // The achievement pipe numbers its bodies separately: 2 is its handshake and 3 its unlock,
    // unrelated to KestoBody.
    return Request(requestId, 2, body);
}

std::string TarvoUnlock(uint32_t requestId, uint32_t productId, uint32_t achievementId)
{
    std::string body;
    UInt(body, 1, productId);
    UInt(body, 2, achievementId);
    return Request(requestId, 3, body);
}

bool ParseKestoResponse(std::string_view bytes, KestoResponse& out)
{
    // Clears what an earlier parse left in out. After a false return it may be partly filled and
    // should not be used.
    out = KestoResponse();
    Fields fields(bytes);
    uint32_t field = 0, type = 0;
    uint64_t value = 0;
    std::string_view inner;
    while (fields.Next(field, type, value, inner)) {
        if (field == 1 && type == kVarint) {
            out.requestId = static_cast<uint32_t>(value);
        } else if (field == 2 && type == kVarint) {
            // Tells a status of 0 that was sent from one that was absent.
            out.hasStatus = true;
            out.status = static_cast<uint32_t>(value);
        } else if (field == 3 && type == kLength) {
            Fields started(inner);
            std::string_view text;
            // The inner loops reuse field, type and value; that works because no later branch is
            // tested in this round and the outer Next sets field and type anew.
            while (started.Next(field, type, value, text)) {
                if (field == 1 && type == kLength)
                    out.userName.assign(text.data(), text.size());
                else if (field == 2 && type == kVarint)
                    out.userId = static_cast<uint32_t>(value);
            }
            if (started.Failed())
                return false;
        } else if (field == 4 && type == kLength) {
            Fields list(inner);
            std::string_view entry;
            while (list.Next(field, type, value, entry)) {
                if (field != 1 || type != kLength)
                    continue;
                ListedSavegame listed;
                if (!ParseListed(entry, listed))
                    return false;
                out.savegames.push_back(std::move(listed));
            }
            if (list.Failed())
                return false;
        } else if (field == 5 && type == kLength) {
            Fields read(inner);
            std::string_view data;
            // Should field 1 come more than once, the last one replaces the others; nothing is
            // joined.
            while (read.Next(field, type, value, data))
                if (field == 1 && type == kLength)
                    out.data.assign(data.data(), data.size());
            if (read.Failed())
                return false;
        }
    }
    return !fields.Failed();
}

// Only the id and status are read; any other well-formed field is passed over.
bool ParseTarvoResponse(std::string_view bytes, TarvoResponse& out)
{
    out = TarvoResponse();
    Fields fields(bytes);
    uint32_t field = 0, type = 0;
    uint64_t value = 0;
    std::string_view ignored;
    while (fields.Next(field, type, value, ignored)) {
        if (field == 1 && type == kVarint) {
            out.requestId = static_cast<uint32_t>(value);
        } else if (field == 2 && type == kVarint) {
            out.hasStatus = true;
            out.status = static_cast<uint32_t>(value);
        }
    }
    return !fields.Failed();
}

} // namespace hv::kestoclient::wire
