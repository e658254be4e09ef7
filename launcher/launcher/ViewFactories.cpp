#include "launcher/ViewFactories.h"

#include "hv/common/Localization.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/ConfigurationController.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/ProductConfiguration.h"
#include "launcher/controllers/ProductConfigurationReader_1_0.h"
#include "launcher/controllers/ProductConfigurationReader_1_5.h"
#include "launcher/controllers/Resource.h"
#include "launcher/controllers/Session.h"
#include "launcher/utils/Sound.h"
#include "launcher/views/ApplicationViewQt.h"
#include "launcher/views/FrameViewQt.h"
#include "launcher/views/MainViewQt.h"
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
    return SharedPtr<T>(new T{ServiceLocator::Get<Collaborators>()...});
}

template <typename T, typename... Collaborators>
void Shared()
{
    ServiceLocator::Register<T>(&Build<T, Collaborators...>, false);
}

template <typename T, typename... Collaborators>
void PerRequest()
{
    ServiceLocator::Register<T>(&Build<T, Collaborators...>, true);
}

} // namespace

void RegisterControllerFactories()
{
    using namespace controllers;
    Shared<Configuration>();
    Shared<ConfigurationController, Configuration, Session, InstalledFiles>();
    Shared<DebugOverrides>();
    Shared<InstalledFiles, Configuration>();
    Shared<hv::common::Localization>();
    Shared<ProductConfiguration, Configuration, ProductConfigurationReader_1_0, ProductConfigurationReader_1_5,
           DebugOverrides>();
    Shared<ProductConfigurationReader_1_0, Configuration>();
    Shared<ProductConfigurationReader_1_5, Configuration, DebugOverrides>();
    Shared<Resource, Configuration>();
    Shared<Session>();
}

void RegisterViewFactories()
{
    using namespace controllers;
    RegisterControllerFactories();
    PerRequest<ApplicationViewQt, Configuration, Session, FrameViewQt>();
    PerRequest<FrameViewQt>();
    PerRequest<MainViewQt, Session, Configuration, DebugOverrides, StartUpViewQt, ApplicationViewQt>();
    PerRequest<StartUpViewQt, Configuration, InstalledFiles, DebugOverrides, FrameViewQt>();
    Shared<utils::Sound, Configuration>();
}

} // namespace launcher
