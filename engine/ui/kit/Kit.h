#pragma once
// The movie kit: the engine's library for playing UI movies on the player
// core. Every operation answers a result code (0 or positive success,
// negative failure); no exception crosses this interface.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>

struct SwfPlayer;
struct SwfClip;

namespace vesk {

enum Result : int32_t {
    Ok = 0,
    NotRun = 1,
    CoreError254 = 3,
    Busy = 4,
    State7 = 5,
    State8 = 6,
    Failed = -1,
    NoMovie = -11,
    BadArgument = -12,
    NoContext = -13,
    OtherType = -15,
    IsNull = -16,
    Undefined = -17,
    NotSupported = -18,
    MovieLoaded = -19,
    SetupNotSupported = -20,
    OutsideStage = -21,
    NotAttached = -27,
    TweenIncomplete = -28,
    CoreNotReady = -30,
    NotReady = -31,
    ValuePlayerGone = -34,
    OtherPlayer = -35,
};

// Core error numbers reported during a guarded call, as result codes.
int32_t MapCoreError(int32_t error);

// A critical section: recursive, as core callbacks re-enter the host API.
class Mutex {
public:
    void Lock() { m_.lock(); }
    void Unlock() { m_.unlock(); }
    bool TryLock() { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

class ScopedLock {
public:
    explicit ScopedLock(Mutex& m) : m_(m) { m_.Lock(); }
    ~ScopedLock() { m_.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Mutex& m_;
};

void* Alloc(size_t size, size_t alignment, uintptr_t owner, void* a = nullptr, void* b = nullptr);
void Free(void* block);
// Allocations the hooks refused on this thread so far: a host call during
// which the count grew answers a failure even where the kit went on
// without the memory.
uint32_t RefusedAllocations();

// A base whose objects `new` and `delete` (also `delete this` and deletion
// through a base pointer) take from the hooks, owner 0: objects that may
// outlive the player that made them. The throwing form throws
// std::bad_alloc, caught at the host API's boundary (Memory.h).
struct KitObject {
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
};

// An object with an atomic count; the last Release destroys it.
class CountedRef : public KitObject {
public:
    virtual ~CountedRef() = default;
    void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int32_t Count() const { return count_.load(); }

private:
    std::atomic<int32_t> count_{1};
};

// ---- memory (the host's hooks) ----
using AllocHook = void* (*)(size_t size, size_t alignment, uintptr_t owner, void* a, void* b);
using FreeHook = void (*)(void* block);
using ChunkAllocHook = void* (*)(uintptr_t owner);
using ChunkFreeHook = void (*)(void* chunk, uintptr_t owner);

int32_t SetAllocHooks(AllocHook alloc, FreeHook free);
int32_t SetPageHooks(uint32_t chunkSize, ChunkAllocHook alloc, ChunkFreeHook free);
int32_t SetUnsupportedHook(void* anything);  // always -20
// The chunk hooks as installed: 0 and null while pools are off.
uint32_t ChunkSize();
// The chunk size while pools are on, else 0 (read on every free).
extern uint32_t g_poolChunkSize;
void* AllocChunk(uintptr_t owner);
void FreeChunk(void* chunk, uintptr_t owner);
bool PoolsEnabled();

class HostServices;
int32_t SetHostServices(HostServices* services);
HostServices& GetHostServices();

int32_t Init();
void Shutdown();
bool IsInitialised();

// ---- host objects ----
class HostObject {
public:
    virtual bool IsComplete() { return false; }
    virtual bool HasFailed() { return true; }
    virtual ~HostObject() = default;
    int32_t state = 0;  // 0 idle, 1 loading, 2 ready, 3 failed
    uint8_t asynchronous = 0;
};

class HostResource : public HostObject {
public:
    // Load or build: negative failure, 7 later, anything else done.
    virtual void Load(int32_t& result, const char* name) = 0;
    virtual void Read(int32_t& result, void* destination, uint32_t size, uint32_t& count) = 0;
    virtual void Size(int32_t& result, uint32_t& size) = 0;
    virtual void DataPointer(int32_t& result, const void*& out) {
        out = nullptr;
        result = NotSupported;
    }
};

// A texture the renderer binds (the engine's object behind it).
class HostTexture : public HostObject {
public:
    virtual void Load(int32_t& result, const char* name) { (void)name; result = Failed; }
    virtual void SizeQuery(int32_t& result, uint32_t& width, uint32_t& height) {
        width = height = 0;
        result = Failed;
    }
    virtual void CreateSized(int32_t& result, uint32_t width, uint32_t height, uint32_t& value) {
        (void)width, (void)height, (void)value;
        result = Failed;
    }
    virtual void UpdatePixels(uint32_t a, uint32_t b, uint32_t c, uint32_t format, const void* pixels) {
        (void)a, (void)b, (void)c, (void)format, (void)pixels;
    }
    // What the renderer binds (the host's own texture object), or null.
    virtual void* RenderTexture() { return nullptr; }
};

struct GradientDescriptor;

// A gradient texture the host builds from a descriptor.
class HostGradient : public HostObject {
public:
    // Negative failure, 7 later, anything else done.
    virtual void Build(int32_t& result, const GradientDescriptor& descriptor) = 0;
    // What the renderer binds (the host's own texture object), or null.
    virtual void* RenderTexture() { return nullptr; }
};

class Player;
class HostDataProvider;

class HostServices {
public:
    virtual ~HostServices() = default;
    virtual HostResource* CreateData() { return nullptr; }
    virtual HostTexture* CreateTexture() { return nullptr; }
    virtual HostGradient* CreateGradient() { return nullptr; }
    virtual HostObject* CreateSound() { return nullptr; }
    virtual HostDataProvider* CreateDataProvider(Player* player, const char16_t* name) {
        (void)player, (void)name;
        return nullptr;
    }
    virtual void ReleaseDataProvider(HostDataProvider* provider) { (void)provider; }
    virtual void ReleaseSound(HostObject* sound) { (void)sound; }
    virtual void ReleaseTexture(HostTexture* texture) { (void)texture; }
    virtual void ReleaseGradient(HostGradient* gradient) { (void)gradient; }
    virtual void ReleaseData(HostResource* data) { (void)data; }
};

// Calls from movies to the engine.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual int32_t Call(Player* player, int32_t count, const char16_t* const* args, int32_t eventKind) {
        (void)player, (void)count, (void)args, (void)eventKind;
        return NotSupported;
    }
    virtual int32_t CallForText(Player* player, int32_t count, const char16_t* const* args, std::u16string& out) {
        (void)player, (void)count, (void)args, (void)out;
        return NotSupported;
    }
    virtual int32_t CallWithCallback(Player* player, int32_t count, const char16_t* const* args, void* callback) {
        (void)player, (void)count, (void)args, (void)callback;
        return NotSupported;
    }
};

class Localizer {
public:
    virtual ~Localizer() = default;
    // Formats the id with "{VESKLOC:%s}".
    virtual int32_t GetText(const char16_t* id, uint32_t a, uint32_t b, std::u16string& out);
};

// The kit's vertex formats: 0 position, 1 + UV, 2 + colour, 3 + UV + colour.
inline uint32_t VertexSize(uint32_t format) {
    static constexpr uint32_t sizes[4] = {8, 16, 12, 20};
    return format < 4 ? sizes[format] : 0;
}

struct ColorTransform8 {
    float offset[4];      // R, G, B, A, in 0..1 steps
    float multiplier[4];  // R, G, B, A
};

// The render interface the engine's back end implements.
class HostCallbacks {
public:
    virtual ~HostCallbacks() = default;
    virtual int32_t BeginRender(Player* player) { (void)player; return 0; }
    virtual int32_t EndRender() { return 0; }
    virtual void* CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t& bytes) {
        (void)count, (void)format;
        bytes = 0;
        return nullptr;
    }
    virtual int32_t ReleaseVertexBuffer(void* buffer) { (void)buffer; return Failed; }
    virtual int32_t UploadVertices(void* buffer, const void* data, uint32_t first, uint32_t count, uint32_t format) {
        (void)buffer, (void)data, (void)first, (void)count, (void)format;
        return Failed;
    }
    virtual int32_t DrawVertexBuffer(void* buffer, uint32_t first, uint32_t count, uint32_t format, uint32_t mode) {
        (void)buffer, (void)first, (void)count, (void)format, (void)mode;
        return Failed;
    }
    virtual int32_t DrawVertices(const void* data, uint32_t count, uint32_t format, uint32_t mode) = 0;
    virtual void* GetBatchBuffer(uint32_t& capacity) {
        capacity = 180;
        return nullptr;
    }
    virtual int32_t DrawBatch(const void* data, uint32_t count) { (void)data, (void)count; return Failed; }
    virtual int32_t SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
    virtual int32_t SetTexture(HostTexture* texture, bool smooth) { (void)smooth; return texture ? Failed : Ok; }
    virtual int32_t SetSampling(uint32_t u, uint32_t v) { (void)u, (void)v; return Failed; }
    virtual int32_t SetColorTransform(const ColorTransform8& t, uint32_t blend);
    virtual int32_t SetGradientTexture(HostGradient* gradient) { return gradient ? Failed : Ok; }
    virtual int32_t BeginMask() { return Failed; }
    virtual int32_t EndMask() { return Failed; }
    virtual int32_t PopMask() { return Failed; }
    virtual int32_t ApplyMask() { return Failed; }
    virtual int32_t RestoreMask() { return Failed; }
    virtual bool SupportsFeature(uint32_t feature) { return feature == 1; }
    virtual uint32_t GetUvGenThreshold() { return 8; }
    // The render state the interface currently draws for (stack tops,
    // transposed), identity when none.
    void GeometryMatrix(float out[16]) const;
    void TextureMatrix(float out[16]) const;
    class RenderState* drawing = nullptr;
};

}  // namespace vesk
