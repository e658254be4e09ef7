/*
 * Collects textured quads into fixed slots of a locked vertex buffer and draws at most one call
 * per slot. AddSprite3D writes its vertices at once, while AddScreenSprite only reserves a quad
 * and queues a record that WriteScreenSprites later turns into corners. A frame therefore runs the
 * adds, then WriteScreenSprites, then Flush, which unlocks the buffer and draws. Slots and counts
 * outlive the draw until Reset clears them. Quads that find no room, texture or lock are dropped
 * silently.
 */
#include "render/device/Renderer2D.h"

#include <cstring>
#include <vector>

#include "core/Allocator.h"
#include "render/materials/MultiMaterial.h"
#include "render/scene/Viewport.h"

bool Z3D_Renderer2D::Init() {
    quadCount_ = 0;
    layerFlags = 0;
    // The sizes fit exactly: 4096 quads take 16384 vertices of 24 bytes, which is 0x60000, and
    // 24576 indices, which is 0x6000.
    if (!device_ || !device_->CreateBuffers(BufferBytes, IndexCount)) return false;
    created_ = true;
    current_ = 0;
    FillIndexBuffer();
    Reset();
    return true;
}

void Z3D_Renderer2D::FillIndexBuffer() {
    std::vector<uint16_t> indices(IndexCount);
    for (uint32_t i = 0; i < MaxQuads; ++i) {
        // Quad 1 gives indices 4, 5, 6, 6, 7, 4. The highest vertex is 4 * 4095 + 3 = 16383, so
        // 16-bit absolute indices are enough.
        const uint16_t q = uint16_t(4 * i);
        const uint16_t six[6] = {q, uint16_t(q + 1), uint16_t(q + 2), uint16_t(q + 2), uint16_t(q + 3), q};
        std::memcpy(&indices[6 * i], six, sizeof six);
    }
    device_->WriteIndices(indices.data(), IndexCount);
}

void Z3D_Renderer2D::Reset() {
    std::memset(static_cast<void*>(batches_), 0, sizeof batches_);
    scale = 1.0f;
    batchCount_ = 0;
    quadCount_ = 0;
    origin[0] = origin[1] = origin[2] = 0.0f;
}

void Z3D_Renderer2D::Shutdown() {
    if (sprites_) mem::GetAllocator().Free(sprites_);
    sprites_ = nullptr;
    spriteCount_ = 0;
    if (created_) {
        if (locked_) device_->UnlockVertices(current_);
        device_->ReleaseBuffers();
    }
    created_ = false;
    locked_ = false;
    vertices_ = nullptr;
}

// Slots are claimed in rising order and freed together by Reset, so the first unused slot proves
// that no later one can match. A full batch is passed over and its key opens another: the 129th
// quad of one material goes to a second slot. Returns -1 when all 32 are taken and none matches.
int32_t Z3D_Renderer2D::FindBatch(const Z3D_MaterialList* materials, uint16_t index) {
    const uint16_t layer = Layer();
    for (uint32_t i = 0; i < MaxBatches; ++i) {
        Batch& b = batches_[i];
        if (b.used) {
            if (b.materials == materials && b.materialIndex == index && b.layer == layer &&
                b.quadCount < QuadsPerBatch)
                return int32_t(i);
            continue;
        }
        if (batchCount_ >= MaxBatches) return -1;
        // Zeroing leaves the texture null, and only a material of the simple sprite class fills it
        // below. A batch left without a texture still holds its slot, even when the caller then
        // drops the sprite.
        b = Batch{};
        b.used = 1;
        b.slot = i;
        b.materials = materials;
        b.materialIndex = index;
        b.parameters[0] = b.parameters[1] = 1;
        b.layer = layer;
        if (const Z3D_SpriteMaterial* m = materials ? materials->GetMaterial(index) : nullptr)
            if (std::strcmp(m->className, "Z3D_material_SimpleSprite") == 0) {
                b.texture = m->texture;
                b.blendMode = m->blendMode;
            }
        ++batchCount_;
        return int32_t(i);
    }
    return -1;
}

// Locks at the first accepted quad and keeps the lock until Flush or Shutdown. The index advances
// before locking, so the first fill after Init uses buffer 1 and a failed lock makes the next
// attempt try the following buffer.
bool Z3D_Renderer2D::BeginFill() {
    if (locked_) return true;
    if (!created_) return false;
    current_ = (current_ + 1) % BufferCount;
    vertices_ = static_cast<Z3D_Vertex2D*>(device_->LockVertices(current_));
    locked_ = vertices_ != nullptr;
    return locked_;
}

void Z3D_Renderer2D::AddSprite3D(const mth::Vector3 c[4], float s0, float t0, float s1, float t1, uint32_t color1,
                                 uint32_t color2, uint32_t color3, uint32_t color0, const Z3D_MaterialList* materials,
                                 uint16_t index, void* texture) {
    if (quadCount_ >= MaxQuads) return;
    const int32_t found = FindBatch(materials, index);
    if (found < 0) return;
    Batch& b = batches_[found];
    // The fallback is stored in the batch, so the first one given serves every later sprite that
    // lands there.
    if (b.texture == nullptr && texture != nullptr) {
        b.texture = texture;
        b.blendMode = 2;
    }
    if (b.texture == nullptr) return;
    if (!BeginFill()) return;
    Z3D_Vertex2D* v = QuadVertices(b);
    v[0] = {c[0].x, c[0].y, c[0].z, s0, t1, color0};
    v[1] = {c[1].x, c[1].y, c[1].z, s0, t0, color1};
    v[2] = {c[2].x, c[2].y, c[2].z, s1, t0, color2};
    v[3] = {c[3].x, c[3].y, c[3].z, s1, t1, color3};
    ++b.quadCount;
    ++quadCount_;
}

void Z3D_Renderer2D::AddScreenSprite(float x, float y, float width, float height, uint32_t color, float z,
                                     const float rect[4], const Z3D_MaterialList* materials, uint16_t index,
                                     int32_t* batchCache) {
    if (quadCount_ >= MaxQuads) return;
    if (sprites_ == nullptr) {
        sprites_ = static_cast<ScreenSprite*>(mem::GetAllocator().TryAlloc(sizeof(ScreenSprite) * MaxScreenSprites));
        if (sprites_ == nullptr) return;
    }
    // The record list holds 1024: more would write past it.
    if (spriteCount_ >= MaxScreenSprites) return;
    // The caller keeps the slot of its last call to skip the search. A negative value, such as the
    // -1 of a failed search, forces a new one, as does a full or cleared slot.
    int32_t found = *batchCache;
    if (found < 0 || found >= int32_t(MaxBatches) || !batches_[found].used ||
        batches_[found].materialIndex != index || batches_[found].quadCount == QuadsPerBatch) {
        found = FindBatch(materials, index);
        *batchCache = found;
    }
    if (found < 0) return;
    Batch& b = batches_[found];
    if (b.texture == nullptr || !BeginFill()) return;
    // Nothing can fail from here on, so the record and the quad counts advance together. With 3
    // quads already in slot 2, firstVertex is 4 * (2 * 128 + 3) = 1036.
    ScreenSprite& s = sprites_[spriteCount_++];
    s = ScreenSprite{x, y, z, color, 0, width, height, rect[0], rect[1], rect[2], rect[3],
                     4 * (b.slot * QuadsPerBatch + b.quadCount), uint16_t((layerFlags & 1) ? 1 : 2)};
    ++b.quadCount;
    ++quadCount_;
}

// Has to run while the buffer is locked: after Flush vertices_ is null, so no corner is written
// and the queue is just emptied.
void Z3D_Renderer2D::WriteScreenSprites(uint32_t width, uint32_t height) {
    const float W = float(width), H = float(height);
    for (uint32_t i = 0; i < spriteCount_ && vertices_; ++i) {
        ScreenSprite& s = sprites_[i];
        mth::Vector3 c[4];
        if (s.layer == 1) {
            const float x = s.x + origin[0], y = s.y + origin[1];
            c[0] = {x, y, s.z};
            c[1] = {x, y + s.height, s.z};
            c[2] = {x + s.width, y + s.height, s.z};
            c[3] = {x + s.width, y, s.z};
        } else {
            // Scale changes the size but not the position. On a display 1280 wide, x = 640 becomes
            // a local x of -0.5 before transform is applied.
            s.width *= scale;
            s.height *= scale;
            const mth::Vector3 local[4] = {{-s.x / W, 0, -s.y / H},
                                           {-s.x / W, 0, -(s.y + s.height) / H},
                                           {-(s.x + s.width) / W, 0, -(s.y + s.height) / H},
                                           {-(s.x + s.width) / W, 0, -s.y / H}};
            for (int k = 0; k < 4; ++k) c[k] = mth::MTH_MulPoint(local[k], transform);
        }
        const uint32_t second = s.color2 ? s.color2 : s.color;
        Z3D_Vertex2D* v = vertices_ + s.firstVertex;
        v[0] = {c[0].x, c[0].y, c[0].z, s.s0, s.t0, s.color};
        v[1] = {c[1].x, c[1].y, c[1].z, s.s0, s.t1, second};
        v[2] = {c[2].x, c[2].y, c[2].z, s.s1, s.t1, second};
        v[3] = {c[3].x, c[3].y, c[3].z, s.s1, s.t0, s.color};
    }
    spriteCount_ = 0;
}

void Z3D_Renderer2D::SetProjectionConstants() {
    if (!context_) return;
    // The object matrix is identity: world x view x projection is view x projection.
    mth::Matrix4 viewProjection;
    mth::MTH_Matrix4Mul(viewProjection, context_->view, context_->projection);
    device_->SetProjection(viewProjection);
}

void Z3D_Renderer2D::SetDepthAndAlphaTest(uint16_t depthMode, uint32_t blendMode) {
    device_->SetDepthAndAlphaTest(depthMode, blendMode == 1);
}

void Z3D_Renderer2D::Flush(bool ownCamera, bool clearDepth, bool drawLayer6) {
    if (disabled) return;
    if (!locked_ || quadCount_ == 0) {
        Reset();
        return;
    }
    if (clearDepth) device_->ClearDepthStencil();
    device_->UnlockVertices(current_);
    locked_ = false;
    vertices_ = nullptr;
    context_ = device_->BeginBatches(current_);
    Z3D_Viewport* viewport = device_->CurrentViewport();
    const bool perspective = viewport && viewport->camera.IsPerspective();
    // The viewport outlives this call, so its camera loses perspective only for the projection and
    // the draws; the saved setting is put back after the loop.
    if (ownCamera && context_ && viewport) {
        context_->SetView(mth::Matrix4::Identity());
        viewport->camera.SetPerspective(false);
        mth::Matrix4 fitted, projection;
        viewport->BuildProjection(fitted, projection, viewport->camera.fieldOfView, true);
        context_->SetProjection(projection, fitted);
    }
    device_->ApplyContext();
    SetProjectionConstants();
    for (const Batch& b : batches_) {
        if (!b.used || b.quadCount == 0) continue;
        // Layer 1 corners are in pixels, which suit the projection fitted above and not the
        // scene's camera.
        if (b.layer == 1 && !ownCamera) continue;
        if (b.layer == 6 && !drawLayer6) continue;
        // Slot 2 with 3 quads draws 18 indices from index 1536 and the vertices 1024 to 1035.
        SetDepthAndAlphaTest(b.depthMode, b.blendMode);
        // The vertex range is the batch's own: a count of all quads from
        // vertex 0 would leave out the batches in later slots.
        device_->DrawBatch(b.slot * 768, 6 * b.quadCount, b.slot * 4 * QuadsPerBatch, 4 * b.quadCount, b.texture,
                           b.blendMode);
    }
    if (viewport) viewport->camera.SetPerspective(perspective);
    device_->EndBatches();
    context_ = nullptr;
}
