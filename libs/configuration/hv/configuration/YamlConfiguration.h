#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "hv/common/String.h"
#include "hv/configuration/Element.h"

namespace hv::configuration {

// One YAML document held as an Element tree. Loading takes the first
// document of the text; a failed load logs why and leaves the root as it was.
//
// The text comes from files that anyone can edit, so a load refuses what
// would make the tree unreasonably large or deep instead of trying.
class YamlConfiguration {
public:
    // What one load may take. The defaults are far beyond any file of the
    // launcher's.
    struct Limits {
        // Maps and lists inside each other.
        uint32_t maxDepth = 100;
        // Nodes of the whole tree, aliases expanded.
        uint32_t maxNodes = 1u << 20;
        // Nodes that aliases may add by copying what their anchors name.
        uint32_t maxAliasNodes = 1u << 16;
        // Bytes of text read from the stream.
        uint64_t maxInputBytes = 64ull << 20;
        // Bytes of one scalar or key.
        uint32_t maxScalarBytes = 1u << 20;
    };

    void SetLimits(const Limits& limits) { m_limits = limits; }
    const Limits& GetLimits() const { return m_limits; }

    // False for a stream without a document (nothing logged) and for text
    // that does not parse or breaks a limit (logged at error level).
    bool Load(std::istream& in);
    bool LoadText(std::string_view text);
    bool LoadFile(const hv::common::String& path);

    // False when the tree cannot be written whole (logged).
    bool Save(std::ostream& out) const;
    std::string SaveText() const;
    // Writes a file beside the target and renames it over the target, so
    // that a failed save leaves the old file.
    bool SaveFile(const hv::common::String& path) const;

    Element& GetRoot() { return m_root; }
    const Element& GetRoot() const { return m_root; }

private:
    Element m_root;
    Limits m_limits;
};

} // namespace hv::configuration
