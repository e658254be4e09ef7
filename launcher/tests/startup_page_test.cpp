// The start-up page's wait for its two patch runs, with models driven by
// the test as the runs would drive them, and the patch page it shows them
// on (offscreen).

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/models/PatchModel.h"
#include "launcher/views/PatchViewQt.h"
#include "launcher/views/StartUpViewQt.h"
#include "launcher/widgets/Labels.h"
#include "qt_test_app.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::models::PatchModel;

struct Step {
    // Applied in order, one every few milliseconds.
    PatchModel* model;
    PatchModel::PatchType type;
    float progress;
};

// Runs the wait against the steps and answers the relaunch decision and
// every progress shown.
bool Wait(PatchModel& launcher, PatchModel& product, const std::vector<Step>& steps, std::vector<float>& shown)
{
    std::thread runs([&] {
        for (const Step& step : steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            // The kind first: a poll between the two writes must not see the
            // old kind with the new progress (downloading at 1.0).
            step.model->SetPatchType(step.type);
            step.model->SetProgress(step.progress);
        }
    });
    std::mutex lock;
    const bool relaunch = launcher::StartUpViewQt::WaitForPatchRuns(
        launcher, product,
        [&](float progress) {
            std::lock_guard<std::mutex> guard(lock);
            shown.push_back(progress);
        },
        5);
    runs.join();
    return relaunch;
}

TEST(StartUpPatchRuns, OnlyTheLaunchersOwnPatchAsksForARelaunch)
{
    struct Case {
        PatchModel::PatchType launcher;
        PatchModel::PatchType product;
        bool relaunch;
    };
    const Case cases[] = {
        {PatchModel::kUpToDate, PatchModel::kPatched, false}, {PatchModel::kPatched, PatchModel::kFailed, true},
        {PatchModel::kPatched, PatchModel::kUpToDate, true},  {PatchModel::kFailed, PatchModel::kPatched, false},
        {PatchModel::kFailed, PatchModel::kFailed, false},    {PatchModel::kUpToDate, PatchModel::kUpToDate, false},
    };
    for (const Case& c : cases) {
        const SharedPtr<PatchModel> launcherModel(new PatchModel());
        const SharedPtr<PatchModel> productModel(new PatchModel());
        PatchModel& launcherRun = *launcherModel;
        PatchModel& productRun = *productModel;
        std::vector<float> shown;
        EXPECT_EQ(Wait(launcherRun, productRun,
                       {{&launcherRun, PatchModel::kDownloading, 0.5f}, {&productRun, c.product, 1.0f},
                        {&launcherRun, c.launcher, 1.0f}},
                       shown),
                  c.relaunch)
            << c.launcher << " " << c.product;
    }
}

TEST(StartUpPatchRuns, TheProgressShownIsTheProductOfBothRuns)
{
    const SharedPtr<PatchModel> launcherModel(new PatchModel());
    const SharedPtr<PatchModel> productModel(new PatchModel());
    PatchModel& launcherRun = *launcherModel;
    PatchModel& productRun = *productModel;
    std::vector<float> shown;
    // The product still checks (progress 0) while the launcher downloads:
    // 0 is shown; then the launcher ends early and the product's own
    // progress is shown unchanged.
    Wait(launcherRun, productRun,
         {{&launcherRun, PatchModel::kDownloading, 0.5f},
          {&launcherRun, PatchModel::kDownloading, 0.6f},
          {&launcherRun, PatchModel::kUpToDate, 1.0f},
          {&productRun, PatchModel::kDownloading, 0.25f},
          {&productRun, PatchModel::kDownloading, 0.75f},
          {&productRun, PatchModel::kPatched, 1.0f}},
         shown);
    ASSERT_FALSE(shown.empty());
    bool sawZero = false;
    bool sawQuarter = false;
    for (const float p : shown) {
        sawZero = sawZero || p == 0.0f;
        sawQuarter = sawQuarter || p == 0.25f;
        EXPECT_TRUE(p == 0.0f || p == 0.25f || p == 0.75f) << p;
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawQuarter);
}

TEST(StartUpPatchRuns, NothingIsShownWhileNeitherRunDownloads)
{
    const SharedPtr<PatchModel> launcherModel(new PatchModel());
    const SharedPtr<PatchModel> productModel(new PatchModel());
    PatchModel& launcherRun = *launcherModel;
    PatchModel& productRun = *productModel;
    std::vector<float> shown;
    Wait(launcherRun, productRun,
         {{&launcherRun, PatchModel::kChecking, 0.0f}, {&launcherRun, PatchModel::kUpToDate, 1.0f},
          {&productRun, PatchModel::kFailed, 1.0f}},
         shown);
    EXPECT_TRUE(shown.empty());
}

class PatchPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { launcher::testing::EnsureTestApplication(); }

    void Build()
    {
        page = SharedPtr<launcher::PatchViewQt>(new launcher::PatchViewQt(configuration));
        holder.resize(600, 360);
        page->CreateWidget(&holder);
    }
    template <typename T>
    T* Find(const char* name) const
    {
        return holder.findChild<T*>(QString::fromLatin1(name));
    }
    void SetSplash(const char* image)
    {
        launcher::controllers::Configuration::Product product = configuration->GetProduct();
        product.splashImage = String(image);
        configuration->SetProduct(product);
    }

    SharedPtr<launcher::controllers::Configuration> configuration{new launcher::controllers::Configuration()};
    SharedPtr<launcher::PatchViewQt> page;
    QWidget holder;
};

TEST_F(PatchPage, TheTreeCarriesTheNamesTheStyleSheetsUse)
{
    Build();
    for (const char* name : {"PatchView", "myPatchViewBackground", "myHeader", "myMiddle", "mySplashBackground",
                             "mySplashBody", "myProgressWidget", "mySplashBottomWidget", "myInfoLabel"})
        EXPECT_NE(Find<QWidget>(name), nullptr) << name;
    EXPECT_NE(Find<launcher::widgets::LoadingLabel>("myProgressCircle"), nullptr);
    EXPECT_NE(Find<launcher::widgets::AnimatedWidget>("myProgressWidget"), nullptr);
    EXPECT_EQ(Find<QLabel>("myInfoLabel")->text(), QStringLiteral("PatchView.InfoLabel.CheckingForUpdate"));
    page->ShowPatchingText();
    EXPECT_EQ(Find<QLabel>("myInfoLabel")->text(), QStringLiteral("PatchView.InfoLabel.Patch"));
}

TEST_F(PatchPage, HeadersSwapAndTheSplashComesFromTheProductWhenItIsSafe)
{
    Build();
    page->UseMiniHeader();
    EXPECT_TRUE(Find<QWidget>("myHeader")->styleSheet().contains(QStringLiteral(":/background/miniheader")));
    page->UseFullHeader();
    EXPECT_TRUE(Find<QWidget>("myHeader")->styleSheet().contains(QStringLiteral(":/background/header)")));
    const QString defaultSplash = Find<QWidget>("mySplashBody")->styleSheet();
    struct Case {
        const char* image;
        bool replaces;
    };
    for (const Case& c : {Case{"   ", false}, Case{"", false}, Case{"/p/splash one.png", true},
                          Case{"/p/x\"); background: red; (\"", false}}) {
        Find<QWidget>("mySplashBody")->setStyleSheet(defaultSplash);
        SetSplash(c.image);
        page->PrepareToShow();
        const QString sheet = Find<QWidget>("mySplashBody")->styleSheet();
        EXPECT_EQ(sheet != defaultSplash, c.replaces) << c.image;
        if (c.replaces) {
            EXPECT_EQ(sheet, QStringLiteral("QWidget#mySplashBody{background-image: url(\"%1\")}").arg(c.image));
        }
    }
}

TEST_F(PatchPage, ProgressDarkensItsShareOfTheOverlay)
{
    Build();
    auto* overlay = Find<launcher::widgets::AnimatedWidget>("myProgressWidget");
    overlay->resize(200, 100);
    const auto darkColumns = [&](float fraction) {
        page->SetProgress(fraction);
        QImage image(overlay->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        overlay->render(&image);
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, 50)) < 200 ? 1 : 0;
        return dark;
    };
    EXPECT_EQ(darkColumns(0.0f), 0);
    EXPECT_NEAR(darkColumns(0.5f), 100, 1);
    EXPECT_EQ(darkColumns(1.0f), 200);
}

} // namespace
