// Synchronous load of a generated world of 10,000 objects, each carrying an
// object table, events and a group of one member, against reading the same
// entries' bytes through the big-file service.

#include "WorldLoadHarness.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldBuilder.h"

namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kFirstObject = 0x02000001;
constexpr uint32_t kFirstMember = 0x02100001;
constexpr uint32_t kFirstComponent = 0x06000001;
constexpr uint32_t kTemplates = 0x03000010;
constexpr uint32_t kShapes = 0x07000001;

void Fill(const benchworld::AddEntry& add, qeltest::WorldFileLayout& world) {
    // Shared by every table: one template and a shape of two links.
    add(kFirstMember + kObjects, "template.obj", qeltest::ObjectFile({}));
    add(kTemplates, "templates.wol", typesb::ObjectListFile({{kFirstMember + kObjects, 1}}));
    typesb::ShapeEntry link;
    link.bone = 1, link.object = 1;
    typesb::ShapeTableLayout shapes;
    shapes.shapes = {{"two links", {link, link}}};
    add(kShapes, "shapes.tbs", typesb::ShapeTableFile(shapes));
    for (uint32_t i = 0; i < kObjects; ++i) {
        const uint32_t key = kFirstObject + i;
        const uint32_t component = kFirstComponent + 3 * i;
        world.objects.push_back({key, 0});
        qeltest::ObjectFileLayout o;
        o.position[0] = float(i);
        o.sectors[0] = uint16_t(i % 200 + 1);
        o.components = {{component, 7}, {component + 1, 13}, {component + 2, 4}};
        add(key, benchworld::EntryName("o", i, ".obj"), qeltest::ObjectFile(o));
        qeltest::ObjectFileLayout member;
        member.position[1] = float(i);
        add(kFirstMember + i, benchworld::EntryName("m", i, ".obj"), qeltest::ObjectFile(member));
        add(component, benchworld::EntryName("t", i, ".tbl"), typesb::TableComponentFile(kTemplates, kShapes, 1, 0));
        typesb::EventsLayout e;
        e.objects = {key, kFirstMember + i};
        e.labels = {{1.0f, 2}, {3.0f, 4}};
        add(component + 1, benchworld::EntryName("e", i, ".eve"), typesb::EventsFile(e));
        typesb::GroupLayout g;
        g.members = {kFirstMember + i};
        add(component + 2, benchworld::EntryName("g", i, ".igr"), typesb::GroupFile(g));
    }
}

}  // namespace

int main(int argc, char** argv) { return benchworld::RunTypedWorld(argc, argv, Fill); }
