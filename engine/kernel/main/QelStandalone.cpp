#include "core/Allocator.h"
#include "kernel/Shell.h"

int main(int argc, char** argv) {
    const int code = ENG_Main(argc, argv);
    // A clean run leaves no engine block behind (checked in the sanitizer build).
    if (code == 0) mem::ArmLeakCheckAtExit();
    return code;
}
