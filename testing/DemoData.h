#pragma once
// The demo data folder of the game program: "data.inf", the common container
// (texts, a link, a swap table, the target configuration, the start world)
// and the world's own container with its objects and their components, one
// of each engine type the world reader builds. Written by qel_make_demo_data
// and by the program tests, so that both run the same data.

#include <cstdint>
#include <string>

namespace qeltest {

namespace demo {
constexpr uint32_t kStartList = 0x00200001;  // the start world list (".wol")
constexpr uint32_t kConfigText = 0x00010005;  // the target-configuration text
// Type numbers the demo world's carrier object holds one component of.
constexpr uint16_t kComponentTypes[] = {0, 4, 6, 7, 8, 13, 28, 31, 37};
// The script component counts frames in its watched variables
// (testing/ScriptSamples.h).
constexpr uint32_t kScriptComponent = 0x06000000;
}  // namespace demo

// Writes the whole folder; false when a file cannot be written.
bool WriteDemoData(const std::string& folder);

}  // namespace qeltest
