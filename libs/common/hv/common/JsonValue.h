#pragma once

// Read-only JSON tree. Parsed by jsoncpp, then copied into the library's own
// containers; every scalar is kept as text.

#include "hv/common/HashTable.h"
#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

#include <cstdint>

namespace hv::common {

class JsonValue final : public IntrusivePtrBase<JsonValue> {
public:
    enum Kind : int32_t {
        kObject = 0,
        kArray = 1,
        kScalar = 2,
    };

    // Nesting deeper than this is a parse failure.
    static constexpr int kMaxDepth = 256;

    // Always sets result to a new tree; after a failure (false) it is a
    // scalar with empty text.
    static bool Parse(const String& text, SharedPtr<JsonValue>& result);

    // Follows object members by the keys of a dotted path (empty pieces are
    // dropped). False, result unchanged, when a step meets a non-object or a
    // missing key; arrays cannot be entered. An empty path is an assertion.
    bool Find(const String& path, SharedPtr<JsonValue>& result) const;

    // Find, then the text of the scalar reached.
    bool GetString(const String& path, String& text) const;

    int32_t kind = kScalar;
    HashTable<String, SharedPtr<JsonValue>> members;
    HybridArray<SharedPtr<JsonValue>> elements;
    // null: empty; booleans "true"/"false"; integers in decimal; reals
    // "%f"; strings as they are.
    String text;
};

} // namespace hv::common
