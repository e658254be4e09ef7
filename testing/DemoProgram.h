#pragma once
// The game program over the demo data in a screen of its own, as the
// whole-program window tests start it.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/TempDir.h"
#include "testing/XScreen.h"

namespace qeltest {

// Copies the program (and the named libraries from its folder) into the
// folder and writes the demo data and shader data beside it.
bool InstallDemoProgram(const TempDir& dir, const std::string& programPath,
                        const std::vector<std::string>& libraries = {});
// Starts the installed program on the display and world list with the
// options; its output goes to program.txt of the folder.
pid_t SpawnDemoProgram(const TempDir& dir, const std::string& display, uint32_t list,
                       const std::vector<std::string>& options = {});
// Both, with a screen of 1280 x 800 started between them. -1 when a step
// fails (xvfb.txt of the folder says why the screen did not start).
pid_t StartDemoProgram(const TempDir& dir, XServer& x, const std::string& programPath, uint32_t list,
                       const std::vector<std::string>& options = {}, const std::vector<std::string>& libraries = {});

}  // namespace qeltest
