#include "launcher/controllers/DebugOverrides.h"

#include <fstream>

#include "hv/common/Logger.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/StartOptions.h"

namespace launcher::controllers {

using hv::common::ScopedLock;
using hv::common::String;
using hv::configuration::Element;

namespace {

String Key(const char* kind, uint32_t id)
{
    return String(kind) + "_" + static_cast<unsigned int>(id);
}

} // namespace

DebugOverrides::DebugOverrides() : DebugOverrides(GetProgramFolder() + kFileName) {}

DebugOverrides::DebugOverrides(const String& path) : m_path(path)
{
    Load();
}

void DebugOverrides::SetEnabled(bool enabled)
{
    ScopedLock lock(m_lock);
    m_enabled = enabled;
}

bool DebugOverrides::IsEnabled() const
{
    ScopedLock lock(m_lock);
    return m_enabled;
}

bool DebugOverrides::GetBool(uint32_t id) const
{
    ScopedLock lock(m_lock);
    return m_enabled && GetStoredBool(id);
}

int32_t DebugOverrides::GetInteger(uint32_t id) const
{
    ScopedLock lock(m_lock);
    return m_enabled ? GetStoredInteger(id) : 0;
}

String DebugOverrides::GetString(uint32_t id) const
{
    ScopedLock lock(m_lock);
    return m_enabled ? GetStoredString(id) : String();
}

bool DebugOverrides::GetStored(const char* kind, uint32_t id, String& text) const
{
    ScopedLock lock(m_lock);
    Element::Ptr node;
    return m_overrides.GetRoot().GetChild(Key(kind, id), node) && node->GetValue(text);
}

bool DebugOverrides::GetStoredBool(uint32_t id) const
{
    String text;
    return GetStored("boolean", id, text) && text == String("true");
}

int32_t DebugOverrides::GetStoredInteger(uint32_t id) const
{
    String text;
    return GetStored("integer", id, text) ? text.ToInt32() : 0;
}

String DebugOverrides::GetStoredString(uint32_t id) const
{
    String text;
    return GetStored("string", id, text) ? text : String();
}

void DebugOverrides::SetBool(uint32_t id, bool value)
{
    Set("boolean", id, String(value ? "true" : "false"));
}

void DebugOverrides::SetInteger(uint32_t id, int32_t value)
{
    Set("integer", id, String() + static_cast<int>(value));
}

void DebugOverrides::SetString(uint32_t id, const String& value)
{
    Set("string", id, value);
}

void DebugOverrides::SetRadioGroup(uint32_t selected, uint32_t first, uint32_t last)
{
    ScopedLock lock(m_lock);
    for (uint32_t id = first; id <= last && id >= first; ++id)
        SetBool(id, id == selected);
}

void DebugOverrides::Set(const char* kind, uint32_t id, const String& text)
{
    ScopedLock lock(m_lock);
    const String key = Key(kind, id);
    Element& root = m_overrides.GetRoot();
    Element::Ptr node;
    const bool rootUsable = root.GetType() == Element::kUndefined || root.GetType() == Element::kMap;
    const bool keyUsable = !root.GetChild(key, node) || node->GetType() == Element::kUndefined ||
                           node->GetType() == Element::kScalar;
    if (!rootUsable || !keyUsable) {
        // A file edited by hand into another shape: keep every other scalar
        // value and let the new one replace what stood in the way.
        Element rebuilt;
        if (rootUsable) {
            for (const String& other : root.GetKeys()) {
                Element::Ptr child;
                String value;
                if (other != key && root.GetChild(other, child) && child->GetValue(value))
                    rebuilt.GetOrAddChild(other)->SetValue(value);
            }
        }
        root = rebuilt;
    }
    root.GetOrAddChild(key)->SetValue(text);
    Save();
}

void DebugOverrides::ClearAll()
{
    ScopedLock lock(m_lock);
    hv::common::File::Delete(m_path);
    m_overrides.GetRoot() = Element();
}

void DebugOverrides::Load()
{
    std::ifstream in;
    hv::common::File::OpenForReading(m_path, in);
    if (!in.is_open())
        return;
    hv::configuration::YamlConfiguration loaded;
    if (loaded.Load(in)) {
        HV_LOG_INFO << "Warning: Debug overrides configuration is present.";
        m_overrides.GetRoot() = loaded.GetRoot();
    } else {
        HV_LOG_ERROR << "Unable to load debug overrides configuration " << kFileName << ".";
    }
}

void DebugOverrides::Save()
{
    // Written beside the file and renamed over it: a failed or interrupted
    // write leaves the previous overrides.
    if (!m_overrides.SaveFile(m_path))
        HV_LOG_ERROR << "Could not open " << kFileName << " for writing debug override configuration.";
}

} // namespace launcher::controllers
