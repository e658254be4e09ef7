#pragma once

// The renderer's place in start-up and shut-down: the renderer core is
// created with the kernel, the display's device keeps black frames coming
// from the empty render loop until the renderer initialises on it, and
// shut-down stops the loop before the renderer lets the device go.

#include <cstdint>

class Z3D_Device;
class Z3D_Renderer;

// The renderer core (16-byte aligned on the engine heap, kept in both
// renderer globals) with its command lists, the material template manager
// it publishes, the texture registry and the instance-data pair (kernel
// set-up). The renderer already made when there is one; null when it
// cannot be allocated.
Z3D_Renderer* Z3D_CreateRenderer();
// The shader data beside the program, loaded while the empty render loop
// runs: the shader cache's shaders and the device's default and clear
// shaders are made on the display's device.
void Z3D_LoadShaderDataOnDevice();
// Pauses the loop and takes the global device: 1, or 0 when there is none
// or the renderer's device parts cannot be made.
uint32_t Z3D_InitRenderer(void* window, uint32_t ignored, uint32_t multithreaded);
// Stops the loop and releases what the renderer made on the device, then
// destroys the renderer's parts and the renderer (Z3D_DestroyRenderer).
void Z3D_ShutdownRenderer();
// What Z3D_CreateRenderer made: the command lists, the material template
// manager, the texture registry, the instance-data pair and the renderer,
// whose globals are cleared (nothing when they are gone already).
void Z3D_DestroyRenderer();
// The frame handed over last on the device (what a submission draws
// inline). False when there is no renderer on the display's device or the
// device is not ready: the frame is then skipped and the frame state reset.
bool Z3D_RenderDeviceFrame();
// The window's client area is now width x height: windowed, that is the
// size the display asks for; the display settings are applied. False when
// there is no display or nothing could be applied.
bool Z3D_ApplyWindowSize(uint32_t width, uint32_t height);
