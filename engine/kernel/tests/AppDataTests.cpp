#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kernel/Shell.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::string& value) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", value.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (saved_)
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

private:
    std::optional<std::string> saved_;
};

TEST(AppDataFolder, IsCreatedBelowTheDataHomeAndEmptyWhenItCannotBe) {
    qeltest::TempDir dir;
    {
        ScopedDataHome home(dir / "data");
        EXPECT_EQ(ENG_AppDataFolder(), dir / "data/Corvane/Tolm/");
        EXPECT_TRUE(fs::is_directory(dir / "data/Corvane/Tolm"));
    }
    {
        // The data home exists but a file stands where a folder must go.
        fs::create_directories(dir / "blocked");
        std::ofstream(dir / "blocked/Corvane") << "a file";
        ScopedDataHome home(dir / "blocked");
        EXPECT_EQ(ENG_AppDataFolder(), "");
    }
}

}  // namespace
