/*
 * Loads skeleton data shared between components and keeps a separate pose for each component that
 * uses it. SKL_ReadComponent queues SKL_DataRead, which in turn queues the bone objects; OnLoaded
 * then has SKL_DataFinish prune, sort and index the bones before the result is copied into the
 * component's own arrays. Finished bones have fathers at lower indices than their children, so a
 * single forward pass turns locals into globals. A bone index and a channel are different numbers,
 * and channelMap leads from the second to the first. PostUpdate applies the expressions,
 * recomputes the globals and writes the palette matrices. Two live sets, one for data and one for
 * components, decide whether an address is still known here.
 */
#include "world/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/Allocator.h"
#include "core/Job.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Quaternion.h"
#include "render/visuals/BonePalette.h"
#include "render/materials/Visual.h"
#include "anim/animation/ObjectRead.h"
#include "anim/animation/SkeletonExpressions.h"
#include "bigfile/LiveSet.h"
#include "world/DataReader.h"
#include "world/MdfLoad.h"
#include "world/Object.h"
#include "world/ObjectTable.h"
#include "world/TypeScriptLibraries.h"
#include "world/World.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

constexpr uint32_t kSkeletonType = 6;
constexpr uint32_t kRenderInstanceFlag = 0x1000000;
// A bone name longer than this is cut; names are short labels.
constexpr uint32_t kMaxNameLength = 1024;
// Data blocks that SKL_DataRead has built and SKL_DataFree has not yet taken away. OnLoaded checks
// a component's data pointer against it, because the load slot is untyped and could hold a
// resource of another kind.
LOA_LiveSet<SKL_Data> g_data;

// Every skeleton component alive: scripts and tables name components by
// address, and only one found here is touched. Never torn down, for a
// component may outlive the statics.
LOA_LiveSet<SKL>& Components() {
    // Built on first use and held through a pointer, so no destructor runs at exit and a late ~SKL
    // can still take itself out of the set.
    static auto* set = [] {
        mem::KeepScope keep;
        return new LOA_LiveSet<SKL>;
    }();
    return *set;
}

void SetRow(mth::Matrix4& m, int r, float a, float b, float c, float d) {
    m.m[r][0] = a;
    m.m[r][1] = b;
    m.m[r][2] = c;
    m.m[r][3] = d;
}

// Multiplies the rotation parts only, then sets the fourth row and column to 0, 0, 0, 1 so that
// out is a complete matrix without translation.
void Mul3x3(mth::Matrix4& out, const mth::Matrix4& a, const mth::Matrix4& b) {
    mth::MTH_Matrix4Mul3x3(out, a, b);
    for (int i = 0; i < 3; ++i) out.m[i][3] = 0.0f;
    SetRow(out, 3, 0, 0, 0, 1);
}

// Version and bone records of one stored bone.
bool ReadBone(WOR_DataReader& r, uint32_t v, mth::Transform& local, int32_t& parent, SKL_BoneRecord& bone) {
    // Versions below 9 store no transform and no parent, so these bones stay at identity and count
    // as roots.
    mth::MTH_TransformSetIdentity(local);
    parent = -1;
    if (v >= 9) {
        float pos[3], q[4], scale[9];
        uint32_t p = 0;
        if (!r.F32Array(pos, 3) || !r.F32Array(q, 4) || !r.F32Array(scale, 9) || !r.U32(p)) return false;
        SKL_TransformFromQuaternion(local, q);
        local.position = {pos[0], pos[1], pos[2]};
        // The scale has to follow the quaternion: it is multiplied onto t.rotation, which
        // SKL_TransformFromQuaternion has just filled in.
        SKL_TransformApplyScale(local, scale);
        parent = static_cast<int32_t>(p);
    }
    if (v >= 2) {
        if (!r.U16(bone.wordA)) return false;
        // The stored word is still read to keep the reader in step, but versions 2 to 4 end up
        // with 1 whatever it held.
        if (v <= 4) bone.wordA = 1;
    }
    // The value grew from 16 to 32 bits at version 13; both widths land in the same field.
    if (v < 13) {
        uint16_t value = 0;
        if (!r.U16(value)) return false;
        bone.value = value;
    } else if (!r.U32(bone.value)) {
        return false;
    }
    if (v >= 3) {
        if (!r.U16(bone.lodGroup)) return false;
        if (v == 3 && !r.Skip(2)) return false;
    }
    if (v >= 11 && !r.U32(bone.nameKey)) return false;
    if (v >= 13) {
        uint32_t n = 0;
        // The stored name has n characters and one closing byte. The sum is made in 64 bits, since
        // n = 0xFFFFFFFF plus 1 would wrap to 0 in 32 bits and pass the check.
        if (!r.U32(n) || !r.Fits(uint64_t(n) + 1, 1)) return false;
        std::string name(std::min(n, kMaxNameLength), '\0');
        // Reads the part that is kept and skips the remainder with the closing byte. For n = 5
        // that is 5 read and 1 skipped; for n = 2000 it is 1024 read and 977 skipped.
        if (!r.Bytes(name.data(), static_cast<uint32_t>(name.size())) || !r.Skip(uint64_t(n) + 1 - name.size()))
            return false;
        // Cuts the string at the first zero byte, so size() agrees with the C string.
        name.resize(std::strlen(name.c_str()));
        bone.name = std::move(name);
    }
    if (v >= 6 && !r.Skip(12)) return false;
    if (v >= 10 && !r.Skip(4)) return false;
    return true;
}

bool ReadMatrixSets(WOR_DataReader& r, SKL_Data* d) {
    // Sets are optional: a zero word means none follow, which counts as success and leaves
    // hasMatrixSets alone.
    uint32_t present = 0;
    if (!r.U32(present)) return false;
    if (present == 0) return true;
    uint32_t sets = 0;
    // Each set holds at least its count and the 64 skipped bytes.
    if (!r.U32(sets) || !r.Fits(sets, 68)) return false;
    d->hasMatrixSets = true;
    d->matrixSets.resize(sets);
    for (auto& set : d->matrixSets) {
        uint32_t n = 0;
        if (!r.U32(n) || !r.Fits(n, 4)) return false;
        set.resize(n);
        for (SKL_MatrixSetRecord& rec : set) {
            if (!r.U16(rec.id) || !r.U16(rec.flags)) return false;
            // The low two flag bits say what follows the record: bit 0 three floats, bit 1 a full
            // matrix, in that order. A record with neither is just its 4 bytes, which is why the
            // count is checked against 4 bytes each.
            if ((rec.flags & 1) && !r.F32Array(rec.vector, 3)) return false;
            if (rec.flags & 2)
                for (auto& row : rec.matrix.m)
                    if (!r.F32Array(row, 4)) return false;
        }
        if (!r.Skip(64)) return false;
    }
    return true;
}

// Steps over a block that SKL_DataRead meets in versions 7 to 11. An entry is 68 bytes, a count k
// and k items of 12 bytes, so 72 bytes is the least it can take; k = 2 makes it 96.
bool SkipObsolete(WOR_DataReader& r) {
    uint32_t count = 0;
    if (!r.U32(count) || !r.Fits(count, 72)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t k = 0;
        if (!r.Skip(68) || !r.U32(k) || !r.Fits(k, 12) || !r.Skip(uint64_t(k) * 12)) return false;
    }
    return true;
}

void ReleaseBoneObject(OBJ* o) {
    if (o) OBJ_Destroy(o, false, false);
}

// order[k] is the old index of the element that moves to place k. Elements are moved out, so an
// index must not occur twice in order, or the second copy would be an emptied one.
template <typename T>
void Permute(std::vector<T>& v, const std::vector<uint32_t>& order) {
    std::vector<T> out;
    out.reserve(order.size());
    for (uint32_t i : order) out.push_back(std::move(v[i]));
    v = std::move(out);
}

}  // namespace

// ---------------------------------------------------------------- transforms

void SKL_TransformFromQuaternion(mth::Transform& t, const float q[4]) {
    // Without a scale, scaled is a copy of rotation and the SCALED flag is off.
    // SKL_TransformApplyScale restores the same state when the scale is identity.
    mth::MTH_QuatToMatrix(t.rotation, mth::Quaternion{q[0], q[1], q[2], q[3]});
    t.scaled = t.rotation;
    t.flags &= ~mth::Transform::SCALED;
}

void SKL_TransformApplyScale(mth::Transform& t, const float s[9]) {
    static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool identity = true;
    // Compares with a tolerance, so 1.00005 on the diagonal still counts as no scale, while 1.001
    // makes the transform a scaled one.
    for (int i = 0; i < 9; ++i) identity = identity && std::fabs(s[i] - kIdentity[i]) < 0.0001f;
    if (identity) {
        t.scaled = t.rotation;
        t.flags &= ~mth::Transform::SCALED;
        return;
    }
    mth::Matrix4 m = mth::Matrix4::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = s[r * 3 + c];
    // The scale matrix stands on the left. Vectors are rows here, so it acts in the bone's own
    // axes before the rotation does.
    Mul3x3(t.scaled, m, t.rotation);
    t.flags |= mth::Transform::SCALED;
}

void SKL_TransformCombine(mth::Transform& out, const mth::Transform& l, const mth::Transform& p) {
    // The result is gathered in a local and assigned last, so out may be the same transform as l
    // or p.
    mth::Transform g;
    Mul3x3(g.rotation, l.rotation, p.rotation);
    // The local position goes through the parent's scaled matrix, so a parent scaled by 2 puts a
    // child stored at (1, 0, 0) two units away along the parent's turned x axis.
    g.position = mth::MTH_MulVector3x3(l.position, p.scaled) + p.position;
    if (l.HasScale())
        Mul3x3(g.scaled, l.scaled, p.scaled);
    else
        g.scaled = g.rotation;
    g.flags = l.flags | p.flags;
    out = g;
}

// ---------------------------------------------------------------- data

void* SKL_DataRead(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Skeleton data", reader, header);
    if (!stream) return nullptr;
    auto* d = new (std::nothrow) SKL_Data;
    if (!d) {
        wor::CloseEntry(stream);
        return nullptr;
    }
    const uint32_t n = header.GetEntryCount();
    d->bones.resize(n);
    d->parents.assign(n, -1);
    d->localBind.resize(n);
    for (mth::Transform& t : d->localBind) mth::MTH_TransformSetIdentity(t);
    // Identity placeholders of the right size; SKL_DataFinish computes the real global bind pose
    // once the bones are settled.
    d->globalBind = d->localBind;
    void* userWord = wor::UserData<void>(request);
    for (uint32_t i = 0; i < n; ++i) {
        const ResourceEntry* e = header.GetEntry(i);
        d->bones[i].channel = e->info & 0xFFFFu;
        // The loader shares whatever a key holds: only object entries may
        // land in a bone's object slot.
        if (!wor::HasExtension(e->key, ".obj")) {
            WOR_Log("[SKL] Skeleton data $k%08X: bone %u names $k%08X, which is no object.\n", request->key, i,
                    e->key);
            continue;
        }
        // The loader is given the address of the slot inside d->bones. The vector must therefore
        // not be resized or reordered before the loads have landed, which is why pruning and
        // sorting wait for SKL_DataFinish.
        wor::QueueLoad(e->key, userWord, reinterpret_cast<void**>(&d->bones[i].object), OBJ_ReadObject,
                       "OBJ_ReadObject");
    }
    if (header.HasPayload()) {
        WOR_DataReader r(reader);
        r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
        uint32_t v = header.GetFormat(), stored = 0;
        // Up to format 12 the payload opens with its own version word, which replaces the
        // header's; from 13 on the header's format is the version and the payload starts with the
        // bone count.
        if (v <= 12 && r.U32(stored)) v = stored;
        uint32_t t = 0;
        bool ok = r.U32(t);
        if (ok && t > n)
            WOR_Log("[SKL] Skeleton data $k%08X stores %u bones for %u entries; the extra bones are not kept.\n",
                    request->key, t, n);
        for (uint32_t i = 0; ok && i < t; ++i) {
            mth::Transform local;
            int32_t parent = -1;
            SKL_BoneRecord bone;
            ok = ReadBone(r, v, local, parent, bone);
            // Bones beyond the entry count are still parsed, because the blocks behind them can
            // only be reached by reading past them.
            if (!ok || i >= n) continue;
            // Parents come before their children; anything else would
            // leave the pose without an order to compute in.
            if (parent >= static_cast<int32_t>(i) || parent < -1) {
                WOR_Log("[SKL] Skeleton data $k%08X: bone %u names parent %d; it gets none.\n", request->key, i,
                        parent);
                parent = -1;
            }
            // The parsed record replaces the whole slot, so the channel from the entry table and
            // the object pointer are carried across; neither comes from the payload.
            bone.object = nullptr;
            bone.channel = d->bones[i].channel;
            OBJ* pending = d->bones[i].object;  // a load of the entry may already have arrived
            d->bones[i] = std::move(bone);
            d->bones[i].object = pending;
            d->localBind[i] = local;
            d->parents[i] = parent;
        }
        if (ok && v >= 4) ok = ReadMatrixSets(r, d);
        if (ok && v >= 7 && v <= 11) ok = SkipObsolete(r);
        if (ok && v >= 8) {
            uint32_t len = 0;
            ok = r.U32(len) && r.Fits(len, 1);
            if (ok) {
                d->extra.resize(len);
                d->hasExtra = r.Bytes(d->extra.data(), len);
                // hasExtra is set only after the full block was read, so a truncated block leaves
                // it false although the buffer already has its size.
                ok = d->hasExtra;
                uint32_t skip = 0;
                ok = ok && r.U32(skip) && r.Skip(skip);
            }
        }
        if (!ok) WOR_Log("[SKL] Skeleton data $k%08X ends early; what was read is kept.\n", request->key);
    }
    wor::CloseEntry(stream);
    g_data.Add(d);
    return d;
}

// Builds channelMap and nameKeys from the bones. Channels 0, 2 and 5 on bones 0, 1 and 2 give a
// count of 6 and the map 0, -1, 1, -1, -1, 2. Where two bones share a channel or a name key, the
// later bone wins.
void SKL_DataBuildIndex(SKL_Data* d) {
    uint32_t top = 0;
    for (const SKL_BoneRecord& b : d->bones) top = std::max(top, (b.channel & 0xFFFFu) + 1);
    d->channelCount = d->bones.empty() ? 0 : top;
    d->channelMap.assign(d->channelCount, -1);
    for (size_t i = 0; i < d->bones.size(); ++i) d->channelMap[d->bones[i].channel & 0xFFFFu] = int32_t(i);
    d->nameKeys.clear();
    for (size_t i = 0; i < d->bones.size(); ++i) d->nameKeys[d->bones[i].nameKey] = int32_t(i);
}

int32_t SKL_DataFindBone(const SKL_Data* d, uint32_t nameKey) {
    if (!d) return -1;
    auto it = d->nameKeys.find(nameKey);
    return it == d->nameKeys.end() ? -1 : it->second;
}

// Removes one bone and renumbers what refers to the bones behind it. Later bones move down by one,
// so a caller walking the list must look at index b again.
void SKL_DataRemoveBone(SKL_Data* d, uint32_t b) {
    if (b >= d->bones.size()) return;
    const uint32_t ch = d->bones[b].channel & 0xFFFFu;
    // With a shared channel the map may name another bone, whose entry has to stay.
    if (ch < d->channelCount && d->channelMap[ch] == int32_t(b)) {
        d->channelMap[ch] = -1;
        // Dropping the highest channel also drops the empty ones below it, so the last map entry
        // is in use again: 0, -1, 1 without bone 1 becomes just 0.
        if (ch + 1 == d->channelCount) {
            while (d->channelCount > 0 && d->channelMap[d->channelCount - 1] == -1) --d->channelCount;
            d->channelMap.resize(d->channelCount);
            if (d->channelCount == 0) std::vector<int32_t>().swap(d->channelMap);
        }
    }
    for (int32_t& m : d->channelMap)
        if (m > int32_t(b)) --m;
    ReleaseBoneObject(d->bones[b].object);
    d->bones.erase(d->bones.begin() + b);
    d->parents.erase(d->parents.begin() + b);
    d->localBind.erase(d->localBind.begin() + b);
    if (b < d->globalBind.size()) d->globalBind.erase(d->globalBind.begin() + b);
    // Children of the removed bone become roots; they are not handed to its father. Removing bone
    // 1 from parents -1, 0, 1, 2 leaves -1, 1, 2 after the erase and -1, -1, 1 after this loop.
    for (int32_t& p : d->parents) {
        if (p == int32_t(b))
            p = -1;
        else if (p > int32_t(b))
            --p;
    }
}

void SKL_DataSwapBones(SKL_Data* d, uint32_t i, uint32_t j) {
    if (i >= d->bones.size() || j >= d->bones.size() || i == j) return;
    const uint32_t ci = d->bones[i].channel & 0xFFFFu, cj = d->bones[j].channel & 0xFFFFu;
    if (ci < d->channelCount && cj < d->channelCount) std::swap(d->channelMap[ci], d->channelMap[cj]);
    // Fathers are stored by index, so references to the two bones are exchanged as well as the
    // bones. The tree keeps its shape, but a father may now sit above its child until
    // SKL_DataSortBones has reordered them.
    for (int32_t& p : d->parents) {
        if (p == int32_t(i))
            p = int32_t(j);
        else if (p == int32_t(j))
            p = int32_t(i);
    }
    std::swap(d->bones[i], d->bones[j]);
    std::swap(d->localBind[i], d->localBind[j]);
    if (j < d->globalBind.size() && i < d->globalBind.size()) std::swap(d->globalBind[i], d->globalBind[j]);
    std::swap(d->parents[i], d->parents[j]);
}

// Puts the bone of channel 0 first where there is one, then lists fathers before children and
// lower channels before higher ones as far as the fathers allow. The tables are permuted together
// and the index is rebuilt at the end.
void SKL_DataSortBones(SKL_Data* d) {
    const uint32_t n = static_cast<uint32_t>(d->bones.size());
    if (n <= 1) return;
    bool reordered = false;
    if (d->channelCount > 0 && d->channelMap[0] > 0) {
        SKL_DataSwapBones(d, 0, static_cast<uint32_t>(d->channelMap[0]));
        reordered = true;
    }
    std::vector<uint32_t> order;
    std::vector<int32_t> position(n, -1);  // place in order, -1 while unlisted
    order.reserve(n);
    uint32_t cur = 0;
    // Each turn lists a bone, moves to an unlisted father or skips a listed
    // bone; fathers sit lower than their children, so this ends.
    while (order.size() < n) {
        if (position[cur] >= 0) {
            cur = (cur + 1) % n;
            continue;
        }
        const int32_t father = d->parents[cur];
        const bool hasFather = father >= 0 && uint32_t(father) < n && uint32_t(father) != cur;
        if (hasFather && position[father] < 0) {
            cur = uint32_t(father);
            continue;
        }
        // The search starts behind the father, so a bone can never land in front of it. A bone
        // without a father starts at 1, which leaves the first listed bone in place.
        const size_t start = hasFather ? size_t(position[father]) + 1 : 1;
        const uint32_t channel = d->bones[cur].channel & 0xFFFFu;
        size_t at = order.size();
        // Looks for the first listed bone with a higher channel. If channels 0 and 5 are listed
        // and a child of the first has channel 3, it goes in at place 1, giving 0, 3, 5.
        for (size_t k = start; k < order.size(); ++k)
            if ((d->bones[order[k]].channel & 0xFFFFu) > channel) {
                at = k;
                break;
            }
        if (at < order.size()) reordered = true;
        order.insert(order.begin() + at, cur);
        // The insertion moved everything from at onwards, so those places are written again; later
        // turns use them to find fathers.
        for (size_t k = at; k < order.size(); ++k) position[order[k]] = int32_t(k);
        cur = (cur + 1) % n;
    }
    // Old father numbers are translated into new places through position. This needs the old
    // parents, so they are replaced only afterwards.
    std::vector<int32_t> parents(n, -1);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t p = d->parents[order[k]];
        parents[k] = (p >= 0 && uint32_t(p) < n) ? position[p] : -1;
    }
    Permute(d->bones, order);
    Permute(d->localBind, order);
    if (d->globalBind.size() == n) Permute(d->globalBind, order);
    d->parents = std::move(parents);
    // The extra block is dropped once bones change places; SKL_DataFinish does the same when it
    // removes any.
    if (reordered) {
        d->hasExtra = false;
        std::vector<uint8_t>().swap(d->extra);
    }
    SKL_DataBuildIndex(d);
}

namespace {

bool IsBoneObject(const SKL_Data* d, const OBJ* o, size_t* index) {
    for (size_t i = 0; i < d->bones.size(); ++i)
        if (d->bones[i].object == o) {
            if (index) *index = i;
            return true;
        }
    return false;
}

}  // namespace

// Settles the bones once their objects have loaded. Components share the data, so finished makes
// later calls return at once. Bones without an object go first, since the steps after that use the
// object unchecked.
void SKL_DataFinish(SKL_Data* d) {
    if (!d || d->finished) return;
    d->finished = 1;
    // SKL_DataRemoveBone relies on channelCount and channelMap, so the index must exist before the
    // first removal.
    SKL_DataBuildIndex(d);
    d->globalBind.resize(d->bones.size());
    bool removed = false;
    // The index advances only past a kept bone; after a removal the next bone has slid into the
    // same place.
    for (size_t i = 0; i < d->bones.size();) {
        if (d->bones[i].object) {
            ++i;
            continue;
        }
        SKL_DataRemoveBone(d, uint32_t(i));
        removed = true;
    }
    for (SKL_BoneRecord& b : d->bones) {
        OBJ_InitOnce(b.object);
        b.object->renderMode = 3;
    }
    for (size_t i = 0; i < d->bones.size();) {
        OBJ* o = d->bones[i].object;
        // A bone stays if its object has no father or hangs under another bone's object of this
        // data. One that hangs under anything else is removed together with its bone.
        OBJ* father = OBJ_GetFather(o);
        if (!father) {
            ++i;
            continue;
        }
        if (IsBoneObject(d, father, nullptr)) {
            if ((d->bones[i].channel & 0xFFFFu) == 0) OBJ_DestroyHierarchy(o, true, true);
            ++i;
            continue;
        }
        SKL_DataRemoveBone(d, uint32_t(i));
        removed = true;
    }
    if (removed) {
        d->hasExtra = false;
        std::vector<uint8_t>().swap(d->extra);
    }
    SKL_DataSortBones(d);
    d->globalBind.resize(d->bones.size());
    // The sort has put fathers first, so globalBind[p] is ready when bone i needs it.
    for (size_t i = 0; i < d->bones.size(); ++i) {
        const int32_t p = d->parents[i];
        if (p < 0 || size_t(p) >= i)
            d->globalBind[i] = d->localBind[i];
        else
            SKL_TransformCombine(d->globalBind[i], d->localBind[i], d->globalBind[p]);
    }
}

void SKL_DataFree(SKL_Data* d) {
    if (!d) return;
    g_data.Remove(d);
    for (SKL_BoneRecord& b : d->bones) ReleaseBoneObject(b.object);
    delete d;
}

void SKL_DataRelease(SKL_Data* d) {
    if (d && wor::Release(d) && g_data.Has(d)) SKL_DataFree(d);
}

// ---------------------------------------------------------------- component

SKL::SKL() {
    typeKey = kSkeletonType;
    // The set outlives the component, so the scope covers the blocks it may allocate while adding.
    mem::KeepScope keep;  // the set's own blocks
    Components().Add(this);
}

SKL::~SKL() {
    // Leaves the set first, so SKL_FindLive no longer finds a component that is being taken apart.
    // After Unregister the remaining calls find null pointers and empty arrays.
    Components().Remove(this);
    SKL_ReleaseRuntime(this);
    delete renderInstance;
}

namespace {

// What object tables ask of the skeleton component they follow; one that
// has gone since it was bound is no skeleton.
SKL* AsSkeleton(MDF* m) { return SKL_FindLive(m); }

// Callbacks through which object tables reach skeletons. Each looks the component up again by
// address, so a table that still names a deleted one gets false, -1 or a default transform.
const TBL_SkeletonAccess kTableAccess = {
    [](MDF* m) {
        const SKL* s = AsSkeleton(m);
        return s && s->data;
    },
    [](MDF* m, uint32_t boneKey) -> int32_t {
        const SKL* s = AsSkeleton(m);
        return s ? SKL_DataFindBone(s->data, boneKey) : -1;
    },
    [](MDF* m, int32_t bone, mth::Transform& out) {
        // Given a default value first, because SKL_GetChannelGlobalMatrix leaves out untouched for
        // a bone out of range.
        out = mth::Transform{};
        if (SKL* s = AsSkeleton(m); s && bone >= 0) SKL_GetChannelGlobalMatrix(s, &out, uint32_t(bone));
    },
    [](MDF* m, OBJ* o) {
        if (SKL* s = AsSkeleton(m)) SKL_AttachPalette(s, o);
    },
    [](MDF* m, int32_t channel, uint32_t& key) {
        const SKL* s = AsSkeleton(m);
        const SKL_Data* d = s ? s->data : nullptr;
        if (!d || channel < 0 || uint32_t(channel) >= d->channelCount || size_t(channel) >= d->channelMap.size())
            return false;
        const int32_t b = d->channelMap[size_t(channel)];
        if (b < 0 || size_t(b) >= d->bones.size()) return false;
        key = d->bones[size_t(b)].nameKey;
        return true;
    },
};

}  // namespace

SKL* SKL_FindLive(const void* component) {
    // The pointer is compared, not followed, so a stale address may be passed in. The comparison
    // needs the MDF part of an SKL to have the same address as the SKL itself.
    return component && Components().Has(component) ? static_cast<SKL*>(const_cast<void*>(component)) : nullptr;
}

// The built-in skeleton type serves the object tables.
MDF* SKL_NewPrototype() {
    TBL_SetSkeletonAccess(&kTableAccess);
    return new (std::nothrow) SKL;
}

MDF* SKL::NewInstance(void* newOwner, MDF* existing) {
    SKL* c = existing ? static_cast<SKL*>(existing) : new (std::nothrow) SKL;
    if (!c) return nullptr;
    c->owner = newOwner;
    // An existing instance keeps the visual it has; a new one gets a visual with a box from -1 to
    // 1, which SKL_ReadComponent overwrites if the file stores bounds.
    if (!c->renderInstance) {
        c->renderInstance = new (std::nothrow) Z3D_Visual(kRenderInstanceFlag);
        if (c->renderInstance)
            if (OOBox* box = BV_NewOOBox({-1, -1, -1}, {1, 1, 1})) {
                c->renderInstance->SetBoundingVolume(box);
                BV_Release(box);
            }
    }
    return c;
}

MDF* SKL::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<SKL*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    c->data = data;
    // The copy shares the data block and takes its own reference, which Unregister gives back
    // through SKL_DataRelease.
    if (data) wor::AddRef(data);
    MDF_CopyBase(this, newOwner, c);
    if (c->renderInstance && renderInstance) c->renderInstance->SetBoundingVolume(renderInstance->boundingVolume);
    if (data) SKL_CopyDataArrays(c);
    for (uint32_t i = 0; i < SKL_ChannelBufferCount; ++i) {
        c->channelBufferFlags[i] = channelBufferFlags[i];
        // Only the presence of a buffer is carried over, not its contents.
        if (channelBuffers[i] && !c->channelBuffers[i]) c->channelBuffers[i] = new (std::nothrow) SKL_ChannelBuffer();
    }
    return c;
}

void SKL::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    wor::QueueLoad(key, newOwner, reinterpret_cast<void**>(destination), SKL_ReadComponent, "SKL_ReadComponent");
}

void SKL::RegisterScriptLibrary() { SKL_RegisterLibrary(); }

void* SKL_ReadComponent(loa::LoadRequest* request) {
    void* owner = wor::UserData<void>(request);
    auto* fresh = new (std::nothrow) SKL;
    // The new component is passed as the existing one, so NewInstance sets up the owner and the
    // visual without allocating a second SKL.
    auto* c = fresh ? static_cast<SKL*>(fresh->NewInstance(owner, fresh)) : nullptr;
    if (!c) return nullptr;
    StreamReader reader;
    ResourceHeader header;
    if (!MDF_LoadComponentHeader(c, request->key, reader, header, "Skeleton component")) {
        delete c;
        return nullptr;
    }
    if (c->extensionWord < 2) c->flags |= MDF_ApplyRequested | MDF_ApplyActive;
    c->flags = (c->flags & 0xFFFFu) | SKL_LoadedFlag;
    WOR_DataReader r(reader);
    r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    uint32_t dataKey = 0;
    bool ok = r.U32(dataKey);
    // Bounds follow from version 2 on, as minimum, maximum and centre with 4 more bytes. They are
    // read even without a visual, so that the fields behind them stay aligned.
    if (ok && c->version > 1) {
        float mn[3], mx[3], centre[3];
        ok = r.F32Array(mn, 3) && r.F32Array(mx, 3) && r.F32Array(centre, 3) && r.Skip(4);
        if (ok && c->renderInstance && c->renderInstance->boundingVolume) {
            mth::Box box;
            box.minimum = {mn[0], mn[1], mn[2]};
            box.maximum = {mx[0], mx[1], mx[2]};
            box.centre = {centre[0], centre[1], centre[2]};
            c->renderInstance->boundingVolume->SetBox(box);
        }
    }
    if (ok && c->version > 2) {
        uint32_t n = 0;
        ok = r.U32(c->componentWord) && r.U32(n);
        // The table has five entries whatever the count says.
        if (ok && n > SKL_ChannelBufferCount)
            WOR_Log("[SKL] Skeleton component $k%08X stores %u level-of-detail entries; those past %u are ignored.\n",
                    request->key, n, SKL_ChannelBufferCount);
        for (uint32_t i = 0; ok && i < std::min(n, SKL_ChannelBufferCount); ++i) {
            uint32_t value = 0;
            ok = r.U32(value);
            if (!ok) break;
            // Only the low byte of each stored word is kept: 0x102 becomes 2.
            c->channelBufferFlags[i] = static_cast<uint8_t>(value);
            delete c->channelBuffers[i];
            c->channelBuffers[i] = nullptr;
        }
    }
    if (!ok) WOR_Log("[SKL] Skeleton component $k%08X ends early; what was read is kept.\n", request->key);
    MDF_LoadClose(reader);
    // The bone objects load into the world of the owner.
    World* world = owner && !c->IsWorldLevel() ? static_cast<OBJ*>(owner)->world : nullptr;
    if (dataKey != 0 && !wor::HasExtension(dataKey, ".obj"))
        wor::QueueLoad(dataKey, world, reinterpret_cast<void**>(&c->data), SKL_DataRead, "SKL_DataRead");
    return c;
}

void SKL::OnLoaded() {
    bool dropped = false;
    data = g_data.Checked(data, &dropped);
    if (dropped) WOR_Log("[SKL] The skeleton-data key of a component names a resource of another kind.\n");
    if (!data) return;
    // Finishing may remove and reorder bones, so it has to come before the copy; otherwise the
    // component's arrays would not match the data's indices.
    SKL_DataFinish(data);
    SKL_CopyDataArrays(this);
}

void SKL::Unregister(bool deleteSelf) {
    // Nothing is torn down until Release reports true. With deleteSelf false the component stays
    // allocated but emptied, and its destructor can still run later.
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    SKL_DataRelease(data);
    data = nullptr;
    SKL_ReleaseRuntime(this);
    delete renderInstance;
    renderInstance = nullptr;
    if (deleteSelf) delete this;
}

void SKL::Reinit() {
    MDF_ReinitBase(this);
    if (!data) return;
    SKL_ReloadLocals(this);
    SKL_ResetBonePaletteMap(this);
    if (!palette) palette = new (std::nothrow) Z3D_BonePalette;
    if (!palette) return;
    palette->Reserve(static_cast<uint32_t>(locals.size()));
    palette->ResetIndexMap();
    // Channel 0 gets no entry, and both numbers shift down by one: channel 5 on bone 3 sets
    // indexMap[4] to 2. Unused channels keep the value from the reset.
    for (uint32_t ch = 1; ch < data->channelCount && ch <= 256; ++ch) {
        const int32_t b = data->channelMap[ch];
        if (b >= 0) palette->indexMap[ch - 1] = static_cast<uint8_t>(b - 1);
    }
    SKL_AttachPalette(this, OwnerObject());
}

void SKL::PostUpdate() {
    if (!data) return;
    // Expressions run before the palette pass, so any local transform they change is in the
    // matrices of the same update.
    SKL_FillBonePalette(this);
    SKL_SubmitPaletteJob(this);
}

void SKL::Refresh(int32_t flags) { MDF_SyncRenderInstance(this, static_cast<uint32_t>(flags), renderInstance); }

BoundingVolume* SKL::GetBoundingVolume() { return renderInstance ? renderInstance->boundingVolume : nullptr; }

void SKL::SetViewportVisibility(uint32_t a, uint32_t b) {
    for (OBJ* o : boneObjects)
        if (o) OBJ_SetComponentsViewportVisibility(o, a, b);
}

void SKL_CopyDataArrays(SKL* c) {
    const SKL_Data* d = c->data;
    if (!d) return;
    // A pending pose job writes into the local transforms being replaced.
    SKL_WaitPoseJob(c);
    c->parents = d->parents;
    c->locals = d->localBind;
    c->globals = d->globalBind;
    // One empty slot per bone. The objects in the shared data are not entered here, so code that
    // walks boneObjects has to expect nulls.
    c->boneObjects.assign(d->bones.size(), nullptr);
    // The copied globals are marked stale, so the next reader recomputes them from the locals.
    c->globalsValid = 0;
    if (d->hasMatrixSets && !c->expressions) {
        c->expressions = new (std::nothrow) SKL_ExpressionTable;
        SKL_ResetBonePaletteMap(c);
    }
}

// Returns the pose to the bind pose without touching boneObjects; the globals are only marked
// stale and follow when next asked for.
void SKL_ReloadLocals(SKL* c) {
    if (!c->data) return;
    SKL_WaitPoseJob(c);
    c->parents = c->data->parents;
    c->locals = c->data->localBind;
    c->globalsValid = 0;
}

void SKL_ComputeGlobals(SKL* c) {
    SKL_WaitPoseJob(c);
    c->globals.resize(c->locals.size());
    for (size_t i = 0; i < c->locals.size(); ++i) {
        // A parent that is missing or not below i is treated as none, so the pass never reads a
        // global it has not computed yet.
        const int32_t p = i < c->parents.size() ? c->parents[i] : -1;
        if (p < 0 || size_t(p) >= i)
            c->globals[i] = c->locals[i];
        else
            SKL_TransformCombine(c->globals[i], c->locals[i], c->globals[p]);
    }
    c->globalsValid = 1;
}

// Takes a bone index, not a channel. With an owner that has transforms the result is in the
// owner's outer space, otherwise relative to the skeleton. For an index out of range it returns
// null and does not write out.
mth::Transform* SKL_GetChannelGlobalMatrix(SKL* c, mth::Transform* out, uint32_t bone) {
    OBJ* o = c->OwnerObject();
    if (o) OBJ_UpdateTransform(o);
    if (!c->globalsValid) SKL_ComputeGlobals(c);
    if (bone >= c->globals.size()) return nullptr;
    if (o && o->transforms)
        SKL_TransformCombine(*out, c->globals[bone], o->Current());
    else
        *out = c->globals[bone];
    return out;
}

OBJ* SKL_GetChannelObject(const SKL* c, uint32_t channel) {
    const SKL_Data* d = c->data;
    if (!d || channel >= d->channelCount) return nullptr;
    const int32_t b = d->channelMap[channel];
    if (b < 0 || size_t(b) >= d->bones.size()) return nullptr;
    // This is the object in the shared data, the same for every component using it, unlike the
    // entries of boneObjects.
    return d->bones[b].object;
}

int32_t SKL_GetBoneIndex(const SKL* c, const OBJ* o) {
    for (size_t i = 0; i < c->boneObjects.size(); ++i)
        if (c->boneObjects[i] == o) return int32_t(i);
    return -1;
}

uint32_t SKL_GetChannelOfObject(const SKL* c, const OBJ* o) {
    const int32_t b = SKL_GetBoneIndex(c, o);
    // 255 is the answer for no channel, given when the object is not in boneObjects or the data
    // has no such bone.
    if (b < 0 || !c->data || size_t(b) >= c->data->bones.size()) return 255;
    return c->data->bones[b].channel;
}

// Takes over the job and its parameters, which must come from malloc because they end in
// std::free. Passing the current pointers again keeps them. An old job is waited for before it is
// freed.
void SKL_SetPoseJob(SKL* c, JobRecord* job, void* parameters) {
    if (c->poseJob != job) {
        SKL_WaitPoseJob(c);
        JOB_FreeJob(c->poseJob);
    }
    if (c->poseJobParameters != parameters) std::free(c->poseJobParameters);
    c->poseJob = job;
    c->poseJobParameters = parameters;
}

// Yields until the job's status is nonzero; the acquire load makes writes the job made before a
// release store of that status visible here. Calling it from inside the job itself would never
// return.
void SKL_WaitPoseJob(SKL* c) {
    if (!c->poseJob) return;
    while (c->poseJob->status.load(std::memory_order_acquire) == 0) std::this_thread::yield();
}

void SKL_CancelPoseJob(SKL* c) {
    if (c->palette) c->palette->job = nullptr;
    // The job may still be using its record and parameters, so both are freed only after the wait.
    SKL_WaitPoseJob(c);
    JOB_FreeJob(c->poseJob);
    std::free(c->poseJobParameters);
    c->poseJobParameters = nullptr;
    c->poseJob = nullptr;
}

void SKL_AttachPalette(SKL* c, OBJ* o) {
    // Created on first demand, since object tables can ask for a palette before Reinit has made
    // one.
    if (!c->palette) {
        c->palette = new (std::nothrow) Z3D_BonePalette;
        if (!c->palette) return;
        c->palette->Reserve(static_cast<uint32_t>(c->locals.size()));
    }
    if (o) OBJ_SetSkinPalette(o, c->palette, nullptr);
}

void SKL_ReleaseRuntime(SKL* c) {
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<OBJ*>().swap(c->boneObjects);
    std::vector<int32_t>().swap(c->parents);
    std::vector<mth::Transform>().swap(c->locals);
    std::vector<mth::Transform>().swap(c->globals);
    c->globalsValid = 0;
    delete c->expressions;
    c->expressions = nullptr;
    for (SKL_ChannelBuffer*& b : c->channelBuffers) {
        delete b;
        b = nullptr;
    }
    if (c->palette) {
        // The owner's object is detached first, so it is not left pointing at a deleted palette.
        if (OBJ* o = c->OwnerObject()) OBJ_SetSkinPalette(o, nullptr, nullptr);
        delete c->palette;
        c->palette = nullptr;
    }
    SKL_CancelPoseJob(c);
}

// There is no job system yet: the local-to-world pass runs here, on the
// caller's thread, into the palette's matrix block.
void SKL_SubmitPaletteJob(SKL* c) {
    if (!c->palette) return;
    Z3D_BonePalette* p = c->palette;
    p->wordA = p->wordB = 3;
    p->world = mth::Matrix4::Identity();
    if (OBJ* o = c->OwnerObject(); o && o->transforms) {
        OBJ_UpdateTransform(o);
        mth::MTH_TransformGetMatrix(p->world, o->Current());
        // The fourth column is set to 0, 0, 0, 1, as the affine multiply below expects.
        for (int r = 0; r < 3; ++r) p->world.m[r][3] = 0.0f;
        p->world.m[3][3] = 1.0f;
    }
    // Waits for a running pose job and frees it, so the locals are no longer changing when the
    // globals are computed from them.
    SKL_CancelPoseJob(c);
    SKL_ComputeGlobals(c);
    p->matrices.resize(c->globals.size());
    for (size_t i = 0; i < c->globals.size(); ++i) {
        mth::Matrix4 bone;
        mth::MTH_TransformGetMatrix(bone, c->globals[i]);
        // Vectors are rows, so the bone's matrix acts first and the owner's world matrix second.
        mth::MTH_Matrix4MulAffine(p->matrices[i], bone, p->world);
    }
    p->job = nullptr;
}

void SKL_FillBonePalette(SKL* c) { SKL_ApplyExpressions(c); }

void SKL_ResetBonePaletteMap(SKL* c) { SKL_ExpressionTableReset(c); }

// Makes all buffers present and empty: count 0, the top flag bit off and -1 in the first index.
// Other flag bits stay. If an allocation fails it returns false, with the earlier buffers already
// reset and the later ones untouched.
bool SKL_PrepareChannelBuffers(SKL* c) {
    for (SKL_ChannelBuffer*& b : c->channelBuffers) {
        if (!b) b = new (std::nothrow) SKL_ChannelBuffer();
        if (!b) return false;
        b->count = 0;
        b->flags &= ~0x80000000u;
        b->indices[0] = -1;
    }
    return true;
}
