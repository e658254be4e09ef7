#pragma once

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/configuration/Element.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::controllers {

// Product configuration files of version 1.0 (no "version" key): a fixed
// list of shape tests, every one run and logged, then the values copied.
class ProductConfigurationReader_1_0 {
public:
    explicit ProductConfigurationReader_1_0(hv::common::SharedPtr<Configuration> configuration);

    // folder ends with "/" and prefixes every image path. The record is
    // changed only when the tests pass.
    bool Read(const hv::common::String& folder, const hv::configuration::Element& root,
              Configuration::Product& product) const;
    void ReadSplashImage(const hv::common::String& folder, const hv::configuration::Element& root,
                         Configuration::Product& product) const;
    bool Test(const hv::configuration::Element& root) const;

private:
    hv::common::SharedPtr<Configuration> m_configuration;
};

} // namespace launcher::controllers
