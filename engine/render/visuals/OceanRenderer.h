#pragma once

// The ocean renderer as the ocean visual holds it: its shader ids (not yet
// looked up), targets, buffers, counters and two owned objects, and its
// frame (the least form: the ocean's passes give it its work).

#include <cstdint>

class StreamReader;
struct Z3D_RenderContext;

class Z3D_OceanRenderer {
public:
    static constexpr uint8_t NoEffect = 255, NoTechnique = 143;
    static constexpr uint32_t TechniqueCount = 10;

    // What the renderer owns and destroys through the object's own operation.
    class Part {
    public:
        virtual ~Part() = default;
        virtual void Destroy() { delete this; }
        // The part's share of the renderer's frame.
        virtual void Draw(Z3D_OceanRenderer& renderer, Z3D_RenderContext* context) {
            (void)renderer;
            (void)context;
        }
    };

    Z3D_OceanRenderer() {
        for (uint8_t& t : techniques) t = NoTechnique;
    }
    virtual ~Z3D_OceanRenderer() { Release(); }
    Z3D_OceanRenderer(const Z3D_OceanRenderer&) = delete;
    Z3D_OceanRenderer& operator=(const Z3D_OceanRenderer&) = delete;

    virtual void Frame(Z3D_RenderContext* context) {
        ++frames;
        for (Part* p : owned)
            if (p) p->Draw(*this, context);
    }
    // Targets and geometry buffers given back, the mode word cleared, the
    // owned objects destroyed.
    void Release() {
        targets[0] = targets[1] = nullptr;
        buffers[0] = buffers[1] = nullptr;
        modeWord = 0;
        for (Part*& p : owned) {
            if (p) p->Destroy();
            p = nullptr;
        }
    }

    uint8_t effect = NoEffect;
    uint8_t techniques[TechniqueCount];
    void* targets[2] = {};
    void* buffers[2] = {};
    uint32_t modeWord = 0;
    uint32_t frames = 0;
    Part* owned[2] = {};
};

// Reads a stored ocean's own block into its renderer (the sea it draws);
// false when the block cannot be read. The effects install it.
using Z3D_OceanReader = bool (*)(Z3D_OceanRenderer& renderer, StreamReader& reader, uint32_t key);
Z3D_OceanReader& Z3D_OceanReaderHook();
