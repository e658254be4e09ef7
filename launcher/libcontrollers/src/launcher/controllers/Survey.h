#pragma once

#include <cstdint>

#include "Survey.pb.h"
#include "hv/common/Mutex.h"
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

    // The address with the language for the served product, and its status;
    // a new address is stored as new. kNone, url untouched, without one.
    int32_t GetSurvey(hv::common::String& url);
    int32_t GetCurrentSurvey(hv::common::String& url) { return GetSurvey(url); }
    // An address not in the store answers kNone, and setting it does
    // nothing: a reload may have dropped it.
    int32_t GetSurveyStatus(const hv::common::String& url);
    void SetSurveyStatus(const hv::common::String& url, int32_t status);
    // Loads the store of the folder; each sign-in announces one.
    void OnSurveysFolderChanged(hv::common::String folder);

private:
    hv::protocol::survey::Survey* PrivFind(const hv::common::String& url);
    void PrivReadStore();
    void PrivWriteStore();

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
    const int32_t m_newSurveyStatus = kNew;
    hv::common::Mutex m_lock;
    hv::protocol::survey::SurveyStore m_store;
    hv::common::String m_storePath;
};

} // namespace launcher::controllers
