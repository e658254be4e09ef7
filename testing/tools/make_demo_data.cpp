// qel_make_demo_data <folder>: writes a small demo data folder for the game
// program: "data.inf", the common container Gen_Common.kyv.bf (with the
// target-configuration text its header names) and a world container, each
// with a few resources.
//
// Each kind of content has its own Add function over DemoData; a new kind
// (world files, scripts, textures...) is one more function called from main.

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "testing/BigFileBuilder.h"
#include "testing/WorldBuilder.h"

namespace {

using qeltest::ContainerBuilder;
using qeltest::ResourceBuilder;

// Keys of the demo resources. 0x0001xxxx: common resources; 0x0002xxxx:
// keys whose top byte marks world objects are left free for world files.
namespace key {
constexpr uint32_t kWelcomeText = 0x00010001;
constexpr uint32_t kWelcomeLink = 0x00010002;
constexpr uint32_t kSwapTable = 0x00010003;
constexpr uint32_t kAlternateText = 0x00010004;
constexpr uint32_t kConfigText = 0x00010005;
constexpr uint32_t kDemoWorld = 0x00100000;  // key of the world container
constexpr uint32_t kWorldNote = 0x00100001;
constexpr uint32_t kStartList = 0x00200001;        // the start world list (".wol")
constexpr uint32_t kDemoComponents = 0x00200002;   // the world's component list
constexpr uint32_t kFirstDemoObject = 0x02000001;  // world objects: top byte 2
constexpr uint32_t kDemoObjectCount = 4;
}  // namespace key

struct DemoData {
    std::string name = "QelDemo";
    uint32_t number = 1;
    ContainerBuilder common;
    std::map<std::pair<uint32_t, uint32_t>, ContainerBuilder> containers;  // {kind, key}

    ContainerBuilder& Container(uint32_t kind, uint32_t containerKey) { return containers[{kind, containerKey}]; }
};

// A resource holding one length-prefixed text.
qeltest::Bytes TextResource(const std::string& text) { return ResourceBuilder().String(text).Build(); }

void AddTexts(DemoData& d) {
    d.common.Add(key::kWelcomeText, "welcome.txt", TextResource("Welcome to the Qel demo data."));
    d.common.Add(key::kAlternateText, "welcome_alt.txt", TextResource("Swapped welcome text."));
}

// A ".link" entry: requests of the link key load its target under the link key.
void AddLinks(DemoData& d) {
    d.common.Add(key::kWelcomeLink, "welcome.link", qeltest::LinkResource(key::kWelcomeText));
}

// A "SwapRef" table; it applies when the configuration sets BIG_SwapKey to its key.
void AddSwapTable(DemoData& d) {
    d.common.Add(key::kSwapTable, "demo.swapref", qeltest::SwapRefResource({{key::kWelcomeText, key::kAlternateText}}));
}

// The target-configuration text, read at start-up. "-cfg-define DEMO_SWAP"
// turns the swap table on; "-cfg-target Bare" leaves the project unnamed.
void AddConfiguration(DemoData& d) {
    d.common
        .AddText(key::kConfigText, "demo.cfg",
                 "// Demo target configuration: one directive or \"name = value\" a line.\n"
                 "CFG_Target = Demo\n"
                 "begintarget Demo\n"
                 "ProjectID = TOLM\n"
                 "endtarget\n"
                 "ifdef DEMO_SWAP\n"
                 "BIG_SwapKey = 0x00010003\n"
                 "endif\n")
        .ConfigKey(key::kConfigText);
}

// The world's own container, opened while the world loads. World files go here.
void AddWorldContainer(DemoData& d) {
    d.Container(qeltest::kKindWorld, key::kDemoWorld).Add(key::kWorldNote, "note.txt", TextResource("Demo world container."));
}

// The start world list: one world (its key is the world container's key, so
// its container opens while it loads) with a few objects in a row, the first
// the father of the others.
void AddStartWorld(DemoData& d) {
    qeltest::WorldFileLayout world;
    world.componentListKey = key::kDemoComponents;
    world.cameras[0].camera[13] = -10.0f;  // the camera stands back from the row
    world.objects.push_back({key::kDemoComponents, 0x10000000});
    for (uint32_t i = 0; i < key::kDemoObjectCount; ++i) {
        const uint32_t objectKey = key::kFirstDemoObject + i;
        world.objects.push_back({objectKey, 0});
        qeltest::ObjectFileLayout object;
        object.position[0] = 2.0f * float(i);
        if (i > 0) object.fatherKey = key::kFirstDemoObject;
        d.Container(qeltest::kKindWorld, key::kDemoWorld)
            .Add(objectKey, "object" + std::to_string(i) + ".obj", qeltest::ObjectFile(object));
    }
    d.common.Add(key::kDemoWorld, "demo.wor", qeltest::WorldFile(world));
    d.common.Add(key::kDemoComponents, "demo.wcl", qeltest::ComponentListFile({}));
    d.common.Add(key::kStartList, "start.wol", qeltest::WorldListFile({{key::kDemoWorld, 0}}));
}

bool Write(const DemoData& d, const std::string& folder) {
    qeltest::DataFolderBuilder out(folder);
    out.DataInf(d.name, d.number);
    out.Container(qeltest::kKindGeneric, 0, d.common);
    for (const auto& [id, container] : d.containers) out.Container(id.first, id.second, container);
    return out.Ok();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    DemoData data;
    AddTexts(data);
    AddLinks(data);
    AddSwapTable(data);
    AddConfiguration(data);
    AddWorldContainer(data);
    AddStartWorld(data);
    if (!Write(data, argv[1])) {
        std::fprintf(stderr, "%s: cannot write the demo data into %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("demo data written to %s\n", argv[1]);
    std::printf("start world list: wol 0x%08X\n", key::kStartList);
    std::printf("target configuration: 0x%08X (-cfg-define DEMO_SWAP turns the swap table on)\n", key::kConfigText);
    return 0;
}
