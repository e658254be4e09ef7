#pragma once

// Procedural textures: a texture whose content a generator makes instead of
// stored images. Two kinds only mark the texture as an alias of a target
// drawn elsewhere (a view point's, the interface movie's); one computes
// value noise; one shows photographs of the photo store.

#include <cstdint>

#include "render/materials/PhotoStore.h"

class StreamReader;
struct Z3D_Texture;

class Z3D_ProceduralGenerator {
public:
    enum Type : uint32_t { ViewPoint = 2, PerlinNoise = 3, Vesk = 4, PhotoDisplayer = 5, TableSize = 6 };

    virtual ~Z3D_ProceduralGenerator() = default;
    virtual void Shutdown() {}
    // A new generator of the same type bound to the texture.
    virtual Z3D_ProceduralGenerator* Create(Z3D_Texture* texture) const = 0;
    virtual const char* GetName() const = 0;
    // The stored parameters; false when the data ends early.
    virtual bool Load(StreamReader& reader) = 0;
    virtual bool Render() { return false; }
    virtual uint32_t GetFlags() const { return 0; }
    // Renders when the texture has its GPU texture.
    virtual void Update();

    Z3D_Texture* texture = nullptr;
};

class Z3D_ViewPointGenerator final : public Z3D_ProceduralGenerator {
public:
    Z3D_ProceduralGenerator* Create(Z3D_Texture* t) const override;
    const char* GetName() const override { return "ViewPoint"; }
    bool Load(StreamReader& reader) override;
    uint32_t GetFlags() const override { return 0x80000; }
    uint32_t viewValue = 1;
};

class Z3D_VeskGenerator final : public Z3D_ProceduralGenerator {
public:
    Z3D_ProceduralGenerator* Create(Z3D_Texture* t) const override;
    const char* GetName() const override { return "Vesk"; }
    bool Load(StreamReader& reader) override;
    uint32_t GetFlags() const override { return 0x80000; }
};

class Z3D_PerlinNoiseGenerator final : public Z3D_ProceduralGenerator {
public:
    Z3D_ProceduralGenerator* Create(Z3D_Texture* t) const override;
    const char* GetName() const override { return "Perlin Noise"; }
    // Generates right after the read.
    bool Load(StreamReader& reader) override;
    void Update() override { Generate(); }
    // The noise into level 0 of the texture; nothing when it cannot be
    // locked.
    void Generate();
    // The octave sum at a pixel.
    float Sum(float x, float y) const;
    // Writes width x height pixels (pitch in pixels); what Generate locks for.
    void Fill(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) const;

    float persistence = 0.5f, frequency = 0.5f;
    uint32_t octaves = 8;
    float amplitude = 1.0f;
    int32_t seed = 0;
    float scale = 1.0f, offset = 0.0f, gain = 1.0f;
    uint32_t colorLow = 0xFF000000u, colorHigh = 0xFFFFFFFFu;
    uint32_t noiseFlags = 0;  // bit 0: normalise
};

class Z3D_PhotoDisplayerGenerator final : public Z3D_ProceduralGenerator {
public:
    Z3D_ProceduralGenerator* Create(Z3D_Texture* t) const override;
    const char* GetName() const override { return "Photo Displayer"; }
    bool Load(StreamReader& reader) override;
    bool Render() override;
    void Update() override;
    // The grid or single photo with the border into width x height pixels.
    void Draw(const PhotoStore* store, uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) const;

    PhotoTexture display;
    uint32_t refreshRequest = 0;
    // Set by the renderer while frames are being captured: no redraw.
    static bool s_suspended;
};

// The value-noise hash of an integer: in (-1, 1].
float Z3D_NoiseHash(int32_t n);
float Z3D_ValueNoise(float x, float y, int32_t seed);

// One prototype per stored type 2-5 (0 and 1 stay empty).
const Z3D_ProceduralGenerator* Z3D_ProceduralPrototype(uint32_t type);
// The texture's generator of the stored type, its data read when the
// reader is given; a type without a prototype becomes type 2 and reads
// nothing. Null when the data ends early (nothing kept).
Z3D_ProceduralGenerator* Z3D_CreateProceduralGenerator(Z3D_Texture& texture, uint32_t& type, StreamReader* reader);
void Z3D_DestroyProceduralGenerator(Z3D_Texture& texture);
