#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "Stats.pb.h"
#include "hv/common/JsonValue.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/stats/Statistics.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Statistics.h"
#include "launcher/models/StatisticsModel.h"
#include "testing/PollFor.h"
#include "trusted_online_service.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using hv::stats::Statistics;
using launcher::models::StatisticsModel;

// The process-wide collector, emptied and recording every category.
class Collector : public ::testing::Test {
protected:
    void SetUp() override
    {
        stats = Statistics::GetInstance();
        stats->SetPercentage(100);
        for (uint32_t c = 0; c < Statistics::kCategoryCount; ++c)
            stats->SetCategoryEnabled(c, true);
        hv::protocol::stats::Session drop;
        stats->Flush(drop);
    }
    void TearDown() override
    {
        hv::protocol::stats::Session drop;
        stats->Flush(drop);
    }
    hv::protocol::stats::Session Flush()
    {
        hv::protocol::stats::Session record;
        stats->Flush(record);
        return record;
    }

    SharedPtr<Statistics> stats;
};

TEST_F(Collector, CountedKeysKeepTheirFirstCategoryAndTimedOnesEveryOccurrence)
{
    stats->Add(Statistics::COUNTED, Statistics::DEVEL, String("A.Clicked"));
    stats->Add(Statistics::TIMED, Statistics::BUSINESS, String("T.Shown"));
    stats->Add(Statistics::COUNTED, Statistics::BUSINESS, String("A.Clicked"));
    stats->Add(Statistics::COUNTED, Statistics::BUSINESS, String("B.Clicked"));
    stats->Add(Statistics::TIMED, Statistics::DEBUG, String("T.Shown"));
    stats->SetCategoryEnabled(Statistics::DEBUG, false);
    stats->Add(Statistics::COUNTED, Statistics::DEBUG, String("Off.Clicked"));
    stats->Add(Statistics::COUNTED, 7, String("NoSuchCategory"));

    const hv::protocol::stats::Session record = Flush();
    EXPECT_EQ(record.session_guid(), stats->GetSessionGuid().ToStdString());
    EXPECT_EQ(record.session_guid().size(), 36u);
    ASSERT_EQ(record.stats_size(), 4);
    std::map<std::string, hv::protocol::stats::Stat> counted;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(record.stats(i).has_count());
        EXPECT_FALSE(record.stats(i).has_timestamp());
        counted[record.stats(i).key()] = record.stats(i);
    }
    EXPECT_EQ(counted["A.Clicked"].count(), 2u);
    EXPECT_EQ(counted["A.Clicked"].category(), uint32_t(Statistics::DEVEL));
    EXPECT_EQ(counted["B.Clicked"].count(), 1u);
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(record.stats(i).key(), "T.Shown");
        EXPECT_TRUE(record.stats(i).has_timestamp());
        EXPECT_FALSE(record.stats(i).has_count());
    }
    EXPECT_EQ(record.stats(2).category(), uint32_t(Statistics::BUSINESS));
    EXPECT_EQ(record.stats(3).category(), uint32_t(Statistics::DEBUG));

    const hv::protocol::stats::Session again = Flush();
    EXPECT_EQ(again.stats_size(), 0) << "a flush empties the collector";
    EXPECT_EQ(again.session_guid(), record.session_guid());
}

TEST_F(Collector, CountedKeysAreCutAtSeventyBytesOnACharacterBoundary)
{
    const std::string base(69, 'k');
    struct Case {
        std::string key;
        std::string stored;
    };
    const Case cases[] = {
        {base + "xyzzy", base + "x"},
        // A two-byte character at bytes 70 and 71 does not fit whole.
        {base + "\xC3\xA9" "tail", base},
        {std::string(68, 'k') + "\xE2\x82\xAC", std::string(68, 'k')},
        {"short", "short"},
    };
    for (const Case& c : cases) {
        stats->Add(Statistics::COUNTED, Statistics::BUSINESS, String(c.key));
        const hv::protocol::stats::Session record = Flush();
        ASSERT_EQ(record.stats_size(), 1) << c.key;
        EXPECT_EQ(record.stats(0).key(), c.stored);
    }
    // Keys that agree in their first 70 bytes are one; a timed key stays whole.
    stats->Add(Statistics::COUNTED, Statistics::BUSINESS, String(base + "x1"));
    stats->Add(Statistics::COUNTED, Statistics::BUSINESS, String(base + "x2"));
    stats->Add(Statistics::TIMED, Statistics::BUSINESS, String(base + "xyzzy"));
    const hv::protocol::stats::Session record = Flush();
    ASSERT_EQ(record.stats_size(), 2);
    EXPECT_EQ(record.stats(0).count(), 2u);
    EXPECT_EQ(record.stats(1).key(), base + "xyzzy");
}

TEST(StatisticsDocument, OneLineInTheRecordsOrderWithEscapedText)
{
    hv::protocol::stats::Session record;
    record.set_session_guid("0a1b2c3d-0000-4000-8000-00000000abcd");
    auto* counted = record.add_stats();
    counted->set_key("GameView.Play.Clicked");
    counted->set_category(0);
    counted->set_count(3);
    auto* timed = record.add_stats();
    timed->set_key("Login.Shown");
    timed->set_category(2);
    timed->set_timestamp(4294967296ull);
    EXPECT_EQ(launcher::controllers::Statistics::BuildDocument(record),
              "{\"session_guid\": \"0a1b2c3d-0000-4000-8000-00000000abcd\",\"data\":{"
              "\"GameView.Play.Clicked\":{\"category\": 0,\"count\": 3},"
              "\"Login.Shown\":{\"category\": 2,\"timestamp\": 4294967296}}}");

    // A key with a quote, a backslash or a line break stays one member.
    counted->set_key("odd \"key\" \\ \n end");
    SharedPtr<hv::common::JsonValue> parsed;
    ASSERT_TRUE(hv::common::JsonValue::Parse(String(launcher::controllers::Statistics::BuildDocument(record)), parsed));
    SharedPtr<hv::common::JsonValue> member;
    EXPECT_TRUE(parsed->Find(String("data"), member));
    EXPECT_EQ(member->members.Count(), 2u);
}

// Posts to the local online service and answers on the model.
class StatisticsPost : public ::testing::Test {
protected:
    StatisticsModel::Result Send(const std::string& url, bool withStats)
    {
        configuration->statisticsUrl = String(url);
        const SharedPtr<launcher::controllers::Statistics> controller(
            new launcher::controllers::Statistics(configuration));
        const SharedPtr<StatisticsModel> model(new StatisticsModel());
        model->record.set_session_guid("guid");
        if (withStats) {
            auto* stat = model->record.add_stats();
            stat->set_key("k");
            stat->set_category(0);
            stat->set_count(1);
        }
        const SharedPtr<Probe> probe(new Probe());
        model->result.Subscribe(probe, &Probe::Answer);
        controller->Send(model);
        EXPECT_TRUE(qeltest::PollFor([&] { return probe->answers.load() > 0; }, std::chrono::seconds(30)));
        return static_cast<StatisticsModel::Result>(probe->last.load());
    }
    std::string Url(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(service.Port("https")) + path;
    }

    struct Probe : hv::common::IntrusivePtrBase<Probe> {
        std::atomic<int> answers{0};
        std::atomic<int> last{-1};
        void Answer(StatisticsModel::Result result)
        {
            last = result;
            ++answers;
        }
    };

    launcher::controllers::testing::TrustedOnlineService service;
    SharedPtr<launcher::controllers::Configuration> configuration{new launcher::controllers::Configuration()};
};

TEST_F(StatisticsPost, TheResultFollowsTheServicesAnswer)
{
    ASSERT_TRUE(service.Valid());
    EXPECT_EQ(Send(Url("/tarvo_launcher_1_5/stats/"), true), StatisticsModel::kSuccess);
    EXPECT_EQ(Send(Url("/tarvo_launcher_1_5/no-stats/"), true), StatisticsModel::kServiceUnavailable);
    EXPECT_EQ(Send("https://127.0.0.1:1/stats/", true), StatisticsModel::kConnectionFailed);
    EXPECT_EQ(Send("https://127.0.0.1:1/stats/", false), StatisticsModel::kSuccess) << "nothing to send";
}

TEST_F(StatisticsPost, AControllerGoneBeforeItsJobStillAnswers)
{
    for (int round = 0; round < 20; ++round) {
        const SharedPtr<StatisticsModel> model(new StatisticsModel());
        model->record.set_session_guid("guid");
        model->record.add_stats()->set_key("k");
        const SharedPtr<Probe> probe(new Probe());
        model->result.Subscribe(probe, &Probe::Answer);
        {
            configuration->statisticsUrl = String("https://127.0.0.1:1/stats/");
            const SharedPtr<launcher::controllers::Statistics> controller(
                new launcher::controllers::Statistics(configuration));
            controller->Send(model);
        }
        ASSERT_TRUE(qeltest::PollFor([&] { return probe->answers.load() > 0; }, std::chrono::seconds(30)));
        EXPECT_EQ(probe->answers.load(), 1);
    }
}

} // namespace
