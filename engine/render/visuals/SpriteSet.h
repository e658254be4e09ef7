#pragma once

// A set of sprites drawn by a sprite-list visual: what the effects fill in
// and draw. The least form: an owned drawer, its two counters and three
// arrays, given back at the list's release.

#include <cstdint>
#include <vector>

struct Z3D_RenderContext;

class Z3D_SpriteSet {
public:
    // What a set draws with; destroyed through its own operation.
    class Drawer {
    public:
        virtual ~Drawer() = default;
        virtual void Destroy() { delete this; }
        virtual void Draw(Z3D_SpriteSet& set, Z3D_RenderContext* context) {
            (void)set;
            (void)context;
        }
    };

    Z3D_SpriteSet() = default;
    virtual ~Z3D_SpriteSet() { ReleaseContents(); }
    Z3D_SpriteSet(const Z3D_SpriteSet&) = delete;
    Z3D_SpriteSet& operator=(const Z3D_SpriteSet&) = delete;

    void Draw(Z3D_RenderContext* context) {
        if (drawer) drawer->Draw(*this, context);
    }
    // Arrays freed, the drawer destroyed, the counters cleared.
    void ReleaseContents() {
        std::vector<float>().swap(positions);
        std::vector<float>().swap(sizes);
        std::vector<uint32_t>().swap(colors);
        if (drawer) drawer->Destroy();
        drawer = nullptr;
        count = capacity = 0;
    }

    Drawer* drawer = nullptr;
    uint32_t count = 0, capacity = 0;
    std::vector<float> positions;
    std::vector<float> sizes;
    std::vector<uint32_t> colors;
};
