// Container bytes from outside, mounted with all their sub-directories:
// mirroring, attaching and enumerating a damaged directory tree or file
// chain must end, and every file the tree shows must resolve.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bigfile/MultiBFConfig.h"
#include "bigfile/MultiFileSys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/qel-fuzz-multifs-" + std::to_string(::getpid()) + ".bf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    big::MountRecord record;
    record.mountPath = "/";
    record.sourcePath = path;
    record.kind = big::kMountBigFile;
    record.subDirs = true;
    record.patterns = {"*"};
    big::MountRecord second = record;
    second.mountPath = "/root/";
    second.components = {"root"};
    big::MultiFileSys fs(std::vector<big::MountRecord>{record, second});
    if (!fs.IsValid()) return 0;
    for (size_t node = 0; node < fs.NodeCount(); ++node) {
        const big::DirId dir = big::DirId(node);
        int shown = 0;
        for (big::FileId file = fs.GetFirstFile(dir); fs.IsValidFile(file) && shown < fs.CountFiles(dir);
             file = fs.GetNextFile(file), ++shown) {
            if (!fs.KeyExists(file)) std::abort();
            char buffer[64];
            fs.ReadFile(file, 0, buffer, sizeof buffer);
        }
        char name[big::kNameBuffer];
        fs.GetDirPath(dir, name);
        fs.CountSubDirs(dir);
    }
    fs.CheckIntegrity();
    return 0;
}
