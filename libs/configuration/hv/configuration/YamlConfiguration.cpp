#include "hv/configuration/YamlConfiguration.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <unordered_map>
#include <vector>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/emitter.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include "hv/common/Logger.h"
#include "hv/common/win/File.h"

namespace hv::configuration {

using hv::common::String;

namespace {

// Null when the decoded text may enter the tree, else why not. The YAML
// writer turns noncharacters into U+FFFD, so a tree holding one could not be
// saved as it was read. (Surrogates, which the parser makes from unpaired
// UTF-16 units, already fail the string's UTF-8 decoder.)
const char* CheckCodePoints(const String& text)
{
    const uint32_t* codePoints = text.CodePoints();
    for (uint32_t i = 0; i < text.Length(); ++i) {
        const uint32_t c = codePoints[i];
        if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            return "text holds a noncharacter";
    }
    return nullptr;
}

// Hands on at most `limit` bytes of the underlying stream and remembers
// whether more were there.
class LimitedStreamBuf : public std::streambuf {
public:
    LimitedStreamBuf(std::streambuf* source, uint64_t limit) : m_source(source), m_left(limit) {}

    bool Overflowed() const { return m_overflowed; }

protected:
    int_type underflow() override
    {
        if (m_source == nullptr)
            return traits_type::eof();
        if (m_left == 0) {
            if (traits_type::eq_int_type(m_source->sgetc(), traits_type::eof()) == false)
                m_overflowed = true;
            return traits_type::eof();
        }
        const std::streamsize want = static_cast<std::streamsize>(std::min<uint64_t>(sizeof(m_buffer), m_left));
        const std::streamsize got = m_source->sgetn(m_buffer, want);
        if (got <= 0)
            return traits_type::eof();
        m_left -= static_cast<uint64_t>(got);
        setg(m_buffer, m_buffer, m_buffer + got);
        return traits_type::to_int_type(m_buffer[0]);
    }

private:
    std::streambuf* m_source;
    uint64_t m_left;
    bool m_overflowed = false;
    char m_buffer[8192];
};

// A fault of the text found while building the tree.
struct BuildError {
    YAML::Mark mark;
    std::string message;
};

// Builds the tree from the parser's events. Keeps its own stack of open
// maps and lists, so that the depth of the text costs no native stack.
class TreeBuilder : public YAML::EventHandler {
public:
    explicit TreeBuilder(const YamlConfiguration::Limits& limits) : m_limits(limits) {}

    Element::Ptr Root() const { return m_root; }
    bool HasDocument() const { return m_hasDocument; }

    void OnDocumentStart(const YAML::Mark&) override { m_hasDocument = true; }
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        if (TakeKey(mark, String()))
            return;
        Element::Ptr target = Target(mark);
        Remember(anchor, target);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        const auto found = m_anchors.find(anchor);
        if (found == m_anchors.end())
            Fail(mark, "alias names no anchor");
        const Element::Ptr source = found->second;
        if (ExpectingKey()) {
            if (source->GetType() != Element::kUndefined && source->GetType() != Element::kScalar)
                Fail(mark, "map key is not a scalar");
            TakeKey(mark, source->GetScalar());
            return;
        }
        m_aliasMark = mark;
        ++m_aliasLevel;
        Replay(*source);
        --m_aliasLevel;
    }

    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  const std::string& value) override
    {
        const String text = Decode(mark, value);
        if (ExpectingKey()) {
            TakeKey(mark, text);
            if (anchor != YAML::NullAnchor) {
                // An anchored key can be named later as a value.
                Element::Ptr keyNode(new Element());
                keyNode->SetValue(text);
                keyNode->SetLine(static_cast<int>(mark.line));
                m_anchors[anchor] = keyNode;
            }
            return;
        }
        Element::Ptr target = Target(mark);
        if (target->GetType() != Element::kUndefined && target->GetType() != Element::kScalar)
            Fail(mark, "key given twice with values of different kinds");
        target->SetValue(text);
        Remember(anchor, target);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override
    {
        Open(mark, anchor, Element::kList);
    }
    void OnSequenceEnd() override { m_stack.pop_back(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override
    {
        Open(mark, anchor, Element::kMap);
    }
    void OnMapEnd() override { m_stack.pop_back(); }

private:
    struct Frame {
        Element* node;
        int type;
        bool expectKey;
        String key;
    };

    // Faults inside an alias's copy are placed at the alias.
    [[noreturn]] void Fail(const YAML::Mark& mark, const std::string& message) const
    {
        throw BuildError{m_aliasLevel > 0 ? m_aliasMark : mark, message};
    }

    String Decode(const YAML::Mark& mark, const std::string& value) const
    {
        if (value.size() > m_limits.maxScalarBytes)
            Fail(mark, "text longer than " + std::to_string(m_limits.maxScalarBytes) + " bytes");
        String text;
        if (!text.FromUtf8(value.data(), static_cast<int>(value.size())))
            Fail(mark, "text is not valid UTF-8");
        if (const char* fault = CheckCodePoints(text))
            Fail(mark, fault);
        return text;
    }

    bool ExpectingKey() const { return !m_stack.empty() && m_stack.back().type == Element::kMap && m_stack.back().expectKey; }

    // A node in key position: takes its text as the key of the next value.
    bool TakeKey(const YAML::Mark&, const String& key)
    {
        if (!ExpectingKey())
            return false;
        m_stack.back().key = key;
        m_stack.back().expectKey = false;
        return true;
    }

    // The element that the next value node fills.
    Element::Ptr Target(const YAML::Mark& mark)
    {
        if (++m_nodes > m_limits.maxNodes)
            Fail(mark, "more than " + std::to_string(m_limits.maxNodes) + " nodes");
        if (m_aliasLevel > 0 && ++m_aliasNodes > m_limits.maxAliasNodes)
            Fail(mark, "aliases expand to more than " + std::to_string(m_limits.maxAliasNodes) + " nodes");
        Element::Ptr target;
        if (m_stack.empty()) {
            if (!m_root)
                m_root = Element::Ptr(new Element());
            target = m_root;
        } else {
            Frame& top = m_stack.back();
            if (top.type == Element::kList) {
                target = top.node->AppendListItem();
            } else {
                target = top.node->GetOrAddChild(top.key);
                top.expectKey = true;
            }
        }
        target->SetLine(static_cast<int>(mark.line));
        return target;
    }

    void Remember(YAML::anchor_t anchor, const Element::Ptr& node)
    {
        if (anchor != YAML::NullAnchor)
            m_anchors[anchor] = node;
    }

    void Open(const YAML::Mark& mark, YAML::anchor_t anchor, int type)
    {
        if (ExpectingKey())
            Fail(mark, "map key is not a scalar");
        if (m_stack.size() >= m_limits.maxDepth)
            Fail(mark, "maps and lists nested deeper than " + std::to_string(m_limits.maxDepth) + " levels");
        Element::Ptr target = Target(mark);
        if (target->GetType() != Element::kUndefined && target->GetType() != type)
            Fail(mark, "key given twice with values of different kinds");
        Remember(anchor, target);
        m_stack.push_back(Frame{target.Get(), type, true, String()});
    }

    // An alias stands for a copy of its anchor's node, given to the tree as
    // if the text held it there. Each level works on a snapshot, so that an
    // alias inside its own anchor ends.
    void Replay(const Element& source)
    {
        YAML::Mark mark;
        mark.line = source.GetLine();
        switch (source.GetType()) {
        case Element::kScalar:
            OnScalar(mark, std::string(), YAML::NullAnchor, std::string(source.GetScalar().Utf8View()));
            break;
        case Element::kList: {
            const unsigned count = source.GetListCount();
            std::vector<Element::Ptr> items(count);
            for (unsigned i = 0; i < count; ++i)
                source.GetListItem(i, items[i]);
            Open(mark, YAML::NullAnchor, Element::kList);
            for (const Element::Ptr& item : items)
                Replay(*item);
            m_stack.pop_back();
            break;
        }
        case Element::kMap: {
            const auto keys = source.GetKeys();
            std::vector<Element::Ptr> values(keys.Count());
            for (uint32_t i = 0; i < keys.Count(); ++i)
                source.GetChild(keys[i], values[i]);
            Open(mark, YAML::NullAnchor, Element::kMap);
            for (uint32_t i = 0; i < keys.Count(); ++i) {
                TakeKey(mark, keys[i]);
                Replay(*values[i]);
            }
            m_stack.pop_back();
            break;
        }
        default:
            OnNull(mark, YAML::NullAnchor);
            break;
        }
    }

    const YamlConfiguration::Limits& m_limits;
    Element::Ptr m_root;
    bool m_hasDocument = false;
    std::vector<Frame> m_stack;
    std::unordered_map<YAML::anchor_t, Element::Ptr> m_anchors;
    uint32_t m_nodes = 0;
    uint32_t m_aliasNodes = 0;
    uint32_t m_aliasLevel = 0;
    YAML::Mark m_aliasMark;
};

// Texts that the emitter would write plain although they do not read back
// as written: a document marker, or a carriage return. The reader takes a
// lone CR as an ordinary character of a plain text, but the emitter may put
// a line feed right after it, and the pair then reads as a line break, so a
// trailing CR is lost or, after a colon, the text becomes a map key.
bool NeedsQuotes(std::string_view text)
{
    return text.substr(0, 3) == "---" || text.substr(0, 3) == "..." || text.find('\r') != std::string_view::npos;
}

void EmitText(YAML::Emitter& emitter, const String& text)
{
    const std::string_view view = text.Utf8View();
    if (NeedsQuotes(view))
        emitter << YAML::DoubleQuoted;
    emitter << std::string(view);
}

constexpr size_t kLongKeyBytes = 128;

void Emit(YAML::Emitter& emitter, const Element& node, bool nested)
{
    switch (node.GetType()) {
    case Element::kMap: {
        emitter << YAML::BeginMap;
        for (const String& key : node.GetKeys()) {
            Element::Ptr child;
            node.GetChild(key, child);
            // A reader takes at most 1,024 characters as a plain key, and
            // escapes can make a key four times longer than its bytes.
            if (key.Utf8View().size() > kLongKeyBytes)
                emitter << YAML::LongKey;
            emitter << YAML::Key;
            EmitText(emitter, key);
            emitter << YAML::Value;
            Emit(emitter, *child, true);
        }
        emitter << YAML::EndMap;
        break;
    }
    case Element::kList: {
        emitter << YAML::BeginSeq;
        for (unsigned i = 0; i < node.GetListCount(); ++i) {
            Element::Ptr item;
            node.GetListItem(i, item);
            Emit(emitter, *item, true);
        }
        emitter << YAML::EndSeq;
        break;
    }
    case Element::kScalar:
        EmitText(emitter, node.GetScalar());
        break;
    default:
        // Inside a map or list an empty value keeps its place; an empty
        // document writes nothing.
        if (nested)
            emitter << YAML::Null;
        break;
    }
}

} // namespace

bool YamlConfiguration::Load(std::istream& in)
{
    LimitedStreamBuf limited(in.rdbuf(), m_limits.maxInputBytes);
    std::istream bounded(&limited);
    if (!in.good())
        bounded.setstate(std::ios::badbit);
    TreeBuilder builder(m_limits);
    bool found = false;
    std::string failure;
    try {
        YAML::Parser parser(bounded);
        found = parser.HandleNextDocument(builder);
    } catch (const BuildError& error) {
        failure = "error at line " + std::to_string(error.mark.line + 1) + ", column " +
                  std::to_string(error.mark.column + 1) + ": " + error.message;
    } catch (const YAML::Exception& error) {
        failure = error.what();
    }
    // Text cut at the limit fails in its own ways; the length is the cause.
    if (limited.Overflowed())
        failure = "text longer than " + std::to_string(m_limits.maxInputBytes) + " bytes";
    if (!failure.empty()) {
        HV_LOG_ERROR << "Yaml error: " << failure << ".";
        return false;
    }
    if (!found || !builder.HasDocument())
        return false;
    const Element::Ptr root = builder.Root();
    m_root = root ? *root : Element();
    return true;
}

bool YamlConfiguration::LoadText(std::string_view text)
{
    std::istringstream in{std::string(text)};
    return Load(in);
}

bool YamlConfiguration::LoadFile(const String& path)
{
    std::ifstream in;
    hv::common::File::OpenForReading(path, in, hv::common::File::kBinary);
    if (!in.is_open()) {
        HV_LOG_ERROR << "Failed to open file " << path << ".";
        return false;
    }
    return Load(in);
}

bool YamlConfiguration::Save(std::ostream& out) const
{
    YAML::Emitter emitter;
    Emit(emitter, m_root, false);
    if (!emitter.good()) {
        HV_LOG_ERROR << "Yaml error: " << emitter.GetLastError() << ".";
        return false;
    }
    out.write(emitter.c_str(), static_cast<std::streamsize>(emitter.size()));
    return out.good();
}

std::string YamlConfiguration::SaveText() const
{
    std::ostringstream out;
    Save(out);
    return out.str();
}

bool YamlConfiguration::SaveFile(const String& path) const
{
    const String temporary = path + ".tmp";
    {
        std::ofstream out;
        hv::common::File::OpenForWriting(temporary, out, hv::common::File::kBinary | hv::common::File::kTruncate);
        if (!out.is_open()) {
            HV_LOG_ERROR << "Failed to open file " << temporary << ".";
            return false;
        }
        const bool written = Save(out);
        out.close();
        if (!written || out.fail()) {
            HV_LOG_ERROR << "Failed to write file " << temporary << ".";
            hv::common::File::Delete(temporary);
            return false;
        }
    }
    if (!hv::common::File::Move(temporary, path, true)) {
        HV_LOG_ERROR << "Failed to replace file " << path << ".";
        hv::common::File::Delete(temporary);
        return false;
    }
    return true;
}

} // namespace hv::configuration
