// Any text as an XML savegame section: parsing is bounded in size and
// depth, and reading by name answers codes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/io/XmlArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace TolmIO;
    XmlArchiveReader reader(nullptr, "");
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (reader.LoadText(text) != kOk)
        return 0;
    std::string comment;
    char name[64];
    char16_t wide[32];
    for (int step = 0; step < 64; ++step) {
        int32_t i = 0;
        uint32_t u = 0;
        switch (step % 6) {
        case 0: reader.BeginAnyObject(name, sizeof name, &comment); break;
        case 1: reader.ReadInt("a", &i); reader.ReadUInt("b", &u); break;
        case 2: reader.ReadWideString("c", wide, 32); break;
        case 3: reader.BeginList(name, "Item", &comment); break;
        case 4: reader.NextListItem(&comment); break;
        case 5: reader.EndObject(); break;
        }
    }
    return 0;
}
