#pragma once

#include <cstdint>

#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace launcher::models {

// The state and progress of one patch run. The run writes both from its
// worker thread; readers take the same locks one value at a time.
class PatchModel : public hv::common::IntrusivePtrBase<PatchModel> {
public:
    enum PatchType : int32_t {
        kChecking = 0,
        kFailed = 1,
        kUpToDate = 2,
        kPatching = 3,
        kDownloading = kPatching,
        kPatched = 4,
    };

    void SetProgress(float progress)
    {
        hv::common::ScopedLock lock(&m_progressLock);
        m_progress = progress;
        progressChanged.Emit(progress);
    }
    float GetProgress()
    {
        hv::common::ScopedLock lock(&m_progressLock);
        return m_progress;
    }
    void SetPatchType(PatchType type)
    {
        hv::common::ScopedLock lock(&m_typeLock);
        m_type = type;
        typeChanged.Emit(type);
    }
    PatchType GetPatchType()
    {
        hv::common::ScopedLock lock(&m_typeLock);
        return m_type;
    }
    // Neither checking nor downloading any more.
    bool HasEnded()
    {
        const PatchType type = GetPatchType();
        return type != kChecking && type != kPatching;
    }

    hv::common::Signal1<float> progressChanged;
    hv::common::Signal1<PatchType> typeChanged;
    // Full paths the run moved aside to "_old"; only the run touches them.
    hv::common::HybridArray<hv::common::String> lingeringFiles;

private:
    hv::common::Mutex m_progressLock;
    float m_progress = 0.0f;
    hv::common::Mutex m_typeLock;
    PatchType m_type = kChecking;
};

} // namespace launcher::models
