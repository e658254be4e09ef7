// The occlusion-query pool, the frame event, format checks and transfers.

#include <chrono>

#include "render/device/Device.h"

namespace {
// These are the low bits of a query's state word; a finished pixel count sits above them, from bit
// 9 up.
constexpr uint32_t kIssued = 1, kReady = 2;
// Returned when no count can be had, such as for a bad index or a failed query. A query that is
// merely unfinished gives -1 instead.
constexpr int32_t kLargest = 0x7FFFFFFF;
}  // namespace

// Hands out a pool index, or -1 when none is left. An empty free list makes the pool grow by up to
// QueryBatch queries, within MaxOcclusionQueries; a failed creation ends the batch but keeps the
// queries already added.
int32_t Z3D_Device::AllocOcclusionQuery() {
    if (freeQueries_.Empty() && device_) {
        for (uint32_t i = 0; i < QueryBatch && queries_.Count() < MaxOcclusionQueries; ++i) {
            IDirect3DQuery9* q = nullptr;
            if (FAILED(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q)) || !q) break;
            // Room is made in both arrays before either is pushed to, so an index cannot enter the
            // free list without its entry. The new query is not owned by the pool yet and must be
            // released here.
            if ((queries_.Count() == queries_.Capacity() && !queries_.Grow()) ||
                (freeQueries_.Count() == freeQueries_.Capacity() && !freeQueries_.Grow())) {
                q->Release();
                break;
            }
            // The count before the push is the index the new entry will get: with 32 entries
            // present, 32 goes on the free list and the entry lands at 32.
            freeQueries_.Push(static_cast<uint16_t>(queries_.Count()));
            queries_.Push({q, 0});
        }
    }
    if (freeQueries_.Empty()) return -1;
    uint16_t index = freeQueries_[freeQueries_.Count() - 1];
    freeQueries_.RemoveAt(freeQueries_.Count() - 1);
    queriesInUse_.Set(index);
    return index;
}

void Z3D_Device::BeginOcclusionQuery(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= queries_.Count() || !queries_[index].query) return;
    queries_[index].query->Issue(D3DISSUE_BEGIN);
    // Overwriting the whole word also drops the ready bit and the old count, so GetOcclusionResult
    // asks the device again.
    queries_[index].state = kIssued;
    ++queryCounters.issued;
}

void Z3D_Device::EndOcclusionQuery(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= queries_.Count() || !queries_[index].query) return;
    queries_[index].query->Issue(D3DISSUE_END);
}

int32_t Z3D_Device::GetOcclusionResult(int32_t index, bool flush) {
    if (index < 0 || static_cast<uint32_t>(index) >= queries_.Count()) return kLargest;
    QueryEntry& e = queries_[index];
    // A finished count is served from the state word without another GetData call.
    if (e.state & kReady) return static_cast<int32_t>(e.state >> 9);
    if (!e.query) return kLargest;
    ++queryCounters.polled;
    DWORD pixels = 0;
    HRESULT hr = e.query->GetData(&pixels, sizeof(pixels), flush ? D3DGETDATA_FLUSH : 0);
    if (hr == S_OK) {
        ++queryCounters.results;
        // The count keeps 23 bits beside the state bits.
        if (pixels > 0x7FFFFFu) pixels = 0x7FFFFFu;
        // A count of 100 is stored as 100 << 9 = 51200 plus the state bits, and shifting right by
        // 9 gives 100 back. The largest kept count becomes 0xFFFFFE00, which still fits 32 bits.
        e.state = (e.state & 0x1FFu) | kReady | (pixels << 9);
        return static_cast<int32_t>(pixels);
    }
    if (hr == S_FALSE) return -1;
    ++queryCounters.failures;
    return kLargest;
}

// Returns every index to the free list, so indices handed out earlier must not be used afterwards.
// Queries still pending are drained first and their counts thrown away.
void Z3D_Device::ResetOcclusionQueries() {
    for (uint32_t i = 0; i < queries_.Count(); ++i) {
        QueryEntry& e = queries_[i];
        if (queriesInUse_.Test(i) && (e.state & kIssued) && !(e.state & kReady) && e.query) {
            DWORD pixels;
            // Bounded: a query that never answers is given up after a while.
            for (int tries = 0; tries < 1000000 && e.query->GetData(&pixels, sizeof(pixels), D3DGETDATA_FLUSH) == S_FALSE;
                 ++tries) {
            }
        }
        e.state = 0;
    }
    freeQueries_.Clear();
    if (freeQueries_.Capacity() < queries_.Count()) freeQueries_.SetCapacity(queries_.Count());
    // Indices go in ascending order and are taken from the end: with four entries, the next
    // allocation returns 3.
    for (uint32_t i = 0; i < queries_.Count(); ++i) freeQueries_.Push(static_cast<uint16_t>(i));
    queriesInUse_.ClearAll();
    queryCounters = QueryCounters{};
}

// The entries stay in place with a null query, so the indices keep their meaning and
// RecreateQueries can fill the same slots.
void Z3D_Device::ReleaseOcclusionQueries() {
    for (QueryEntry& e : queries_) {
        if (e.query) e.query->Release();
        e = {nullptr, 0};
    }
}

void Z3D_Device::RecreateQueries() {
    if (!device_) return;
    for (QueryEntry& e : queries_) {
        if (e.query) e.query->Release();
        // Cleared before the creation call, so a failure leaves a null query, which the other
        // methods check for.
        e = {nullptr, 0};
        device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &e.query);
    }
    if (!eventQuery_) device_->CreateQuery(D3DQUERYTYPE_EVENT, &eventQuery_);
}

HRESULT Z3D_Device::IssueFrameEvent() { return eventQuery_ ? eventQuery_->Issue(D3DISSUE_END) : D3DERR_INVALIDCALL; }

// Spins until the event issued by IssueFrameEvent is reached. The flush pushes queued commands to
// the driver, without which the event might not be reached. A failure code ends the loop too and
// is returned.
HRESULT Z3D_Device::WaitFrameEvent() {
    if (!eventQuery_) return D3DERR_INVALIDCALL;
    HRESULT hr;
    BOOL done;
    do hr = eventQuery_->GetData(&done, sizeof(done), D3DGETDATA_FLUSH);
    while (hr == S_FALSE);
    return hr;
}

void Z3D_Device::WaitGpu() {
    auto start = std::chrono::steady_clock::now();
    WaitFrameEvent();
    // The wait is kept in seconds, and comes out close to zero when there is no event query to
    // wait for.
    gpuWait_ = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

namespace {
// Translates usage bits into Direct3D flags: 6, for example, asks for both filtering and
// post-pixel-shader blending.
DWORD UsageFromBits(uint32_t bits) {
    DWORD u = 0;
    if (bits & 1) u |= D3DUSAGE_RENDERTARGET;
    if (bits & 2) u |= D3DUSAGE_QUERY_FILTER;
    if (bits & 4) u |= D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING;
    if (bits & 8) u |= D3DUSAGE_DEPTHSTENCIL;
    if (bits & 0x10) u |= D3DUSAGE_DYNAMIC;
    if (bits & 0x20) u |= D3DUSAGE_AUTOGENMIPMAP;
    return u;
}
}  // namespace

bool Z3D_Device::CheckFormat(uint32_t code, D3DRESOURCETYPE type, uint32_t usageBits) {
    if (!d3d_) return false;
    // The answer holds for this adapter's hardware device with the current back-buffer format, so
    // it can differ after either changes.
    return SUCCEEDED(d3d_->CheckDeviceFormat(adapter_, D3DDEVTYPE_HAL, params_.BackBufferFormat, UsageFromBits(usageBits),
                                             type, Z3D_FormatToD3D(code)));
}

bool Z3D_Device::CheckVertexTextureFormat(uint32_t code) {
    // Code 22 is refused outright, whatever the driver would report for it.
    if (code == 22 || !d3d_) return false;
    return SUCCEEDED(d3d_->CheckDeviceFormat(adapter_, D3DDEVTYPE_HAL, params_.BackBufferFormat,
                                             D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, Z3D_FormatToD3D(code)));
}

bool Z3D_Device::GenerateMips(Z3D_GpuTexture* texture, bool linear) {
    if (!HasAutoMipmaps() || !texture || !texture->BaseTexture() || !(texture->desc.flags & Z3D_TextureDesc::AutoMips))
        return false;
    // The filter has to be set before the levels are generated, since generation uses it.
    texture->BaseTexture()->SetAutoGenFilterType(linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    texture->BaseTexture()->GenerateMipSubLevels();
    return true;
}

bool Z3D_Device::ReadRenderTarget(Z3D_GpuTexture* source, uint32_t face, IDirect3DSurface9* destination) {
    if (!source || !destination || !device_) return false;
    IDirect3DSurface9* s = nullptr;
    if (source->kind == Z3D_GpuResource::KindCube) {
        auto* cube = static_cast<IDirect3DCubeTexture9*>(source->object);
        D3DCUBEMAP_FACES f = face < 6 ? static_cast<D3DCUBEMAP_FACES>(face) : D3DCUBEMAP_FACE_FORCE_DWORD;
        if (!cube || FAILED(cube->GetCubeMapSurface(f, 0, &s))) return false;
    } else {
        s = source->GetSurface();
        if (!s) return false;
        // GetCubeMapSurface returns a surface with a reference of its own; this one matches it, so
        // the single Release below serves both paths.
        s->AddRef();
    }
    HRESULT hr = device_->GetRenderTargetData(s, destination);
    s->Release();
    return SUCCEEDED(hr);
}

HRESULT Z3D_Device::UpdateTexture(IDirect3DBaseTexture9* systemTexture, IDirect3DBaseTexture9* destination) {
    if (!device_ || !systemTexture) return D3DERR_INVALIDCALL;
    switch (systemTexture->GetType()) {
        // Direct3D's UpdateTexture copies just the dirty parts of the system-memory texture.
        // Marking it all dirty makes the whole content go across, and a cube needs that for each
        // face.
        case D3DRTYPE_TEXTURE: static_cast<IDirect3DTexture9*>(systemTexture)->AddDirtyRect(nullptr); break;
        case D3DRTYPE_CUBETEXTURE:
            for (int f = 0; f < 6; ++f)
                static_cast<IDirect3DCubeTexture9*>(systemTexture)->AddDirtyRect(static_cast<D3DCUBEMAP_FACES>(f), nullptr);
            break;
        case D3DRTYPE_VOLUMETEXTURE: static_cast<IDirect3DVolumeTexture9*>(systemTexture)->AddDirtyBox(nullptr); break;
        default: break;
    }
    return device_->UpdateTexture(systemTexture, destination);
}

void Z3D_Device::DisableFetch4() {
    // Fetch4 is switched on the stage the depth-compare texture was last bound to.
    if (!(caps_ & UseFetch4) || !device_ || depthCompareStage_ >= PixelStages) return;
    device_->SetSamplerState(depthCompareStage_, D3DSAMP_MIPMAPLODBIAS, Z3D_SamplerDesc::Fetch4Off);
    // The shadow follows the direct call, so the next sampler set on this stage compares with what
    // the device really holds.
    samplers_[depthCompareStage_].lodBias = Z3D_SamplerDesc::Fetch4Off;
}
