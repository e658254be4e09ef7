#include "core/Allocator.h"
#include "kernel/main/Shell.h"

int main(int argc, char** argv) {
    const int code = ENG_Main(argc, argv);
    // A clean run leaves no engine block behind (checked in the sanitizer
    // build). A run that drew on the GL driver is not checked: the driver's
    // threads keep blocks of the process heap of their own.
    if (code == 0 && !ENG_UsedDisplayDriver()) mem::ArmLeakCheckAtExit();
    return code;
}
