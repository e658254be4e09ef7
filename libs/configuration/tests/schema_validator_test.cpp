#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "yaml_test_util.h"

#include "hv/configuration/YamlConfiguration.h"
#include "hv/configuration/YamlSchemaValidator.h"

namespace hv::configuration {
namespace {

using hv::common::String;
using Errors = std::vector<std::pair<std::string, int>>;

Errors RunValidator(YamlSchemaValidator& validator)
{
    const bool valid = validator.Validate();
    Errors errors;
    for (const YamlSchemaValidationError& e : validator.GetErrors())
        errors.emplace_back(e.GetMessage().ToStdString(), e.GetLine());
    EXPECT_EQ(valid, errors.empty());
    return errors;
}

Errors Validate(const std::string& schemaText, const std::string& dataText)
{
    YamlConfiguration schema;
    YamlConfiguration data;
    EXPECT_TRUE(schema.LoadText(schemaText)) << schemaText;
    if (!dataText.empty()) {
        EXPECT_TRUE(data.LoadText(dataText)) << dataText;
    }
    YamlSchemaValidator validator(data.GetRoot(), schema.GetRoot());
    return RunValidator(validator);
}

// A schema whose root map has the one key "v" of the given type.
std::string OneKey(const std::string& type)
{
    return "schema:\n  type: map\n  map_schema:\n    v:\n      type: " + type + "\n";
}

struct Case {
    const char* name;
    std::string schema;
    std::string data;
    Errors errors;  // compared without their order where a map's order decides it
};

void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors got = Validate(c.schema, c.data);
        Errors want = c.errors;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

const std::string kNumber = "Expected type number, found scalar";
const std::string kHttp = "Expected type http (string which must start with http:// or https://), found scalar";
const std::string kYesNo = "Expected type yesno (that is a string that is either yes or no), found scalar";

TEST(SchemaValidatorTest, ValueTypes)
{
    RunCases({
        {"number digits", OneKey("number"), "v: 0012\n", {}},
        {"number empty text", OneKey("number"), "v: \"\"\n", {}},
        {"number minus", OneKey("number"), "v: -1\n", {{kNumber, 0}}},
        {"number point", OneKey("number"), "v: 1.5\n", {{kNumber, 0}}},
        {"number blank", OneKey("number"), "v: ' 1'\n", {{kNumber, 0}}},
        {"number of a list", OneKey("number"), "v: [1]\n", {{"Expected type number, found list", 0}}},
        {"http", OneKey("http"), "v: http://host/path\n", {}},
        {"http secure", OneKey("http"), "v: https://host\n", {}},
        {"http scheme only in part", OneKey("http"), "v: https:/host\n", {{kHttp, 0}}},
        {"http upper case", OneKey("http"), "v: HTTP://host\n", {{kHttp, 0}}},
        {"yesno", OneKey("yesno"), "v: 'no'\n", {}},
        {"yesno capital", OneKey("yesno"), "v: Yes\n", {{kYesNo, 0}}},
        {"yesno true", OneKey("yesno"), "v: true\n", {{kYesNo, 0}}},
        {"scalar", OneKey("scalar"), "v: anything\n", {}},
        {"scalar of a map", OneKey("scalar"), "\n\nv: {a: b}\n", {{"Expected type scalar, found map", 2}}},
        // The parser places an empty value at the token after it.
        {"empty value", OneKey("scalar"), "v:\n", {{"Expected type scalar, found undefined", 1}}},
        {"no type is scalar", "schema:\n  type: map\n  map_schema:\n    v:\n", "v: [x]\n",
         {{"Expected type scalar, found list", 0}}},
    });
}

TEST(SchemaValidatorTest, Maps)
{
    const std::string twoKeys =
        "schema:\n"
        "  type: map\n"
        "  map_schema:\n"
        "    a: {type: number}\n"
        "    b: {type: scalar, required: \"yes\"}\n"
        "    c: {type: scalar, required: \"no\"}\n";
    RunCases({
        {"all there", twoKeys, "a: 1\nb: x\nc: y\n", {}},
        {"optional absent", twoKeys, "a: 1\nb: x\n", {}},
        {"required absent", twoKeys, "c: y\n",
         {{"Required key a is missing in map", 0}, {"Required key b is missing in map", 0}}},
        {"illegal keys, others still checked", twoKeys, "a: x\nb: x\nzz: 1\nyy:\n  - 2\n",
         {{kNumber, 0}, {"Illegal key 'zz' found in map", 2}, {"Illegal key 'yy' found in map", 4}}},
        {"missing in a nested map, at its line", "schema:\n  type: map\n  map_schema:\n    m:\n      type: map\n"
                                                 "      map_schema:\n        k:\n",
         "\nm:\n  other: 1\n", {{"Illegal key 'other' found in map", 2}, {"Required key k is missing in map", 2}}},
        {"empty map_schema rejects every key", "schema:\n  type: map\n  map_schema: {}\n", "a: 1\n",
         {{"Illegal key 'a' found in map", 0}}},
        {"plain map of scalars", "schema:\n  type: map\n", "a: 1\nb: x\n", {}},
        {"plain map with a list", "schema:\n  type: map\n", "a: 1\nb: [x]\n", {{"Expected type scalar, found list", 1}}},
        {"not a map", "schema:\n  type: map\n", "- x\n", {{"Expected type map, found list", 0}}},
        {"map_type", "schema:\n  type: map\n  map_type: number\n", "a: 1\nb: x\n", {{kNumber, 1}}},
        {"map of lists of numbers", "schema:\n  type: map\n  map_type: list\n  list_type: number\n",
         "a: [1, 2]\nb: [3, x]\n", {{kNumber, 1}}},
        {"required decided by the entry", "schema:\n  type: map\n  map_schema:\n    s: scalar entry\n    l: [x]\n",
         "s: x\n", {{"Required key l is missing in map", 0}}},
    });
}

TEST(SchemaValidatorTest, Lists)
{
    RunCases({
        {"plain list of scalars", "schema:\n  type: list\n", "[a, b]\n", {}},
        {"plain list with a map", "schema:\n  type: list\n", "- a\n- {k: v}\n", {{"Expected type scalar, found map", 1}}},
        {"list_type", "schema:\n  type: list\n  list_type: yesno\n", "- 'yes'\n- maybe\n", {{kYesNo, 1}}},
        {"list_schema", "schema:\n  type: list\n  list_schema:\n    type: map\n    map_schema:\n      name:\n",
         "- name: a\n- other: b\n",
         {{"Illegal key 'other' found in map", 1}, {"Required key name is missing in map", 1}}},
        {"not a list", "schema:\n  type: list\n", "k: v\n", {{"Expected type list, found map", 0}}},
        {"list_type with an alias", "schema:\n  type: list\n  list_type: pair\ntype_alias:\n  pair:\n    type: list\n"
                                    "    list_type: number\n",
         "- [1, 2]\n- [x]\n", {{kNumber, 1}}},
    });
}

TEST(SchemaValidatorTest, SchemaFaults)
{
    RunCases({
        {"root not a map", "- schema\n", "a: 1\n",
         {{"Schema error, root element is not map, this might be due to the fact that the schema is not YAML "
           "compliant",
           0}}},
        {"no schema", "type_alias: {}\n", "a: 1\n",
         {{"Schema error, expected type map, found undefined", 0}, {"Schema error, schema not found in file", 0}}},
        {"type_alias not a map", "schema:\n  type: scalar\ntype_alias: [a]\n", "x\n",
         {{"Schema error, expected type map, found list", 2}}},
        {"unknown type", "\nschema:\n  type: map\n  map_schema:\n    v:\n      type: colour\n", "v: red\n",
         {{"Schema error, unknown type 'colour'", 5}}},
        {"map_type and map_schema", "schema:\n  type: map\n  map_type: scalar\n  map_schema: {a: }\n", "\na: 1\n",
         {{"Map cannot have both map_type and map_schema", 1}}},
        {"map_type not a scalar", "schema:\n  type: map\n  map_type: [scalar]\n", "a: 1\n",
         {{"Schema error, expected type scalar for map_type, found list", 1}}},
        {"map_type map", "schema:\n  type: map\n  map_type: map\n", "a: {b: c}\n",
         {{"Schema error, map type map not allowed for map, us a type alias instead", 1}}},
        {"list_type and list_schema", "schema:\n  type: list\n  list_type: scalar\n  list_schema: {}\n", "[a]\n",
         {{"List cannot have both list_type and list_schema", 0}}},
        {"list_type not a scalar", "schema:\n  type: list\n  list_type: {a: b}\n", "[a]\n",
         {{"Schema error, expected type scalar for list_type, found map", 1}}},
        {"list_type list", "schema:\n  type: list\n  list_type: list\n", "[[a]]\n",
         {{"Schema error, list type list not allowed for list, us a type alias instead", 1}}},
        {"required neither yes nor no", "schema:\n  type: map\n  map_schema:\n    v:\n      required: maybe\n",
         "w: 1\n",
         {{"Illegal key 'w' found in map", 0},
          {"Schema error, expected yes or no for value required, got 'maybe' instead", 4}}},
    });
}

const std::string kNodeAlias =
    "schema:\n"          // 0
    "  type: node\n"     // 1
    "type_alias:\n"      // 2
    "  node:\n"          // 3
    "    type: map\n"    // 4
    "    map_schema:\n"
    "      name:\n"
    "      child:\n"
    "        type: node\n"
    "        required: \"no\"\n";

TEST(SchemaValidatorTest, TypeAliases)
{
    RunCases({
        {"alias used once", kNodeAlias, "name: a\n", {}},
        {"alias nested in itself", kNodeAlias, "name: a\nchild:\n  name: b\n",
         {{"Schema error, recursion detected with type alias node", 4}}},
        {"mismatch names the alias", kNodeAlias, "just text\n", {{"Expected type map (type alias is node), found scalar", 0}}},
        {"missing key names the alias", kNodeAlias, "other: 1\n",
         {{"Illegal key 'other' found in map (type alias is node)", 0},
          {"Required key name is missing in map (type alias is node)", 0}}},
        {"unknown type inside an alias", "schema: {type: a}\ntype_alias:\n  a:\n    type: b\n", "x\n",
         {{"Schema error, unknown type 'b' (type alias is a)", 3}}},
        {"alias as map_type", "schema:\n  type: map\n  map_type: entry\ntype_alias:\n  entry:\n    type: map\n"
                              "    map_schema:\n      id: {type: number}\n",
         "one: {id: 1}\ntwo: {id: x}\nthree: {}\n",
         {{kNumber, 1}, {"Expected type map (type alias is entry), found undefined", 2}}},
    });
}

const std::string kIgnoreRequired =
    "schema: {type: outer}\n"
    "type_alias:\n"
    "  outer:\n"
    "    type: map\n"
    "    ignore_required_in_subtype: \"yes\"\n"
    "    map_schema:\n"
    "      own:\n"
    "      inner: {type: inner}\n"
    "  inner:\n"
    "    type: map\n"
    "    map_schema:\n"
    "      needed:\n"
    "      optional: {required: \"no\"}\n"
    "      plain: {type: map, map_schema: {deep: }, required: \"no\"}\n"
    "      next: {type: leaf, required: \"no\"}\n"
    "  leaf:\n"
    "    type: map\n"
    "    map_schema:\n"
    "      must:\n";

TEST(SchemaValidatorTest, IgnoreRequiredInSubtype)
{
    RunCases({
        // The alias's own map still requires its keys; the maps of the alias
        // used inside it, plain ones nested there included, do not.
        {"own keys still required", kIgnoreRequired, "inner: {optional: x}\n",
         {{"Required key own is missing in map (type alias is outer)", 0}}},
        {"inner and nested plain maps relaxed", kIgnoreRequired, "own: x\ninner:\n  plain: {}\n",
         {{"Expected type map, found undefined", 2}}},
        {"inner plain map relaxed", kIgnoreRequired, "own: x\ninner:\n  plain: {other: 1}\n",
         {{"Illegal key 'other' found in map", 2}}},
        // The next alias inside decides for itself.
        {"not beyond the next alias", kIgnoreRequired, "own: x\ninner:\n  next: {other: 1}\n",
         {{"Illegal key 'other' found in map (type alias is leaf)", 2},
          {"Required key must is missing in map (type alias is leaf)", 2}}},
        {"without the switch", "schema: {type: outer}\ntype_alias:\n  outer:\n    type: map\n    map_schema:\n"
                               "      inner: {type: inner}\n  inner:\n    type: map\n    map_schema:\n      needed:\n",
         "inner: {x: 1}\n",
         {{"Illegal key 'x' found in map (type alias is inner)", 0},
          {"Required key needed is missing in map (type alias is inner)", 0}}},
    });
}

// Every branch is visited: errors of different branches all come back.
TEST(SchemaValidatorTest, AllBranchesReport)
{
    const Errors errors = Validate("schema:\n  type: list\n  list_schema:\n    type: map\n    map_schema:\n"
                                   "      n: {type: number}\n      u: {type: http}\n",
                                   "- {n: x, u: http://a}\n- {n: 1, u: ftp://b}\n- {n: y}\n");
    const Errors expected = {
        {kNumber, 0}, {kHttp, 1}, {kNumber, 2}, {"Required key u is missing in map", 2}};
    Errors sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    Errors want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);
    // List items in document order.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors.front().second, 0);
    EXPECT_EQ(errors.back().second, 2);
}

// Illegal keys come first, then the schema's keys in the schema map's order.
TEST(SchemaValidatorTest, ErrorOrderWithinAMap)
{
    YamlConfiguration schema;
    ASSERT_TRUE(schema.LoadText("schema:\n  type: map\n  map_schema:\n    a:\n    b:\n    c:\n    d:\n"));
    YamlConfiguration data;
    ASSERT_TRUE(data.LoadText("x: 1\n"));
    YamlSchemaValidator validator(data.GetRoot(), schema.GetRoot());
    const Errors errors = RunValidator(validator);
    Errors expected = {{"Illegal key 'x' found in map", 0}};
    for (const String& key : testing::Walk(schema.GetRoot(), {"schema", "map_schema"})->GetKeys())
        expected.emplace_back("Required key " + key.ToStdString() + " is missing in map", 0);
    EXPECT_EQ(errors, expected);
}

// A required value that is neither yes nor no ends the checks of that map:
// keys after it in the schema's order are not looked at.
TEST(SchemaValidatorTest, BadRequiredStopsTheMap)
{
    YamlConfiguration schema;
    ASSERT_TRUE(schema.LoadText("schema:\n  type: map\n  map_schema:\n    a: {required: bad}\n    b:\n    c:\n"));
    YamlConfiguration data;
    ASSERT_TRUE(data.LoadText("z: 1\n"));
    YamlSchemaValidator validator(data.GetRoot(), schema.GetRoot());
    const Errors errors = RunValidator(validator);
    Errors expected = {{"Illegal key 'z' found in map", 0}};
    for (const String& key : testing::Walk(schema.GetRoot(), {"schema", "map_schema"})->GetKeys()) {
        if (key == String("a")) {
            expected.emplace_back("Schema error, expected yes or no for value required, got 'bad' instead", 3);
            break;
        }
        expected.emplace_back("Required key " + key.ToStdString() + " is missing in map", 0);
    }
    EXPECT_EQ(errors, expected);
}

TEST(SchemaValidatorTest, ValidateAgainStartsAfreshAndChangesNoTree)
{
    YamlConfiguration schema;
    ASSERT_TRUE(schema.LoadText(kNodeAlias));
    YamlConfiguration data;
    ASSERT_TRUE(data.LoadText("other: 1\n"));
    const std::string schemaBefore = schema.SaveText();
    const std::string dataBefore = data.SaveText();
    YamlSchemaValidator validator(data.GetRoot(), schema.GetRoot());
    const Errors first = RunValidator(validator);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(RunValidator(validator), first);
    EXPECT_EQ(schema.SaveText(), schemaBefore);
    EXPECT_EQ(data.SaveText(), dataBefore);
}

// Aliases each naming the next: the chain ends in a schema fault instead of
// a deep native stack.
TEST(SchemaValidatorTest, LongAliasChainsAreAFault)
{
    const auto chain = [](int length) {
        std::string text = "schema: {type: t0}\ntype_alias:\n";
        for (int i = 0; i < length; ++i)
            text += "  t" + std::to_string(i) + ": {type: t" + std::to_string(i + 1) + "}\n";
        return text + "  t" + std::to_string(length) + ": {type: number}\n";
    };
    EXPECT_EQ(Validate(chain(63), "7\n"), Errors{});
    const int nesting = static_cast<int>(YamlSchemaValidator::kMaxAliasNesting);
    EXPECT_EQ(Validate(chain(200), "7\n"),
              (Errors{{"Schema error, type aliases nested deeper than 64 (type alias is t" + std::to_string(nesting) + ")",
                       2 + nesting}}));
}

} // namespace
} // namespace hv::configuration
