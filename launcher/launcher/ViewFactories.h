#pragma once

namespace launcher {

// The launcher's composition root: every shared controller, then every
// page (a new one per request). Runs no factory. The controllers need no
// application object; the program registers them beside its making.
void RegisterControllerFactories();
void RegisterPageFactories();
// Both.
void RegisterViewFactories();

} // namespace launcher
