#include "launcher/controllers/Survey.h"

#include <fstream>
#include <sstream>
#include <string>

#include "Survey.pb.h"
#include "hv/common/Logger.h"
#include "hv/common/Mutex.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/Session.h"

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

class Survey::Store : public hv::common::IntrusivePtrBase<Store> {
public:
    void OnFolderChanged(String folder);
    hv::protocol::survey::Survey* Find(const String& url);
    void Read();
    void Write();

    hv::common::Mutex lock;
    hv::protocol::survey::SurveyStore surveys;
    String path;
};

Survey::Survey(SharedPtr<Session> session, SharedPtr<Configuration> configuration,
               SharedPtr<DebugOverrides> debugOverrides)
    : m_session(std::move(session)),
      m_configuration(std::move(configuration)),
      m_debugOverrides(std::move(debugOverrides)),
      m_store(new Store())
{
    if (m_session)
        m_session->surveysFolder.Changed.Subscribe(m_store, &Store::OnFolderChanged);
}

Survey::~Survey() = default;

int32_t Survey::GetSurvey(String& url)
{
    ScopedLock lock(m_store->lock);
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
    if (const hv::protocol::survey::Survey* stored = m_store->Find(address))
        return stored->status();
    hv::protocol::survey::Survey* added = m_store->surveys.add_surveys();
    added->set_url(address.ToStdString());
    added->set_status(m_newSurveyStatus);
    m_store->Write();
    return m_newSurveyStatus;
}

int32_t Survey::GetSurveyStatus(const String& url)
{
    ScopedLock lock(m_store->lock);
    if (const hv::protocol::survey::Survey* stored = m_store->Find(url))
        return stored->status();
    HV_LOG_ERROR << "No stored survey for " << url;
    return kNone;
}

void Survey::SetSurveyStatus(const String& url, int32_t status)
{
    ScopedLock lock(m_store->lock);
    hv::protocol::survey::Survey* stored = m_store->Find(url);
    if (stored == nullptr) {
        HV_LOG_ERROR << "No stored survey for " << url << ", its status is not kept";
        return;
    }
    stored->set_status(status);
    m_store->Write();
}

void Survey::OnSurveysFolderChanged(String folder)
{
    m_store->OnFolderChanged(std::move(folder));
}

void Survey::Store::OnFolderChanged(String folder)
{
    ScopedLock held(lock);
    // Signed out: no user's store, and never one at the file system's root.
    if (folder.IsEmpty()) {
        path = String();
        surveys.Clear();
        return;
    }
    path = folder + "/surveys.store";
    File::CreateDirectory(path, true);
    Read();
}

hv::protocol::survey::Survey* Survey::Store::Find(const String& url)
{
    const std::string text = url.ToStdString();
    for (int i = 0; i < surveys.surveys_size(); ++i) {
        if (surveys.surveys(i).url() == text)
            return surveys.mutable_surveys(i);
    }
    return nullptr;
}

void Survey::Store::Read()
{
    HV_ASSERT(lock.IsLockedByCurrentThread());
    surveys.Clear();
    std::ifstream in(File::NativePath(path), std::ios::binary);
    if (!in.is_open())
        return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!surveys.ParseFromString(bytes.str())) {
        HV_LOG_ERROR << "Failed to read store file " << path;
        surveys.Clear();
    }
}

void Survey::Store::Write()
{
    HV_ASSERT(lock.IsLockedByCurrentThread());
    if (path.IsEmpty())
        return;
    const String temporary = path + "_temp";
    HV_LOG_DEBUG << "Creating a new temp store " << temporary;
    std::string bytes;
    if (!surveys.SerializeToString(&bytes)) {
        HV_LOG_ERROR << "Failed to serialize store " << temporary;
        return;
    }
    // Synced and renamed into place: a crash leaves the old store or the
    // new one, never a part.
    if (!File::WriteReplacing(path, temporary, bytes.data(), bytes.size()))
        HV_LOG_ERROR << "Failed to move temp store to real one " << temporary << " " << path;
}

} // namespace launcher::controllers
