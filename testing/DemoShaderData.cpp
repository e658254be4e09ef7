#include "testing/DemoShaderData.h"

#include <filesystem>

#include "testing/ShaderDataBuilder.h"
#include "testing/Sm3Assembler.h"

namespace qeltest {
namespace {

const char* const kVertexDefines = "USE_UV_TRANSFORM 0x1\nUSE_ATLAS 0x2\n";
const char* const kPixelDefines = "USE_MRT0 0x1\nUSE_MRT1 0x2\nUSE_MRT2 0x4\nUSE_MRT3 0x8\nUSE_PACKED_Z 0x10\n";

const char* const kPassVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_color0 v2\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\nmov o0, v0\nmov o1, v1\nmov o2, v2\n";

// The description's CRC of a define text without comments: CRC-32 (IEEE,
// reflected, all ones in and out) of its bytes.
uint32_t Crc32(const std::string& text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : text) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Writes "source" (c0 or c<k>) to targets 0 to n-1.
std::string ToTargets(int n, bool perTarget, const std::string& head, const std::string& source) {
    std::string s = "ps_3_0\n" + head;
    // Appended piece by piece: GCC 12 warns falsely on literal + std::to_string.
    for (int k = 0; k < n; ++k) {
        s += "mov oC";
        s += std::to_string(k);
        s += ", ";
        if (perTarget) {
            s += 'c';
            s += std::to_string(k);
        } else {
            s += source;
        }
        s += '\n';
    }
    return s;
}

struct Technique {
    const char* name;
    std::vector<DemoShader> pixels;
};

struct Effect {
    const char* name;
    std::vector<Technique> techniques;
};

std::vector<Effect> Effects() {
    auto mrt = [](const char* effect, const char* technique, auto&& text) {
        std::vector<DemoShader> list;
        for (int n = 1; n <= 4; ++n) list.push_back({effect, technique, true, (1u << n) - 1, text(n)});
        return list;
    };
    auto one = [](const char* effect, const char* technique, const char* text) {
        return std::vector<DemoShader>{{effect, technique, true, 0, text}};
    };
    const char* def = "system\\default.fx";
    const char* sys = "system\\system.fx";
    const char* utils = "core\\utils.fx";
    return {
        {def, {{"tech_DefaultShader", mrt(def, "tech_DefaultShader", [](int n) {
                    return ToTargets(n, false, "def c0, 1, 0, 1, 1\n", "c0");
                })}}},
        {sys,
         {{"tech_ZCopy", one(sys, "tech_ZCopy",
                             "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\nmov oDepth, r0.x\n")},
          {"tech_ClearColorBuffer",
           mrt(sys, "tech_ClearColorBuffer", [](int n) { return ToTargets(n, false, "", "c0"); })},
          {"tech_ClearMRTColorBuffer",
           mrt(sys, "tech_ClearMRTColorBuffer", [](int n) { return ToTargets(n, true, "", ""); })},
          {"tech_debug_text", one(sys, "tech_debug_text",
                                  "ps_3_0\ndcl_texcoord0 v0\ndcl_color0 v1\ndcl_2d s0\ntexld r0, v0, s0\n"
                                  "mul oC0, r0, v1\n")}}},
        {utils,
         {{"tech_Copy", one(utils, "tech_Copy", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n")},
          {"tech_FillConst", one(utils, "tech_FillConst", "ps_3_0\nmov oC0, c0\n")}}},
    };
}

std::vector<uint8_t> Code(const std::string& assembly) {
    std::vector<uint8_t> bytes;
    for (uint32_t t : testing_sm3::Assemble(assembly)) AppendU32(bytes, t);
    return bytes;
}

}  // namespace

std::vector<DemoShader> DemoShaders() {
    std::vector<DemoShader> all;
    for (const Effect& e : Effects())
        for (const Technique& t : e.techniques) {
            all.push_back({e.name, t.name, false, 0, kPassVertex});
            all.insert(all.end(), t.pixels.begin(), t.pixels.end());
        }
    return all;
}

bool WriteDemoShaderData(const std::string& programFolder) {
    std::error_code ec;
    std::filesystem::create_directories(programFolder + "/Shaders", ec);
    std::filesystem::create_directories(programFolder + "/Cache", ec);
    const std::string vertexText = kVertexDefines, pixelText = kPixelDefines;

    FxDescriptionFile description;
    description.vertexCrc = Crc32(vertexText);
    description.pixelCrc = Crc32(pixelText);
    ShaderCacheFile cache;
    std::array<uint32_t, 4> firstVertex{};
    const std::vector<Effect> effects = Effects();
    for (uint32_t e = 0; e < effects.size(); ++e) {
        FxEffect fx;
        fx.name = effects[e].name;
        for (uint32_t t = 0; t < effects[e].techniques.size(); ++t) {
            const Technique& tech = effects[e].techniques[t];
            fx.techniques.push_back({tech.name, "", "", {}, 0});
            const uint32_t word0 = e | t << 8;
            // One vertex shader serves every technique: the first is stored,
            // the others are aliases of it.
            const std::array<uint32_t, 4> vertexKey = {word0, 0, 0, 0};
            if (e == 0 && t == 0) {
                firstVertex = vertexKey;
                cache.records.push_back(CodeRecord(vertexKey, Code(kPassVertex)));
            } else {
                cache.records.push_back(AliasRecord(vertexKey, firstVertex));
            }
            for (const DemoShader& p : tech.pixels)
                cache.records.push_back(CodeRecord({word0 | 0x8000u, 0, p.pixelMask, 0}, Code(p.assembly)));
        }
        description.effects.push_back(fx);
    }
    return WriteFile(programFolder + "/Shaders/VS_defines.txt", Bytes(vertexText.begin(), vertexText.end())) &&
           WriteFile(programFolder + "/Shaders/PS_defines.txt", Bytes(pixelText.begin(), pixelText.end())) &&
           WriteFile(programFolder + "/Cache/FxDescription_PC.fxd", description.Build()) &&
           WriteFile(programFolder + "/Cache/fxlist_PC.fxl", cache.Build());
}

}  // namespace qeltest
