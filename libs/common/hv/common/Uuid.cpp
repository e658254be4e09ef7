#include "hv/common/Uuid.h"

#include <cstring>
#include <uuid/uuid.h>

namespace hv::common {

void CreateUuidString(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[kUuidTextLength + 1];
    uuid_unparse_lower(uuid, text);
    const size_t n = size < kUuidTextLength ? size : kUuidTextLength;
    std::memcpy(buffer, text, n);
    std::memset(buffer + n, 0, size - n);
}

} // namespace hv::common
