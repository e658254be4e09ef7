#include "hv/common/XmlParser.h"

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"

#include <expat.h>

#include <algorithm>
#include <climits>

namespace hv::common {

namespace {

constexpr char kDoctypeRefused[] = "document type declarations are not accepted";
constexpr char kTooDeep[] = "elements nested too deeply";
constexpr char kTooLarge[] = "document too large";

XmlParser* ParserOf(void* userData)
{
    HV_ASSERT(userData != nullptr);
    return static_cast<XmlParser*>(userData);
}

// Names of a dotted path; a path without a dot is one name.
HybridArray<String, 8> SplitPath(const String& path)
{
    HybridArray<String, 8> names;
    if (!path.Split('.', names))
        names.Add(path);
    HV_ASSERT(names.Count() != 0);
    return names;
}

} // namespace

// ---- elements ----

bool XmlParser::Element::FindChild(const String& childName, SharedPtr<Element>& out) const
{
    for (uint32_t i = 0; i < children.Count(); ++i) {
        if (children.At(i)->name == childName) {
            out = children.At(i);
            return true;
        }
    }
    return false;
}

const XmlParser::Element* XmlParser::Element::Walk(const String* names, uint32_t count) const
{
    const Element* current = this;
    for (uint32_t i = 0; i < count; ++i) {
        SharedPtr<Element> child;
        if (!current->FindChild(names[i], child))
            return nullptr;
        // Children live as long as this element, which the caller holds.
        current = child.Get();
    }
    return current;
}

bool XmlParser::Element::GetValueByPath(const String& path, String& out) const
{
    if (path.IsEmpty())
        return false;
    const HybridArray<String, 8> names = SplitPath(path);
    const Element* reached = Walk(names.Data(), names.Count());
    if (reached == nullptr)
        return false;
    out = reached->text;
    return true;
}

bool XmlParser::Element::GetAttributeByPath(const String& path, String& out) const
{
    if (path.IsEmpty())
        return false;
    const HybridArray<String, 8> names = SplitPath(path);
    const Element* reached = Walk(names.Data(), names.Count() - 1);
    if (reached == nullptr)
        return false;
    const String& attributeName = names.At(names.Count() - 1);
    for (uint32_t i = 0; i < reached->attributes.Count(); ++i) {
        if (reached->attributes.At(i)->name == attributeName) {
            out = reached->attributes.At(i)->value;
            return true;
        }
    }
    return false;
}

// ---- parser ----

XmlParser::XmlParser(size_t maxDocumentBytes)
    // expat takes a piece's length as an int.
    : maxDocumentBytes_(std::min<size_t>(maxDocumentBytes, INT_MAX))
{
}

XmlParser::~XmlParser()
{
    if (parser_ != nullptr)
        XML_ParserFree(parser_);
}

bool XmlParser::Parse(const char* data, size_t length, bool final)
{
    if (parser_ == nullptr) {
        parser_ = XML_ParserCreate(nullptr);
        if (parser_ == nullptr) {
            HV_LOG_ERROR << "Failed to create XML parser.";
            return false;
        }
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlParser::OnStartElement, &XmlParser::OnEndElement);
        XML_SetCharacterDataHandler(parser_, &XmlParser::OnCharacterData);
        XML_SetStartDoctypeDeclHandler(parser_, &XmlParser::OnStartDoctype);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    if (refusal_ == nullptr && length > maxDocumentBytes_ - bytesFed_)
        refusal_ = kTooLarge;
    if (refusal_ != nullptr) {
        LogFailure(refusal_);
        return false;
    }
    bytesFed_ += length;

    const XML_Status status = XML_Parse(parser_, data, static_cast<int>(length), final ? 1 : 0);
    FlushPendingText();
    if (status == XML_STATUS_OK)
        return true;
    LogFailure(refusal_ != nullptr ? refusal_ : XML_ErrorString(XML_GetErrorCode(parser_)));
    return false;
}

void XmlParser::LogFailure(const char* reason) const
{
    HV_LOG_ERROR << "Failed to parse XML." << " Error string=\"" << reason << "\"."
                 << " Line " << static_cast<uint32_t>(XML_GetCurrentLineNumber(parser_)) << "."
                 << " Column " << static_cast<uint32_t>(XML_GetCurrentColumnNumber(parser_)) << "."
                 << " Byte index " << static_cast<uint32_t>(XML_GetCurrentByteIndex(parser_))
                 << ".";
}

void XmlParser::Refuse(const char* reason)
{
    refusal_ = reason;
    XML_StopParser(parser_, XML_FALSE);
}

void XmlParser::FlushPendingText(uint32_t depth)
{
    std::string& pending = pendingText_[depth];
    if (pending.empty())
        return;
    openElements_.At(depth)->text += String(pending);
    pending.clear();
}

void XmlParser::FlushPendingText()
{
    for (uint32_t i = 0; i < openElements_.Count(); ++i)
        FlushPendingText(i);
}

void XmlParser::OnStartElement(void* userData, const char* name, const char** attributes)
{
    XmlParser* self = ParserOf(userData);
    if (self->refusal_ != nullptr)
        return;
    if (self->openElements_.Count() >= kMaxDepth) {
        self->Refuse(kTooDeep);
        return;
    }

    SharedPtr<Element> element(new Element());
    element->name = String(name);
    for (const char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
        SharedPtr<Attribute> attribute(new Attribute());
        attribute->name = String(a[0]);
        attribute->value = String(a[1]);
        element->attributes.Add(attribute);
    }
    if (self->openElements_.Count() != 0)
        self->openElements_.At(self->openElements_.Count() - 1)->children.Add(element);
    self->elements_.Add(element);
    self->openElements_.Add(element);
    if (self->pendingText_.size() < self->openElements_.Count())
        self->pendingText_.resize(self->openElements_.Count());
}

void XmlParser::OnEndElement(void* userData, const char*)
{
    XmlParser* self = ParserOf(userData);
    if (self->refusal_ != nullptr)
        return;
    const uint32_t count = self->openElements_.Count();
    HV_ASSERT(count != 0);
    self->FlushPendingText(count - 1);
    self->openElements_.Pop();
}

void XmlParser::OnCharacterData(void* userData, const char* data, int length)
{
    XmlParser* self = ParserOf(userData);
    if (self->refusal_ != nullptr)
        return;
    const uint32_t count = self->openElements_.Count();
    HV_ASSERT(count != 0);
    self->pendingText_[count - 1].append(data, static_cast<size_t>(length));
}

void XmlParser::OnStartDoctype(void* userData, const char*, const char*, const char*, int)
{
    ParserOf(userData)->Refuse(kDoctypeRefused);
}

} // namespace hv::common
