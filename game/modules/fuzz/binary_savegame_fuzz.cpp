// Any bytes as a binary savegame file and as a cloud slot's content: the
// container and the stream readers answer codes, never read outside.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/io/BinaryArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace TolmIO;
    uint32_t version = 0;
    std::vector<uint8_t> content;
    ParseContainer(data, size, version, content);
    UnpackCloudLevel(data, size, content);
    // The raw stream walked as a game manager might read it.
    BinaryArchiveReader reader(nullptr, "");
    if (reader.OpenMemory(data, size, false) != kOk)
        return 0;
    char name[32];
    char16_t text[64];
    uint32_t words[16];
    for (size_t step = 0; step < 256; ++step) {
        const uint8_t op = size != 0 ? data[step % size] % 9 : 0;
        int32_t i = 0;
        float f = 0;
        switch (op) {
        case 0: reader.BeginObject("o", nullptr); break;
        case 1: reader.EndObject(); break;
        case 2: reader.BeginList("l", "i", nullptr); break;
        case 3: reader.NextListItem(nullptr); break;
        case 4: reader.EndList(); break;
        case 5: reader.ReadWideString("s", text, 64); break;
        case 6: reader.ReadInt("i", &i); reader.ReadFloat("f", &f); break;
        case 7: reader.ReadWords("w", words, 16, 0); break;
        case 8: reader.BeginAnyObject(name, sizeof name, nullptr); reader.ReadMap("m", 1, 4, 0, 2, 2, 0, 0); break;
        }
    }
    return 0;
}
