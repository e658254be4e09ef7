#pragma once
// The local savegame store's files built byte by byte from their formats,
// as another writer would have left them.

#include <cstdint>
#include <string>

namespace launcher::controllers::savegame_fixtures {

inline void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// A save file: uint32 header length, uint32 reserved, a name field of header
// length - 4 bytes (UTF-16LE, zero-filled), the data; cut to `cutTo` bytes
// when that is set.
struct SaveFileBytes {
    uint32_t headerLength = 516;
    uint32_t reserved = 0;
    std::u16string name;
    std::string data;
    size_t cutTo = std::string::npos;

    std::string Build() const
    {
        std::string out;
        PutU32(out, headerLength);
        PutU32(out, reserved);
        std::string field(headerLength - 4, '\0');
        for (size_t i = 0; i < name.size() && 2 * i + 1 < field.size(); ++i) {
            field[2 * i] = static_cast<char>(name[i] & 0xff);
            field[2 * i + 1] = static_cast<char>(name[i] >> 8);
        }
        out += field + data;
        if (cutTo != std::string::npos)
            out.resize(cutTo);
        return out;
    }
};

// uint64 timestamp, uint8 upload mark.
inline std::string MetadataBytes(uint64_t timestamp, uint8_t mark)
{
    std::string out;
    PutU32(out, static_cast<uint32_t>(timestamp));
    PutU32(out, static_cast<uint32_t>(timestamp >> 32));
    out += static_cast<char>(mark);
    return out;
}

// uint32 length, then the text.
inline std::string ExtendedMetadataBytes(uint32_t length, const std::string& text)
{
    std::string out;
    PutU32(out, length);
    return out + text;
}

inline constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";

} // namespace launcher::controllers::savegame_fixtures
