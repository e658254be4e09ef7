#pragma once

#include "hv/common/Functor.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/WorkerPool.h"

namespace launcher::controllers {

// Queues a job of a controller on one of its pools. The job holds the
// controller only while it runs, so queued work never keeps it alive; a job
// whose controller has gone does nothing.
template <typename Owner, typename Job>
void QueueJob(hv::common::WorkerPool& pool, Owner& owner, Job job)
{
    const hv::common::WeakPtr<Owner> weak(owner.GetSharedPtr());
    pool.AddJob(hv::common::MakeFunctor([weak, job] {
        if (const hv::common::SharedPtr<Owner> self = weak.Lock())
            job(*self);
    }));
}

} // namespace launcher::controllers
