/*
 * Builds the registry that maps an engine type number to its strings, flags and prototype.
 * Factories are installed first, then ViD_RegisterEngineTypes walks kTypes and makes a prototype
 * per row from the installed factory, else the built-in one, else as a bare MDF. Script libraries
 * come after that, since they are registered through the prototypes. Lookups read g_records by
 * number or by index until ViD_DestroyEngineTypes deletes the prototypes and frees the array.
 */
#include "world/EngineTypes.h"

#include <array>
#include <new>
#include <type_traits>

#include "anim/animation/Lips.h"
#include "core/SortedArray.h"
#include "modifiers/physics/MdfLibrary.h"
#include "world/Events.h"
#include "world/Gizmo.h"
#include "world/GridManager.h"
#include "world/GroupType.h"
#include "world/Mdf.h"
#include "world/Replication.h"
#include "world/ObjectTable.h"
#include "world/SavePos.h"
#include "world/Skeleton.h"
#include "world/TextList.h"

namespace {

// One row of kTypes, filled by position, so the field order here must match the columns below.
// Registration copies the values into a ViD_EngineTypeRecord and adds the prototype.
struct TypeRow {
    uint32_t number;
    const char* id;
    const char* code;
    const char* display;
    const char* ext;
    const char* category;
    uint32_t typeFlags;
    int32_t listOrder;
};

// Rows stand in ascending number order, but the number is no index: 12 has no row, so type 13 sits
// at index 12. A row's number must stay below kMaxTypeNumber, because registration indexes
// g_factories with it unchecked.
constexpr TypeRow kTypes[] = {
    {0, "ViD_ENGTYPE_SCRipt", "SCR", "Script", ".ins", "!!!", 13, 65},
    {1, "ViD_ENGTYPE_DesignStrucT", "DST", "Design Struct", ".dst", "Data", 9, 23},
    {2, "ViD_ENGTYPE_MeSSaGe", "MSSG", "Message", ".msg", "Data", 8, 83},
    {3, "ViD_ENGTYPE_VISual", "VIS", "Visual", ".vii", "Graphic", 9, 133},
    {4, "ViD_ENGTYPE_GRouP", "GRP", "Group", ".igr", "Data", 9, 61},
    {5, "ViD_ENGTYPE_NETwork", "NET", "Network", ".net", "Data", 8, 86},
    {6, "ViD_ENGTYPE_SKeLeton", "SKL", "Skeleton", ".skl", "Animation", 13, 103},
    {7, "ViD_ENGTYPE_TBL", "TBL", "Object Table", ".tbl", "Animation", 13, 119},
    {8, "ViD_ENGTYPE_TeXTs", "TXT", "Text List", ".txt", "Data", 1, 130},
    {9, "ViD_ENGTYPE_LIGht", "LIG", "Light", ".lig", "Gfx", 9, 70},
    {10, "ViD_ENGTYPE_PARticule", "PAR", "Particules", ".par", "Gfx", 9, 92},
    {11, "ViD_ENGTYPE_Flexi", "Flexi", "Flexi", ".tsr", "Physic", 9, 126},
    {13, "ViD_ENGTYPE_EVEnts", "EVE", "Events", ".eve", "Animation", 9, 31},
    {14, "ViD_ENGTYPE_ANImation", "ANI", "Animation", ".ani", "Animation", 9, 5},
    {15, "ViD_ENGTYPE_ACTions", "ACT", "Actions", ".aci", "Animation", 9, 0},
    {16, "ViD_ENGTYPE_LOOkat", "LOO", "LookAt", ".loo", "Graphic", 9, 75},
    {17, "ViD_ENGTYPE_DUMMY", "MDF", "---", "---", "---", 2048, -1},
    {18, "ViD_ENGTYPE_EFFects", "EFF", "Gfx Misc", ".gfx", "Gfx", 9, 45},
    {19, "ViD_ENGTYPE_ZDE", "ZDE", "Event Zone", ".zde", "Data", 9, 140},
    {20, "ViD_ENGTYPE_COB", "COB", "Colmap", ".coi", "Data", 9, 17},
    {21, "ViD_ENGTYPE_DYNamic", "DYN", "Dynamic", ".dyn", "Physic", 4105, 24},
    {22, "ViD_ENGTYPE_SoundBank", "SNK", "Sound", ".skm", "Sound", 9, 104},
    {23, "ViD_ENGTYPE_SoundFx", "SNF", "Sound Area", ".snf", "Sound", 8, 111},
    {24, "ViD_ENGTYPE_ViewPoint", "VP", "ViewPoint", ".vp", "Graphic", 9, 134},
    {25, "ViD_ENGTYPE_NOX", "NOX", "Novodex", ".nox", "Physic", 8201, 87},
    {26, "ViD_ENGTYPE_Constraint", "CON", "Constraint", ".con", "Physic", 9, 18},
    {27, "ViD_ENGTYPE_LIPs", "LIP", "Lips", ".lip", "Animation", 9, 72},
    {28, "ViD_ENGTYPE_GlobalGizmo", "GG", "Global Gizmo", ".gg", "Graphic", 9, 46},
    {31, "ViD_ENGTYPE_LocalGizmo", "LG", "Local Gizmo", ".lg", "Graphic", 9, 68},
    {35, "ViD_ENGTYPE_OCCluder", "OCC", "Occluder", ".occ", "Graphic", 9, 89},
    {36, "ViD_ENGTYPE_GZone", "GZ", "Global Zone", ".gzn", "Graphic", 9, 51},
    {37, "ViD_ENGTYPE_SavePos", "SP", "Save Pos", ".sp", "Graphic", 9, 115},
    {39, "ViD_ENGTYPE_TRailGenerator", "TRG", "Trail Generator", ".trg", "Gfx", 9, 124},
    {40, "ViD_ENGTYPE_RenDerParams", "RDP", "Render Parameters", ".rdp", "Gfx", 10, 94},
    {41, "ViD_ENGTYPE_SoundLinker", "SNL", "Sound Linker", ".snl", "Sound", 8, 113},
    {42, "ViD_ENGTYPE_VIsualFarm", "VIF", "Visual Farm", ".vif", "Graphic", 9, 132},
    {44, "ViD_ENGTYPE_GRId", "GRI", "Grid", ".gri", "Data", 8202, 49},
    {45, "ViD_ENGTYPE_REPlication", "REP", "Online replication", ".rep", "Data", 9, 95},
    {52, "ViD_ENGTYPE_CAMera", "CAM", "Camera", ".cam", "Graphic", 9, 9},
    {53, "ViD_ENGTYPE_GraphicBV", "GBV", "Graphic BV", ".gbv", "Graphic", 9, 43},
    {55, "ViD_ENGTYPE_TOLm_GriDManager", "TOLGDM", "Tolm-Terrain", ".tgm", "Graphic", 9, 22},
    {56, "ViD_ENGTYPE_VESk", "VSK", "VESk", ".vsk", "Graphic", 8, 37},
    {57, "ViD_ENGTYPE_SoundPrefetch", "SDP", "Sound Prefetch", ".sdp", "Sound", 9, 99},
    {69, "ViD_ENGTYPE_AINATIVE", "AI", "AInative", ".ai", "AI", 8, 4},
    {79, "ViD_ENGTYPE_State", "StateMdf", "State", ".stm", "Animation", 9, 146},
};
// Adding or removing a row means changing ViD_EngineTypeCount as well, or the build stops here.
static_assert(std::size(kTypes) == ViD_EngineTypeCount);

constexpr uint32_t kMaxTypeNumber = 128;
std::array<ViD_PrototypeFactory, kMaxTypeNumber> g_factories{};

// Keyed by type number; filled in ascending order, searched by halving.
SortedArray g_records;
static_assert(std::is_trivially_copyable_v<ViD_EngineTypeRecord>, "records are stored as bytes");
constexpr uint32_t kRegistryGrowth = 100;

// Does not check the index itself; callers keep it below g_records.Count().
ViD_EngineTypeRecord* RecordAt(uint32_t index) {
    return static_cast<ViD_EngineTypeRecord*>(g_records.GetPayload(index));
}

// Types built with the engine; an installed factory takes precedence.
struct BuiltInType {
    uint32_t number;
    ViD_PrototypeFactory factory;
};
constexpr BuiltInType kBuiltIn[] = {
    {4, GRP_CreatePrototype}, {6, SKL_NewPrototype},  {7, TBL_CreatePrototype}, {8, TXT_NewPrototype},
    {13, EVE_CreatePrototype}, {27, LIP_CreatePrototype}, {28, GG_CreatePrototype}, {31, LG_CreatePrototype},
    {37, SP_CreatePrototype},
    {55, TOLGDM_CreatePrototype}, {45, REP_CreatePrototype},
};

// Null for a number not in the list, such as 9, which then gets a bare MDF unless a factory was
// installed.
ViD_PrototypeFactory BuiltInFactory(uint32_t number) {
    for (const BuiltInType& b : kBuiltIn)
        if (b.number == number) return b.factory;
    return nullptr;
}

MDF* MakeBarePrototype(uint32_t number) {
    MDF* p = new (std::nothrow) MDF;
    // One class stands in for many types here, so the number has to be stamped on the instance.
    if (p) p->typeKey = static_cast<uint16_t>(number);
    return p;
}

}  // namespace

// Numbers from 128 up are ignored. Setting null returns the type to its built-in factory or a bare
// MDF. A change made after registration does not touch the prototype already made.
void ViD_SetEngineTypeFactory(uint32_t typeNumber, ViD_PrototypeFactory factory) {
    if (typeNumber < kMaxTypeNumber) g_factories[typeNumber] = factory;
}

ViD_PrototypeFactory ViD_GetEngineTypeFactory(uint32_t typeNumber) {
    return typeNumber < kMaxTypeNumber ? g_factories[typeNumber] : nullptr;
}

void ViD_RegisterEngineTypes() {
    if (g_records.Count() != 0) return;  // once per kernel
    if (!g_records.Init(sizeof(ViD_EngineTypeRecord), kRegistryGrowth, true)) return;
    for (const TypeRow& row : kTypes) {
        // componentOrder has no column in the table and keeps its default of 255.
        ViD_EngineTypeRecord rec;
        rec.typeNumber = row.number;
        rec.idString = row.id;
        rec.code = row.code;
        rec.displayName = row.display;
        rec.extension = row.ext;
        rec.category = row.category;
        rec.typeFlags = row.typeFlags;
        rec.listOrder = row.listOrder;
        rec.reserved = row.number == 45 ? 1 : -1;
        ViD_PrototypeFactory f = g_factories[row.number] ? g_factories[row.number] : BuiltInFactory(row.number);
        // The fallback stays a bare MDF whatever is installed.
        rec.prototype = (f && row.number != ViD_FallbackEngineType) ? f() : MakeBarePrototype(row.number);
        // A record that was not inserted leaves its prototype without an owner, so it is deleted
        // here; after a failed allocation the pointer is null and the delete does nothing.
        if (!g_records.Insert(row.number, &rec)) delete rec.prototype;
    }
}

// Needs the registry filled: on an empty one just the MDF library is registered. A type whose
// prototype could not be allocated is skipped.
void ViD_RegisterEngineTypeLibraries() {
    MDF_RegisterLibrary();
    for (uint32_t i = 0; i < g_records.Count(); ++i)
        if (MDF* p = RecordAt(i)->prototype) p->RegisterScriptLibrary();
}

void ViD_DestroyEngineTypes() {
    // The records are plain bytes with no destructor that would free a prototype, so the
    // prototypes go before the array that holds the only pointers to them.
    for (uint32_t i = 0; i < g_records.Count(); ++i) {
        ViD_EngineTypeRecord* rec = RecordAt(i);
        delete rec->prototype;
        rec->prototype = nullptr;
    }
    g_records.Free();
}

const ViD_EngineTypeRecord* ViD_FindEngineTypeExact(uint32_t typeNumber) {
    return static_cast<const ViD_EngineTypeRecord*>(g_records.Find(typeNumber));
}

// Number 12 has no row, so asking for it here gives record 17, while the exact lookup gives null.
const ViD_EngineTypeRecord* ViD_FindEngineType(uint32_t typeNumber) {
    const ViD_EngineTypeRecord* rec = ViD_FindEngineTypeExact(typeNumber);
    return rec ? rec : ViD_FindEngineTypeExact(ViD_FallbackEngineType);
}

uint32_t ViD_EngineTypeRecordCount() { return g_records.Count(); }

// Counts records, not type numbers: with the whole table registered the range is 0 to 44, although
// the highest type number is 79.
const ViD_EngineTypeRecord* ViD_EngineTypeAt(uint32_t index) {
    return index < g_records.Count() ? RecordAt(index) : nullptr;
}
