#pragma once

// Switches the process to a locale whose decimal separator is a comma, as a
// desktop toolkit does for a German user, and back again.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace hv::common::testing {

class CommaLocale {
public:
    CommaLocale()
    {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = current != nullptr ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name) == nullptr)
                continue;
            char text[16];
            std::snprintf(text, sizeof(text), "%.1f", 1.5);
            if (std::strcmp(text, "1,5") == 0) {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_NUMERIC, previous_.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when no such locale is installed (scripts/deps.sh makes one).
    bool Active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace hv::common::testing
