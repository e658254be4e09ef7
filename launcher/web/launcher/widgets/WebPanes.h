#pragma once

namespace launcher::widgets {

// Makes the shell's pages show the web panes of this library, with Qt
// Quick drawing on the OpenGL the web engine uses.
void RegisterWebPanes();

} // namespace launcher::widgets

// The same for a program that loads this library on its own, found by
// name; the program sets up the shared OpenGL context first.
extern "C" void QelRegisterWebPanes();
