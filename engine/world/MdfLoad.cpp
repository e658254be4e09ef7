#include "world/MdfLoad.h"

#include "bigfile/LoaRead.h"
#include "bigfile/Loader.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "world/Mdf.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

bool MDF_LoadHeader(MDF* object, uint32_t key, StreamReader& reader, ResourceHeader& header, bool swap) {
    LOA_PrefetchRegistration(object);
    Stream* stream = wor::OpenEntry(key);
    if (!stream) return false;
    reader.Init(stream, swap);
    if (header.Read(reader) == 0 || !header.HasPayload()) {
        if (!header.IsValid())
            WOR_Log("[ViD] Engine-type resource $k%08X is damaged (%s).\n", key,
                    ResourceHeader::ErrorText(header.GetError()));
        else
            WOR_Log("[ViD] Engine-type resource $k%08X has an empty payload; it is not loaded.\n", key);
        wor::CloseEntry(stream);
        reader.Init(nullptr, swap);
        return false;
    }
    uint32_t flags = 0;
    uint16_t version = 0, typeKey = 0;
    LOA_ReadU32(reader, flags, "mu32_Flags");
    LOA_ReadU16(reader, version);
    LOA_ReadU16(reader, typeKey);
    // Who owns the component decides whether it is world-level (the world
    // start sets the bit for its own); a stored bit would make an object's
    // component take its object for a world.
    object->flags = (flags & ~MDF_WorldLevel) | MDF_ApplyActive | MDF_RenderActive;
    object->version = version;
    object->id = 0;
    if (typeKey == MDF_ExtendedHeader) {
        uint16_t id = 0, extension = 0;
        LOA_ReadU16(reader, typeKey);
        LOA_ReadU16(reader, id);
        LOA_ReadU16(reader, extension);
        object->id = id;
        object->extensionWord = extension;
        if (extension != 0) {
            LOA_Skip(reader, 2);
            LOA_Skip(reader, 4);
        }
    }
    return true;
}

namespace {

// Whether the common header ended inside the payload (a short payload lets
// it run into the entry table or past the end).
bool HeaderWithinPayload(const StreamReader& reader, const ResourceHeader& header) {
    constexpr uint32_t kShortForm = 8;  // flags, version, type key
    const uint64_t at = reader.GetPosition(), start = header.GetPayloadStart();
    return at >= start + kShortForm && at <= start + header.GetPayloadSize();
}

}  // namespace

bool MDF_LoadComponentHeader(MDF* object, uint32_t key, StreamReader& reader, ResourceHeader& header,
                             const char* what) {
    if (!MDF_LoadHeader(object, key, reader, header, wor::DataSwap())) return false;
    if (HeaderWithinPayload(reader, header)) return true;
    WOR_Log("[ViD] %s $k%08X is shorter than its header; it is not loaded.\n", what, key);
    MDF_LoadClose(reader);
    return false;
}

void MDF_LoadClose(StreamReader& reader) {
    wor::CloseEntry(reader.GetStream());
    reader.Init(nullptr, reader.Swap());
}
