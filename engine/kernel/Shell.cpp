#include "kernel/Shell.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "hv/common/String.h"
#include "hv/common/win/File.h"

bool ENG_HasDisplay() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

void ENG_ShowFatalError(const char* text) {
    std::fprintf(stderr, "Fatal error: %s\n", text);
    std::fflush(stderr);
    if (ENG_HasDisplay()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Fatal error", text, nullptr);
}

std::string ENG_AppDataFolder() {
    // Empty when the folder cannot be made.
    return hv::common::File::GetApplicationDataFolder(0, hv::common::String("Corvane/Tolm"), true).ToStdString();
}
