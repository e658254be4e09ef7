/*
 * Loads the movie resource and ties it to the manager: a mode 1 resource fills the manager's movie
 * slots, descriptions and players, while a mode 2 resource keeps one movie key and a plate in the
 * world. VSK_LoadCallback drives this: it makes an instance, reads the header, lets ReadBody
 * choose the layout by version and then registers the object by its mode. A plate draws through
 * DrawOnPlate, which takes the manager's lock before it looks at the bound player. The rest is the
 * data, texture and gradient objects that the movie kit creates and releases through HostServices.
 */
#include "ui/Object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "bigfile/Loader.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/TextureResources.h"
#include "render/visuals/MoviePlane.h"
#include "ui/Manager.h"
#include "ui/ScriptLibrary.h"
#include "ui/kit/Gradient.h"
#include "world/DataReader.h"
#include "world/MdfLoad.h"
#include "world/Object.h"
#include "world/WorldServices.h"

VSK_Object::VSK_Object() {
    typeKey = VSK_TypeKey;
    flags = 5;
}

VSK_Object::~VSK_Object() {
    // Peeking instead of getting keeps teardown from creating a manager just to leave it.
    if (VSK_Manager* m = VSK_PeekManager()) {
        if (mode == 1 && m->mainObject == this) m->SetMainObject(nullptr);
        // A world movie leaves the manager's arrays with its object.
        m->RemoveWorldObject(this);
        if (holdsManager) m->Release();
    }
    // Dropped last, after the object has left the manager, because the plate's draw callback
    // carries this object as its user data.
    DropVisual();
}

void VSK_Object::DropVisual() {
    if (!visual) return;
    if (visual->IsRegistered()) Z3D_UnfileVisual(visual);
    delete visual;
    visual = nullptr;
}

void VSK_Object::Refresh(int32_t flags) {
    if (mode == 2) MDF_SyncRenderInstance(this, uint32_t(flags), visual);
}

BoundingVolume* VSK_Object::GetBoundingVolume() { return visual ? visual->boundingVolume : nullptr; }

Z3D_Visual* VSK_Object::GetVisual() { return visual; }

void VSK_Object::DrawOnPlate(void* object, void* argument) {
    (void)argument;
    auto* o = static_cast<VSK_Object*>(object);
    VSK_Manager* m = VSK_PeekManager();
    if (!o || !m) return;
    // The main thread binds world objects to players under the same lock.
    std::lock_guard<std::recursive_mutex> lock(m->mutex);
    VSK_Player* p = o->boundPlayer;
    // The player must still point back at this plate. One since bound to another plate would
    // otherwise draw its movie here.
    if (!p || !o->visual || p->visual != o->visual || !p->movie || !p->movie->slot) return;
    if (p->movie->slot->flags & VSK_SlotActive) p->Draw();
}

bool VSK_StageOnPlate(const Z3D_MoviePlane& plate, uint32_t stageWidth, uint32_t stageHeight, const mth::Vector3& eye,
                      float out[16]) {
    float w = 0, h = 0;
    if (!plate.GetSize(w, h) || !stageWidth || !stageHeight) return false;
    // World units per stage pixel, the smaller of the two fits, so the whole stage shows
    // undistorted. An 800 x 400 stage on a 4 x 3 plate gives min(0.005, 0.0075) = 0.005; it covers
    // 4 x 2 and leaves 0.5 free above and below.
    const float s = std::fmin(w / float(stageWidth), h / float(stageHeight));
    const mth::Matrix4& m = plate.worldMatrix;
    const mth::Vector3 x = m.Row(0), y = m.Row(1), z = m.Row(2), at = m.Translation();
    // The plate's y axis leaves its back face (z x x, sheared or not); an
    // eye behind it sees the back face, whose image runs along -x.
    const mth::Vector3 n{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    const float toward = (eye.x - at.x) * n.x + (eye.y - at.y) * n.y + (eye.z - at.z) * n.z;
    // An eye exactly in the plate's plane gives 0 and takes the front face.
    const float side = toward > 0 ? -1.0f : 1.0f;
    // Stage x along side * x, stage y (down) along -z, the stage's centre
    // at the plate's centre (half its height up) on the face seen.
    const float face = -side * 0.5f * Z3D_MoviePlane::PlateDepth;
    const float cx = 0.5f * float(stageWidth), cy = 0.5f * float(stageHeight);
    const float ex[3] = {side * s * x.x, side * s * x.y, side * s * x.z};
    const float ey[3] = {-s * z.x, -s * z.y, -s * z.z};
    const float centre[3] = {at.x + face * y.x + 0.5f * h * z.x, at.y + face * y.y + 0.5f * h * z.y,
                             at.z + face * y.z + 0.5f * h * z.z};
    const float ez[3] = {y.x, y.y, y.z};
    for (int row = 0; row < 3; ++row) {
        out[row * 4 + 0] = ex[row];
        out[row * 4 + 1] = ey[row];
        out[row * 4 + 2] = ez[row];
        // Shifts the origin so that stage pixel (cx, cy) lands on the centre; pixel (0, 0) then
        // lies half a stage back along both axes.
        out[row * 4 + 3] = centre[row] - cx * ex[row] - cy * ey[row];
    }
    out[12] = out[13] = out[14] = 0;
    out[15] = 1;
    return true;
}

void VSK_Object::Reinit() {
    MDF_ReinitBase(this);
    if (VSK_Manager* m = VSK_PeekManager()) m->ResetPlayers();
}

void VSK_Object::RegisterScriptLibrary() { VSK_RegisterLibrary(); }

// Reads nothing from the object it is called on, which lets VSK_LoadCallback call it on a
// temporary prototype. With an existing object it only sets the owner and adds a plate if one is
// needed and missing.
MDF* VSK_Object::NewInstance(void* newOwner, MDF* existing) {
    VSK_Object* o = static_cast<VSK_Object*>(existing);
    if (!o) {
        o = new (std::nothrow) VSK_Object;
        if (!o) return nullptr;
        if (VSK_Manager* m = VSK_GetManager()) {
            // Taken once, when the object is made. holdsManager records it, so the destructor
            // gives back only a reference that was really taken.
            m->AddRef();
            o->holdsManager = 1;
        }
    }
    o->owner = newOwner;
    o->ownerFlag = newOwner != nullptr;
    // With an owner the movie has a plate to be shown on (mode 2), drawn by
    // the movie renderer's pass on the interface bucket: its geometry calls
    // this object back to draw the movie.
    if (newOwner && !o->visual) {
        o->visual = new (std::nothrow) Z3D_MoviePlane;
        // Without memory for the plate the object still loads; ReadPlate then checks the plate's
        // block and reads past it.
        if (o->visual) {
            if (Z3D_VisualResource* g = o->visual->GetGeometry(); g && g->kind == Z3D_VisualResource::KindMoviePlane)
                static_cast<Z3D_MoviePlaneGeometry*>(g)->SetDrawCallback(&VSK_Object::DrawOnPlate, o);
        }
    }
    return o;
}

void VSK_Object::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    wor::QueueLoad(key, newOwner, reinterpret_cast<void**>(destination), &VSK_LoadCallback, "VSK_LoadCallback");
}

void VSK_Object::OnLoaded() {
    if (mode == 1)
        if (VSK_Manager* m = VSK_PeekManager()) m->AfterTableLoaded();
}

// Reads layouts 1 to 4, which are movie tables only, hence the fixed mode 1. A record is three
// words, a fourth from version 3 (render time) and a fifth from version 4 (restart). Older data
// keeps the defaults set here: no render time, but restart on.
bool VSK_Object::ReadOldLayout(WOR_DataReader& r, bool hasOwner) {
    VSK_Manager* m = VSK_GetManager();
    mode = 1;
    uint32_t count = 0;
    if (!r.U32(count) || !r.Fits(count, 8)) return false;
    // Remembers the players of this resource alone, because the word that turns smoothing on for
    // all of them comes after the records.
    std::vector<VSK_Player*> made;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0, active = 0, clear = 0, renderTime = 0, restart = 1;
        if (!r.U32(key) || !r.U32(active) || !r.U32(clear)) return false;
        if (version >= 3 && !r.U32(renderTime)) return false;
        if (version >= 4 && !r.U32(restart)) return false;
        // Tested only after the whole record has been read, so a skipped movie does not shift the
        // records behind it.
        if (key == VSK_InvalidKey || !m) continue;
        const int32_t slot = m->GetOrAssignSlot(key, -1);
        if (slot < 0) continue;
        m->RequestItem(slot, key);
        VSK_MovieSlot& s = m->slots[size_t(slot)];
        s = VSK_MovieSlot{};
        uint32_t f = 0x370;
        if (active) f |= VSK_SlotActive;
        if (clear) f |= VSK_SlotClearBackground;
        if (renderTime) f |= VSK_SlotRenderTime;
        if (restart) f |= VSK_SlotRestart;
        s.flags = s.loadedFlags = f;
        if (VSK_Player* p = m->CreatePlayer(nullptr)) {
            p->slotIndex = slot;
            made.push_back(p);
        }
    }
    if (hasOwner) {
        uint32_t ownerKey = 0;
        if (!r.U32(ownerKey)) return false;
        // When the owner key is the invalid one, 8 more bytes follow it. They are passed over to
        // reach the smoothing word of version 2 and later.
        if (ownerKey == VSK_InvalidKey && !r.Skip(8)) return false;
    }
    if (version >= 2) {
        uint32_t all = 0;
        if (!r.U32(all)) return false;
        if (all)
            for (VSK_Player* p : made) {
                p->flags |= VSK_PlayerSmooth;
                p->description.flags |= VSK_PlayerSmooth;
            }
    }
    return true;
}

// Reads three counts, then the movies, the descriptions and the players in that order. Optional
// fields are present only when a flag or the data version says so, so each test here is part of
// the format and cannot be reordered. Unlike the old layout it fails without a manager.
bool VSK_Object::ReadTable(WOR_DataReader& r, uint32_t dataVersion) {
    VSK_Manager* m = VSK_GetManager();
    if (!m) return false;
    uint32_t movies = 0, descriptions = 0, players = 0;
    if (!r.U32(movies) || !r.U32(descriptions) || !r.U32(players)) return false;
    if (!r.Fits(movies, 8) || !r.Fits(descriptions, 8) || !r.Fits(players, 16)) return false;
    for (uint32_t i = 0; i < movies; ++i) {
        uint32_t key = 0, f = 0, extra = 256;
        if (!r.U32(key) || !r.U32(f)) return false;
        if (dataVersion < 7) f |= VSK_SlotQuadBatching;
        // The extra word is stored only when its flag is set; otherwise the slot gets 256.
        if ((f & VSK_SlotExtra) && !r.U32(extra)) return false;
        const int32_t slot = m->GetOrAssignSlot(key, -1);
        if (slot < 0) continue;
        m->RequestItem(slot, key);
        VSK_MovieSlot& s = m->slots[size_t(slot)];
        s.flags = s.loadedFlags = f;
        s.extra = extra;
    }
    const size_t firstDescription = m->descriptions.size();
    for (uint32_t i = 0; i < descriptions; ++i) {
        VSK_PlayerDesc d;
        if (!r.U32(d.flags) || !r.U16(d.count) || !r.U16(d.key)) return false;
        m->descriptions.push_back(d);
    }
    (void)firstDescription;
    for (uint32_t i = 0; i < players; ++i) {
        // Created before its record is read. If that fails, the record is still read to its end so
        // that the next one starts in the right place.
        VSK_Player* p = m->CreatePlayer(nullptr);
        uint32_t nameLength = 0;
        if (!r.U32(nameLength) || !r.Fits(nameLength, 1) || !r.Skip(nameLength)) return false;
        VSK_PlayerDesc d;
        uint32_t movieKey = VSK_InvalidKey;
        if (!r.U32(d.flags) || !r.U16(d.count) || !r.U16(d.key) || !r.U32(movieKey)) return false;
        // Data older than each step gets one more flag turned on: version 5 gains active, run and
        // drawn, version 6 run and drawn, version 7 drawn only. From version 8 on the stored flags
        // stand alone.
        if (dataVersion < 6) d.flags |= VSK_PlayerActive;
        if (dataVersion < 7) d.flags |= VSK_PlayerRun;
        if (dataVersion < 8) d.flags |= VSK_PlayerDrawn;
        uint32_t textureKey = VSK_InvalidKey;
        uint16_t filter = 0;
        uint8_t framesPerTick = 5;
        // The texture key, the filter and the frames per tick are each optional, so a player's
        // record varies in length. A missing one keeps the default set above.
        if ((d.flags & VSK_PlayerOwnTexture) && !r.U32(textureKey)) return false;
        if (dataVersion >= 5 && !r.U16(filter)) return false;
        if ((d.flags & VSK_PlayerFramesPerTick) && !r.U8(framesPerTick)) return false;
        if (!p) continue;
        p->description = d;
        p->SetFlags(d.flags, 0xFFFFFFFFu);
        if (movieKey != VSK_InvalidKey) p->slotIndex = m->GetOrAssignSlot(movieKey, -1);
        p->viewportFilter = filter;
        p->framesPerTick = framesPerTick;
        // The player's own texture, which its movie is drawn into.
        if ((d.flags & VSK_PlayerOwnTexture) && textureKey != VSK_InvalidKey)
            wor::QueueLoad(textureKey, nullptr, reinterpret_cast<void**>(&p->texture), &Z3D_LoadTexture,
                           "VSK_Player texture");
    }
    return true;
}

bool VSK_Object::ReadBody(WOR_DataReader& r, uint32_t dataVersion, bool hasOwner) {
    uint32_t typeVersion = version;
    // A version above 6 is read as 2: a 9 goes to the old layout and is read without the render
    // time and restart words. The result is stored back because ReadOldLayout tests the member.
    if (typeVersion > 6) typeVersion = 2;
    version = uint16_t(typeVersion);
    if (typeVersion <= 4) {
        const bool ok = ReadOldLayout(r, hasOwner);
        DropVisual();  // an old-layout object shows no visual
        return ok;
    }
    // Layouts 5 and 6 start with the mode. A mode other than 1 or 2 has no data of its own, only
    // the word for the log that follows.
    if (!r.U8(mode)) return false;
    if (mode == 1) {
        if (!ReadTable(r, dataVersion)) return false;
    } else if (mode == 2) {
        if (!r.U32(descriptionKey) || !r.U32(movieKey) || !ReadPlate(r)) return false;
    }
    // The result is not tested, so a resource that ends before this word still loads. The manager
    // takes over the value of the object loaded last.
    r.U32(logVerbosity);
    if (VSK_Manager* m = VSK_PeekManager()) m->logVerbosity = logVerbosity;
    return true;
}

bool VSK_Object::ReadPlate(WOR_DataReader& r) {
    // The plate's own data: its stored word, a geometry key and, without
    // one, its width and height. Checked here against the resource first;
    // sizes that are not finite are refused (zero or negative ones keep the
    // plate's size).
    StreamReader& stream = r.Reader();
    const uint32_t at = stream.GetPosition();
    uint32_t word = 0, key = 0;
    float w = 1, h = 1;
    if (!r.U32(word) || !r.U32(key)) return false;
    // The block is 8 bytes long with a geometry key and 16 without. With a key, w and h stay 1 and
    // pass the check below.
    if (!key && (!r.F32(w) || !r.F32(h))) return false;
    if (!std::isfinite(w) || !std::isfinite(h)) return false;
    // Without an owner there is no plate, and the block is read past.
    if (!visual) return true;
    const uint32_t after = stream.GetPosition();
    // The plate reads the same block again from its start. If it stops anywhere but where the
    // check stopped, the two disagree on the layout and the resource is refused.
    if (!stream.SeekAbsolute(at) || !visual->Read(stream, nullptr)) return false;
    return stream.GetPosition() == after;
}

MDF* VSK_CreatePrototype() { return new (std::nothrow) VSK_Object; }

// Runs for a queued load and returns the new object, or null when there is no memory or the header
// cannot be read. A damaged body is only reported: the object is still registered by its mode and
// returned with what was read.
void* VSK_LoadCallback(loa::LoadRequest* request) {
    VSK_Object prototype;
    auto* o = static_cast<VSK_Object*>(prototype.NewInstance(wor::UserData<void>(request), nullptr));
    if (!o) return nullptr;
    StreamReader reader;
    ResourceHeader header;
    if (!MDF_LoadComponentHeader(o, request->key, reader, header, "VESk component")) {
        delete o;
        return nullptr;
    }
    WOR_DataReader r(reader);
    // Ends the reader at the payload, so a wrong count inside the body is measured against this
    // resource alone.
    r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    const bool ok = o->ReadBody(r, header.GetWord(6), o->owner != nullptr);
    MDF_LoadClose(reader);
    if (!ok) std::fprintf(stderr, "[VESK] resource $k%08X is damaged\n", request->key);
    if (VSK_Manager* m = VSK_PeekManager()) {
        if (o->mode == 1) m->SetMainObject(o);
        if (o->mode == 2) m->AddWorldObject(o);
    }
    return o;
}

// ---- host objects ----

bool VSK_ParseHexName(const char* name, uint32_t& key) {
    if (!name || !*name) return false;
    uint32_t k = 0;
    size_t n = 0;
    for (; name[n]; ++n) {
        const char c = name[n];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // A ninth digit is refused because it would push the first one out of the 32-bit key. The
        // name "1aF" builds 1, 0x1A, 0x1AF. On failure key is left untouched.
        if (v < 0 || n >= 8) return false;
        k = k << 4 | uint32_t(v);
    }
    key = k;
    return true;
}

VSK_DataObject::~VSK_DataObject() = default;

void VSK_DataObject::Load(int32_t& result, const char* name) {
    // Set first, so that every early return below reports failure.
    result = -1;
    if (!name || std::strlen(name) >= 64) return;  // the name buffer holds 63 characters
    uint32_t k = VSK_InvalidKey;
    if (!VSK_ParseHexName(name, k)) {
        VSK_Manager* m = VSK_PeekManager();
        k = m ? m->FindKeyByFileName(name) : VSK_InvalidKey;
    }
    if (k == VSK_InvalidKey) return;
    if (!VSK_ReadResource(k, bytes)) return;
    key = k;
    loaded = true;
    result = 0;
}

// There is no read position: each call copies from the start, so a small size gives only the head
// of the resource. A null destination copies nothing but still reports the count.
void VSK_DataObject::Read(int32_t& result, void* destination, uint32_t size, uint32_t& count) {
    count = 0;
    if (!loaded) {
        result = -1;
        return;
    }
    count = std::min<uint32_t>(size, uint32_t(bytes.size()));
    if (destination && count) std::memcpy(destination, bytes.data(), count);
    result = 0;
}

void VSK_DataObject::Size(int32_t& result, uint32_t& size) {
    size = loaded ? uint32_t(bytes.size()) : 0;
    result = loaded ? 0 : -1;
}

VSK_TextureObject::~VSK_TextureObject() {
    // The texture came from the loader, so it is destroyed only when wor::Release agrees.
    if (texture && wor::Release(texture)) Z3D_DestroyTexture(texture);
}

bool VSK_TextureObject::IsComplete() { return texture && texture->gpuTexture; }

void VSK_TextureObject::Load(int32_t& result, const char* name) {
    result = -1;
    uint32_t k = 0;
    if (!VSK_ParseHexName(name, k)) return;
    key = k;
    wor::QueueLoad(k, nullptr, reinterpret_cast<void**>(&texture), &Z3D_LoadTexture, "VSK_TextureObject");
    // Processed at once rather than left in the queue, so that the pointer can be tested on the
    // next line.
    wor::ProcessRequests();
    if (!texture) return;
    // The texture's image set by its key, as the texture manager makes a
    // pending texture resident.
    if (!texture->images && texture->resourceKey)
        if (loa::Interface* l = loa::GetInterface()) {
            l->QueueLoad(texture->resourceKey, reinterpret_cast<void**>(&texture->images), &Z3D_LoadTextureImages,
                         "Z3D_LoadTextureImages", texture->firstMip, 0);
            l->ProcessRequests();
        }
    if (texture->images) texture->image = &texture->images->view;
    if (!texture->gpuTexture) texture->Upload();
    // Success means that the texture resource was found. Whether it also has a GPU texture is told
    // by IsComplete.
    result = 0;
}

void* VSK_TextureObject::RenderTexture() {
    // A texture that has no GPU side yet gets another try each time it is asked for. If that fails
    // too the result is null, and the renderer draws with its white texture.
    if (texture && !texture->gpuTexture) texture->Upload();
    return texture ? texture->gpuTexture : nullptr;
}

// Build made this texture itself, so it is destroyed directly, without the wor::Release that a
// loaded texture goes through.
VSK_GradientObject::~VSK_GradientObject() { Z3D_DestroyTexture(texture); }

// Builds the new texture completely before the old one is given up, so a failure on the way leaves
// the previous gradient in place. The result is 0 on every path; a caller learns of a missing
// texture from RenderTexture.
void VSK_GradientObject::Build(int32_t& result, const vesk::GradientDescriptor& descriptor) {
    result = 0;
    uint32_t width = 0, height = 0;
    vesk::Gradient::TextureSize(descriptor, width, height);
    auto* t = new (std::nothrow) Z3D_Texture;
    if (!t) return;
    t->width = width;
    t->height = height;
    t->format = 0;  // A8R8G8B8: B, G, R, A in memory
    t->flags = Z3D_Texture::NotLoaded | 1;  // made by code, from its image
    t->singleLevel = 1;
    t->mipLevels = t->mipLevelsWanted = 1;
    Z3D_TextureImages* images = Z3D_AllocTextureImages(*t, 0);
    // The images are not attached to the texture yet, so on failure both are freed here
    // separately.
    if (!images || !images->levels || !images->levels[0].data || !images->MakeView()) {
        delete images;
        Z3D_DestroyTexture(t);
        return;
    }
    auto* pixels = reinterpret_cast<uint32_t*>(images->levels[0].data);
    // Opaque blue in this format, so any pixel the kit's renderer leaves out stands out.
    std::fill(pixels, pixels + size_t(width) * height, 0xFF0000FFu);
    vesk::Gradient::Render(descriptor, pixels, width, height, 1);
    Z3D_SetTextureImages(*t, images);
    t->Upload();
    Z3D_DestroyTexture(texture);
    texture = t;
}

void* VSK_GradientObject::RenderTexture() {
    if (texture && !texture->gpuTexture) texture->Upload();
    return texture ? texture->gpuTexture : nullptr;
}

namespace {
// Each object is made with new and has to come back through the matching release call, which
// deletes it. The create calls return null when memory runs out.
class HostServices final : public vesk::HostServices {
public:
    vesk::HostResource* CreateData() override { return new (std::nothrow) VSK_DataObject; }
    vesk::HostTexture* CreateTexture() override { return new (std::nothrow) VSK_TextureObject; }
    vesk::HostGradient* CreateGradient() override { return new (std::nothrow) VSK_GradientObject; }
    void ReleaseTexture(vesk::HostTexture* t) override { delete t; }
    void ReleaseGradient(vesk::HostGradient* g) override { delete g; }
    void ReleaseData(vesk::HostResource* d) override { delete d; }
};
}  // namespace

vesk::HostServices& VSK_GetHostServices() {
    static HostServices services;
    return services;
}
