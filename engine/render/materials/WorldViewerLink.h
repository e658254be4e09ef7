#pragma once

// What the materials read of the game's world viewer: its textures, water
// and terrain values, times and flags. The world viewer lives above the
// renderer, so it fills this record (and clears the pointer when it goes);
// materials never reach it otherwise. Render thread only.

#include <cstdint>

struct Z3D_Texture;

struct Z3D_WorldViewerLink {
    Z3D_Texture* heightfield = nullptr;
    Z3D_Texture* water = nullptr;
    Z3D_Texture* lava = nullptr;
    Z3D_Texture* waterSecond = nullptr;  // the sphere impostor's stage 4
    Z3D_Texture* waterThird = nullptr;   // its stage 3 ...
    Z3D_Texture* waterFourth = nullptr;  // ... or this one when that is missing
    Z3D_Texture* third = nullptr;        // the impostor's mode-3 texture
    Z3D_Texture* sphereBackground = nullptr;
    // The terrain material's textures T0-T8 as the world viewer holds them.
    Z3D_Texture* terrain[9] = {};
    float terrainRecord[4] = {};
    float time = 0.0f, waterTime = 0.0f, terrainTime = 0.0f;
    float waterValues[4] = {};
    float waterHeight1 = 0.0f, waterHeight2 = 0.0f, waterScale = 0.0f, waterWidth = 0.0f;
    uint32_t flags = 0;
    bool paused = false;
    // The sun vector the world viewer gives (direction towards it, intensity).
    float sun[4] = {0.5f, 0.0f, 0.8660254f, 1.0f};
    // The view depth target ("engine/waterColorZ"), made when missing.
    Z3D_Texture* (*depthTexture)() = nullptr;
    // Copies the colour buffer into the sphere background target.
    void (*captureSphereBackground)() = nullptr;

    Z3D_Texture* DepthTexture() const { return depthTexture ? depthTexture() : nullptr; }
};

// Null while no world viewer exists.
extern Z3D_WorldViewerLink* g_Z3D_WorldViewerLink;
