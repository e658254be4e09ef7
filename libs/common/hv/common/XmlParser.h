#pragma once

// XML documents as trees of shared elements, parsed with expat. Documents
// come from the network, so the parser refuses document type declarations
// (no entities, no external references) and caps size and nesting.

#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct XML_ParserStruct;

namespace hv::common {

class XmlParser {
public:
    // Limits of one document; a document beyond them fails to parse.
    static constexpr size_t kMaxDocumentBytes = 32u * 1024 * 1024;
    static constexpr uint32_t kMaxDepth = 256;

    struct Attribute : public Pooled<Attribute> {
        using Pooled<Attribute>::operator new;
        using Pooled<Attribute>::operator delete;

        String name;
        String value;
    };

    class Element final : public IntrusivePtrBase<Element>, public Pooled<Element> {
    public:
        using Pooled<Element>::operator new;
        using Pooled<Element>::operator delete;

        // The first child of that name, in document order.
        bool FindChild(const String& childName, SharedPtr<Element>& out) const;

        // Follows the dot-separated child names and copies the text of the
        // element reached. False (out unchanged) for an empty path or a
        // missing child; only the first child of each name is followed.
        bool GetValueByPath(const String& path, String& out) const;

        // As GetValueByPath for all names but the last, which names an
        // attribute of the element reached.
        bool GetAttributeByPath(const String& path, String& out) const;

        String name;  // as written, with any namespace prefix
        String text;  // character data directly inside, in document order
        HybridArray<SharedPtr<Attribute>> attributes;
        HybridArray<SharedPtr<Element>> children;

    private:
        const Element* Walk(const String* names, uint32_t count) const;
    };

    // Callers that expect small documents may pass a lower size limit.
    explicit XmlParser(size_t maxDocumentBytes = kMaxDocumentBytes);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Feeds one piece of the document (final: the last piece). False after
    // logging the error. One parser reads one document.
    bool Parse(const char* data, size_t length, bool final);

    // Every element in start-tag order; element 0 is the root. After a
    // failed parse: the elements whose start tags were read.
    HybridArray<SharedPtr<Element>> GetElements() const { return elements_; }

private:
    static void OnStartElement(void* userData, const char* name, const char** attributes);
    static void OnEndElement(void* userData, const char* name);
    static void OnCharacterData(void* userData, const char* data, int length);
    static void OnStartDoctype(void* userData, const char* name, const char* systemId,
                               const char* publicId, int hasInternalSubset);

    void Refuse(const char* reason);
    // Moves the pending text of every open element (or of the one at that
    // depth) into the element.
    void FlushPendingText();
    void FlushPendingText(uint32_t depth);
    void LogFailure(const char* reason) const;

    HybridArray<SharedPtr<Element>, 32> openElements_;
    HybridArray<SharedPtr<Element>> elements_;
    XML_ParserStruct* parser_ = nullptr;
    // Character data of each open element not yet added to its text,
    // collected as bytes so that long texts grow in linear time.
    std::vector<std::string> pendingText_;
    size_t maxDocumentBytes_;
    size_t bytesFed_ = 0;
    const char* refusal_ = nullptr;
};

} // namespace hv::common
