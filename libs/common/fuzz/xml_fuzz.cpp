// Hostile XML: any bytes, fed in two pieces, then path lookups on the tree.

#include "hv/common/XmlParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the cut and the rest is the document: with size 11 and a first byte of
    // 25, 3 bytes go in first and 7 after.
    const size_t split = data[0] % size;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const size_t first = split < length ? split : length;

    hv::common::XmlParser parser(1 << 20);
    if (parser.Parse(text, first, false))
        parser.Parse(text + first, length - first, true);
    // Read even after a failed parse, so partly built trees are walked too.
    const auto elements = parser.GetElements();
    for (uint32_t i = 0; i < elements.Count() && i < 16; ++i) {
        hv::common::String out;
        elements.At(i)->GetValueByPath(hv::common::String("a.b"), out);
        elements.At(i)->GetAttributeByPath(hv::common::String("a.id"), out);
    }
    return 0;
}
