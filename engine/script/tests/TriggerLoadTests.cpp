/*
 * Builds stored stocks and triggers byte by byte and checks what the loaders make of them.
 * StoredStock produces the stock bytes for both load tests, alone in the first and after a
 * trigger's head in the second, and a MemoryStream under a StreamReader feeds them to the loader.
 * The last test works on a stock in memory and replaces one object reference by another.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Stream.h"
#include "core/Ptr32.h"
#include "core/StreamReader.h"
#include "script/vm/Trigger.h"
#include "testing/BigFileBuilder.h"

namespace {

using qeltest::AppendU32;
using qeltest::Bytes;

// Appends the float's bit pattern as a 32-bit word, so floats go through the same byte order
// handling as the integers.
void AppendF32(Bytes& b, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    AppendU32(b, w);
}

// The stored stock after its optional marker and version: integers 1..5
// (first = integer 1 unless a marker came before), floats, objects,
// modifiers (when present), vectors.
Bytes StoredStock(bool marker, uint32_t version, bool modifiers) {
    // Without marker and modifiers the stock takes 120 bytes: 5 integers, 5 floats, 5 objects and
    // 15 vector floats. Modifiers add 20 bytes, marker and version 8.
    Bytes b;
    if (marker) {
        AppendU32(b, 0xC0DEC0DE);
        AppendU32(b, version);
    }
    for (uint32_t i = 1; i <= 5; ++i) AppendU32(b, i);
    for (int i = 0; i < 5; ++i) AppendF32(b, 0.5f * float(i));
    for (uint32_t i = 0; i < 5; ++i) AppendU32(b, 0x02000000u + i);
    if (modifiers)
        for (uint32_t i = 0; i < 5; ++i) AppendU32(b, 0x07000000u + i);
    for (int i = 0; i < 15; ++i) AppendF32(b, float(i));
    return b;
}

TEST(StockLoad, MarkerAndVersionDecideTheModifierSlots) {
    struct Case {
        bool marker;
        uint32_t version;
        bool modifiers;
    } cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}, {true, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const Bytes b = StoredStock(c.marker, c.version, c.modifiers);
        MemoryStream s(b.data(), uint32_t(b.size()));
        StreamReader r(&s);
        SCR_Stock stock;
        ASSERT_TRUE(SCR_StockLoad(&stock, r));
        // Nothing may remain: a wrong decision about the 20 modifier bytes would leave data over
        // or run out of it.
        EXPECT_EQ(r.Remaining(), 0u);
        EXPECT_EQ(stock.ints[0], 1);
        EXPECT_EQ(stock.ints[4], 5);
        EXPECT_EQ(stock.floats[4], 2.0f);
        EXPECT_EQ(stock.objects[2], 0x02000002u);
        EXPECT_EQ(stock.components[3], c.modifiers ? 0x07000003u : 0u);
        EXPECT_EQ(stock.vectors[4][2], 14.0f);
    }
    Bytes cut = StoredStock(true, 1, true);
    // Two bytes less cut the last vector float in half, so the load has to fail at its very end.
    cut.resize(cut.size() - 2);
    MemoryStream s(cut.data(), uint32_t(cut.size()));
    StreamReader r(&s);
    SCR_Stock stock;
    EXPECT_FALSE(SCR_StockLoad(&stock, r));
}

TEST(TriggerLoad, ReadsItsNamesAndKeepsTheTargetUnresolved) {
    Bytes b;
    AppendU32(b, 0x0B000001);
    char name[64] = {};
    std::memset(name, 'p', sizeof name);  // no terminator in the data
    b.insert(b.end(), name, name + 64);
    AppendU32(b, 0x01000002);
    AppendU32(b, 3);
    const Bytes stock = StoredStock(false, 0, false);
    b.insert(b.end(), stock.begin(), stock.end());
    MemoryStream s(b.data(), uint32_t(b.size()));
    StreamReader r(&s);
    SCR_Trigger t;
    ASSERT_TRUE(SCR_TriggerLoad(&t, r));
    EXPECT_EQ(t.head.blockKey, 0x0B000001u);
    // The 64 stored characters hold no terminator, so the loaded name must give up its last one to
    // end within the field.
    EXPECT_EQ(std::strlen(t.head.name), 63u);
    EXPECT_EQ(t.head.targetKey, 0x01000002u);
    EXPECT_EQ(t.head.targetIndex, 3u);
    // The key and index are kept as read, while the target and procedure words stay 0 until the
    // trigger is bound; hence it is not yet valid.
    EXPECT_EQ(t.head.target, 0u);
    EXPECT_EQ(t.head.procedure, 0u);
    EXPECT_FALSE(SCR_IsValidTrigger(&t.head));
    EXPECT_EQ(t.stock.ints[2], 3);
}

TEST(StockReplaceObject, EverySlotOfTheOldObjectChanges) {
    static int a, b, c;
    SCR_Stock s{};
    s.objects[0] = PTR32_Encode(&a);
    s.objects[1] = PTR32_Encode(&b);
    // The old object sits in two separate slots, so a replacement that stopped at the first match
    // would fail here.
    s.objects[4] = PTR32_Encode(&a);
    SCR_StockReplaceObject(&s, &a, &c);
    EXPECT_EQ(s.objects[0], PTR32_Encode(&c));
    EXPECT_EQ(s.objects[1], PTR32_Encode(&b));
    EXPECT_EQ(s.objects[4], PTR32_Encode(&c));
}

}  // namespace
