/*
 * Reads and grows a tree node whose kind is fixed by its first content. Readers answer a wrong
 * kind with false or an empty key list, while writers assert the kind before setting it. Children
 * and items are held by shared pointers, so a node handed out is the one in the tree and changes
 * to it show there.
 */
#include "hv/configuration/Element.h"

#include "hv/common/Assert.h"

namespace hv::configuration {

using hv::common::HashTable;
using hv::common::HybridArray;
using hv::common::String;

bool Element::GetValue(String& out) const
{
    if (m_type != kScalar)
        return false;
    out = m_text;
    return true;
}

void Element::SetValue(const String& text)
{
    HV_ASSERT(m_type == kUndefined || m_type == kScalar);
    m_type = kScalar;
    m_text = text;
}

bool Element::GetChild(const String& key, Ptr& out) const
{
    if (m_type != kMap)
        return false;
    return m_children.Get(key, out);
}

Element::Ptr Element::GetOrAddChild(const String& key)
{
    HV_ASSERT(m_type == kUndefined || m_type == kMap);
    m_type = kMap;
    // A repeated key gets its existing node back, so its content builds up: {a: [1], a: [2]} loads
    // as one list of two items.
    if (auto* item = m_children.Find(key))
        return item->value;
    Ptr child(new Element());
    m_children.Insert(key, child);
    return child;
}

HybridArray<String> Element::GetKeys() const
{
    // Keys are copied out, so a caller can add children while walking them.
    HybridArray<String> keys;
    if (m_type != kMap)
        return keys;
    keys.Reserve(m_children.Count());
    HashTable<String, Ptr>::Iterator it(m_children);
    while (it.Next())
        keys.Add(it.Key());
    return keys;
}

bool Element::GetListItem(unsigned index, Ptr& out) const
{
    if (m_type != kList || index >= m_items.Count())
        return false;
    out = m_items.At(index);
    return true;
}

Element::Ptr Element::AppendListItem()
{
    HV_ASSERT(m_type == kUndefined || m_type == kList);
    m_type = kList;
    Ptr item(new Element());
    m_items.Add(item);
    return item;
}

const char* Element::GetTypeName(int type)
{
    switch (type) {
    case kUndefined:
        return "undefined";
    case kMap:
        return "map";
    case kList:
        return "list";
    case kScalar:
        return "scalar";
    default:
        return "unknown";
    }
}

} // namespace hv::configuration
