#pragma once

#include "hv/common/HashTable.h"
#include "hv/common/HybridArray.h"
#include "hv/common/String.h"
#include "hv/configuration/Element.h"

namespace hv::configuration {

class YamlSchemaValidationError {
public:
    YamlSchemaValidationError() = default;
    YamlSchemaValidationError(const hv::common::String& message, int line) : m_message(message), m_line(line) {}

    const hv::common::String& GetMessage() const { return m_message; }
    // 0-based line of the element concerned.
    int GetLine() const { return m_line; }

private:
    hv::common::String m_message;
    int m_line = 0;
};

// Checks a data tree against a schema tree written in the launcher's schema
// language and collects every violation, data and schema faults alike, in
// the order found. Never changes either tree.
class YamlSchemaValidator {
public:
    // Type aliases that may be in validation inside each other at once; a
    // deeper chain is a schema fault.
    static constexpr uint32_t kMaxAliasNesting = 64;

    struct Scope {
        hv::common::String alias;
        bool ownIgnoreRequired = false;
        bool inheritedIgnoreRequired = false;
    };

    YamlSchemaValidator(const Element& data, const Element& schema);

    bool Validate();
    const hv::common::HybridArray<YamlSchemaValidationError>& GetErrors() const { return m_errors; }

private:
    static hv::common::String GetSchemaType(const Element& schema);
    static bool GetIgnoreRequiredInSubtype(const Element& schema);

    void ValidateType(const hv::common::String& type, const hv::common::String& alias, const Element& data,
                      const Element& schema, bool ownIgnoreRequired);
    void ValidateMap(const hv::common::String& alias, const Element& data, const Element& schema);
    void ValidateList(const hv::common::String& alias, const Element& data, const Element& schema);
    // The "map_type" or "list_type" of a schema node: a scalar that names
    // any type but the container's own. False after reporting otherwise.
    bool GetElementType(const Element& schema, const Element& typeNode, const char* container,
                        const hv::common::String& alias, hv::common::String& type);
    // False when the schema entry's "required" is neither yes nor no.
    bool IsRequired(const Element& entry, bool& required);
    void ReportTypeMismatch(const char* expected, const hv::common::String& alias, const Element& data);
    void AddError(const hv::common::String& message, int line);

    Element m_data;
    Element m_schema;
    hv::common::HybridArray<YamlSchemaValidationError> m_errors;
    hv::common::HashTable<hv::common::String, Element::Ptr> m_typeAliases;
    hv::common::HybridArray<Scope> m_scopes;
};

} // namespace hv::configuration
