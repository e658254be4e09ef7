#include "hv/configuration/YamlSchemaValidator.h"

namespace hv::configuration {

using hv::common::String;

namespace {

String AliasSuffix(const String& alias)
{
    if (alias.IsWhiteSpace())
        return String();
    return String(" (type alias is ") + alias + ")";
}

// A schema key written with no value counts as absent.
bool GetSchemaChild(const Element& schema, const char* key, Element::Ptr& out)
{
    return schema.GetChild(String(key), out) && out->GetType() != Element::kUndefined;
}

bool IsNumberText(const String& text)
{
    return text.IsDigits();
}

// Web addresses of the launcher's files are reached over HTTPS, so a secure
// address must pass; the scheme is compared exactly, in lower case.
bool IsHttpText(const String& text)
{
    return text.StartsWith(String("https://")) || text.StartsWith(String("http://"));
}

bool IsYesNoText(const String& text)
{
    return text == String("yes") || text == String("no");
}

} // namespace

YamlSchemaValidator::YamlSchemaValidator(const Element& data, const Element& schema) : m_data(data), m_schema(schema) {}

String YamlSchemaValidator::GetSchemaType(const Element& schema)
{
    Element::Ptr type;
    if (schema.GetType() == Element::kMap && schema.GetChild(String("type"), type) &&
        type->GetType() == Element::kScalar)
        return type->GetScalar();
    return String("scalar");
}

bool YamlSchemaValidator::GetIgnoreRequiredInSubtype(const Element& schema)
{
    Element::Ptr flag;
    return schema.GetType() == Element::kMap && schema.GetChild(String("ignore_required_in_subtype"), flag) &&
           flag->GetType() == Element::kScalar && flag->GetScalar() == String("yes");
}

void YamlSchemaValidator::AddError(const String& message, int line)
{
    m_errors.Add(YamlSchemaValidationError(message, line));
}

void YamlSchemaValidator::ReportTypeMismatch(const char* expected, const String& alias, const Element& data)
{
    String message = String("Expected type ") + expected;
    message += AliasSuffix(alias);
    message += String(", found ") + Element::GetTypeName(data.GetType());
    AddError(message, data.GetLine());
}

bool YamlSchemaValidator::Validate()
{
    m_errors.Clear();
    m_typeAliases.Clear();
    m_scopes.Clear();

    if (m_schema.GetType() != Element::kMap) {
        AddError(String("Schema error, root element is not map, this might be due to the fact that the schema "
                        "is not YAML compliant"),
                 m_schema.GetLine());
        return false;
    }
    Element::Ptr aliases;
    if (m_schema.GetChild(String("type_alias"), aliases)) {
        if (aliases->GetType() != Element::kMap) {
            AddError(String("Schema error, expected type ") + "map" + ", found " +
                         Element::GetTypeName(aliases->GetType()),
                     aliases->GetLine());
        } else {
            for (const String& name : aliases->GetKeys()) {
                Element::Ptr node;
                aliases->GetChild(name, node);
                m_typeAliases.Insert(name, node);
            }
        }
    }
    Element::Ptr schema;
    if (!m_schema.GetChild(String("schema"), schema)) {
        AddError(String("Schema error, schema not found in file"), 0);
        return false;
    }
    ValidateType(GetSchemaType(*schema), String(), m_data, *schema, false);
    return m_errors.Count() == 0;
}

void YamlSchemaValidator::ValidateType(const String& type, const String& alias, const Element& data,
                                       const Element& schema, bool ownIgnoreRequired)
{
    bool pushed = false;
    if (!alias.IsEmpty()) {
        for (const Scope& scope : m_scopes) {
            if (scope.alias == alias) {
                AddError(String("Schema error, recursion detected with type alias ") + alias, schema.GetLine());
                return;
            }
        }
        // Distinct aliases inside each other: only a generated schema gets
        // this deep, and each level costs native stack.
        if (m_scopes.Count() >= kMaxAliasNesting) {
            AddError(String("Schema error, type aliases nested deeper than ") + kMaxAliasNesting + AliasSuffix(alias),
                     schema.GetLine());
            return;
        }
        Scope scope;
        scope.alias = alias;
        scope.ownIgnoreRequired = ownIgnoreRequired;
        scope.inheritedIgnoreRequired = m_scopes.IsEmpty() ? false : m_scopes.At(m_scopes.Count() - 1).ownIgnoreRequired;
        m_scopes.Add(scope);
        pushed = true;
    }

    const bool isScalar = data.GetType() == Element::kScalar;
    if (type == String("map")) {
        ValidateMap(alias, data, schema);
    } else if (type == String("scalar")) {
        if (!isScalar)
            ReportTypeMismatch("scalar", alias, data);
    } else if (type == String("list")) {
        ValidateList(alias, data, schema);
    } else if (type == String("http")) {
        if (!isScalar || !IsHttpText(data.GetScalar()))
            ReportTypeMismatch("http (string which must start with http:// or https://)", alias, data);
    } else if (type == String("yesno")) {
        if (!isScalar || !IsYesNoText(data.GetScalar()))
            ReportTypeMismatch("yesno (that is a string that is either yes or no)", alias, data);
    } else if (type == String("number")) {
        if (!isScalar || !IsNumberText(data.GetScalar()))
            ReportTypeMismatch("number", alias, data);
    } else {
        Element::Ptr aliasNode;
        if (m_typeAliases.Get(type, aliasNode)) {
            ValidateType(GetSchemaType(*aliasNode), type, data, *aliasNode, GetIgnoreRequiredInSubtype(*aliasNode));
        } else {
            AddError(String("Schema error, unknown type '") + type + "'" + AliasSuffix(alias), schema.GetLine());
        }
    }

    if (pushed)
        m_scopes.Pop();
}

bool YamlSchemaValidator::IsRequired(const Element& entry, bool& required)
{
    if (!m_scopes.IsEmpty() && m_scopes.At(m_scopes.Count() - 1).inheritedIgnoreRequired) {
        required = false;
        return true;
    }
    required = true;
    if (entry.GetType() != Element::kMap)
        return true;
    Element::Ptr flag;
    if (!GetSchemaChild(entry, "required", flag))
        return true;
    const String& text = flag->GetScalar();
    if (text == String("yes"))
        return true;
    if (text == String("no")) {
        required = false;
        return true;
    }
    AddError(String("Schema error, expected yes or no for value required, got '") + text + "' instead",
             entry.GetLine());
    return false;
}

bool YamlSchemaValidator::GetElementType(const Element& schema, const Element& typeNode, const char* container,
                                         const String& alias, String& type)
{
    if (typeNode.GetType() != Element::kScalar) {
        AddError(String("Schema error, expected type scalar for ") + container + "_type, found " +
                     Element::GetTypeName(typeNode.GetType()) + AliasSuffix(alias),
                 schema.GetLine());
        return false;
    }
    type = typeNode.GetScalar();
    if (type == String(container)) {
        AddError(String("Schema error, ") + container + " type " + container + " not allowed for " + container +
                     ", us a type alias instead" + AliasSuffix(alias),
                 schema.GetLine());
        return false;
    }
    return true;
}

void YamlSchemaValidator::ValidateMap(const String& alias, const Element& data, const Element& schema)
{
    if (data.GetType() != Element::kMap) {
        ReportTypeMismatch("map", alias, data);
        return;
    }
    Element::Ptr mapType;
    Element::Ptr mapSchema;
    const bool hasType = schema.GetChild(String("map_type"), mapType);
    const bool hasSchema = schema.GetChild(String("map_schema"), mapSchema);
    const auto keys = data.GetKeys();
    if (hasType && hasSchema) {
        AddError(String("Map cannot have both map_type and map_schema") + AliasSuffix(alias), data.GetLine());
        return;
    }
    String valueType("scalar");
    if (hasType && !GetElementType(schema, *mapType, "map", alias, valueType))
        return;
    if (hasSchema) {
        for (const String& key : keys) {
            Element::Ptr entry;
            if (!mapSchema->GetChild(key, entry)) {
                Element::Ptr value;
                data.GetChild(key, value);
                AddError(String("Illegal key '") + key + "' found in map" + AliasSuffix(alias), value->GetLine());
            }
        }
        for (const String& key : mapSchema->GetKeys()) {
            Element::Ptr entry;
            mapSchema->GetChild(key, entry);
            bool required = true;
            if (!IsRequired(*entry, required))
                return;
            Element::Ptr value;
            if (data.GetChild(key, value))
                ValidateType(GetSchemaType(*entry), String(), *value, *entry, false);
            else if (required)
                AddError(String("Required key ") + key + " is missing in map" + AliasSuffix(alias), data.GetLine());
        }
        return;
    }
    for (const String& key : keys) {
        Element::Ptr value;
        data.GetChild(key, value);
        ValidateType(valueType, String(), *value, schema, false);
    }
}

void YamlSchemaValidator::ValidateList(const String& alias, const Element& data, const Element& schema)
{
    if (data.GetType() != Element::kList) {
        ReportTypeMismatch("list", alias, data);
        return;
    }
    Element::Ptr listType;
    Element::Ptr listSchema;
    const bool hasType = schema.GetChild(String("list_type"), listType);
    const bool hasSchema = schema.GetChild(String("list_schema"), listSchema);
    if (hasType && hasSchema) {
        AddError(String("List cannot have both list_type and list_schema") + AliasSuffix(alias), data.GetLine());
        return;
    }
    String itemType("scalar");
    const Element* itemSchema = &schema;
    if (hasType) {
        if (!GetElementType(schema, *listType, "list", alias, itemType))
            return;
    } else if (hasSchema) {
        itemType = GetSchemaType(*listSchema);
        itemSchema = listSchema.Get();
    }
    for (unsigned i = 0; i < data.GetListCount(); ++i) {
        Element::Ptr item;
        data.GetListItem(i, item);
        ValidateType(itemType, String(), *item, *itemSchema, false);
    }
}

} // namespace hv::configuration
