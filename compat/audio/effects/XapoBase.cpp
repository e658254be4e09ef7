/*
 * Hands parameter records from a setter to the processing side without a lock, by moving slot
 * indices around three buffers. An effect brackets its work with BeginProcess and EndProcess, and
 * the record it gets stays marked as in use between them.
 */
#include "audio/effects/XapoBase.h"

#include <cstring>

namespace xa {

CXAPOParametersBase::CXAPOParametersBase(const XAPO_REGISTRATION_PROPERTIES* properties, uint8_t* buffers,
                                         uint32_t recordBytes)
    : properties_(properties), buffers_(buffers), bytes_(recordBytes) {
    // Slot 0 counts as the latest from the start, so a read before the first SetParameters yields
    // zeros.
    std::memset(buffers_, 0, size_t(recordBytes) * 3);
}

HRESULT CXAPOParametersBase::LockForProcess(uint32_t channels, uint32_t rate) {
    if (channels == 0 || channels > 8 || rate == 0) return kInvalidCall;
    channels_ = channels;
    rate_ = rate;
    return kOk;
}

HRESULT CXAPOParametersBase::SetParameters(const void* parameters, uint32_t bytes) {
    if (!parameters || bytes != bytes_) return kInvalidCall;
    const int32_t latest = latest_.load(std::memory_order_acquire);
    // At most two slots are ruled out, so the search ends by slot 2: with latest 1 and processing
    // 0 it picks 2.
    int32_t slot = 0;
    while (slot == latest || slot == processing_) ++slot;
    std::memcpy(buffers_ + size_t(slot) * bytes_, parameters, bytes_);
    // Published only after the copy, and before the flag, so a reader that sees the flag also
    // finds the new index.
    latest_.store(slot, std::memory_order_release);
    fresh_.store(true, std::memory_order_release);
    return kOk;
}

HRESULT CXAPOParametersBase::GetParameters(void* parameters, uint32_t bytes) {
    if (!parameters || bytes != bytes_) return kInvalidCall;
    std::memcpy(parameters, buffers_ + size_t(latest_.load(std::memory_order_acquire)) * bytes_, bytes_);
    return kOk;
}

const uint8_t* CXAPOParametersBase::BeginProcess() {
    processing_ = latest_.load(std::memory_order_acquire);
    const uint8_t* record = buffers_ + size_t(processing_) * bytes_;
    // Taking the flag clears it: two records set between blocks cause one OnSetParameters, with
    // the later one.
    if (fresh_.exchange(false, std::memory_order_acq_rel)) OnSetParameters(record, bytes_);
    return record;
}

// -1 matches no slot, which frees the buffer for writing.
void CXAPOParametersBase::EndProcess() { processing_ = -1; }

void SetRegistrationText(char16_t (&field)[256], const char* text) {
    size_t i = 0;
    // The cast through unsigned char stops bytes above 127 from being sign-extended; longer texts
    // are cut to 255 units to leave room for the terminator.
    for (; text[i] && i < 255; ++i) field[i] = char16_t(static_cast<unsigned char>(text[i]));
    field[i] = 0;
}

}  // namespace xa
