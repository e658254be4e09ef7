#pragma once
// The ads of the served product: the offers the ad service names, each
// picture downloaded into the cache before the offer is handed out.

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/common/WorkerPool.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/OnlineModels.h"

namespace launcher::controllers {

// Talks to the ad service on the caller's thread.
class AdFacade final : public hv::common::IntrusivePtrBase<AdFacade> {
public:
    AdFacade(hv::common::SharedPtr<Configuration> configuration,
             hv::common::SharedPtr<DebugOverrides> debugOverrides, hv::common::SharedPtr<Session> session);

    // The offers of the product with their pictures on disk; an offer whose
    // picture cannot be had is left out. False when the service gave no
    // answer.
    bool GetOffers(uint32_t productId, hv::common::HybridArray<models::AdModel::Offer>& offers);

    // Where an offer's picture is fetched from: a web address as it is, a
    // path on the ad service's own host; empty for anything else.
    hv::common::String PictureUrl(const hv::common::String& image) const;

private:
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<Session> m_session;
    // Its own connection: a slow ad never waits behind the other services.
    hv::common::SharedPtr<WebServices> m_web;
};

class Ad final : public hv::common::IntrusivePtrBase<Ad> {
public:
    Ad(hv::common::SharedPtr<AdFacade> facade, hv::common::SharedPtr<Configuration> configuration);
    ~Ad();
    Ad(const Ad&) = delete;
    Ad& operator=(const Ad&) = delete;

    // The offers of the served product; the model's offers must be empty.
    void GetAd(const hv::common::SharedPtr<models::AdModel>& model);

private:
    hv::common::SharedPtr<AdFacade> m_facade;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::WorkerPool m_worker{1};
};

} // namespace launcher::controllers
