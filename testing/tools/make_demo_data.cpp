// qel_make_demo_data <folder> [<program folder>]: writes the demo data folder
// of the game program (see testing/DemoData.h) and names its start world
// list; with a program folder, also the shader data beside the program
// (testing/DemoShaderData.h).

#include <cstdio>

#include "testing/DemoData.h"
#include "testing/DemoShaderData.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> [<program folder>]\n", argv[0]);
        return 2;
    }
    if (!qeltest::WriteDemoData(argv[1])) {
        std::fprintf(stderr, "%s: cannot write the demo data into %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("demo data written to %s\n", argv[1]);
    if (argc == 3) {
        if (!qeltest::WriteDemoShaderData(argv[2])) {
            std::fprintf(stderr, "%s: cannot write the shader data into %s\n", argv[0], argv[2]);
            return 1;
        }
        std::printf("shader data written to %s/Shaders and %s/Cache\n", argv[2], argv[2]);
    }
    std::printf("start world list: wol 0x%08X\n", qeltest::demo::kStartList);
    std::printf("landscape world list: wol 0x%08X\n", qeltest::demo::kLandscapeList);
    std::printf("target configuration: 0x%08X (-cfg-define DEMO_SWAP turns the swap table on)\n",
                qeltest::demo::kConfigText);
    return 0;
}
