// Synchronous load of a generated world of 10,000 objects that each carry a
// text component and a skeleton component (over 100 shared text lists and
// 100 shared skeletons of three bones), against reading the same entries'
// bytes through the big-file service.

#include "WorldLoadHarness.h"
#include "testing/TypeBuilder.h"

namespace {

// Fill describes the generated world by passing each entry's key, name and bytes to add and
// listing the objects in the world layout. The shared text lists and skeletons come first, then
// the objects, whose components refer to them by key. RunTypedWorld receives Fill as its callback
// and does the rest.
constexpr uint32_t kObjects = 10000;
// Keys are a base plus an index, so ranges must not meet. Bones start 0x100000 (1,048,576) above
// the objects, and skeletons as far above the texts, well beyond kObjects.
constexpr uint32_t kFirstObject = 0x02000001;
constexpr uint32_t kFirstBone = 0x02100001;
constexpr uint32_t kFirstText = 0x06000001;
constexpr uint32_t kFirstSkeleton = 0x06100001;
constexpr uint32_t kFirstList = 0x0B000001;
constexpr uint32_t kFirstEntry = 0x0A000001;
constexpr uint32_t kFirstData = 0x0E000001;
constexpr uint32_t kShared = 100;
constexpr uint32_t kBones = 3;

void Fill(const benchworld::AddEntry& add, qeltest::WorldFileLayout& world) {
    using namespace qeltest;
    for (uint32_t s = 0; s < kShared; ++s) {
        TextEntryLayout entry;
        entry.pairs = {{u"speaker", u"line"}};
        entry.languages = {{u"Hello there", 0, 0, 0}, {u"Bonjour", 0, 0, 0}};
        add(kFirstEntry + s, benchworld::EntryName("e", s, ".txe"), TextEntryFile(entry));
        add(kFirstList + s, benchworld::EntryName("l", s, ".txl"), TextListFile({{kFirstEntry + s, 0}}));
        SkeletonLayout skl;
        for (uint32_t b = 0; b < kBones; ++b) {
            SkeletonBone bone;
            // Gives each bone of each skeleton its own object: skeleton 2, bone 1 takes offset 7.
            bone.objectKey = kFirstBone + s * kBones + b;
            bone.channel = uint16_t(b);
            // The bones form a chain, each hanging from the one before; the first has no index to
            // give and takes 0xFFFFFFFF.
            bone.parent = b == 0 ? 0xFFFFFFFF : b - 1;
            bone.position[0] = 1.0f;
            bone.name = "bone";
            skl.bones.push_back(bone);
            add(bone.objectKey, benchworld::EntryName("b", bone.objectKey, ".obj"), ObjectFile(ObjectFileLayout{}));
        }
        add(kFirstData + s, benchworld::EntryName("d", s, ".skd"), SkeletonDataFile(skl));
    }
    for (uint32_t i = 0; i < kObjects; ++i) {
        const uint32_t key = kFirstObject + i;
        world.objects.push_back({key, 0});
        // Object 250 uses list 50 and skeleton data 50, so each shared entry serves 100 objects.
        add(kFirstText + i, benchworld::EntryName("t", i, ".txt"), TextComponentFile({kFirstList + i % kShared}, {}));
        add(kFirstSkeleton + i, benchworld::EntryName("s", i, ".skl"),
            SkeletonComponentFile(kFirstData + i % kShared, 0));
        ObjectFileLayout o;
        o.position[0] = float(i);
        // Sectors run from 1 to 200 with 50 objects in each; 0 is never used.
        o.sectors[0] = uint16_t(i % 200 + 1);
        o.components = {{kFirstText + i, 8}, {kFirstSkeleton + i, 6}};
        o.storedComponentCount = 2;
        add(key, benchworld::EntryName("o", i, ".obj"), ObjectFile(o));
    }
}

}  // namespace

int main(int argc, char** argv) { return benchworld::RunTypedWorld(argc, argv, Fill); }
