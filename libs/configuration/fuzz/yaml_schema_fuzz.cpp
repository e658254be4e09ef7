// Hostile YAML text read into the tree and checked against a schema. Input
// with a zero byte is a schema text, the zero, then a data text; any other
// input is data for a fixed schema. Whatever loads must also save and load
// again into the same tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hv/configuration/YamlConfiguration.h"
#include "hv/configuration/YamlSchemaValidator.h"

namespace {

using hv::configuration::Element;
using hv::configuration::YamlConfiguration;

// The item type names itself through child, so data can nest as deep as the loader allows. A key
// with nothing after it, such as name, loads as an undefined node.
constexpr std::string_view kSchema = R"(schema:
  type: map
  map_schema:
    version: {type: scalar}
    root: {type: config}
    skus: {type: map, map_type: sku, required: "no"}
    localizations: {type: map, map_type: texts, required: "no"}
type_alias:
  config:
    type: map
    ignore_required_in_subtype: "yes"
    map_schema:
      name:
      url: {type: http}
      count: {type: number, required: "no"}
      enabled: {type: yesno, required: "no"}
      news: {type: list, list_schema: {type: item}, required: "no"}
      tags: {type: list, list_type: scalar, required: "no"}
  item:
    type: map
    map_schema:
      name:
      child: {type: item, required: "no"}
  sku:
    type: map
    map_schema:
      overrides: {type: config, required: "no"}
      deletions: {type: list, required: "no"}
  texts:
    type: map
)";

YamlConfiguration::Limits FuzzLimits()
{
    // Loads and reloads share these limits: 1 << 20 is 1,048,576 bytes of input, 1 << 16 is 65,536
    // bytes in one scalar.
    YamlConfiguration::Limits limits;
    limits.maxNodes = 20000;
    limits.maxAliasNodes = 5000;
    limits.maxInputBytes = 1 << 20;
    limits.maxScalarBytes = 1 << 16;
    return limits;
}

// Line numbers are left out, since saved text is laid out anew. Recursion goes as deep as the
// trees, which the loader's depth limit bounds.
bool Same(const Element& a, const Element& b)
{
    if (a.GetType() != b.GetType() || a.GetScalar() != b.GetScalar() || a.GetListCount() != b.GetListCount() ||
        a.GetChildCount() != b.GetChildCount())
        return false;
    for (unsigned i = 0; i < a.GetListCount(); ++i) {
        Element::Ptr x, y;
        a.GetListItem(i, x);
        b.GetListItem(i, y);
        if (!Same(*x, *y))
            return false;
    }
    // With equal counts, finding each key of a in b proves the key sets equal: {p, q} against {p,
    // r} passes the count test and fails at q.
    for (const auto& key : a.GetKeys()) {
        Element::Ptr x, y;
        a.GetChild(key, x);
        if (!b.GetChild(key, y) || !Same(*x, *y))
            return false;
    }
    return true;
}

bool Load(YamlConfiguration& config, std::string_view text)
{
    config.SetLimits(FuzzLimits());
    if (!config.LoadText(text))
        return false;
    // Saved text must read back as the same tree.
    YamlConfiguration again;
    again.SetLimits(FuzzLimits());
    const std::string saved = config.SaveText();
    // A root without content, as from {}, saves as empty text, which holds no document and would
    // fail to reload, so it is skipped. A failed save also gives empty text, and the reload then
    // exposes it.
    if (config.GetRoot().GetType() != Element::kUndefined && (!again.LoadText(saved) || !Same(config.GetRoot(), again.GetRoot())))
        std::abort();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view schemaText = kSchema;
    std::string_view dataText = input;
    const size_t zero = input.find('\0');
    if (zero != std::string_view::npos) {
        // Later zeros stay in the data: a, zero, b, zero, c gives schema a and data b, zero, c.
        schemaText = input.substr(0, zero);
        dataText = input.substr(zero + 1);
    }
    YamlConfiguration schema;
    YamlConfiguration config;
    // A text that fails to load leaves its root undefined, and validation still runs on it.
    Load(schema, schemaText);
    Load(config, dataText);
    hv::configuration::YamlSchemaValidator validator(config.GetRoot(), schema.GetRoot());
    validator.Validate();
    return 0;
}
