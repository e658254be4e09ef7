#pragma once
// Shared by the text and skeleton fuzzers: a world with one object that
// carries a text component and a skeleton component, with the rest of
// their resources built from the formats; the fuzzed bytes replace one of
// them, chosen by the input's first byte.

#include "FuzzWorldData.h"
#include "testing/TypeBuilder.h"

namespace qelfuzz {

constexpr uint32_t kCarrier = 0x02000010;
constexpr uint32_t kTextComponent = 0x06000010;
constexpr uint32_t kTextList = 0x0B000001;
constexpr uint32_t kTextEntry = 0x0A000001;
constexpr uint32_t kSkeletonComponent = 0x06000011;
constexpr uint32_t kSkeletonData = 0x0E000001;
constexpr uint32_t kVoice = 0x0C000001;

// Every resource of the world; the one under `fuzzedKey` holds `fuzzed`.
inline void LoadTypeWorld(uint32_t fuzzedKey, const qeltest::Bytes& fuzzed) {
    using namespace qeltest;
    ContainerBuilder c;
    AddFixedResources(c);
    auto add = [&](uint32_t key, const char* name, const Bytes& bytes) {
        c.Add(key, name, key == fuzzedKey ? fuzzed : bytes);
    };
    TextEntryLayout entry;
    entry.pairs = {{u"a", u"b"}};
    entry.languages = {{u"text", kVoice, 0, 0}};
    add(kTextEntry, "entry.txe", TextEntryFile(entry));
    add(kTextList, "list.txl", TextListFile({{kTextEntry, 0}}));
    add(kTextComponent, "texts.txt", TextComponentFile({kTextList}, {}));
    c.Add(kVoice, "voice.snd", Bytes(8, 0));
    add(kSkeletonData, "bones.skd", SkeletonDataFile(TwoBoneSkeleton(ObjectKey(2), ObjectKey(3))));
    add(kSkeletonComponent, "bones.skl", SkeletonComponentFile(kSkeletonData, 1));
    ObjectFileLayout carrier;
    carrier.components = {{kTextComponent, 8}, {kSkeletonComponent, 6}};
    carrier.storedComponentCount = 2;
    c.Add(kCarrier, "carrier.obj", ObjectFile(carrier));
    WorldFileLayout world;
    world.objects = {{kCarrier, 0}};
    c.Add(kWorld, "world.wor", WorldFile(world));
    LoadAndUnload(c);
}

}  // namespace qelfuzz
