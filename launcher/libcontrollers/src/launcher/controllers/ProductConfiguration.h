#pragma once

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/configuration/YamlConfiguration.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::controllers {

class DebugOverrides;
class ProductConfigurationReader_1_0;
class ProductConfigurationReader_1_5;

// Finds the product configuration file, decides its version and has the
// matching reader fill the configuration's product record. Every call reads
// the file anew.
class ProductConfiguration {
public:
    enum Version { kVersion10, kVersion15 };

    ProductConfiguration(hv::common::SharedPtr<Configuration> configuration,
                         hv::common::SharedPtr<ProductConfigurationReader_1_0> reader10,
                         hv::common::SharedPtr<ProductConfigurationReader_1_5> reader15,
                         hv::common::SharedPtr<DebugOverrides> overrides);

    // The full read; false leaves the record as it was.
    bool Load();
    void LoadSplashImage();

    // The folder tried last; false when no candidate could be loaded.
    bool LoadFile(hv::configuration::YamlConfiguration& file, hv::common::String& folder) const;
    static bool GetVersion(const hv::configuration::Element& root, Version& version);

private:
    bool LoadFrom(const hv::common::String& folder, hv::configuration::YamlConfiguration& file) const;

    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<ProductConfigurationReader_1_0> m_reader10;
    hv::common::SharedPtr<ProductConfigurationReader_1_5> m_reader15;
    hv::common::SharedPtr<DebugOverrides> m_overrides;
};

} // namespace launcher::controllers
