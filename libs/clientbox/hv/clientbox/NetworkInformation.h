#pragma once

#include "hv/common/String.h"

namespace hv::clientbox {

// A diagnostic text about the machine's network set-up: interfaces with
// their addresses, the routing table and the name servers, then the
// problems noticed. Reads only; nothing relies on its form.
hv::common::String GetNetworkInformation();

} // namespace hv::clientbox
