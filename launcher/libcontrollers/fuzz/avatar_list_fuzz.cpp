// Hostile avatar configurations from the content server: the reader must
// never stop the program, never offer more than its limit, and never give
// an address that is not https.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hv/clientbox/Url.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/OnlineSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        hv::common::Logger::Get(0).SetLevel(-1);  // every refused entry is logged
        return true;
    }();
    static_cast<void>(quiet);
    hv::common::HybridArray<hv::common::String> addresses;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool read = launcher::controllers::Profile::ReadAvatarList(
        hv::common::String("https://content.example/tarvo_launcher_1_5/avatar/avatar_config.yml"), text, addresses);
    if (!read && addresses.Count() != 0)
        std::abort();
    if (addresses.Count() > launcher::controllers::Profile::kMaxAvatars)
        std::abort();
    for (uint32_t i = 0; i < addresses.Count(); ++i) {
        if (!addresses.At(i).IsEmpty() && !hv::clientbox::Url(addresses.At(i)).IsHttps())
            std::abort();
    }
    return 0;
}
