#include "launcher/controllers/Ads.h"

#include "hv/clientbox/HttpClient.h"
#include "hv/clientbox/Url.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/Jobs.h"

namespace launcher::controllers {

using hv::common::SharedPtr;
using hv::common::String;

AdFacade::AdFacade(SharedPtr<Configuration> configuration, SharedPtr<DebugOverrides> debugOverrides,
                   SharedPtr<Session> session)
    : m_configuration(std::move(configuration)), m_debugOverrides(std::move(debugOverrides)),
      m_session(std::move(session)), m_web(new WebServices(m_session, m_configuration))
{
}

String AdFacade::PictureUrl(const String& image) const
{
    const String lower = image.ToLower();
    if (lower.StartsWith(String("https://")) || lower.StartsWith(String("http://")))
        return image;
    // Only an absolute path: "//host" would name another host.
    if (image.StartsWith(String("/")) && !image.StartsWith(String("//")) &&
        !m_configuration->accountServiceHost.IsEmpty())
        return String("https://") + m_configuration->accountServiceHost + image;
    return String();
}

bool AdFacade::GetOffers(uint32_t productId, hv::common::HybridArray<models::AdModel::Offer>& offers)
{
    hv::clientbox::XmlElementPtr root;
    if (m_web->Call("GetAds", String("productId=") + productId, false, m_session->GetToken(), root) !=
        WebServices::kOk)
        return false;
    for (uint32_t i = 0; i < root->children.Count(); ++i) {
        const hv::clientbox::XmlElementPtr& ad = root->children.At(i);
        if (ad->name != String("Ad"))
            continue;
        models::AdModel::Offer offer;
        String image;
        ad->GetValueByPath(String("Image"), image);
        ad->GetValueByPath(String("Link"), offer.link);
        for (uint32_t a = 0; a < ad->attributes.Count(); ++a) {
            if (ad->attributes.At(a)->name == String("banner-size"))
                offer.bannerSize = static_cast<int32_t>(ad->attributes.At(a)->value.ToUInt32());
        }
        const String url = PictureUrl(image);
        if (url.IsEmpty()) {
            HV_LOG_INFO << "An ad picture without a web address was left out";
            continue;
        }
        const SharedPtr<hv::clientbox::HttpClient> client = hv::clientbox::HttpClient::Create();
        if (!client->GetFile(hv::clientbox::Url(url), offer.image)) {
            HV_LOG_INFO << "An ad picture could not be downloaded";
            continue;
        }
        offers.Add(offer);
    }
    return true;
}

Ad::Ad(SharedPtr<AdFacade> facade, SharedPtr<Configuration> configuration)
    : m_facade(std::move(facade)), m_configuration(std::move(configuration))
{
}

Ad::~Ad()
{
    m_worker.SignalStop();
}

void Ad::GetAd(const SharedPtr<models::AdModel>& model)
{
    HV_ASSERT(model->offers.Count() == 0);
    const uint32_t productId = m_configuration->GetProduct().productId;
    QueueJob(m_worker, *this, [model, productId](Ad& self) {
        hv::common::HybridArray<models::AdModel::Offer> offers;
        const bool answered = self.m_facade->GetOffers(productId, offers);
        if (answered)
            model->offers = offers;
        model->StatusSignal.Emit(answered ? models::AdModel::kSuccess : models::AdModel::kFailed);
    });
}

} // namespace launcher::controllers
