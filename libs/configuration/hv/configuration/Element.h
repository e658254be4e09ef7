#pragma once

#include "hv/common/HashTable.h"
#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace hv::configuration {

// One node of a YAML document: undefined, map, list or scalar. A node takes
// its kind from the first operation that gives it content and keeps it;
// giving content of another kind afterwards is a programming error. An
// empty list or map read from text has no content and stays undefined.
//
// Copies are shallow: children are shared between the copy and the original.
class Element {
public:
    enum Type : int {
        kUndefined = 0,
        kMap = 1,
        kList = 2,
        kScalar = 3,
    };

    using Ptr = hv::common::SharedPtr<Element>;

    int GetType() const { return m_type; }
    // 0-based line in the source text; 0 for nodes built in memory.
    int GetLine() const { return m_line; }
    void SetLine(int line) { m_line = line; }

    // False unless this is a scalar.
    bool GetValue(hv::common::String& out) const;
    // Empty for anything but a scalar.
    const hv::common::String& GetScalar() const { return m_text; }
    void SetValue(const hv::common::String& text);

    // Look-up only: never changes the tree.
    bool GetChild(const hv::common::String& key, Ptr& out) const;
    // Makes an undefined node a map; adds an undefined child under a new key.
    Ptr GetOrAddChild(const hv::common::String& key);
    // In the table's order, which is not the order of insertion.
    hv::common::HybridArray<hv::common::String> GetKeys() const;
    uint32_t GetChildCount() const { return m_children.Count(); }

    unsigned GetListCount() const { return m_items.Count(); }
    bool GetListItem(unsigned index, Ptr& out) const;
    // Makes an undefined node a list; appends an undefined item.
    Ptr AppendListItem();

    // "undefined", "map", "list", "scalar"; "unknown" outside 0 to 3.
    static const char* GetTypeName(int type);

private:
    int m_type = kUndefined;
    int m_line = 0;
    hv::common::HashTable<hv::common::String, Ptr> m_children;
    hv::common::HybridArray<Ptr> m_items;
    hv::common::String m_text;
};

} // namespace hv::configuration
