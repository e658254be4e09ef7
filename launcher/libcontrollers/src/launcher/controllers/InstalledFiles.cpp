#include "launcher/controllers/InstalledFiles.h"

#include <string>

#include "hv/common/win/File.h"

namespace launcher::controllers {

using hv::common::File;
using hv::common::ScopedLock;
using hv::common::String;

namespace {

bool Contains(const hv::common::HybridArray<String>& lines, const String& line)
{
    for (uint32_t i = 0; i < lines.Count(); ++i) {
        if (lines.At(i) == line)
            return true;
    }
    return false;
}

} // namespace

InstalledFiles::InstalledFiles(hv::common::SharedPtr<Configuration> configuration)
    : m_configuration(std::move(configuration))
{
}

InstalledFiles::~InstalledFiles()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

void InstalledFiles::Open(const String& path)
{
    if (!m_configuration->trackInstalledFiles)
        return;
    ScopedLock lock(m_lock);
    bool lastLineEnded = true;
    if (std::FILE* in = File::Open(path, File::kRead | File::kBinary)) {
        std::string line;
        int c;
        auto keep = [&] {
            // Lines written on another system may end with CR LF.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const String text(line);
            if (!line.empty() && !Contains(m_knownLines, text))
                m_knownLines.Add(text);
            line.clear();
        };
        while ((c = std::fgetc(in)) != EOF) {
            if (c == '\n')
                keep();
            else
                line.push_back(static_cast<char>(c));
        }
        lastLineEnded = line.empty();
        if (!lastLineEnded)
            keep();
        std::fclose(in);
    }
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = File::Open(path, File::kAppend | File::kBinary);
    // A last line without its line feed would be joined to the next path.
    if (m_file != nullptr && !lastLineEnded) {
        std::fputc('\n', m_file);
        std::fflush(m_file);
    }
}

void InstalledFiles::AddFile(const String& path)
{
    ScopedLock lock(m_lock);
    if (!m_configuration->trackInstalledFiles)
        return;
    String line = path;
    line.ReplaceAll(String("\\"), String("/"));
    if (line.IsEmpty() || Contains(m_knownLines, line) || m_file == nullptr)
        return;
    const std::string bytes = line.ToStdString() + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    std::fflush(m_file);
    m_knownLines.Add(line);
}

bool InstalledFiles::AddDirectory(const String& folder)
{
    hv::common::HybridArray<File::DirEntry> entries;
    if (!File::ListDirectory(folder, entries))
        return false;
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const File::DirEntry& entry = entries.At(i);
        const String path = folder + entry.name;
        if (entry.isDirectory && !entry.isLink) {
            if (!AddDirectory(path + "/"))
                return false;
        } else {
            AddFile(path);
        }
    }
    return true;
}

} // namespace launcher::controllers
