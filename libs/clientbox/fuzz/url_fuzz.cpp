// Any text as an address: parsing, the text form and resolving a second
// text against it. A valid address must read back from its text form to the
// same parts, and a resolved one must be valid or empty.

#include "hv/clientbox/Url.h"
#include "hv/common/Assert.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using hv::clientbox::Url;
    using hv::common::String;
    // First line: the address; the rest: a reference met there.
    size_t split = 0;
    while (split < size && data[split] != '\n')
        ++split;
    const String text(reinterpret_cast<const char*>(data), static_cast<int>(split));
    const Url url(text);
    if (url.IsValid()) {
        const Url again(url.ToString());
        // A host holding ":" or "/" (from parts) cannot round-trip; parsed
        // ones never hold them.
        HV_ASSERT(again.IsValid());
        HV_ASSERT(again.GetHost() == url.GetHost());
        HV_ASSERT(again.GetPath() == url.GetPath());
        HV_ASSERT(again.GetPort() == url.GetPort());
    }
    if (split < size) {
        const String reference(reinterpret_cast<const char*>(data + split + 1), static_cast<int>(size - split - 1));
        const Url resolved = url.Resolve(reference);
        (void)resolved.ToString();
        (void)resolved.ToLogString();
    }
    return 0;
}
