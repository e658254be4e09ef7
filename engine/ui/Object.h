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
class VSK_WorldVisual;
class WOR_DataReader;
struct Z3D_Texture;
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

    // The visual that shows the movie (mode 2), made for an object with an
    // owner; none for one without.
    VSK_WorldVisual* VisualOrSelf() { return visual; }
    void SetOpaque(bool opaque);
    // The visual follows the owner's place (main thread).
    void PlaceVisual();

    // Reads the resource after its common header; false when it is damaged.
    bool ReadBody(WOR_DataReader& r, uint32_t dataVersion, bool hasOwner);

    VSK_WorldVisual* visual = nullptr;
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
    bool ReadTable(WOR_DataReader& r, uint32_t dataVersion);
};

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

class VSK_GradientObject final : public vesk::HostObject {
public:
    Z3D_Texture* texture = nullptr;
};

// The engine's host services (the kit's creation and release slots).
vesk::HostServices& VSK_GetHostServices();
// Whether a name is made of hexadecimal digits only (and its value).
bool VSK_ParseHexName(const char* name, uint32_t& key);
