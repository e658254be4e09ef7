#pragma once

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "hv/common/WorkerPool.h"

namespace launcher::models {

// The answer of one asynchronous test.
class NetworkTestModel : public hv::common::IntrusivePtrBase<NetworkTestModel> {
public:
    hv::common::Signal1<bool> result;
};

} // namespace launcher::models

namespace launcher::controllers {

class Configuration;
class DebugOverrides;

// Whether the internet can be reached at all: one GET of the configured
// test file. Controllers ask after a failed request, to tell the user's
// connection from a service that is down.
class NetworkTester : public hv::common::IntrusivePtrBase<NetworkTester> {
public:
    NetworkTester(hv::common::SharedPtr<DebugOverrides> debugOverrides,
                  hv::common::SharedPtr<Configuration> configuration);
    virtual ~NetworkTester();
    NetworkTester(const NetworkTester&) = delete;
    NetworkTester& operator=(const NetworkTester&) = delete;

    // Blocks for one exchange. Any thread.
    virtual bool HasInternetAccess();
    // Answers on the model's signal; a test queued for a tester that is
    // gone does nothing.
    void Test(const hv::common::SharedPtr<models::NetworkTestModel>& model);

private:
    void PrivTest(hv::common::SharedPtr<models::NetworkTestModel> model);
    static bool PrivTestUrl(const hv::common::String& url);

    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    hv::common::WorkerPool m_pool{1};
};

} // namespace launcher::controllers
