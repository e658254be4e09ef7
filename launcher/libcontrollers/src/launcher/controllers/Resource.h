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

// Adds the "kesto_" form of each short start option of the game's client
// library that is present, unless that form is given already. A short
// option whose value does not decode adds nothing.
void TranslateShortArguments(hv::common::CommandLine& commandLine);

} // namespace launcher::controllers
