/*
 * Tells the service locator how to make each controller and page of the launcher, and with which
 * collaborators. Registering only stores factory functions; objects are made when something asks
 * the locator for them, and a factory then asks it in turn for what its constructor takes.
 * Controllers are shared, while pages are made anew for each request, so asking for the main page
 * builds the whole tree of pages below it around one set of controllers. The order of
 * registrations is therefore free, but all that a type needs must be registered before it is first
 * requested, and the collaborators must not form a circle.
 */
#include "launcher/ViewFactories.h"

#include "hv/common/Localization.h"
#include "hv/common/ServiceLocator.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/ConfigurationController.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/PendingServices.h"
#include "launcher/controllers/ProductConfiguration.h"
#include "launcher/controllers/ProductConfigurationReader_1_0.h"
#include "launcher/controllers/ProductConfigurationReader_1_5.h"
#include "launcher/controllers/Resource.h"
#include "launcher/controllers/Session.h"
#include "launcher/utils/Sound.h"
#include "launcher/views/ApplicationViewQt.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/GameViewQt.h"
#include "launcher/views/LoginViewQt.h"
#include "launcher/views/MainViewQt.h"
#include "launcher/views/NoticeViews.h"
#include "launcher/views/PendingViews.h"
#include "launcher/views/SaveGameSyncViewQt.h"
#include "launcher/views/WelcomeViewQt.h"
#include "launcher/views/SettingsViewQt.h"
#include "launcher/views/StartUpViewQt.h"

namespace launcher {

using hv::common::ServiceLocator;
using hv::common::SharedPtr;

namespace {

// Builds T from the services and pages it is given; a braced list obtains
// them in parameter order, each complete before T's constructor runs.
template <typename T, typename... Collaborators>
SharedPtr<T> Build()
{
    // The template list has to match the constructor's parameters in order: Build<Ad, AdFacade,
    // Configuration> becomes new Ad{Get<AdFacade>(), Get<Configuration>()}. A list that does not
    // fit the constructor fails to compile.
    return SharedPtr<T>(new T{ServiceLocator::Get<Collaborators>()...});
}

// Registers T as one instance for the whole program; the false stands for that. Taking Build's
// address calls nothing, so the collaborators may be registered later.
template <typename T, typename... Collaborators>
void Shared()
{
    ServiceLocator::Register<T>(&Build<T, Collaborators...>, false);
}

// Registers T to be built again at each request, which the true stands for. Two holders of the
// same page type thus never share a widget.
template <typename T, typename... Collaborators>
void PerRequest()
{
    ServiceLocator::Register<T>(&Build<T, Collaborators...>, true);
}

// The desktop's secret store where one runs; otherwise nothing is kept.
SharedPtr<controllers::CredentialStore> MakeCredentialStore()
{
    return SharedPtr<controllers::CredentialStore>(new controllers::SecretServiceStore());
}

// The folder of that name in the user's data folder, beside the settings;
// empty without a data folder.
hv::common::String UserDataFolder(const char* name)
{
    const hv::common::String folder =
        hv::common::File::GetApplicationDataFolder(0, hv::common::String("Corvane Game Launcher"), true);
    // Without the test, an empty folder would turn "surveys" into the relative path "surveys/", in
    // whatever directory the program runs. Nothing is put between folder and name, so "/data/"
    // gives "/data/surveys/".
    return folder.IsEmpty() ? folder : folder + name + "/";
}

// Written out because the store takes a path as well as services, which Build cannot supply.
// Unlike the braced list in Build, these parentheses leave the order in which the arguments are
// obtained open.
SharedPtr<controllers::SavegameStore> MakeSavegameStore()
{
    return SharedPtr<controllers::SavegameStore>(new controllers::LocalSavegameStore(
        ServiceLocator::Get<controllers::Session>(), ServiceLocator::Get<controllers::InstalledFiles>(),
        UserDataFolder("savegame_storage")));
}

// Subscribed before the session knows where surveys go, so that a user
// signed in already is announced to it.
SharedPtr<controllers::Survey> MakeSurvey()
{
    // Held in a variable because the same session is used twice: by the survey's constructor and
    // for the folder afterwards.
    const SharedPtr<controllers::Session> session = ServiceLocator::Get<controllers::Session>();
    const SharedPtr<controllers::Survey> survey(new controllers::Survey(
        session, ServiceLocator::Get<controllers::Configuration>(), ServiceLocator::Get<controllers::DebugOverrides>()));
    // Has to stay after the construction above. Without a data folder the session is given an
    // empty path.
    session->SetSurveysStorageFolder(UserDataFolder("surveys"));
    return survey;
}

// The program's settings reach the connections it makes.
SharedPtr<controllers::Configuration> MakeConfiguration()
{
    // The proxy target is made here for this one object and is not registered, so nothing else can
    // obtain it from the locator.
    return SharedPtr<controllers::Configuration>(new controllers::Configuration(
        SharedPtr<controllers::ProxySettingsTarget>(new controllers::SocketFactoryProxySettings())));
}

} // namespace

// In each line the first type is the service and the rest are its constructor's parameters in
// order. Changing such a constructor means changing its line here.
void RegisterControllerFactories()
{
    using namespace controllers;
    // The services of the launcher in the order of their table; where a
    // service does not use a collaborator yet, it is not handed one.
    Shared<Achievement, Session, Configuration, WebServices, IssueReporter>();
    Shared<Ad, AdFacade, Configuration>();
    Shared<AdFacade, Configuration, DebugOverrides, Session>();
    Shared<AvatarConfig, Configuration>();
    // Has a factory of its own, as its argument is not a registered service.
    ServiceLocator::Register<Configuration>(&MakeConfiguration, false);
    Shared<ConfigurationController, Configuration, Session, InstalledFiles>();
    Shared<DebugOverrides>();
    Shared<Game, Session, Configuration, KestoFacade, KestoGameFacade, TarvoGameFacade, RssFacade,
           KestoSaveGameSynchronizer, ProductConfiguration>();
    Shared<Game2Web, Configuration, Session, DebugOverrides>();
    Shared<InstalledFiles, Configuration>();
    Shared<IssueReporter, DebugOverrides, NetworkTester>();
    Shared<hv::common::Localization>();
    Shared<NetworkTester, DebugOverrides, Configuration>();
    Shared<KestoFacade, Session, Configuration, DebugOverrides>();
    // SavegameStore is registered only at the end of this function; that works because it is
    // looked up when the facade is built.
    Shared<KestoGameFacade, Session, Configuration, SavegameStore>();
    Shared<KestoSaveGameSynchronizer, KestoFacade, Session, InstalledFiles, DebugOverrides>();
    // Both readers are built along with this service, whichever format is then read.
    Shared<ProductConfiguration, Configuration, ProductConfigurationReader_1_0, ProductConfigurationReader_1_5,
           DebugOverrides>();
    Shared<ProductConfigurationReader_1_0, Configuration>();
    Shared<ProductConfigurationReader_1_5, Configuration, DebugOverrides>();
    Shared<Profile, Session, Configuration, KestoFacade, WebServices, CredentialStore, IssueReporter>();
    Shared<Resource, Configuration>();
    Shared<RssFacade, Configuration, DebugOverrides>();
    // Takes no collaborators, so the many services that name it can do so without closing a
    // circle.
    Shared<Session>();
    Shared<Statistics, Configuration>();
    Shared<TArvoFacade, Configuration, AvatarConfig, Session, InstalledFiles, DebugOverrides>();
    Shared<TarvoGameFacade, Session, Configuration>();
    // What the online session and the game link are built on besides.
    Shared<WebServices, Session, Configuration>();
    // These three are written out above, and false makes them shared like the rest. The stores are
    // registered under their base types, so users do not depend on the class chosen.
    ServiceLocator::Register<CredentialStore>(&MakeCredentialStore, false);
    ServiceLocator::Register<SavegameStore>(&MakeSavegameStore, false);
    ServiceLocator::Register<Survey>(&MakeSurvey, false);
}

// For a caller that has no need to register controllers and pages at different times.
void RegisterViewFactories()
{
    RegisterControllerFactories();
    RegisterPageFactories();
}

// Registers the pages, whose lists name controllers first and then the pages they contain. The
// controllers must be registered by the time a page is requested, though not before this call.
void RegisterPageFactories()
{
    using namespace controllers;
    PerRequest<ActionsViewQt, Configuration, Session>();
    PerRequest<ActionToolTipViewQt>();
    // Every page in this list is complete before the application page's constructor runs, and so
    // is the survey service, which is obtained ahead of them.
    PerRequest<ApplicationViewQt, Configuration, Session, IssueReporter, Game, Profile, Statistics, Achievement,
               Survey, LoginViewQt, CreateAccountViewQt, SettingsViewQt, WelcomeViewQt, GameViewQt,
               SaveGameSyncViewQt, NetworkIssueViewQt, AfterActionViewQt, RewardsViewQt,
               ChangeAvatarViewQt, ServiceUnavailableViewQt, BannedViewQt, GameRunningViewQt,
               TarvoUnavailableViewQt, FrameViewQt, SurveyViewQt>();
    PerRequest<AfterActionViewQt, Configuration, Achievement, Ad, Session, Game2Web>();
    PerRequest<BannedViewQt>();
    PerRequest<ChangeAvatarViewQt, Profile, Session>();
    PerRequest<CreateAccountViewQt, Configuration, Profile, Resource, TosViewQt>();
    PerRequest<DebugViewQt, DebugOverrides>();
    PerRequest<FrameViewQt>();
    PerRequest<GameRunningViewQt>();
    PerRequest<GameViewQt, Configuration, Ad, Game, Profile, Achievement, IssueReporter, Session, ActionsViewQt,
               ActionToolTipViewQt, NewsViewQt, ProfileViewQt, LinksViewQt>();
    PerRequest<SaveGameSyncViewQt, Game, Configuration>();
    PerRequest<LinksViewQt, Configuration, Game2Web>();
    PerRequest<LoginViewQt, Session, Profile, Configuration, ConfigurationController>();
    // The top of the tree: one request builds the start-up, application and debug pages, in that
    // order, and through them all the pages they name.
    PerRequest<MainViewQt, Session, Configuration, Profile, Game, DebugOverrides, StartUpViewQt, ApplicationViewQt,
               DebugViewQt>();
    PerRequest<NetworkIssueViewQt, Configuration>();
    PerRequest<NewsViewQt, DebugOverrides, Configuration, Game>();
    PerRequest<PatchViewQt, Configuration>();
    PerRequest<ProfileViewQt, Profile, Session>();
    PerRequest<RewardsViewQt, Achievement, Session, Configuration>();
    PerRequest<SavegameSyncIssueViewQt>();
    PerRequest<ServiceUnavailableViewQt, Configuration>();
    PerRequest<SettingsViewQt, Configuration, Profile>();
    // Several of these pages are also named by ApplicationViewQt. Being made per request, each
    // parent gets its own copy, which matters because a Qt widget can have only one parent.
    PerRequest<StartUpViewQt, Configuration, Game, InstalledFiles, DebugOverrides, PatchViewQt, NetworkIssueViewQt,
               ServiceUnavailableViewQt, SettingsViewQt, FrameViewQt>();
    PerRequest<SurveyViewQt, Survey>();
    PerRequest<TosViewQt, Profile>();
    PerRequest<TarvoUnavailableViewQt, Configuration>();
    PerRequest<WelcomeViewQt, Session, Configuration>();
    // Shared although it stands among the pages, so all of them play through one object. It is not
    // available after RegisterControllerFactories alone.
    Shared<utils::Sound, Configuration>();
}

} // namespace launcher
