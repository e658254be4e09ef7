#pragma once
// Sound-data resources written field by field as their stored forms
// describe them: descriptors (kind 3, the tagged form of version 16),
// group sets (kind 5) and effect parameter blocks, little-endian.

#include <cstdint>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest::sndb {

// Effect block chunks.
inline void EchoXAudio2Chunk(ResourceBuilder& b, int32_t volume, float delaySeconds, float feedback) {
    b.U32(0xEA57).U32(0).U32(uint32_t(volume)).F32(delaySeconds).F32(feedback);
}
inline void BlockEnd(ResourceBuilder& b) { b.U32(0xFFFFFFFFu); }

struct Group {
    uint32_t index = 0;
    int32_t id = 0, output = -1, level = 0;
};

// A group set of version 0x1004: tag-0 groups, the transition time
// (tag 9), then an echo block as global effect 0 when delay > 0, then the
// end tag.
inline Bytes GroupSetWithEcho(const std::vector<Group>& groups, float delaySeconds, float feedback,
                              float transitionTime = 0.0f) {
    ResourceBuilder b;
    b.U16(uint16_t(groups.size())).U16(0x1004);
    b.U32(9).F32(transitionTime);
    for (const Group& g : groups) b.U32(0).U32(g.index).U32(uint32_t(g.id)).U32(uint32_t(g.output)).U32(uint32_t(g.level)).U32(0);
    if (delaySeconds > 0) {
        b.U32(3).U32(0).U32(0);
        EchoXAudio2Chunk(b, 0, delaySeconds, feedback);
        BlockEnd(b);
    }
    b.U32(0xFFFFFFFFu);
    return b.Build();
}

// The six words of a file descriptor.
struct FileWords {
    float blank = 0, chance = 1, delay = 0, deltaDelay = 0, volume = 0;
    uint32_t flags = 0;
};
inline void FileDescTag(ResourceBuilder& b, uint16_t index, uint16_t version, const FileWords& f) {
    b.U16(1).U32(uint32_t(version) << 16 | index).F32(f.blank).F32(f.chance).F32(f.delay).F32(f.deltaDelay).F32(f.volume).U32(f.flags);
}

// The tail of a version-16 descriptor after its end tag: 8 skipped bytes,
// the instance word, exemption and spare bytes, and no loop-point rows.
inline void DescriptorTail16(ResourceBuilder& b) { b.U32(0).U32(0).U16(0).U8(0).U8(0).U32(0); }

// A descriptor of one file (the resource's first reference, loaded as
// kind `fileKind`) at a volume, in a group.
inline Bytes OneFileDescriptor(uint32_t fileKey, uint32_t fileKind, int32_t volume, uint32_t group) {
    ResourceBuilder b;
    b.U32(16);
    b.U16(7).U32(0);  // play mode
    b.U16(6).U32(1);  // file count
    FileDescTag(b, 0, 1, FileWords{});
    b.U16(2).U32(uint32_t(volume));
    b.U16(4).U32(group);
    b.U16(15).U16(128);
    b.U16(0);
    DescriptorTail16(b);
    b.Ref(fileKey, 0, fileKind);
    return b.Build();
}

}  // namespace qeltest::sndb
