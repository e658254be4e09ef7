#pragma once
// Script-visible handles of engine-owned objects (images, photo textures,
// the photo store): a script value that stands for one of them is a handle
// here, never an address. A handle is the object's kind (bits 28-30), a
// serial (bits 16-27, the slot's next one at each registration) and its
// slot (bits 0-15), so that a kept handle reaches no later object of its
// slot until the slot has been taken 4,096 times more. Bit 31 stays clear:
// script words with it are memory handles. Handle 0 names nothing. Safe on
// any thread: the render thread resolves the handles that queued records
// carry, without a lock.

#include <cstdint>

enum class HDL_Kind : uint32_t {
    TgaImage = 1, PhotoTexture = 2, PhotoStore = 3, GeometryContainer = 4,
    MaterialList = 5, MultiMaterial = 6, MaterialVisual = 7,
};

// A handle to the object of `size` bytes; 0 when the table is full (65,535
// live objects) or the object is null. Registering a registered object of
// the same kind answers its handle.
uint32_t HDL_Register(HDL_Kind kind, void* object, uint32_t size);
// The handle stops naming its object (a stale handle is ignored).
void HDL_Release(uint32_t handle);
// Every handle of the object (all kinds).
void HDL_ReleaseObject(const void* object);
// The object of a live handle of that kind, and its size; null otherwise.
void* HDL_Resolve(uint32_t handle, HDL_Kind kind, uint32_t* size = nullptr);
// The object's handle of that kind when it has one, else 0 (nothing registered).
uint32_t HDL_Find(HDL_Kind kind, const void* object);
uint32_t HDL_LiveCount();
