/*
 * Keeps what one drawn object needs: its geometry, material list override, attached modifiers, own
 * material copies and cached mesh packets. Parameter records arrive in HandleParam, and the queue
 * functions at the end send such records through the renderer's command list. Setters mark packets
 * stale instead of freeing them, so the next drawing rebuilds them. PrepareForDrawing settles
 * which geometry is drawn, turns the object to the camera, updates the modifiers and then has the
 * geometry build its packets. UpdateFlags gathers the flags from the resource, the material list
 * and the modifiers.
 */
#include "render/visuals/GeometricObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bigfile/Loader.h"
#include "core/bv/BoundingVolume.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/visibility/VisibilityManager.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/ObjectModifier.h"

namespace {

// One set of services shared by all objects. The callbacks may be null and are tested before use.
Z3D_GeometricObjectServices g_services;

// Records lie in the command lists at 4-byte strides: payloads are read
// and written through copies.
uint8_t* Payload(ParamCommand& c) { return reinterpret_cast<uint8_t*>(&c) + sizeof(ParamCommand); }
// The record's size includes its header. Read and Write check nothing themselves, so this test has
// to come before them.
bool Holds(const ParamCommand& c, size_t bytes) { return c.size >= sizeof(ParamCommand) + bytes; }
template <typename T>
T Read(ParamCommand& c) {
    T v;
    std::memcpy(&v, Payload(c), sizeof v);
    return v;
}
template <typename T>
void Write(ParamCommand& c, const T& v) {
    std::memcpy(Payload(c), &v, sizeof v);
}

// A packet whose generation is not the current one is rebuilt when next drawn.
void MarkStale(Z3D_MeshPacket* p) {
    // Flipping the top bit gives a value that can't equal the current stamp: stamp 5 becomes
    // 0x80000005. The packet itself stays allocated.
    if (p) p->generation = Z3D_MeshPacketStamp ^ 0x80000000u;
}

// A vector of no length comes back as zero instead of being divided by zero.
mth::Vector3 Normalized(const mth::Vector3& v) {
    const float n = std::sqrt(mth::MTH_Dot(v, v));
    return n > 0.0f ? mth::Vector3{v.x / n, v.y / n, v.z / n} : mth::Vector3{0, 0, 0};
}

// The value is copied into the record, so the caller's variable may go out of scope at once; bytes
// must not exceed the record's value field. False means there is no renderer or it did not take
// the command.
bool QueueValue(Z3D_GeometricObject* object, uint32_t id, const void* value, size_t bytes) {
    Z3D_ParamValueCommand c;
    c.header = {object, id, ParamCommand::OpSet, sizeof c};
    std::memcpy(&c.value, value, bytes);
    return g_Z3DRenderer && g_Z3DRenderer->QueueCommand(&c.header);
}

}  // namespace

Z3D_GeometricObjectServices& Z3D_GetGeometricObjectServices() { return g_services; }

Z3D_GeometricObject::Z3D_GeometricObject() : Z3D_Visual(InitialFlags) { renderFlags = InitialRenderFlags; }

Z3D_GeometricObject::~Z3D_GeometricObject() {
    // Packets go first, since they may still name passes of the material copies deleted further
    // down.
    DestroyPackets();
    if (positionTexture && g_services.releaseTexture) g_services.releaseTexture(positionTexture);
    delete plane;
    for (Z3D_GeometryBuffer*& b : dynamicBuffers) {
        Z3D_GeometryBuffer::Destroy(b);
        b = nullptr;
    }
    // The copies belong to this object and are deleted, while the override list is shared and only
    // gives back a reference.
    for (Z3D_MaterialOverride& m : materialInstances) delete m.material;
    DestroyAttachments();
    Z3D_MaterialList::Release(materialOverride);
}

void Z3D_GeometricObject::DestroyAttachments() {
    for (Z3D_ObjectModifier* m : attachments) delete m;
    attachments.clear();
    // layerSelect points at one of the modifiers just deleted, and GetColorLayer would otherwise
    // follow it.
    layerSelect = nullptr;
}

// The plane is made on first use, which includes reading one of its parameters; from then on
// GetSortKey reports HasSortingPlane.
Z3D_SortingPlane& Z3D_GeometricObject::Plane() {
    if (!plane) plane = new Z3D_SortingPlane;
    return *plane;
}

// A set reaches all modifiers of the two kinds, while a get stops at the first, because the record
// has room for one answer. Zero means that no modifier matched.
int Z3D_GeometricObject::ForwardToAttachment(ParamCommand& c, uint32_t kindA, uint32_t kindB) {
    int handled = 0;
    for (Z3D_ObjectModifier* m : attachments) {
        if (m->kind != kindA && m->kind != kindB) continue;
        if (c.operation == ParamCommand::OpSet) {
            m->SetParam(c);
        } else {
            m->GetParam(c);
            return 1;
        }
        handled = 1;
    }
    return handled;
}

int Z3D_GeometricObject::HandleParam(ParamCommand& c) {
    // The base class goes first, so an id that it handles never reaches the cases below.
    if (Z3D_Visual::HandleParam(c)) return 1;
    const uint32_t id = c.parameter;
    const bool set = c.operation == ParamCommand::OpSet;
    if (!set && c.operation != ParamCommand::OpGet) return 0;
    // Four bytes is the least that a parameter here carries; those with pointers, vectors or boxes
    // test for more themselves.
    if (!Holds(c, 4)) return 0;
    if (id >= FirstElement && id <= LastElement) {
        // The id itself carries the element number: FirstElement + 3 addresses element 3.
        if (set)
            EnableElement(id - FirstElement, Read<uint32_t>(c) != 0);
        else
            Write<uint32_t>(c, IsElementEnabled(id - FirstElement) ? 1 : 0);
        return 1;
    }
    if (id >= FirstWaveParam && id <= LastWaveParam)
        return ForwardToAttachment(c, Z3D_ObjectModifier::KindParamWave, Z3D_ObjectModifier::KindParamAlternate);
    if (id >= FirstLayerParam && id <= LastLayerParam)
        return ForwardToAttachment(c, Z3D_ObjectModifier::KindColorLayerSelect,
                                   Z3D_ObjectModifier::KindColorLayerSelect);
    auto vector = [&](float* v, bool invalidate) {
        if (!Holds(c, 12)) return 0;
        if (set) {
            std::memcpy(v, Payload(c), 12);
            if (invalidate) InvalidatePackets();
        } else {
            std::memcpy(Payload(c), v, 12);
        }
        return 1;
    };
    // Unlike Param74, a set through here makes the packets stale even when the value is unchanged.
    auto word = [&](uint32_t& field) {
        if (set) {
            field = Read<uint32_t>(c);
            InvalidatePackets();
        } else {
            Write(c, field);
        }
        return 1;
    };
    switch (id) {
        case Param74:
            if (!set) return Write(c, param74), 1;
            if (Read<float>(c) != param74) {
                param74 = Read<float>(c);
                InvalidatePackets();
            }
            return 1;
        case DrawingLayer:
            if (set)
                SetMode(Read<uint32_t>(c));
            else
                Write<uint32_t>(c, drawingLayer);
            return 1;
        case CurrentLevel:
            // The level can only be read; a set is answered as not handled.
            if (set) return 0;
            Write<uint32_t>(c, levelIndex);
            return 1;
        case PlanePosition: return vector(Plane().position, true);
        case PlaneNormal: return vector(Plane().normal, true);
        case PlanePriority:
            if (set) {
                // The priority is held in a byte, so only the low 8 bits count: 300 is kept as 44.
                Plane().priority = uint8_t(Read<uint32_t>(c));
                InvalidatePackets();
            } else {
                Write<uint32_t>(c, Plane().priority);
            }
            return 1;
        case SizeFactor:
            if (set)
                sizeFactor = Read<float>(c);
            else
                Write(c, sizeFactor);
            return 1;
        case DrawnGeometry:
            // A pointer can be wider than the four bytes already checked, hence the second test.
            if (set || !Holds(c, sizeof(void*))) return 0;
            Write(c, drawn);
            return 1;
        case Vector82: return vector(vector82, true);
        case Param83: return word(param83);
        case ColorA: return word(colorA);
        case ColorB: return word(colorB);
        case Param86:
            if (!set) return 0;
            param86 = Read<uint32_t>(c);
            return 1;
        case Geometry:
            if (!Holds(c, sizeof(void*))) return 0;
            if (set)
                SetGeometry(Read<Z3D_VisualResource*>(c));
            else
                Write(c, resource);
            return 1;
        case MaterialListOverride:
            if (!Holds(c, sizeof(void*))) return 0;
            if (set)
                SetMaterialList(Read<Z3D_MaterialList*>(c));
            else
                Write(c, materialOverride);
            return 1;
        case EntryMask: return word(entryMask);
        case VolumeBox: {
            // Minimum then maximum, six floats.
            if (!set || !Holds(c, 24)) return 0;
            float v[6];
            std::memcpy(v, Payload(c), sizeof v);
            // Without a volume the box is ignored, though the object is still marked as moved.
            if (boundingVolume) boundingVolume->SetBox(mth::Box::FromMinMax({v[0], v[1], v[2]}, {v[3], v[4], v[5]}));
            MarkMoved();
            return 1;
        }
        case TakeVolume:
            if (!set) return 0;
            if (resource) SetBoundingVolume(resource->boundingVolume);
            return 1;
        case ElementMask:
            if (set) {
                const uint32_t value = Read<uint32_t>(c);
                // Elements are taken from 0 to 31, so where two of them share mask bits, the later
                // one decides.
                for (uint32_t i = 0; i < 32; ++i) EnableElement(i, (value >> i) & 1);
            } else {
                uint32_t value = 0;
                for (uint32_t i = 0; i < 32; ++i)
                    if (IsElementEnabled(i)) value |= 1u << i;
                Write(c, value);
            }
            return 1;
        case PositionTexture:
            if (!set) return Write(c, param228), 1;
            InvalidatePackets();
            // A texture held while the parameter was on is given back at each set, even when the
            // new value is also nonzero; PrepareForDrawing then asks for one again.
            if (param228 && positionTexture) {
                if (g_services.releaseTexture) g_services.releaseTexture(positionTexture);
                positionTexture = nullptr;
            }
            param228 = Read<uint32_t>(c);
            return 1;
        default: return 0;
    }
}

bool Z3D_GeometricObject::IsElementEnabled(uint32_t element) const {
    const Z3D_geometric* g = dynamic_cast<const Z3D_geometric*>(resource);
    // A resource of another type has no entry masks, so all its elements count as enabled.
    if (!g) return true;
    // One common bit is enough: mask 6 against an entryMask of 2 gives 2, which means enabled.
    return (g->GetEntryMask(element) & entryMask) != 0;
}

void Z3D_GeometricObject::EnableElement(uint32_t element, bool enable) {
    const Z3D_geometric* g = dynamic_cast<const Z3D_geometric*>(resource);
    const uint32_t mask = g ? g->GetEntryMask(element) : 0;
    // Enabling adds all of the element's bits and disabling removes them all: an entryMask of 0xF
    // without mask 2 becomes 0xD. A zero mask changes nothing.
    entryMask = enable ? entryMask | mask : entryMask & ~mask;
    InvalidatePackets();
}

// Only the pointer is swapped, and no reference is taken or given back. The same geometry again
// leaves the packets valid.
void Z3D_GeometricObject::SetGeometry(Z3D_VisualResource* geometry) {
    if (geometry == resource) return;
    resource = geometry;
    InvalidatePackets();
}

void Z3D_GeometricObject::ReleaseGeometry() {
    Z3D_VisualResource* g = resource;
    if (!g) return;
    g->Forget(this);
    // The member is cleared before Release, which may free the geometry; the local pointer is what
    // keeps it reachable until then.
    SetGeometry(nullptr);
    g->Release();
}

void Z3D_GeometricObject::SetMaterialList(Z3D_MaterialList* list) {
    // The same list again keeps its one reference: dropping it first could
    // free it before the new reference is taken.
    if (list == materialOverride) return;
    // The new reference is taken before the old one is dropped. A null list removes the override,
    // and GetMaterialList then falls back to the resource's list.
    if (list)
        if (loa::Interface* loader = loa::GetInterface()) loader->AddRef(list);
    Z3D_MaterialList::Release(materialOverride);
    materialOverride = list;
    InvalidatePackets();
}

void Z3D_GeometricObject::SetMode(uint32_t layer) {
    // Only the low three bits are used, so layers run from 0 to 7 and a request for 9 gives 1.
    const uint8_t value = uint8_t(layer & 7);
    if (value == drawingLayer) return;
    InvalidatePackets();
    drawingLayer = value;
}

Z3D_MaterialList* Z3D_GeometricObject::GetMaterialList() const {
    if (materialOverride) return materialOverride;
    return resource ? resource->materialList : nullptr;
}

void Z3D_GeometricObject::UpdateFlags() {
    // OwnMaterials is the one bit that survives, since neither the resource nor the modifiers can
    // supply it again; the rest is built up from nothing.
    flags &= OwnMaterials;
    flags |= resource ? resource->GetRequirementsForObject(GetMaterialList(), this) : InitialFlags;
    for (const Z3D_ObjectModifier* m : attachments) flags |= m->GetRenderFlags();
    // This comes last so that neither the resource nor a modifier can bring the bit back while the
    // render flag is off.
    if ((renderFlags & 0x400000) == 0) flags &= ~2u;
}

BoundingVolume* Z3D_GeometricObject::GetBounds() {
    if (!resource) return nullptr;
    // The resource may have been given another volume since the last call, so the object's volume
    // is brought into line first.
    if (boundingVolume != resource->boundingVolume) SetBoundingVolume(resource->boundingVolume);
    return boundingVolume;
}

void Z3D_GeometricObject::UpdateViewDistance() {
    // Without a size metric each object gets the same fixed distance, and the visibility manager
    // isn't told.
    if (!g_services.sizeMetric) {
        viewDistance = 100000.0f;
        return;
    }
    if (!GetBounds() || g_services.sizeScale <= 0.0f) return;
    float largest = 0.0f;
    // A row's length is the scale along that axis, and the largest one counts. With row lengths 1,
    // 2 and 1, a sizeFactor of 1 and a sizeScale of 0.5, the distance is 2 * 1 * 0.5 * 100 = 100.
    for (int i = 0; i < 3; ++i) largest = std::max(largest, std::sqrt(mth::MTH_Dot(worldMatrix.Row(i), worldMatrix.Row(i))));
    viewDistance = largest * sizeFactor * g_services.sizeScale * 100.0f;
    if (IsRegistered()) Z3D_GetVisibilityManager()->ObjectMoved(this);
}

uint32_t Z3D_GeometricObject::PrepareForDrawing(uint32_t stamp, uint32_t pass) {
    frameStamp = stamp;
    if (g_services.modeWord < 2 && g_Z3DRenderer) lastRenderTime = g_Z3DRenderer->shaderTime;
    // For a KindLod resource, drawn and levelIndex keep the values they already have; any other
    // resource is drawn itself, at level 0.
    if (!resource || resource->kind != Z3D_VisualResource::KindLod) {
        drawn = resource;
        levelIndex = 0;
    }
    // The mask joins the three mirror bits with the camera-facing bit. This runs before the
    // modifiers' updates and the packet building, so both see the turned matrix.
    if (stateFlags & 0x17) FaceCamera();
    for (Z3D_ObjectModifier* m : attachments) m->Update(this);
    if (param228 && g_services.textureAt) {
        void* found = g_services.textureAt(worldMatrix.Translation(), 50.0f);
        if (found != positionTexture) {
            // The texture held so far is given back before the pointer to it is overwritten.
            if (positionTexture && g_services.releaseTexture) g_services.releaseTexture(positionTexture);
            positionTexture = found;
        }
    }
    // Zero tells the caller that there is nothing to draw; no packets were built.
    if (!drawn) return 0;
    drawn->BuildPackets(this, pass);
    return 1;
}

void Z3D_GeometricObject::DrawWithoutElements(void*) {
    if (drawn && g_Z3DRenderer) drawn->Render(g_Z3DRenderer->CurrentRenderContext());
}

uint32_t Z3D_GeometricObject::GetSortKey(mth::Vector3& centre, float direction, float farDistance,
                                         uint32_t& auxiliary) {
    auxiliary = plane ? HasSortingPlane : 0;
    return LayeredDepthKey(centre, CurrentDepthAxis(), direction, farDistance);
}

// Rewrites the rotation rows of the world matrix from the bits of stateFlags. 0x10 turns the
// object to the camera, 0x200 turns it away instead, 0x20 holds one axis fixed, and 0x80 or 0x100
// selects which axis does the facing. 0x400 carries the stretch through the turn, and bits 0 to 2
// mirror single rows.
void Z3D_GeometricObject::FaceCamera() {
    mth::Matrix4& m = worldMatrix;
    if (stateFlags & 0x10) {
        const mth::Matrix4 camera = g_Z3DRenderer ? g_Z3DRenderer->inverseView : mth::Matrix4::Identity();
        Z3D_StretchHolder* holder = nullptr;
        if (stateFlags & 0x400) {
            holder = static_cast<Z3D_StretchHolder*>(FindAttachment(Z3D_ObjectModifier::KindStretchHolder));
            if (!holder) {
                holder = new Z3D_StretchHolder;
                // The object owns the holder from here on, and later calls find it again instead
                // of making another.
                AttachModifier(holder);
            }
            const mth::Vector3 unit[3] = {Normalized(m.Row(0)), Normalized(m.Row(1)), Normalized(m.Row(2))};
            // The stretch is measured only while 0x1000 is set and reused on later calls.
            // Perpendicular rows of lengths 2, 1 and 1 give a diagonal of 2, 1, 1 and zeros
            // elsewhere; skewed rows also fill the other entries.
            if (stateFlags & 0x1000)
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) holder->stretch[i][j] = mth::MTH_Dot(m.Row(i), unit[j]);
            // The turn works on unit axes, and the stretch is put back after it.
            for (int i = 0; i < 3; ++i) m.SetRow(i, unit[i]);
        }
        const mth::Vector3 p = m.Translation(), eye = camera.Translation();
        mth::Vector3 d{eye.x - p.x, eye.y - p.y, eye.z - p.z};
        if (stateFlags & 0x200) d = {-d.x, -d.y, -d.z};
        mth::Vector3 x = m.Row(0), y = m.Row(1), z = m.Row(2);
        if (stateFlags & 0x20) {
            if (stateFlags & 0x80) {
                // Z stays and Y turns towards d as far as Z allows.
                x = Normalized(mth::MTH_Cross(d, z));
                y = mth::MTH_Cross(z, x);
            } else if (stateFlags & 0x100) {
                // Y stays and Z turns towards d.
                x = Normalized(mth::MTH_Cross(y, d));
                z = mth::MTH_Cross(x, y);
            } else {
                // Z stays and X turns towards d. With z = (0, 0, 1) and d = (3, 0, 4), the cross
                // product (0, 3, 0) gives y = (0, 1, 0), and then x = (1, 0, 0).
                y = Normalized(mth::MTH_Cross(z, d));
                x = mth::MTH_Cross(y, z);
            }
            m.SetRow(0, x);
            m.SetRow(1, y);
            m.SetRow(2, z);
        } else {
            // No axis is held here: the facing axis takes d itself, and the camera's second row,
            // negated, settles the roll.
            const mth::Vector3 u = camera.Row(1), up{-u.x, -u.y, -u.z};
            if (stateFlags & 0x80)
                mth::MTH_Matrix4SetAxesYZ(m, d, up);
            else if (stateFlags & 0x100)
                mth::MTH_Matrix4FromAxesZY(m, d, up);
            else
                mth::MTH_Matrix4SetAxesXZ(m, d, up);
        }
        if (holder) {
            // The turned rows are copied first, because each SetRow below overwrites one that the
            // later sums still need.
            const mth::Vector3 basis[3] = {m.Row(0), m.Row(1), m.Row(2)};
            for (int i = 0; i < 3; ++i) {
                mth::Vector3 r{0, 0, 0};
                for (int j = 0; j < 3; ++j) {
                    r.x += holder->stretch[i][j] * basis[j].x;
                    r.y += holder->stretch[i][j] * basis[j].y;
                    r.z += holder->stretch[i][j] * basis[j].z;
                }
                m.SetRow(i, r);
            }
        }
    }
    if (stateFlags & 0x1000) {
        // The bit is cleared so that mirroring happens once; negating the same rows on the next
        // call would turn them back.
        stateFlags &= ~0x1000u;
        for (int i = 0; i < 3; ++i)
            if (stateFlags & (1u << i)) m.SetRow(i, {-m.m[i][0], -m.m[i][1], -m.m[i][2]});
    }
}

uint32_t Z3D_GeometricObject::NotifyAttachments() {
    uint32_t answer = 0;
    // All modifiers are called, but only the last one's answer is returned, or 0 when there are
    // none.
    for (Z3D_ObjectModifier* m : attachments) answer = m->ObjectHook(this);
    return answer;
}

void Z3D_GeometricObject::CopyFrom(const Z3D_GeometricObject& other) {
    CopyBase(other);
    resource = other.resource;
    drawn = other.drawn;
    // SetMaterialList takes this object's own reference to the list, whereas the resource and
    // drawn pointers above are copied bare.
    if (other.materialOverride != materialOverride) SetMaterialList(other.materialOverride);
    levelIndex = other.levelIndex;
    drawingLayer = other.drawingLayer;
    firstByte = other.firstByte;
    param74 = other.param74;
    sizeFactor = other.sizeFactor;
    if (other.plane) {
        // The plane is copied by value, so each object keeps and deletes its own.
        Plane() = *other.plane;
    } else {
        delete plane;
        plane = nullptr;
    }
    vertexDeclaration = other.vertexDeclaration;
    std::copy(std::begin(other.vector82), std::end(other.vector82), vector82);
    param83 = other.param83;
    // Material copies are not taken over from the other object, and this one's are deleted. The
    // bit has to go before UpdateFlags, which would preserve it.
    flags &= ~OwnMaterials;
    for (Z3D_MaterialOverride& m : materialInstances) delete m.material;
    materialInstances.clear();
    PublishMaterialInstances();
    UpdateFlags();
    for (const Z3D_ObjectModifier* m : other.attachments)
        if (Z3D_ObjectModifier* copy = m->Clone()) AttachModifier(copy);
}

void Z3D_GeometricObject::AttachModifier(Z3D_ObjectModifier* modifier) {
    if (!modifier) return;
    // From here on the object owns the modifier and deletes it in DestroyAttachments.
    attachments.push_back(modifier);
    if (modifier->kind == Z3D_ObjectModifier::KindColorLayerSelect) {
        // The modifier attached last is the one GetColorLayer asks. Other kinds bring in their
        // flags at the next UpdateFlags.
        layerSelect = static_cast<Z3D_ColorLayerSelect*>(modifier);
        UpdateFlags();
        InvalidatePackets();
    }
}

Z3D_ObjectModifier* Z3D_GeometricObject::FindAttachment(uint32_t kind, uint32_t* index) const {
    for (size_t i = 0; i < attachments.size(); ++i) {
        if (attachments[i]->kind != kind) continue;
        // When no modifier matches, index is left as it was.
        if (index) *index = uint32_t(i);
        return attachments[i];
    }
    return nullptr;
}

// The published pointer leads into the vector's storage, which push_back may move and clear
// empties, so this must follow each change to the vector.
void Z3D_GeometricObject::PublishMaterialInstances() {
    materialOverrides = materialInstances.empty() ? nullptr : materialInstances.data();
    materialOverrideCount = uint32_t(materialInstances.size());
}

bool Z3D_GeometricObject::AddMaterialInstance(Z3D_MultiMaterial* instance, uint32_t materialIndex) {
    // On false the caller still owns the instance; on true the object deletes it later. The index
    // is stored in 16 bits, hence the limit.
    if (!instance || materialIndex > 0xFFFF) return false;
    materialInstances.push_back({instance, uint16_t(materialIndex)});
    PublishMaterialInstances();
    // Only its own bit: the kind and state bits stay.
    flags |= OwnMaterials;
    UpdateFlags();
    InvalidatePackets();
    return true;
}

Z3D_MultiMaterial* Z3D_GeometricObject::FindMaterialInstance(uint32_t materialIndex) const {
    for (const Z3D_MaterialOverride& m : materialInstances)
        if (m.subMesh == materialIndex) return m.material;
    return nullptr;
}

void Z3D_GeometricObject::ReleaseMaterialInstances() {
    for (Z3D_MaterialOverride& m : materialInstances) delete m.material;
    materialInstances.clear();
    PublishMaterialInstances();
    // UpdateFlags keeps this bit, so it must be cleared by hand before that call.
    flags &= ~OwnMaterials;
    viewMask = 0xFFFFFFFFu;
    for (Z3D_ObjectModifier* m : attachments) m->Reset();
    UpdateFlags();
    // The packets may still name the dropped copies' passes.
    InvalidatePackets();
}

Z3D_ColorLayer* Z3D_GeometricObject::GetColorLayer(uint32_t role) const {
    Z3D_geometric* g = dynamic_cast<Z3D_geometric*>(drawn);
    if (!g || role > 2) return nullptr;
    std::vector<Z3D_ColorLayer>& layers = g->colorLayers.layers;
    // Roles 0 and 1 can be redirected by the modifier, where -1 means no choice and leads to the
    // geometry's own slot. Any other index outside the layers gives null, without falling back.
    // Role 2 always uses the geometry's slot.
    if (role < 2 && layerSelect && layerSelect->layers[role] != -1) {
        const int32_t i = layerSelect->layers[role];
        return i >= 0 && size_t(i) < layers.size() ? &layers[size_t(i)] : nullptr;
    }
    const int32_t i = g->colorLayers.roleSlots[role];
    return i >= 0 && size_t(i) < layers.size() ? &layers[size_t(i)] : nullptr;
}

bool Z3D_GeometricObject::SetPacketCount(uint32_t n) {
    // The old packets are gone even when the new count is then refused.
    DestroyPackets();
    // Below two no array is made: elements then holds the one packet directly, and elementCount
    // below 2 marks that form. A count of 3 makes an array of three slots.
    if (n < 2) return true;
    if (n > 0xFF) return false;
    // The trailing parentheses set the slots to null, which matters because SetPacket and
    // ClearPackets read a slot before it has been filled.
    auto** slots = new (std::nothrow) void*[n]();
    if (!slots) return false;
    elements = slots;
    elementCount = uint8_t(n);
    return true;
}

void Z3D_GeometricObject::SetPacket(Z3D_MeshPacket* packet, uint32_t i) {
    if (elementCount >= 2) {
        if (i >= elementCount) return;
        void*& slot = static_cast<void**>(elements)[i];
        // The object holds the packet's reference, so the replaced packet is released; setting the
        // same one again must not release it.
        if (slot != packet) Z3D_MeshPacket::Release(static_cast<Z3D_MeshPacket*>(slot));
        slot = packet;
        return;
    }
    // In the single form the index is ignored and the packet sits in elements itself.
    if (elements != packet) Z3D_MeshPacket::Release(static_cast<Z3D_MeshPacket*>(elements));
    elements = packet;
    elementCount = 1;
}

void Z3D_GeometricObject::InvalidatePackets() {
    if (elementCount < 2) {
        MarkStale(static_cast<Z3D_MeshPacket*>(elements));
        return;
    }
    for (uint32_t i = 0; i < elementCount; ++i) MarkStale(GetPacket(i));
}

void Z3D_GeometricObject::ClearPackets() {
    if (elementCount < 2) {
        Z3D_MeshPacket::Release(static_cast<Z3D_MeshPacket*>(elements));
        elements = nullptr;
        return;
    }
    for (uint32_t i = 0; i < elementCount; ++i) {
        void*& slot = static_cast<void**>(elements)[i];
        Z3D_MeshPacket::Release(static_cast<Z3D_MeshPacket*>(slot));
        // The array stays, with empty slots that SetPacket can fill again.
        slot = nullptr;
    }
}

void Z3D_GeometricObject::DestroyPackets() {
    ClearPackets();
    // The array may go only after its packets are released, and elementCount still has to tell
    // which form elements has.
    if (elementCount >= 2) delete[] static_cast<void**>(elements);
    elements = nullptr;
    elementCount = 0;
}

bool Z3D_QueueSetMaterialList(Z3D_GeometricObject* object, Z3D_MaterialList* list) {
    // Only the pointer travels in the record. SetMaterialList takes the reference when the command
    // runs, so the list must stay alive until then.
    return QueueValue(object, Z3D_GeometricObject::MaterialListOverride, &list, sizeof list);
}
bool Z3D_QueueGeometricMode(Z3D_GeometricObject* object, uint32_t mode) {
    return QueueValue(object, Z3D_GeometricObject::DrawingLayer, &mode, sizeof mode);
}
bool Z3D_QueueSetGeometry(Z3D_GeometricObject* object, Z3D_VisualResource* geometry) {
    // The geometry likewise travels as a bare pointer and must outlive the wait in the command
    // list.
    return QueueValue(object, Z3D_GeometricObject::Geometry, &geometry, sizeof geometry);
}
bool Z3D_QueueGeometricParam96(Z3D_GeometricObject* object, uint32_t mask) {
    return QueueValue(object, Z3D_GeometricObject::EntryMask, &mask, sizeof mask);
}
bool Z3D_QueueGeometricParam82(Z3D_GeometricObject* object, const float (&extra)[3]) {
    // Three floats do not fit the one-word record: the matrix record carries them.
    Z3D_ParamMatrixCommand c;
    c.header = {object, Z3D_GeometricObject::Vector82, ParamCommand::OpSet, sizeof c};
    // The floats fill the start of the matrix, the same 12 bytes after the header that the
    // Vector82 case reads back.
    std::memcpy(&c.matrix, extra, sizeof extra);
    return g_Z3DRenderer && g_Z3DRenderer->QueueCommand(&c.header);
}
void Z3D_QueuePlacement(Z3D_GeometricObject& object, const mth::Matrix4* world, const mth::Box* box) {
    // Both travel in the matrix record; without a list the object takes
    // the same records at once.
    auto send = [&](uint32_t id, const void* payload, size_t bytes) {
        Z3D_ParamMatrixCommand c;
        c.header = {&object, id, ParamCommand::OpSet, sizeof c};
        std::memcpy(&c.matrix, payload, bytes);
        if (!g_Z3DRenderer || !g_Z3DRenderer->QueueCommand(&c.header)) object.ExecuteCommand(&c.header);
    };
    if (world) send(Z3D_Visual::WorldMatrix, world, sizeof *world);
    if (box) {
        // Minimum first, then maximum, as the VolumeBox case expects.
        const float v[6] = {box->minimum.x, box->minimum.y, box->minimum.z,
                            box->maximum.x, box->maximum.y, box->maximum.z};
        send(Z3D_GeometricObject::VolumeBox, v, sizeof v);
    }
}
bool Z3D_QueueGeometricParam83(Z3D_GeometricObject* object, uint32_t value) {
    return QueueValue(object, Z3D_GeometricObject::Param83, &value, sizeof value);
}

bool Z3D_GeometricObject::UsesForwardLighting() const {
    // The state bit counts only while passState is 1; bit 29 of flags is enough by itself in
    // whatever pass.
    return ((stateFlags & 0x40) && g_services.passState == 1) || (flags & (1u << 29));
}
