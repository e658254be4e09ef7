#pragma once
// The AI engine service ("ai::EngineInterface"): reads "AIFunctionsMapping.txt"
// from the program's folder and builds the engine-callback table that the
// native AI libraries receive: the fixed engine callbacks, then the native
// entry of every script library function the mapping names, at its index.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/com/ClassManager.h"
#include "script/vm/NativeAbi.h"

namespace ai {

constexpr const char* MappingFileName = "AIFunctionsMapping.txt";
constexpr uint32_t MaxMappingLine = 511;
// Indexes above this are refused: the table is sized by the largest one.
constexpr int32_t MaxMappingIndex = 65535;

struct MappingEntry {
    int32_t index = 0;
    std::string name;
};

struct Mapping {
    std::vector<MappingEntry> entries;
    int32_t largestIndex = -1;
    uint32_t refusedLines = 0;
};

// Lines of index and name; blank lines and lines whose first token begins
// with an apostrophe are skipped; an index that is not a decimal number in
// 0..MaxMappingIndex, or a line without a name, is refused and logged.
void ParseMappingText(std::string_view text, Mapping& out);
// False when the file cannot be opened; a read error keeps what was read.
bool ReadMappingFile(const char* path, Mapping& out);

// The native entry point of a registered script library function by name,
// or null.
using NativeByName = QelEngineCallback (*)(const char* name);

class Engine : public com::Object {
public:
    static com::ClassRecord s_classRecord;
    const com::ClassRecord* GetClassRecord() const override { return &s_classRecord; }

    // Builds the table from the mapping: the fixed entries first (a mapped
    // index below QEL_CB_FIXED_COUNT replaces one), every slot nothing fills
    // holding a stub that logs its call.
    void Build(const Mapping& mapping, const QelEngineCallback fixed[QEL_CB_FIXED_COUNT], NativeByName natives);
    // Reads the mapping file of the program's folder and builds; false (no
    // table) when the file cannot be opened.
    bool Start(const QelEngineCallback fixed[QEL_CB_FIXED_COUNT], NativeByName natives);

    const QelEngineCallback* Table() const { return table_.empty() ? nullptr : table_.data(); }
    uint32_t TableSize() const { return uint32_t(table_.size()); }
    int32_t LargestIndex() const { return largestIndex_; }

private:
    std::vector<QelEngineCallback> table_;
    int32_t largestIndex_ = -1;
};

// The stub that unfilled slots hold.
void UnmappedCallback();
// How many times a stub was called (tests).
uint32_t UnmappedCallCount();

}  // namespace ai
