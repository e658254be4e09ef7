#pragma once

#include <cstdint>

#include "hv/clientbox/Socket.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace launcher::controllers {

// Where the user's proxy setting and the HTTP cache folder live: in the
// program, the networking library's socket factory; in a test of its own,
// memory.
class ProxySettingsTarget {
public:
    virtual ~ProxySettingsTarget() = default;
    virtual hv::clientbox::ProxySettings GetProxySettings() = 0;
    virtual void SetProxySettings(const hv::clientbox::ProxySettings& settings) = 0;
    // Stores the cache folder and creates it.
    virtual void SetCacheFolder(const hv::common::String& folder) = 0;
};

// The kept setting, guarded by its own lock.
class MemoryProxySettings final : public ProxySettingsTarget {
public:
    hv::clientbox::ProxySettings GetProxySettings() override;
    void SetProxySettings(const hv::clientbox::ProxySettings& settings) override;
    void SetCacheFolder(const hv::common::String& folder) override;

private:
    hv::common::Mutex m_lock;
    hv::clientbox::ProxySettings m_settings;
    hv::common::String m_cacheFolder;
};

// The networking library's socket factory, which every connection of the
// process asks: the launcher's proxy setting and cache folder go there.
class SocketFactoryProxySettings final : public ProxySettingsTarget {
public:
    hv::clientbox::ProxySettings GetProxySettings() override;
    void SetProxySettings(const hv::clientbox::ProxySettings& settings) override;
    void SetCacheFolder(const hv::common::String& folder) override;
};

// The launcher's run-time settings: service environment and addresses, pipe
// names, folders, language, start parameters and the served product. The
// start-up fills the plain fields once before any controller runs; only the
// product record, the environment, the proxy and soundEnabled change later.
class Configuration {
public:
    enum Environment : int32_t {
        kDevelopment = 0,
        kTest = 1,
        kProduction = 2,
        // The local online service of the tests and the demo.
        kDemo = 3,
    };

    enum ProxyType : int32_t {
        kProxyNone = 0,
        kProxyAutomatic = 1,
        kProxyForced = 2,
    };

    struct Product {
        struct News {
            int32_t source = 0;  // 0 the maker's feed, 1 "twitter", 2 "sticky"
            hv::common::String name;
            hv::common::String urlRoot;
            int32_t titleMaxLength = 0;
            int32_t descriptionMaxLength = 0;
            int32_t itemMaxCount = -1;

            bool operator==(const News& other) const;
        };

        uint32_t productId = 0;
        uint32_t gameVersion = 0;
        hv::common::String arguments;
        hv::common::String workingDirectory;
        uint32_t cookie = 0;
        hv::common::String name;
        hv::common::String singlePlayerExe;
        hv::common::String singlePlayerArguments;
        hv::common::String multiPlayerExe;
        hv::common::String multiPlayerArguments;
        hv::common::String offlineExe;
        hv::common::String offlineArguments;
        hv::common::String settingsExe;
        // Flags start as the 1.0 format leaves them for a product that does
        // not say otherwise: features on.
        bool savegameSyncEnabled = true;
        hv::common::String facebookUrl;
        hv::common::String buyUrl;
        bool hasTarvoSection = false;
        hv::common::String gameCode;
        hv::common::String platformCode;
        hv::common::String forumUrl;
        hv::common::String helpUrl;
        hv::common::String homepageUrl;
        hv::common::HybridArray<News> news;
        hv::common::String splashImage;
        hv::common::String loginBackgroundImage;
        hv::common::String loginLogoImage;
        hv::common::String loginBanner1Image, loginBanner1Url;
        hv::common::String loginBanner2Image, loginBanner2Url;
        hv::common::String loginBanner3Image, loginBanner3Url;
        hv::common::String registerAccountBackgroundImage;
        hv::common::String mainBackgroundImage;
        hv::common::String mainLogoImage;
        hv::common::String gameToWebUrl;
        hv::common::String gameToWebImage;
        hv::common::String gameToWebWebviewUrl;
        bool mainAdEnabled = true;
        bool afterGameReportEnabled = true;
        hv::common::String surveyUrl;
        bool afterGameReportAdEnabled = true;
        hv::common::String afterGameReportGameToWebWebviewUrl;
        bool rewardsBuyThisGameButtonEnabled = true;
    };

    // Without a target the proxy setting is kept in memory.
    Configuration();
    explicit Configuration(hv::common::SharedPtr<ProxySettingsTarget> proxyTarget);
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    Product GetProduct() const;
    void SetProduct(const Product& product);

    // Hands the proxy setting to the networking layer's owner of it (the
    // socket factory once it is plugged in).
    void SetProxyTarget(hv::common::SharedPtr<ProxySettingsTarget> target);
    void GetProxy(ProxyType& type, hv::common::String& host, uint16_t& port) const;
    void SetProxy(ProxyType type, const hv::common::String& host, uint16_t port);
    void LogProxy() const;
    void SetCacheFolder(const hv::common::String& folder);

    Environment GetEnvironment() const;
    // Stores the value and announces it before the lock is released.
    void SetEnvironment(Environment environment);
    hv::common::Signal1<Environment> OnEnvironmentChanged;

    hv::common::String satelliteListUrl;
    hv::common::String applicationId;
    hv::common::String tarvoStaticContentUrl;
    hv::common::String staticContentRootUrl;
    hv::common::String accountServiceScheme;
    hv::common::String tarvoServiceHost;
    hv::common::String platformCode;
    hv::common::String accountServiceHost;
    hv::common::String actionsRewardsUrl;
    hv::common::String supportUrl;
    hv::common::String loginPageUrl;
    hv::common::String forgotPasswordPageUrl;
    hv::common::String editAccountPageUrl;
    hv::common::String shopUrl;
    hv::common::String networkFaqUrl;
    hv::common::String countryListPath;
    hv::common::String kestoPipeName;
    hv::common::String tarvoPipeName;
    hv::common::String languageCode;
    hv::common::String countryPart;
    hv::common::String languagePart;
    hv::common::String productConfigFileName;
    hv::common::String adConfigFileName;
    hv::common::String avatarConfigUrl;
    hv::common::String productConfigFolder;
    hv::common::String localProductConfigFolder;
    hv::common::String offlineProductConfigFolder;
    hv::common::String sku;
    hv::common::String statisticsUrl;
    hv::common::String satelliteHost;
    uint16_t satellitePort = 0;
    hv::common::String internetTestUrl;
    bool patchingEnabled = false;
    hv::common::String launcherPatchesUrl;
    uint32_t patchVersion = 0;
    hv::common::String dataFolder;
    hv::common::String productPatchesUrl;
    uint32_t productPatchVersion = 0;
    hv::common::String adBaseUrl;
    hv::common::String avatarListUrl;
    hv::common::String unknownGameIconUrl;
    hv::common::String oldSavegameFolder;
    bool trackInstalledFiles = false;
    hv::common::String cacheFolder;
    hv::common::String productConfigSchemaPath;
    // The earlier program's fixed key material (64 hex digits), needed only
    // to read the password its settings file remembered.
    hv::common::String oldSettingsKeyPath;
    bool soundEnabled = false;
    hv::common::String testSurveyUrl1;
    hv::common::String testSurveyUrl2;
    hv::common::String gameToWebSignOnUrl;

private:
    hv::common::SharedPtr<ProxySettingsTarget> ProxyTarget() const;

    mutable hv::common::Mutex m_environmentLock;
    Environment m_environment = kDevelopment;
    mutable hv::common::Mutex m_productLock;
    Product m_product;
    mutable hv::common::Mutex m_proxyTargetLock;
    hv::common::SharedPtr<ProxySettingsTarget> m_proxyTarget;
};

} // namespace launcher::controllers
