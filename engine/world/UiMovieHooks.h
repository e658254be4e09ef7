#pragma once

// The kernel's entry points into the UI movie system. The per-frame ones do
// nothing while no movie manager exists, and none creates it.

class VSK_CommandQueue;

void VSK_CreateCommandQueue();
void VSK_DestroyCommandQueue();
VSK_CommandQueue* VSK_GetCommandQueue();
void VSK_FrameUpdate(float frameTime);
void VSK_RenderAdvance(float seconds);
void VSK_WorldUpdate();
