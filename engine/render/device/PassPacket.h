#pragma once
// One pass of a material prepared as device state: shader (effect,
// technique, define masks), textures with their samplers, float and boolean
// constants of both stages, a blend state, optional animated texture
// transforms and per-object parameter records turned into constants at draw
// time. One 16-byte aligned block, shared by reference count.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "render/device/Device.h"
#include "render/device/UvTransform.h"

struct Z3D_MeshPacket;

// What a drawing pass tells the packets it draws: camera, matrices, fog,
// depth-stencil states and its textures.
struct Z3D_PassView {
    static constexpr uint32_t TextureTableSize = 16;
    uint32_t layerMask = 0;
    uint32_t flags = 0;  // bit 0 mirrored, 1 forward lighting, 2 ortho shadow, 6 biased, 7 variance, 9 occlusion
    uint8_t transformKind = 2;
    float projectionScale = 0.0f;
    mth::Matrix4 first = mth::Matrix4::Identity();   // view-projection
    mth::Matrix4 second = mth::Matrix4::Identity();  // view
    mth::Matrix4 camera = mth::Matrix4::Identity();  // rows right, up, forward, position
    mth::Matrix4 third = mth::Matrix4::Identity();
    float lightDirection[4] = {}, shadowVector[4] = {};
    mth::Matrix4 shadow = mth::Matrix4::Identity();
    float shadowBias[4] = {};
    float fogColor[4] = {};
    Z3D_DepthStencilState* depthStencil = nullptr;
    Z3D_DepthStencilState* alternateDepthStencil = nullptr;
    float range = 0.0f;
    uint32_t defines[4] = {};
    Z3D_GpuTexture* textures[TextureTableSize] = {};
    // The shaders' column-major copies of first and second, the projection,
    // the camera's depth scale and the frame's settings words.
    mth::Matrix4 firstTransposed = mth::Matrix4::Identity();
    mth::Matrix4 secondTransposed = mth::Matrix4::Identity();
    mth::Matrix4 projection = mth::Matrix4::Identity();
    float depthScale = 0.0f;
    uint32_t frameSettings[4] = {};

    void Reset();
};

// Parameter records: a 4-byte header {type, length with the header}, then
// the type's fields.
struct Z3D_ParameterRecord {
    enum Type : uint16_t { Sphere = 0, CameraInObject = 1, ViewTexture = 2, ViewRows = 3, ObjectColours = 4,
                           Projection = 5, ObjectAndView = 6 };
    uint16_t type;
    uint16_t length;
};
struct Z3D_SphereRecord {
    Z3D_ParameterRecord header{Z3D_ParameterRecord::Sphere, sizeof(Z3D_SphereRecord)};
    float alpha = 0, beta = 0, gamma = 0;
    uint8_t flags = 0;  // the lowest of bits 0-2 selects the variant
};
struct Z3D_CameraInObjectRecord {
    Z3D_ParameterRecord header{Z3D_ParameterRecord::CameraInObject, sizeof(Z3D_CameraInObjectRecord)};
    uint8_t reg = 0;
    uint8_t pixel = 0;
};
struct Z3D_ViewTextureRecord {
    Z3D_ParameterRecord header{Z3D_ParameterRecord::ViewTexture, sizeof(Z3D_ViewTextureRecord)};
    uint8_t stage = 0;
    uint8_t index = 0;
};
struct Z3D_ViewRowsRecord {
    Z3D_ParameterRecord header{Z3D_ParameterRecord::ViewRows, sizeof(Z3D_ViewRowsRecord)};
    uint8_t reg = 0;
};
struct Z3D_ObjectColoursRecord {
    Z3D_ParameterRecord header{Z3D_ParameterRecord::ObjectColours, sizeof(Z3D_ObjectColoursRecord)};
    uint32_t reg = 0;
};
struct Z3D_ProjectionRecord {
    Z3D_ParameterRecord header{Z3D_ParameterRecord::Projection, 272};
    uint8_t registers[8] = {};
    uint8_t count = 0;
    uint8_t pad[3] = {};
    float rows[8][2][4] = {};  // 16 bytes into the record
    // False when eight are held already.
    bool AddEntry(const float matrixRows[2][4], uint8_t reg);
};
static_assert(sizeof(Z3D_ProjectionRecord) == 272);
struct Z3D_ObjectAndViewRecord {
    Z3D_ParameterRecord header{Z3D_ParameterRecord::ObjectAndView, sizeof(Z3D_ObjectAndViewRecord)};
    uint8_t reg = 0;
};

struct Z3D_PassPacketLayout {
    uint32_t textures = 0, vertexFloats = 0, pixelFloats = 0, vertexBools = 0, pixelBools = 0;
    uint32_t transformSlots = 0;
    const Z3D_TransformSlotDesc* slots = nullptr;
    uint32_t parameterBytes = 0;
};

struct Z3D_PassPacket {
    struct Texture {
        Z3D_GpuTexture* texture;
        Z3D_SamplerState* sampler;
        uint8_t stage;
    };
    enum : uint8_t { Enabled = 1 };

    uint32_t stamp;
    uint8_t textureCount, textureCapacity, vertexFloatCount, vertexFloatCapacity, pixelFloatCount, pixelFloatCapacity;
    uint8_t vertexBoolCount, vertexBoolCapacity, pixelBoolCount, pixelBoolCapacity;
    uint8_t transformSlots;
    uint8_t flags;
    uint8_t vertexBoolStart, pixelBoolStart, vertexFloatStart, pixelFloatStart;
    uint8_t depthTransformSlot;  // 255: none
    uint16_t parameterCapacity, parameterUsed;
    uint16_t textureOffset, vertexBoolOffset, pixelBoolOffset, transformOffset, parameterOffset, blockSize;
    uint8_t winding;
    uint16_t vertexFloatOffset, pixelFloatOffset;
    Z3D_BlendState* blend;
    uint32_t orDefines[4], andDefines[4];
    uint8_t effect, technique;
    Z3D_ShaderRef shaders;
    Z3D_GpuTexture* depthMask;
    Z3D_SamplerState* depthMaskSampler;
    float alphaReference, atlasScale;
    uint8_t references;

    // Null when the block cannot be had or the layout passes the 16-bit sizes.
    static Z3D_PassPacket* Create(const Z3D_PassPacketLayout& layout);
    bool Fits(const Z3D_PassPacketLayout& layout) const;
    // Reset and kept when it fits and no other holder shares it, else one
    // reference dropped and a new one.
    static Z3D_PassPacket* Realloc(Z3D_PassPacket* packet, const Z3D_PassPacketLayout& layout);
    static void Release(Z3D_PassPacket* packet);
    void Reset();
    void Touch();

    Z3D_TransformBlock* Transforms() {
        return transformOffset == 0xFFFF ? nullptr : reinterpret_cast<Z3D_TransformBlock*>(At(transformOffset));
    }
    float* VertexFloats() { return reinterpret_cast<float*>(At(vertexFloatOffset)); }
    float* PixelFloats() { return reinterpret_cast<float*>(At(pixelFloatOffset)); }
    Texture* Textures() { return reinterpret_cast<Texture*>(At(textureOffset)); }
    BOOL* VertexBools() { return reinterpret_cast<BOOL*>(At(vertexBoolOffset)); }
    BOOL* PixelBools() { return reinterpret_cast<BOOL*>(At(pixelBoolOffset)); }
    uint8_t* Parameters() { return At(parameterOffset); }

    // Each false (nothing written) when its array or area is too small.
    bool AddTexture(uint8_t stage, Z3D_GpuTexture* texture, Z3D_SamplerState* sampler);
    bool SetTexture(uint8_t stage, Z3D_GpuTexture* texture, Z3D_SamplerState* sampler);
    void SetBlendState(Z3D_BlendState* state) { blend = state; }
    bool SetVertexConstants(uint8_t start, const float* values, uint32_t count);
    bool SetPixelConstants(uint8_t start, const float* values, uint32_t count);
    bool SetVertexConstantsAt(uint32_t index, const float* values, uint32_t count);
    bool SetPixelConstantsAt(uint32_t index, const float* values, uint32_t count);
    bool SetVertexBools(uint8_t start, const BOOL* values, uint32_t count);
    bool SetPixelBools(uint8_t start, const BOOL* values, uint32_t count);
    bool AddRecord(const Z3D_ParameterRecord* record);
    bool SetRecord(const Z3D_ParameterRecord* record);

    // The device state of the pass; masks: the draw's four define words.
    void Bind(const uint32_t masks[4], const Z3D_PassView& view, const Z3D_MeshPacket* mesh);
    void BindForDepth(uint32_t stage, uint32_t pixelRegister, uint32_t vertexRegister, const Z3D_MeshPacket* mesh,
                      const Z3D_PassView& view);

private:
    uint8_t* At(uint16_t offset) { return reinterpret_cast<uint8_t*>(this) + offset; }
    void ApplyRecords(const Z3D_PassView& view, const Z3D_MeshPacket* mesh);
};

struct Z3D_PassPacketStatistics {
    uint32_t count = 0, bytes = 0;
};
extern Z3D_PassPacketStatistics g_Z3D_PassPacketStats;
// Passes are stamped with the renderer's material stamp.
extern uint32_t Z3D_MaterialStamp;
