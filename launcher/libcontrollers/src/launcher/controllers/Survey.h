#pragma once

#include <cstdint>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace launcher::controllers {

class Configuration;
class DebugOverrides;
class Session;

// Which web survey the launcher offers, and per user what became of each
// survey address, kept in "surveys.store" in the user's surveys folder.
class Survey : public hv::common::IntrusivePtrBase<Survey> {
public:
    enum Status : int32_t {
        kNone = 0,
        kNew = 1,
        kCompleted = 2,
        kSkipped = 3,
        kPostponed = 4,
    };

    Survey(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration,
           hv::common::SharedPtr<DebugOverrides> debugOverrides);
    ~Survey();

    // The address with the language for the served product, and its status;
    // a new address is stored as new. kNone, url untouched, without one.
    int32_t GetSurvey(hv::common::String& url);
    int32_t GetCurrentSurvey(hv::common::String& url) { return GetSurvey(url); }
    // An address not in the store answers kNone, and setting it does
    // nothing: a reload may have dropped it.
    int32_t GetSurveyStatus(const hv::common::String& url);
    void SetSurveyStatus(const hv::common::String& url, int32_t status);
    // Loads the store of the folder; each sign-in announces one, and the
    // sign-out an empty one, which keeps nothing until the next.
    void OnSurveysFolderChanged(hv::common::String folder);

private:
    // What the session's folder announcements reach: they arrive on the
    // signal loop, and may outlive the controller.
    class Store;

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    const int32_t m_newSurveyStatus = kNew;
    hv::common::SharedPtr<Store> m_store;
};

} // namespace launcher::controllers
