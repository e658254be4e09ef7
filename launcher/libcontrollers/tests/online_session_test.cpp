// Sign-in and the web-service requests against the local online service,
// started by the test with a certificate of a test authority: the
// satellite over TLS, the web services over HTTPS.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "controllers_test_kit.h"
#include "trusted_online_service.h"
#include "hv/clientbox/SSLFilter.h"
#include "hv/clientbox/SocketFactory.h"
#include "hv/common/Event.h"
#include "launcher/controllers/Ads.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Game2Web.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "testing/TempDir.h"
#include "testing/net/OnlineServiceProcess.h"
#include "testing/net/TestAuthority.h"

namespace launcher::controllers {
namespace {

using hv::common::SharedPtr;
using hv::common::String;
using testing::WaitUntil;
using testing::FakeStore;

// Generous: the ThreadSanitizer build under a full parallel run is slow.
constexpr uint32_t kWaitMs = 60000;


// Waits for the one answer a model gets and keeps its value.
class Answer : public hv::common::IntrusivePtrBase<Answer> {
public:
    // A success signal without a value is recorded as -1, and a failure as the number of its
    // reason, so one integer tells a test both how a request ended and why.
    void Success() { Set(-1); }
    void Failure(models::LogInModel::FailReason reason) { Set(reason); }
    void Balance(models::BalanceModel::Result result) { Set(result); }
    void Actions(models::ActionsModel::Result result) { Set(result); }
    void Rewards(models::RewardsModel::Result result, SharedPtr<models::RewardsModel>) { Set(result); }
    void Games(models::GamesModel::Result result, SharedPtr<models::GamesModel>) { Set(result); }
    // The count goes up before the value is set and the waiter woken, so a test back from Wait
    // already finds this answer counted. A second answer would overwrite the stored value unseen;
    // the count is what gives it away.
    void Bought(models::BuyRewardModel::Result result, SharedPtr<models::BuyRewardModel>)
    {
        answers.fetch_add(1);
        Set(result);
    }
    // Bought is the one handler that raises this count. For the other signals it stays at 0, and
    // Reset leaves it as it is, so it covers the whole life of the object.
    std::atomic<int> answers{0};
    void AdStatus(models::AdModel::Status status) { Set(status); }
    void Avatar(models::AvatarModel::Result result) { Set(result); }
    void AvatarsReady() { Set(-1); }
    void AvatarsFailed(models::PossibleAvatarsModel::FailReason reason) { Set(reason); }
    void Quote() { Set(-1); }
    void QuoteFailed(models::QuoteModel::FailReason reason) { Set(reason); }
    void Username(models::ValidateUsernameModel::Result result) { Set(result); }
    void Banned(bool banned) { Set(banned ? 1 : 0); }
    // The offset of 100 keeps creation results apart from the 0 that Terms records, since both
    // signals of a creation model end in the same Answer: a result of 0 arrives as 100, the terms
    // text as 0.
    void Created(models::CreateAccountModel::CreateAccountResult result) { Set(100 + result); }
    // The text is stored under the mutex, and the lock is given back before Set wakes the test,
    // which takes the same mutex to read the text. The number recorded is 0, whatever the text
    // says.
    void Terms(String text)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            terms = text.ToStdString();
        }
        Set(0);
    }
    void State(models::CreateAccountModel::State state) { Set(state); }
    // Makes the object ready for another answer, so that the next Wait does not find the earlier
    // signal or value. It has to come before the request is made or retried; after it, a quick
    // answer could be wiped out.
    void Reset() { value.store(-100), done.Reset(); }
    // The offset of 10 sets a failed check apart from the 0 and 1 of Banned: a failure with reason
    // 0 is seen as 10, not as "not banned".
    void BanFailed(models::IsGameVersionBannedModel::FailReason reason) { Set(10 + reason); }
    void Country(String code)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            country = code.ToStdString();
        }
        Set(0);
    }

    // The value, or -100 when nothing came in time.
    int Wait()
    {
        bool signalled = false;
        done.Wait(kWaitMs, signalled);
        // The flag decides, not the stored value, so a wait that ran out gives -100 even if a
        // value is stored a moment later. No expected answer in these tests is -100, so a missing
        // answer shows up as a failed comparison.
        return signalled ? value.load() : -100;
    }

    // Guards the two strings below, which are written where the signal is delivered and read by
    // the test. The numeric value is atomic and needs no lock.
    std::mutex mutex;
    std::string country;
    std::string terms;

private:
    // The value is stored before the event is set. In the other order a waiter could wake and
    // still read the previous value, or the -100 it began with.
    void Set(int v)
    {
        value.store(v);
        done.Set();
    }
    std::atomic<int> value{-100};
    hv::common::Event done;
};

// Fixture for requests that run from the launcher's controllers to a real local service and back
// as signals. The service and its files live for a whole suite, so what a test changes in an
// account (avatar, quote, purchases, new names) is there for the tests after it. Session,
// controllers, store, configuration and picture cache are new for each test. A request helper
// makes a model, subscribes an Answer to it, starts the request and waits for the number the
// Answer recorded.
class OnlineSessionTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The files are written first, because the service is
    // started with their folder. The derived fixtures have a function of the same name, which
    // GoogleTest calls for their suites instead; they assign the same two pointers and share the
    // teardown below.
    static void SetUpTestSuite()
    {
        s_fixtures = new qeltest::TempDir();
        // Product 17 in version 5 is the banned pair that the version test asks about. SetUp
        // configures version 4 of the same product, so the other tests run with a version that is
        // not banned.
        std::ofstream(*s_fixtures / "banned_versions.txt") << "17 5\n";
        std::filesystem::create_directories(*s_fixtures / "content/avatar");
        // No gone.png is written here. The avatar failure test uses this list to show that one
        // picture that cannot be had fails the whole list, with none of its entries offered.
        std::ofstream(*s_fixtures / "content/avatar/broken_config.yml") << "avatars:\n  - avatar_0.png\n  - gone.png\n";
        s_service = new testing::TrustedOnlineService({s_fixtures->Path()});
    }
    static void TearDownTestSuite()
    {
        // The service goes before the folder it was started with.
        delete s_service;
        delete s_fixtures;
    }

    void SetUp() override
    {
        // A failed assertion here makes GoogleTest skip the test body, so no test runs its
        // requests against a service that did not start.
        ASSERT_TRUE(s_service->Valid());
        s_service->Configure(*configuration);
        // Downloaded pictures go to this test's own cache.
        hv::clientbox::SocketFactory::GetInstance().SetCacheFolder(String(cache.Path() + "/"));
        // Requests fall back on this product when their model names none: a rewards model with a
        // blank product code comes back filled with TOLM. A test that needs another product takes
        // this one, changes a field and sets it again.
        Configuration::Product product;
        product.productId = 17;
        product.gameVersion = 4;
        product.gameCode = "TOLM";
        product.platformCode = "PC";
        configuration->SetProduct(product);
        MakeControllers();
    }

    // Builds the controllers in the order they need one another: the session first, then the two
    // facades that use it, then the controllers that use the facades. Tests call it again to act
    // as a freshly started launcher: nobody is signed in, while configuration and store are the
    // same objects, so a remembered secret outlives the change.
    void MakeControllers()
    {
        session = SharedPtr<Session>(new Session());
        kesto = SharedPtr<KestoFacade>(new KestoFacade(session, configuration, SharedPtr<DebugOverrides>()));
        web = SharedPtr<WebServices>(new WebServices(session, configuration));
        // A new reporter has no subscribers. A test that listens for issues has to subscribe after
        // its last call of MakeControllers, or it listens to a reporter that the controllers no
        // longer use.
        reporter = SharedPtr<IssueReporter>(new IssueReporter(SharedPtr<DebugOverrides>(), tester));
        profile = SharedPtr<Profile>(new Profile(session, configuration, kesto, web, store, reporter));
        achievement = SharedPtr<Achievement>(new Achievement(session, configuration, web, reporter));
    }

    // The failure reason, -1 for success, -100 for no answer.
    int LogIn(const char* user, const char* password, bool remember = false)
    {
        const SharedPtr<models::LogInModel> model(new models::LogInModel());
        model->userName = user;
        model->password = password;
        model->rememberMe = remember;
        const SharedPtr<Answer> answer(new Answer());
        // Both outcomes are tied to the one answer before the request starts. The answer is given
        // on another thread and could come before a subscription made after the call, which would
        // leave Wait to run out its time.
        model->success.Subscribe(answer, &Answer::Success);
        model->failure.Subscribe(answer, &Answer::Failure);
        profile->LogIn(model);
        return answer->Wait();
    }

    int Balance(uint32_t& units)
    {
        const SharedPtr<models::BalanceModel> model(new models::BalanceModel());
        const SharedPtr<Answer> answer(new Answer());
        model->ResultSignal.Subscribe(answer, &Answer::Balance);
        achievement->GetBalance(model);
        const int result = answer->Wait();
        // Written on failure too, with whatever the new model holds: the plain-http test passes in
        // 7, gets a network issue, and finds 0 afterwards.
        units = model->balance.Get();
        return result;
    }

    // -1 ready, else the fail reason, -100 no answer.
    int PossibleAvatars(SharedPtr<models::PossibleAvatarsModel>& model)
    {
        // The caller's pointer is replaced before the request, so the caller can look at the list
        // after a failure as well and check that it stayed empty.
        model = SharedPtr<models::PossibleAvatarsModel>(new models::PossibleAvatarsModel());
        const SharedPtr<Answer> answer(new Answer());
        model->Ready.Subscribe(answer, &Answer::AvatarsReady);
        model->Fail.Subscribe(answer, &Answer::AvatarsFailed);
        profile->GetPossibleAvatars(model);
        return answer->Wait();
    }

    int QuoteAndAvatar(const SharedPtr<models::QuoteModel>& quote, const SharedPtr<models::AvatarModel>& avatar)
    {
        const SharedPtr<Answer> answer(new Answer());
        // Just the avatar's result is waited for; the quote is read by the callers after it. They
        // rely on the quote being filled in by the time the avatar's answer arrives.
        avatar->ResultSignal.Subscribe(answer, &Answer::Avatar);
        profile->GetQuoteAndAvatar(quote, avatar);
        return answer->Wait();
    }

    // Shared by the suites of this fixture and of those derived from it. The suites run one after
    // another, and each sets both pointers before its first test.
    static qeltest::TempDir* s_fixtures;
    static testing::TrustedOnlineService* s_service;

    qeltest::TempDir cache;

    SharedPtr<Configuration> configuration{new Configuration()};
    SharedPtr<FakeStore> store{new FakeStore()};
    SharedPtr<Session> session;
    SharedPtr<KestoFacade> kesto;
    SharedPtr<WebServices> web;
    SharedPtr<testing::ScriptedTester> tester{new testing::ScriptedTester()};
    SharedPtr<IssueReporter> reporter;
    SharedPtr<Profile> profile;
    SharedPtr<Achievement> achievement;
};

qeltest::TempDir* OnlineSessionTest::s_fixtures = nullptr;
testing::TrustedOnlineService* OnlineSessionTest::s_service = nullptr;

TEST_F(OnlineSessionTest, SignInAnswersByAccount)
{
    const struct {
        const char* user;
        const char* password;
        int answer;
    } cases[] = {
        {"player1", "secret1", -1},
        {"player1", "wrong", models::LogInModel::kWrongCredentials},
        {"nobody", "x", models::LogInModel::kWrongCredentials},
        {"banned1", "secret3", models::LogInModel::kRefused},
        {"suspended1", "secret4", models::LogInModel::kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        // Each case starts signed out. Without this the second case, a wrong password for player1,
        // would begin with the session and token of the first one's success, and the state checks
        // below would prove nothing.
        MakeControllers();
        EXPECT_EQ(LogIn(c.user, c.password), c.answer);
        // Compares two truths, so one line covers both kinds of case: signed in exactly when the
        // answer was -1. The next line asks the same of the token, which must be empty after a
        // refusal.
        EXPECT_EQ(session->GetAuthenticationState() == Session::kLoggedIn, c.answer == -1);
        EXPECT_EQ(session->GetToken().IsEmpty(), c.answer != -1);
    }
    MakeControllers();
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    EXPECT_EQ(session->GetUserId(), 1001u);
    EXPECT_EQ(session->GetUserInfo().userName, String("player1"));
    // The password typed at sign-in is not kept in the session's user data.
    EXPECT_EQ(session->GetUserInfo().password, String());
}

TEST_F(OnlineSessionTest, ATemporaryBanAtSignInIsAnIssueAndAPermanentOneIsNot)
{
    const SharedPtr<testing::IssueListener> listener(new testing::IssueListener());
    reporter->issueSignal.Subscribe(listener, &testing::IssueListener::OnIssue);
    EXPECT_EQ(LogIn("banned1", "secret3"), models::LogInModel::kRefused);
    // Both accounts get the same kRefused on the model, so the login answer cannot tell the two
    // kinds of ban apart. The difference shows in the reporter: two refusals leave exactly one
    // issue.
    EXPECT_EQ(LogIn("suspended1", "secret4"), models::LogInModel::kRefused);
    ASSERT_TRUE(WaitUntil([&] { return !listener->Issues().empty(); }));
    // The wait above ends at the first issue. This pause gives a second one time to arrive, so the
    // comparison with a one-element list can catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(listener->Issues(), std::vector<int>{IssueReporter::kTemporarilyBanned});
}

// An expired token renews through the remembered session; without one the
// user is signed out. Either way the waiting actions run.
TEST_F(OnlineSessionTest, RenewingALogInResumesARememberedSessionOrSignsOut)
{
    const struct {
        bool remember;
        bool loggedInAfter;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remember);
        MakeControllers();
        store->secrets["player2"] = "secret2";
        ASSERT_EQ(LogIn("player2", "secret2", c.remember), -1);
        // The action stored with the reporter sets a local flag by reference, so the wait below
        // must see it run before the loop body ends. Its run is also the test's sign that the
        // renewal is over: session state is read after that.
        std::atomic<bool> retried{false};
        reporter->ReportIssue(IssueReporter::kTokenExpired, SharedPtr<hv::common::Functor>(hv::common::MakeFunctor(
                                                                [&] { retried = true; })));
        profile->RenewLogIn();
        ASSERT_TRUE(WaitUntil([&] { return retried.load(); }, kWaitMs));
        EXPECT_EQ(session->GetAuthenticationState() == Session::kLoggedIn, c.loggedInAfter);
        EXPECT_EQ(session->GetUserInfo().userName == String("player2"), c.loggedInAfter);
    }
}

// Remember-me keeps the token in place of a password the store held, and
// the token alone resumes the session until it is signed out.
TEST_F(OnlineSessionTest, RememberedTokenReplacesPasswordAndResumesTheSession)
{
    // The store begins with the plain password, so the test can see it replaced by the token and
    // not merely a token added.
    store->secrets["player2"] = "secret2";
    ASSERT_EQ(LogIn("player2", "secret2", true), -1);
    const std::string token = session->GetToken().ToStdString();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(store->secrets["player2"], token);
    EXPECT_EQ(session->GetUserInfo().rememberedToken.ToStdString(), token);

    MakeControllers();
    // An empty password makes the sign-in use what the store holds. The controllers are new, so
    // the token saved by the first sign-in is all there is to resume from, and the session ends up
    // with that same token.
    ASSERT_EQ(LogIn("player2", ""), -1);
    EXPECT_EQ(session->GetToken().ToStdString(), token);
    uint32_t units = 0;
    EXPECT_EQ(Balance(units), models::BalanceModel::kSuccess);
    EXPECT_EQ(units, 250u);

    // Signed out: the store forgets it and the service no longer takes it.
    profile->LogOut();
    ASSERT_TRUE(WaitUntil([&] { return session->GetAuthenticationState() == Session::kLoggedOut; }));
    MakeControllers();
    // The local state can turn to signed out before the service has dropped the token, so the
    // service is asked again and again until it answers that the token is no longer valid.
    ASSERT_TRUE(WaitUntil([&] {
        hv::clientbox::XmlElementPtr root;
        return web->Call("GetProfile", String(), false, String(token), root) == WebServices::kTokenExpired;
    }));
    // The dead token is put back by hand. Signing in with it has to fail as wrong credentials and
    // also remove it from the store, so that it is not tried at the next start.
    store->secrets["player2"] = token;
    EXPECT_EQ(LogIn("player2", ""), models::LogInModel::kWrongCredentials);
    EXPECT_EQ(store->secrets.count("player2"), 0u);

    // Without remember-me the store keeps nothing for the user.
    store->secrets["player2"] = "secret2";
    MakeControllers();
    ASSERT_EQ(LogIn("player2", "secret2", false), -1);
    EXPECT_EQ(store->secrets.count("player2"), 0u);
}

TEST_F(OnlineSessionTest, SatelliteAndWebServicesNeedTrustedTls)
{
    // A satellite whose certificate nobody here trusts.
    hv::clientbox::SSLCredentials::SetDefaultClient(hv::clientbox::SSLCredentials::CreateClient());
    // The default client credentials belong to the process, not to this test. They are replaced by
    // ones that lack the test authority, the sign-in fails as a service failure and not as wrong
    // credentials, and Trust must put the authority back before anything else connects.
    EXPECT_EQ(LogIn("player1", "secret1"), models::LogInModel::kServiceFailed);
    s_service->Trust();
    ASSERT_EQ(LogIn("player1", "secret1"), -1);

    // Web services are asked only over HTTPS.
    configuration->accountServiceScheme = "http";
    // With a scheme other than https no address is built at all. The request therefore ends as a
    // network issue without a token being sent in the clear.
    EXPECT_EQ(web->MethodUrl("GetBalance", String()), String());
    uint32_t units = 7;
    EXPECT_EQ(Balance(units), models::BalanceModel::kNetworkIssue);
    EXPECT_EQ(units, 0u);
    configuration->accountServiceScheme = "https";
    EXPECT_EQ(Balance(units), models::BalanceModel::kSuccess);
    EXPECT_EQ(units, 250u);
}

TEST_F(OnlineSessionTest, ProfileAndRewardsRequests)
{
    // Before the sign-in the token-bound services refuse.
    uint32_t units = 0;
    // There is no token yet, and the answer is kServiceUnavailable. The network issue of the
    // plain-http test is a different result, so the two causes stay distinguishable.
    EXPECT_EQ(Balance(units), models::BalanceModel::kServiceUnavailable);
    ASSERT_EQ(LogIn("player1", "secret1"), -1);

    const SharedPtr<models::ActionsModel> actions(new models::ActionsModel());
    actions->productId = 17;
    const SharedPtr<Answer> actionsAnswer(new Answer());
    actions->ResultSignal.Subscribe(actionsAnswer, &Answer::Actions);
    achievement->GetActions(actions);
    ASSERT_EQ(actionsAnswer->Wait(), models::ActionsModel::kSuccess);
    ASSERT_EQ(actions->actions.Count(), 2u);
    EXPECT_EQ(actions->actions.At(0)->name, String("First steps"));
    EXPECT_EQ(actions->actions.At(0)->value, 10u);
    EXPECT_TRUE(actions->actions.At(0)->completed);
    EXPECT_FALSE(actions->actions.At(1)->completed);

    const SharedPtr<models::RewardsModel> rewards(new models::RewardsModel());
    const SharedPtr<Answer> rewardsAnswer(new Answer());
    rewards->ResultSignal.Subscribe(rewardsAnswer, &Answer::Rewards);
    achievement->GetRewards(rewards);
    ASSERT_EQ(rewardsAnswer->Wait(), models::RewardsModel::kSuccess);
    // The test left the product code blank; the controller filled it in from the configured
    // product.
    EXPECT_EQ(rewards->productCode, String("TOLM"));
    ASSERT_EQ(rewards->rewards.Count(), 1u);
    EXPECT_EQ(rewards->rewards.At(0)->code, String("R1"));
    EXPECT_EQ(rewards->rewards.At(0)->value, 100u);
    EXPECT_FALSE(rewards->rewards.At(0)->purchased.Get());

    const SharedPtr<models::QuoteModel> quote(new models::QuoteModel());
    const SharedPtr<models::AvatarModel> avatar(new models::AvatarModel());
    const SharedPtr<Answer> avatarAnswer(new Answer());
    avatar->ResultSignal.Subscribe(avatarAnswer, &Answer::Avatar);
    profile->GetQuoteAndAvatar(quote, avatar);
    ASSERT_EQ(avatarAnswer->Wait(), models::AvatarModel::kSuccess);
    EXPECT_EQ(quote->quote.Get(), String("Ready when you are"));
    // The id is the avatar's place in the list, counted from 0. player1 keeps avatar 2 until a
    // test further down saves 3 for the same account, so the tests that expect 2 have to run
    // before that one, as they do in declaration order.
    EXPECT_EQ(avatar->id, 2);
    // The picture of the list's third avatar, downloaded.
    EXPECT_TRUE(std::filesystem::is_regular_file(avatar->image.Get().ToStdString()));

    const SharedPtr<models::ValidateUsernameModel> name(new models::ValidateUsernameModel());
    name->userName = "new_player";
    const SharedPtr<Answer> nameAnswer(new Answer());
    name->ResultSignal.Subscribe(nameAnswer, &Answer::Username);
    profile->ValidateUsername(name);
    EXPECT_EQ(nameAnswer->Wait(), models::ValidateUsernameModel::kAvailable);

    const SharedPtr<models::GeoIpModel> geo(new models::GeoIpModel());
    const SharedPtr<Answer> geoAnswer(new Answer());
    geo->CountryCode.Subscribe(geoAnswer, &Answer::Country);
    profile->GetGeoIp(geo);
    ASSERT_EQ(geoAnswer->Wait(), 0);
    // The lock is held to the end of the test. Any further request answered through geoAnswer
    // would have to go above this line, since its handler takes the same mutex.
    std::lock_guard<std::mutex> lock(geoAnswer->mutex);
    EXPECT_EQ(geoAnswer->country, "de");
}

// Terms text 0, a creation result 100 + its value, -100 nothing.
int AskCreateAccount(Profile& profile, const SharedPtr<models::CreateAccountModel>& model, const SharedPtr<Answer>& answer)
{
    // Resetting first lets one Answer follow a model through its steps. CreateAccount goes on from
    // the state the model is in: the first call checks the name and brings the terms, a later call
    // with the acceptances set creates the account.
    answer->Reset();
    profile.CreateAccount(model);
    return answer->Wait();
}

// Calls the list reader directly on texts, so no service or sign-in is needed. An address is
// resolved against the list's own: a.png lands beside the list, /other/b.png at the root of its
// host, ../d.png one folder up, and a full https address stays as it is. A refused entry becomes
// an empty string rather than being dropped, because an avatar's id is its place in the list.
TEST(AvatarListTest, EntriesKeepTheirPlacesAndOnlyHttpsAddressesCount)
{
    const String base("https://content.example/tarvo_launcher_1_5/avatar/avatar_config.yml");
    const struct {
        const char* what;
        const char* text;
        // Tells a text that holds a list, even an empty one, from a text that holds none. Both
        // "avatars: []" and "avatars: a.png" give no addresses, but the first reads and the second
        // does not.
        bool reads;
        std::vector<std::string> addresses;
    } cases[] = {
        {"relative and absolute",
         "avatars:\n  - a.png\n  - /other/b.png\n  - https://cdn.example/c.png\n  - ../d.png\n", true,
         {"https://content.example/tarvo_launcher_1_5/avatar/a.png", "https://content.example/other/b.png",
          "https://cdn.example/c.png", "https://content.example/tarvo_launcher_1_5/d.png"}},
        {"blank, plain http, a map and a list stay empty places",
         "avatars:\n  - ''\n  - '   '\n  - http://content.example/x.png\n  - {image: y.png}\n  - [z.png]\n"
         "  - last.png\n",
         true, {"", "", "", "", "", "https://content.example/tarvo_launcher_1_5/avatar/last.png"}},
        {"another scheme", "avatars:\n  - file:///etc/passwd\n  - ftp://content.example/a.png\n", true, {"", ""}},
        {"a blank inside", "avatars:\n  - my avatar.png\n  - 'https://cdn.example/a b.png'\n", true, {"", ""}},
        {"empty list", "avatars: []\n", true, {}},
        {"no list", "avatars: a.png\n", false, {}},
        {"no avatars key", "pictures:\n  - a.png\n", false, {}},
        {"a list at the top", "- a.png\n", false, {}},
        {"not YAML", "avatars: [a.png\n", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hv::common::HybridArray<String> addresses;
        ASSERT_EQ(Profile::ReadAvatarList(base, c.text, addresses), c.reads);
        // A fatal check, because the loop below indexes both lists with the same number. It also
        // makes sure that a text that did not read left nothing behind.
        ASSERT_EQ(addresses.Count(), c.addresses.size());
        for (uint32_t i = 0; i < addresses.Count(); ++i)
            EXPECT_EQ(addresses.At(i).ToStdString(), c.addresses[i]) << i;
    }
    // A list longer than the limit offers its first entries only.
    std::string longList = "avatars:\n";
    // Writes five entries more than the limit. The last one kept is a63.png, at place 63, so the
    // limit in force is 64 and the entries from a64.png on are cut off.
    for (uint32_t i = 0; i < Profile::kMaxAvatars + 5; ++i)
        longList += "  - a" + std::to_string(i) + ".png\n";
    hv::common::HybridArray<String> addresses;
    ASSERT_TRUE(Profile::ReadAvatarList(base, longList, addresses));
    ASSERT_EQ(addresses.Count(), Profile::kMaxAvatars);
    EXPECT_EQ(addresses.At(Profile::kMaxAvatars - 1).ToStdString(),
              "https://content.example/tarvo_launcher_1_5/avatar/a63.png");
}

TEST_F(OnlineSessionTest, AvatarsQuoteAndChoiceAreTheAccountsOwn)
{
    ASSERT_EQ(LogIn("player2", "secret2"), -1);
    SharedPtr<models::PossibleAvatarsModel> offered;
    ASSERT_EQ(PossibleAvatars(offered), -1);
    ASSERT_EQ(offered->avatars.Count(), 8u);
    for (uint32_t i = 0; i < offered->avatars.Count(); ++i) {
        // The id has to equal the place in the list, because it is all that SetAvatar sends back
        // and all that the profile request later has to find the picture by.
        EXPECT_EQ(offered->avatars.At(i)->id, static_cast<int32_t>(i));
        EXPECT_TRUE(std::filesystem::is_regular_file(offered->avatars.At(i)->image.Get().ToStdString())) << i;
    }

    // The choice and the quote are kept by the service for this account.
    const SharedPtr<models::AvatarModel> choice(new models::AvatarModel());
    choice->id = 5;
    const SharedPtr<Answer> chosen(new Answer());
    choice->ResultSignal.Subscribe(chosen, &Answer::Avatar);
    profile->SetAvatar(choice);
    ASSERT_EQ(chosen->Wait(), models::AvatarModel::kSuccess);
    const SharedPtr<models::QuoteModel> quote(new models::QuoteModel());
    // The ampersand and the angle brackets have a meaning in markup and in encoded requests.
    // Reading back the same text shows that they were escaped on the way out and restored on the
    // way in.
    quote->requestedQuote = "Pixels & <tags>";
    const SharedPtr<Answer> saved(new Answer());
    quote->Success.Subscribe(saved, &Answer::Quote);
    quote->Fail.Subscribe(saved, &Answer::QuoteFailed);
    profile->SetQuote(quote);
    ASSERT_EQ(saved->Wait(), -1);

    const SharedPtr<models::QuoteModel> read(new models::QuoteModel());
    const SharedPtr<models::AvatarModel> avatar(new models::AvatarModel());
    ASSERT_EQ(QuoteAndAvatar(read, avatar), models::AvatarModel::kSuccess);
    EXPECT_EQ(read->quote.Get(), String("Pixels & <tags>"));
    EXPECT_EQ(avatar->id, 5);
    // The saved id 5 leads to the same picture file as place 5 of the offered list, so both
    // requests go through one list and one cache.
    EXPECT_EQ(avatar->image.Get(), offered->avatars.At(5)->image.Get());

    // The service refuses what the launcher never sends: the save fails
    // and says so.
    quote->requestedQuote = String(std::string(65, 'q').c_str());
    // The same Answer was used for the save that succeeded. Without the reset its -1 could be
    // taken for the answer to this longer quote of 65 characters.
    saved->Reset();
    profile->SetQuote(quote);
    EXPECT_EQ(saved->Wait(), models::QuoteModel::kServiceFailed);

    // Another account keeps its own choice.
    MakeControllers();
    // The new controllers drop player2's session, while the service still holds the choice of
    // avatar 5. Finding 2 here shows that the choice was stored for one account and not for the
    // service as a whole.
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    const SharedPtr<models::AvatarModel> other(new models::AvatarModel());
    ASSERT_EQ(QuoteAndAvatar(SharedPtr<models::QuoteModel>(new models::QuoteModel()), other),
              models::AvatarModel::kSuccess);
    EXPECT_EQ(other->id, 2);
}

// A refused token is an issue for the reporter, with the refused step kept
// to run again for the same model once the login is renewed.
TEST_F(OnlineSessionTest, ProfileRequestsRefusedForTheirTokenAreReportedAndRunAgain)
{
    const SharedPtr<testing::IssueListener> listener(new testing::IssueListener());
    reporter->issueSignal.Subscribe(listener, &testing::IssueListener::OnIssue);
    // The service lives for the whole suite and the purchases test spends
    // the second player's wallet: this one buys with the first player's.
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    const String token = session->GetToken();
    // Swaps the token in the session without asking the service, and keeps the user id. The
    // launcher still believes it is signed in, while the service refuses the token: the state a
    // user is in when a login has run out.
    session->LogIn(String("expired"), session->GetUserId());

    const struct {
        const char* name;
        std::function<void(const SharedPtr<Answer>&)> ask;
        int refused;
        int accepted;
    } cases[] = {
        {"quote",
         [&](const SharedPtr<Answer>& answer) {
             const SharedPtr<models::QuoteModel> quote(new models::QuoteModel());
             quote->requestedQuote = "Again";
             quote->Success.Subscribe(answer, &Answer::Quote);
             quote->Fail.Subscribe(answer, &Answer::QuoteFailed);
             profile->SetQuote(quote);
         },
         models::QuoteModel::kServiceFailed, -1},
        {"avatar",
         [&](const SharedPtr<Answer>& answer) {
             const SharedPtr<models::AvatarModel> avatar(new models::AvatarModel());
             avatar->id = 3;
             avatar->ResultSignal.Subscribe(answer, &Answer::Avatar);
             profile->SetAvatar(avatar);
         },
         models::AvatarModel::kServiceFailed, models::AvatarModel::kSuccess},
        {"profile",
         [&](const SharedPtr<Answer>& answer) {
             const SharedPtr<models::AvatarModel> avatar(new models::AvatarModel());
             avatar->ResultSignal.Subscribe(answer, &Answer::Avatar);
             profile->GetQuoteAndAvatar(SharedPtr<models::QuoteModel>(new models::QuoteModel()), avatar);
         },
         models::AvatarModel::kServiceFailed, models::AvatarModel::kSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedPtr<Answer> answer(new Answer());
        // The model is created inside ask, and the test holds no pointer to it once ask returns.
        // An answer to the retry can come only if the step stored with the reporter kept the
        // model.
        c.ask(answer);
        EXPECT_EQ(answer->Wait(), c.refused);
        ASSERT_TRUE(WaitUntil([&] { return !listener->Issues().empty(); }));
        EXPECT_EQ(listener->Issues().back(), IssueReporter::kTokenExpired);

        // Renewed: the same request runs again and gets through.
        answer->Reset();
        const String expired = session->GetToken();
        // The valid token has to be back in the session before RetryAll. Otherwise the stored step
        // would run with the refused one and be turned away again.
        session->LogIn(token, session->GetUserId());
        reporter->RetryAll();
        EXPECT_EQ(answer->Wait(), c.accepted);
        // Puts the refused token back, so that the next case starts from a refusal as well.
        session->LogIn(expired, session->GetUserId());
    }
    // One issue for each of the three requests. A second report is signalled because RetryAll
    // resolved the notice before it; with the first notice still out it would have been stored
    // without a signal.
    EXPECT_EQ(listener->Issues().size(), 3u);
}

// The rewards controller's calls take the same road: the refused job is
// kept and runs again for its own model once the login is renewed.
TEST_F(OnlineSessionTest, RewardsRequestsRefusedForTheirTokenAreReportedAndRunAgain)
{
    const SharedPtr<testing::IssueListener> listener(new testing::IssueListener());
    reporter->issueSignal.Subscribe(listener, &testing::IssueListener::OnIssue);
    // The service lives for the whole suite and the purchases test spends
    // the second player's wallet: this one buys with the first player's.
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    const String token = session->GetToken();
    session->LogIn(String("expired"), session->GetUserId());

    // Declared outside the cases because the filled checks look at the very model that was asked
    // with. Each ask replaces its own model before the request.
    SharedPtr<models::BalanceModel> balance;
    SharedPtr<models::ActionsModel> actions;
    SharedPtr<models::RewardsModel> rewards;
    const struct {
        const char* name;
        std::function<void(const SharedPtr<Answer>&)> ask;
        std::function<bool()> filled;
        int refused;
    } cases[] = {
        {"balance",
         [&](const SharedPtr<Answer>& answer) {
             balance = SharedPtr<models::BalanceModel>(new models::BalanceModel());
             balance->ResultSignal.Subscribe(answer, &Answer::Balance);
             achievement->GetBalance(balance);
         },
         [&] { return balance->balance.Get() > 0; }, models::BalanceModel::kServiceUnavailable},
        {"actions",
         [&](const SharedPtr<Answer>& answer) {
             actions = SharedPtr<models::ActionsModel>(new models::ActionsModel());
             actions->productId = 17;
             actions->ResultSignal.Subscribe(answer, &Answer::Actions);
             achievement->GetActions(actions);
         },
         [&] { return actions->actions.Count() > 0; }, models::ActionsModel::kServiceUnavailable},
        {"rewards",
         [&](const SharedPtr<Answer>& answer) {
             rewards = SharedPtr<models::RewardsModel>(new models::RewardsModel());
             rewards->ResultSignal.Subscribe(answer, &Answer::Rewards);
             achievement->GetRewards(rewards);
         },
         [&] { return rewards->rewards.Count() > 0; }, models::RewardsModel::kServiceUnavailable},
    };
    size_t reported = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedPtr<Answer> answer(new Answer());
        c.ask(answer);
        EXPECT_EQ(answer->Wait(), c.refused);
        // Waits for the count and not for a non-empty list. From the second case on the list
        // already holds an earlier issue, and a wait for any issue would end before the new one
        // came.
        ASSERT_TRUE(WaitUntil([&] { return listener->Issues().size() == reported + 1; }));
        EXPECT_EQ(listener->Issues().back(), IssueReporter::kTokenExpired);
        ++reported;
        EXPECT_FALSE(c.filled());

        answer->Reset();
        const String expired = session->GetToken();
        session->LogIn(token, session->GetUserId());
        reporter->RetryAll();
        // Success has the value 0 for all three models here, so one comparison serves every case.
        // The filled check beside it shows that the retry brought data into the original model.
        EXPECT_EQ(answer->Wait(), 0);
        EXPECT_TRUE(c.filled());
        session->LogIn(expired, session->GetUserId());
    }
    // A failure of another kind is no token issue.
    session->LogIn(token, session->GetUserId());
    // An empty product has no game code, so the rewards request fails for a reason of its own. The
    // valid token was put back just above, which rules the token out as the cause, and the number
    // of issues must not grow.
    configuration->SetProduct(Configuration::Product());
    const SharedPtr<Answer> answer(new Answer());
    const SharedPtr<models::RewardsModel> unserved(new models::RewardsModel());
    unserved->ResultSignal.Subscribe(answer, &Answer::Rewards);
    achievement->GetRewards(unserved);
    EXPECT_EQ(answer->Wait(), models::RewardsModel::kServiceUnavailable);
    EXPECT_EQ(listener->Issues().size(), reported);
}

TEST_F(OnlineSessionTest, AvatarListFailuresTellNoInternetFromAFailedService)
{
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    const String good = configuration->avatarListUrl;
    const std::string host = "https://127.0.0.1:" + std::to_string(s_service->Port("https"));
    // The answer depends on whether anything replied. A missing list or a missing picture is a
    // failed service, and so is an address refused for its plain http; kNoInternet is kept for the
    // address where no connection can be made.
    const struct {
        const char* what;
        std::string url;
        int answer;
    } cases[] = {
        {"missing list", host + "/tarvo_launcher_1_5/avatar/none.yml", models::PossibleAvatarsModel::kServiceFailed},
        {"not https", "http://127.0.0.1:" + std::to_string(s_service->Port("http")) +
                          "/tarvo_launcher_1_5/avatar/avatar_config.yml",
         models::PossibleAvatarsModel::kServiceFailed},
        {"nobody answers", "https://127.0.0.1:1/avatar_config.yml", models::PossibleAvatarsModel::kNoInternet},
        {"a picture missing", host + "/tarvo_launcher_1_5/avatar/broken_config.yml",
         models::PossibleAvatarsModel::kServiceFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configuration->avatarListUrl = String(c.url.c_str());
        SharedPtr<models::PossibleAvatarsModel> offered;
        EXPECT_EQ(PossibleAvatars(offered), c.answer);
        EXPECT_EQ(offered->avatars.Count(), 0u);
    }
    // Without its list the user's avatar picture cannot be had either.
    const SharedPtr<models::QuoteModel> quote(new models::QuoteModel());
    // The configured address is still that of the last case, a list of two entries with places 0
    // and 1. player1's avatar lies beyond them, and the list itself fails for its missing picture,
    // so the image must stay empty.
    const SharedPtr<models::AvatarModel> avatar(new models::AvatarModel());
    EXPECT_EQ(QuoteAndAvatar(quote, avatar), models::AvatarModel::kServiceFailed);
    EXPECT_EQ(avatar->image.Get(), String());
    // With the proper address back the same models succeed, which pins the failure above on the
    // list and not on the profile request.
    configuration->avatarListUrl = good;
    EXPECT_EQ(QuoteAndAvatar(quote, avatar), models::AvatarModel::kSuccess);
}

TEST_F(OnlineSessionTest, AccountCreationChecksTheNameShowsTheTermsThenCreatesASignInAccount)
{
    using Model = models::CreateAccountModel;
    // Makes a form that would pass, so that a case differs from it in just the field it is about.
    // The e-mail is built from the name, so two names do not collide by address, and 29 February
    // 1988 is a date that exists, as 1988 was a leap year.
    const auto makeModel = [](const char* name, const char* country, const SharedPtr<Answer>& answer) {
        const SharedPtr<Model> model(new Model());
        model->userName = name;
        model->password = "abc123";
        model->passwordConfirmation = "abc123";
        model->email = String(name) + "@example.org";
        model->country = country;
        model->language = "en";
        model->birthDay = 29;
        model->birthMonth = 2;
        model->birthYear = 1988;
        model->termsText.Subscribe(answer, &Answer::Terms);
        model->result.Subscribe(answer, &Answer::Created);
        return model;
    };

    // The name check's own codes come back in the creation's code space.
    struct Case {
        const char* name;
        int result;
    };
    // Three names that fail in three ways: already used, containing a restricted word, and badly
    // formed. Each ends with a result and no terms, and the model is back in editing so the user
    // can change the name.
    for (const Case& c : {Case{"player1", 100 + Model::kNameTaken}, Case{"the_admin", 100 + Model::kRestrictedWord},
                          Case{"x!", 100 + Model::kNameFormat}}) {
        SCOPED_TRACE(c.name);
        const SharedPtr<Answer> answer(new Answer());
        const SharedPtr<Model> model = makeModel(c.name, "us", answer);
        EXPECT_EQ(AskCreateAccount(*profile, model, answer), c.result);
        EXPECT_EQ(model->GetState(), Model::kEditing);
    }

    // A free name: the terms with the acceptances the country asks for.
    for (const auto& [country, kind] : {std::pair{"DE", 1}, std::pair{"fr", 2}, std::pair{"us", 0}}) {
        const SharedPtr<Answer> answer(new Answer());
        const SharedPtr<Model> model = makeModel("fresh_one", country, answer);
        // A 0 means that the terms arrived and no account was made. That is why the same name can
        // be asked for in all three rounds and is still free. The country code counts in capitals
        // and in small letters alike: DE gives kind 1, fr kind 2, and us asks for nothing extra.
        ASSERT_EQ(AskCreateAccount(*profile, model, answer), 0) << country;
        EXPECT_EQ(model->GetState(), Model::kTermsShown);
        EXPECT_TRUE(model->termsRequired);
        EXPECT_EQ(model->additionalAcceptanceRequired, kind != 0);
        EXPECT_EQ(model->additionalAcceptanceKind, kind);
        std::lock_guard<std::mutex> lock(answer->mutex);
        EXPECT_EQ(answer->terms, "Play fair.");
    }

    const SharedPtr<Answer> answer(new Answer());
    const SharedPtr<Model> model = makeModel("newcomer7", "de", answer);
    ASSERT_EQ(AskCreateAccount(*profile, model, answer), 0);
    // Without the acceptances nothing is sent: a later job on the same
    // worker answers first and alone.
    answer->Reset();
    profile->CreateAccount(model);
    const SharedPtr<models::ValidateUsernameModel> later(new models::ValidateUsernameModel());
    later->userName = "someone_else";
    const SharedPtr<Answer> laterAnswer(new Answer());
    later->ResultSignal.Subscribe(laterAnswer, &Answer::Username);
    profile->ValidateUsername(later);
    ASSERT_EQ(laterAnswer->Wait(), models::ValidateUsernameModel::kAvailable);
    EXPECT_EQ(model->GetState(), Model::kTermsShown);
    // The refused sign-in shows from the service's side that the unaccepted attempt created
    // nothing.
    EXPECT_FALSE(LogIn("newcomer7", "abc123") == -1);
    model->termsAccepted = true;
    model->additionalAcceptanceAccepted = true;
    ASSERT_EQ(AskCreateAccount(*profile, model, answer), 100 + Model::kCreated);
    // Creating the account also signs the new user in. The line below then signs in by name and
    // password, to show that the account stands on its own.
    EXPECT_EQ(session->GetUserInfo().userName, String("newcomer7"));
    EXPECT_EQ(LogIn("newcomer7", "abc123"), -1);

    // Now taken, by name and by e-mail.
    const SharedPtr<Answer> again(new Answer());
    EXPECT_EQ(AskCreateAccount(*profile, makeModel("newcomer7", "us", again), again), 100 + Model::kNameTaken);
    // The name is free, so this model gets past the name check to the terms; the used e-mail is
    // found at the creation itself. That is why the first call gives 0 and the second kEmailTaken.
    // For "us" the plain acceptance is enough.
    const SharedPtr<Model> sameMail = makeModel("newcomer8", "us", again);
    sameMail->email = "newcomer7@example.org";
    ASSERT_EQ(AskCreateAccount(*profile, sameMail, again), 0);
    sameMail->termsAccepted = true;
    EXPECT_EQ(AskCreateAccount(*profile, sameMail, again), 100 + Model::kEmailTaken);
}

// The terms cannot be had: the page hears of it and the reporter gets the
// creation step to run again once the problem is resolved.
TEST(AccountCreationIssues, AFailedTermsRequestIsReportedWithItsStepAsRetry)
{
    // This test needs a service with a changed route, so it starts its own and builds the
    // controllers by hand instead of using the fixture. Folder and service are declared first and
    // so are destroyed last, after the controllers that talk to them.
    qeltest::TempDir fixtures;
    std::ifstream in(testing::ResourcesFolder() + "../../../testing/onlineservice/data/routes.txt");
    ASSERT_TRUE(in);
    std::ofstream out(fixtures / "routes.txt");
    // Copies the service's route table line by line and changes one entry, so that the terms page
    // points to a file that is not there. The other routes stay as they were, and the name check
    // before the terms still works.
    for (std::string line; std::getline(in, line);) {
        if (line.find("/ws/TermsOfService") != std::string::npos)
            line = "GET  /ws/TermsOfService    webservice/absent.xml  application/xml 200 public";
        out << line << "\n";
    }
    // Closing writes out what is still buffered. The service started on the next line has to find
    // the complete table.
    out.close();
    testing::TrustedOnlineService service({fixtures.Path()});
    ASSERT_TRUE(service.Valid());
    const SharedPtr<Configuration> configuration(new Configuration());
    service.Configure(*configuration);
    const SharedPtr<Session> session(new Session());
    const SharedPtr<KestoFacade> kesto(new KestoFacade(session, configuration, SharedPtr<DebugOverrides>()));
    const SharedPtr<WebServices> web(new WebServices(session, configuration));
    const SharedPtr<IssueReporter> reporter(
        new IssueReporter(SharedPtr<DebugOverrides>(), SharedPtr<testing::ScriptedTester>(new testing::ScriptedTester())));
    const SharedPtr<Profile> profile(
        new Profile(session, configuration, kesto, web, SharedPtr<FakeStore>(new FakeStore()), reporter));
    const SharedPtr<testing::IssueListener> listener(new testing::IssueListener());
    reporter->issueSignal.Subscribe(listener, &testing::IssueListener::OnIssue);

    using Model = models::CreateAccountModel;
    const SharedPtr<Model> model(new Model());
    // No password or birth date is needed: the test gets no further than the request for the
    // terms, which takes name, country and language.
    model->userName = "newcomer7";
    model->country = "us";
    model->language = "en";
    const SharedPtr<Answer> answer(new Answer());
    model->result.Subscribe(answer, &Answer::Created);
    EXPECT_EQ(AskCreateAccount(*profile, model, answer), 100 + Model::kServiceFailed);
    ASSERT_TRUE(WaitUntil([&] { return !listener->Issues().empty(); }));
    EXPECT_EQ(listener->Issues(), std::vector<int>{IssueReporter::kServiceRequestFailed});

    // The retry runs the same step for the same model.
    answer->Reset();
    // Returns the model to the state it had at the first call, so that the retry goes through the
    // same step again.
    model->SetState(Model::kEditing);
    reporter->RetryAll();
    // The route is still broken, so the retry fails as before. The second issue shows two things:
    // RetryAll resolved the first notice, and a failing retry is reported anew.
    EXPECT_EQ(answer->Wait(), 100 + Model::kServiceFailed);
    ASSERT_TRUE(WaitUntil([&] { return listener->Issues().size() == 2; }));
}

TEST_F(OnlineSessionTest, ATakenNameGetsFreeSuggestions)
{
    const SharedPtr<models::ValidateUsernameModel> name(new models::ValidateUsernameModel());
    name->userName = "player1";
    const SharedPtr<Answer> answer(new Answer());
    name->ResultSignal.Subscribe(answer, &Answer::Username);
    profile->ValidateUsername(name);
    ASSERT_EQ(answer->Wait(), models::ValidateUsernameModel::kTaken);
    // Each suggestion is the wanted name with one character added, and the order is part of what
    // is checked. Suggestions come on the model along with the kTaken answer, so they are read
    // without a further wait.
    ASSERT_EQ(name->suggestions.Count(), 3u);
    EXPECT_EQ(name->suggestions.At(0), String("player11"));
    EXPECT_EQ(name->suggestions.At(1), String("player1_"));
    EXPECT_EQ(name->suggestions.At(2), String("player12"));
}

TEST_F(OnlineSessionTest, DecliningTheTermsReturnsToEditingAtOnce)
{
    using Model = models::CreateAccountModel;
    const SharedPtr<Model> model(new Model());
    // Set before the subscription, so the Answer does not record this change and the one it waits
    // for is the return to editing.
    model->SetState(Model::kTermsShown);
    const SharedPtr<Answer> answer(new Answer());
    model->state.changed.Subscribe(answer, &Answer::State);
    profile->DeclineTos(model);
    // Read straight after the call, without waiting: declining changes the state before DeclineTos
    // returns and does not go through the service. The change signal is then awaited separately.
    EXPECT_EQ(model->GetState(), Model::kEditing);
    EXPECT_EQ(answer->Wait(), Model::kEditing);
}

TEST_F(OnlineSessionTest, VersionBanComesFromTheSatellite)
{
    String url;
    // The version comes first and the product second. The result has three values: 2 for banned, 1
    // for allowed and 0 when the satellite could not be asked. A ban also fills in an address.
    EXPECT_EQ(kesto->IsVersionBanned(5, 17, url), 2);
    EXPECT_FALSE(url.IsEmpty());
    EXPECT_EQ(kesto->IsVersionBanned(4, 17, url), 1);

    // Through the game controller: one answer on the model, a failure
    // only when there is no offline product configuration to fall back on.
    const SharedPtr<Game> game(new Game(session, configuration, kesto, SharedPtr<KestoGameFacade>(),
                                        SharedPtr<TarvoGameFacade>(), SharedPtr<RssFacade>(), {}, SharedPtr<ProductConfiguration>(),
                                        String("/nonexistent/")));
    // Changes the version in the configured product and leaves the rest, because the game
    // controller takes both numbers from the configuration. The answer is 1 for banned, 0 for not
    // banned, and 10 or more for a failure.
    const auto ask = [&](uint32_t version) {
        Configuration::Product product = configuration->GetProduct();
        product.gameVersion = version;
        configuration->SetProduct(product);
        const SharedPtr<models::IsGameVersionBannedModel> model(new models::IsGameVersionBannedModel());
        const SharedPtr<Answer> answer(new Answer());
        model->Result.Subscribe(answer, &Answer::Banned);
        model->Failed.Subscribe(answer, &Answer::BanFailed);
        game->IsGameVersionBanned(model);
        return answer->Wait();
    };
    EXPECT_EQ(ask(5), 1);
    EXPECT_EQ(ask(4), 0);
    // Without a host the satellite cannot be asked. Version 5, banned a moment ago, now gives 0
    // from the facade, and through the controller 10, which is a failure with reason 0.
    configuration->satelliteHost = String();
    EXPECT_EQ(kesto->IsVersionBanned(5, 17, url), 0);
    EXPECT_EQ(ask(5), 10);
    // With an offline configuration folder set, the same unanswered question counts as "not
    // banned" instead of as a failure, so a player without a connection is let through.
    configuration->offlineProductConfigFolder = "/offline/";
    EXPECT_EQ(ask(5), 0);
}

// Storage is granted on the connection of the sign-in, and only while it
// lasts.
TEST_F(OnlineSessionTest, StorageAccessComesOverTheSignedInConnection)
{
    KestoFacade::StorageAccess access;
    EXPECT_EQ(kesto->BlockingGetStorageRequest(17, 3, 10, "00", KestoFacade::kStorageStore, access), KestoFacade::kStorageNotLoggedIn);
    ASSERT_EQ(LogIn("player1", "secret1"), -1);

    // A path is made of user, product and slot: /storage/1001/17/3.savegame is slot 3 of product
    // 17 for user 1001, while a list covers the user's whole folder. A grant stores nothing by
    // itself, so the fetch is refused although a store was granted earlier in the table. The size
    // 64 << 20 is 67108864 bytes, over the service's limit.
    const struct {
        uint32_t operation;
        uint32_t size;
        KestoFacade::StorageResult result;
        const char* method;
        const char* path;
    } cases[] = {
        {KestoFacade::kStorageStore, 10, KestoFacade::kStorageGranted, "PUT", "/storage/1001/17/3.savegame"},
        {KestoFacade::kStorageList, 0, KestoFacade::kStorageGranted, "GET", "/storage/1001/"},
        {KestoFacade::kStorageFetch, 0, KestoFacade::kStorageRefused, "", ""},  // nothing stored yet
        {KestoFacade::kStorageStore, 64u << 20, KestoFacade::kStorageTooLarge, "", ""},
        {0, 0, KestoFacade::kStorageRefused, "", ""},  // in the message, asked by nobody
        {7, 0, KestoFacade::kStorageRefused, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        KestoFacade::StorageAccess granted;
        EXPECT_EQ(kesto->BlockingGetStorageRequest(17, 3, c.size, "d41d8cd98f00b204e9800998ecf8427e", c.operation,
                                                   granted),
                  c.result);
        // For a refusal the table has empty strings, so these two lines also check that a refused
        // request leaves no method or path behind that a caller could use.
        EXPECT_EQ(granted.method, String(c.method));
        EXPECT_EQ(granted.path, String(c.path));
        if (c.result == KestoFacade::kStorageGranted) {
            EXPECT_FALSE(granted.host.IsEmpty());
            // The storage request is tied to the sign-in by a header with the session's current
            // token, ended by a carriage return and a line feed.
            EXPECT_EQ(granted.headerLines, String("token: ") + session->GetToken() + "\r\n");
        }
    }

    profile->LogOut();
    ASSERT_TRUE(WaitUntil([&] { return session->GetAuthenticationState() == Session::kLoggedOut; }));
    EXPECT_EQ(kesto->BlockingGetStorageRequest(17, 3, 10, "00", KestoFacade::kStorageStore, access), KestoFacade::kStorageNotLoggedIn);
}

// A service that closes a satellite connection idle for a second, as the
// real one does after a longer while (during a game, say).
class IdleClosingSessionTest : public OnlineSessionTest {
protected:
    // Starts a service with a one-second idle limit in place of the base fixture's, without the
    // extra fixture files. The teardown is inherited and deletes both objects.
    static void SetUpTestSuite()
    {
        s_fixtures = new qeltest::TempDir();
        s_service = new testing::TrustedOnlineService({s_fixtures->Path()}, {"--satellite-idle-seconds", "1"});
    }
};

// Each request after the service closed the connection is made on a new one,
// signed in again as the session's user; once signed out, nothing is.
TEST_F(IdleClosingSessionTest, AClosedConnectionIsSignedInAgainBeforeTheNextRequest)
{
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    // Two rounds, because the connection made after the first close has to be renewed in turn. The
    // close counter belongs to the service and keeps growing, so round 2 waits until it has
    // reached 2.
    for (int closes = 1; closes <= 2; ++closes) {
        SCOPED_TRACE(closes);
        ASSERT_TRUE(WaitUntil([&] { return s_service->IdleCloses() >= closes; }, 20000));
        KestoFacade::StorageAccess granted;
        EXPECT_EQ(kesto->BlockingGetStorageRequest(17, 3, 10, "d41d8cd98f00b204e9800998ecf8427e",
                                                   KestoFacade::kStorageStore, granted),
                  KestoFacade::kStorageGranted);
        // The path carries user id 1001, which shows that the new connection was signed in as the
        // session's user. The test itself does not sign in a second time.
        EXPECT_EQ(granted.path, String("/storage/1001/17/3.savegame"));
        EXPECT_EQ(granted.method, String("PUT"));
    }
    profile->LogOut();
    ASSERT_TRUE(WaitUntil([&] { return session->GetAuthenticationState() == Session::kLoggedOut; }));
    KestoFacade::StorageAccess access;
    EXPECT_EQ(kesto->BlockingGetStorageRequest(17, 3, 10, "00", KestoFacade::kStorageStore, access),
              KestoFacade::kStorageNotLoggedIn);
}

// The same service handing out an S3-style storage instead of its own.
class S3StorageSessionTest : public OnlineSessionTest {
protected:
    static void SetUpTestSuite()
    {
        s_fixtures = new qeltest::TempDir();
        s_service = new testing::TrustedOnlineService({s_fixtures->Path()}, {"--storage-s3", "127.0.0.1:9000/saves"});
    }
};

TEST_F(S3StorageSessionTest, AccessesNameTheBucketsObjectsAndTheirHeads)
{
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    // Here a path starts with the bucket, and the list is a query with the user's folder as its
    // prefix. The head lines come ready from the service: a store is bound to its length of 10 and
    // to the checksum passed in. Unlike with the service's own storage, a fetch is granted though
    // nothing was stored.
    const struct {
        uint32_t operation;
        uint32_t size;
        const char* method;
        const char* path;
        const char* headers;
    } cases[] = {
        {KestoFacade::kStorageStore, 10, "PUT", "/saves/1001/17/3.savegame",
         "Host: 127.0.0.1:9000\nContent-Length: 10\nContent-MD5: 1B2M2Y8AsgTpgAmY7PhCfg==\n"},
        {KestoFacade::kStorageList, 0, "GET", "/saves?prefix=1001/", "Host: 127.0.0.1:9000\n"},
        {KestoFacade::kStorageFetch, 0, "GET", "/saves/1001/17/3.savegame", "Host: 127.0.0.1:9000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        KestoFacade::StorageAccess granted;
        EXPECT_EQ(kesto->BlockingGetStorageRequest(17, 3, c.size, "1B2M2Y8AsgTpgAmY7PhCfg==", c.operation, granted),
                  KestoFacade::kStorageGranted);
        EXPECT_EQ(granted.method, String(c.method));
        EXPECT_EQ(granted.path, String(c.path));
        EXPECT_EQ(granted.host, String("127.0.0.1:9000"));
        EXPECT_EQ(granted.headerLines, String(c.headers));
    }
}

// Punctuation at the end of a word moves to the front of what already trails it, character by
// character: "x:" with "!" becomes "x" and ":!". It stops at the first character that is not one
// of the movable marks, so "wow!." gives up just its full stop, and the first character stays even
// if it is a mark, which leaves "." of "...". Letters of more than one byte come through whole.
TEST(RssFacadeTest, TrailingPunctuationMovesOutOfTheWord)
{
    const struct {
        const char* word;
        const char* trailing;
        bool moved;
        const char* wordAfter;
        const char* trailingAfter;
    } cases[] = {
        {"word", "", false, "word", ""},
        {"...", "", true, ".", ".."},
        {"a,", "", true, "a", ","},
        {",", "", false, ",", ""},
        {"end.;", "", true, "end", ".;"},
        {"wow!.", "", true, "wow!", "."},
        {"(x).", "", true, "(x)", "."},
        {"x:", "!", true, "x", ":!"},
        {"caf\xC3\xA9.", "", true, "caf\xC3\xA9", "."},
        {"\xC3\xA9?", "", false, "\xC3\xA9?", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Both strings are changed in place, so every case gets fresh ones. When nothing moves
        // they have to come back as they were.
        String word(c.word);
        String trailing(c.trailing);
        EXPECT_EQ(RssFacade::SplitTrailingPunctuation(word, trailing), c.moved);
        EXPECT_EQ(word, String(c.wordAfter));
        EXPECT_EQ(trailing, String(c.trailingAfter));
    }
}

TEST(RssFacadeTest, DescriptionsEscapeMarkupAndLinkAddresses)
{
    // The full stop after the address stays outside the link, the ampersand is escaped in the link
    // target and in the visible text, and markup from the feed is shown as text. In the line
    // below, an address with a javascript scheme does not become a link.
    EXPECT_EQ(RssFacade::FormatDescription("See https://a.test/x?y=1&z=2. <b>now</b>"),
              String("See <a href=\"https://a.test/x?y=1&amp;z=2\">https://a.test/x?y=1&amp;z=2</a>. "
                     "&lt;b&gt;now&lt;/b&gt;"));
    EXPECT_EQ(RssFacade::FormatDescription("javascript:alert(1) \"q\""), String("javascript:alert(1) &quot;q&quot;"));

    const models::NewsDate date = RssFacade::ParseDate("Sat, 26 Dec 2026 10:00:05 GMT");
    EXPECT_EQ(date.Year(), 2026u);
    EXPECT_EQ(date.Month(), 12u);
    EXPECT_EQ(date.Day(), 26u);
    // The key is for ordering, not a count of seconds since some day: a month counts as 31 days
    // (2678400 seconds) and a year as 12 such months (32140800). 31 December comes to 12 * 31 + 31
    // = 403 days, and 1 January of the next year to 372 + 31 + 1 = 404, so the order holds across
    // the turn of the year. A date that cannot be read has the key 0.
    EXPECT_EQ(date.Key(), 2026ull * 32140800 + 12 * 2678400 + 26 * 86400 + 10 * 3600 + 5);
    for (const char* bad : {"", "26 Foo 2026 10:00:00", "yesterday", "32 Dec 2026 10:00:00"})
        EXPECT_EQ(RssFacade::ParseDate(bad).Key(), 0u) << bad;
}

// Notes that the news list was filled; the signal has no value to keep, so an event is enough.
class NewsProbe : public hv::common::IntrusivePtrBase<NewsProbe> {
public:
    void Filled() { done.Set(); }
    hv::common::Event done;
};

// Three sources are configured: an ordinary one, a sticky one on the same feed limited to one
// item, and one with a file address. The result is 3 items: one from the sticky source at the
// front, then the feed's two from the ordinary source, newest first. That is why "Server
// maintenance" appears twice.
TEST_F(OnlineSessionTest, NewsPutsStickySourcesFirstAndNewestFirst)
{
    const String feed("https://127.0.0.1:" + std::to_string(s_service->Port("https")) + "/rss/news.xml");
    Configuration::Product product = configuration->GetProduct();
    Configuration::Product::News maker;
    maker.source = 0;
    maker.urlRoot = feed;
    Configuration::Product::News sticky = maker;
    sticky.source = 2;
    sticky.itemMaxCount = 1;
    Configuration::Product::News refused = maker;
    refused.urlRoot = String("file:///etc/passwd");
    product.news.Add(maker);
    product.news.Add(sticky);
    product.news.Add(refused);
    configuration->SetProduct(product);

    const SharedPtr<RssFacade> rss(new RssFacade(configuration, SharedPtr<DebugOverrides>()));
    const SharedPtr<Game> game(new Game(session, configuration, kesto, SharedPtr<KestoGameFacade>(),
                                        SharedPtr<TarvoGameFacade>(), rss, {}, SharedPtr<ProductConfiguration>(),
                                        String("/nonexistent/")));
    const SharedPtr<models::NewsModel> news(new models::NewsModel());
    const SharedPtr<NewsProbe> probe(new NewsProbe());
    news->Filled.Subscribe(probe, &NewsProbe::Filled);
    // Starts capturing before the request, because the refused address leaves its trace in the log
    // and not in the news model.
    hv::common::testing::LogCapture log;
    game->GetNews(news);
    bool signalled = false;
    probe->done.Wait(kWaitMs, signalled);
    ASSERT_TRUE(signalled);
    ASSERT_EQ(news->items.Count(), 3u);
    EXPECT_EQ(news->items.At(0)->sourceKind, 2);
    EXPECT_EQ(news->items.At(0)->title, String("Server maintenance"));
    EXPECT_EQ(news->items.At(1)->title, String("Server maintenance"));
    EXPECT_EQ(news->items.At(2)->title, String("New rewards"));
    EXPECT_EQ(news->items.At(2)->description, String("Three new frames, in the shop now."));
    // The sticky item stands outside this order, so the dates are compared from the second item
    // on.
    EXPECT_GT(news->items.At(1)->date.Key(), news->items.At(2)->date.Key());
    EXPECT_NE(log.All().find("not an http or https address"), std::string::npos);
}

// The ads of the product with their pictures in the cache, each offer's
// banner size as the service gives it (none means 0); a picture that is no
// web address nor a path on the service's host is never fetched.
TEST_F(OnlineSessionTest, AdsComeWithTheirPicturesOnDisk)
{
    // The cache folder is a setting of the whole process. It is saved here, pointed at a folder
    // local to this test, and put back on the last line, since the local folder is deleted when
    // the test ends.
    const String savedCache = hv::clientbox::SocketFactory::GetInstance().GetCacheFolder();
    qeltest::TempDir cache;
    hv::clientbox::SocketFactory::GetInstance().SetCacheFolder(String((cache.Path() + "/").c_str()));
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    const SharedPtr<AdFacade> facade(new AdFacade(configuration, SharedPtr<DebugOverrides>(), session));
    const SharedPtr<Ad> ad(new Ad(facade, configuration));
    const SharedPtr<models::AdModel> model(new models::AdModel());
    const SharedPtr<Answer> answer(new Answer());
    model->StatusSignal.Subscribe(answer, &Answer::AdStatus);
    ad->GetAd(model);
    ASSERT_EQ(answer->Wait(), models::AdModel::kSuccess);
    ASSERT_EQ(model->offers.Count(), 4u);
    const int sizes[] = {0, 1, 1, 0};
    const char* links[] = {"https://example.org/season-pass", "https://example.org/large",
                           "https://example.org/sky-cape", "https://example.org/weekend"};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model->offers.At(i).bannerSize, sizes[i]);
        EXPECT_EQ(model->offers.At(i).link, String(links[i]));
        EXPECT_TRUE(model->offers.At(i).image.StartsWith(String((cache.Path() + "/").c_str())));
        // Checks the size as well as the place, so that an empty file or a few bytes of an error
        // text do not pass for a picture.
        EXPECT_GT(std::filesystem::file_size(model->offers.At(i).image.ToStdString()), 1000u);
    }

    // The scheme is accepted in either case, and a path with one leading slash is put on the
    // service's host over https. Two leading slashes would name another host, so that form is
    // turned into an empty address, like a file address, a relative path and an empty string.
    const struct {
        const char* image;
        std::string url;
    } pictures[] = {
        {"https://cdn.example.org/a.png", "https://cdn.example.org/a.png"},
        {"HTTP://cdn.example.org/a.png", "HTTP://cdn.example.org/a.png"},
        {"/content/a.png", "https://" + configuration->accountServiceHost.ToStdString() + "/content/a.png"},
        {"//elsewhere.example.org/a.png", ""},
        {"file:///etc/passwd", ""},
        {"content/a.png", ""},
        {"", ""},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.image);
        EXPECT_EQ(facade->PictureUrl(String(p.image)).ToStdString(), p.url);
    }

    // Signed out: the token-bound service refuses and the page hears a failure.
    // The sign-out runs on the profile's worker, the ad on its own.
    profile->LogOut();
    ASSERT_TRUE(WaitUntil([&] { return session->GetAuthenticationState() == Session::kLoggedOut; }));
    const SharedPtr<models::AdModel> refused(new models::AdModel());
    const SharedPtr<Answer> refusal(new Answer());
    refused->StatusSignal.Subscribe(refusal, &Answer::AdStatus);
    ad->GetAd(refused);
    EXPECT_EQ(refusal->Wait(), models::AdModel::kFailed);
    EXPECT_EQ(refused->offers.Count(), 0u);
    hv::clientbox::SocketFactory::GetInstance().SetCacheFolder(savedCache);
}

// A product outside the rewards programme: a failure, and nothing asked.
TEST_F(OnlineSessionTest, RewardsOfAProductWithoutGameCodeFail)
{
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    Configuration::Product product = configuration->GetProduct();
    // A code made of blanks counts as no code at all.
    product.gameCode = "  ";
    configuration->SetProduct(product);
    const SharedPtr<models::RewardsModel> rewards(new models::RewardsModel());
    const SharedPtr<Answer> answer(new Answer());
    rewards->ResultSignal.Subscribe(answer, &Answer::Rewards);
    achievement->GetRewards(rewards);
    EXPECT_EQ(answer->Wait(), models::RewardsModel::kServiceUnavailable);
    EXPECT_EQ(rewards->rewards.Count(), 0u);
}

// The game-to-web pages: none without the product's address; with one, the
// sign-on address carrying the signed-in user and the page to go on to.
TEST_F(OnlineSessionTest, GameToWebPagesGoThroughTheSignOnWithTheUser)
{
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    configuration->gameToWebSignOnUrl = "https://sso.example.org/services/SingleSignOn";
    const SharedPtr<Game2Web> game2Web(new Game2Web(configuration, session, SharedPtr<DebugOverrides>()));
    // The two pages are judged separately. With blanks as their addresses the main page is not
    // shown, while the after-game page is.
    const struct {
        const char* main;
        const char* afterGame;
        bool mainShown;
        bool afterGameShown;
    } cases[] = {
        {"", "", false, false},
        {"  ", " ", false, true},
        {"https://web.example.org/main?a=1&b=2", "https://web.example.org/after", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.main) + "|" + c.afterGame);
        Configuration::Product product = configuration->GetProduct();
        product.gameToWebWebviewUrl = c.main;
        product.afterGameReportGameToWebWebviewUrl = c.afterGame;
        configuration->SetProduct(product);
        String main, after;
        EXPECT_EQ(game2Web->GetMainGame2WebUrl(main), c.mainShown);
        EXPECT_EQ(game2Web->GetAfterGameUrl(after), c.afterGameShown);
        EXPECT_EQ(main.IsEmpty(), !c.mainShown);
        if (!c.mainShown)
            continue;
        const std::string url = main.ToStdString();
        // The address to go on to is encoded, so its own question mark, equals signs and ampersand
        // are not taken for parts of the sign-on address: ?a=1&b=2 becomes %3Fa%3D1%26b%3D2. The
        // token is encoded in the same way.
        const std::string prefix = "https://sso.example.org/services/SingleSignOn?token=" +
                                   WebServices::FormEncode(session->GetToken()).ToStdString() +
                                   "&username=player1&userid=" + std::to_string(session->GetUserId()) +
                                   "&next=https%3A%2F%2Fweb.example.org%2Fmain%3Fa%3D1%26b%3D2&hash=";
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        // What follows the prefix is a hash of 32 characters. Its length is checked here, not its
        // content.
        EXPECT_EQ(url.size(), prefix.size() + 32) << url;
        // Cutting at the question mark leaves an address without token, user or hash.
        EXPECT_EQ(Game2Web::WithoutQuery(main), String("https://sso.example.org/services/SingleSignOn"));
        EXPECT_NE(after.ToStdString().find("&next=https%3A%2F%2Fweb.example.org%2Fafter&hash="), std::string::npos);
    }
}

} // namespace
} // namespace launcher::controllers

namespace launcher::controllers {
namespace {

// player2's purchases in the demo game's shop, in order: each answer, the
// reward's flag and the units left after it.
TEST_F(OnlineSessionTest, PurchasesGetOneAnswerAndOnlyTheServicesReceiptCountsAsBought)
{
    ASSERT_EQ(LogIn("player2", "secret2"), -1);
    const SharedPtr<models::GamesModel> games(new models::GamesModel());
    games->platformCode = "PC";
    const SharedPtr<Answer> gamesAnswer(new Answer());
    games->ResultSignal.Subscribe(gamesAnswer, &Answer::Games);
    achievement->GetGames(games);
    ASSERT_EQ(gamesAnswer->Wait(), models::GamesModel::kSuccess);
    ASSERT_EQ(games->games.Count(), 4u);
    const struct {
        const char* code;
        bool owned;
    } expectedGames[] = {{"QELD", true}, {"TOLM", true}, {"EMBR", false}, {"ISLE", false}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(games->games.At(i)->code, String(expectedGames[i].code));
        EXPECT_EQ(games->games.At(i)->owned, expectedGames[i].owned);
        EXPECT_EQ(games->games.At(i)->platformCode, String("PC"));
    }
    // The pack shots follow the answer, downloaded.
    ASSERT_TRUE(WaitUntil([&] { return !games->games.At(3)->packShot.Get().IsEmpty(); }, kWaitMs));
    EXPECT_TRUE(std::filesystem::is_regular_file(games->games.At(3)->packShot.Get().ToStdString()));

    // Uses EXPECT where the tests use ASSERT, because a fatal GoogleTest assertion cannot stand in
    // a function that returns a value. On a failed request the caller gets the model as it is, and
    // its own count check stops the test.
    const auto rewardsOf = [&](const char* game) {
        const SharedPtr<models::RewardsModel> rewards(new models::RewardsModel());
        rewards->productCode = game;
        rewards->platformCode = "PC";
        const SharedPtr<Answer> answer(new Answer());
        rewards->ResultSignal.Subscribe(answer, &Answer::Rewards);
        achievement->GetRewards(rewards);
        EXPECT_EQ(answer->Wait(), models::RewardsModel::kSuccess);
        return rewards;
    };
    const SharedPtr<models::RewardsModel> shop = rewardsOf("QELD");
    ASSERT_EQ(shop->rewards.Count(), 4u);
    // Returns the shop's own model and not a copy, so a purchase in one step is known to a later
    // step that looks up the same code. For an unknown code a blank model comes back instead of a
    // null pointer.
    const auto reward = [&](const char* code) {
        for (uint32_t i = 0; i < shop->rewards.Count(); ++i) {
            if (shop->rewards.At(i)->code == String(code))
                return shop->rewards.At(i);
        }
        return SharedPtr<models::RewardModel>(new models::RewardModel());
    };
    // Nothing bought yet: no download is named.
    EXPECT_TRUE(reward("D2")->downloadUrl.IsEmpty());
    // A copy that does not know it was bought asks the service.
    const auto unaware = [&](const char* code) {
        // Everything the purchase needs is copied, but the purchased flag stays unset. With the
        // flag the controller would answer by itself, and the service's own answer would go
        // untested.
        const SharedPtr<models::RewardModel> copy(new models::RewardModel());
        const SharedPtr<models::RewardModel> known = reward(code);
        copy->code = known->code;
        copy->gameCode = known->gameCode;
        copy->platformCode = known->platformCode;
        copy->value = known->value;
        return copy;
    };

    // This model is shared by several steps and follows the wallet: 250 units, 50 after D2 at 200,
    // 10 after D4 at 40.
    const SharedPtr<models::BalanceModel> balance(new models::BalanceModel());
    uint32_t units = 0;
    ASSERT_EQ(Balance(units), models::BalanceModel::kSuccess);
    ASSERT_EQ(units, 250u);
    balance->balance.Set(units);
    // Claims more than the wallet has, so D1 gets past the launcher's own check and the service
    // has to refuse it. It is then read again and holds 50, still enough for the later step with
    // D4 at 40.
    const SharedPtr<models::BalanceModel> stale(new models::BalanceModel());
    stale->balance.Set(1000);
    // A second inflated balance is needed because the stale one has been corrected to 10 by the
    // time the unknown reward is tried, and a price above that would be refused before the service
    // was asked.
    const SharedPtr<models::BalanceModel> far(new models::BalanceModel());
    far->balance.Set(1000);
    const SharedPtr<models::RewardModel> unknown = unaware("D1");
    // Keeps D1's price and game and changes just the code, so the code is the one thing the
    // service can object to.
    unknown->code = "ZZ";

    const struct {
        SharedPtr<models::RewardModel> reward;
        SharedPtr<models::BalanceModel> balance;
        models::BuyRewardModel::Result result;
        bool download;  // the answer names the wallpaper
        uint32_t unitsAfter;
    } steps[] = {
        {reward("D2"), balance, models::BuyRewardModel::kBought, true, 50},
        // Bought before: answered without asking, with its download.
        {reward("D2"), balance, models::BuyRewardModel::kAlreadyBought, true, 50},
        // Too dear for what the user has: refused before asking.
        {reward("D1"), balance, models::BuyRewardModel::kInsufficientUnits, false, 50},
        // A balance that says more than the service knows: the service
        // refuses.
        {reward("D1"), stale, models::BuyRewardModel::kInsufficientUnits, false, 50},
        {reward("D4"), balance, models::BuyRewardModel::kBought, false, 10},
        {unaware("D4"), stale, models::BuyRewardModel::kAlreadyBought, false, 10},
        // A reward the service does not know is no purchase.
        {unknown, far, models::BuyRewardModel::kServiceUnavailable, false, 10},
    };
    // The steps build on one another: each depends on the wallet and the flags left by those
    // before it, so they cannot be reordered or run singly. For the same reason a wrong answer
    // ends the test at once.
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const auto& step = steps[i];
        const SharedPtr<models::BuyRewardModel> purchase(new models::BuyRewardModel());
        purchase->reward = step.reward;
        purchase->balance = step.balance;
        const SharedPtr<Answer> answer(new Answer());
        purchase->ResultSignal.Subscribe(answer, &Answer::Bought);
        achievement->BuyReward(purchase);
        ASSERT_EQ(answer->Wait(), step.result);
        const bool bought =
            step.result == models::BuyRewardModel::kBought || step.result == models::BuyRewardModel::kAlreadyBought;
        EXPECT_EQ(step.reward->purchased.Get(), bought);
        EXPECT_EQ(purchase->address.ToStdString().ends_with("/content/shop/wallpaper_qeld.png"), step.download)
            << purchase->address.ToStdString();
        ASSERT_EQ(Balance(units), models::BalanceModel::kSuccess);
        EXPECT_EQ(units, step.unitsAfter);
        // Whatever the service answered, the balance given is its own
        // afterwards: a stale one is read again on either fault.
        if (step.result != models::BuyRewardModel::kServiceUnavailable) {
            EXPECT_TRUE(WaitUntil([&] { return step.balance->balance.Get() == step.unitsAfter; }))
                << step.balance->balance.Get();
        }
        // Gives a second answer the time to arrive before the count is compared with 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(answer->answers.load(), 1);
    }
    // A new list knows what was bought and where its download is.
    const SharedPtr<models::RewardsModel> again = rewardsOf("QELD");
    ASSERT_EQ(again->rewards.Count(), 4u);
    for (uint32_t i = 0; i < again->rewards.Count(); ++i) {
        const models::RewardModel& r = *again->rewards.At(i);
        const bool mine = r.code == String("D2") || r.code == String("D4");
        EXPECT_EQ(r.purchased.Get(), mine) << r.code.ToStdString();
        // Two rewards were bought, but D2 is the one with a download, so D4 has to show as
        // purchased and still have no address.
        EXPECT_EQ(r.downloadUrl.IsEmpty(), r.code != String("D2")) << r.code.ToStdString();
    }

    // No answer at all is a network issue, never a purchase.
    configuration->accountServiceHost = "127.0.0.1:1";
    const SharedPtr<models::RewardModel> offline = unaware("D1");
    const SharedPtr<models::BuyRewardModel> purchase(new models::BuyRewardModel());
    purchase->reward = offline;
    // This balance has to cover the price of D1. With too small a balance the purchase would be
    // refused before any request, and the missing service would go unnoticed.
    purchase->balance = far;
    const SharedPtr<Answer> answer(new Answer());
    purchase->ResultSignal.Subscribe(answer, &Answer::Bought);
    achievement->BuyReward(purchase);
    EXPECT_EQ(answer->Wait(), models::BuyRewardModel::kNetworkIssue);
    EXPECT_FALSE(offline->purchased.Get());
}

} // namespace
} // namespace launcher::controllers

namespace launcher::controllers {
namespace {

// A refused token holds the purchase until the sign-in is renewed; then it
// is asked again and answered once.
TEST_F(OnlineSessionTest, APurchaseRefusedForItsTokenIsAnsweredOnceAfterTheRenewal)
{
    const SharedPtr<testing::IssueListener> listener(new testing::IssueListener());
    reporter->issueSignal.Subscribe(listener, &testing::IssueListener::OnIssue);
    // The service lives for the whole suite and the purchases test spends
    // the second player's wallet: this one buys with the first player's.
    ASSERT_EQ(LogIn("player1", "secret1"), -1);
    const String token = session->GetToken();
    session->LogIn(String("expired"), session->GetUserId());
    // Built by hand instead of fetched, as the list request would be refused for its token too.
    // The code and price are those of a reward in the QELD shop.
    const SharedPtr<models::RewardModel> reward(new models::RewardModel());
    reward->code = "D4";
    reward->gameCode = "QELD";
    reward->platformCode = "PC";
    reward->value = 40;
    const SharedPtr<models::BalanceModel> balance(new models::BalanceModel());
    balance->balance.Set(250);
    const SharedPtr<models::BuyRewardModel> purchase(new models::BuyRewardModel());
    purchase->reward = reward;
    purchase->balance = balance;
    const SharedPtr<Answer> answer(new Answer());
    purchase->ResultSignal.Subscribe(answer, &Answer::Bought);
    achievement->BuyReward(purchase);
    ASSERT_TRUE(WaitUntil([&] { return listener->Issues().size() == 1u; }));
    EXPECT_EQ(listener->Issues().back(), IssueReporter::kTokenExpired);
    // Unlike the balance, actions and rewards requests, which answer with a failure and then again
    // after the retry, a purchase held for its token gives no answer yet. The pause makes sure
    // that none is merely late.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(answer->answers.load(), 0);
    EXPECT_FALSE(reward->purchased.Get());

    session->LogIn(token, session->GetUserId());
    reporter->RetryAll();
    // No reset is needed before this wait, because nothing has been answered so far. The first
    // answer is already the final one.
    EXPECT_EQ(answer->Wait(), models::BuyRewardModel::kBought);
    EXPECT_TRUE(reward->purchased.Get());
    // The first player's 250 units less the price of 40.
    EXPECT_EQ(balance->balance.Get(), 210u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(answer->answers.load(), 1);
}

} // namespace
} // namespace launcher::controllers
