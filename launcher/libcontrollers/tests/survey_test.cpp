#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "hv/common/Functor.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/SignalLoop.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/Session.h"
#include "launcher/controllers/Survey.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace launcher::controllers {
namespace {

using hv::common::SharedPtr;
using hv::common::String;

// One stored survey as the format lays it out: field 1 of the store holding
// field 1 (the address) and field 2 (the status) of a survey.
std::string SurveyBytes(const std::string& url, int status, const std::string& extra = "")
{
    std::string survey = "\x0A" + std::string(1, static_cast<char>(url.size())) + url;
    if (status >= 0)
        survey += "\x10" + std::string(1, static_cast<char>(status));
    survey += extra;
    return "\x0A" + std::string(1, static_cast<char>(survey.size())) + survey;
}

class SurveyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configuration->languageCode = String("en-US");
        SetAddress("https://surveys.example/game");
    }
    void SetAddress(const std::string& address)
    {
        Configuration::Product product = configuration->GetProduct();
        product.surveyUrl = String(address);
        configuration->SetProduct(product);
    }
    SharedPtr<Survey> Load()
    {
        const SharedPtr<Survey> survey(new Survey(SharedPtr<Session>(), configuration, overrides));
        survey->OnSurveysFolderChanged(String(folder.Path() + "user"));
        return survey;
    }
    std::string StorePath() const { return folder.Path() + "user/surveys.store"; }
    std::string Stored() const
    {
        std::ifstream in(StorePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Store(const std::string& bytes) const
    {
        std::filesystem::create_directories(folder.Path() + "user");
        std::ofstream(StorePath(), std::ios::binary) << bytes;
    }

    hv::common::testing::TempFolder folder;
    SharedPtr<Configuration> configuration{new Configuration()};
    SharedPtr<DebugOverrides> overrides{new DebugOverrides(String(folder.Path() + "overrides.yml"))};
};

const std::string kAddress = "https://surveys.example/game?lang=en-US";

TEST_F(SurveyStoreTest, ANewAddressIsStoredAsNewInTheFilesLayout)
{
    const SharedPtr<Survey> survey = Load();
    String url;
    EXPECT_EQ(survey->GetSurvey(url), Survey::kNew);
    EXPECT_EQ(url.ToStdString(), kAddress);
    EXPECT_EQ(Stored(), SurveyBytes(kAddress, 1));
    std::filesystem::remove(StorePath());
    EXPECT_EQ(survey->GetSurvey(url), Survey::kNew);
    EXPECT_FALSE(std::filesystem::exists(StorePath())) << "a known address saves nothing";
}

TEST_F(SurveyStoreTest, AddressesTakeTheLanguageAsAQueryParameter)
{
    struct Case {
        const char* configured;
        const char* offered;  // null: no survey
    };
    const Case cases[] = {
        {"", nullptr},
        {"   ", nullptr},
        {"https://s.example/a", "https://s.example/a?lang=en-US"},
        {"https://s.example/a?id=7", "https://s.example/a?id=7&lang=en-US"},
    };
    for (const Case& c : cases) {
        SetAddress(c.configured);
        String url("untouched");
        const int32_t status = Load()->GetSurvey(url);
        if (c.offered == nullptr) {
            EXPECT_EQ(status, Survey::kNone) << c.configured;
            EXPECT_EQ(url.ToStdString(), "untouched");
        } else {
            EXPECT_EQ(url.ToStdString(), c.offered);
        }
    }
}

TEST_F(SurveyStoreTest, StatusesSurviveTheNextSignInAndFirstEntriesAnswer)
{
    Store(SurveyBytes(kAddress, 3) + SurveyBytes(kAddress, 2) + SurveyBytes("https://other?lang=de-DE", 4));
    SharedPtr<Survey> survey = Load();
    String url;
    EXPECT_EQ(survey->GetSurvey(url), Survey::kSkipped);
    survey->SetSurveyStatus(url, Survey::kPostponed);
    EXPECT_EQ(Stored(), SurveyBytes(kAddress, 4) + SurveyBytes(kAddress, 2) + SurveyBytes("https://other?lang=de-DE", 4));
    survey = Load();
    EXPECT_EQ(survey->GetSurvey(url), Survey::kPostponed);
}

TEST_F(SurveyStoreTest, FieldsTheSchemaDoesNotKnowAreWrittenBack)
{
    // Field 3 of the survey, a varint of 9.
    Store(SurveyBytes(kAddress, 1, "\x18\x09"));
    const SharedPtr<Survey> survey = Load();
    survey->SetSurveyStatus(String(kAddress), Survey::kCompleted);
    EXPECT_EQ(Stored(), SurveyBytes(kAddress, 2, "\x18\x09"));
}

TEST_F(SurveyStoreTest, ABrokenStoreIsLoggedAndStartsEmpty)
{
    for (const std::string& bytes : {SurveyBytes(kAddress, -1), std::string("\x0A\x7F\x0A", 3)}) {
        Store(bytes);
        hv::common::testing::LogCapture log;
        const SharedPtr<Survey> survey = Load();
        EXPECT_NE(log.All().find("Failed to read store file " + StorePath()), std::string::npos);
        String url;
        EXPECT_EQ(survey->GetSurvey(url), Survey::kNew);
        EXPECT_EQ(Stored(), SurveyBytes(kAddress, 1));
    }
}

TEST_F(SurveyStoreTest, AnAddressNotInTheStoreAnswersNoneAndKeepsNothing)
{
    const SharedPtr<Survey> survey = Load();
    hv::common::testing::LogCapture log;
    EXPECT_EQ(survey->GetSurveyStatus(String("https://gone")), Survey::kNone);
    survey->SetSurveyStatus(String("https://gone"), Survey::kCompleted);
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
    EXPECT_NE(log.All().find("No stored survey for https://gone"), std::string::npos);
}

TEST_F(SurveyStoreTest, DebugSwitchesReplaceTheAddressTheLastOneWinning)
{
    configuration->testSurveyUrl1 = String("https://uat.example/s");
    overrides->SetEnabled(true);
    overrides->SetBool(18, true);
    String url;
    Load()->GetSurvey(url);
    EXPECT_EQ(url.ToStdString(), "https://uat.example/s?lang=en-US");
    overrides->SetString(2, String("https://mine.example/s"));
    overrides->SetBool(20, true);
    Load()->GetSurvey(url);
    EXPECT_EQ(url.ToStdString(), "https://mine.example/s?lang=en-US");
}

// The session's announcements come over the signal loop.
bool DrainSignalLoop()
{
    const auto done = std::make_shared<std::atomic<bool>>(false);
    hv::common::SignalLoop::GetInstance().Post(hv::common::MakeFunctor([done] { done->store(true); }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done->load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done->load();
}

// Each user keeps a store of their own in the surveys folder of the data
// folder, loaded at the sign-in; signed out, nothing is kept anywhere.
TEST_F(SurveyStoreTest, EachSignInLoadsThatUsersStoreAndTheSignOutKeepsNothing)
{
    const SharedPtr<Session> session(new Session());
    const std::string base = folder.Path() + "surveys/";
    session->SetSurveysStorageFolder(String(base));
    const SharedPtr<Survey> survey(new Survey(session, configuration, overrides));
    const auto signIn = [&](const char* name) {
        Session::UserInfo user;
        user.userName = String(name);
        session->SetUserInfo(user);
        session->LogIn(String("token"), 1);
        ASSERT_TRUE(DrainSignalLoop());
    };
    // The user folders as the savegame store names them: Base64 of the
    // lower-case name.
    const std::string first = base + "cGxheWVyMQ==/surveys.store";
    const std::string second = base + "cGxheWVyMg==/surveys.store";
    String url;
    signIn("Player1");
    EXPECT_EQ(session->surveysFolder.Get().ToStdString(), base + "cGxheWVyMQ==");
    ASSERT_EQ(survey->GetSurvey(url), Survey::kNew);
    survey->SetSurveyStatus(url, Survey::kSkipped);
    ASSERT_TRUE(std::filesystem::exists(first));

    session->LogOut();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_TRUE(session->surveysFolder.Get().IsEmpty());
    EXPECT_EQ(survey->GetSurveyStatus(url), Survey::kNone) << "the signed-out user's store stays loaded";
    survey->SetSurveyStatus(url, Survey::kCompleted);
    String signedOut;
    survey->GetSurvey(signedOut);
    EXPECT_FALSE(std::filesystem::exists("/surveys.store")) << "an empty folder names the root";

    signIn("player2");
    EXPECT_EQ(survey->GetSurvey(url), Survey::kNew);
    EXPECT_TRUE(std::filesystem::exists(second));
    signIn("player1");
    EXPECT_EQ(survey->GetSurvey(url), Survey::kSkipped);
}

// The announcements may reach a controller that is gone.
TEST_F(SurveyStoreTest, AnnouncementsOutliveTheController)
{
    const SharedPtr<Session> session(new Session());
    session->SetSurveysStorageFolder(String(folder.Path() + "surveys/"));
    SharedPtr<Survey> survey(new Survey(session, configuration, overrides));
    Session::UserInfo user;
    user.userName = String("player1");
    session->SetUserInfo(user);
    session->LogIn(String("token"), 1);
    survey.Reset();
    EXPECT_TRUE(DrainSignalLoop());
}

} // namespace
} // namespace launcher::controllers
