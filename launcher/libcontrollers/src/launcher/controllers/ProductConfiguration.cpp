/*
 * Finds a product configuration file, takes its version from the root element and hands that root
 * to the reader for the version. The reader fills a local copy of the product record, which is
 * then stored in the shared configuration in one step. Load and LoadSplashImage follow the same
 * path, but the second takes over just the splash image, does not ask the debug override and
 * reports no result.
 */
#include "launcher/controllers/ProductConfiguration.h"

#include "hv/common/Logger.h"
#include "launcher/controllers/ConfigNodes.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/ProductConfigurationReader_1_0.h"
#include "launcher/controllers/ProductConfigurationReader_1_5.h"

namespace launcher::controllers {

using hv::common::String;
using hv::configuration::Element;
using hv::configuration::YamlConfiguration;

ProductConfiguration::ProductConfiguration(hv::common::SharedPtr<Configuration> configuration,
                                           hv::common::SharedPtr<ProductConfigurationReader_1_0> reader10,
                                           hv::common::SharedPtr<ProductConfigurationReader_1_5> reader15,
                                           hv::common::SharedPtr<DebugOverrides> overrides)
    : m_configuration(std::move(configuration)), m_reader10(std::move(reader10)), m_reader15(std::move(reader15)),
      m_overrides(std::move(overrides))
{
}

bool ProductConfiguration::LoadFrom(const String& folder, YamlConfiguration& file) const
{
    // Folder and file name are joined without a separator, so the folder has to end with one.
    const String path = folder + m_configuration->productConfigFileName;
    HV_LOG_INFO << "Reading file " << path << ".";
    return LoadYamlFile(path, file);
}

bool ProductConfiguration::LoadFile(YamlConfiguration& file, String& folder) const
{
    const Configuration& c = *m_configuration;
    // A local folder rules out the others: when the file there fails to load, neither the product
    // folder nor the offline folder is tried.
    if (!c.localProductConfigFolder.IsEmpty()) {
        folder = c.localProductConfigFolder;
        return LoadFrom(folder, file);
    }
    // The folder is set before the attempt because the readers prefix image paths with it, so it
    // must be the one the loaded file came from.
    folder = c.productConfigFolder;
    if (LoadFrom(folder, file))
        return true;
    if (c.offlineProductConfigFolder.IsEmpty())
        return false;
    folder = c.offlineProductConfigFolder;
    return LoadFrom(folder, file);
}

bool ProductConfiguration::GetVersion(const Element& root, Version& version)
{
    if (root.GetType() != Element::kMap) {
        HV_LOG_ERROR << "Root element of product configuration file not a key value";
        return false;
    }
    const ElementPtr node = Child(root, "version");
    // A missing version, or one that is a list or a map, means 1.0. A scalar is compared as text,
    // so 1.5 is accepted while 1.50 is logged as unknown and refused.
    if (!IsScalar(node)) {
        version = kVersion10;
        return true;
    }
    if (node->GetScalar() == String("1.5")) {
        version = kVersion15;
        return true;
    }
    HV_LOG_ERROR << "Unknown version " << node->GetScalar() << " of product configuration.";
    return false;
}

bool ProductConfiguration::Load()
{
    if (m_overrides->GetBool(1)) {
        HV_LOG_DEBUG << "Debug override product configuration fail to parse is enabled. Failing.";
        return false;
    }
    YamlConfiguration file;
    String folder;
    Version version;
    if (!LoadFile(file, folder) || !GetVersion(file.GetRoot(), version))
        return false;
    // Starting from the current record keeps the values of optional keys that the file leaves out.
    Configuration::Product product = m_configuration->GetProduct();
    bool accepted;
    if (version == kVersion10) {
        HV_LOG_INFO << "Product configuration version is 1.0";
        accepted = m_reader10->Read(folder, file.GetRoot(), product);
    } else {
        HV_LOG_INFO << "Product configuration version is 1.5";
        accepted = m_reader15->Read(folder, file.GetRoot(), product);
    }
    if (accepted)
        m_configuration->SetProduct(product);
    return accepted;
}

void ProductConfiguration::LoadSplashImage()
{
    YamlConfiguration file;
    String folder;
    Version version;
    if (!LoadFile(file, folder) || !GetVersion(file.GetRoot(), version))
        return;
    Configuration::Product product = m_configuration->GetProduct();
    if (version == kVersion10)
        m_reader10->ReadSplashImage(folder, file.GetRoot(), product);
    else
        m_reader15->ReadSplashImage(folder, file.GetRoot(), product);
    // Reached even when the reader refused the file; the copy is then unchanged and storing it
    // alters nothing.
    m_configuration->SetProduct(product);
}

} // namespace launcher::controllers
