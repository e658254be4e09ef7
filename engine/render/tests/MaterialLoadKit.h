#pragma once

// Reading material classes' stored parameters in tests: texture requests
// answered at once with texture objects that carry the requested key, and
// a read of a class from bytes.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/com/ClassManager.h"
#include "render/device/RenderTargetPool.h"
#include "testing/BigFileBuilder.h"

namespace materialload {

// The objects live as long as the loader.
class AnsweringLoader : public loa::Implementation {
public:
    void QueueLoad(uint32_t key, void** out, loa::LoadCallback, const char*, uint32_t, uint32_t) override {
        requests.push_back(key);
        auto t = std::make_unique<Z3D_Texture>();
        t->resourceKey = key;
        *out = t.get();
        textures.push_back(std::move(t));
    }
    std::vector<uint32_t> requests;
    std::vector<std::unique_ptr<Z3D_Texture>> textures;
};

// The loader published for the scope.
class LoaderScope {
public:
    LoaderScope() { com::ClassManager::Get().Publish(&loader, "loa::Interface"); }
    ~LoaderScope() { com::ClassManager::Get().Unpublish("loa::Interface"); }
    AnsweringLoader loader;
};

struct Read {
    bool ok;
    uint32_t position;
};

template <typename M>
Read Load(M& m, const qeltest::Bytes& data, bool bigEndian) {
    MemoryStream stream(data.data(), uint32_t(data.size()));
    StreamReader reader(&stream, bigEndian);
    const bool ok = m.Load(reader, nullptr);
    return {ok, reader.GetPosition()};
}

inline uint32_t KeyOf(const Z3D_Texture* t) { return t ? t->resourceKey : 0; }

// A test with the answering loader published.
class MaterialReadTest : public ::testing::Test {
protected:
    template <typename M>
    bool Load(M& m, const qeltest::Bytes& data, bool big, uint32_t* position = nullptr) {
        const Read read = materialload::Load(m, data, big);
        if (position) *position = read.position;
        return read.ok;
    }
    LoaderScope loader;
};

}  // namespace materialload
