// Container bytes from outside: both readers must refuse or accept them
// without reading or writing out of bounds, and what they accept must only
// point inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bigfile/Container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    big::MemorySource source(data, size);

    big::ContainerTable table;
    big::ExtensionList extensions;
    uint32_t configKey = 0;
    // The 7 is an arbitrary file index handed to the reader; each filled slot must give it back,
    // which the FileIndex check below relies on.
    if (big::BIG_ReadContainerTable(source, 7, table, extensions, &configKey, true)) {
        for (uint32_t i = 0; i < table.SlotCount(); ++i) {
            const auto& slot = table.SlotAt(i);
            // Slots with key 0 are passed over, so nothing is asked of their offset, index or
            // extension.
            if (slot.key == 0) continue;
            if (slot.value.Offset() + slot.value.size > size) std::abort();
            if (slot.value.FileIndex() != 7) std::abort();
            if (slot.value.Extension() != big::kNoExtension && !extensions.At(slot.value.Extension())) std::abort();
        }
    }

    big::ContainerReader reader;
    if (reader.OpenFrom(source)) {
        for (uint32_t i = 0; i < reader.FileSlots(); ++i) {
            const char* name = reader.EntryName(i);
            if (!name) std::abort();
            const uint32_t key = reader.EntryKey(i);
            uint64_t offset = 0;
            const int32_t found = reader.IndexByKey(key);
            if (reader.OffsetByKey(key, &offset) != (found >= 0)) std::abort();
            // Keys may repeat or be zero in damaged bytes, so the index found can differ from i.
            // The size is therefore taken from the found entry, the one the offset belongs to.
            if (found >= 0 && offset + reader.EntrySize(uint32_t(found)) > size) std::abort();
        }
        for (uint32_t d = 0; d < reader.DirCount(); ++d) {
            if (!reader.DirName(d)) std::abort();
            // The parent and first-file results are dropped: the calls only have to survive
            // whatever links the bytes hold.
            reader.DirParent(d);
            reader.DirFirstFile(d);
        }
        for (const char* path : {"", "/", "/a", "/a/b", "/Worlds/Forest", "x/y/z/"}) reader.DirByPath(path);
    }
    return 0;
}
