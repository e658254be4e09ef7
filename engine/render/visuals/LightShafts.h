#pragma once

// The light shafts' step after the opaque pass after lighting: what the
// shafts drew this frame is composed, and the deferred renderer's shaft
// targets go back to the pool (nothing when none is held).

void Z3D_ComposeLightShafts();
