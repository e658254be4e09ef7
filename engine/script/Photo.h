#pragma once
// Photo capture of the core library: a capture request, its completion
// (JPEG small enough for the store) and the photo texture's mosaic.

#include <cstdint>

struct PhotoStore;
struct PhotoTexture;

// Below this quality a photo that still does not fit is given up.
constexpr int32_t PHOTO_QualityFloor = 10;
constexpr int32_t PHOTO_QualityStep = 5;
constexpr uint32_t PHOTO_StoreCapacity = 100;
constexpr int32_t PHOTO_MinSide = 32;

// The process-wide store (created and freed with the script system).
PhotoStore* PHOTO_GetStore();
void PHOTO_CreateStore();
void PHOTO_DestroyStore();

// Requests a capture of the store's rectangle from its view point (the
// screen when none); ignored while another capture is pending.
void PHOTO_Take(int32_t id);
// The completion the renderer calls with the captured 32-bit pixels.
void PHOTO_CaptureDone(uint8_t* pixels);
// The id of the photo being taken (-1 when none was requested).
int32_t PHOTO_PendingId();

// The view point becomes the component's camera record (a view-point
// component, engine type 24, is expected; anything else is ignored).
void PHOTO_ViewpointSet(const void* component);
void PHOTO_ViewpointReset(const void* ignored);
void PHOTO_TextureMosaicSet(PhotoTexture* texture, int32_t enable, int32_t columns, int32_t rows);
