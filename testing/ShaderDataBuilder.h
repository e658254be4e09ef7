#pragma once
// Builders of the shader data files, written byte by byte from their
// formats: the effect description ("FxDescription_PC.fxd") and the shader
// cache file ("fxlist_PC.fxl").

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest {

struct FxTechnique {
    std::string name, second, third;
    std::vector<uint16_t> values;
    uint8_t last = 0;
};

struct FxDefine {
    std::string name;
    uint8_t flag = 0;
};

struct FxParameter {
    std::string name;
    uint8_t a = 0, b = 0;
    uint32_t word = 0;
};

struct FxEffect {
    std::string name;
    uint32_t word = 0;
    uint16_t half = 0;
    uint8_t byte = 0;
    std::vector<FxTechnique> techniques;
    std::vector<FxDefine> defines;
    std::vector<FxParameter> parameters;
};

struct FxDescriptionFile {
    uint32_t firstWord = 0;
    uint32_t vertexCrc = 0, pixelCrc = 0;
    std::vector<FxEffect> effects;
    Bytes Build() const;
};

// One record of the shader cache file: code (size >= 0), nothing (-1) or an
// alias key (-2).
struct ShaderCacheRecord {
    std::array<uint32_t, 4> key{};
    uint32_t word16 = 0, word24 = 0;
    int32_t size = 0;  // written as given; code.size() when kCode
    std::vector<uint8_t> code;
    std::array<uint32_t, 4> alias{};
};

struct ShaderCacheFile {
    uint16_t version = 16;
    bool bigEndian = false;
    std::vector<ShaderCacheRecord> records;
    Bytes Build() const;
};

ShaderCacheRecord CodeRecord(std::array<uint32_t, 4> key, std::vector<uint8_t> code);
ShaderCacheRecord AliasRecord(std::array<uint32_t, 4> key, std::array<uint32_t, 4> alias);
ShaderCacheRecord EmptyRecord(std::array<uint32_t, 4> key);

}  // namespace qeltest
