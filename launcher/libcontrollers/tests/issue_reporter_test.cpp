#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "controllers_test_kit.h"
#include "hv/common/Functor.h"
#include "hv/common/SharedPtr.h"
#include "launcher/controllers/IssueReporter.h"
#include "launcher/controllers/NetworkTester.h"
#include "log_capture.h"

namespace {

using hv::common::SharedPtr;
using launcher::controllers::Configuration;
using launcher::controllers::DebugOverrides;
using launcher::controllers::IssueReporter;
using launcher::controllers::NetworkTester;
using launcher::controllers::testing::CountLogged;
using launcher::controllers::testing::ScriptedTester;
using launcher::controllers::testing::WaitUntil;
using Issue = IssueReporter::IssueType;

// What the reporter emitted and which retry actions ran, in order.
class Listener : public launcher::controllers::testing::IssueListener {
public:
    void OnTarvoDown() { ++tarvoDown; }
    void Ran(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(id);
    }
    std::vector<int> Ran()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }

    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<int> tarvoDown{0};
};

class IssueReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reporter->issueSignal.Subscribe(listener, &launcher::controllers::testing::IssueListener::OnIssue);
        reporter->tarvoDownSignal.Subscribe(listener, &Listener::OnTarvoDown);
    }
    bool Report(Issue type, int id) { return reporter->ReportIssue(type, listener, &Listener::Ran, id); }
    // Signals arrive on the signal loop; a report with nothing after it must
    // have had the time to arrive.
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

    SharedPtr<ScriptedTester> tester{new ScriptedTester};
    SharedPtr<IssueReporter> reporter{new IssueReporter(SharedPtr<DebugOverrides>(), tester)};
    SharedPtr<Listener> listener{new Listener};
};

TEST_F(IssueReporterTest, OneNoticeUntilResolvedAndRetriesRunInReportOrder)
{
    EXPECT_TRUE(Report(IssueReporter::kServiceRequestFailed, 1));
    EXPECT_TRUE(Report(IssueReporter::kServiceRequestFailed, 2));
    // A second type while the first notice is out is only stored.
    EXPECT_TRUE(Report(IssueReporter::kTokenExpired, 3));
    ASSERT_TRUE(WaitUntil([&] { return !listener->Issues().empty(); }));
    Settle();
    EXPECT_EQ(listener->Issues(), std::vector<int>{IssueReporter::kServiceRequestFailed});
    EXPECT_TRUE(listener->Ran().empty());

    reporter->RetryAll();
    ASSERT_TRUE(WaitUntil([&] { return listener->Ran().size() == 3; }));
    const std::vector<int> ran = listener->Ran();
    // Within a type the report order holds; the types may come in any order.
    EXPECT_LT(std::find(ran.begin(), ran.end(), 1), std::find(ran.begin(), ran.end(), 2));
    EXPECT_NE(std::find(ran.begin(), ran.end(), 3), ran.end());

    // Resolved: nothing is left to run, and the next report is a notice.
    reporter->RetryAll();
    Settle();
    EXPECT_EQ(listener->Ran().size(), 3u);
    EXPECT_TRUE(Report(IssueReporter::kTokenExpired, 4));
    ASSERT_TRUE(WaitUntil([&] { return listener->Issues().size() == 2; }));
    EXPECT_EQ(listener->Issues()[1], IssueReporter::kTokenExpired);
}

TEST_F(IssueReporterTest, WithoutInternetEveryReportBecomesNoInternetAccess)
{
    tester->online = false;
    const struct {
        Issue type;
        bool handledAsItself;
        int testerCalls;
    } cases[] = {
        {IssueReporter::kServiceRequestFailed, false, 1},
        {IssueReporter::kTokenExpired, false, 1},
        {IssueReporter::kTarvoDown, false, 1},
        // Never asks the tester.
        {IssueReporter::kNoInternetAccess, true, 0},
    };
    hv::common::testing::LogCapture log;
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const int before = tester->calls;
        EXPECT_EQ(Report(c.type, ++id), c.handledAsItself);
        EXPECT_EQ(tester->calls - before, c.testerCalls);
    }
    ASSERT_TRUE(WaitUntil([&] { return !listener->Issues().empty(); }));
    Settle();
    EXPECT_EQ(listener->Issues(), std::vector<int>{IssueReporter::kNoInternetAccess});
    EXPECT_EQ(listener->tarvoDown, 0);
    EXPECT_EQ(CountLogged(log, "Failed to talk to Tarvo, signaling Tarvo down"), 0);

    // Every action went under no-internet, the Tarvo one included: dismissing
    // that type drops them all.
    reporter->DismissIssue(IssueReporter::kNoInternetAccess);
    Settle();
    EXPECT_TRUE(listener->Ran().empty());
}

TEST_F(IssueReporterTest, TarvoDownIsSignalledAndLoggedOnceAndStoresNothing)
{
    hv::common::testing::LogCapture log;
    EXPECT_TRUE(Report(IssueReporter::kTarvoDown, 1));
    EXPECT_TRUE(Report(IssueReporter::kTarvoDown, 2));
    ASSERT_TRUE(WaitUntil([&] { return listener->tarvoDown == 1; }));
    Settle();
    EXPECT_EQ(listener->tarvoDown, 1);
    EXPECT_EQ(CountLogged(log, "Failed to talk to Tarvo, signaling Tarvo down"), 1);
    EXPECT_TRUE(listener->Issues().empty());

    // The notice flag was left alone: the next report is still signalled.
    EXPECT_TRUE(Report(IssueReporter::kServiceRequestFailed, 3));
    reporter->RetryAll();
    ASSERT_TRUE(WaitUntil([&] { return listener->Ran().size() == 1 && !listener->Issues().empty(); }));
    EXPECT_EQ(listener->Ran()[0], 3);
    EXPECT_EQ(listener->Issues(), std::vector<int>{IssueReporter::kServiceRequestFailed});
}

TEST_F(IssueReporterTest, DismissDropsOnlyItsTypeAndAnUnknownTypeChangesNothing)
{
    EXPECT_TRUE(Report(IssueReporter::kTokenExpired, 1));
    tester->online = false;
    EXPECT_FALSE(Report(IssueReporter::kServiceRequestFailed, 2));
    tester->online = true;

    // Never reported: no retry, and the notice stays outstanding.
    reporter->DismissIssue(IssueReporter::kServiceRequestFailed);
    Settle();
    EXPECT_TRUE(listener->Ran().empty());
    EXPECT_TRUE(Report(IssueReporter::kServiceRequestFailed, 3));
    ASSERT_TRUE(WaitUntil([&] { return !listener->Issues().empty(); }));
    Settle();
    EXPECT_EQ(listener->Issues(), std::vector<int>{IssueReporter::kTokenExpired});

    reporter->DismissIssue(IssueReporter::kTokenExpired);
    ASSERT_TRUE(WaitUntil([&] { return listener->Ran().size() == 2; }));
    Settle();
    std::vector<int> ran = listener->Ran();
    // Two types: their order is open.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<int>{2, 3}));
    // The dismissal resolved the notice.
    EXPECT_TRUE(Report(IssueReporter::kTokenExpired, 4));
    ASSERT_TRUE(WaitUntil([&] { return listener->Issues().size() == 2; }));
}

TEST_F(IssueReporterTest, ARetryWhoseOwnerIsGoneDoesNothing)
{
    SharedPtr<Listener> shortLived(new Listener);
    EXPECT_TRUE(reporter->ReportIssue(IssueReporter::kServiceRequestFailed, shortLived, &Listener::Ran, 1));
    std::atomic<bool> after{false};
    EXPECT_TRUE(reporter->ReportIssue(IssueReporter::kServiceRequestFailed,
                                      SharedPtr<hv::common::Functor>(hv::common::MakeFunctor([&] { after = true; }))));
    const hv::common::WeakPtr<Listener> weak(shortLived);
    shortLived.Reset();
    // A stored action does not keep its owner alive.
    EXPECT_FALSE(weak.Lock());
    reporter->RetryAll();
    // The actions run in order, so the second one running means the first
    // already had its turn.
    ASSERT_TRUE(WaitUntil([&] { return after.load(); }));
}

TEST_F(IssueReporterTest, ABanIsSignalledAtOnceEvenWithANoticeOutstanding)
{
    EXPECT_TRUE(Report(IssueReporter::kServiceRequestFailed, 1));
    const SharedPtr<launcher::models::BanModel> ban = reporter->CreateBanModel();
    const int calls = tester->calls;
    ban->bannedSignal.Emit(launcher::models::BanModel::kTemporarilyBanned);
    ASSERT_TRUE(WaitUntil([&] { return listener->Issues().size() == 2; }));
    EXPECT_EQ(listener->Issues()[1], IssueReporter::kTemporarilyBanned);
    EXPECT_EQ(tester->calls, calls);
    // The ban stored nothing: only the one action runs.
    reporter->RetryAll();
    ASSERT_TRUE(WaitUntil([&] { return listener->Ran().size() == 1; }));
    Settle();
    EXPECT_EQ(listener->Ran(), std::vector<int>{1});
}

TEST_F(IssueReporterTest, ASavegameSyncIssueRetriesThroughItsReporter)
{
    EXPECT_TRUE(Report(IssueReporter::kServiceRequestFailed, 7));
    const IssueReporter::SavegameSyncIssue issue(reporter, SharedPtr<launcher::models::SaveGameSyncModel>(
                                                               new launcher::models::SaveGameSyncModel));
    const IssueReporter::SavegameSyncIssue copy = issue;
    copy.Retry();
    ASSERT_TRUE(WaitUntil([&] { return listener->Ran().size() == 1; }));
    EXPECT_EQ(listener->Ran()[0], 7);
}

} // namespace
