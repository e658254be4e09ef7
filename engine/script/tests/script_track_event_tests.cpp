// Script events of track lists go through the machine's own verification
// when the list is resolved: a block with an unknown id never runs.

#include "anim/TrackEvents.h"
#include "anim/TrackList.h"
#include "anim/TrackTime.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "script/Keywords.h"
#include "script/tests/ScriptTestKit.h"
#include "testing/TrackListBuilder.h"

namespace scrtest {
namespace {

// Builds one event at time zero whose payload is a length word followed by the code words. The
// length counts itself, so {0x7FFF0000} is written as 2, 0x7FFF0000.
anib::Bytes CodeEvent(const std::vector<uint32_t>& words) {
    return anib::KindEvent(false, 0, 1, [&words](anib::ResourceBuilder& b) {
        b.U32(uint32_t(words.size() + 1));
        for (uint32_t w : words) b.U32(w);
    });
}

TEST_F(ScriptTest, TrackListCodeIsVerifiedAndAnUnknownIdRefusesItsBlock) {
    Open();
    anib::TrackListLayout l;
    anib::TrackLayout t;
    t.kind = ANI_KindScript;
    const std::vector<uint32_t> good = Code().GlobalVar(0, 4).Op1(kw::Affect44, 1).Build();
    // One valid and one refused block share a track, which shows that refusing the second leaves
    // its neighbour linked.
    t.events = {CodeEvent(good), CodeEvent({0x7FFF0000u})};
    l.tracks = {t};
    const anib::Bytes file = anib::TrackListFile(l);
    MemoryStream stream(file.data(), uint32_t(file.size()));
    StreamReader reader(&stream, false);
    ResourceHeader header;
    ASSERT_NE(header.Read(reader), 0u);
    ANI_TrackList list;
    list.key = 0x0D00F001;
    ANI_LoadTracks(&list, reader, header);
    ASSERT_EQ(list.version, 29);
    // Checked before resolving, so a missing link hook fails here instead of looking like a
    // refused block.
    ASSERT_NE(ANI_GetEventServices().linkCode, nullptr) << "the script machine hands its linker over";
    ::testing::internal::CaptureStderr();
    ANI_TrackListResolve(&list);
    // Capture ends before any assertion on the result, since an early return would leave stderr
    // redirected.
    const std::string log = ::testing::internal::GetCapturedStderr();
    const ANI_Track& track = list.tracks[0];
    const auto* linked = reinterpret_cast<const ANI_ScriptEvent*>(ANI_TrackGetEvent(&track, 0));
    const auto* refused = reinterpret_cast<const ANI_ScriptEvent*>(ANI_TrackGetEvent(&track, 1));
    ASSERT_NE(linked->code, nullptr) << log;
    // code[0] holds the length, so the first instruction word is code[1]; once linked it is looked
    // up by position, no longer by id.
    const SCR_FunctionEntry* e = SCR_EntryAt(linked->code[1]);
    ASSERT_NE(e, nullptr) << "the first word became a registry position";
    EXPECT_EQ(e->id, SCR_KeywordId(kw::GlobalVar));
    EXPECT_EQ(refused->code, nullptr);
    // The message must name the list by its key in hexadecimal.
    EXPECT_NE(log.find("$k0D00F001"), std::string::npos) << log;
}

}  // namespace
}  // namespace scrtest
