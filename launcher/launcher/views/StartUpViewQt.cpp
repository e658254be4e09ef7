/*
 * Drives the first window as a chain in which one answer triggers the next step: the splash read
 * leads to the version-ban check, that to the patch job on the pool's worker, and that to the
 * configuration read or a relaunch. The answers arrive as signals of the models made in the
 * constructor. Those that end in widget calls pass through InGuiWhileRunning, which runs the body
 * on the GUI thread and skips it after Stop. Notices and settings are pages of one stack over the
 * patch page, and OK on the network notice enters the chain again at the ban check.
 */
#include "launcher/views/StartUpViewQt.h"

#include <chrono>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "hv/common/Functor.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/PatchDownloader.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/LauncherStyle.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/utils/win/PlatformUtils.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::SharedPtr;
using hv::common::String;
using models::PatchModel;
using utils::Tr;

namespace {

// Translation context handed to Tr together with the text keys of the message boxes below.
constexpr const char* kContext = "StartUpView";

// Debug switches the page reads itself.
constexpr uint32_t kSimulatePatching = 0;
// Makes PatchJob skip both patch runs; the product configuration is still read afterwards.
constexpr uint32_t kLoginWithoutInternet = 32;

} // namespace

// The splash and the full configuration are read into two separate models, because Start ties
// different handlers to their Done and Failed signals. With one shared model, the splash answer
// would also fire the handler that finishes start-up.
StartUpViewQt::StartUpViewQt(SharedPtr<controllers::Configuration> configuration, SharedPtr<controllers::Game> game,
                             SharedPtr<controllers::InstalledFiles> installedFiles,
                             SharedPtr<controllers::DebugOverrides> debugOverrides, SharedPtr<PatchViewQt> patch,
                             SharedPtr<NetworkIssueViewQt> networkIssue,
                             SharedPtr<ServiceUnavailableViewQt> serviceUnavailable,
                             SharedPtr<SettingsViewQt> settings, SharedPtr<FrameViewQt> frame)
    : m_configuration(std::move(configuration)),
      m_game(std::move(game)),
      m_installedFiles(std::move(installedFiles)),
      m_debugOverrides(std::move(debugOverrides)),
      m_patch(std::move(patch)),
      m_networkIssue(std::move(networkIssue)),
      m_serviceUnavailable(std::move(serviceUnavailable)),
      m_settings(std::move(settings)),
      m_frame(std::move(frame)),
      m_fullRead(new models::ProductConfigurationModel()),
      m_splashRead(new models::ProductConfigurationModel()),
      m_ban(new models::IsGameVersionBannedModel())
{
}

// The last reference may be dropped on a thread other than the GUI thread, where widgets must not
// be destroyed, so the window's deletion is handed over. It has no parent widget that would delete
// it.
StartUpViewQt::~StartUpViewQt()
{
    m_pool.SignalStop();
    utils::DeleteInGuiThread(m_window);
}

void StartUpViewQt::Start()
{
    HV_ASSERT(utils::IsGuiThread());
    if (!m_subscribed) {
        // Here, not in the constructor: a weak pointer needs the owner's
        // shared pointer to exist.
        m_subscribed = true;
        const SharedPtr<StartUpViewQt> self = GetSharedPtr();
        m_splashRead->Done.Subscribe(self, &StartUpViewQt::OnSplashImageRead);
        m_splashRead->Failed.Subscribe(self, &StartUpViewQt::OnSplashImageReadFailed);
        m_fullRead->Done.Subscribe(self, &StartUpViewQt::OnProductConfigurationRead);
        m_fullRead->Failed.Subscribe(self, &StartUpViewQt::OnProductConfigurationFailed);
        m_ban->Result.Subscribe(self, &StartUpViewQt::OnVersionBanResult);
        m_ban->Failed.Subscribe(self, &StartUpViewQt::OnVersionBanFailed);
        m_networkIssue->OkClicked.Subscribe(self, &StartUpViewQt::OnNetworkIssueOk);
        m_networkIssue->SettingsClicked.Subscribe(self, &StartUpViewQt::OnNetworkIssueSettings);
        m_serviceUnavailable->OkClicked.Subscribe(self, &StartUpViewQt::OnServiceUnavailableOk);
        m_settings->Closed.Subscribe(self, &StartUpViewQt::OnSettingsClosed);
        m_frame->MinimizeClicked.Subscribe(self, &StartUpViewQt::OnFrameMinimize);
        m_frame->QuitClicked.Subscribe(self, &StartUpViewQt::OnFrameQuit);
    }
    // A repeated call ends here while the window exists, so neither the window nor the splash read
    // is started twice.
    if (m_window != nullptr)
        return;
    CreateWindow();
    m_frame->HideHeader();
    m_patch->PrepareToShow();
    // Up at once with the default splash; the product's follows when read.
    m_window->show();
    // Comes last because its answer sets off the rest of the chain: the handlers must be
    // subscribed by then, and they use m_window without a null check.
    m_game->ReadSplashImage(m_splashRead);
}

void StartUpViewQt::CreateWindow()
{
    m_window = new QWidget(nullptr, Qt::FramelessWindowHint);
    m_window->setObjectName(QStringLiteral("StartUpWindow"));
    // Held once, not copied per event: copying a weak pointer locks it, and
    // the copy could end up the view's last holder inside the window's paint.
    const auto view = std::make_shared<const hv::common::WeakPtr<StartUpViewQt>>(GetSharedPtr());
    // A window gets many paint events; the flag kept inside the mutable lambda lets just the first
    // one through, so WindowPainted is emitted at most once per window.
    new utils::EventWatcher(m_window, [view, painted = false](QEvent* event) mutable {
        if (event->type() != QEvent::Paint || painted)
            return;
        painted = true;
        // After the paint has gone out, not inside it; the application as
        // the context, since the view may end the window from this call.
        QTimer::singleShot(0, QCoreApplication::instance(), [view] {
            const SharedPtr<StartUpViewQt> self = view->Lock();
            if (self && !self->m_stopped)
                self->WindowPainted.Emit();
        });
    });
    m_window->setContentsMargins(0, 0, 0, 0);
    m_window->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    LauncherStyle::ApplyStyleSheet(m_window);
    m_grid = new QGridLayout(m_window);
    m_grid->setContentsMargins(0, 0, 0, 0);
    QWidget* frame = m_frame->CreateWidget(m_window);
    m_grid->addWidget(frame, 0, 0);
    // Made inside the frame's content widget, where the grid puts it: moved
    // there from the frame page, the whole page would be styled again.
    QGridLayout* content = m_frame->GetFrameLayout();
    content->addWidget(m_patch->CreateWidget(content->parentWidget()), 0, 0);
    // The stack goes into the same grid cell as the patch page, so a notice takes that page's
    // place on screen while the patch page stays built underneath.
    m_stack = new StackWidget(frame, true);
    m_frame->GetFrameLayout()->addWidget(m_stack, 0, 0);
    m_window->setWindowTitle(Tr("AllViews", "AllViews.WindowTitle"));
    UseSplashLayout();
}

// The guard flag makes repeated calls harmless, so each Show method can call this first without
// knowing whether the pages exist. The names given here are the keys ShowPage is called with and
// must match them exactly.
void StartUpViewQt::BuildNoticePages()
{
    HV_ASSERT(utils::IsGuiThread());
    if (m_window == nullptr || m_noticePagesBuilt)
        return;
    m_noticePagesBuilt = true;
    m_stack->AddWidget(String("NetworkIssue"), m_networkIssue->CreateWidget(m_stack));
    m_stack->AddWidget(String("ServiceUnavailable"), m_serviceUnavailable->CreateWidget(m_stack));
    m_stack->AddWidget(String("Settings"), m_settings->CreateWidget(m_stack));
}

// May come before Start has built the window, hence the null check.
void StartUpViewQt::HideWindow()
{
    if (!InGuiWhileRunning(&StartUpViewQt::HideWindow))
        return;
    if (m_window != nullptr)
        m_window->hide();
}

// PrepareToShow has already run once in Start with the default splash; it runs again now that the
// product's configuration for the splash has been read.
void StartUpViewQt::OnSplashImageRead()
{
    if (!InGuiWhileRunning(&StartUpViewQt::OnSplashImageRead))
        return;
    m_patch->PrepareToShow();
    m_window->show();
    m_game->IsGameVersionBanned(m_ban);
}

// A splash that can't be read does not hold up start-up: the default one stays and the ban check
// follows just as after a successful read.
void StartUpViewQt::OnSplashImageReadFailed(models::ProductConfigurationModel::FailReason reason)
{
    if (!InGuiWhileRunning(&StartUpViewQt::OnSplashImageReadFailed, reason))
        return;
    m_window->show();
    m_game->IsGameVersionBanned(m_ban);
}

void StartUpViewQt::OnVersionBanResult(bool banned)
{
    if (!InGuiWhileRunning(&StartUpViewQt::OnVersionBanResult, banned))
        return;
    if (!banned) {
        StartPatching();
        return;
    }
    m_patch->StopProgressAnimation();
    // The box blocks until it is dismissed, so the user has read the reason before the browser
    // opens and the application quits.
    ShowFatalBox(true);
    // Outside data: only a web address is ever opened.
    if (!m_ban->Url.IsEmpty())
        utils::OpenWebLink(QUrl(utils::StringToQString(m_ban->Url)));
    QCoreApplication::quit();
}

// With an offline configuration folder set, a failed check is ignored and patching goes on.
// Otherwise the reason decides: a general failure shows a box and quits, no internet leads to a
// notice whose OK repeats the check, and a failed service leads to a notice whose OK quits.
void StartUpViewQt::OnVersionBanFailed(models::IsGameVersionBannedModel::FailReason reason)
{
    if (!InGuiWhileRunning(&StartUpViewQt::OnVersionBanFailed, reason))
        return;
    if (!m_configuration->offlineProductConfigFolder.IsEmpty()) {
        StartPatching();
        return;
    }
    m_patch->StopProgressAnimation();
    switch (reason) {
    case models::IsGameVersionBannedModel::kFailed:
        ShowFatalBox(false);
        QCoreApplication::quit();
        break;
    case models::IsGameVersionBannedModel::kNoInternet:
        ShowNetworkIssue();
        break;
    case models::IsGameVersionBannedModel::kServiceFailed:
        ShowServiceUnavailable();
        break;
    default:
        HV_ASSERT(false);
    }
}

// With patching disabled, the chain goes straight to the configuration read. Otherwise the job
// runs on the pool, since it sleeps and polls and would freeze the window on the GUI thread. The
// job holds a weak pointer, so a queued run does not keep the view alive.
void StartUpViewQt::StartPatching()
{
    if (!m_configuration->patchingEnabled) {
        m_game->ReadProductConfiguration(m_fullRead);
        return;
    }
    m_pool.AddJob(SharedPtr<hv::common::Functor>(new hv::common::FunctorMethod0WeakPtr<StartUpViewQt>(
        hv::common::WeakPtr<StartUpViewQt>(GetSharedPtr()), &StartUpViewQt::PatchJob)));
}

// The loop's one way out is that both models have ended, so a run must reach an end state even
// when it fails. If both have ended on entry, nothing is shown. The shown value is the product of
// both fractions: 0.5 and 0.4 give 0.2, and the bar is full only when both are at 1. Only the
// launcher's own kPatched yields true; a patched product needs no relaunch.
bool StartUpViewQt::WaitForPatchRuns(PatchModel& launcher, PatchModel& product,
                                     const std::function<void(float)>& showProgress, uint32_t pollMs)
{
    while (!launcher.HasEnded() || !product.HasEnded()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        if (launcher.GetPatchType() == PatchModel::kDownloading || product.GetPatchType() == PatchModel::kDownloading)
            showProgress(launcher.GetProgress() * product.GetProgress());
    }
    return launcher.GetPatchType() == PatchModel::kPatched;
}

// Runs on the pool's worker, so the page is reached through ActivatePatchView, ShowProgress and
// ShowPatchingFailed, which hand over to the GUI thread.
void StartUpViewQt::PatchJob()
{
    ActivatePatchView();
    ShowProgress(0.0f);
    if (m_debugOverrides->GetBool(kLoginWithoutInternet)) {
        OnPatchingDone(false);
        return;
    }
    HV_LOG_DEBUG << "Starting patching process";
    if (m_debugOverrides->GetBool(kSimulatePatching)) {
        // Takes at least five seconds (1000 steps of 5 ms) and moves the bar from 0 to 0.999; step
        // 500 shows 0.5. The real patch runs still follow.
        for (int i = 0; i < 1000; ++i) {
            if (i == 0)
                m_patch->ShowPatchingText();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ShowProgress(static_cast<float>(i) * 0.001f);
        }
    }
    controllers::PatchDownloader::Settings launcherSettings;
    launcherSettings.installedFiles = m_installedFiles;
    launcherSettings.baseUrl = m_configuration->launcherPatchesUrl;
    launcherSettings.liveFolder = utils::GetPatchDirectory();
    launcherSettings.downloadFolder = utils::GetPatchTempDirectory();
    launcherSettings.onlyUpgrade = true;
    launcherSettings.requestedVersion = m_configuration->patchVersion;

    // The trailing slash lets the same piece end both the address and the folder: a productId of 7
    // gives "7/". It is appended without a separator, so productPatchesUrl and dataFolder have to
    // end in one themselves.
    const String productFolder = String() + m_configuration->GetProduct().productId + "/";
    controllers::PatchDownloader::Settings productSettings;
    productSettings.installedFiles = m_installedFiles;
    productSettings.baseUrl = m_configuration->productPatchesUrl + productFolder;
    productSettings.liveFolder = m_configuration->dataFolder + productFolder;
    // Unlike the launcher's run, which has a separate temporary folder, the product's run
    // downloads into its live folder.
    productSettings.downloadFolder = productSettings.liveFolder;
    productSettings.onlyUpgrade = true;
    productSettings.requestedVersion = m_configuration->productPatchVersion;

    const SharedPtr<controllers::PatchDownloader> launcherRun(new controllers::PatchDownloader(launcherSettings));
    const SharedPtr<controllers::PatchDownloader> productRun(new controllers::PatchDownloader(productSettings));
    const SharedPtr<PatchModel> launcherModel(new PatchModel());
    const SharedPtr<PatchModel> productModel(new PatchModel());
    launcherRun->Start(launcherModel);
    productRun->Start(productModel);
    const bool relaunch = WaitForPatchRuns(*launcherModel, *productModel, [this](float progress) {
        m_patch->ShowPatchingText();
        ShowProgress(progress);
    });
    HV_LOG_DEBUG << "Patching finished";
    // A failed run is reported but does not end start-up: OnPatchingDone still follows. If only
    // the product failed while the launcher was patched, the relaunch still takes place.
    if (launcherModel->GetPatchType() == PatchModel::kFailed || productModel->GetPatchType() == PatchModel::kFailed)
        ShowPatchingFailed();
    OnPatchingDone(relaunch);
}

// Called on the pool's worker, so RelaunchRequired is emitted there and its listeners must not
// assume the GUI thread. A relaunch leaves out the configuration read, and with it
// StartUpFinished.
void StartUpViewQt::OnPatchingDone(bool relaunch)
{
    if (relaunch) {
        RelaunchRequired.Emit();
        return;
    }
    m_game->ReadProductConfiguration(m_fullRead);
}

void StartUpViewQt::OnProductConfigurationRead()
{
    Finish();
}

// Emits on whichever thread delivered the configuration answer; there is no handover to the GUI
// thread here.
void StartUpViewQt::Finish()
{
    StartUpFinished.Emit();
}

void StartUpViewQt::OnProductConfigurationFailed(models::ProductConfigurationModel::FailReason reason)
{
    if (!InGuiWhileRunning(&StartUpViewQt::OnProductConfigurationFailed, reason))
        return;
    HV_ASSERT(reason == models::ProductConfigurationModel::kFailed);
    m_patch->StopProgressAnimation();
    ShowFatalBox(false);
    QCoreApplication::quit();
}

void StartUpViewQt::ActivatePatchView()
{
    if (!InGuiWhileRunning(&StartUpViewQt::ActivatePatchView))
        return;
    m_patch->PrepareToShow();
}

void StartUpViewQt::ShowProgress(float progress)
{
    if (!InGuiWhileRunning(&StartUpViewQt::ShowProgress, progress))
        return;
    m_patch->SetProgress(progress);
}

void StartUpViewQt::ShowPatchingFailed()
{
    if (!InGuiWhileRunning(&StartUpViewQt::ShowPatchingFailed))
        return;
    // With an offline configuration folder, a failed patch run is passed over silently, in line
    // with OnVersionBanFailed.
    if (!m_configuration->offlineProductConfigFolder.IsEmpty())
        return;
    QMessageBox box(QMessageBox::NoIcon, Tr(kContext, "StartUpView.PatchingFailedTitle"),
                    Tr(kContext, "StartUpView.PatchingFailed"), QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("PatchingFailedBox"));
    box.addButton(Tr(kContext, "StartUpView.PatchingFailedOk"), QMessageBox::AcceptRole);
    box.exec();
}

// Must run on the GUI thread. exec returns only once the box is closed, and the callers rely on
// this to quit afterwards.
void StartUpViewQt::ShowFatalBox(bool banned)
{
    QMessageBox box(banned ? QMessageBox::Information : QMessageBox::Critical,
                    Tr(kContext, banned ? "StartUpView.PatchingRequiredTitle" : "StartUpView.FailedToStartTitle"),
                    Tr(kContext, banned ? "StartUpView.PatchingRequiredText" : "StartUpView.FailedToStartText"),
                    QMessageBox::NoButton, m_window);
    box.setObjectName(QString::fromLatin1(banned ? "PatchingRequiredBox" : "FailedToStartBox"));
    box.addButton(Tr(kContext, "StartUpView.OkButton"), QMessageBox::AcceptRole);
    box.exec();
}

// The current page has to be pushed before the new one is shown, since HidePage goes back through
// that history. Going from the network notice to the settings pushes the notice, so closing the
// settings brings it back.
void StartUpViewQt::ShowPage(const String& name)
{
    UseNoticeLayout();
    m_stack->PushCurrent();
    m_stack->ShowWidget(name);
}

void StartUpViewQt::ShowNetworkIssue()
{
    if (!InGuiWhileRunning(&StartUpViewQt::ShowNetworkIssue))
        return;
    BuildNoticePages();
    m_networkIssue->Activate();
    ShowPage(String("NetworkIssue"));
}

void StartUpViewQt::ShowServiceUnavailable()
{
    if (!InGuiWhileRunning(&StartUpViewQt::ShowServiceUnavailable))
        return;
    BuildNoticePages();
    m_serviceUnavailable->Activate();
    ShowPage(String("ServiceUnavailable"));
}

// The pages must be built before Refresh, which fills the settings with the live values, and
// Refresh comes before ShowPage so that no old values are seen.
void StartUpViewQt::ShowSettings()
{
    if (!InGuiWhileRunning(&StartUpViewQt::ShowSettings))
        return;
    BuildNoticePages();
    m_settings->Refresh();
    ShowPage(String("Settings"));
}

void StartUpViewQt::HidePage()
{
    if (!InGuiWhileRunning(&StartUpViewQt::HidePage))
        return;
    // The page shown before, or none: then the patch page is seen again.
    if (m_stack->HistorySize() > 0)
        m_stack->ShowPrevious();
    else
        m_stack->ShowWidget(String());
}

// This is the retry: the animation stopped by OnVersionBanFailed starts again and the same ban
// model is asked once more, so a further failure can bring the notice back.
void StartUpViewQt::OnNetworkIssueOk()
{
    HidePage();
    m_patch->StartProgressAnimation();
    m_game->IsGameVersionBanned(m_ban);
}

void StartUpViewQt::OnNetworkIssueSettings()
{
    ShowSettings();
}

void StartUpViewQt::OnSettingsClosed()
{
    HidePage();
}

void StartUpViewQt::OnServiceUnavailableOk()
{
    HidePage();
    QCoreApplication::quit();
}

void StartUpViewQt::OnFrameMinimize()
{
    if (!InGuiWhileRunning(&StartUpViewQt::OnFrameMinimize))
        return;
    m_window->showMinimized();
}

void StartUpViewQt::OnFrameQuit()
{
    QCoreApplication::quit();
}

void StartUpViewQt::UseSplashLayout()
{
    m_window->setFixedSize(kSmallWidth, kSmallHeight);
    Centre();
    m_patch->UseMiniHeader();
}

// The window's size doubles as the mark that this layout is already in use, so moving between
// notices does not hide and show the window again. Nothing switches back to the splash layout:
// after a retry the patch page keeps the notice size and full header.
void StartUpViewQt::UseNoticeLayout()
{
    if (m_window->width() == kNoticeWidth && m_window->height() == kNoticeHeight)
        return;
    m_frame->ShowHeader();
    m_window->hide();
    m_window->setFixedSize(kNoticeWidth, kNoticeHeight);
    Centre();
    m_patch->UseFullHeader();
    m_window->show();
}

// Uses the window's current size, so callers set the size first. The available area leaves out
// space such as the taskbar. Example: in an area of 1920 by 1040 at the origin, the centre is
// (959, 519), and a 200 by 300 window is moved to (860, 370).
void StartUpViewQt::Centre()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect frame = m_window->frameGeometry();
    frame.moveCenter(area.center());
    m_window->move(frame.topLeft());
}

} // namespace launcher
