/*
 * Runs the fatal-error path, and tells whether a real display exists and where application data
 * goes. Handlers stay in a process-wide list for as long as they live; ENG_ShowFatalError notifies
 * them before it prints the text and, given a display, shows a message box.
 */
#include "kernel/Shell.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "hv/common/String.h"
#include "hv/common/win/File.h"

bool ENG_HasDisplay() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    // The dummy and offscreen drivers initialise without a visible window, so they count as no
    // display.
    return driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

namespace {
std::recursive_mutex& HandlerLock() {
    // Recursive, so a listener can create or destroy a handler on the notifying thread, which
    // already holds the lock.
    static std::recursive_mutex lock;
    return lock;
}
std::vector<FatalErrorHandler*>& Handlers() {
    static std::vector<FatalErrorHandler*> handlers;
    return handlers;
}
}  // namespace

FatalErrorHandler::FatalErrorHandler(Listener listener, void* context) : m_listener(listener), m_context(context) {
    std::lock_guard<std::recursive_mutex> hold(HandlerLock());
    Handlers().push_back(this);
}

FatalErrorHandler::~FatalErrorHandler() {
    std::lock_guard<std::recursive_mutex> hold(HandlerLock());
    auto& list = Handlers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int ENG_NotifyFatalError() {
    std::lock_guard<std::recursive_mutex> hold(HandlerLock());
    // A copy: a listener may end its own registration.
    const std::vector<FatalErrorHandler*> list = Handlers();
    int answered = 0;
    // The newest registration is called first, and only listeners that return true are counted.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->m_listener && (*it)->m_listener((*it)->m_context)) ++answered;
    return answered;
}

void ENG_ShowFatalError(const char* text) {
    ENG_NotifyFatalError();
    std::fprintf(stderr, "Fatal error: %s\n", text);
    std::fflush(stderr);
    if (ENG_HasDisplay()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Fatal error", text, nullptr);
}

std::string ENG_AppDataFolder() {
    // Empty when the folder cannot be made.
    return hv::common::File::GetApplicationDataFolder(0, hv::common::String("Corvane/Tolm"), true).ToStdString();
}
