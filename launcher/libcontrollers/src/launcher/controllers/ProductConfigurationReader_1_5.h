#pragma once

#include "hv/common/HashTable.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/configuration/Element.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::controllers {

class DebugOverrides;

// The file model of version 1.5: a schema-checked file with a base
// configuration under "root", per-sku overrides and deletions under "skus"
// and per-language text substitutions under "localizations".
class ProductConfigurationReader {
public:
    // False when the file is refused (every reason logged but a missing
    // "root").
    bool Read(const hv::common::String& sku, const hv::common::String& language,
              const hv::common::String& schemaPath, const hv::configuration::Element& root);

    bool Has(const hv::common::String& key) const;
    // The overrides' node, else the base's; null when neither holds the key.
    hv::configuration::Element::Ptr Lookup(const hv::common::String& key) const;
    // Texts are localised; whatever is missing on the way reads as empty.
    hv::common::String GetString(const hv::common::String& key) const;
    hv::common::String GetChildString(const hv::common::String& mapKey, const hv::common::String& key) const;
    bool HasChild(const hv::common::String& mapKey, const hv::common::String& key) const;
    unsigned GetListCount(const hv::common::String& key) const;
    hv::common::String GetListItemString(const hv::common::String& listKey, unsigned index,
                                         const hv::common::String& key) const;

private:
    hv::common::String Localize(const hv::common::String& text) const;

    hv::common::String m_sku;
    hv::common::String m_language;
    hv::configuration::Element::Ptr m_base;
    hv::configuration::Element::Ptr m_overrides;
    hv::configuration::Element::Ptr m_deletions;
    hv::common::HashTable<hv::common::String, hv::common::String> m_substitutions;
};

class ProductConfigurationReader_1_5 {
public:
    ProductConfigurationReader_1_5(hv::common::SharedPtr<Configuration> configuration,
                                   hv::common::SharedPtr<DebugOverrides> overrides);

    bool Read(const hv::common::String& folder, const hv::configuration::Element& root,
              Configuration::Product& product) const;
    void ReadSplashImage(const hv::common::String& folder, const hv::configuration::Element& root,
                         Configuration::Product& product) const;

private:
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_overrides;
};

} // namespace launcher::controllers
