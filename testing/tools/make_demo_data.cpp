// qel_make_demo_data [options] <folder> [<program folder>]: writes the demo
// data folder of the game program (see testing/DemoData.h) and names its
// start world list; with a program folder, also the shader data beside the
// program (testing/DemoShaderData.h).

#include <cstdio>
#include <cstring>
#include <vector>

#include "testing/DemoData.h"
#include "testing/DemoShaderData.h"

namespace {

void Usage(std::FILE* to, const char* program) {
    std::fprintf(to,
                 "usage: %s [--help] [--] <folder> [<program folder>]\n"
                 "  writes the demo data into <folder> and, with <program folder>, the shader data beside the program\n"
                 "  --help  shows this text\n"
                 "  --      ends the options (a folder whose name starts with '-' follows)\n",
                 program);
}

}  // namespace

int main(int argc, char** argv) {
    // Options come first; anything that looks like one is never taken for a folder.
    std::vector<const char*> folders;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
            Usage(stdout, argv[0]);
            return 0;
        } else if (options && a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], a);
            Usage(stderr, argv[0]);
            return 2;
        } else {
            folders.push_back(a);
        }
    }
    if (folders.size() != 1 && folders.size() != 2) {
        Usage(stderr, argv[0]);
        return 2;
    }
    if (!qeltest::WriteDemoData(folders[0])) {
        std::fprintf(stderr, "%s: cannot write the demo data into %s\n", argv[0], folders[0]);
        return 1;
    }
    std::printf("demo data written to %s\n", folders[0]);
    if (folders.size() == 2) {
        if (!qeltest::WriteDemoShaderData(folders[1])) {
            std::fprintf(stderr, "%s: cannot write the shader data into %s\n", argv[0], folders[1]);
            return 1;
        }
        std::printf("shader data written to %s/Shaders and %s/Cache\n", folders[1], folders[1]);
    }
    std::printf("start world list: wol 0x%08X\n", qeltest::demo::kStartList);
    std::printf("landscape world list: wol 0x%08X\n", qeltest::demo::kLandscapeList);
    std::printf("target configuration: 0x%08X (-cfg-define DEMO_SWAP turns the swap table on)\n",
                qeltest::demo::kConfigText);
    return 0;
}
