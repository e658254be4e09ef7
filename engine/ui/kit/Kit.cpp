/*
 * Holds the kit's process-wide setup (memory hooks, host services and the init count) and the
 * default host objects. The host installs its hooks first, then calls Init; the setters take the
 * same lock as Init and refuse while the count is above 0, so Alloc, Free and GetHostServices read
 * the pointers without locking. Shutdown balances Init, and the last one clears the registries.
 */
#include "ui/kit/Kit.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>

#include "ui/kit/Context.h"
#include "ui/kit/Resources.h"
#include "ui/kit/Player.h"
#include "ui/kit/Text.h"

namespace vesk {
namespace {

Mutex g_kitLock;
int32_t g_initCount = 0;
AllocHook g_alloc = nullptr;
FreeHook g_free = nullptr;
uint32_t g_chunkSize = 0;
}  // namespace
uint32_t g_poolChunkSize = 0;
namespace {
ChunkAllocHook g_chunkAlloc = nullptr;
ChunkFreeHook g_chunkFree = nullptr;
HostServices g_defaultServices;
HostServices* g_services = &g_defaultServices;

}  // namespace

int32_t MapCoreError(int32_t error) {
    switch (error) {
        case 0: return 0;
        case 1: return -2;
        case 2: return -7;
        case 3: return -8;
        case 4: return CoreNotReady;
        case 5: return Failed;
        case 6: return -10;
        case 7: return -32;
        case 8: return NoMovie;
        case 9: return -3;
        case 10: return Failed;
        case 11: return -4;
        case 12: return Failed;
        case 13: return -29;
        case 14: return Failed;
        case 15: case 16: return -22;
        // Becomes the positive code 3, so a test for negative codes, as in Movie::Outcome, does
        // not take it for a failure.
        case 254: return CoreError254;
        default: return Failed;
    }
}

int32_t SetAllocHooks(AllocHook alloc, FreeHook free) {
    ScopedLock l(g_kitLock);
    // Changing hooks while initialised could hand a block from one allocator to another's free. A
    // lone hook is refused; two nulls uninstall the pair, after which Init fails.
    if (g_initCount > 0 || (alloc == nullptr) != (free == nullptr)) return Failed;
    g_alloc = alloc;
    g_free = free;
    return Ok;
}

int32_t SetPageHooks(uint32_t chunkSize, ChunkAllocHook alloc, ChunkFreeHook free) {
    ScopedLock l(g_kitLock);
    if (g_initCount > 0 || (alloc == nullptr) != (free == nullptr)) return Failed;
    // Only powers of two from 4096 up pass: 6144 & 6143 leaves 4096, so 6144 is refused.
    if (chunkSize < 4096 || (chunkSize & (chunkSize - 1)) != 0) return Failed;
    g_chunkSize = chunkSize;
    g_chunkAlloc = alloc;
    g_chunkFree = free;
    // Must follow the three assignments above, which PoolsEnabled reads. Two null hooks with a
    // valid size turn pools off and store 0.
    g_poolChunkSize = PoolsEnabled() ? chunkSize : 0;
    return Ok;
}

int32_t SetUnsupportedHook(void*) { return SetupNotSupported; }

namespace {
// Per thread and never reset, so a caller compares the count before and after its work; other
// threads' refusals do not show.
thread_local uint32_t t_refused = 0;
}  // namespace

uint32_t RefusedAllocations() { return t_refused; }

void* Alloc(size_t size, size_t alignment, uintptr_t owner, void* a, void* b) {
    // A request for nothing answers null without counting as refused, unlike a request made with
    // no hook installed.
    if (size == 0) return nullptr;
    void* p = g_alloc ? g_alloc(size, alignment, owner, a, b) : nullptr;
    if (!p) ++t_refused;
    return p;
}

void* KitObject::operator new(size_t size) {
    void* p = Alloc(size, 8, 0);
    if (!p) throw std::bad_alloc();
    return p;
}
// On null the new expression skips the constructor and yields null, so the caller has to test the
// pointer.
void* KitObject::operator new(size_t size, const std::nothrow_t&) noexcept { return Alloc(size, 8, 0); }
void KitObject::operator delete(void* p) noexcept { Free(p); }
void KitObject::operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }

void Free(void* block) {
    if (block && g_free) g_free(block);
}

uint32_t ChunkSize() { return PoolsEnabled() ? g_chunkSize : 0; }
bool PoolsEnabled() { return g_chunkSize && g_chunkAlloc && g_chunkFree; }
void* AllocChunk(uintptr_t owner) {
    void* chunk = g_chunkAlloc ? g_chunkAlloc(owner) : nullptr;
    if (!chunk) ++t_refused;
    return chunk;
}
void FreeChunk(void* chunk, uintptr_t owner) {
    if (chunk && g_chunkFree) g_chunkFree(chunk, owner);
}

int32_t SetHostServices(HostServices* services) {
    ScopedLock l(g_kitLock);
    if (g_initCount > 0) return Failed;
    // Null restores the built-in services, so g_services always points at an object. The host
    // keeps ownership and must keep its object alive while it is installed.
    g_services = services ? services : &g_defaultServices;
    return Ok;
}

HostServices& GetHostServices() { return *g_services; }

int32_t Init() {
    ScopedLock l(g_kitLock);
    if (g_initCount == 0) {
        // Checked on the first Init only; a failure leaves the count at 0, so Init can be tried
        // again once hooks are set. Page hooks are optional.
        if (!g_alloc || !g_free) return Failed;
        InstallPort();
    }
    ++g_initCount;
    return Ok;
}

void Shutdown() {
    ScopedLock l(g_kitLock);
    if (g_initCount == 0) return;
    if (--g_initCount == 0) {
        // Runs with the hooks still installed, so blocks can go back to the host. The hooks stay
        // set afterwards, and a later Init needs no new setup.
        ClearRegistries();
    }
}

bool IsInitialised() {
    ScopedLock l(g_kitLock);
    return g_initCount > 0;
}


int32_t Localizer::GetText(const char16_t* id, uint32_t, uint32_t, std::u16string& out) {
    WideStringBuffer key;
    key.Format(u"{VESKLOC:%s}", id);
    out = key.Text();
    return Ok;
}

// The base class can apply no transform, so it accepts only one that changes nothing: offsets near
// 0, multipliers near 1 and blend 0. A multiplier of 0.5 answers Failed.
int32_t HostCallbacks::SetColorTransform(const ColorTransform8& t, uint32_t blend) {
    for (int i = 0; i < 4; ++i)
        if (std::fabs(t.offset[i]) > 1e-6f || std::fabs(t.multiplier[i] - 1.0f) > 2e-6f) return Failed;
    return blend == 0 ? Ok : Failed;
}

namespace {
// The stack's top is its last element; no state or an empty stack gives the identity. Row 0,
// column 3 moves from m[3] to out[12].
void Transposed(const RenderState* s, uint32_t stack, float out[16]) {
    const Mat4 m = s && !s->stacks[stack].empty() ? s->stacks[stack].back() : Mat4::Identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[c * 4 + r] = m.m[r * 4 + c];
}
}  // namespace

void HostCallbacks::GeometryMatrix(float out[16]) const { Transposed(drawing, 0, out); }
void HostCallbacks::TextureMatrix(float out[16]) const { Transposed(drawing, 1, out); }

uint32_t Crc32(const void* data, size_t bytes) {
    // Starting from 0, zlib's initial value, makes each call a complete checksum rather than the
    // continuation of an earlier one.
    return uint32_t(crc32(0L, static_cast<const Bytef*>(data), uInt(bytes)));
}

namespace {
class NoRenderer final : public HostCallbacks {
public:
    void* CreateVertexBuffer(uint32_t, uint32_t, uint32_t& bytes) override {
        bytes = 0;
        // Unlike the base class's null, this handle does not read as a failed creation. It points
        // at no memory and must not be dereferenced; ReleaseVertexBuffer has nothing to free.
        return reinterpret_cast<void*>(intptr_t(-1));
    }
    int32_t ReleaseVertexBuffer(void*) override { return Ok; }
    int32_t UploadVertices(void*, const void*, uint32_t, uint32_t, uint32_t) override { return Ok; }
    int32_t DrawVertexBuffer(void*, uint32_t, uint32_t, uint32_t, uint32_t) override { return Ok; }
    int32_t DrawVertices(const void*, uint32_t, uint32_t, uint32_t) override { return Ok; }
    int32_t SetColor(uint8_t, uint8_t, uint8_t, uint8_t) override { return Ok; }
    int32_t SetTexture(HostTexture*, bool) override { return Ok; }
    int32_t SetSampling(uint32_t, uint32_t) override { return Ok; }
    int32_t SetColorTransform(const ColorTransform8&, uint32_t) override { return Ok; }
    int32_t SetGradientTexture(HostGradient*) override { return Ok; }
    int32_t BeginMask() override { return Ok; }
    int32_t EndMask() override { return Ok; }
    int32_t PopMask() override { return Ok; }
    int32_t ApplyMask() override { return Ok; }
    int32_t RestoreMask() override { return Ok; }
};
}  // namespace

// Like the two below, built on first use and shared by every caller, which must not delete it.
ScriptHost& DefaultScriptHost() {
    static ScriptHost h;
    return h;
}
Localizer& DefaultLocalizer() {
    static Localizer l;
    return l;
}
HostCallbacks& DefaultRenderer() {
    static NoRenderer r;
    return r;
}

}  // namespace vesk
