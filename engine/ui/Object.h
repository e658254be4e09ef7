#pragma once
// The UI movie engine type (56, ".vsk"): a resource that fills the
// manager's movie table and makes the screen players (mode 1) or places
// one movie on a visual in the world (mode 2); and the host objects the kit
// asks for while it plays (data, textures and gradients by name or key).

#include <cstdint>
#include <vector>

#include "ui/kit/Kit.h"
#include "world/Mdf.h"

class VSK_Player;
class WOR_DataReader;
class Z3D_MoviePlane;
struct Z3D_Texture;
namespace mth {
struct Vector3;
}
namespace loa {
struct LoadRequest;
}

constexpr uint16_t VSK_TypeKey = 56;

class VSK_Object final : public MDF {
public:
    VSK_Object();
    ~VSK_Object() override;

    void Reinit() override;
    void RegisterScriptLibrary() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    uint32_t GetRequirements() override { return visual ? 0x400003u : 0x400001u; }
    // A world movie's plate follows its owner: placed, filed with the
    // visibility manager while the owner is visible.
    void Refresh(int32_t flags) override;
    BoundingVolume* GetBoundingVolume() override;
    Z3D_Visual* GetVisual() override;

    // The visual that shows the movie (mode 2), made for an object with an
    // owner; none for one without.
    Z3D_MoviePlane* VisualOrSelf() { return visual; }
    void SetOpaque(bool opaque) { opaqueVisual = opaque; }
    // The plate's draw callback (user data: the object): draws the bound
    // player when its movie's slot is active.
    static void DrawOnPlate(void* object, void* argument);

    // Reads the resource after its common header; false when it is damaged.
    bool ReadBody(WOR_DataReader& r, uint32_t dataVersion, bool hasOwner);

    Z3D_MoviePlane* visual = nullptr;
    uint8_t mode = 0;
    uint8_t ownerFlag = 0;
    uint8_t holdsManager = 0;
    bool opaqueVisual = false;
    uint32_t descriptionKey = 0;
    uint32_t movieKey = 0xFFFFFFFFu;
    VSK_Player* boundPlayer = nullptr;
    uint32_t logVerbosity = 0;

private:
    bool ReadOldLayout(WOR_DataReader& r, bool hasOwner);
    bool ReadPlate(WOR_DataReader& r);
    // Unfiled first: the visibility manager must not keep it.
    void DropVisual();
    bool ReadTable(WOR_DataReader& r, uint32_t dataVersion);
};

// Stage pixels to world (column vectors, row-major storage) on a plate: the
// stage of w x h pixels fitted into the plate's width and height, centred
// on it, drawn on the face toward the eye so that it reads correctly from
// either side. False while the plate has no size of its own.
bool VSK_StageOnPlate(const Z3D_MoviePlane& plate, uint32_t stageWidth, uint32_t stageHeight, const mth::Vector3& eye,
                      float out[16]);

MDF* VSK_CreatePrototype();
void* VSK_LoadCallback(loa::LoadRequest* request);

// ---- host objects ----
class VSK_DataObject final : public vesk::HostResource {
public:
    ~VSK_DataObject() override;
    // A name of hexadecimal digits only is the key; any other goes through
    // the key map. -1 for a name of 64 characters or more.
    void Load(int32_t& result, const char* name) override;
    // Copies min(size, length) bytes.
    void Read(int32_t& result, void* destination, uint32_t size, uint32_t& count) override;
    void Size(int32_t& result, uint32_t& size) override;
    bool loaded = false;
    uint32_t key = 0;
    std::vector<uint8_t> bytes;
};

class VSK_TextureObject final : public vesk::HostTexture {
public:
    ~VSK_TextureObject() override;
    bool IsComplete() override;
    bool HasFailed() override { return false; }
    void Load(int32_t& result, const char* name) override;
    void* RenderTexture() override;
    Z3D_Texture* texture = nullptr;
    uint32_t key = 0;
};

// A gradient's texture: sized by the kit, its one level rendered by the
// kit (bytes B, G, R, A) and uploaded; made by code, not by the loader.
class VSK_GradientObject final : public vesk::HostGradient {
public:
    ~VSK_GradientObject() override;
    void Build(int32_t& result, const vesk::GradientDescriptor& descriptor) override;
    void* RenderTexture() override;
    Z3D_Texture* texture = nullptr;
};

// The engine's host services (the kit's creation and release slots).
vesk::HostServices& VSK_GetHostServices();
// Whether a name is made of hexadecimal digits only (and its value).
bool VSK_ParseHexName(const char* name, uint32_t& key);
