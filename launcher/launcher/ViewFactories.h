#pragma once

namespace launcher {

// The launcher's composition root: every shared controller, then every
// page (a new one per request). Runs no factory.
void RegisterControllerFactories();
void RegisterViewFactories();

} // namespace launcher
