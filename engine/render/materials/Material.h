#pragma once

// The material base class that every registered material class derives
// from, the per-class template that names a class and resolves its shader
// effect, techniques and defines, and the template manager that finds
// classes by name and creates their materials.

#include <cstdint>

#include "core/DynArray.h"
#include "core/com/ClassManager.h"

class GrowArray;
class ResourceHeader;
namespace mth {
struct Matrix4;
}
class StreamReader;
class Z3D_MaterialTemplate;
class Z3D_Visual;
struct Z3D_PassPacket;
struct Z3D_PassPacketLayout;
struct Z3D_Texture;

struct Z3D_AlphaTestInfo {
    float threshold = 0.5f;
    const void* block = nullptr;  // the parameter block the texture belongs to
    Z3D_Texture* texture = nullptr;  // null: no alpha test
    uint8_t channel = 0;
    float uvScale = 1.0f;
};

struct Z3D_DiffuseTextureInfo {
    const void* block = nullptr;
    Z3D_Texture* texture = nullptr;
    uint32_t reserved = 0;
};

// A routine a class may keep while it builds its passes.
using Z3D_PassRoutine = void (*)();

class Z3D_Material {
public:
    static constexpr uint32_t PassSlots = 4;
    static constexpr uint32_t LayerDisabled = 0x1;
    static constexpr uint32_t NoStage = 255;

    Z3D_Material() = default;
    Z3D_Material(const Z3D_Material&) = delete;
    Z3D_Material& operator=(const Z3D_Material&) = delete;
    virtual ~Z3D_Material() { ReleasePasses(); }

    // Classes reset their own non-block parameters first.
    virtual void SetDefaults() { ReleasePasses(); }
    // Classes release their textures (when asked and the renderer exists)
    // and their UV modifiers first; the object is gone afterwards.
    virtual void Destroy(bool releaseTextures);
    virtual uint32_t GetPassCount() const { return passes[0] ? 1 : 0; }
    // Prepares (no visual), then writes each built pass and its flag mask,
    // at most capacity of them; answers how many it wrote.
    virtual uint32_t GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity);
    // True when the passes were (re)built: pass 0 missing or of another
    // material generation.
    virtual bool Prepare(const Z3D_Visual* visual);
    virtual void BuildPasses() {}
    virtual void ApplyObjectFlags(uint32_t objectFlags) { (void)objectFlags; }
    virtual uint32_t GetProvidedFlags() const { return 0; }
    virtual uint32_t GetExcludedFlags() const { return 0; }
    virtual void RegisterTextures() = 0;
    virtual void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const { (void)info; }
    virtual void GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const { (void)info; }
    // Sampler stages of the diffuse, diffuse-detail, bump, bump-detail,
    // shininess and shininess-detail textures (NoStage: none).
    virtual void GetTextureStages(uint8_t stages[6]) const;
    virtual void* GetAuxObject() const { return nullptr; }
    // The next Prepare rebuilds every built pass.
    virtual void InvalidatePasses();
    // The owner restarted: animations start again.
    virtual void Update() {}
    // Binds the class's effect and techniques on the material's first use:
    // 1 when it did so now, 0 when they were bound before (or the class
    // binds none this way).
    virtual int SetUpTechniques() { return 0; }
    // A new material of the same class with this one's parameters; null
    // when it cannot be had.
    virtual Z3D_Material* Clone(bool addReferences) const;
    // False, nothing copied, when other is of another class. Passes are
    // never shared by a copy.
    bool CopyFrom(const Z3D_Material& other, bool addReferences);
    // One loader reference on every resource CollectResources gives.
    void AddResourceRefs();
    // Appends every resource (texture object) held, as pointers; nulls are
    // skipped by the caller.
    virtual void CollectResources(GrowArray& resources) const = 0;
    virtual uint32_t GetSize() const = 0;
    virtual Z3D_MaterialTemplate& GetTemplate() const = 0;

    // Ids: a parameter group in the high 16 bits, the parameter in the low.
    // A set answers nonzero when some part of the material took the id.
    virtual float GetFloatParam(uint32_t id) const { (void)id; return -1.0f; }
    virtual int SetFloatParam(uint32_t id, float value) { (void)id; (void)value; return 0; }
    virtual int SetFloat2Param(uint32_t id, float a, float b) { (void)id; (void)a; (void)b; return 0; }
    virtual int SetFloat4Param(uint32_t id, float a, float b, float c, float d) {
        (void)id; (void)a; (void)b; (void)c; (void)d;
        return 0;
    }
    virtual int GetIntParam(uint32_t id) const { (void)id; return -1; }
    virtual int SetIntParam(uint32_t id, int value) { (void)id; (void)value; return 0; }
    uint8_t GetByteParam(uint32_t id) const { (void)id; return 255; }
    // The value travels as bytes that the class copies; no address is kept,
    // so the call may come from queued data.
    virtual int SetPointerParam(uint32_t id, const void* data, uint32_t size) {
        (void)id; (void)data; (void)size;
        return 0;
    }
    // A class that places holes by an atlas may give a further matrix for
    // a hole's second value (its tile): 1 with m written, else 0.
    virtual int GetHoleTransform(mth::Matrix4& m, uint32_t second) const {
        (void)m; (void)second;
        return 0;
    }
    // The class's stored parameters; false when the data breaks a limit or
    // ends early (the caller logs it with the key).
    virtual bool Load(StreamReader& reader, const ResourceHeader* context) = 0;

    // Releases the four passes and the pass routine; answers 1.
    int ReleasePasses();
    // The packet at index with one reference of its own (the one held there
    // before, when another, is released).
    void SetPass(uint32_t index, Z3D_PassPacket* packet);
    // The pass at index made for the layout, re-used when it fits and is
    // not shared; null (index cleared) when it cannot be had.
    Z3D_PassPacket* ReallocPass(uint32_t index, const Z3D_PassPacketLayout& layout);
    // The last step of every pass built: alpha-test texture, enabled bit,
    // generation stamp.
    static void FinishPass(Z3D_PassPacket& packet, const Z3D_Material& material);

    uint32_t flags = 0;
    uint32_t effectiveFlags = 0;
    Z3D_PassPacket* passes[PassSlots] = {};
    Z3D_PassRoutine passRoutine = nullptr;

protected:
    // Copies the class's own parameters from a material of the same class
    // (CopyFrom checked it). References are added afterwards.
    virtual void CopyParameters(const Z3D_Material& same) { (void)same; }
};

// One static object per material class. Technique and define names are the
// class's; their ids and values are found once the shader data is loaded.
class Z3D_MaterialTemplate {
public:
    static constexpr const char* Prefix = "Z3D_material_";
    static constexpr uint8_t Unresolved = 255;
    static constexpr uint8_t NoTechnique = 143;
    static constexpr uint32_t MaxTechniques = 16;
    static constexpr uint32_t MaxDefines = 64;

    // Joins the static list of templates; name tables beyond the limits
    // are cut.
    Z3D_MaterialTemplate(const char* const* techniqueNames, uint32_t techniqueCount, const char* const* defineNames,
                         uint32_t defineCount);
    Z3D_MaterialTemplate(const Z3D_MaterialTemplate&) = delete;
    Z3D_MaterialTemplate& operator=(const Z3D_MaterialTemplate&) = delete;
    virtual ~Z3D_MaterialTemplate();

    virtual void Init() { effectId = Unresolved; }
    virtual void Shutdown() {}
    // Effect, then techniques and defines in the class's order; nothing for
    // classes without an effect.
    virtual void ResolveShaders();
    // "Z3D_material_" and the class name.
    virtual const char* GetClassName() const = 0;
    virtual const char* GetDisplayName() const = 0;
    // Null when the memory cannot be had.
    virtual Z3D_Material* CreateMaterial() const = 0;
    virtual uint32_t GetCategory() const { return 0x10; }
    virtual const char* GetEffectFile() const { return nullptr; }

    uint8_t Technique(uint32_t i) const { return i < techniqueCount_ ? techniques_[i] : NoTechnique; }
    uint64_t Define(uint32_t i) const { return i < defineCount_ ? defines_[i] : 0; }
    uint32_t TechniqueCount() const { return techniqueCount_; }
    uint32_t DefineCount() const { return defineCount_; }

    uint8_t effectId = Unresolved;

    // The templates made before main, in construction order.
    static Z3D_MaterialTemplate* First();
    Z3D_MaterialTemplate* Next() const { return next_; }

protected:
    // The define values in the effect effectId names.
    void ResolveDefines();

private:
    const char* const* techniqueNames_;
    const char* const* defineNames_;
    uint32_t techniqueCount_, defineCount_;
    uint8_t techniques_[MaxTechniques];
    uint64_t defines_[MaxDefines] = {};
    Z3D_MaterialTemplate* next_ = nullptr;
};

class Z3D_MatTemplateManager final : public com::Object {
public:
    static constexpr const char* ClassName = "Z3D_MatTemplateManager";
    static constexpr const char* InterfaceName = "Z3D_MatTemplateManager_Interface";
    static constexpr uint32_t FirstCapacity = 20;
    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    // Adopts the static list of templates (each one's Init runs).
    Z3D_MatTemplateManager();
    ~Z3D_MatTemplateManager() override;

    // Appends and initialises; false when the array cannot grow.
    bool Register(Z3D_MaterialTemplate* t);
    // The short class name or the full one, in any letter case.
    Z3D_MaterialTemplate* FindTemplate(const char* className) const;
    // Null when no class has that name or the memory cannot be had.
    Z3D_Material* CreateMaterial(const char* className) const;
    uint32_t GetCount() const { return templates_.Count(); }
    Z3D_MaterialTemplate* GetAt(uint32_t index) const { return index < templates_.Count() ? templates_[index] : nullptr; }
    // Every template still unresolved looks up its shaders.
    void ResolveAll();

private:
    DynArray<Z3D_MaterialTemplate*> templates_;
};

// The published manager, or null.
Z3D_MatTemplateManager* Z3D_GetMatTemplateManager();
// Publishes a new manager unless one is published already; false when none
// can be had.
bool Z3D_PublishMatTemplateManager();
// Destroys the manager published by Z3D_PublishMatTemplateManager (one the
// service shut-down destroyed already is left alone) and clears its record.
void Z3D_ReleaseMatTemplateManager();
