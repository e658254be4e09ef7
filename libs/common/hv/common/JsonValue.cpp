#include "hv/common/JsonValue.h"

#include "hv/common/Assert.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <string>

namespace hv::common {

namespace {

void Convert(const Json::Value& from, JsonValue& to)
{
    if (from.isObject()) {
        to.kind = JsonValue::kObject;
        for (const std::string& name : from.getMemberNames()) {
            SharedPtr<JsonValue> child(new JsonValue());
            Convert(from[name], *child);
            to.members.Insert(String(name), child);
        }
        return;
    }
    if (from.isArray()) {
        to.kind = JsonValue::kArray;
        for (Json::ArrayIndex i = 0; i < from.size(); ++i) {
            SharedPtr<JsonValue> child(new JsonValue());
            Convert(from[i], *child);
            to.elements.Add(child);
        }
        return;
    }
    to.kind = JsonValue::kScalar;
    switch (from.type()) {
    case Json::nullValue:
        to.text.Clear();
        break;
    case Json::booleanValue:
        to.text = String(from.asBool() ? "true" : "false");
        break;
    case Json::intValue:
        to.text.Clear();
        to.text += static_cast<long long>(from.asLargestInt());
        break;
    case Json::uintValue:
        to.text.Clear();
        to.text += static_cast<unsigned long long>(from.asLargestUInt());
        break;
    case Json::realValue:
        to.text = String::Format("%f", from.asDouble());
        break;
    case Json::stringValue:
        to.text = String(from.asString());
        break;
    default:
        AssertionFailed(__FILE__, __LINE__, "JSON value of no known type");
    }
}

} // namespace

bool JsonValue::Parse(const String& text, SharedPtr<JsonValue>& result)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    builder["stackLimit"] = kMaxDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());

    const std::string_view utf8 = text.Utf8View();
    Json::Value root;
    std::string errors;
    bool ok = false;
    try {
        ok = reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors);
    } catch (const std::exception&) {
        // jsoncpp throws, rather than fails, past its nesting limit.
        ok = false;
    }
    if (!ok)
        root = Json::Value();  // no partial trees

    result = SharedPtr<JsonValue>(new JsonValue());
    Convert(root, *result);
    return ok;
}

bool JsonValue::Find(const String& path, SharedPtr<JsonValue>& result) const
{
    HV_ASSERT(!path.IsEmpty());
    HybridArray<String, 8> keys;
    if (!path.Split(String("."), keys))
        keys.Add(path);

    const JsonValue* current = this;
    SharedPtr<JsonValue> reached;
    for (uint32_t i = 0; i < keys.Count(); ++i) {
        if (current->kind != kObject || !current->members.Get(keys.At(i), reached))
            return false;
        current = reached.Get();
    }
    result = reached;
    return true;
}

bool JsonValue::GetString(const String& path, String& text) const
{
    SharedPtr<JsonValue> value;
    if (!Find(path, value) || value->kind != kScalar)
        return false;
    text = value->text;
    return true;
}

} // namespace hv::common
