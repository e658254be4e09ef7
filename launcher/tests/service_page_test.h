#pragma once
// Pages against the local online service: one service for a test suite,
// started with a certificate of a test authority, and for each test a
// configuration pointed at it and a session of its own.

#include <gtest/gtest.h>

#include "hv/common/SharedPtr.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Session.h"
#include "qt_test_app.h"
#include "trusted_online_service.h"

namespace launcher::testing {

class ServicePageTest : public ::testing::Test {
protected:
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
        ASSERT_TRUE(s_service->Valid());
        s_service->Configure(*configuration);
    }

    static inline controllers::testing::TrustedOnlineService* s_service = nullptr;

    hv::common::SharedPtr<controllers::Configuration> configuration{new controllers::Configuration()};
    hv::common::SharedPtr<controllers::Session> session{new controllers::Session()};
};

} // namespace launcher::testing
