// The event records of every kind against fixtures written byte by byte
// from the stored layouts: one row per kind (and per version branch that
// changes a kind's form), both byte orders, every cut refused, counts past
// the data refused before they allocate; the two compressed rotations
// against hand-worked values; kind-1 code through the linker.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "anim/animation/MatrixEffect.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackTime.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/math/Curve.h"
#include "core/math/Transform.h"
#include "testing/TrackListBuilder.h"
#include "anim/tests/path_test_support.h"

namespace {

using namespace anib;

// What a load leaves behind: the list, where the reader stopped and where the payload ends. The
// two positions are equal only if the reader took each byte stored and none beyond.
struct Loaded {
    ANI_TrackList list;
    uint32_t position = 0, payloadEnd = 0;
};
// Fills a parameter instead of returning the result, since ASSERT_NE can only be used in a
// function that returns void. A failure there leaves this function alone and the test goes on, so
// the tests check the list's version themselves.
void Load(Loaded& out, const Bytes& file, bool swap, uint32_t key = 0x0D00EE01) {
    MemoryStream stream(file.data(), uint32_t(file.size()));
    StreamReader reader(&stream, false);
    ResourceHeader header;
    ASSERT_NE(header.Read(reader), 0u);
    // The byte order is switched after the header has been read, so it applies to the payload.
    reader.SetSwap(swap);
    out.list.key = key;
    ANI_LoadTracks(&out.list, reader, header);
    out.position = reader.GetPosition();
    out.payloadEnd = header.GetPayloadStart() + header.GetPayloadSize();
}

// Steps by the size the kind table gives for the track's kind and not by sizeof(Record). The
// caller must name the record type that belongs to the kind and an n below the event count:
// neither is checked.
template <typename Record>
const Record& Event(const ANI_Track& t, uint32_t n) {
    return *reinterpret_cast<const Record*>(t.events + size_t(n) * ANI_GetKindInfo(t.kind).size);
}

// A list of one track of the kind holding the row's events (and block).
struct KindRow {
    const char* name;
    uint8_t kind;
    uint32_t version;
    uint32_t listFlags;
    // Called with true for big-endian, so that one row serves both byte orders.
    std::function<std::vector<Bytes>(bool)> events;
    // Looks at the one track loaded. It may stay empty where a test never calls it, as in the
    // control-point test below.
    std::function<void(const ANI_Track&)> check;
    // Bytes stored for the track besides its events; a row without them leaves this null and
    // RowLayout skips it.
    std::function<Bytes(bool)> block = nullptr;
};

// A stored curve: input and output ranges, the key words, the flags, and a
// colour per key for a colour curve (flag 2); extraWords words of no key
// follow the keys.
void StoredCurve(ResourceBuilder& b, const std::vector<std::array<float, 4>>& keys, uint32_t flags = 0,
                 uint32_t extraWords = 0) {
    b.F32(0.0f).F32(2.0f).F32(10.0f).F32(20.0f);
    // The count is in words, five for each key: four floats and a flag word. Two keys store 10.
    // With extraWords the count is no longer a multiple of five, which is how a row makes a curve
    // that cannot be used.
    b.U32(uint32_t(keys.size() * 5) + extraWords);
    for (size_t i = 0; i < keys.size(); ++i) {
        for (float f : keys[i]) b.F32(f);
        // Of two keys the first stores 0x10001 and the last 1, so the chain ends at the last key.
        b.U32(1u | (i + 1 < keys.size() ? 0x10000u : 0u));  // linear, more keys follow
    }
    for (uint32_t i = 0; i < extraWords; ++i) b.U32(0);
    b.U32(flags);
    if (flags & 2)
        for (size_t i = 0; i < keys.size(); ++i) b.U32(0xFF000000u + uint32_t(i));
}

TrackListLayout RowLayout(const KindRow& row, bool bigEndian) {
    TrackListLayout l;
    l.bigEndian = bigEndian;
    // From version 25 on the version stands in the header. An older one is stored in the payload
    // behind a header of version 24, and the test expects the list to report the payload's number,
    // for example 13.
    if (row.version >= 25) {
        l.headerVersion = row.version;
    } else {
        l.headerVersion = 24;
        l.payloadVersion = row.version;
    }
    l.flags = row.listFlags;
    TrackLayout t;
    t.kind = row.kind;
    t.events = row.events(bigEndian);
    if (row.block) t.kindBlock = row.block(bigEndian);
    l.tracks = {t};
    return l;
}

// The third argument of KindEvent is the event's length in frames: in the first row event 0 is
// given 3, and event 1 is then found at frame 3. Each call builds the rows anew, so a test may
// take its row by index and keep a copy.
std::vector<KindRow> Rows() {
    std::vector<KindRow> rows;
    // The first word counts itself: 3 stands for the count and two words of code. The loaded block
    // is one word longer, with a 0 behind the code. A count of 0 is an event without code, and its
    // pointer stays null.
    rows.push_back({"script", 1, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{
                            KindEvent(be, 0, 3, [](ResourceBuilder& b) { b.U32(3).U32(0x11).U32(0x22); }),
                            KindEvent(be, 0, 2, [](ResourceBuilder& b) { b.U32(0); })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_ScriptEvent>(t, 0);
                        ASSERT_NE(e.code, nullptr);
                        EXPECT_EQ(e.code[0], 3u);
                        EXPECT_EQ(e.code[1], 0x11u);
                        EXPECT_EQ(e.code[2], 0x22u);
                        EXPECT_EQ(e.code[3], 0u) << "the word the linker ends on";
                        EXPECT_EQ(Event<ANI_ScriptEvent>(t, 1).code, nullptr) << "N = 0 keeps no block";
                        EXPECT_EQ(Event<ANI_ScriptEvent>(t, 1).head.frame, 3);
                    }});
    // Five points are fifteen floats, 0 to 14, so the z of the last is 14, and (5 - 2) / 3 gives
    // one time key. The value follows the whole block, so v is right only if the block was read to
    // its exact end. The second event, flagged 0x0800, stores no value and reads as zeros.
    rows.push_back(
        {"position with an extended block", 2, 29, 0,
         [](bool be) {
             return std::vector<Bytes>{KindEvent(be, 0x80A0, 4,
                                                 [](ResourceBuilder& b) {
                                                     b.U32(2).U32(5);  // form, five points
                                                     for (int i = 0; i < 15; ++i) b.F32(float(i));
                                                     b.F32(0.25f);                    // (5 - 2) / 3 time keys
                                                     b.F32(7).F32(8).F32(9).U32(4);   // incoming, channel
                                                     b.F32(1.5f).F32(2.5f).F32(3.5f);  // the value
                                                 }),
                                       KindEvent(be, 0x0800, 1, [](ResourceBuilder&) {})};
         },
         [](const ANI_Track& t) {
             const auto& e = Event<ANI_PositionEvent>(t, 0);
             ASSERT_NE(e.extended, nullptr);
             EXPECT_EQ(e.extended->flags, 2u);
             const FakePath* path = AsFake(e.extended->ctrlPts);
             ASSERT_NE(path, nullptr);
             ASSERT_EQ(path->pts.size(), 5u);
             EXPECT_EQ(path->pts[4].z, 14.0f);
             ASSERT_EQ(path->keys.size(), 1u);
             EXPECT_EQ(path->keys[0], 0.25f);
             EXPECT_EQ(e.extended->incoming[2], 9.0f);
             EXPECT_EQ(e.extended->channel, 4u);
             EXPECT_EQ(e.v[0], 1.5f);
             EXPECT_EQ(e.v[2], 3.5f);
             const auto& zero = Event<ANI_PositionEvent>(t, 1);
             EXPECT_EQ(zero.extended, nullptr);
             EXPECT_EQ(zero.v[0], 0.0f);
             EXPECT_EQ(zero.head.frame, 4);
         }});
    // No count is stored in this form: two points follow because both 0x0020 and 0x0040 are set.
    // The value comes first here, as four words of which three are kept, and the points behind it,
    // 10 to 15. After the load 0x0040 is gone and 0x0020 remains.
    rows.push_back({"version-4 position: two control points from the flags", 2, 4, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0x0060, 2, [](ResourceBuilder& b) {
                            b.F32(1).F32(2).F32(3).U32(0x3F800000);  // the old inline value
                            for (int i = 0; i < 6; ++i) b.F32(float(10 + i));
                        })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_PositionEvent>(t, 0);
                        ASSERT_NE(e.extended, nullptr);
                        EXPECT_EQ(e.extended->flags, 2u) << "bit 0 cleared: both flags were set";
                        const FakePath* path = AsFake(e.extended->ctrlPts);
                        ASSERT_NE(path, nullptr);
                        ASSERT_EQ(path->pts.size(), 2u);
                        EXPECT_EQ(path->pts[1].z, 15.0f);
                        EXPECT_TRUE(path->keys.empty());
                        EXPECT_EQ(e.head.flags & 0x0060, 0x0020);
                        EXPECT_EQ(e.v[0], 1.0f);
                        EXPECT_EQ(e.v[2], 3.0f);
                    }});
    // Flag 0x0400 turns four floats into three 16-bit words. The top bits of the first two words
    // are clear, so x is the one rebuilt: 0x4000 gives 0.0000216 for y and z, 0x7FFF gives
    // 0.7071068 for w, and what is left of the unit length makes x 0.7071068.
    rows.push_back({"rotation: floats, then the smallest three", 3, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{
                            KindEvent(be, 0, 2, [](ResourceBuilder& b) { b.F32(0).F32(0).F32(0.6f).F32(0.8f); }),
                            KindEvent(be, 0x0400, 2, [](ResourceBuilder& b) { b.U16(0x4000).U16(0x4000).U16(0x7FFF); })};
                    },
                    [](const ANI_Track& t) {
                        EXPECT_EQ(Event<ANI_RotationEvent>(t, 0).q[3], 0.8f);
                        const float* q = Event<ANI_RotationEvent>(t, 1).q;
                        EXPECT_NEAR(q[0], 0.7071068f, 1e-5f);
                        EXPECT_NEAR(q[1], 0.0000216f, 1e-6f);
                        EXPECT_NEAR(q[3], 0.7071068f, 1e-5f);
                    }});
    // The same flag and the same three words as in version 29, but read as signed parts of 32767:
    // 16384 is 0.500015, and w is the root of 1 - 2 * 0.250015, about 0.707086. Reading one form
    // as the other would give a valid-looking but wrong rotation.
    rows.push_back({"version-13 rotation: 16-bit components, w rebuilt", 3, 13, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0x0400, 2, [](ResourceBuilder& b) {
                            b.U16(16384).U16(uint16_t(-16384)).U16(0);
                        })};
                    },
                    [](const ANI_Track& t) {
                        const float* q = Event<ANI_RotationEvent>(t, 0).q;
                        EXPECT_NEAR(q[0], 0.500015f, 1e-5f);
                        EXPECT_NEAR(q[1], -0.500015f, 1e-5f);
                        EXPECT_NEAR(q[3], 0.707086f, 1e-5f);
                    }});
    // The three floats of a diagonal land at 0, 4 and 8 of the nine, with zeros between. With list
    // flag 8 the last event has no bytes at all, so the reader has to make its record up and mark
    // it as having no value; reading a header there would eat into what follows.
    rows.push_back({"scale: diagonal, then nine floats; the last of a flag-8 list stores nothing", 4, 29, 0x08,
                    [](bool be) {
                        return std::vector<Bytes>{
                            KindEvent(be, 0x2000, 1, [](ResourceBuilder& b) { b.F32(2).F32(3).F32(4); }),
                            KindEvent(be, 0, 1,
                                      [](ResourceBuilder& b) {
                                          for (int i = 0; i < 9; ++i) b.F32(float(i + 1));
                                      }),
                            Bytes{}};  // not even a header
                    },
                    [](const ANI_Track& t) {
                        const float* s = Event<ANI_ScaleEvent>(t, 0).s;
                        EXPECT_EQ(s[0], 2.0f);
                        EXPECT_EQ(s[1], 0.0f);
                        EXPECT_EQ(s[4], 3.0f);
                        EXPECT_EQ(s[8], 4.0f);
                        EXPECT_EQ(Event<ANI_ScaleEvent>(t, 1).s[7], 8.0f);
                        EXPECT_EQ(Event<ANI_ScaleEvent>(t, 2).head.flags, ANI_EventNoValue);
                        EXPECT_EQ(Event<ANI_ScaleEvent>(t, 2).extended, nullptr);
                    }});
    // Six ids, six factors, the weight, the start fraction, and a word that says whether a curve
    // follows; with 0 the record ends there.
    rows.push_back({"expression", 5, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0, 5, [](ResourceBuilder& b) {
                            for (int i = 0; i < 6; ++i) b.U32(i == 5 ? 0xFFFFFFFF : uint32_t(i + 1));
                            for (int i = 0; i < 6; ++i) b.F32(0.5f * float(i));
                            b.F32(0.75f).F32(0.125f).U32(0);
                        })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_ExpressionEvent>(t, 0);
                        EXPECT_EQ(e.expr[0], 1u);
                        EXPECT_EQ(e.expr[5], 0xFFFFFFFFu);
                        EXPECT_EQ(e.factor[5], 2.5f);
                        EXPECT_EQ(e.weight, 0.75f);
                        EXPECT_EQ(e.startFraction, 0.125f);
                        EXPECT_EQ(e.timeCurve, nullptr);
                    }});
    // The three kinds store the same three words. Kind 7 must read past the last two even though
    // it drops them, or the next record would start eight bytes early.
    for (uint8_t kind : {uint8_t(7), uint8_t(8), uint8_t(9)}) {
        rows.push_back({"parameter", kind, 29, 0,
                        [](bool be) {
                            return std::vector<Bytes>{
                                KindEvent(be, 0x0010, 2, [](ResourceBuilder& b) { b.U32(0x11).U32(0x22).U32(0x33); })};
                        },
                        [kind](const ANI_Track& t) {
                            // The kind is captured by value, as the check runs long after this
                            // loop has ended.
                            const auto& e = Event<ANI_ParamEvent>(t, 0);
                            EXPECT_EQ(e.words[0], 0x11u);
                            EXPECT_EQ(e.words[2], kind == 7 ? 0u : 0x33u) << "kind 7 keeps the first word";
                        }});
    }
    // Time curves: one that loads shapes the event; one whose key words are
    // no whole keys is passed and the event plays by the plain fraction.
    rows.push_back({"parameter with a time curve", 7, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0x0100, 2, [](ResourceBuilder& b) {
                            b.U32(0x11).U32(0).U32(0);
                            StoredCurve(b, {{0, 0, 0, 0}, {1, 1, 0, 0}}, 3);
                        })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_ParamEvent>(t, 0);
                        EXPECT_EQ(e.words[0], 0x11u);
                        EXPECT_TRUE(e.head.flags & 0x0100);
                        ASSERT_NE(e.timeCurve, nullptr);
                        EXPECT_EQ(e.timeCurve->floatCount, 10);
                        EXPECT_TRUE(e.timeCurve->flags & mth::MTH_CurveLoop);
                        ASSERT_EQ(e.timeCurve->colourCount, 2);
                        EXPECT_EQ(e.timeCurve->colours[1], 0xFF000001u);
                        EXPECT_FLOAT_EQ(mth::MTH_CurveEvaluate(e.timeCurve, 0.5f), 12.5f);
                    }});
    // One key and two extra words make seven, which is no multiple of five. The curve is stepped
    // over and the list still loads. Flag 0x0100 is cleared along with it, so nothing later takes
    // the event for one that has a curve.
    rows.push_back({"parameter with an unusable time curve", 8, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0x0100, 2, [](ResourceBuilder& b) {
                            b.U32(1).U32(2).U32(3);
                            StoredCurve(b, {{0, 0, 0, 0}}, 0, 2);  // seven words
                        })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_ParamEvent>(t, 0);
                        EXPECT_EQ(e.words[2], 3u);
                        EXPECT_EQ(e.timeCurve, nullptr);
                        EXPECT_FALSE(e.head.flags & 0x0100) << "the plain fraction plays";
                    }});
    // The word after the start fraction is 1 here and a curve follows, without any event flag. Its
    // single key has the value 1, the top of the output range, hence 20.
    rows.push_back({"expression with a time curve", 5, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0, 2, [](ResourceBuilder& b) {
                            for (int i = 0; i < 6; ++i) b.U32(uint32_t(i));
                            for (int i = 0; i < 6; ++i) b.F32(1.0f);
                            b.F32(1.0f).F32(0.0f).U32(1);
                            StoredCurve(b, {{0, 1, 0, 0}});
                        })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_ExpressionEvent>(t, 0);
                        ASSERT_NE(e.timeCurve, nullptr);
                        EXPECT_FLOAT_EQ(mth::MTH_CurveEvaluate(e.timeCurve, 1.0f), 20.0f);
                    }});
    // A stored play parameter of 0 is replaced by 2, and other values such as 5 are kept. The
    // sound object stays null, as loading alone does not resolve it.
    rows.push_back({"sound stream", 10, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0, 9, [](ResourceBuilder& b) { b.U32(0).U32(0); }),
                                                  KindEvent(be, 0, 9, [](ResourceBuilder& b) { b.U32(0).U32(5); })};
                    },
                    [](const ANI_Track& t) {
                        EXPECT_EQ(Event<ANI_SoundStreamEvent>(t, 0).playParam, 2u) << "0 becomes 2";
                        EXPECT_EQ(Event<ANI_SoundStreamEvent>(t, 1).playParam, 5u);
                        EXPECT_EQ(Event<ANI_SoundStreamEvent>(t, 1).data.object, nullptr);
                    }});
    // The 128 bytes are read as bytes and keep their order in a big-endian file, while the two
    // words behind them are swapped.
    rows.push_back({"kind 11", 11, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0, 1, [](ResourceBuilder& b) {
                            for (int i = 0; i < 128; ++i) b.U8(uint8_t(i));
                            b.U32(0xA1).U32(0xB2);
                        })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_Kind11Event>(t, 0);
                        EXPECT_EQ(e.bytes[127], 127);
                        EXPECT_EQ(e.a, 0xA1u);
                        EXPECT_EQ(e.b, 0xB2u);
                    }});
    // A first word of 0xFFFF says that a version and then the sub-type follow; any other value is
    // the sub-type itself, as in events 0 and 2. The camera key has a marker of its own,
    // 0xFFFFFFFF, ahead of its version 2. Event 2, flagged 0x0002, stops after its four bytes and
    // gets no sub-record.
    rows.push_back(
        {"camera: a key with a reference, a shake, and one without a value", 12, 29, 0,
         [](bool be) {
             return std::vector<Bytes>{
                 KindEvent(be, 0x8000, 4,
                           [](ResourceBuilder& b) {
                               b.U16(1).U8(2).U8(5);                   // camera key, viewport, key flags
                               b.U32(0xFFFFFFFF).U32(2);               // versioned key
                               b.F32(0).F32(0).F32(0).F32(1);          // q
                               b.F32(4).F32(5).F32(6).F32(0.5f);       // t, focal
                               b.U32(1).U32(0x02000777).U32(0x80000003);  // form, reference, channel
                           }),
                 KindEvent(be, 0, 4,
                           [](ResourceBuilder& b) {
                               b.U16(0xFFFF).U32(1).U16(2).U8(0).U8(0);  // versioned: matrix effect
                               b.U32(3);                                  // shake
                               b.U32(1).U32(9);                           // version, parts
                               b.F32(1).F32(0).F32(0);
                               for (int i = 0; i < 8; ++i) b.F32(float(i));
                               b.U32(33);
                           }),
                 KindEvent(be, 0x0002, 4, [](ResourceBuilder& b) { b.U16(1).U8(0).U8(0); })};
         },
         [](const ANI_Track& t) {
             const auto& key = Event<ANI_CameraEvent>(t, 0);
             EXPECT_EQ(key.subType, 1);
             EXPECT_EQ(key.viewport, 2);
             EXPECT_EQ(key.keyFlags, 5);
             ASSERT_NE(key.sub, nullptr);
             const auto* k = static_cast<const ANI_CameraKey*>(key.sub);
             EXPECT_EQ(k->version, 2u);
             EXPECT_EQ(k->q[3], 1.0f);
             EXPECT_EQ(k->t[2], 6.0f);
             EXPECT_EQ(k->focal, 0.5f);
             ASSERT_NE(k->extended, nullptr);
             EXPECT_EQ(k->extended->reference.key, 0x02000777u);
             EXPECT_EQ(k->extended->channel, 0x80000003u);
             const auto& fx = Event<ANI_CameraEvent>(t, 1);
             EXPECT_EQ(fx.subType, 2);
             ASSERT_NE(fx.sub, nullptr);
             const auto* e = ANI_EffectAs<ANI_ShakeEffect>(static_cast<const ANI_CameraEffectRecord*>(fx.sub)->effect);
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->flags, 9u);
             // The eight floats before the percentage are 0 to 7 and the amplitudes are the last
             // four, so the fourth of them is 7. Reading one float too few or too many would show
             // here.
             EXPECT_EQ(e->amplitudes[3], 7.0f);
             EXPECT_EQ(e->randomPercent, 33);
             EXPECT_EQ(Event<ANI_CameraEvent>(t, 2).sub, nullptr) << "no value: no sub-record";
         }});
    // A first byte of 255 announces a version; any other byte begins the old form, which goes
    // straight on to the action index. Its trailer of 36 bytes is stepped over, and the 0xEE
    // filler would show in a field if one were read from it. The old form leaves the rate at 1 and
    // the transition at -1.
    rows.push_back({"action: version 4, then an old one with its trailer", 13, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{
                            KindEvent(be, 0, 6,
                                      [](ResourceBuilder& b) {
                                          b.U8(255).U32(4).U16(9).U32(0x77).F32(-2.0f).U16(3);
                                      }),
                            KindEvent(be, 0, 6, [](ResourceBuilder& b) {
                                b.U8(0).U16(5);
                                b.U8(0xEE).U8(0xEE).U16(0xEEEE);
                                for (int i = 0; i < 8; ++i) b.U32(0xEEEEEEEE);
                            })};
                    },
                    [](const ANI_Track& t) {
                        const auto& a = Event<ANI_ActionEvent>(t, 0);
                        EXPECT_EQ(a.actionIndex, 9);
                        EXPECT_EQ(a.word, 0x77u);
                        EXPECT_EQ(a.rate, 1.0f) << "a negative rate becomes 1";
                        EXPECT_EQ(a.transition, 3);
                        const auto& old = Event<ANI_ActionEvent>(t, 1);
                        EXPECT_EQ(old.actionIndex, 5);
                        EXPECT_EQ(old.rate, 1.0f);
                        EXPECT_EQ(old.transition, -1);
                    }});
    // Two 16-bit fields and a word, kept as stored.
    rows.push_back({"sound bank", 15, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{
                            KindEvent(be, 0, 2, [](ResourceBuilder& b) { b.U16(3).U16(1).U32(0x99); })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_SoundBankEvent>(t, 0);
                        EXPECT_EQ(e.operation, 3);
                        EXPECT_EQ(e.component, 1);
                        EXPECT_EQ(e.entry, 0x99u);
                    }});
    // Only the key of the reference is filled by the load; the object behind it stays null.
    // Channel 255 is kept as it is and not turned into some other mark.
    rows.push_back({"snap", 16, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{
                            KindEvent(be, 0, 2, [](ResourceBuilder& b) { b.U32(0x02000123).U16(255).U16(4); })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_SnapEvent>(t, 0);
                        EXPECT_EQ(e.reference.key, 0x02000123u);
                        EXPECT_EQ(e.reference.object, nullptr);
                        EXPECT_EQ(e.refChannel, 255);
                        EXPECT_EQ(e.ownerChannel, 4);
                    }});
    // The word after the channels says whether a transform follows. The second event stores 0 and
    // ends there, so its offset must be null and not a transform of zeros.
    rows.push_back({"offset with its transform", 20, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{KindEvent(be, 0, 2,
                                                            [](ResourceBuilder& b) {
                                                                b.U32(0x02000124).U16(0xFFFF).U16(2).U32(1);
                                                                StoredTransform(b, 7.5f);
                                                            }),
                                                  KindEvent(be, 0, 2, [](ResourceBuilder& b) {
                                                      b.U32(0).U16(1).U16(1).U32(0);
                                                  })};
                    },
                    [](const ANI_Track& t) {
                        const auto& e = Event<ANI_OffsetEvent>(t, 0);
                        EXPECT_EQ(e.reference.key, 0x02000124u);
                        EXPECT_EQ(e.targetChannel, 2);
                        ASSERT_NE(e.offset, nullptr);
                        EXPECT_EQ(e.offset->position.x, 7.5f);
                        EXPECT_EQ(Event<ANI_OffsetEvent>(t, 1).offset, nullptr);
                    }});
    // The slot is stored in 32 bits and limited to 16: 70000 becomes 65535, where plain truncation
    // would give 4464. The block belongs to the track and not to the event: version 1, flags 3, of
    // which the load leaves 2, and a 0 for no trigger.
    rows.push_back({"text with its block", 21, 29, 0,
                    [](bool be) {
                        return std::vector<Bytes>{
                            KindEvent(be, 0, 2, [](ResourceBuilder& b) { b.U32(0x0C000001).U32(70000); })};
                    },
                    [](const ANI_Track& t) {
                        EXPECT_EQ(Event<ANI_TextEvent>(t, 0).text.key, 0x0C000001u);
                        EXPECT_EQ(Event<ANI_TextEvent>(t, 0).slot, 0xFFFFu) << "clamped";
                        ASSERT_NE(t.kindData, nullptr);
                        const auto* b = static_cast<const ANI_TextBlock*>(t.kindData);
                        EXPECT_EQ(b->flags, 2u) << "bit 0 cleared at load";
                        EXPECT_EQ(b->trigger, nullptr);
                    },
                    [](bool be) { return ResourceBuilder(be).U32(1).U32(3).U32(0).U32(0).Payload(); }});
    return rows;
}

// The paths go to the stand-in of the program's path services.
class KindRows : public ::testing::TestWithParam<size_t> {
    ScopedPathServices m_paths;
};

TEST_P(KindRows, EachKindReadsItsFieldsAndEndsWhereItsDataEnds) {
    const KindRow row = Rows()[GetParam()];
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(std::string(row.name) + (bigEndian ? ", big-endian" : ""));
        Loaded got;
        Load(got, TrackListFile(RowLayout(row, bigEndian)), bigEndian);
        ASSERT_EQ(got.list.version, int32_t(row.version));
        ASSERT_EQ(got.list.tracks.size(), 1u);
        // Catches what the field checks miss: a reader that leaves a field's last bytes unread
        // would otherwise pass wherever no record follows.
        EXPECT_EQ(got.position, got.payloadEnd);
        row.check(got.list.tracks[0]);
    }
}

TEST_P(KindRows, EveryCutOfTheEventsIsRefusedWithALineNamingTheKey) {
    const KindRow row = Rows()[GetParam()];
    const TrackListLayout l = RowLayout(row, false);
    const size_t size = TrackListPayload(l).size();
    // The track's trailer (32 bytes) and anything behind it are covered by
    // the list reader's own test.
    for (size_t cut = 0; cut + 32 < size; ++cut) {
        ::testing::internal::CaptureStderr();
        Loaded got;
        Load(got, TrackListFile(l, cut), false, 0x0D00EE02);
        // The capture is ended before anything is asserted, so a failing cut cannot leave it open
        // for the next one.
        const std::string log = ::testing::internal::GetCapturedStderr();
        // The reader reports a refusal through the version, which becomes -1; nothing is thrown or
        // returned. The log line must also carry the key, in hexadecimal after $k, so that the bad
        // resource can be found.
        ASSERT_EQ(got.list.version, -1) << row.name << ", cut at " << cut;
        EXPECT_NE(log.find("$k0D00EE02"), std::string::npos) << cut << ": " << log;
    }
}

// The range comes from the table, so a row added to Rows() gets both tests without a change here.
INSTANTIATE_TEST_SUITE_P(Kinds, KindRows, ::testing::Range(size_t(0), Rows().size()));

// A position event with a control-point block in its version's form, with
// and without the path services: without them the points are stepped over,
// the event keeps no path and everything behind the block still reads.
TEST(TrackListEvents, ControlPointsGoToThePathServicesOrAreSteppedOver) {
    struct Row {
        const char* name;
        uint32_t version;
        uint32_t points;
        // The time keys the path must end up with. They are in the file only for the path's own
        // form; in the older form none are stored, and the reader has to supply them.
        std::vector<float> keys;
    } rows[] = {
        {"the path's own form (count, points, keys)", 29, 5, {0.25f}},
        {"the older form (count, points; keys in thirds)", 8, 5, {1.0f / 3, 2.0f / 3}},
        {"the older form, one segment", 8, 2, {}},
    };
    for (const Row& row : rows) {
        for (bool installed : {true, false}) {
            for (bool be : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + (installed ? "" : ", no services") + (be ? ", big-endian" : ""));
                // Declared before the list, so the services are still installed when the list goes
                // at the end of the round.
                ScopedPathServices paths(installed);
                KindRow kind{row.name, 2, row.version, 0,
                             [&row](bool bigEndian) {
                                 return std::vector<Bytes>{KindEvent(bigEndian, 0x80A0, 4, [&row](ResourceBuilder& b) {
                                     b.U32(2).U32(row.points);  // form, points
                                     for (uint32_t i = 0; i < row.points * 3; ++i) b.F32(float(i));
                                     // Version 8 stores nothing between the points and the
                                     // incoming value. Keys written there would shift each field
                                     // behind them.
                                     if (row.version >= 29)
                                         for (float k : row.keys) b.F32(k);
                                     b.F32(7).F32(8).F32(9).U32(4);    // incoming, channel
                                     b.F32(1.5f).F32(2.5f).F32(3.5f);  // the value
                                 })};
                             },
                             nullptr};
                Loaded got;
                Load(got, TrackListFile(RowLayout(kind, be)), be);
                ASSERT_EQ(got.list.version, int32_t(row.version));
                EXPECT_EQ(got.position, got.payloadEnd);
                const auto& e = Event<ANI_PositionEvent>(got.list.tracks[0], 0);
                ASSERT_NE(e.extended, nullptr);
                EXPECT_EQ(e.extended->flags, 2u);
                // With or without services these fields must agree: they lie behind the points, so
                // they are right only if the reader moved on by exactly twelve bytes for each
                // point.
                EXPECT_EQ(e.extended->incoming[2], 9.0f);
                EXPECT_EQ(e.extended->channel, 4u);
                EXPECT_EQ(e.v[2], 3.5f);
                const FakePath* path = AsFake(e.extended->ctrlPts);
                if (!installed) {
                    EXPECT_EQ(path, nullptr);
                    // Without services there is no path to look into; the checks below would
                    // follow a null pointer.
                    continue;
                }
                ASSERT_NE(path, nullptr);
                ASSERT_EQ(path->pts.size(), row.points);
                // The floats count up from 0, so the last z is three times the points less one: 14
                // for five points, 5 for two.
                EXPECT_EQ(path->pts[row.points - 1].z, float(row.points * 3 - 1));
                ASSERT_EQ(path->keys.size(), row.keys.size());
                for (size_t k = 0; k < row.keys.size(); ++k) EXPECT_FLOAT_EQ(path->keys[k], row.keys[k]) << k;
            }
        }
    }
}

TEST(TrackListEvents, CountsInsideARecordPastTheDataRefuseTheListBeforeTheyAllocate) {
    // why: the reason the line gives (a count refused before it allocates,
    // not an allocation that fails or a read that runs out).
    auto refused = [](uint8_t kind, uint32_t version, const Bytes& event, const char* what, const char* why) {
        TrackListLayout l;
        l.headerVersion = version >= 25 ? version : 24;
        if (version < 25) l.payloadVersion = version;
        TrackLayout t;
        t.kind = kind;
        t.events = {event};
        l.tracks = {t};
        ::testing::internal::CaptureStderr();
        Loaded got;
        Load(got, TrackListFile(l), false, 0x0D00EE03);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.list.version, -1) << what;
        EXPECT_NE(log.find("$k0D00EE03"), std::string::npos) << what;
        EXPECT_NE(log.find("kind-" + std::to_string(kind)), std::string::npos) << what << ": " << log;
        EXPECT_NE(log.find(why), std::string::npos) << what << ": " << log;
    };
    // Four bytes times 0x40000000 is 2^32, which is 0 in 32 bits. A check on the wrapped size
    // would let the count through, so it has to be made without overflow.
    refused(1, 29, KindEvent(false, 0, 1, [](ResourceBuilder& b) { b.U32(0x40000000).U32(1); }), "code words", "more code words");
    // With the path services or without them (the block then stepped over).
    for (bool installed : {true, false}) {
        ScopedPathServices paths(installed);
        // Twelve bytes a point make 0x180000000 here, more than 32 bits hold. The reader that
        // steps over the block must refuse the count just like the one that builds a path, hence
        // the loop over both cases.
        refused(2, 29, KindEvent(false, 0x0020, 1, [](ResourceBuilder& b) { b.U32(1).U32(0x20000000); }),
                "control points", "more control points");
        // The largest count there is: times twelve it wraps to 0xFFFFFFF4 in 32 bits.
        refused(3, 26, KindEvent(false, 0x0020, 1, [](ResourceBuilder& b) { b.U32(1).U32(0xFFFFFFFF); }),
                "control points whose size overflows", "more control points");
        refused(2, 8, KindEvent(false, 0x0020, 1, [](ResourceBuilder& b) { b.U32(1).U32(0x20000000); }),
                "control points of the older form", "more control points");
    }
    // The three words and the two ranges are whole, so it is the key count that gets this curve
    // refused. Unlike the seven-word curve above, which is merely dropped, a count past the data
    // refuses the list, because the reader cannot know where the next record begins.
    refused(7, 29, KindEvent(false, 0x0100, 1, [](ResourceBuilder& b) {
                b.U32(1).U32(2).U32(3).F32(0).F32(1).F32(0).F32(1).U32(0x40000000);
            }), "curve key words", "cut short");
    // Forms this reader does not take: an unknown version.
    refused(13, 29, KindEvent(false, 0, 1, [](ResourceBuilder& b) { b.U8(255).U32(5).U32(0).U32(0); }),
            "an action of version 5", "version above 4");
    // The same for the camera record: 0xFFFF announces the version, and 2 is past the one known.
    refused(12, 29, KindEvent(false, 0, 1, [](ResourceBuilder& b) { b.U16(0xFFFF).U32(2).U16(1).U32(0); }),
            "a camera record of version 2", "version above 1");
}

TEST(TrackListEvents, ATextBlockWithATriggerNeedsTheScriptMachine) {
    // The event services are program-wide, so the test keeps the old ones and puts them back at
    // its end.
    const ANI_EventServices saved = ANI_GetEventServices();
    ANI_SetEventServices({});
    TrackListLayout l;
    TrackLayout t;
    t.kind = 21;  // a kind-21 track is read for its block even without events
    // Version 1, no flags, and a 1 in the place of the trigger, where the text row above stores 0.
    // With no services to read a trigger, the reader cannot tell how long it is, and the list is
    // refused.
    t.kindBlock = ResourceBuilder().U32(1).U32(0).U32(1).U32(0).Payload();
    l.tracks = {t};
    ::testing::internal::CaptureStderr();
    Loaded got;
    Load(got, TrackListFile(l), false);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.list.version, -1);
    // Block version other than 1: nothing more is stored.
    l.tracks[0].kindBlock = ResourceBuilder().U32(2).Payload();
    Loaded other;
    Load(other, TrackListFile(l), false);
    ASSERT_EQ(other.list.version, 29);
    EXPECT_EQ(other.position, other.payloadEnd);
    ANI_SetEventServices(saved);
}

// ---- compressed rotations ----

TEST(QuatUnpack, SmallestThreeRebuildsTheComponentItsTopBitsName) {
    struct Row {
        uint16_t w[3];
        float q[4];
    };
    const Row rows[] = {
        {{0xC000, 0xC000, 0x4000}, {0.0000216f, 0.0000216f, 0.0000216f, 1.0f}},        // w rebuilt
        {{0x4000, 0xC000, 0x4000}, {0.0000216f, 0.0000216f, 1.0f, 0.0000216f}},        // z rebuilt
        {{0x4000, 0x4000, 0x7FFF}, {0.7071068f, 0.0000216f, 0.0000216f, 0.7071068f}},  // x rebuilt
    };
    for (const Row& r : rows) {
        float q[4];
        MTH_QuatUnpackSmallest3(r.w, q);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], r.q[i], 1e-5f) << r.w[0] << " " << i;
    }
    // y named (top bit of the first word only); the stored three, -1/sqrt2,
    // -1/sqrt2 and +1/sqrt2, leave no room: y is 0, not NaN.
    float q[4];
    // Three squares of 0.5 add up to 1.5, so 1 less the sum is -0.5. The root of that would be
    // NaN, which would spread into whatever is computed from the rotation; it is held at 0 before
    // the root is taken.
    const uint16_t y[3] = {0x8000, 0x0000, 0x7FFF};
    MTH_QuatUnpackSmallest3(y, q);
    EXPECT_NEAR(q[0], -0.7071068f, 1e-6f);
    EXPECT_NEAR(q[2], -0.7071068f, 1e-6f);
    EXPECT_NEAR(q[3], 0.7071068f, 1e-5f);
    EXPECT_EQ(q[1], 0.0f);
}

// Each word is a signed part of 32767, so 32767 is exactly 1 and -32767 exactly -1. In the last
// row x and y are both 1 and their squares pass the unit length; w then becomes 0 and the other
// two stay as stored, so the result is not of unit length.
TEST(QuatUnpack, SixteenBitComponentsRebuildW) {
    struct Row {
        uint16_t w[3];
        float q[4];
    };
    const Row rows[] = {
        {{0, 0, 0}, {0, 0, 0, 1}},
        {{32767, 0, 0}, {1, 0, 0, 0}},
        {{uint16_t(-32767), 0, 0}, {-1, 0, 0, 0}},
        {{16384, uint16_t(-16384), 0}, {0.500015f, -0.500015f, 0, 0.707086f}},
        {{32767, 32767, 0}, {1, 1, 0, 0}},  // past the unit sphere: w is 0
    };
    for (const Row& r : rows) {
        float q[4];
        MTH_QuatUnpack48(r.w, q);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], r.q[i], 1e-5f) << r.w[0] << " " << i;
    }
}

// ---- kind-1 code through the linker ----

constexpr uint32_t kUnknownId = 0xDEAD0001;
// Stands in for the linker. It looks at the word just behind the code, so the block handed to it
// must hold one word more than count. One unknown id refuses the whole block, and the words
// themselves are not changed.
bool FakeLink(uint32_t* words, uint32_t count, uint32_t) {
    if (words[count] != 0) return false;  // the linker needs its end word
    for (uint32_t i = 0; i < count; ++i)
        if (words[i] == kUnknownId) return false;
    return true;
}

TEST(TrackListEvents, CodeWithAnUnknownIdIsRefusedAndTheEventDoesNothing) {
    const ANI_EventServices saved = ANI_GetEventServices();
    // Starts from the services already set and replaces the linker alone.
    ANI_EventServices services = saved;
    services.linkCode = &FakeLink;
    ANI_SetEventServices(services);
    TrackListLayout l;
    TrackLayout t;
    t.kind = 1;
    // Two events that differ in the unknown id, so the test can show that only the second loses
    // its code.
    t.events = {KindEvent(false, 0, 1, [](ResourceBuilder& b) { b.U32(2).U32(0x00010001); }),
                KindEvent(false, 0, 1, [](ResourceBuilder& b) { b.U32(3).U32(0x00010001).U32(kUnknownId); })};
    l.tracks = {t};
    Loaded got;
    Load(got, TrackListFile(l), false, 0x0D00EE04);
    // Loading does not link: the list with the unknown id is accepted here, and only the resolve
    // below turns the code down.
    ASSERT_EQ(got.list.version, 29);
    ::testing::internal::CaptureStderr();
    ANI_TrackListResolve(&got.list);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const ANI_Track& track = got.list.tracks[0];
    EXPECT_NE(Event<ANI_ScriptEvent>(track, 0).code, nullptr);
    // The refused code is gone rather than kept unlinked, so a handler that checks the pointer has
    // nothing to run. The first event keeps its code, and the log still names the list's key.
    EXPECT_EQ(Event<ANI_ScriptEvent>(track, 1).code, nullptr);
    EXPECT_NE(log.find("$k0D00EE04"), std::string::npos) << log;
    ANI_SetEventServices(saved);
}

TEST(TrackListEvents, WithoutALinkerNoCodeRuns) {
    const ANI_EventServices saved = ANI_GetEventServices();
    ANI_SetEventServices({});
    TrackListLayout l;
    TrackLayout t;
    t.kind = 1;
    t.events = {KindEvent(false, 0, 1, [](ResourceBuilder& b) { b.U32(2).U32(0x00010001); })};
    l.tracks = {t};
    Loaded got;
    Load(got, TrackListFile(l), false);
    ::testing::internal::CaptureStderr();
    // The pointer checked below is cleared in this call, as the load alone keeps the code block,
    // with or without a linker.
    ANI_TrackListResolve(&got.list);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Event<ANI_ScriptEvent>(got.list.tracks[0], 0).code, nullptr);
    ANI_SetEventServices(saved);
}

}  // namespace
