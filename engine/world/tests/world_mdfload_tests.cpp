/*
 * Builds small resources byte by byte, adds them to a container and checks what the MDF header
 * loader and the general resource opener make of them. Each test adds its resources first, then
 * calls Open, then loads by key. A successful load hands the caller a reader placed just after the
 * common header, to be given back through MDF_LoadClose. The failure tests check refusals and, for
 * empty payloads, the logged reason.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "bigfile/LoaRead.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "testing/WorldTestKit.h"
#include "world/Mdf.h"
#include "world/MdfLoad.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

struct HeaderCase {
    const char* what;
    bool bigEndian;
    bool extended;
    uint16_t extension;
    // GoogleTest finds this by argument lookup and prints the case's name instead of the struct's
    // raw bytes.
    friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }
};

class MdfLoadHeader : public WorldDataTest, public ::testing::WithParamInterface<HeaderCase> {};

// The common header, then the marker 0x600DF00D that the caller reads next.
TEST_P(MdfLoadHeader, ReadsTheCommonHeaderAndLeavesTheReaderOnTheTypesOwnFields) {
    const HeaderCase& c = GetParam();
    ResourceBuilder b(c.bigEndian);
    b.U32(0x11).U16(7);
    if (c.extended) {
        // 0xFFFF where the short form has its 40 selects the extended form, the only one that
        // carries an id, here 321.
        b.U16(0xFFFF).U16(40).U16(321).U16(c.extension);
        // These six bytes must be passed over: a little-endian reader that stopped before them
        // would give 0xBBBBAAAA as the next word.
        if (c.extension) b.U16(0xAAAA).U32(0xBBBBBBBB);
    } else {
        b.U16(40);
    }
    b.U32(0x600DF00D);
    Add(ComponentKey(1), "c.rdp", b.Build());
    Open();
    MDF m;
    // A stale id shows that the load writes the field even for a short header, which must give 0.
    m.id = 99;
    StreamReader reader;
    ResourceHeader header;
    ASSERT_TRUE(MDF_LoadHeader(&m, ComponentKey(1), reader, header, c.bigEndian)) << c.what;
    // The stored 0x11 comes back as 0x1B.
    EXPECT_EQ(m.flags, 0x11u | 0xAu);
    EXPECT_EQ(m.version, 7);
    EXPECT_EQ(m.id, c.extended ? 321 : 0);
    uint32_t next = 0;
    // No byte order is passed here, so the reader must keep the one given at load; swapped, the
    // marker would read 0x0DF00D60.
    LOA_ReadU32(reader, next);
    EXPECT_EQ(next, 0x600DF00Du) << c.what;
    MDF_LoadClose(reader);
    EXPECT_EQ(reader.GetStream(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, MdfLoadHeader,
                         ::testing::Values(HeaderCase{"short form", false, false, 0},
                                           HeaderCase{"extended, no extension", false, true, 0},
                                           HeaderCase{"extended with extension", false, true, 5},
                                           HeaderCase{"big-endian extended", true, true, 5},
                                           HeaderCase{"big-endian short", true, false, 0}));

TEST_F(WorldDataTest, MdfLoadHeaderFailsForMissingEmptyAndCutResources) {
    Add(ComponentKey(1), "empty.rdp", ResourceBuilder().Build());
    Bytes cut = ResourceBuilder().U32(1).U16(2).U16(3).Build();
    // Half of the eight payload bytes go, while the header was built for all of them.
    cut.resize(cut.size() - 4);
    Add(ComponentKey(2), "cut.rdp", cut);
    // Four bytes hold the flags alone; the load still succeeds, with version and id 0.
    Add(ComponentKey(3), "short.rdp", ResourceBuilder().U32(0x3).Build());
    Open();
    MDF m;
    StreamReader reader;
    {
        ResourceHeader h;
        EXPECT_FALSE(MDF_LoadHeader(&m, ComponentKey(9), reader, h, false)) << "not in the container";
    }
    {
        ResourceHeader h;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(MDF_LoadHeader(&m, ComponentKey(1), reader, h, false)) << "empty payload";
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(Hex(ComponentKey(1)) + " has an empty payload"), std::string::npos) << log;
        EXPECT_EQ(reader.GetStream(), nullptr) << "handed back";
    }
    {
        ResourceHeader h;
        EXPECT_FALSE(MDF_LoadHeader(&m, ComponentKey(2), reader, h, false)) << "payload past the data";
    }
    {
        ResourceHeader h;
        m.id = 5;
        ASSERT_TRUE(MDF_LoadHeader(&m, ComponentKey(3), reader, h, false));
        EXPECT_EQ(m.id, 0) << "a short header leaves the id at 0";
        EXPECT_EQ(m.version, 0);
        MDF_LoadClose(reader);
    }
}

// A resource whose header is sound but whose payload is empty is dropped,
// and the log says why (an object file, for instance).
TEST_F(WorldDataTest, AnEmptyPayloadIsLoggedWhenTheResourceIsDropped) {
    constexpr uint32_t kObject = 0x02000077;
    Add(kObject, "empty.obj", ResourceBuilder().Build());
    Open();
    StreamReader reader;
    ResourceHeader header;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(wor::OpenResource(kObject, "Object", reader, header, true), nullptr);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Object $k02000077 has an empty payload"), std::string::npos) << log;
}

}  // namespace
