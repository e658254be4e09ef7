#pragma once

#include <cstdio>

#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::controllers {

// "Installed_files.txt": the path of every file the launcher created outside
// its installation, one a line, each recorded once, so that an uninstaller
// can remove them. Only appended to, never rewritten.
class InstalledFiles : public hv::common::IntrusivePtrBase<InstalledFiles> {
public:
    explicit InstalledFiles(hv::common::SharedPtr<Configuration> configuration);
    ~InstalledFiles();
    InstalledFiles(const InstalledFiles&) = delete;
    InstalledFiles& operator=(const InstalledFiles&) = delete;

    // Reads the recorded lines and keeps the list open for appending. A
    // missing list counts as empty and is made by the first record.
    void Open(const hv::common::String& path);
    void AddFile(const hv::common::String& path);
    // folder ends with "/"; every file below it, at any depth.
    bool AddDirectory(const hv::common::String& folder);

private:
    hv::common::Mutex m_lock;
    hv::common::SharedPtr<Configuration> m_configuration;
    std::FILE* m_file = nullptr;
    // Each without its line feed.
    hv::common::HybridArray<hv::common::String> m_knownLines;
};

} // namespace launcher::controllers
