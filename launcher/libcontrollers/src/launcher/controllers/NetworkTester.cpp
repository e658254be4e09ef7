/*
 * Decides whether the internet can be reached by fetching one configured address, either on the
 * caller's thread or as a job on a pool of its own. Both ways run the same check, so the debug
 * switches, which are asked first, steer queued tests too. A queued test answers through the
 * signal of the model it was given.
 */
#include "launcher/controllers/NetworkTester.h"

#include "hv/clientbox/HttpConnection.h"
#include "hv/clientbox/HttpRequest.h"
#include "hv/clientbox/HttpResponse.h"
#include "hv/clientbox/Url.h"
#include "hv/common/Functor.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"

namespace launcher::controllers {

using hv::common::SharedPtr;
using hv::common::String;

namespace {

// In milliseconds: 600000 / 1000 / 60 is ten minutes, the limit handed to the blocking request.
constexpr uint32_t kTimeoutMs = 600000;
// Debug switches: signing in automatically without internet, and a
// simulated loss of it.
constexpr uint32_t kLoginWithoutInternet = 32;
constexpr uint32_t kSimulateNoInternet = 3;

} // namespace

NetworkTester::NetworkTester(SharedPtr<DebugOverrides> debugOverrides, SharedPtr<Configuration> configuration)
    : m_configuration(std::move(configuration)), m_debugOverrides(std::move(debugOverrides))
{
}

NetworkTester::~NetworkTester()
{
    m_pool.SignalStop();
}

bool NetworkTester::HasInternetAccess()
{
    // Asked before the simulated loss, so with both switches set the answer is true.
    if (m_debugOverrides && m_debugOverrides->GetBool(kLoginWithoutInternet))
        return true;
    if (m_debugOverrides && m_debugOverrides->GetBool(kSimulateNoInternet)) {
        HV_LOG_INFO << "Simulating no internet access";
        return false;
    }
    return PrivTestUrl(m_configuration->internetTestUrl);
}

void NetworkTester::Test(const SharedPtr<models::NetworkTestModel>& model)
{
    HV_ASSERT(model);
    // The functor holds the tester weakly, so a waiting job does not keep it alive.
    m_pool.AddJob(SharedPtr<hv::common::Functor>(
        new hv::common::FunctorMethod1WeakPtr<NetworkTester, SharedPtr<models::NetworkTestModel>,
                                              SharedPtr<models::NetworkTestModel>>(
            hv::common::WeakPtr<NetworkTester>(GetSharedPtr()), &NetworkTester::PrivTest, model)));
}

void NetworkTester::PrivTest(SharedPtr<models::NetworkTestModel> model)
{
    model->result.Emit(HasInternetAccess());
}

bool NetworkTester::PrivTestUrl(const String& url)
{
    const SharedPtr<hv::clientbox::HttpConnection> connection = hv::clientbox::HttpConnection::Create();
    const hv::clientbox::HttpRequestPtr request(new hv::clientbox::HttpGetRequest(hv::clientbox::Url(url)));
    const hv::clientbox::HttpResponsePtr response(new hv::clientbox::HttpResponse());
    // A finished exchange is not enough: a server that answers 404 still counts as no access.
    return connection->Perform(request, response, kTimeoutMs) && response->GetStatusCode() == 200;
}

} // namespace launcher::controllers
