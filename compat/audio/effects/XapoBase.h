#pragma once

// A stand-in for the platform's parameter base of audio effects: the
// registration record (UTF-16 texts), and parameter records handed from
// the caller to the processing side through three buffers of the
// effect's record size. SetParameters writes into a buffer that neither
// holds the latest record nor is being processed, and publishes it; the
// processing side takes the latest at BeginProcess and calls
// OnSetParameters there with each new record.

#include <atomic>
#include <cstdint>

#include "audio/effects/Xapo.h"

namespace xa {

struct XAPO_REGISTRATION_PROPERTIES {
    GUID clsid;
    char16_t FriendlyName[256];
    char16_t CopyrightInfo[256];
    uint32_t MajorVersion, MinorVersion, Flags;
    uint32_t MinInputBufferCount, MaxInputBufferCount, MinOutputBufferCount, MaxOutputBufferCount;
};

class CXAPOParametersBase : public IXAPO {
public:
    // buffers: three records of recordBytes each, owned by the effect.
    CXAPOParametersBase(const XAPO_REGISTRATION_PROPERTIES* properties, uint8_t* buffers, uint32_t recordBytes);
    const XAPO_REGISTRATION_PROPERTIES* Properties() const { return properties_; }
    HRESULT LockForProcess(uint32_t channels, uint32_t rate) override;
    HRESULT SetParameters(const void* parameters, uint32_t bytes) override;
    HRESULT GetParameters(void* parameters, uint32_t bytes) override;
    uint32_t Channels() const { return channels_; }
    uint32_t Rate() const { return rate_; }

protected:
    // The processing side's record (a new one goes through OnSetParameters
    // first); EndProcess lets go of it.
    const uint8_t* BeginProcess();
    void EndProcess();
    virtual void OnSetParameters(const void* parameters, uint32_t bytes) = 0;

private:
    const XAPO_REGISTRATION_PROPERTIES* properties_;
    uint8_t* buffers_;
    uint32_t bytes_;
    std::atomic<int32_t> latest_{0};
    std::atomic<bool> fresh_{false};
    std::atomic<int32_t> processing_{-1};
    uint32_t channels_ = 0, rate_ = 0;
};

// Copies UTF-8 text of plain ASCII into a 256-unit UTF-16 field.
void SetRegistrationText(char16_t (&field)[256], const char* text);

}  // namespace xa
