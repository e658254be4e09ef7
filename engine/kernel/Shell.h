#pragma once

// The shell's services: fatal errors and the app-data folder. The program's
// run itself (window, main loop, start-up and shut-down) is kernel/main's.

#include <string>

// Shows text in a message box captioned "Fatal error" when a display exists
// and always writes it to stderr; the fatal-error listeners run first.
void ENG_ShowFatalError(const char* text);

// A listener of the fatal-error service for as long as it lives (the
// background world load gives up the engine mutex through one, so that a
// thread reporting a fatal error is not left waiting for its turn).
class FatalErrorHandler {
public:
    using Listener = bool (*)(void* context);
    FatalErrorHandler(Listener listener, void* context);
    ~FatalErrorHandler();
    FatalErrorHandler(const FatalErrorHandler&) = delete;
    FatalErrorHandler& operator=(const FatalErrorHandler&) = delete;

private:
    friend int ENG_NotifyFatalError();
    Listener m_listener;
    void* m_context;
};
// Calls every listener, the newest first; the number that answered true.
int ENG_NotifyFatalError();
// True when message boxes and windows can be seen (not a dummy or offscreen
// video driver, and video could be started).
bool ENG_HasDisplay();

// "<XDG data home>/Corvane/Tolm/", created when missing; empty when it
// cannot be created.
std::string ENG_AppDataFolder();
