#include "hv/common/MachineIdentity.h"

#include <cstdio>
#include <cstring>

#include "hv/common/Assert.h"
#include "hv/common/String.h"

namespace hv::common {

bool GetMachineGuid(char* buffer, size_t size)
{
    return GetMachineGuidFrom("/etc/machine-id", buffer, size);
}

bool GetMachineGuidFrom(const char* path, char* buffer, size_t size)
{
    HV_ASSERT(buffer != nullptr && size > 0);
    buffer[0] = 0;
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    char raw[255];
    const size_t got = std::fread(raw, 1, sizeof(raw) - 1, file);
    std::fclose(file);
    String id(raw, static_cast<int>(got));
    id.ReplaceAll(String("-"), String(""));
    id = id.Trim();
    // Anything but hexadecimal digits is not an identifier.
    bool valid = id.Length() != 0;
    for (uint32_t i = 0; i < id.Length() && valid; ++i) {
        const uint32_t cp = id.At(i);
        valid = IsDigit(cp) || (cp >= 'a' && cp <= 'f') || (cp >= 'A' && cp <= 'F');
    }
    if (!valid)
        return false;
    HV_ASSERT(id.Utf8Size() <= size);
    std::memcpy(buffer, id.Utf8Data(), id.Utf8Size());
    return true;
}

} // namespace hv::common
