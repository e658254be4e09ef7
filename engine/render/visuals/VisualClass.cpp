/*
 * Keeps the process-wide list of class records and the manager built from it. Constructing a
 * record enters it in the list; a manager made later copies the pointers into its own array,
 * writes each record's typeIndex and answers lookups and resource creation from that copy. A
 * record constructed after the manager reaches it only through Register. The manager keeps plain
 * pointers, so records must outlive its use of them.
 */
#include "render/visuals/VisualClass.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/materials/ClassNameLookup.h"
#include "render/device/RendererServices.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/EffectVisual.h"
#include "render/visuals/MeshListVisual.h"
#include "render/visuals/ParticleVisual.h"
#include "render/visuals/TrailVisual.h"
#include "render/visuals/VisualTypes.h"

namespace {

// Static data, zero before any constructor runs.
Z3D_VisualClass* g_visualClasses[Z3D_MaxVisualClasses];
uint32_t g_visualClassCount;

// The base constructor enters the record in the list before the names are filled in. That works
// because registering stores only the pointer; reading a name at that moment would find it unset.
template <typename Resource>
class TypeRecord final : public Z3D_VisualClass {
public:
    // The names are copied, cut to the lookup bound.
    TypeRecord(const char* className, const char* displayName) {
        // Holds 63 characters and the terminator; snprintf cuts a longer name and still terminates
        // it.
        std::snprintf(className_, sizeof className_, "%s", className);
        std::snprintf(displayName_, sizeof displayName_, "%s", displayName);
    }
    const char* GetClassName() const override { return className_; }
    const char* GetDisplayName() const override { return displayName_; }
    Z3D_VisualResource* Create() const override { return Z3D_NewVisualResource<Resource>(); }

private:
    char className_[Z3D_VisualManager::MaxNameLength + 1];
    char displayName_[Z3D_VisualManager::MaxNameLength + 1];
};

// The ten types, in the order that gives them their indices. They live in
// this file so that every program using the manager has them registered.
TypeRecord<Z3D_geometric> g_geometricClass("Z3D_geometric", "Geometric visual");
// Objects in one file are constructed in the order they are written, so moving one of these lines
// changes the typeIndex of its neighbours.
TypeRecord<Z3D_ShaftVisual> g_shaftClass("Z3D_ShaftVisual", "Shaft visual");
TypeRecord<Z3D_TRG> g_trailClass("Z3D_TRG", "Trail visual");
TypeRecord<Z3D_PARticule> g_particleClass("Z3D_PARticule", "Particule visual");
TypeRecord<Z3D_MeshList> g_meshListClass("Z3D_MeshList", "Mesh list visual");
TypeRecord<Z3D_lod> g_lodClass("Z3D_lod", "Lod visual");
TypeRecord<Z3D_SpriteList> g_spriteListClass("Z3D_SpriteList", "Sprite list visual");
TypeRecord<Z3D_Ocean> g_oceanClass("Z3D_Ocean", "Ocean visual");
TypeRecord<Z3D_EFFects> g_effectClass("Z3D_EFFects", "Effect visual");
TypeRecord<Z3D_Tolm_Terrain> g_terrainClass("Z3D_Tolm_Terrain", "Tolm_Terrain visual");

}  // namespace

Z3D_VisualClass::Z3D_VisualClass() { Z3D_RegisterVisualClass(this); }

// A record refused by a full list is not found here, and nothing changes.
Z3D_VisualClass::~Z3D_VisualClass() {
    for (uint32_t i = 0; i < g_visualClassCount; ++i)
        if (g_visualClasses[i] == this) {
            // Closes the gap so that the list stays packed and in order: removing B from A, B, C
            // leaves A, C and a null third slot, with a count of 2.
            std::copy(g_visualClasses + i + 1, g_visualClasses + g_visualClassCount, g_visualClasses + i);
            g_visualClasses[--g_visualClassCount] = nullptr;
            return;
        }
}

// The base constructor ignores the answer, so a refused record still exists and can create
// resources, but a manager made from the list does not know it.
bool Z3D_RegisterVisualClass(Z3D_VisualClass* record) {
    if (g_visualClassCount >= Z3D_MaxVisualClasses) {
        std::fprintf(stderr, "[Render] visual class list full (%u): a class is not registered\n", Z3D_MaxVisualClasses);
        return false;
    }
    g_visualClasses[g_visualClassCount++] = record;
    return true;
}

uint32_t Z3D_VisualClassCount() { return g_visualClassCount; }

Z3D_VisualClass* Z3D_VisualClassAt(uint32_t position) {
    return position < g_visualClassCount ? g_visualClasses[position] : nullptr;
}

// Takes the count as it stands now; records that join the list later are not seen.
Z3D_VisualManager::Z3D_VisualManager() : Z3D_VisualManager(g_visualClasses, g_visualClassCount) {}

// Register refuses a null without using up a number: from A, null, B the manager numbers A as 0
// and B as 1.
Z3D_VisualManager::Z3D_VisualManager(Z3D_VisualClass* const* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Register(records[i]);
}

bool Z3D_VisualManager::Register(Z3D_VisualClass* c) {
    if (c == nullptr || count_ >= Z3D_MaxVisualClasses) return false;
    classes_[count_] = c;
    // The index is set before OnRegister runs, so an override can rely on it. Numbers end at 49,
    // which fits the byte and never meets NoIndex (0xFF).
    c->typeIndex = static_cast<uint8_t>(count_++);
    c->OnRegister();
    return true;
}

Z3D_VisualClass* Z3D_VisualManager::FindClass(const char* name) const {
    // The lookup asks for names by position and answers with a position, negative for no match.
    // The positions are those of this manager's array, not of the process-wide list.
    const int32_t i = Z3D_FindClassName(name, "Z3D_", MaxNameLength, count_,
                                        [this](uint32_t k) { return classes_[k]->GetClassName(); });
    return i < 0 ? nullptr : classes_[i];
}

Z3D_VisualResource* Z3D_VisualManager::CreateResource(const char* name) const {
    const Z3D_VisualClass* c = FindClass(name);
    // Null covers two cases the caller cannot tell apart: no type of that name, or a type whose
    // resource could not be allocated.
    return c ? c->Create() : nullptr;
}

com::ClassRecord* Z3D_VisualManager::ClassRecord() { return Z3D_ServiceClassRecord<Z3D_VisualManager>(); }

namespace {
Z3D_RendererService<Z3D_VisualManager> g_visualManager;
}

Z3D_VisualManager* Z3D_GetVisualManager() { return g_visualManager.Find(); }

bool Z3D_PublishVisualManager() { return g_visualManager.Publish(); }

void Z3D_ReleaseVisualManager() { g_visualManager.Release(); }

// The records are hidden in this file's unnamed namespace, so the types' Record methods are
// defined here, where they can be reached. The address returned is the same on every call.
const Z3D_VisualClass* Z3D_geometric::Record() { return &g_geometricClass; }
const Z3D_VisualClass* Z3D_ShaftVisual::Record() { return &g_shaftClass; }
const Z3D_VisualClass* Z3D_TRG::Record() { return &g_trailClass; }
const Z3D_VisualClass* Z3D_PARticule::Record() { return &g_particleClass; }
const Z3D_VisualClass* Z3D_MeshList::Record() { return &g_meshListClass; }
const Z3D_VisualClass* Z3D_lod::Record() { return &g_lodClass; }
const Z3D_VisualClass* Z3D_SpriteList::Record() { return &g_spriteListClass; }
const Z3D_VisualClass* Z3D_Ocean::Record() { return &g_oceanClass; }
const Z3D_VisualClass* Z3D_EFFects::Record() { return &g_effectClass; }
const Z3D_VisualClass* Z3D_Tolm_Terrain::Record() { return &g_terrainClass; }
