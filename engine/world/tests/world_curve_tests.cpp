// Curves by key: the loader callback on curve resources built byte by
// byte, sharing one curve between the holders of a key, and releases.

#include <gtest/gtest.h>

#include "core/math/Curve.h"
#include "testing/CurveBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/CurveLoad.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

constexpr uint32_t CurveKey(uint32_t n) { return 0x0E000000u + n; }

class KeyedCurves : public WorldDataTest {
protected:
    void AddCurve(uint32_t key, const Bytes& bytes) { Add(key, Hex(key) + ".crv", bytes); }
    mth::Curve* Load(uint32_t key, mth::Curve*& slot) {
        WOR_RequestCurve(key, &slot);
        wor::ProcessRequests();
        return slot;
    }
    static int32_t Count(uint32_t key) {
        loa::Interface* loader = loa::GetInterface();
        return loader ? loader->GetRefCountByKey(key) : -1;
    }
};

TEST_F(KeyedCurves, TwoHoldersOfAKeyShareOneCurveUntilTheLastLetsGo) {
    AddCurve(CurveKey(1), CurveResource(LinearStoredCurve(0, 2, -1, 1)));
    Open();
    mth::Curve* first = nullptr;
    mth::Curve* second = nullptr;
    ASSERT_NE(Load(CurveKey(1), first), nullptr);
    ASSERT_EQ(Load(CurveKey(1), second), first) << "one curve for the key";
    EXPECT_EQ(Count(CurveKey(1)), 2);
    EXPECT_NEAR(mth::MTH_CurveEvaluate(first, 1.0f), 0.0f, 1e-6f);
    // The curve's own use count is 1: a release that counted it would free
    // the curve under the other holder.
    WOR_ReleaseCurve(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(Count(CurveKey(1)), 1);
    EXPECT_NEAR(mth::MTH_CurveEvaluate(second, 2.0f), 1.0f, 1e-6f);
    // A use added by a copy (MTH_CurveAddUse) is a loader reference too.
    mth::MTH_CurveAddUse(second);
    EXPECT_EQ(Count(CurveKey(1)), 2);
    mth::MTH_CurveRelease(second);
    WOR_ReleaseCurve(second);
    EXPECT_EQ(wor::Find(CurveKey(1)), nullptr) << "the last release frees the curve and forgets the key";
}

TEST_F(KeyedCurves, BigEndianDataReadsTheSameCurve) {
    StoredCurveLayout l = LinearStoredCurve(10, 20, 0, 100, 0.2f, 0.6f);
    l.bigEndian = true;
    AddCurve(CurveKey(2), CurveResource(l));
    Open();
    wor::SetDataSwap(true);
    mth::Curve* c = nullptr;
    Load(CurveKey(2), c);
    wor::SetDataSwap(false);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(mth::MTH_CurveEvaluate(c, 15.0f), 40.0f, 1e-4f);
    WOR_ReleaseCurve(c);
}

TEST_F(KeyedCurves, DamagedOrMissingCurvesGiveNoneAndSayWhy) {
    struct Case {
        uint32_t key;
        Bytes bytes;  // empty: not in the data
        const char* said;
    };
    StoredCurveLayout partKey = LinearStoredCurve(0, 1, 0, 1);
    partKey.rawWords = {1, 2, 3};
    Bytes cut = CurveResource(LinearStoredCurve(0, 1, 0, 1));
    const Bytes whole = cut;
    cut.resize(cut.size() - 4);
    PutU32(cut, 4, uint32_t(whole.size() - 32 - 4));  // the header's payload size matches the cut payload
    const Case cases[] = {
        {CurveKey(3), cut, "ends inside its keys"},
        {CurveKey(4), CurveResource(partKey), "holds no usable keys"},
        {CurveKey(5), {}, "cannot be opened"},
    };
    for (const Case& c : cases)
        if (!c.bytes.empty()) AddCurve(c.key, c.bytes);
    Open();
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        mth::Curve* slot = nullptr;
        EXPECT_EQ(Load(c.key, slot), nullptr) << c.said;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_NE(log.find(Hex(c.key)), std::string::npos) << log;
    }
}

TEST_F(KeyedCurves, NoKeysAndPendingRequestsReleasedBeforeTheyLoad) {
    AddCurve(CurveKey(6), CurveResource(LinearStoredCurve(0, 1, 0, 1)));
    Open();
    mth::Curve* slot = nullptr;
    for (uint32_t none : {0u, 0xFFFFFFFFu}) {
        WOR_RequestCurve(none, &slot);
        wor::ProcessRequests();
        EXPECT_EQ(slot, nullptr);
    }
    // A holder that goes before its curve arrived: nothing is written into it.
    mth::Curve* holder = nullptr;
    WOR_RequestCurve(CurveKey(6), &holder);
    WOR_ReleaseCurve(holder);
    wor::ProcessRequests();
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(wor::Find(CurveKey(6)), nullptr);
}

}  // namespace
