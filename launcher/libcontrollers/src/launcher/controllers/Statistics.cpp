/*
 * Posts a statistics record as JSON to the configured address and reports the outcome through the
 * model's result signal. Send only queues a job; the job calls DoSend, which builds the document,
 * performs the request and emits the result. The job holds the controller weakly and the model
 * strongly, so the model can still be answered after the controller has gone.
 */
#include "launcher/controllers/Statistics.h"

#include <memory>

#include <json/json.h>

#include "hv/clientbox/HttpConnection.h"
#include "hv/clientbox/HttpRequest.h"
#include "hv/clientbox/HttpResponse.h"
#include "hv/clientbox/Url.h"
#include "hv/common/Functor.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::controllers {

using hv::common::SharedPtr;
using hv::common::String;
using models::StatisticsModel;

namespace {

// 600000 ms are ten minutes.
constexpr uint32_t kTimeoutMs = 600000;

// Adds the surrounding quotes and escapes what JSON requires, so keys and ids can go into the
// document as they are.
std::string Quoted(const std::string& text)
{
    return Json::valueToQuotedString(text.c_str());
}

} // namespace

Statistics::Statistics(SharedPtr<Configuration> configuration) : m_configuration(std::move(configuration)) {}

// Signals the stop while the pool and the other members still exist.
Statistics::~Statistics()
{
    m_pool.SignalStop();
}

void Statistics::Send(const SharedPtr<StatisticsModel>& model)
{
    HV_ASSERT(model);
    // The launcher waits for the result to end: a job that never runs,
    // because the controller and its pool went first, still answers.
    struct Answer {
        SharedPtr<StatisticsModel> model;
        bool given = false;
        ~Answer()
        {
            if (!given)
                model->result.Emit(StatisticsModel::kConnectionFailed);
        }
    };
    // Shared, so that copies of the job have one Answer between them and its destructor runs once,
    // with the last copy.
    const auto answer = std::make_shared<Answer>();
    answer->model = model;
    const hv::common::WeakPtr<Statistics> weak(GetSharedPtr());
    m_pool.AddJob(hv::common::MakeFunctor([weak, answer] {
        if (const SharedPtr<Statistics> self = weak.Lock()) {
            // Set before the call because DoSend emits a result on both of its paths; the
            // destructor would otherwise add a second one.
            answer->given = true;
            self->DoSend(answer->model);
        }
    }));
}

// A key "k" of category 1 with count 2 gives "k":{"category": 1,"count": 2}. Count and timestamp
// are written only when set, so a set zero differs from a missing value.
std::string Statistics::BuildDocument(const hv::protocol::stats::Session& record)
{
    std::string document = "{\"session_guid\": " + Quoted(record.session_guid()) + ",\"data\":{";
    for (int i = 0; i < record.stats_size(); ++i) {
        const hv::protocol::stats::Stat& stat = record.stats(i);
        if (i != 0)
            document += ",";
        document += Quoted(stat.key()) + ":{\"category\": " + std::to_string(stat.category());
        if (stat.has_count())
            document += ",\"count\": " + std::to_string(stat.count());
        if (stat.has_timestamp())
            document += ",\"timestamp\": " + std::to_string(stat.timestamp());
        document += "}";
    }
    return document + "}}";
}

void Statistics::DoSend(const SharedPtr<StatisticsModel>& model)
{
    HV_ASSERT(model);
    const hv::protocol::stats::Session record = model->record;
    // Nothing to send counts as success, without a request.
    if (record.stats_size() == 0) {
        model->result.Emit(StatisticsModel::kSuccess);
        return;
    }
    HV_ASSERT(m_configuration);
    const std::string document = BuildDocument(record);
    auto* post = new hv::clientbox::HttpPostRequest(hv::clientbox::Url(m_configuration->statisticsUrl));
    const hv::clientbox::HttpRequestPtr request(post);
    post->SetHeader(String("content-type"), String("application/json"));
    post->GetBody().AddN(reinterpret_cast<const uint8_t*>(document.data()), static_cast<uint32_t>(document.size()));
    const hv::clientbox::HttpResponsePtr response(new hv::clientbox::HttpResponse());
    const SharedPtr<hv::clientbox::HttpConnection> connection = hv::clientbox::HttpConnection::Create();
    StatisticsModel::Result result = StatisticsModel::kConnectionFailed;
    // A failed exchange keeps kConnectionFailed. An answer of 404 or 503 means the service is
    // unavailable, and any status below 400 is a success.
    if (connection->Perform(request, response, kTimeoutMs))
        result = response->GetStatusCode() >= 400 ? StatisticsModel::kServiceUnavailable : StatisticsModel::kSuccess;
    model->result.Emit(result);
}

} // namespace launcher::controllers
