/*
 * Loads named files, textures, fonts, image movies and gradients once for the process, counts
 * their references, and hands finished bytes to the core's URL streams. A request finds or makes
 * an entry in a registry, and Drive then moves it from idle through loading to ready or failed,
 * after whatever it depends on. Host loaders join that scheme wrapped as dependencies, so a font
 * waiting for its data and data waiting for its loader follow one path. Request sets call Drive on
 * each pump; stream tables only read states, so their resources advance through the request set.
 * Registry entries hold no references, so a resource leaves its registry as it is destroyed.
 */
#include "ui/kit/Resources.h"

#include <cstring>

#include "ui/kit/Base.h"
#include "ui/kit/Context.h"
#include "ui/kit/CoreInterface.h"
#include "ui/kit/Render.h"

namespace vesk {

// A null request counts as failed. Only an asynchronous request in state 1 is asked, and the
// answer is written back to it, so once it is 2 or 3 the host is not asked again. Failure is
// checked first: a request reporting both failed and complete ends as 3.
int32_t PollRequest(HostObject* request) {
    if (!request) return 3;
    if (request->asynchronous && request->state == 1) {
        if (request->HasFailed())
            request->state = 3;
        else if (request->IsComplete())
            request->state = 2;
    }
    return request->state;
}

// ---- registries ----

namespace {

// Names, keyed by the resolved name; the source is stored, not compared.
struct NameKey {
    StringBuffer name, source;
};
// Both Hash forms run the same function over the name's characters. The registry places an entry
// by its stored key and looks it up by the probe, so if the two differed an entry would sit in a
// bucket that no lookup visits.
struct NameTraits {
    static uint32_t Hash(std::string_view s) { return NameHash(s.data(), uint32_t(s.size())); }
    static uint32_t Hash(const NameKey& k) { return NameHash(k.name.Data(), k.name.Length()); }
    static bool Equal(const NameKey& k, std::string_view s) {
        return KeysEqual(k.name.Data(), k.name.Length(), s.data(), uint32_t(s.size()));
    }
};
using NameRegistry = ResourceRegistry<NameKey, NameTraits>;

struct GradientTraits {
    static uint32_t Hash(const GradientDescriptor& g) { return Gradient::Hash(g); }
    static bool Equal(const GradientDescriptor& a, const GradientDescriptor& b) { return Gradient::Equal(a, b); }
};
using GradientRegistry = ResourceRegistry<GradientDescriptor, GradientTraits>;

// The named kinds' registries (the gradient kind's slot stays unused).
NameRegistry& RegistryOf(uint32_t kind) {
    static NameRegistry registries[SharedResource::kRegistries];
    return registries[kind];
}

GradientRegistry& Gradients() {
    static GradientRegistry registry;
    return registry;
}

std::string_view NameOf(const SharedResource& r) {
    return {r.nameKey.Data() ? r.nameKey.Data() : "", r.nameKey.Length()};
}

// The gradient kind is left out because it is keyed by descriptor. Request and Group lie past the
// registries, so they fail the first test.
bool Named(uint32_t kind) { return kind < SharedResource::kRegistries && kind != SharedResource::GradientKind; }

}  // namespace

// The count starts at 0, so a new resource belongs to nobody until the first AddRef, and one that
// was never referenced may be deleted directly.
SharedResource::SharedResource(uint32_t k, const char* name, const char* source)
    : kind(k), nameKey(name ? name : ""), sourceKey(source ? source : "") {}

// The entry goes while nameKey still exists, since members are destroyed after this body. Another
// thread may already have replaced the entry under the same name, which is why Remove is given the
// pointer to compare.
SharedResource::~SharedResource() {
    if (Named(kind)) RegistryOf(kind).Remove(NameOf(*this), this);
    dependencies.Clear([](SharedResource* d, TreeNone&) { d->Release(); });
}

// Waiting twice for the same resource leaves one entry and one reference, matching the single
// Release that Drive makes when it erases the entry.
bool SharedResource::WaitFor(SharedResource* r) {
    auto [node, made] = dependencies.FindOrInsert(r);
    if (made) r->AddRef();
    return node != nullptr;
}

// The decrement both acquires and releases, so the thread that drops the last reference sees what
// other threads wrote before dropping theirs.
void SharedResource::Release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Drive calls this while it already holds the same lock, so the mutex has to allow its own thread
// in again. With a request set, ownState is ignored.
int32_t SharedResource::State() {
    ScopedLock l(lock);
    return requestFlag ? PollRequest(request) : ownState;
}

// The pointer carries no reference, so it is good only while somebody else keeps the resource
// alive.
SharedResource* FindResource(uint32_t kind, const char* name) {
    return Named(kind) ? RegistryOf(kind).Find(std::string_view(name ? name : "")) : nullptr;
}

SharedResource* FindGradient(const GradientDescriptor& d) { return Gradients().Find(d); }

// Nothing is released here, as entries hold no references. A resource that outlives this finds no
// entry of its own when it is destroyed, and a later request for its name builds a second one.
void ClearRegistries() {
    for (uint32_t k = 0; k < SharedResource::kRegistries; ++k) RegistryOf(k).Clear();
    Gradients().Clear();
}

// ---- the kinds ----

namespace {

// A loader wrapped as a resource: its state is the loader's.
class RequestResource final : public SharedResource {
public:
    // Drive may set ownState to 2 after an empty Continue, but State keeps answering from the
    // loader, so the wrapper stays at 1 until the loader itself is done. It does not own the
    // loader; the resource that started it gives it back.
    explicit RequestResource(HostObject* loader) : SharedResource(Request, "", "") {
        requestFlag = true;
        request = loader;
    }
};

// Only a set of dependencies for the request set. It is kept at state 1 and not driven, because
// Drive would erase its entries as they finish.
class GroupResource final : public SharedResource {
public:
    GroupResource() : SharedResource(Group, "", "") {}
};

// Count a step, create the loader (null fails), open it (by name, or
// build a gradient): negative fails and gives it back, 7 is polled later,
// anything else is done. The loader then waits as a dependency.
template <typename L, typename Open>
L* StartLoader(SharedResource& r, DriverRecord& d, L* loader, void (*giveBack)(L*), Open&& open) {
    ++d.progress;
    if (!loader) {
        r.ownState = 3;
        return nullptr;
    }
    // The state must be 1 before the open, because PollRequest only looks at requests in that
    // state and a result of 7 leaves it there.
    loader->state = 1;
    int32_t result = 0;
    open(*loader, result);
    if (result < 0) {
        loader->state = 3;
        r.ownState = 3;
        giveBack(loader);
        return nullptr;
    }
    if (result == 7)
        loader->asynchronous = 1;
    else
        loader->state = 2;
    // WaitFor takes the wrapper's first reference, so erasing the dependency later destroys the
    // wrapper. A load that finished at once is wrapped too; Drive then finds it at 2 and goes
    // straight on.
    auto* wrap = new (std::nothrow) RequestResource(loader);
    if (!wrap || !r.WaitFor(wrap)) {
        // The loader stays the resource's, for its clean-up.
        delete wrap;
        r.ownState = 3;
    }
    return loader;
}

template <typename L>
L* StartNamedLoader(SharedResource& r, DriverRecord& d, L* loader, void (*giveBack)(L*)) {
    return StartLoader(r, d, loader, giveBack, [&r](L& l, int32_t& result) { l.Load(result, r.nameKey.Text()); });
}

void GiveBackData(HostResource* l) { GetHostServices().ReleaseData(l); }
void GiveBackTexture(HostTexture* t) { GetHostServices().ReleaseTexture(t); }
void GiveBackGradient(HostGradient* g) { GetHostServices().ReleaseGradient(g); }

class DataResource final : public SharedResource {
public:
    DataResource(const char* name, const char* source) : SharedResource(Data, name, source) {}
    // Each kind calls CleanUp from its own destructor, since by the time the base destructor runs
    // the derived part is gone and a virtual call would reach only the empty base version.
    ~DataResource() override { CleanUp(); }
    void Start(DriverRecord& d) override {
        loader_ = StartNamedLoader(*this, d, GetHostServices().CreateData(), &GiveBackData);
    }
    // Runs once the loader's dependency is done. The bytes are either the loader's own, with the
    // loader kept until CleanUp, or a copy in own_ when the loader offers no pointer. A repeated
    // call changes nothing.
    void Continue(DriverRecord&) override {
        if (data_ || !loader_) return;
        int32_t result = 0;
        uint32_t size = 0;
        loader_->Size(result, size);
        // An empty file counts as a failure, so a ready data resource has at least one byte.
        if (result >= 0 && size == 0) result = -6;
        const void* pointer = nullptr;
        if (result >= 0) loader_->DataPointer(result, pointer);
        if (result == NotSupported || result == -26) {
            try {
                own_.resize(size);
            } catch (const std::bad_alloc&) {
                // Without room for the copy the load fails (the loader goes back).
                own_ = KitVector<uint8_t>();
                size = 0;
            }
            uint32_t count = 0;
            result = 0;
            if (size != 0) loader_->Read(result, own_.data(), size, count);
            // A short read fails the load: with size 100 and count 60 the result becomes Failed,
            // data_ stays null and the state ends as 3.
            if (result >= 0 && (size == 0 || count < size)) result = Failed;
            // A copied loader goes back at once.
            GiveBackData(loader_);
            loader_ = nullptr;
            if (result >= 0) data_ = own_.data(), size_ = size;
        } else if (result >= 0) {
            data_ = static_cast<const uint8_t*>(pointer);
            size_ = size;
        }
        if (result < 0 || !data_) ownState = 3;
    }
    void CleanUp() override {
        data_ = nullptr;
        size_ = 0;
        if (loader_) GiveBackData(loader_);
        loader_ = nullptr;
        own_ = KitVector<uint8_t>();
    }
    // The pointer holds until CleanUp, so whoever uses the bytes must keep a reference to the
    // resource meanwhile.
    const uint8_t* View(uint32_t& size) const override {
        size = size_;
        return data_;
    }

private:
    HostResource* loader_ = nullptr;
    KitVector<uint8_t> own_;
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// There is no Continue here: once the loader's dependency is done, the base version makes no
// progress and Drive marks the texture ready.
class TextureResource final : public SharedResource {
public:
    TextureResource(const char* name, const char* source) : SharedResource(Texture, name, source) {}
    ~TextureResource() override { CleanUp(); }
    void Start(DriverRecord& d) override {
        texture = StartNamedLoader(*this, d, GetHostServices().CreateTexture(), &GiveBackTexture);
    }
    void CleanUp() override {
        if (texture) GiveBackTexture(texture);
        texture = nullptr;
    }
    HostTexture* texture = nullptr;
};

class ImageMovieResource final : public SharedResource {
public:
    ImageMovieResource(const char* name, const char* source)
        : SharedResource(ImageMovie, name, source) {}
    ~ImageMovieResource() override { CleanUp(); }
    void Start(DriverRecord& d) override {
        // Naming this resource as the asker makes the texture a dependency as well. That entry has
        // its own reference, which Drive drops when the texture is ready, while texture_ keeps the
        // one returned here until CleanUp.
        DriverRecord own{d.player, this, d.progress};
        // The cast holds because MakeResource puts nothing but TextureResource under the Texture
        // kind. The answer is null when the texture had already failed, and this resource is then
        // marked failed too.
        texture_ = static_cast<TextureResource*>(GetOrCreateResource(Texture, &own, nameKey.Text(), sourceKey.Text()));
        d.progress = own.progress;
    }
    void Continue(DriverRecord&) override {
        if (!bytes_.empty()) return;
        TextureResource* t = texture_;
        if (!t || !t->texture) {
            ownState = 3;
            return;
        }
        int32_t result = 0;
        uint32_t w = 0, h = 0;
        t->texture->SizeQuery(result, w, h);
        // The sink runs inside the core: a copy without memory fails there.
        if (result < 0 ||
            !Core().buildImageMovie(w, h, sourceKey.Text(), [](void* user, const uint8_t* b, uint32_t n) {
                // Each call replaces the earlier bytes, so the sink expects the whole movie in one
                // call. A failed copy leaves bytes_ empty, which the check after the build turns
                // into state 3.
                auto* self = static_cast<ImageMovieResource*>(user);
                try {
                    self->bytes_.assign(b, b + n);
                } catch (const std::bad_alloc&) {
                    self->bytes_ = KitVector<uint8_t>();
                }
            }, this) || bytes_.empty())
            ownState = 3;
    }
    void CleanUp() override {
        if (texture_) texture_->Release();
        texture_ = nullptr;
        bytes_ = KitVector<uint8_t>();
    }
    const uint8_t* View(uint32_t& size) const override {
        size = uint32_t(bytes_.size());
        return bytes_.empty() ? nullptr : bytes_.data();
    }

private:
    TextureResource* texture_ = nullptr;  // with a reference
    KitVector<uint8_t> bytes_;
};

// A font waits for the data of its name, then parses it.
class FontResource final : public SharedResource {
public:
    FontResource(const char* name, const char* source) : SharedResource(FontKind, name, source) {}
    ~FontResource() override {
        CleanUp();
        if (font) font->Release();
    }
    void Start(DriverRecord& d) override {
        DriverRecord own{d.player, this, d.progress};
        data_ = GetOrCreateResource(Data, &own, nameKey.Text(), sourceKey.Text());
        d.progress = own.progress;
    }
    // The data is released whether or not the parse worked. On failure Drive calls CleanUp again,
    // which finds data_ null and does nothing.
    void Continue(DriverRecord&) override {
        if (font) return;
        uint32_t size = 0;
        const uint8_t* bytes = data_ ? data_->View(size) : nullptr;
        font = bytes ? BuildFont(bytes, size) : nullptr;
        if (!font) ownState = 3;
        CleanUp();
    }
    // The bytes go once parsed.
    void CleanUp() override {
        if (data_) data_->Release();
        data_ = nullptr;
    }
    Font* font = nullptr;

private:
    SharedResource* data_ = nullptr;  // with a reference
};

// Keyed by its descriptor; the host builds its texture.
class GradientResource final : public SharedResource {
public:
    explicit GradientResource(const GradientDescriptor& d) : SharedResource(GradientKind, "", ""), descriptor(d) {}
    ~GradientResource() override {
        // Removed here and not in the base destructor, because the descriptor that serves as the
        // key is a member of this class and is gone by then.
        Gradients().Remove(descriptor, this);
        CleanUp();
    }
    void Start(DriverRecord& d) override {
        gradient = StartLoader(*this, d, GetHostServices().CreateGradient(), &GiveBackGradient,
                               [this](HostGradient& g, int32_t& result) { g.Build(result, descriptor); });
    }
    void CleanUp() override {
        if (gradient) GiveBackGradient(gradient);
        gradient = nullptr;
    }
    const GradientDescriptor descriptor;
    HostGradient* gradient = nullptr;
};

// Sound has a registry but no class here, so asking for one answers null and enters nothing.
SharedResource* MakeResource(uint32_t kind, const char* name, const char* source) {
    switch (kind) {
        case SharedResource::FontKind: return new (std::nothrow) FontResource(name, source);
        case SharedResource::Data: return new (std::nothrow) DataResource(name, source);
        case SharedResource::Texture: return new (std::nothrow) TextureResource(name, source);
        case SharedResource::ImageMovie: return new (std::nothrow) ImageMovieResource(name, source);
        default: return nullptr;
    }
}

}  // namespace

// A new resource comes back idle; loading begins when it, or the asker that waits for it, is
// driven. The name is the key and the source is kept from the first request only, so a later
// request with another source gets the existing resource.
SharedResource* GetOrCreateResource(uint32_t kind, DriverRecord* d, const char* name, const char* source) {
    if (!Named(kind)) return nullptr;
    SharedResource* r = RegistryOf(kind).FindOrCreate(std::string_view(name ? name : ""), [&](NameKey& key) -> SharedResource* {
        SharedResource* made = MakeResource(kind, name, source);
        if (made) key = {made->nameKey, made->sourceKey};
        return made;
    });
    if (!r) return nullptr;
    if (!d) return r;
    ++d->progress;
    if (r->State() == 3) {
        if (d->asker) d->asker->ownState = 3;
        r->Release();
        return nullptr;
    }
    // When the wait cannot be recorded the asker fails, yet r is still returned with its
    // reference, which the asker stores and gives back in its CleanUp.
    if (d->asker && !d->asker->WaitFor(r)) d->asker->ownState = 3;
    return r;
}

// Takes no reference, so the caller must hold one. Take a font whose data loads asynchronously.
// The first call starts font, data and loader, finds the loader at 1 and returns. After the loader
// completes, the next call erases the loader's wrapper, lets the data fetch its bytes and become
// 2, erases the data from the font's dependencies, and lets the font parse and become 2, all in
// one pass. Waits must not form a circle, as each dependency is driven recursively.
void SharedResource::Drive(SharedResource* r, Player* player) {
    if (!r) return;
    // Players on other threads may drive the same resource: one at a time.
    // Dependencies lock after the resources that wait for them.
    ScopedLock l(r->lock);
    if (r->State() == 0) {
        r->ownState = 1;
        DriverRecord d{player, r, 0};
        r->Start(d);
        // A start that fails may leave a loader or another resource stored; with state 3 the loop
        // below is skipped, so they are given back here.
        if (r->State() == 3) r->CleanUp();
    }
    while (r->State() == 1) {
        for (auto it = r->dependencies.begin(); it != r->dependencies.end();) {
            SharedResource* dep = it->key;
            Drive(dep, player);
            const int32_t s = dep->State();
            // Dependencies behind this one are not driven until it finishes, so they load one
            // after another.
            if (s == 1) return;  // still waiting
            it = r->dependencies.Erase(it);
            // The failure is only noted, so that the other dependencies are still finished and
            // released first. It is a member because a later dependency may end this call before
            // the flag is read.
            if (s != 2) r->dependencyFailed = true;
            dep->Release();
        }
        if (r->dependencyFailed) {
            if (r->State() == 1) {
                r->ownState = 3;
                r->CleanUp();
            }
            return;
        }
        if (r->State() != 1) return;
        DriverRecord d{player, r, 0};
        r->Continue(d);
        if (r->State() == 3) {
            r->CleanUp();
            return;
        }
        // A step that asked for another resource or loader has counted progress, so the loop goes
        // round to drive the new dependency. Without progress there is nothing left to wait for,
        // and the resource is ready.
        if (d.progress == 0) {
            r->ownState = 2;
            return;
        }
    }
}

// ---- request sets ----

ResourceRequestSet::~ResourceRequestSet() { Clear(); }

void ResourceRequestSet::Clear() {
    for (SharedResource* r : loading) r->Release();
    loading.clear();
    for (auto& [asker, g] : groups) g->Release();
    groups.clear();
}

// A resource that is ready or failed after the drive is not kept, so the caller needs a reference
// of its own. The loading set may hold the same resource twice; each entry has its own reference
// and is dropped separately.
void ResourceRequestSet::Add(SharedResource* r, const void* asker) {
    if (!r) return;
    SharedResource::Drive(r, player);
    if (r->State() != 1) return;
    if (asker) {
        auto at = groups.find(asker);
        if (at == groups.end()) {
            auto* g = new (std::nothrow) GroupResource;
            if (g) {
                g->AddRef();
                g->ownState = 1;
                try {
                    at = groups.emplace(asker, g).first;
                } catch (const std::bad_alloc&) {
                    // This drops the group's only reference and destroys it; `at` is still the
                    // end, so the resource goes on to the loading set.
                    g->Release();
                }
            }
        }
        if (at != groups.end() && at->second->WaitFor(r)) return;
        // Without memory for the group or its entry it waits in the loading set.
    }
    try {
        // Pushed before the reference is taken, so a push that throws leaves no reference to undo.
        loading.push_back(r);
    } catch (const std::bad_alloc&) {
        return;  // not driven from here (the refusal fails the host call)
    }
    r->AddRef();
}

void ResourceRequestSet::Pump() {
    for (size_t i = 0; i < loading.size();) {
        SharedResource::Drive(loading[i], player);
        if (loading[i]->State() == 1) {
            ++i;
            continue;
        }
        loading[i]->Release();
        // The next entry moves into position i, so the index stays where it is.
        loading.erase(loading.begin() + long(i));
    }
    // Groups are never driven: one waits while any of its resources loads.
    for (auto it = groups.begin(); it != groups.end();) {
        SharedResource* g = it->second;
        bool waiting = false;
        for (auto& d : g->dependencies) waiting = waiting || d.key->State() == 1;
        if (waiting) {
            ++it;
            continue;
        }
        g->Release();
        it = groups.erase(it);
    }
}

namespace {
// Whether the movie held `r` already; if not, it holds it now, with the
// reference the caller brings (given back when there is no room).
bool HeldBefore(Movie& m, SharedResource* r) {
    for (SharedResource* h : m.resources)
        if (h == r) return true;
    try {
        m.resources.push_back(r);
    } catch (const std::bad_alloc&) {
        r->Release();
        throw;
    }
    return false;
}
}  // namespace

// Answers null while the font loads, so the caller asks again later; the later call finds the
// movie already holding the resource and just reads its state. The caller must release the font it
// gets.
Font* GetMovieFont(Movie* m, const char* name) {
    if (!m || !name) return nullptr;
    PlayerContext& c = *m->context;
    std::string resolved;  // the resolver's text sink
    if (c.ResolveName(1, name, resolved) < 0) return nullptr;
    SharedResource* r = GetOrCreateResource(SharedResource::FontKind, nullptr, resolved.c_str(), name);
    if (!r) return nullptr;
    // The movie holds each of its fonts once; a loading one is driven by
    // its request set until it is ready.
    if (!HeldBefore(*m, r))
        c.control.requests.Add(r, nullptr);
    else
        r->Release();
    if (r->State() != 2) return nullptr;
    Font* f = static_cast<FontResource*>(r)->font;
    f->AddRef();
    return f;
}

// For a new gradient that is ready at once and has no asker, FindOrCreate gives one reference,
// HeldBefore passes it to the movie, and AddRef makes a second for the caller. When the movie held
// it already, the reference from FindOrCreate goes straight to the caller.
SharedResource* GetMovieGradient(Movie* m, const SwfGradient& record, SharedResource* asker) {
    if (!m) return nullptr;
    GradientDescriptor d;
    Gradient::Reset(d);
    Gradient::FromCore(record, d);
    SharedResource* r = Gradients().FindOrCreate(d, [&d](GradientDescriptor& key) -> SharedResource* {
        auto* made = new (std::nothrow) GradientResource(d);
        if (made) key = d;
        return made;
    });
    // Built as the request set drives it (a later build is pumped).
    if (r) m->context->control.requests.Add(r, nullptr);
    if (!r || r->State() == 3) {
        if (asker) asker->ownState = 3;
        // If this was the last reference, the failed entry leaves the registry too, and the next
        // request for the same descriptor builds it afresh.
        if (r) r->Release();
        return nullptr;
    }
    if (asker && !asker->WaitFor(r)) asker->ownState = 3;
    if (!HeldBefore(*m, r)) r->AddRef();
    return r;
}

// The kind is compared first because the cast is valid only for gradient entries; null and other
// kinds answer null.
HostGradient* GradientOf(SharedResource* entry) {
    return entry && entry->kind == SharedResource::GradientKind ? static_cast<GradientResource*>(entry)->gradient
                                                                : nullptr;
}

// ---- URL keys and streams ----

namespace {
struct UrlKeys {
    Mutex lock;
    Tree<const void*, SharedResource*> owners;  // kit-global memory
};
UrlKeys& Keys() {
    static UrlKeys k;
    return k;
}
}  // namespace

// An address that is not registered is ignored. The reference is dropped after the lock is let go,
// since it may be the last one and the destructor then takes a registry's lock and calls the host.
void ReleaseByKey(const void* key) {
    SharedResource* r = nullptr;
    {
        UrlKeys& k = Keys();
        ScopedLock l(k.lock);
        auto it = k.owners.Find(key);
        if (it == k.owners.end()) return;
        r = it->value;
        k.owners.Erase(it);
    }
    r->Release();
}

uint32_t UrlKeysHeld() {
    UrlKeys& k = Keys();
    ScopedLock l(k.lock);
    return uint32_t(k.owners.Size());
}

// Only drops the references; the core is not told. EndAll has to run first if the streams are to
// end there.
UrlStreamTable::~UrlStreamTable() {
    streams.Clear([](uint16_t, SharedResource*& r) { r->Release(); });
}

// The table keeps its reference; the caller gets none.
SharedResource* UrlStreamTable::Find(uint16_t id) {
    auto it = streams.Find(id);
    return it == streams.end() ? nullptr : it->value;
}

// The bytes are registered before the core sees them, so that it can give them back by address
// from that moment on. The key lock is not held during the core call, because giving bytes back
// takes it.
bool UrlStreamTable::Deliver(Movie* m, uint16_t id, SharedResource* r) {
    uint32_t size = 0;
    const uint8_t* data = r->View(size);
    if (!m || !m->core || !data) return false;
    {
        UrlKeys& k = Keys();
        ScopedLock l(k.lock);
        auto [node, fresh] = k.owners.FindOrInsert(data);
        if (!node) return false;  // the core never gets bytes it could not give back
        if (fresh) {
            node->value = r;
            r->AddRef();
        }
    }
    m->Enter();
    const int answer = Core().urlData(m->core, id, 0, data, size);
    m->Leave();
    // Bytes the core did not take never come back by their key.
    if (answer != 1) ReleaseByKey(data);
    return answer == 1;
}

// An id can be open once at a time. Load mode 0 wraps a texture as an image movie, and other modes
// load plain data.
bool UrlStreamTable::Open(Movie* m, uint16_t id, const char* url) {
    if (!context || !url || streams.Contains(id)) return false;
    std::string resolved;  // the resolver's text sink
    if (context->ResolveName(4, url, resolved) < 0) return false;
    int32_t mode = 4;
    if (context->player->ChooseLoadMode(4, url, resolved.c_str(), mode) < 0) return false;
    SharedResource* r = GetOrCreateResource(mode == 0 ? SharedResource::ImageMovie : SharedResource::Data, nullptr,
                                            resolved.c_str(), url);
    if (!r) return false;
    // This drives the load a first step, so the state read next may already be 2 and the bytes are
    // then delivered before this returns.
    context->control.requests.Add(r, nullptr);
    const int32_t s = r->State();
    bool taken = false;
    if (s == 2) {
        taken = Deliver(m, id, r);
        r->Release();
    } else if (s == 1 && streams.Insert(id, r)) {
        taken = true;
    } else {
        r->Release();
    }
    return taken;
}

void UrlStreamTable::Pump() {
    for (auto it = streams.begin(); it != streams.end();) {
        const uint16_t id = it->key;
        SharedResource* r = it->value;
        const int32_t s = r->State();
        if (s == 1) {
            ++it;
            continue;
        }
        // The entry goes before the core is called, so the core can open a stream under the same
        // id again from inside that call.
        it = streams.Erase(it);
        Movie* m = context ? context->movie : nullptr;
        // The stream is ended both when the load failed and when the core refused ready bytes.
        // Without a movie it is dropped silently.
        if (!(s == 2 && Deliver(m, id, r)) && m) Core().urlEnd(m->core, id);
        r->Release();
    }
}

void UrlStreamTable::EndAll(Movie* m) {
    // One at a time: the core may open streams again as one ends.
    while (!streams.Empty()) {
        auto it = streams.begin();
        const uint16_t id = it->key;
        SharedResource* r = it->value;
        // Erased before the core hears of it, so the loop moves on even if the core opens this id
        // again.
        streams.Erase(it);
        if (m && m->core) Core().urlEnd(m->core, id);
        r->Release();
    }
    if (m && m->core) m->Tick(0, false, 1);
}

}  // namespace vesk
