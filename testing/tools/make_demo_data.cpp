// qel_make_demo_data <folder>: writes the demo data folder of the game
// program (see testing/DemoData.h) and names its start world list.

#include <cstdio>

#include "testing/DemoData.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    if (!qeltest::WriteDemoData(argv[1])) {
        std::fprintf(stderr, "%s: cannot write the demo data into %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("demo data written to %s\n", argv[1]);
    std::printf("start world list: wol 0x%08X\n", qeltest::demo::kStartList);
    std::printf("target configuration: 0x%08X (-cfg-define DEMO_SWAP turns the swap table on)\n",
                qeltest::demo::kConfigText);
    return 0;
}
