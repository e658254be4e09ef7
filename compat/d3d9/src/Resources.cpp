/*
 * Implements Direct3D 9 surfaces, textures, buffers, vertex declarations, shaders and queries on
 * top of OpenGL objects. Texture and buffer locks hand out pointers into a CPU-side copy, and the
 * matching unlock pushes that copy to GL unless the lock was read-only. TextureCore and BufferCore
 * hold the GL object and the memory, while the interface classes check arguments and forward to
 * them. A texture's surfaces belong to its core and share the texture's reference count. GL work
 * first makes the device's context current, and destructors tell the device to forget the object
 * so that it keeps no stale pointer.
 */
#include <algorithm>
#include <cstring>

#include "Device.h"

namespace d3d9gl {

// A counted child holds a device reference for its whole life. An uncounted one holds none, so the
// device must outlive it by other means, because the child still calls through device_.
DeviceChild::DeviceChild(Device* device, bool counted) : device_(device), counted_(counted) {
  if (counted_) device_->AddRef();
}

DeviceChild::~DeviceChild() {
  // Runs after the destructor bodies and members of derived classes, so a counted child can still
  // use the device there. This may drop the last reference, so nothing may touch device_
  // afterwards.
  if (counted_) device_->Release();
}

HRESULT DeviceChild::GetDeviceInterface(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *out = device_;
  return D3D_OK;
}

namespace {

// Decides which textures get a CPU copy, and with it which can be locked: every pool but the
// default one, plus default-pool textures created as dynamic.
bool KeepsMemory(D3DPOOL pool, DWORD usage) {
  return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

// Managed textures pass both this test and KeepsMemory, so they have a CPU copy and a GL image
// that uploads keep in step. The other non-default pools live in memory alone.
bool HasGlImage(D3DPOOL pool) { return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED; }

// Sizes one level and fills it with zeros. Slices lie back to back, so the byte count is
// slicePitch times depth, and callers pass a depth of 1 for anything but volumes.
void InitStore(LevelStore& store, const FormatInfo& info, UINT width, UINT height, UINT depth) {
  store.rowPitch = RowBytes(info, width);
  store.slicePitch = store.rowPitch * RowCount(info, height);
  store.bytes.assign(store.slicePitch * depth, 0);
}

// Validates a lock rectangle against the level and returns the byte offset.
bool RectOffset(const FormatInfo& info, const LevelStore& store, UINT width, UINT height, const RECT* rect,
                size_t& offset) {
  offset = 0;
  if (!rect) return true;
  // Empty and inverted rectangles fail as well as those outside the level. The sign and order
  // tests come first, so right and bottom are known to be positive before the casts to unsigned.
  if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
      static_cast<UINT>(rect->right) > width || static_cast<UINT>(rect->bottom) > height)
    return false;
  if (info.compressed) {
    // Compressed data is addressed in 4x4 blocks, so the left and top edges must be multiples of
    // 4. With left 8, top 4 and 16 bytes per block, the offset is one rowPitch plus 2 * 16 = 32
    // bytes.
    if ((rect->left | rect->top) & 3) return false;
    offset = static_cast<size_t>(rect->top / 4) * store.rowPitch + static_cast<size_t>(rect->left / 4) * info.bytesPerBlock;
  } else {
    offset = static_cast<size_t>(rect->top) * store.rowPitch + static_cast<size_t>(rect->left) * info.bytesPerBlock;
  }
  return true;
}

// Acts on the texture currently bound to target, so callers bind first.
void SetupTextureParameters(GLenum target, const FormatInfo& info, UINT glLevels) {
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  // The index of the last level, so 4 levels give 3. Without this limit GL expects a chain down to
  // 1x1 and treats a shorter one as incomplete when a mipmapping filter is used.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(glLevels) - 1);
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, info.swizzle);
  // With comparison off, sampling a depth texture returns the stored depth instead of a pass or
  // fail result.
  if (info.depth) glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
}

}  // namespace

// ---- surfaces ----

SurfaceImpl::SurfaceImpl(TextureCore* container, IUnknown* containerIface, UINT level, UINT face,
                         const D3DSURFACE_DESC& desc)
    : Resource(container->device(), desc.Pool, false), container_(container), containerIface_(containerIface), level_(level),
      face_(face), desc_(desc), info_(container->info()) {}

// Builds a surface that belongs to no texture. Outside the default pool it is plain lockable
// memory with no GL texture. In the default pool it is a GL texture with no memory copy, so
// LockRect fails on it.
SurfaceImpl::SurfaceImpl(Device* device, const D3DSURFACE_DESC& desc, bool counted)
    : Resource(device, desc.Pool, counted), desc_(desc), info_(FindFormat(desc.Format)), standaloneCounted_(counted) {
  if (desc.Pool != D3DPOOL_DEFAULT) {
    InitStore(ownStore_, *info_, desc.Width, desc.Height, 1);
    hasOwnStore_ = true;
    return;
  }
  if (counted) device->CountDefaultPool(1);
  // Such formats get no GL texture, so ownTexture_ stays zero. The default-pool count above is
  // still taken, and the destructor gives it back under the same condition.
  if (info_->noStorage) return;
  device->MakeCurrent();
  glGenTextures(1, &ownTexture_);
  device->BindTextureForUpload(GL_TEXTURE_2D, ownTexture_);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info_->internalFormat), static_cast<GLsizei>(desc.Width),
               static_cast<GLsizei>(desc.Height), 0, info_->dataFormat, info_->dataType, nullptr);
  SetupTextureParameters(GL_TEXTURE_2D, *info_, 1);
}

SurfaceImpl::~SurfaceImpl() {
  // A texture's surface owns nothing itself: TextureCore's destructor makes the device forget it
  // and deletes the shared GL texture.
  if (container_) return;
  device()->Forget(this);
  DropGl();
  if (desc_.Pool == D3DPOOL_DEFAULT && standaloneCounted_) device()->CountDefaultPool(-1);
}

// Clearing the name makes a repeated call harmless, including the one from the destructor.
void SurfaceImpl::DropGl() {
  if (ownTexture_) {
    device()->MakeCurrent();
    glDeleteTextures(1, &ownTexture_);
    ownTexture_ = 0;
  }
}

// A surface inside a texture has no count of its own in use. Holding the surface therefore keeps
// the whole texture alive, and Release must forward in the same way to stay balanced.
ULONG SurfaceImpl::AddRef() {
  if (containerIface_) return containerIface_->AddRef();
  return Resource::AddRef();
}

ULONG SurfaceImpl::Release() {
  if (containerIface_) return containerIface_->Release();
  return Resource::Release();
}

HRESULT SurfaceImpl::GetContainer(REFIID, void** container) {
  if (!container) return D3DERR_INVALIDCALL;
  *container = nullptr;
  if (!containerIface_) return E_NOINTERFACE;
  containerIface_->AddRef();
  *container = containerIface_;
  return D3D_OK;
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

GLuint SurfaceImpl::glTexture() const { return container_ ? container_->glTexture() : ownTexture_; }

GLenum SurfaceImpl::glTarget() const {
  // Cube faces are consecutive GL enums starting at positive X, so face 2 gives
  // GL_TEXTURE_CUBE_MAP_POSITIVE_Y. Volume textures create no surfaces, so 2D covers the rest.
  if (container_ && container_->type() == D3DRTYPE_CUBETEXTURE) return GL_TEXTURE_CUBE_MAP_POSITIVE_X + face_;
  return GL_TEXTURE_2D;
}

// Null means there is no CPU copy, as for a default-pool surface that is not part of a dynamic
// texture.
LevelStore* SurfaceImpl::store() {
  if (container_) return container_->Store(face_, level_);
  return hasOwnStore_ ? &ownStore_ : nullptr;
}

HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  locked->pBits = nullptr;
  locked->Pitch = 0;
  if (container_) {
    void* bits = nullptr;
    INT pitch = 0;
    // The core clears bits and pitch on entry, so copying them out after a failed lock still
    // leaves the caller with null and zero.
    HRESULT hr = container_->Lock(face_, level_, rect, nullptr, flags, &bits, &pitch, nullptr);
    locked->pBits = bits;
    locked->Pitch = pitch;
    return hr;
  }
  if (!hasOwnStore_ || ownStore_.locked) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (!RectOffset(*info_, ownStore_, desc_.Width, desc_.Height, rect, offset)) return D3DERR_INVALIDCALL;
  ownStore_.locked = true;
  locked->pBits = ownStore_.bytes.data() + offset;
  locked->Pitch = static_cast<INT>(ownStore_.rowPitch);
  return D3D_OK;
}

HRESULT SurfaceImpl::UnlockRect() {
  if (container_) return container_->Unlock(face_, level_);
  if (!hasOwnStore_ || !ownStore_.locked) return D3DERR_INVALIDCALL;
  // Nothing is uploaded here, because a standalone surface with its own memory never has a GL
  // texture.
  ownStore_.locked = false;
  return D3D_OK;
}

void SurfaceImpl::UploadStore() {
  if (container_) container_->UploadLevel(face_, level_);
}

// ---- textures ----

TextureCore::TextureCore(Device* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth, UINT levels,
                         DWORD usage, D3DFORMAT format, D3DPOOL pool, const FormatInfo* info)
    : device_(device), type_(type), width_(width), height_(height), depth_(depth), levels_(levels), usage_(usage),
      format_(format), pool_(pool), info_(info) {
  // Depth counts towards the chain length for volume textures only.
  UINT longest = std::max({width, height, type == D3DRTYPE_VOLUMETEXTURE ? depth : 1u});
  // Counts the levels down to 1x1. For a longest side of 256, 256 >> 8 is still 1 and 256 >> 9 is
  // 0, so the loop stops at 9 levels. A requested count of 0, or one above this, becomes the full
  // chain.
  UINT full = 1;
  while ((longest >> full) > 0) ++full;
  if (levels_ == 0 || levels_ > full) levels_ = full;
  // The application sees a single level. Create still allocates the whole chain in GL, and
  // GenerateMips fills the levels below.
  if (usage_ & D3DUSAGE_AUTOGENMIPMAP) levels_ = 1;
  if (pool_ == D3DPOOL_DEFAULT) device_->CountDefaultPool(1);
}

TextureCore::~TextureCore() {
  // The surfaces are deleted directly, not released, since their Release would forward to the
  // texture that is being destroyed.
  for (SurfaceImpl* s : surfaces_) {
    device_->Forget(s);
    delete s;
  }
  device_->Forget(this);
  if (texture_) {
    device_->MakeCurrent();
    glDeleteTextures(1, &texture_);
  }
  if (pool_ == D3DPOOL_DEFAULT) device_->CountDefaultPool(-1);
}

GLenum TextureCore::glBindTarget() const {
  switch (type_) {
    case D3DRTYPE_CUBETEXTURE:
      return GL_TEXTURE_CUBE_MAP;
    case D3DRTYPE_VOLUMETEXTURE:
      return GL_TEXTURE_3D;
    default:
      return GL_TEXTURE_2D;
  }
}

// Sets up the CPU copies, the surfaces and the GL image, in that order. When it returns false,
// whatever was already made stays in the members and is freed by the destructor.
bool TextureCore::Create(IUnknown* iface) {
  UINT faces = this->faces();
  if (KeepsMemory(pool_, usage_)) {
    // Levels are stored face by face, at face * levels_ + level. With 4 levels, face 2 level 1
    // sits at index 9. Store, Surface and the surface loop below rely on this same layout.
    stores_.resize(static_cast<size_t>(faces) * levels_);
    for (UINT f = 0; f < faces; ++f)
      for (UINT l = 0; l < levels_; ++l)
        InitStore(stores_[f * levels_ + l], *info_, LevelWidth(l), LevelHeight(l),
                  type_ == D3DRTYPE_VOLUMETEXTURE ? LevelDepth(l) : 1);
  }
  if (type_ != D3DRTYPE_VOLUMETEXTURE) {
    surfaces_.reserve(static_cast<size_t>(faces) * levels_);
    for (UINT f = 0; f < faces; ++f)
      for (UINT l = 0; l < levels_; ++l) surfaces_.push_back(new SurfaceImpl(this, iface, l, f, LevelDesc(l)));
  }
  // Memory-only pools and formats without storage are complete here. texture_ stays zero, which
  // turns later uploads into no-ops.
  if (!HasGlImage(pool_) || info_->noStorage) return true;
  device_->MakeCurrent();
  glGenTextures(1, &texture_);
  GLenum target = glBindTarget();
  device_->BindTextureForUpload(target, texture_);
  // The GL level count differs from levels_ only for generated mipmaps: a 64x64 texture then has
  // levels_ of 1 but 7 GL levels.
  UINT glLevels = levels_;
  if (usage_ & D3DUSAGE_AUTOGENMIPMAP) {
    UINT longest = std::max(width_, height_);
    glLevels = 1;
    while ((longest >> glLevels) > 0) ++glLevels;
  }
  for (UINT l = 0; l < glLevels; ++l) {
    GLsizei w = static_cast<GLsizei>(LevelWidth(l)), h = static_cast<GLsizei>(LevelHeight(l));
    GLint internal = static_cast<GLint>(info_->internalFormat);
    for (UINT f = 0; f < faces; ++f) {
      GLenum t = type_ == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : target;
      if (type_ == D3DRTYPE_VOLUMETEXTURE) {
        GLsizei d = static_cast<GLsizei>(LevelDepth(l));
        if (info_->compressed)
          glCompressedTexImage3D(target, static_cast<GLint>(l), info_->internalFormat, w, h, d, 0,
                                 static_cast<GLsizei>(RowBytes(*info_, LevelWidth(l)) * RowCount(*info_, LevelHeight(l)) * LevelDepth(l)),
                                 nullptr);
        else
          glTexImage3D(target, static_cast<GLint>(l), internal, w, h, d, 0, info_->dataFormat, info_->dataType, nullptr);
      } else if (info_->compressed) {
        glCompressedTexImage2D(t, static_cast<GLint>(l), info_->internalFormat, w, h, 0,
                               static_cast<GLsizei>(RowBytes(*info_, LevelWidth(l)) * RowCount(*info_, LevelHeight(l))),
                               nullptr);
      } else {
        glTexImage2D(t, static_cast<GLint>(l), internal, w, h, 0, info_->dataFormat, info_->dataType, nullptr);
      }
    }
  }
  SetupTextureParameters(target, *info_, glLevels);
  // Checked before the initial upload below. That upload runs only once every face and level has
  // storage, so generating mipmaps from a cube face finds all six faces defined.
  if (glGetError() != GL_NO_ERROR) return false;
  // Managed and dynamic textures start with the zeroed memory copy.
  if (keepsMemory())
    for (UINT f = 0; f < faces; ++f)
      for (UINT l = 0; l < levels_; ++l) UploadLevel(f, l);
  return true;
}

// Returns null for a texture without a CPU copy as well as for an index out of range. Lock and
// Unlock turn that null into D3DERR_INVALIDCALL.
LevelStore* TextureCore::Store(UINT face, UINT level) {
  if (stores_.empty() || face >= faces() || level >= levels_) return nullptr;
  return &stores_[face * levels_ + level];
}

// Null also for volume textures, whose surfaces_ list is empty. The core keeps ownership, so
// callers that hand the surface out must add a reference.
SurfaceImpl* TextureCore::Surface(UINT face, UINT level) {
  if (face >= faces() || level >= levels_ || surfaces_.empty()) return nullptr;
  return surfaces_[face * levels_ + level];
}

D3DSURFACE_DESC TextureCore::LevelDesc(UINT level) const {
  D3DSURFACE_DESC d{};
  d.Format = format_;
  d.Type = D3DRTYPE_SURFACE;
  d.Usage = usage_;
  d.Pool = pool_;
  d.MultiSampleType = D3DMULTISAMPLE_NONE;
  d.Width = LevelWidth(level);
  d.Height = LevelHeight(level);
  return d;
}

// Shared by all texture types: surfaces and 2D or cube textures pass a rectangle, volumes pass a
// box, and null for both means the whole level. Only one lock per level can be open at a time. The
// outputs are cleared first, so a failed lock leaves null behind.
HRESULT TextureCore::Lock(UINT face, UINT level, const RECT* rect, const D3DBOX* box, DWORD flags, void** bits,
                          INT* rowPitch, INT* slicePitch) {
  *bits = nullptr;
  *rowPitch = 0;
  if (slicePitch) *slicePitch = 0;
  LevelStore* store = Store(face, level);
  if (!store || store->locked) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (box) {
    // The box is checked in its unsigned form before the cast to RECT, so its width and height
    // limits hold before the conversion to signed values.
    if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
        box->Right > LevelWidth(level) || box->Bottom > LevelHeight(level) || box->Back > LevelDepth(level))
      return D3DERR_INVALIDCALL;
    RECT r{static_cast<LONG>(box->Left), static_cast<LONG>(box->Top), static_cast<LONG>(box->Right),
           static_cast<LONG>(box->Bottom)};
    if (!RectOffset(*info_, *store, LevelWidth(level), LevelHeight(level), &r, offset)) return D3DERR_INVALIDCALL;
    // RectOffset finds the position within a slice and Front then skips whole slices, so Front 2
    // adds two slicePitch.
    offset += static_cast<size_t>(box->Front) * store->slicePitch;
  } else if (!RectOffset(*info_, *store, LevelWidth(level), LevelHeight(level), rect, offset)) {
    return D3DERR_INVALIDCALL;
  }
  store->locked = true;
  // Kept until Unlock, which receives no flags and needs this to know whether the level may have
  // changed.
  store->lockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
  *bits = store->bytes.data() + offset;
  *rowPitch = static_cast<INT>(store->rowPitch);
  if (slicePitch) *slicePitch = static_cast<INT>(store->slicePitch);
  return D3D_OK;
}

HRESULT TextureCore::Unlock(UINT face, UINT level) {
  LevelStore* store = Store(face, level);
  if (!store || !store->locked) return D3DERR_INVALIDCALL;
  store->locked = false;
  // The whole level goes up, even when only a small rectangle was locked.
  if (!store->lockedReadOnly) UploadLevel(face, level);
  return D3D_OK;
}

void TextureCore::UploadLevel(UINT face, UINT level) {
  LevelStore* store = Store(face, level);
  // Memory-only textures have no GL image, and default-pool textures that are not dynamic have no
  // store. Both are left alone without an error.
  if (!texture_ || !store) return;
  UploadBytes(face, level, store->bytes.data(), store->bytes.size());
  if (level == 0 && (usage_ & D3DUSAGE_AUTOGENMIPMAP)) GenerateMips();
}

// Replaces a complete level inside storage that Create has already allocated. The size matters
// only to the compressed calls; the others work out how much to read from the dimensions and
// format.
void TextureCore::UploadBytes(UINT face, UINT level, const uint8_t* bytes, size_t size) {
  device_->MakeCurrent();
  GLenum target = glBindTarget();
  device_->BindTextureForUpload(target, texture_);
  GLsizei w = static_cast<GLsizei>(LevelWidth(level)), h = static_cast<GLsizei>(LevelHeight(level));
  GLint l = static_cast<GLint>(level);
  if (type_ == D3DRTYPE_VOLUMETEXTURE) {
    GLsizei d = static_cast<GLsizei>(LevelDepth(level));
    if (info_->compressed)
      glCompressedTexSubImage3D(target, l, 0, 0, 0, w, h, d, info_->internalFormat, static_cast<GLsizei>(size), bytes);
    else
      glTexSubImage3D(target, l, 0, 0, 0, w, h, d, info_->dataFormat, info_->dataType, bytes);
    return;
  }
  GLenum t = type_ == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
  if (info_->compressed)
    glCompressedTexSubImage2D(t, l, 0, 0, w, h, info_->internalFormat, static_cast<GLsizei>(size), bytes);
  else
    glTexSubImage2D(t, l, 0, 0, w, h, info_->dataFormat, info_->dataType, bytes);
}

void TextureCore::GenerateMips() {
  // Compressed and depth formats keep only the levels that were uploaded.
  if (!texture_ || info_->compressed || info_->depth) return;
  device_->MakeCurrent();
  GLenum target = glBindTarget();
  device_->BindTextureForUpload(target, texture_);
  // For a cube map this rebuilds the chains of all faces in one call.
  glGenerateMipmap(target);
}

HRESULT Texture2D::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= core_.levels()) return D3DERR_INVALIDCALL;
  *desc = core_.LevelDesc(level);
  return D3D_OK;
}

HRESULT Texture2D::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = core_.Surface(0, level);
  // Null covers a level out of range. The reference added below lands on the texture itself,
  // because its surfaces forward their counting.
  if (!*surface) return D3DERR_INVALIDCALL;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT Texture2D::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  // The core writes straight into the caller's struct and clears it first, so an invalid lock
  // leaves a null pointer and zero pitch.
  return core_.Lock(0, level, rect, nullptr, flags, &locked->pBits, &locked->Pitch, nullptr);
}

HRESULT Texture2D::UnlockRect(UINT level) { return core_.Unlock(0, level); }

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= core_.levels()) return D3DERR_INVALIDCALL;
  *desc = core_.LevelDesc(level);
  return D3D_OK;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
  // An invalid face needs no check here, since Surface returns null for it and that becomes
  // D3DERR_INVALIDCALL.
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = core_.Surface(face, level);
  if (!*surface) return D3DERR_INVALIDCALL;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  return core_.Lock(face, level, rect, nullptr, flags, &locked->pBits, &locked->Pitch, nullptr);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) { return core_.Unlock(face, level); }

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
  if (!desc || level >= core_.levels()) return D3DERR_INVALIDCALL;
  *desc = {core_.format(), D3DRTYPE_VOLUME, core_.usage(), core_.pool(), core_.LevelWidth(level),
           core_.LevelHeight(level), core_.LevelDepth(level)};
  return D3D_OK;
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  return core_.Lock(0, level, nullptr, box, flags, &locked->pBits, &locked->RowPitch, &locked->SlicePitch);
}

HRESULT VolumeTexture::UnlockBox(UINT level) { return core_.Unlock(0, level); }

// ---- buffers ----

BufferCore::BufferCore(Device* device, UINT length, DWORD usage, D3DPOOL pool)
    : device_(device), bytes_(length, 0), usage_(usage), pool_(pool) {
  // The buffer starts with the zeros of bytes_, so the GL copy and the memory copy agree from the
  // beginning.
  device_->MakeCurrent();
  glGenBuffers(1, &buffer_);
  // Index buffers use this target as well. The element array binding belongs to the bound vertex
  // array object, so uploading through GL_ARRAY_BUFFER leaves that object's index buffer alone.
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glBufferData(GL_ARRAY_BUFFER, length, bytes_.data(), (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (pool_ == D3DPOOL_DEFAULT) device_->CountDefaultPool(1);
}

BufferCore::~BufferCore() {
  device_->Forget(this);
  device_->MakeCurrent();
  glDeleteBuffers(1, &buffer_);
  if (pool_ == D3DPOOL_DEFAULT) device_->CountDefaultPool(-1);
}

// Hands out a pointer into bytes_, not a GL mapping, so locking does not wait for the GPU and
// reads see what was last written.
HRESULT BufferCore::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (locked_) return D3DERR_INVALIDCALL;
  UINT length = this->length();
  // Offset 0 with size 0 means the whole buffer. At any other offset a size of 0 stays an empty
  // range, and Unlock uploads nothing for it.
  if (offset == 0 && size == 0) size = length;
  // Testing offset first keeps the subtraction from wrapping, and comparing with the remainder
  // avoids overflow in offset + size. With length 100 and offset 60, sizes up to 40 pass.
  if (offset > length || size > length - offset) return D3DERR_INVALIDCALL;
  locked_ = true;
  lockOffset_ = offset;
  lockSize_ = size;
  lockFlags_ = flags;
  *data = bytes_.data() + offset;
  return D3D_OK;
}

HRESULT BufferCore::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  // A read-only lock leaves the GL copy untouched, so changes made through its pointer would not
  // reach GL in this call.
  if (lockFlags_ & D3DLOCK_READONLY) return D3D_OK;
  device_->MakeCurrent();
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  // Only the locked range goes up, a discard lock's too: a fresh store would
  // need the whole buffer again (the movie renderer's is 2 MB a frame for a
  // few kilobytes written), and the store keeps every byte outside the lock.
  if (lockSize_ > 0) glBufferSubData(GL_ARRAY_BUFFER, lockOffset_, lockSize_, bytes_.data() + lockOffset_);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : Resource(device, pool), core_(device, length, usage, pool), usage_(usage), fvf_(fvf) {}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, pool_, core_.length(), fvf_};
  return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Resource(device, pool), core_(device, length, usage, pool), usage_(usage), format_(format) {}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, core_.length()};
  return D3D_OK;
}

// ---- declarations, shaders, queries ----

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : DeviceChild(device), id(device->NextId()), elements_(std::move(elements)) {}

VertexDeclaration::~VertexDeclaration() { device()->Forget(this); }

// A caller can pass null elements to learn the required count, then call again with an array of
// that size.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  // One more than stored, for the end marker appended below: 3 elements report 4. An array that is
  // too small is refused before anything is written.
  UINT total = static_cast<UINT>(elements_.size() + 1);
  if (elements) {
    if (*count < total) return D3DERR_INVALIDCALL;
    std::copy(elements_.begin(), elements_.end(), elements);
    elements[elements_.size()] = D3DDECL_END();
  }
  *count = total;
  return D3D_OK;
}

template <class Iface>
Shader<Iface>::~Shader() {
  device()->ForgetShader(id_);
}
// The destructor body is defined only here, so each interface used with Shader needs an explicit
// instantiation in this place.
template class Shader<IDirect3DVertexShader9>;
template class Shader<IDirect3DPixelShader9>;

Query::Query(Device* device, D3DQUERYTYPE type) : DeviceChild(device), type_(type) {
  if (type_ == D3DQUERYTYPE_OCCLUSION) {
    device->MakeCurrent();
    glGenQueries(1, &query_);
  }
}

Query::~Query() {
  device()->MakeCurrent();
  // An open query must be ended and cleared from the device before it goes, or the next BEGIN
  // would follow a pointer to a destroyed object.
  if (device()->activeOcclusion() == this) {
    glEndQuery(GL_SAMPLES_PASSED);
    device()->SetActiveOcclusion(nullptr);
  }
  if (query_) glDeleteQueries(1, &query_);
  if (fence_) glDeleteSync(fence_);
}

// Event queries accept only END, which places a fence after the commands issued so far. Occlusion
// queries need BEGIN and then END, and BEGIN wins if both flags are set.
HRESULT Query::Issue(DWORD flags) {
  device()->MakeCurrent();
  if (type_ == D3DQUERYTYPE_EVENT) {
    if (!(flags & D3DISSUE_END)) return D3DERR_INVALIDCALL;
    // Issuing again drops the earlier fence, so GetData reports on the latest one only.
    if (fence_) glDeleteSync(fence_);
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    state_ = State::Issued;
    return D3D_OK;
  }
  if (flags & D3DISSUE_BEGIN) {
    if (device()->activeOcclusion()) {
      // One occlusion query counts at a time: the open one ends here.
      glEndQuery(GL_SAMPLES_PASSED);
      // The displaced query becomes readable with the samples counted so far. A later END on it
      // fails, because it is no longer the active one. If it is this same query, the state is set
      // to Building again below.
      device()->activeOcclusion()->state_ = State::Issued;
    }
    glBeginQuery(GL_SAMPLES_PASSED, query_);
    device()->SetActiveOcclusion(this);
    state_ = State::Building;
    return D3D_OK;
  }
  if (flags & D3DISSUE_END) {
    if (state_ != State::Building || device()->activeOcclusion() != this) return D3DERR_INVALIDCALL;
    glEndQuery(GL_SAMPLES_PASSED);
    device()->SetActiveOcclusion(nullptr);
    state_ = State::Issued;
    return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

// Polls without waiting for the GPU: S_FALSE means the result is not ready yet. Null data asks
// only whether it is ready.
HRESULT Query::GetData(void* data, DWORD size, DWORD flags) {
  if (device()->lost()) return D3DERR_DEVICELOST;
  if (data && size < sizeof(DWORD)) return D3DERR_INVALIDCALL;
  if (state_ == State::Building) return D3DERR_INVALIDCALL;
  device()->MakeCurrent();
  DWORD result = 0;
  if (type_ == D3DQUERYTYPE_EVENT) {
    if (state_ == State::Issued && fence_) {
      // The zero timeout makes this a poll. The flush flag pushes queued commands out, since a
      // fence that never reaches the GPU would never signal.
      GLenum status = glClientWaitSync(fence_, (flags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
      if (status == GL_TIMEOUT_EXPIRED) return S_FALSE;
      if (status == GL_WAIT_FAILED) return D3DERR_DRIVERINTERNALERROR;
      glDeleteSync(fence_);
      // Once the fence is gone, later calls skip the wait and report TRUE until the next Issue.
      fence_ = nullptr;
      state_ = State::Signaled;
    }
    result = TRUE;
  } else {
    // An occlusion query that was never issued succeeds with a count of 0. The state stays Issued
    // after a read, so asking again gives the same count.
    if (state_ == State::Issued) {
      GLuint available = 0;
      glGetQueryObjectuiv(query_, GL_QUERY_RESULT_AVAILABLE, &available);
      if (!available) {
        if (flags & D3DGETDATA_FLUSH) glFlush();
        return S_FALSE;
      }
      GLuint samples = 0;
      glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &samples);
      result = samples;
    }
  }
  if (data) std::memcpy(data, &result, sizeof(result));
  return D3D_OK;
}

}  // namespace d3d9gl
