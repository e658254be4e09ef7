#include "launcher/controllers/Survey.h"

#include <fstream>
#include <sstream>
#include <string>

#include "hv/common/Logger.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"

namespace launcher::controllers {

using hv::common::File;
using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;

namespace {

// Debug switches that replace the product's survey: the test surveys of
// the two environments, and one of the user's own (string switch 2).
constexpr uint32_t kUatTestSurvey = 18;
constexpr uint32_t kProductionTestSurvey = 19;
constexpr uint32_t kOwnSurvey = 20;
constexpr uint32_t kOwnSurveyAddress = 2;

} // namespace

Survey::Survey(SharedPtr<Session> session, SharedPtr<Configuration> configuration,
               SharedPtr<DebugOverrides> debugOverrides)
    : m_session(std::move(session)),
      m_configuration(std::move(configuration)),
      m_debugOverrides(std::move(debugOverrides))
{
}

int32_t Survey::GetSurvey(String& url)
{
    ScopedLock lock(m_lock);
    String address = m_configuration->GetProduct().surveyUrl;
    if (m_debugOverrides && m_debugOverrides->GetBool(kUatTestSurvey))
        address = m_configuration->testSurveyUrl1;
    if (m_debugOverrides && m_debugOverrides->GetBool(kProductionTestSurvey))
        address = m_configuration->testSurveyUrl2;
    if (m_debugOverrides && m_debugOverrides->GetBool(kOwnSurvey))
        address = m_debugOverrides->GetString(kOwnSurveyAddress);
    if (address.IsEmpty() || address.IsWhiteSpace())
        return kNone;
    // An address with a query of its own takes the language as one more
    // parameter.
    address += address.Find('?') >= 0 ? "&lang=" : "?lang=";
    address += m_configuration->languageCode;
    url = address;
    if (const hv::protocol::survey::Survey* stored = PrivFind(address))
        return stored->status();
    hv::protocol::survey::Survey* added = m_store.add_surveys();
    added->set_url(address.ToStdString());
    added->set_status(m_newSurveyStatus);
    PrivWriteStore();
    return m_newSurveyStatus;
}

int32_t Survey::GetSurveyStatus(const String& url)
{
    ScopedLock lock(m_lock);
    if (const hv::protocol::survey::Survey* stored = PrivFind(url))
        return stored->status();
    HV_LOG_ERROR << "No stored survey for " << url;
    return kNone;
}

void Survey::SetSurveyStatus(const String& url, int32_t status)
{
    ScopedLock lock(m_lock);
    hv::protocol::survey::Survey* stored = PrivFind(url);
    if (stored == nullptr) {
        HV_LOG_ERROR << "No stored survey for " << url << ", its status is not kept";
        return;
    }
    stored->set_status(status);
    PrivWriteStore();
}

void Survey::OnSurveysFolderChanged(String folder)
{
    ScopedLock lock(m_lock);
    m_storePath = folder + "/surveys.store";
    File::CreateDirectory(m_storePath, true);
    PrivReadStore();
}

hv::protocol::survey::Survey* Survey::PrivFind(const String& url)
{
    const std::string text = url.ToStdString();
    for (int i = 0; i < m_store.surveys_size(); ++i) {
        if (m_store.surveys(i).url() == text)
            return m_store.mutable_surveys(i);
    }
    return nullptr;
}

void Survey::PrivReadStore()
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    m_store.Clear();
    std::ifstream in(File::NativePath(m_storePath), std::ios::binary);
    if (!in.is_open())
        return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!m_store.ParseFromString(bytes.str())) {
        HV_LOG_ERROR << "Failed to read store file " << m_storePath;
        m_store.Clear();
    }
}

void Survey::PrivWriteStore()
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    if (m_storePath.IsEmpty())
        return;
    const String temporary = m_storePath + "_temp";
    HV_LOG_DEBUG << "Creating a new temp store " << temporary;
    std::string bytes;
    if (!m_store.SerializeToString(&bytes)) {
        HV_LOG_ERROR << "Failed to serialize store " << temporary;
        return;
    }
    // Synced and renamed into place: a crash leaves the old store or the
    // new one, never a part.
    if (!File::WriteReplacing(m_storePath, temporary, bytes.data(), bytes.size()))
        HV_LOG_ERROR << "Failed to move temp store to real one " << temporary << " " << m_storePath;
}

} // namespace launcher::controllers
