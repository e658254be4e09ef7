// Dialog files from outside: the fuzzer's bytes are one dialog file of a
// text component that also holds a well-formed file with global entries.
// The component is loaded and resolved, and its entries are listed,
// validated, chosen among and read by rank through contexts: no input may
// crash, write out of bounds, leak or hang.

#include <cstdlib>

#include "FuzzKernel.h"
#include "script/lib/Dialog.h"
#include "testing/DialogFileBuilder.h"
#include "testing/TypeBuilder.h"
#include "world/TextList.h"

namespace {

constexpr uint32_t kComponent = 0x06100002;
constexpr uint32_t kFuzzed = 0x0E000001, kWellFormed = 0x0E000002;

qeltest::Bytes WellFormed() {
    qeltest::DialogFileLayout l;
    qeltest::DialogEntryLayout g;
    g.key = 0x10000001;
    g.flags = 0x1 | 0x4 | 0x80;
    g.children = {0x10000002, 0x10000003};
    qeltest::DialogEntryLayout a;
    a.key = 0x10000002;
    a.flags = 0x4 | 0x1000 | 0x20000;
    a.variants = {0x10000003};
    qeltest::DialogEntryLayout b;
    b.key = 0x10000003;
    b.flags = 0x4 | 0x10;
    b.children = {0x10000001};
    l.entries = {g, a, b};
    return qeltest::DialogFile(l);
}

void Exercise(TXT* k) {
    DIAL_Context* contexts[2] = {DIAL_CreateContext(k), DIAL_CreateContext(k, &kFuzzed, 1)};
    for (DIAL_Context* c : contexts) {
        for (int round = 0; round < 3 && DIAL_IsContext(c); ++round) {
            uint32_t dialogs[2 * 16];
            const int32_t n = DIAL_ListValidDialogs(k, c, -1, dialogs, 16);
            for (int32_t i = 0; i < n && DIAL_IsContext(c); ++i) {
                uint32_t texts[4];
                DIAL_GetEntryTextList(k, dialogs[2 * i], texts);
                DIAL_ValidateEntry(k, c, dialogs[2 * i], dialogs[2 * i + 1]);
            }
            DIAL_UpdateSystem(0.5f);
        }
    }
    for (int32_t rank = -1; rank < 3; ++rank)
        for (int32_t number : {-1, 0, 1, 2, 8})
            (void)DIAL_GetLocalizedText(k, rank, number);
    for (DIAL_Context* c : contexts)
        if (DIAL_IsContext(c)) DIAL_DestroyContext(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    qeltest::ResourceBuilder fuzzed;
    fuzzed.Raw(qeltest::Bytes(data, data + size));
    qeltest::ContainerBuilder c;
    c.Add(kFuzzed, "fuzzed.txd", fuzzed.Build());
    c.Add(kWellFormed, "well.txd", WellFormed());
    c.Add(kComponent, "c.txt", qeltest::TextComponentFile({}, {kFuzzed, kWellFormed}));
    qelfuzz::WithKernel(c, [&] {
        qelfuzz::WithLoaded<TXT>(kComponent, TXT_ReadComponent, "TXT_ReadComponent", [](TXT* k) { Exercise(k); });
    });
    return 0;
}
