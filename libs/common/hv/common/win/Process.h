#pragma once

#include <cstdint>
#include <vector>

#include "hv/common/String.h"

namespace hv::common {

class Process {
public:
    // Starts the executable with an argument vector made of the executable
    // and the words of `arguments` (split like a command line: blanks
    // separate, double quotes group, never through a shell). An empty
    // working folder keeps the caller's. True when the process was created.
    static bool Start(const String& executable, const String& arguments,
                      const String& workingFolder, bool wait, bool showWindow);
    // The same with the arguments given one by one.
    static bool Start(const String& executable, const std::vector<String>& arguments,
                      const String& workingFolder, bool wait, bool showWindow,
                      int* exitCode = nullptr);
    // The command line as it is shown: the quoted executable, then a blank
    // and the arguments when there are any.
    static String CommandLineOf(const String& executable, const String& arguments);
    // True when a running process has exactly this executable file name
    // (case-sensitive; "X.exe" also finds a program "X").
    static bool IsRunning(const String& executableName);
};

} // namespace hv::common
