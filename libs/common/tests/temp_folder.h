#pragma once

// A fresh folder under the temporary folder, removed with its contents when
// the fixture goes away; paths end with "/" as the file layer's do.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace hv::common::testing {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hvc-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
            path_ = std::string(made) + "/";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) {
            // Undo read-only folders made by tests so that removal works.
            for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
                if (it->is_directory(ignored) && !it->is_symlink(ignored))
                    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::add, ignored);
            }
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Ends with "/".
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

    // Writes a file of exactly these bytes.
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(path_ + name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(path_ + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

} // namespace hv::common::testing
