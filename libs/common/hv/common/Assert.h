#pragma once

// The stop behind every programming-error check of the library and the
// launcher. Header-only so that the container templates stay usable by the
// game program without linking the launcher library.

#include <cstdio>
#include <cstdlib>

namespace hv::common {

// Exit code of an assertion stop; anything but 0 tells a caller that the
// process did not end normally.
inline constexpr int kAssertionExitCode = 3;

// Ends the process at once: no destructors, no flushing of logs, no unwinding
// of other threads.
[[noreturn]] inline void AssertionFailed()
{
    std::fputs("hv::common assertion failed\n", stderr);
    std::_Exit(kAssertionExitCode);
}

// Same stop, with the failed condition and its place on stderr first.
[[noreturn]] inline void AssertionFailed(const char* file, unsigned line, const char* condition)
{
    std::fprintf(stderr, "%s(%u) : assertion failed: %s\n", file, line, condition);
    std::_Exit(kAssertionExitCode);
}

} // namespace hv::common

// Stops the process when the condition is false. Always on, in every build.
#define HV_ASSERT(condition)                                                          \
    ((condition) ? static_cast<void>(0)                                               \
                 : ::hv::common::AssertionFailed(__FILE__, __LINE__, #condition))
