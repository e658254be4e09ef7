// Any text as a proxy setting and as a no_proxy list: a proxy found has a
// host free of blanks and control bytes and a port from 1 to 65535, and
// never carries the credentials part.

#include "hv/clientbox/HttpProxyDetector.h"
#include "hv/common/Assert.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace hv::clientbox;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\n');
    const hv::common::String text(bytes.substr(0, split));
    hv::common::String host;
    uint16_t port = 0;
    if (ParseProxyText(text, host, port)) {
        HV_ASSERT(port != 0 && !host.IsEmpty());
        const std::string name = host.ToStdString();
        for (const char c : name)
            HV_ASSERT(static_cast<unsigned char>(c) > 0x20 && c != 0x7F && c != '@' && c != '/');
    } else {
        HV_ASSERT(port == 0 && host.IsEmpty());
    }
    if (split != std::string::npos)
        IsExemptFromProxy(hv::common::String(bytes.substr(split + 1)), text);
    return 0;
}
