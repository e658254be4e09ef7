// Material resources and embedded multi-materials come from outside tools:
// any bytes must be refused or read into layers that all exist. The first
// byte picks the byte order and the form (resource or embedded record).
// The registered classes read their own parameters; this target adds one
// that reads a word, so that layers follow each other.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/GrowArray.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/materials/Material.h"
#include "render/materials/MaterialResource.h"
#include "render/materials/MultiMaterial.h"

namespace {

class WordMaterial final : public Z3D_Material {
public:
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader*) override { return LOA_ReadU32(reader, word) == 4; }
    uint32_t word = 0;
};

class WordTemplate final : public Z3D_MaterialTemplate {
public:
    WordTemplate() : Z3D_MaterialTemplate(nullptr, 0, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_FuzzWord"; }
    const char* GetDisplayName() const override { return "Fuzz word"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) WordMaterial; }
} g_wordTemplate;

Z3D_MaterialTemplate& WordMaterial::GetTemplate() const { return g_wordTemplate; }

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF) return 0;
    static const bool ready = (Z3D_SetLogSink([](const char*) {}), Z3D_PublishMatTemplateManager());
    Check(ready);
    MemoryStream stream(data + 1, uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    Z3D_MultiMaterial m;
    const bool read = (data[0] & 2) ? Z3D_ReadEmbeddedMultiMaterial(m, reader, nullptr, 0x1234)
                                    : Z3D_ReadMaterialResource(m, reader, 0x1234);
    Check(read || m.LayerCount() == 0);
    for (uint16_t i = 0; i < m.LayerCount(); ++i) Check(m.Layer(i) != nullptr);
    Check(reader.GetPosition() <= size - 1);
    m.UpdateFlags();
    return 0;
}
