#pragma once
// The photo functions of the core library: the capture request and its
// completion (a JPEG small enough for the store), the store's records and
// settings, and the "Photo Displayer" textures. Textures, the store and
// geometry containers reach scripts as checked handles (core/CheckedHandle.h);
// a handle that names nothing of its kind is refused and logged.

#include <cstdint>

struct PhotoStore;
struct PhotoTexture;

constexpr int32_t PHOTO_QualityStep = 5;
// The lowest JPEG quality tried: a photo that does not fit even there is
// given up.
constexpr int32_t PHOTO_QualityFloor = 1;
constexpr uint32_t PHOTO_StoreCapacity = 100;
constexpr int32_t PHOTO_MinSide = 32;

// The process-wide store (created and freed with the script system).
PhotoStore* PHOTO_GetStore();
void PHOTO_CreateStore();
void PHOTO_DestroyStore();
// A reset of the script system: the store emptied, its settings the defaults.
void PHOTO_ResetStore();

// Requests a capture of the store's rectangle from its view point (the
// screen when none); ignored while another capture is pending.
void PHOTO_Take(int32_t id);
// The completion the renderer calls with the captured 32-bit pixels.
void PHOTO_CaptureDone(uint8_t* pixels);
// The id of the photo being taken (-1 when none was requested).
int32_t PHOTO_PendingId();

void PHOTO_SetRect(int32_t x, int32_t y, int32_t width, int32_t height);
void PHOTO_SetResolution(int32_t width, int32_t height);
void PHOTO_SetMax(int32_t limit);
int32_t PHOTO_Exist(int32_t id);
void PHOTO_Delete(int32_t id);
void PHOTO_Copy(int32_t source, int32_t destination);
// Moving a photo onto its own id changes nothing (it is not deleted).
void PHOTO_Move(int32_t destination, int32_t source);
int32_t PHOTO_NewPhoto();
// The store's handle for n = 0, else 0.
int32_t PHOTO_GetData(int32_t n);
int32_t PHOTO_GetNextId(int32_t id);

// The view point becomes the component's camera record (a view-point
// component, engine type 24, is expected; anything else is ignored).
void PHOTO_ViewpointSet(const void* component);
void PHOTO_ViewpointReset(const void* ignored);

// A geometry container offered to scripts: its handle.
uint32_t PHOTO_RegisterContainer(void* container);
// The handle of the photo displayer in texture slot of sub-element j of
// element i of the container, or 0.
int32_t PHOTO_TextureGet(int32_t container, int32_t element, int32_t subElement, int32_t slot);
void PHOTO_TextureSetData(int32_t texture, int32_t data);
void PHOTO_TextureRefresh(int32_t texture);
void PHOTO_TextureSetPhotoId(int32_t texture, int32_t id);
int32_t PHOTO_TextureGetPhotoId(int32_t texture);
void PHOTO_TextureBorderSet(int32_t texture, int32_t width, int32_t colour);
void PHOTO_TextureMosaicSet(int32_t texture, int32_t enable, int32_t rows, int32_t columns);
void PHOTO_TextureMosaicCellSet(int32_t texture, int32_t row, int32_t column, int32_t id);
