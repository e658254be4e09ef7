// Hostile JSON text, then dotted-path lookups on whatever tree results.

#include "hv/common/JsonValue.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using hv::common::JsonValue;
    using hv::common::String;
    const String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    hv::common::SharedPtr<JsonValue> root;
    JsonValue::Parse(text, root);
    String out;
    // A plain key, nested keys, a path that is only a separator, and a digit. Results are ignored;
    // the lookups just have to return.
    for (const char* path : {"a", "a.b", "a.b.c", ".", "0"})
        root->GetString(String(path), out);
    return 0;
}
