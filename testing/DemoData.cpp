#include "testing/DemoData.h"
#include "testing/ScriptKeySample.h"
#include "testing/ScriptMessageSample.h"

#include <map>
#include <utility>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/ScriptSamples.h"
#include "testing/TypeBuilder.h"
#include "testing/WorldBuilder.h"

namespace qeltest {
namespace {

// Keys of the demo resources. 0x0001xxxx: common resources; the top byte
// marks the kind of the world's resources (objects 2, lists 3, components
// 6, skeleton data 7, text entries 0x0A, text lists 0x0B).
namespace key {
constexpr uint32_t kWelcomeText = 0x00010001;
constexpr uint32_t kWelcomeLink = 0x00010002;
constexpr uint32_t kSwapTable = 0x00010003;
constexpr uint32_t kAlternateText = 0x00010004;
constexpr uint32_t kDemoWorld = 0x00100000;  // key of the world container
constexpr uint32_t kWorldNote = 0x00100001;
constexpr uint32_t kDemoComponents = 0x00200002;   // the world's component list
constexpr uint32_t kFirstDemoObject = 0x02000001;  // world objects: top byte 2
constexpr uint32_t kDemoObjectCount = 4;
constexpr uint32_t kFirstBone = 0x02000011;    // bone objects of the skeleton
constexpr uint32_t kFirstMember = 0x02000021;  // members of the group
constexpr uint32_t kTemplate = 0x02000031;     // the object table's template
constexpr uint32_t kTemplateList = 0x03000001;
constexpr uint32_t kComponent = 0x06000000;  // + the component's type number
constexpr uint32_t kShapeTable = 0x06000100;
constexpr uint32_t kGizmoList = 0x06000101;
constexpr uint32_t kSkeletonData = 0x07000001;
constexpr uint32_t kFirstScriptPart = 0x08000001;  // the script's model and parts
constexpr uint32_t kTextEntry = 0x0A000001;
constexpr uint32_t kTextList = 0x0B000001;
// No track-list reader is installed in the program yet: the key is kept,
// nothing is loaded under it.
constexpr uint32_t kTrackList = 0x0D000001;
constexpr uint32_t kArmName = 0x00000102;  // the arm bone's name key
// The script that sends itself a message each frame, on the second object.
constexpr uint32_t kMessageScript = 0x06000200;
constexpr uint32_t kMessageScriptParts = 0x0E000001;
// The script that answers the space bar, on the third object.
constexpr uint32_t kKeyScript = 0x06000201;
constexpr uint32_t kKeyScriptParts = 0x0E000011;
// The landscape: the object carrying the grid manager, and its component.
constexpr uint32_t kLandscapeObject = 0x02000041;
constexpr uint32_t kGridManager = 0x06000037;
}  // namespace key

struct DemoData {
    std::string name = "QelDemo";
    uint32_t number = 1;
    ContainerBuilder common;
    std::map<std::pair<uint32_t, uint32_t>, ContainerBuilder> containers;  // {kind, key}

    ContainerBuilder& Container(uint32_t kind, uint32_t containerKey) { return containers[{kind, containerKey}]; }
    ContainerBuilder& World() { return Container(kKindWorld, key::kDemoWorld); }
};

// A resource holding one length-prefixed text.
Bytes TextResource(const std::string& text) { return ResourceBuilder().String(text).Build(); }

void AddTexts(DemoData& d) {
    d.common.Add(key::kWelcomeText, "welcome.txt", TextResource("Welcome to the Qel demo data."));
    d.common.Add(key::kAlternateText, "welcome_alt.txt", TextResource("Swapped welcome text."));
}

// A ".link" entry: requests of the link key load its target under the link key.
void AddLinks(DemoData& d) { d.common.Add(key::kWelcomeLink, "welcome.link", LinkResource(key::kWelcomeText)); }

// A "SwapRef" table; it applies when the configuration sets BIG_SwapKey to its key.
void AddSwapTable(DemoData& d) {
    d.common.Add(key::kSwapTable, "demo.swapref", SwapRefResource({{key::kWelcomeText, key::kAlternateText}}));
}

// The target-configuration text, read at start-up. "-cfg-define DEMO_SWAP"
// turns the swap table on; "-cfg-target Bare" leaves the project unnamed.
void AddConfiguration(DemoData& d) {
    d.common
        .AddText(demo::kConfigText, "demo.cfg",
                 "// Demo target configuration: one directive or \"name = value\" a line.\n"
                 "CFG_Target = Demo\n"
                 "begintarget Demo\n"
                 "ProjectID = TOLM\n"
                 "endtarget\n"
                 "ifdef DEMO_SWAP\n"
                 "BIG_SwapKey = 0x00010003\n"
                 "endif\n")
        .ConfigKey(demo::kConfigText);
}

// The world's own container, opened while the world loads. World files go here.
void AddWorldContainer(DemoData& d) { d.World().Add(key::kWorldNote, "note.txt", TextResource("Demo world container.")); }

constexpr uint32_t ComponentKey(uint16_t type) { return key::kComponent + type; }

void AddObject(DemoData& d, uint32_t objectKey, const ObjectFileLayout& object, const std::string& name) {
    d.World().Add(objectKey, name + ".obj", ObjectFile(object));
}

// One component of each engine type for the row's first object, with the
// resources each one loads: text list and entry, skeleton data and its bone
// objects, template list and shape table (a shape on the skeleton's arm),
// group members, saved positions and gizmos over the row's objects.
void AddComponents(DemoData& d, const std::vector<uint32_t>& row) {
    ContainerBuilder& c = d.World();

    TextEntryLayout entry;
    entry.languages = {{u"Hello from the demo world.", 0, 0, 0}};
    c.Add(key::kTextEntry, "hello.txe", TextEntryFile(entry));
    c.Add(key::kTextList, "demo.txl", TextListFile({{key::kTextEntry, 0}}));
    c.Add(ComponentKey(8), "demo.txt", TextComponentFile({key::kTextList}, {}));

    SkeletonLayout skeleton;
    for (uint32_t i = 0; i < 2; ++i) {
        SkeletonBone bone;
        bone.objectKey = key::kFirstBone + i;
        bone.channel = uint16_t(i);
        bone.nameKey = 0x101 + i;
        bone.name = i == 0 ? "root" : "arm";
        if (i > 0) bone.parent = 0, bone.position[0] = 1.0f;
        skeleton.bones.push_back(bone);
        AddObject(d, bone.objectKey, ObjectFileLayout{}, "bone" + std::to_string(i));
    }
    skeleton.matrixSets = {{{1, 3}, {2, 1}}};
    c.Add(key::kSkeletonData, "demo.skd", SkeletonDataFile(skeleton));
    c.Add(ComponentKey(6), "demo.skl", SkeletonComponentFile(key::kSkeletonData, 0));

    AddObject(d, key::kTemplate, ObjectFileLayout{}, "template");
    c.Add(key::kTemplateList, "templates.wol", typesb::ObjectListFile({{key::kTemplate, 3}}));
    typesb::ShapeEntry onArm;
    onArm.bone = key::kArmName, onArm.second = 9, onArm.object = 3;
    typesb::ShapeTableLayout shapes;
    shapes.shapes = {{"holding", {onArm}}};
    c.Add(key::kShapeTable, "demo.tbs", typesb::ShapeTableFile(shapes));
    c.Add(ComponentKey(7), "demo.tbl", typesb::TableComponentFile(key::kTemplateList, key::kShapeTable, 1, 0));

    typesb::EventsLayout events;
    events.trackListKey = key::kTrackList;
    events.objects = {row[1], row[2]};
    events.labels = {{1.0f, 0xAA}};
    c.Add(ComponentKey(13), "demo.eve", typesb::EventsFile(events));

    typesb::GroupLayout group;
    for (uint32_t i = 0; i < 2; ++i) {
        ObjectFileLayout member;
        member.position[2] = 3.0f + float(i);
        AddObject(d, key::kFirstMember + i, member, "member" + std::to_string(i));
        group.members.push_back(key::kFirstMember + i);
    }
    c.Add(ComponentKey(4), "demo.igr", typesb::GroupFile(group));

    typesb::SavePosLayout positions;
    positions.skeletonKey = key::kSkeletonData;
    positions.objects = {row[3]};
    positions.lists = {{"start", {{row[1], 2.0f}, {row[2], 4.0f}}}};
    c.Add(ComponentKey(37), "demo.sp", typesb::SavePosFile(positions));

    typesb::LocalGizmoLayout local;
    local.headerVersion = 3;
    local.listKey = key::kGizmoList;
    c.Add(key::kGizmoList, "demo.lgl", typesb::GizmoListFile({{row[1], 0}, {row[2], 1}}));
    c.Add(ComponentKey(31), "demo.lg", typesb::LocalGizmoFile(local));
    c.Add(ComponentKey(28), "demo.gg", typesb::GlobalGizmoFile(1));

    for (const script::ScriptPart& p : script::CounterScript(ComponentKey(0), key::kFirstScriptPart))
        c.Add(p.key, p.name, p.bytes);
}

// The simulated landscape: an object of its own with a grid-manager
// component, whose loading makes the simulation's world.
void AddLandscape(DemoData& d, WorldFileLayout& world) {
    d.World().Add(key::kGridManager, "landscape.tgm",
                  typesb::GridManagerFile(17, {0.25f, 0.25f, 1.1f, 1.1f, 1.1f, 0.25f}));
    ObjectFileLayout object;
    object.components.push_back({key::kGridManager, 55});
    object.storedComponentCount = 1;
    AddObject(d, key::kLandscapeObject, object, "landscape");
    world.objects.push_back({key::kLandscapeObject, 0});
    // The cameras look down at the island (256 x 256 units from the origin)
    // from beyond its near shore, 35 degrees down. The renderer's view looks
    // along the third row and shows the negated second row as up.
    const float c = 0.819152f, s = 0.573576f;
    const float camera[16] = {1, 0, 0, 0, 0, -s, -c, 0, 0, c, -s, 0, 128.0f, -60.0f, 90.0f, 1};
    // Every viewport of the kernel draws a view: all four share the camera.
    for (ViewportRecord& v : world.cameras) std::copy(std::begin(camera), std::end(camera), v.camera);
}

// The start world list: one world (its key is the world container's key, so
// its container opens while it loads) with a few objects in a row, the first
// the father of the others and the carrier of the engine-type components.
void AddStartWorld(DemoData& d) {
    WorldFileLayout world;
    world.componentListKey = key::kDemoComponents;
    world.cameras[0].camera[13] = -10.0f;  // the camera stands back from the row
    world.objects.push_back({key::kDemoComponents, 0x10000000});
    std::vector<uint32_t> row;
    for (uint32_t i = 0; i < key::kDemoObjectCount; ++i) {
        const uint32_t objectKey = key::kFirstDemoObject + i;
        row.push_back(objectKey);
        world.objects.push_back({objectKey, 0});
        ObjectFileLayout object;
        object.position[0] = 2.0f * float(i);
        if (i > 0) object.fatherKey = key::kFirstDemoObject;
        if (i == 0) {
            for (uint16_t type : demo::kComponentTypes) object.components.push_back({ComponentKey(type), type});
            object.storedComponentCount = uint32_t(object.components.size());
        }
        if (i == 1) {
            object.components.push_back({key::kMessageScript, 0});
            object.storedComponentCount = uint32_t(object.components.size());
        }
        if (i == 2) {
            object.components.push_back({key::kKeyScript, 0});
            object.storedComponentCount = uint32_t(object.components.size());
        }
        AddObject(d, objectKey, object, "object" + std::to_string(i));
    }
    AddComponents(d, row);
    AddLandscape(d, world);
    for (const auto& part : script::MessageScript(key::kMessageScript, key::kMessageScriptParts))
        d.World().Add(part.key, part.name, part.bytes);
    for (const auto& part : script::KeyScript(key::kKeyScript, key::kKeyScriptParts))
        d.World().Add(part.key, part.name, part.bytes);
    d.common.Add(key::kDemoWorld, "demo.wor", WorldFile(world));
    d.common.Add(key::kDemoComponents, "demo.wcl", ComponentListFile({}));
    d.common.Add(demo::kStartList, "start.wol", WorldListFile({{key::kDemoWorld, 0}}));
}

bool Write(const DemoData& d, const std::string& folder) {
    DataFolderBuilder out(folder);
    out.DataInf(d.name, d.number);
    out.Container(kKindGeneric, 0, d.common);
    for (const auto& [id, container] : d.containers) out.Container(id.first, id.second, container);
    return out.Ok();
}

}  // namespace

bool WriteDemoData(const std::string& folder) {
    DemoData data;
    AddTexts(data);
    AddLinks(data);
    AddSwapTable(data);
    AddConfiguration(data);
    AddWorldContainer(data);
    AddStartWorld(data);
    return Write(data, folder);
}

}  // namespace qeltest
