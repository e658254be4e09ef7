#pragma once

#include <cstdint>

#include "hv/common/HybridArray.h"
#include "hv/common/String.h"

namespace hv::common {

// The UTF-16 form of a String (with its closing zero unit) for calls that
// take wide text; Data() is the text pointer.
template <uint32_t N = 0>
class StaticUTF16Buffer : public HybridArray<unsigned short, N> {
public:
    explicit StaticUTF16Buffer(const String& text) { text.ToUtf16(*this); }
    ~StaticUTF16Buffer() override = default;
};

} // namespace hv::common
