#pragma once

// The environment as proxy detection sees it, for one test.

#include "testing/ScopedEnv.h"

namespace hv::clientbox::testing {

// Every variable proxy detection reads, removed until the object goes.
struct ProxyEnvironment : qeltest::ScopedEnvironment {
    ProxyEnvironment()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            Set(name, nullptr);
    }
};

} // namespace hv::clientbox::testing
