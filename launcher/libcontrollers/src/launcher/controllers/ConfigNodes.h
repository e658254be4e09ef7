#pragma once

// Read-only walking of loaded configuration trees. A look-up in a node that
// is absent or not a map finds nothing, so readers can ask for a path
// whatever shape the file has.

#include "hv/common/String.h"
#include "hv/configuration/Element.h"
#include "hv/configuration/YamlConfiguration.h"

namespace launcher::controllers {

using ElementPtr = hv::configuration::Element::Ptr;

inline ElementPtr Child(const ElementPtr& node, const char* key)
{
    ElementPtr child;
    if (node && node->GetType() == hv::configuration::Element::kMap)
        node->GetChild(hv::common::String(key), child);
    return child;
}

inline ElementPtr Child(const hv::configuration::Element& node, const char* key)
{
    ElementPtr child;
    node.GetChild(hv::common::String(key), child);
    return child;
}

inline bool IsMap(const ElementPtr& node)
{
    return node && node->GetType() == hv::configuration::Element::kMap;
}

inline bool IsList(const ElementPtr& node)
{
    return node && node->GetType() == hv::configuration::Element::kList;
}

inline bool IsScalar(const ElementPtr& node)
{
    return node && node->GetType() == hv::configuration::Element::kScalar;
}

// The scalar's text; empty for anything else.
inline hv::common::String Text(const ElementPtr& node)
{
    return IsScalar(node) ? node->GetScalar() : hv::common::String();
}

// Opens and loads a YAML file; false after logging "Failed to open file "
// or "Failed load  file " with the path.
bool LoadYamlFile(const hv::common::String& path, hv::configuration::YamlConfiguration& file);

// An address that the launcher may open or show: http or https with a host,
// no blanks or control characters.
bool IsWebAddress(const hv::common::String& text);

// The first `units` UTF-16LE units of the bytes as text; empty when they
// are not well-formed UTF-16.
hv::common::String FromUtf16Le(const unsigned char* bytes, size_t units);

// 0 the maker's feed ("corvane"), 1 "twitter", 2 "sticky", in any ASCII
// letter case; -1 for any other text.
int32_t NewsSourceCode(const hv::common::String& text);

} // namespace launcher::controllers
