#pragma once

// Hands the renderer the world viewer's hooks: from then on the renderer
// makes the viewer when it is set up for the game project, draws its buckets
// and steps, and destroys it at its shut-down. Called once by the program's
// start-up, before the renderer is set up.
void WV_RegisterWithRenderer();
