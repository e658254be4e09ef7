#pragma once
// Pages against the local online service: one service for a test suite,
// started with a certificate of a test authority, and for each test a
// configuration pointed at it and a session of its own. A suite whose tests
// change what the service keeps (balances, purchases) takes a service per
// test instead, so that no test starts where another one left it.

#include <gtest/gtest.h>

#include <memory>

#include "hv/common/SharedPtr.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Session.h"
#include "qt_test_app.h"
#include "trusted_online_service.h"

namespace launcher::testing {

class ServicePageTest : public ::testing::Test {
protected:
    enum ServiceScope { kServicePerSuite, kServicePerTest };
    explicit ServicePageTest(ServiceScope scope = kServicePerSuite)
        : m_own(scope == kServicePerTest ? new controllers::testing::TrustedOnlineService() : nullptr)
    {
    }

    static void SetUpTestSuite()
    {
        EnsureTestApplication();
        // The pages' buttons play their sounds through the shared service.
        RegisterViewFactories();
        s_service = new controllers::testing::TrustedOnlineService();
    }
    static void TearDownTestSuite()
    {
        delete s_service;
        s_service = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(Service().Valid());
        Service().Configure(*configuration);
    }

    controllers::testing::TrustedOnlineService& Service() const { return m_own ? *m_own : *s_service; }

    static inline controllers::testing::TrustedOnlineService* s_service = nullptr;
    // Made before and gone after everything of the test that talks to it.
    const std::unique_ptr<controllers::testing::TrustedOnlineService> m_own;

    hv::common::SharedPtr<controllers::Configuration> configuration{new controllers::Configuration()};
    hv::common::SharedPtr<controllers::Session> session{new controllers::Session()};
};

} // namespace launcher::testing
