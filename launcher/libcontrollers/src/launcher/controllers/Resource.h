#pragma once

#include "hv/common/CommandLine.h"
#include "hv/common/IArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::controllers {

struct Country {
    hv::common::String name;  // as shown
    hv::common::String code;  // as sent to the account service
};

// The launcher's shipped resources.
class Resource : public hv::common::IntrusivePtrBase<Resource> {
public:
    explicit Resource(hv::common::SharedPtr<Configuration> configuration);

    // Appends the countries of the configuration's country list, in file
    // order; after a fault, those read before it.
    void LoadCountryList(hv::common::IArray<Country>& countries) const;

private:
    hv::common::SharedPtr<Configuration> m_configuration;
};

// Rewrites the short start options of the game's client library into their
// "kesto_" forms. A short option whose value does not decode sets nothing.
void ConvertShortOptions(hv::common::CommandLine& commandLine);

} // namespace launcher::controllers
