#include "world/CurveLoad.h"

#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "core/math/Curve.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

// The loader counts the curves it shares; a curve it does not know keeps
// counting its own uses.
bool ShareThroughLoader(mth::Curve* curve, int32_t change) {
    loa::Interface* loader = loa::GetInterface();
    if (!loader || loader->GetKey(curve) == 0) return false;
    if (change > 0)
        loader->AddRef(curve);
    else if (loader->Release(curve))
        mth::MTH_CurveFree(curve);
    return true;
}

}  // namespace

void* MTH_CurveLoadCallback(loa::LoadRequest* request) {
    // Keyed curves exist only once this ran: from then on every holder's
    // release goes through the loader's count.
    mth::MTH_SetCurveShareHook(&ShareThroughLoader);
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Curve", reader, header, true);
    if (!stream) return nullptr;
    mth::Curve* curve = nullptr;
    if (!mth::MTH_CurveRead(reader, header.GetPayloadSize(), curve))
        WOR_Log("[ViD] Curve $k%08X ends inside its keys; it is not loaded.\n", request->key);
    else if (!curve)
        WOR_Log("[ViD] Curve $k%08X holds no usable keys or ranges; it is not loaded.\n", request->key);
    wor::CloseEntry(stream);
    return curve;
}

void WOR_RequestCurve(uint32_t key, mth::Curve** slot) {
    if (!slot || key == 0 || key == 0xFFFFFFFFu) return;
    loa::Interface* loader = loa::GetInterface();
    if (loader) loader->QueueLoad(key, reinterpret_cast<void**>(slot), &MTH_CurveLoadCallback, "MTH_CurveLoad", 0, 0);
}

void WOR_ReleaseCurve(mth::Curve*& slot) {
    // A filled slot has had its request answered.
    if (slot == nullptr) {
        LOA_CancelRequestsInto(&slot, sizeof slot);
        return;
    }
    mth::MTH_CurveRelease(slot);
    slot = nullptr;
}
