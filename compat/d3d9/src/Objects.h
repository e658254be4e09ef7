#pragma once
// The objects behind the Direct3D 9 interfaces.

#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <type_traits>
#include <vector>

#include "Formats.h"
#include "d3d9.h"
#include "shader/Translator.h"

namespace d3d9gl {

class Device;

// COM reference counting; the object deletes itself at zero.
template <class Iface>
class RefCounted : public Iface {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  std::atomic<ULONG> refs_{1};
};

// A Set call's binding: null unbinds, an object of ours is bound, any other
// is refused and leaves the binding as it was.
template <class Impl, class Iface>
HRESULT Bind(Iface* object, Impl*& slot) {
  auto* impl = object ? dynamic_cast<Impl*>(object) : nullptr;
  if (object && !impl) return D3DERR_INVALIDCALL;
  slot = impl;
  return D3D_OK;
}

// A Get call's answer: the bound object (or null) with a reference for the
// caller.
template <class Iface>
HRESULT HandOut(std::type_identity_t<Iface>* bound, Iface** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = bound;
  if (bound) bound->AddRef();
  return D3D_OK;
}

// Resources hold their device alive, as on Direct3D 9.
class DeviceChild {
 public:
  explicit DeviceChild(Device* device, bool counted = true);
  virtual ~DeviceChild();
  DeviceChild(const DeviceChild&) = delete;
  DeviceChild& operator=(const DeviceChild&) = delete;
  Device* device() const { return device_; }
  HRESULT GetDeviceInterface(IDirect3DDevice9** out);

 private:
  Device* device_;
  bool counted_;
};

template <class Iface>
class Resource : public RefCounted<Iface>, public DeviceChild {
 public:
  Resource(Device* device, D3DPOOL pool, bool counted = true) : DeviceChild(device, counted), pool_(pool) {}
  HRESULT GetDevice(IDirect3DDevice9** out) override { return GetDeviceInterface(out); }
  HRESULT SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }
  HRESULT FreePrivateData(REFGUID) override { return D3DERR_NOTFOUND; }
  DWORD SetPriority(DWORD priority) override {
    DWORD old = priority_;
    priority_ = priority;
    return old;
  }
  DWORD GetPriority() override { return priority_; }
  void PreLoad() override {}  // GL uploads when it draws
  D3DPOOL pool() const { return pool_; }

 protected:
  D3DPOOL pool_;
  DWORD priority_ = 0;
};

// Texel memory of one level of one face: what Lock hands out for textures
// that keep a copy (managed, system memory, dynamic), and the staging of
// uploads.
struct LevelStore {
  std::vector<uint8_t> bytes;
  size_t rowPitch = 0;
  size_t slicePitch = 0;
  bool locked = false;
  bool lockedReadOnly = false;
};

class TextureCore;
class SurfaceImpl;

// One image: a level of a texture face, a standalone render target or depth
// surface, or an offscreen plain surface in system memory.
class SurfaceImpl final : public Resource<IDirect3DSurface9> {
 public:
  // Level surface of a texture: its references go to the container.
  SurfaceImpl(TextureCore* container, IUnknown* containerIface, UINT level, UINT face, const D3DSURFACE_DESC& desc);
  // Standalone: owns a GL texture (render target or depth) or only memory.
  SurfaceImpl(Device* device, const D3DSURFACE_DESC& desc, bool counted);
  ~SurfaceImpl() override;

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetContainer(REFIID riid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  HRESULT GetDC(HDC*) override { return D3DERR_INVALIDCALL; }
  HRESULT ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }

  const D3DSURFACE_DESC& desc() const { return desc_; }
  const FormatInfo* info() const { return info_; }
  // GL texture and the target/level to attach; 0 for memory-only surfaces.
  GLuint glTexture() const;
  GLenum glTarget() const;  // GL_TEXTURE_2D or a cube face
  UINT level() const { return level_; }
  TextureCore* container() const { return container_; }
  LevelStore* store();  // null when the surface has no memory copy
  // Writes texels into the GL image (after a lock or a copy).
  void UploadStore();
  bool IsBackBuffer() const { return backBuffer_; }
  void SetBackBuffer() { backBuffer_ = true; }
  // Releases the GL image (device reset of default-pool surfaces).
  void DropGl();

 private:
  TextureCore* container_ = nullptr;
  IUnknown* containerIface_ = nullptr;
  UINT level_ = 0;
  UINT face_ = 0;
  D3DSURFACE_DESC desc_{};
  const FormatInfo* info_ = nullptr;
  GLuint ownTexture_ = 0;
  LevelStore ownStore_;
  bool hasOwnStore_ = false;
  bool standaloneCounted_ = true;
  bool backBuffer_ = false;
};

// What the three texture kinds share: GL texture, levels, memory copies.
class TextureCore {
 public:
  TextureCore(Device* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth, UINT levels,
              DWORD usage, D3DFORMAT format, D3DPOOL pool, const FormatInfo* info);
  ~TextureCore();
  bool Create(IUnknown* iface);
  Device* device() const { return device_; }

  D3DRESOURCETYPE type() const { return type_; }
  GLenum glBindTarget() const;
  GLuint glTexture() const { return texture_; }
  UINT levels() const { return levels_; }
  UINT faces() const { return type_ == D3DRTYPE_CUBETEXTURE ? 6 : 1; }
  UINT LevelWidth(UINT level) const { return std::max(1u, width_ >> level); }
  UINT LevelHeight(UINT level) const { return std::max(1u, height_ >> level); }
  UINT LevelDepth(UINT level) const { return std::max(1u, depth_ >> level); }
  DWORD usage() const { return usage_; }
  D3DFORMAT format() const { return format_; }
  D3DPOOL pool() const { return pool_; }
  const FormatInfo* info() const { return info_; }
  bool keepsMemory() const { return !stores_.empty(); }
  LevelStore* Store(UINT face, UINT level);
  SurfaceImpl* Surface(UINT face, UINT level);
  D3DSURFACE_DESC LevelDesc(UINT level) const;

  HRESULT Lock(UINT face, UINT level, const RECT* rect, const D3DBOX* box, DWORD flags, void** bits,
               INT* rowPitch, INT* slicePitch);
  HRESULT Unlock(UINT face, UINT level);
  void UploadLevel(UINT face, UINT level);
  // Texels of one level and face, laid out as its memory copy, into GL.
  void UploadBytes(UINT face, UINT level, const uint8_t* bytes, size_t size);
  void GenerateMips();
  D3DTEXTUREFILTERTYPE autoGenFilter = D3DTEXF_LINEAR;
  DWORD lod = 0;

 private:
  Device* device_;
  D3DRESOURCETYPE type_;
  UINT width_, height_, depth_, levels_;
  DWORD usage_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  const FormatInfo* info_;
  GLuint texture_ = 0;
  std::vector<LevelStore> stores_;        // face-major; empty when none kept
  std::vector<SurfaceImpl*> surfaces_;    // 2D and cube levels
};

// Lets the device reach the core behind any texture interface.
class TextureObject {
 public:
  virtual ~TextureObject() = default;
  virtual TextureCore& core() = 0;
};

// AddDirtyRect and AddDirtyBox have nothing to record: UpdateTexture copies
// every level whole.
template <class Iface>
class TextureBase : public Resource<Iface>, public TextureObject {
 public:
  TextureBase(Device* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth, UINT levels,
              DWORD usage, D3DFORMAT format, D3DPOOL pool, const FormatInfo* info)
      : Resource<Iface>(device, pool), core_(device, type, width, height, depth, levels, usage, format, pool, info) {}
  TextureCore& core() override { return core_; }
  DWORD SetLOD(DWORD lod) override {
    DWORD old = core_.lod;
    core_.lod = lod;
    return old;
  }
  DWORD GetLOD() override { return core_.lod; }
  DWORD GetLevelCount() override { return core_.levels(); }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override {
    if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    core_.autoGenFilter = filter;
    return D3D_OK;
  }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return core_.autoGenFilter; }
  void GenerateMipSubLevels() override { core_.GenerateMips(); }
  D3DRESOURCETYPE GetType() override { return core_.type(); }

 protected:
  TextureCore core_;
};

class Texture2D final : public TextureBase<IDirect3DTexture9> {
 public:
  using TextureBase::TextureBase;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
};

class CubeTexture final : public TextureBase<IDirect3DCubeTexture9> {
 public:
  using TextureBase::TextureBase;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }
};

class VolumeTexture final : public TextureBase<IDirect3DVolumeTexture9> {
 public:
  using TextureBase::TextureBase;
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
  HRESULT GetVolumeLevel(UINT, IDirect3DVolume9**) override { return D3DERR_NOTAVAILABLE; }
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;
  HRESULT AddDirtyBox(const D3DBOX*) override { return D3D_OK; }
};

// Vertex and index buffers: a GL buffer and a memory copy that Lock hands
// out (so managed buffers survive a reset and reads need no GPU round trip).
class BufferCore {
 public:
  BufferCore(Device* device, UINT length, DWORD usage, D3DPOOL pool);
  ~BufferCore();
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock();
  GLuint glBuffer() const { return buffer_; }
  UINT length() const { return static_cast<UINT>(bytes_.size()); }
  const uint8_t* bytes() const { return bytes_.data(); }

 private:
  Device* device_;
  std::vector<uint8_t> bytes_;
  GLuint buffer_ = 0;
  DWORD usage_;
  D3DPOOL pool_;
  bool locked_ = false;
  UINT lockOffset_ = 0, lockSize_ = 0;
  DWORD lockFlags_ = 0;
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override { return core_.Lock(offset, size, data, flags); }
  HRESULT Unlock() override { return core_.Unlock(); }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  BufferCore& core() { return core_; }

 private:
  BufferCore core_;
  DWORD usage_, fvf_;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    spans_.clear();
    return core_.Lock(offset, size, data, flags);
  }
  HRESULT Unlock() override { return core_.Unlock(); }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  BufferCore& core() { return core_; }
  D3DFORMAT format() const { return format_; }
  // The lowest and highest index of `count` indices from `start` (inside
  // the buffer); kept until the next lock, since draws reuse few ranges.
  void Span(UINT start, UINT count, int64_t& lowest, int64_t& highest);

 private:
  struct IndexSpan {
    int64_t lowest, highest;
  };
  BufferCore core_;
  std::map<uint64_t, IndexSpan> spans_;
  DWORD usage_;
  D3DFORMAT format_;
};

class VertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9>, public DeviceChild {
 public:
  VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
  ~VertexDeclaration() override;
  HRESULT GetDevice(IDirect3DDevice9** out) override { return GetDeviceInterface(out); }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
  // Without the end mark.
  const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }
  const uint64_t id;

 private:
  std::vector<D3DVERTEXELEMENT9> elements_;
};

template <class Iface>
class Shader final : public RefCounted<Iface>, public DeviceChild {
 public:
  Shader(Device* device, std::vector<DWORD> code, d3d9sm3::Translated translated, uint64_t id)
      : DeviceChild(device), code_(std::move(code)), translated_(std::move(translated)), id_(id) {}
  HRESULT GetDevice(IDirect3DDevice9** out) override { return GetDeviceInterface(out); }
  HRESULT GetFunction(void* data, UINT* size) override {
    if (!size) return D3DERR_INVALIDCALL;
    UINT bytes = static_cast<UINT>(code_.size() * sizeof(DWORD));
    if (data) {
      if (*size < bytes) return D3DERR_INVALIDCALL;
      std::memcpy(data, code_.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
  }
  const d3d9sm3::Translated& translated() const { return translated_; }
  uint64_t id() const { return id_; }
  ~Shader() override;

 private:
  std::vector<DWORD> code_;
  d3d9sm3::Translated translated_;
  uint64_t id_;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

class Query final : public RefCounted<IDirect3DQuery9>, public DeviceChild {
 public:
  Query(Device* device, D3DQUERYTYPE type);
  ~Query() override;
  HRESULT GetDevice(IDirect3DDevice9** out) override { return GetDeviceInterface(out); }
  D3DQUERYTYPE GetType() override { return type_; }
  DWORD GetDataSize() override { return sizeof(DWORD); }
  HRESULT Issue(DWORD flags) override;
  HRESULT GetData(void* data, DWORD size, DWORD flags) override;

 private:
  D3DQUERYTYPE type_;
  GLuint query_ = 0;
  GLsync fence_ = nullptr;
  enum class State { Signaled, Building, Issued } state_ = State::Signaled;
};

}  // namespace d3d9gl
