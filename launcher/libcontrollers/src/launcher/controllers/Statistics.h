#pragma once

#include <string>

#include "hv/common/SharedPtr.h"
#include "hv/common/WorkerPool.h"
#include "launcher/models/StatisticsModel.h"

namespace launcher::controllers {

class Configuration;

// Posts a run's statistics to the statistics service as one JSON line when
// the launcher quits. What cannot be delivered is dropped; the result is
// always told, because the launcher waits for it to end.
class Statistics : public hv::common::IntrusivePtrBase<Statistics> {
public:
    explicit Statistics(hv::common::SharedPtr<Configuration> configuration);
    ~Statistics();
    Statistics(const Statistics&) = delete;
    Statistics& operator=(const Statistics&) = delete;

    // Returns at once; the model's result follows exactly once.
    void Send(const hv::common::SharedPtr<models::StatisticsModel>& model);

    // The document: the session's GUID, then one member per statistic in
    // the record's order. Keys and the GUID are escaped as JSON strings.
    static std::string BuildDocument(const hv::protocol::stats::Session& record);

private:
    void DoSend(const hv::common::SharedPtr<models::StatisticsModel>& model);

    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::WorkerPool m_pool{5};
};

} // namespace launcher::controllers
