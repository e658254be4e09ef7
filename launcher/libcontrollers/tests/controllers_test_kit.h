#pragma once
// Shared set-up of the controller tests: a configuration with its folders in
// a temporary folder, and log checks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"
#include "fake_credential_store.h"
#include "launcher/controllers/CredentialStore.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/IssueReporter.h"
#include "launcher/controllers/NetworkTester.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace launcher::controllers::testing {

using hv::common::SharedPtr;
using hv::common::String;

// Polls the condition until it holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& condition, uint32_t timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A network tester that answers what the test says, without a network.
class ScriptedTester final : public NetworkTester {
public:
    ScriptedTester() : NetworkTester(SharedPtr<DebugOverrides>(), SharedPtr<Configuration>()) {}
    bool HasInternetAccess() override
    {
        ++calls;
        return online.load();
    }
    std::atomic<bool> online{true};
    std::atomic<int> calls{0};
};

// The notices an issue reporter emitted, in order.
class IssueListener : public hv::common::IntrusivePtrBase<IssueListener> {
public:
    virtual ~IssueListener() = default;
    void OnIssue(IssueReporter::IssueType type)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_issues.push_back(type);
    }
    std::vector<int> Issues()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_issues;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_issues;
};

inline std::string ResourcesFolder()
{
    return QEL_LAUNCHER_RESOURCES;
}

// Whether some logged line is exactly this text at this level.
inline bool Logged(const hv::common::testing::LogCapture& log, int32_t level, const std::string& text)
{
    for (const auto& line : log.Lines()) {
        if (line.level == level && line.text == text)
            return true;
    }
    return false;
}

inline int CountLogged(const hv::common::testing::LogCapture& log, const std::string& text)
{
    int n = 0;
    for (const auto& line : log.Lines())
        n += line.text == text ? 1 : 0;
    return n;
}

class ControllerTest : public ::testing::Test {
protected:
    void ExpectProxy(Configuration::ProxyType type, const char* host, uint16_t port)
    {
        Configuration::ProxyType t;
        String h;
        uint16_t p;
        configuration->GetProxy(t, h, p);
        EXPECT_EQ(t, type);
        EXPECT_EQ(h, String(host));
        EXPECT_EQ(p, port);
    }

    void SetUp() override
    {
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogDebug);
        configuration = SharedPtr<Configuration>(new Configuration());
        configuration->platformCode = "PC";
        configuration->productConfigFileName = "product_config.yml";
        configuration->productConfigFolder = String(folder.Path()) + "default/";
        configuration->productConfigSchemaPath = String(ResourcesFolder()) + "product_config_schema_1_5.yml";
        configuration->oldSettingsKeyPath = String(ResourcesFolder()) + "old_settings_key.txt";
        overrides = SharedPtr<DebugOverrides>(new DebugOverrides(String(folder.Path()) + "overrides.yml"));
    }

    void TearDown() override { hv::common::Logger::Get(0).SetLevel(hv::common::kLogInfo); }

    hv::common::testing::TempFolder folder;
    hv::common::testing::LogCapture log;
    SharedPtr<Configuration> configuration;
    SharedPtr<DebugOverrides> overrides;
};

} // namespace launcher::controllers::testing
