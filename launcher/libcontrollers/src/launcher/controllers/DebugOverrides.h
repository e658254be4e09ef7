#pragma once

#include <cstdint>

#include "hv/common/Mutex.h"
#include "hv/common/String.h"
#include "hv/configuration/YamlConfiguration.h"

namespace launcher::controllers {

// Test switches and values by number, kept in
// "debug_overrides_configuration.yml" in the launcher's base folder. They
// answer only once the store is enabled; the stored values can always be
// read and set.
class DebugOverrides {
public:
    static constexpr const char* kFileName = "debug_overrides_configuration.yml";

    // The file in the program's folder.
    DebugOverrides();
    explicit DebugOverrides(const hv::common::String& path);
    DebugOverrides(const DebugOverrides&) = delete;
    DebugOverrides& operator=(const DebugOverrides&) = delete;

    void SetEnabled(bool enabled);
    bool IsEnabled() const;

    bool GetBool(uint32_t id) const;
    int32_t GetInteger(uint32_t id) const;
    hv::common::String GetString(uint32_t id) const;

    bool GetStoredBool(uint32_t id) const;
    int32_t GetStoredInteger(uint32_t id) const;
    hv::common::String GetStoredString(uint32_t id) const;

    // Each saves the whole file.
    void SetBool(uint32_t id, bool value);
    void SetInteger(uint32_t id, int32_t value);
    void SetString(uint32_t id, const hv::common::String& value);
    void SetRadioGroup(uint32_t selected, uint32_t first, uint32_t last);

    // Deletes the file and forgets every value.
    void ClearAll();

    const hv::common::String& GetPath() const { return m_path; }

private:
    void Load();
    void Save();
    bool GetStored(const char* kind, uint32_t id, hv::common::String& text) const;
    void Set(const char* kind, uint32_t id, const hv::common::String& text);

    mutable hv::common::Mutex m_lock;
    hv::configuration::YamlConfiguration m_overrides;
    bool m_enabled = false;
    hv::common::String m_path;
};

} // namespace launcher::controllers
