#pragma once
// The waypoint network type's script library (NET_ functions).
void NET_RegisterLibrary();
