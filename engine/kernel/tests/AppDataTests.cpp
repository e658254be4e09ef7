/*
 * Points XDG_DATA_HOME at a temporary folder and checks that asking for the application data
 * folder creates it and returns its path with a closing slash, or returns an empty string when a
 * file blocks the way.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/Shell.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(AppDataFolder, IsCreatedBelowTheDataHomeAndEmptyWhenItCannotBe) {
    qeltest::TempDir dir;
    {
        qeltest::ScopedEnvironment home("XDG_DATA_HOME", (dir / "data").c_str());
        EXPECT_EQ(ENG_AppDataFolder(), dir / "data/Corvane/Tolm/");
        EXPECT_TRUE(fs::is_directory(dir / "data/Corvane/Tolm"));
    }
    {
        // The data home exists but a file stands where a folder must go.
        fs::create_directories(dir / "blocked");
        // The temporary stream closes at the end of this statement, so the file is in place before
        // the folder is asked for.
        std::ofstream(dir / "blocked/Corvane") << "a file";
        qeltest::ScopedEnvironment home("XDG_DATA_HOME", (dir / "blocked").c_str());
        EXPECT_EQ(ENG_AppDataFolder(), "");
    }
}

}  // namespace
