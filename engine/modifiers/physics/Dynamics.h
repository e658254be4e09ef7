#pragma once
// The dynamics component (engine type 21): a mass with a speed, gravity, a
// traction force and per-axis linear friction, integrated exactly over each
// step, and collision shapes swept against the collision maps found through
// the sort-and-prune set 0. Each step moves the owner, answers its first
// contact by sliding or stopping and keeps the contacts as reports.

#include <cstdint>
#include <vector>

#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "world/Mdf.h"

class StreamReader;
struct SNP_Element;
struct COB_MaterialRecord;
class COB;
class Z3D_geometric;
namespace loa {
struct LoadRequest;
}

constexpr uint16_t DYN_TypeKey = 21;
constexpr uint32_t DYN_RequestCut = 0x8;  // the next step starts from the placed transform

enum DYN_Flags : uint32_t {
    DYN_NoForces = 0x1,
    DYN_LocalAxes = 0x2,
    DYN_AlwaysSearch = 0x8,
    DYN_Resting = 0x10,
    DYN_OnGround = 0x20,
    DYN_SearchSmallMoves = 0x40,
    DYN_KeepHorizontal = 0x100,
    DYN_Blocked = 0x10000000,
};

enum DYN_ReportFlags : uint32_t {
    DYN_ReportWall = 0x1,
    DYN_ReportGround = 0x2,
    DYN_ReportEdge = 0x20000000,
    DYN_ReportNoMove = 0x40000000,
    DYN_ReportFaceOverlap = 0x80000000,
};

enum DYN_ShapeKind : uint8_t { DYN_Sphere = 0, DYN_Box = 1, DYN_Ellipse = 2 };
enum DYN_ShapeFlags : uint8_t { DYN_ShapeUnscaled = 0x1, DYN_ShapeNoContact = 0x2 };

struct DYN_Shape {
    uint8_t kind = DYN_Sphere;
    uint8_t flags = 0;
    mth::Vector3 centre;
    // Sphere: radius in size[0].x; box: minimum and maximum corner; ellipse: radii in size[0].
    mth::Vector3 size[2];
};

struct DYN_Report {
    MDF* map = nullptr;
    mth::Vector3 point;
    mth::Transform transform{};
    mth::Vector3 responseNormal, contactNormal;
    float distance = 0.0f;
    int32_t triangle = 0, element = 0;
    uint32_t flags = 0;
    int32_t shape = 0;
    const COB_MaterialRecord* material = nullptr;
    const COB_MaterialRecord* soundMaterial = nullptr;
    uint32_t chosen = 0;
    int32_t next = -1;
};

// The block that Reinit resets and Clone copies, in its stored order.
struct DYN_Motion {
    float mass = 1.0f;
    float minSpeed = 0.0f, minTraction = 0.0f, timeToStop = 1.0f, stopTimer = 0.0f;
    mth::Vector3 friction;
    mth::Vector3 gravity{0.0f, 0.0f, -9.81f};
    mth::Vector3 traction;
    mth::Vector3 speed;
    uint32_t flags = 0;
};

class DYN_Dynamics : public MDF {
public:
    DYN_Dynamics() { typeKey = DYN_TypeKey; }
    ~DYN_Dynamics() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return 0x2000001; }
    void SyncToOwner() override;
    void RegisterScriptLibrary() override;
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    void OnPlacementChanged() override { RefreshZoneBox(); }
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void OnApplyChanged(uint32_t active, uint32_t second) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    int32_t AddShape(uint8_t kind);
    void RefreshZoneBox();
    // A zone in set 0 when there is none (no set, no owner: none).
    void TakeZone();
    void DropZone(bool destroy);
    void ClearReports();
    DYN_Report* AppendReport(const DYN_Report& r);
    // The n-th chosen report, newest first, whose flags share a bit with mask.
    const DYN_Report* FindChosenReport(int32_t n, uint32_t mask) const;
    // Contact search of one pass; stuck set when reports came and none could be chosen.
    DYN_Report* SearchContacts(bool firstPass, uint32_t pass, bool& stuck);
    void GatherContacts(bool firstPass, uint32_t pass, uint32_t& gatherFlags);
    void ApplyContact(const DYN_Report& r);
    mth::Vector3 ShapeCentreInOwner(const DYN_Shape& s) const;

    mth::Vector3 velocityRequest;
    uint32_t requestFlags = 0;

    SNP_Element* zone = nullptr;
    std::vector<DYN_Report> reports;
    uint32_t passStart = 0;
    uint32_t reportState = 0;  // bit 0 a wall, bit 1 a ground report chosen
    int32_t chosenHead = -1, chosenTail = -1;
    uint32_t chosenCount = 0;
    std::vector<DYN_Shape> shapes;
    std::vector<OBJ*> unCollide;
    float maxStep = 0.0f;
    float wallCosAngle = 0.5f;
    uint32_t crossable = 0;
    int32_t wallClimbGuard = 0;
    DYN_Motion motion;
    uint8_t maxRec = 5;
    uint32_t groundChosen = 0;
    bool zoneRefused = false;

private:
    void CollideMap(MDF* map, bool carry, uint32_t& gatherFlags);
    void SweepShapeInMap(uint32_t shape, MDF* map, uint32_t& gatherFlags);
    DYN_Report* Choose(uint32_t gatherFlags, bool firstPass, const mth::Vector3& savedOld);
    bool StepClimbable(COB* map, const mth::Vector3& point, const mth::Vector3& normal, const mth::Vector3& up,
                       int32_t element, int32_t triangle, float radius, const mth::Vector3& startCentre) const;
};

// Exact integration of m dv/dt = F - k v per axis (flags as the motion's).
mth::Vector3 DYN_IntegrateSpeed(const DYN_Motion& m, const mth::Transform* owner, float t);
mth::Vector3 DYN_IntegratePosition(const DYN_Motion& m, const mth::Transform* owner, float t, const mth::Vector3& p,
                                   const mth::Vector3& v);
// The turn of an off-centre shape's owner at a contact (centre at contact
// in world space, the move's direction and the speed in map space): false
// when the shape is centred or moves along the speed; otherwise the report
// becomes a ground report whose transform moves the owner until its shape
// lies at its offset's distance from the contact centre and turns it about
// the vertical so that the offset points there.
bool DYN_TurnAbout(DYN_Report& r, const DYN_Shape& s, const mth::Transform& now, const mth::Transform& before,
                   const mth::Vector3& centreWorld, const mth::Vector3& dir, const mth::Vector3& speedInMap);

// Launch speeds: for a flight time, over an apex of height h, and the fastest.
mth::Vector3 DYN_LaunchSpeedForTime(const DYN_Motion& m, const mth::Vector3& displacement, float t);
mth::Vector3 DYN_LaunchSpeedOverApex(const DYN_Motion& m, const mth::Vector3& start, const mth::Vector3& target, float h);
mth::Vector3 DYN_LaunchSpeedFastest(const DYN_Motion& m, const mth::Vector3& start, const mth::Vector3& target);

MDF* DYN_CreatePrototype();
void DYN_InstallEngineType();
// Collision maps take their zones from sort-and-prune set 0.
void DYN_InstallCollisionMapZones();
// The collision geometry a map's mesh was copied from, element for
// element: its bounding tree culls the triangles a shape is swept against.
// The program names it; without one (or a tree) every triangle is tried.
using DYN_MapGeometry = const Z3D_geometric* (*)(const COB* map);
void DYN_SetMapGeometrySource(DYN_MapGeometry source);
void* DYN_LoadModifier(loa::LoadRequest* request);
// The fields after the common header; false (logged with the key) on a
// short read or a count the payload cannot hold.
bool DYN_ReadBody(DYN_Dynamics& d, StreamReader& reader, uint16_t version, uint32_t formatWord, uint32_t key);
void DYN_RegisterLibrary();
