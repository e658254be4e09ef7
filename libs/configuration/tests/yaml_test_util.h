#pragma once

// Loading test texts and walking the resulting trees by key paths.

#include <initializer_list>
#include <string>
#include <string_view>

#include "hv/configuration/Element.h"
#include "hv/configuration/YamlConfiguration.h"

namespace hv::configuration::testing {

// The node at a path of map keys (decimal numbers index lists); null when
// the path does not lead anywhere.
inline Element::Ptr Walk(const Element& root, std::initializer_list<const char*> path)
{
    Element::Ptr node(new Element(root));
    for (const char* step : path) {
        Element::Ptr next;
        const bool found = node->GetType() == Element::kList
                               ? node->GetListItem(static_cast<unsigned>(std::stoul(step)), next)
                               : node->GetChild(hv::common::String(step), next);
        if (!found)
            return Element::Ptr();
        node = next;
    }
    return node;
}

inline std::string ScalarAt(const Element& root, std::initializer_list<const char*> path)
{
    Element::Ptr node = Walk(root, path);
    return node ? node->GetScalar().ToStdString() : std::string("<missing>");
}

} // namespace hv::configuration::testing
